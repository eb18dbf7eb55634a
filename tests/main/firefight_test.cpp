// The scripted firefight of data/scripts/firefight.json: in mission 1 the
// player walks up on the checkpoint, is spotted and shot at by both guards,
// drops them with aimed bursts and wins; the trace tells who saw whom.
#include "npc/ai.h"
#include "support/run_game.h"
#include "support/test_game.h"

#include "platform/shooter/shooter.h"
#include "platform/store/settings_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace rl::test {
namespace {

using nlohmann::json;

const fs::path kScript = repoData() / "scripts" / "firefight.json";

json readJson(const fs::path& p) {
    std::ifstream in(p);
    return json::parse(in);
}


std::vector<json> traceEvents(const fs::path& p, const std::string& event) {
    std::vector<json> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) {
        json e = json::parse(line, nullptr, false);
        if (!e.is_discarded() && e.value("event", "") == event) out.push_back(e);
    }
    return out;
}

// The script's aims are worked out from where the generator posts the
// guards: if the layout moves, this says so before the fight goes astray.
TEST(Firefight, TheScriptAimsAtMissionOnesGuardsFromItsFiringPoint) {
    json script = readJson(kScript);
    std::vector<math::Vec2> aims; // yaw, pitch (degrees, pitch up)
    math::Vec3 firingPoint{0.0f};
    bool teleported = false;
    for (const json& s : script["steps"]) {
        if (s.contains("teleport")) {
            firingPoint = math::Vec3(s["teleport"][0].get<float>(), s["teleport"][1].get<float>(), s["teleport"][2].get<float>());
            teleported = true;
        }
        if (s.contains("aim")) aims.emplace_back(s["aim"][0].get<float>(), s["aim"][1].get<float>());
    }
    ASSERT_TRUE(teleported);

    TestGame game;
    store::settings().setInt("_Level", 1);
    ASSERT_TRUE(game.engine->scenes().loadNow("GamePlay"));
    game.frames(1);
    shooter::teleportPlayer(game.world(), firingPoint);
    game.run(8); // the camera settles on the player's head
    core::SceneObject* camera = game.world().findWithTag("MainCamera");
    ASSERT_NE(camera, nullptr);
    const math::Vec3 eye = camera->transform().position();
    for (const char* name : {"Levels/L1/Enemy1", "Levels/L1/Enemy2"}) {
        core::SceneObject* guard = game.world().find(name);
        ASSERT_NE(guard, nullptr) << name;
        ASSERT_EQ(guard->getComponent<game::AI>()->waypointSet.get(), nullptr) << name << " should stand guard";
        const math::Vec3 d = guard->transform().position() - eye;
        const float flat = std::hypot(d.x, d.z);
        const float yaw = (std::atan2(d.x, d.z) * math::kRad2Deg);
        // Within the guard's capsule (radius 0.35) across, and between its knees and shoulders up.
        const float across = (std::atan2(0.3f, flat) * math::kRad2Deg);
        const float low = (std::atan2(d.y + 0.4f, flat) * math::kRad2Deg), high = (std::atan2(d.y + 1.5f, flat) * math::kRad2Deg);
        bool aimed = false;
        for (math::Vec2 a : aims)
            aimed = aimed || (std::abs(a.x - yaw) < across && a.y > low && a.y < high);
        EXPECT_TRUE(aimed) << name << " is at yaw " << yaw << ", pitch " << low << ".." << high << " from the firing point (eye at " << eye.y << ")";
        EXPECT_LT(flat, guard->getComponent<game::AI>()->attackRange) << name << " cannot see the firing point";
    }
}

TEST(Firefight, ThePlayerIsSpottedHurtAndWinsWithAimedFire) {
    TempDir d;
    const fs::path trace = d.path / "t.jsonl";
    ASSERT_EQ(runHeadless("--script " + q(kScript) + " --data-dir " + q(d.path) + " --trace " + q(trace)), 0)
        << "the script failed: the success panel's Next button was never there to press";

    // Both guards noticed the player.
    std::set<std::string> spotters;
    for (const json& e : traceEvents(trace, "detect")) {
        EXPECT_NE(e.value("target", "").find("player"), std::string::npos) << e.dump();
        if (e.value("cause", "") == "sight") spotters.insert(e.value("npc", ""));
        EXPECT_LT(e.value("distance", 1e9), 30.0) << e.dump();
    }
    EXPECT_TRUE(spotters.count("Levels/L1/Enemy1")) << "Enemy1 never saw the player";
    EXPECT_TRUE(spotters.count("Levels/L1/Enemy2")) << "Enemy2 never saw the player";

    // They shot, hit, and the player lived through it.
    int hits = 0;
    for (const json& e : traceEvents(trace, "npc_shot"))
        hits += e.value("hit", "") == "player";
    EXPECT_GT(hits, 0);
    float hp = -1;
    bool won = false;
    for (const json& e : traceEvents(trace, "dump")) {
        if (e["type"] == "PlayerVitals") hp = e["fields"]["hitPoints"].get<float>();
        if (e["type"] == "GameManager") won = e["fields"]["isLC"].get<bool>();
    }
    EXPECT_LT(hp, 100.0f) << "the player was never hurt";
    EXPECT_GT(hp, 80.0f) << "hurt past the health bar's failure line";
    EXPECT_TRUE(won);
    // The Next button led on to the next mission.
    std::vector<std::string> scenes;
    for (const json& e : traceEvents(trace, "scene"))
        scenes.push_back(e.value("name", ""));
    ASSERT_GE(scenes.size(), 2u);
    EXPECT_EQ(scenes[scenes.size() - 2], "GamePlay");
    EXPECT_EQ(scenes.back(), "Loading");
}

} // namespace
} // namespace rl::test
