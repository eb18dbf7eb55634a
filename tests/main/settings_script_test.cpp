// data/scripts/settings.json from a fresh install: the main menu's settings
// screen changes options on three tabs, rebinds a key by capture, cancels a
// second capture with Esc, and closes by Back and by Esc; the store keeps it all.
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

TEST(SettingsScript, AFreshInstallChangesOptionsAndAKeyAndTheStoreKeepsThem) {
    TempDir d;
    const fs::path trace = d.path / "t.jsonl";
    const fs::path script = repoData() / "scripts" / "settings.json";
    ASSERT_EQ(runHeadless("--script " + q(script) + " --data-dir " + q(d.path) + " --trace " + q(trace)), 0)
        << "a step of the script failed (a button missing or not usable, or a wait timed out)";

    std::vector<std::string> errors;
    std::vector<json> dumps, lists;
    std::ifstream in(trace);
    for (std::string l; std::getline(in, l);) {
        json e = json::parse(l, nullptr, false);
        ASSERT_FALSE(e.is_discarded()) << l;
        const std::string ev = e.value("event", "");
        if (ev == "error") errors.push_back(e.value("text", ""));
        if (ev == "dump") dumps.push_back(e);
        if (ev == "list") lists.push_back(e);
    }
    EXPECT_EQ(errors, std::vector<std::string>{});

    std::string dump;
    ASSERT_EQ(runHeadless("--dump-store --data-dir " + q(d.path), &dump), 0);
    std::map<std::string, std::string> stored;
    std::istringstream lines(dump);
    for (std::string l; std::getline(lines, l);)
        if (size_t eq = l.find('='); eq != std::string::npos) stored[l.substr(0, eq)] = l.substr(eq + 1);
    const std::map<std::string, std::string> want = {
        {"opt_fov", "75"},       {"opt_invert_y", "1"}, {"opt_look_touch", "90"},
        {"opt_vol_music", "40"}, {"opt_battery", "1"},  {"key_jump", "104"},
    };
    for (const auto& [k, v] : want)
        EXPECT_EQ(stored[k], v) << k;
    EXPECT_EQ(stored.count("key_crouch"), 0u) << "the capture Esc cancelled wrote nothing";
    EXPECT_EQ(stored.count("opt_vol_master"), 0u) << "untouched options are not written";

    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(dumps[0]["fields"]["text"], "C") << "crouch keeps its key";
    EXPECT_EQ(dumps[1]["fields"]["page"], 4) << "Esc cancelled the capture, not the screen";
    // Closed by Back, then by Esc; the second Esc did not reach the menu (no exit question).
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_TRUE(lists[0]["paths"].empty());
    EXPECT_TRUE(lists[1]["paths"].empty());
    bool mainPanel = false;
    for (const auto& p : lists[2]["paths"]) {
        const std::string path = p.get<std::string>();
        EXPECT_EQ(path.rfind("Canvas/ExitPanel", 0), std::string::npos) << path;
        mainPanel = mainPanel || path == "Canvas/MainPanel/PlayButton";
    }
    EXPECT_TRUE(mainPanel) << "back on the main panel";
}

} // namespace
} // namespace rl::test
