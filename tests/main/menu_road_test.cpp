// The road of data/scripts/menu_road.json from a fresh install: consent,
// splash, a mode, mission 1, the shop (a buy, a weapon too dear, another buy),
// the loading screen and mission 1 carrying the weapons bought.
#include "support/run_game.h"
#include "support/test_game.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace rl::test {
namespace {

using nlohmann::json;

// Plays the script once, sorts the trace's events into lists by kind and checks those. The
// executable is then started again on the same data folder to print the store, so the purchases
// must have outlived the first process.
TEST(MenuRoad, AFreshInstallBuysInTheShopAndPlaysMissionOneWithWhatItBought) {
    TempDir d;
    const fs::path trace = d.path / "t.jsonl";
    const fs::path script = repoData() / "scripts" / "menu_road.json";
    ASSERT_EQ(runHeadless("--script " + q(script) + " --data-dir " + q(d.path) + " --trace " + q(trace)), 0)
        << "a step of the script failed (a button missing or not usable, or a wait timed out)";

    std::vector<std::string> scenes, errors, lines, soldiers;
    std::vector<json> dumps;
    std::ifstream in(trace);
    for (std::string l; std::getline(in, l);) {
        // The false turns exceptions off: a malformed line comes back as discarded, and the
        // assertion below can show its text.
        json e = json::parse(l, nullptr, false);
        ASSERT_FALSE(e.is_discarded()) << l;
        std::string ev = e.value("event", "");
        if (ev == "scene") scenes.push_back(e.value("name", ""));
        if (ev == "error") errors.push_back(e.value("text", ""));
        if (ev == "log") lines.push_back(e.value("text", ""));
        if (ev == "dump") dumps.push_back(e);
        if (ev == "list" && e.value("type", "") == "AI")
            for (auto& p : e["paths"])
                soldiers.push_back(p.get<std::string>());
    }
    EXPECT_EQ(errors, std::vector<std::string>{});
    // The whole sequence is compared, so a scene skipped, repeated or loaded out of turn fails
    // here.
    EXPECT_EQ(scenes,
              (std::vector<std::string>{"Consent", "SplashScene", "MainMenu", "Gun_Selection", "Loading", "GamePlay"}));

    // The shop: the sniper rifle (2) bought and usable at once, the pistol (1) after the dialog.
    ASSERT_EQ(dumps.size(), 5u);
    EXPECT_EQ(dumps[0]["fields"]["gun_index"], 2);
    EXPECT_EQ(dumps[1]["fields"]["interactable"], true) << "next opens once the shown weapon is bought";
    EXPECT_EQ(dumps[2]["fields"]["gun_index"], 1);

    // Play hands over what the store holds, one line per weapon.
    auto at = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) - lines.begin(); };
    const std::vector<std::string> given{"gun 0 : 0", "gun 1 : 1", "gun 2 : 1", "gun 3 : 0", "gun 4 : 0"};
    for (size_t k = 0; k < given.size(); ++k) {
        ASSERT_LT(at(given[k]), static_cast<long>(lines.size())) << given[k];
        if (k > 0) {
            EXPECT_LT(at(given[k - 1]), at(given[k]));
        }
    }
    EXPECT_EQ(dumps[3]["fields"]["owned"], true) << "the pistol bought is carried";
    EXPECT_EQ(dumps[4]["fields"]["owned"], false) << "the submachine gun it could not afford is not";
    EXPECT_LT(at("******* Level NO : 1"), static_cast<long>(lines.size()));
    // An empty list would let the loop below pass without checking a single soldier.
    ASSERT_FALSE(soldiers.empty());
    for (const std::string& s : soldiers)
        EXPECT_EQ(s.rfind("Levels/L1/", 0), 0u) << s << ": only mission 1's soldiers are out";

    std::string store;
    ASSERT_EQ(runHeadless("--dump-store --data-dir " + q(d.path), &store), 0);
    std::map<std::string, std::string> keys;
    std::istringstream rows(store);
    // Splits at the first '=', so a value may contain one itself; a row without one is skipped.
    for (std::string row; std::getline(rows, row);)
        if (size_t eq = row.find('='); eq != std::string::npos) keys[row.substr(0, eq)] = row.substr(eq + 1);
    EXPECT_EQ(keys["PolicyAgreed"], "1");
    EXPECT_EQ(keys["ChNo"], "1");
    EXPECT_EQ(keys["_Level"], "1");
    EXPECT_EQ(keys["gun1"], "1");
    EXPECT_EQ(keys["gun2"], "1");
    // Absence is tested with count, because keys["gun0"] would insert an empty entry.
    EXPECT_FALSE(keys.count("gun0")) << "the free weapon is never bought";
    EXPECT_FALSE(keys.count("gun3")) << "the dialog charged nothing and gave nothing";
    // The two purchases come to 19000 together, so the refused one must have left the sum alone.
    EXPECT_EQ(keys["Total_Cash"], "1000") << "20000 less the sniper rifle and the pistol";
}

} // namespace
} // namespace rl::test
