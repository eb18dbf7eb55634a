// Level set-up from the stored mission number.
#include "mission/level_setup.h"
#include "support/test_game.h"

#include "platform/core/random.h"
#include "platform/render/render.h"
#include "platform/shooter/shooter.h"
#include "platform/store/settings_store.h"
#include "progress/preferences.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

// Writes a small GamePlay scene as JSON, loads it in a new game for one stored mission number, and
// checks what the set-up components did to it. Slots and statements carry their own number in
// their values, so a test can work out from the mission what it should find. The start helper
// seeds the random numbers and stores the mission before the load, because the components use both
// during the load or the first frame. Each test calls start itself, some of them several times,
// and then reads the world, the log or the preferences.
std::string levelScene(bool testing, int testLevel, const char* missionType) {
    std::string levels, slots, statements;
    for (int i = 1; i <= 38; ++i)
        levels += std::string(i > 1 ? ", " : "") + "\"Levels/L" + std::to_string(i) + "\"";
    for (int k = 1; k <= 10; ++k) {
        slots += std::string(k > 1 ? ", " : "") + "\"Slots/S" + std::to_string(k) + "\"";
        statements += std::string(k > 1 ? ", " : "") + "\"Statement " + std::to_string(k) + "\"";
    }
    std::string levelObjs, slotObjs;
    // L2 alone starts active. A level left on by the scene shows whether the set-up switches the
    // others off, as in a normal run, or leaves them, as in testing mode.
    for (int i = 1; i <= 38; ++i)
        levelObjs += std::string(i > 1 ? "," : "") + "{\"name\": \"L" + std::to_string(i) +
                     "\", \"active\": " + (i == 2 ? "true" : "false") + "}";
    // Position and yaw both grow with the slot number: slot 4 stands at x 40, turned 36 degrees,
    // so no two slots can be mistaken for each other.
    for (int k = 1; k <= 10; ++k)
        slotObjs += std::string(k > 1 ? "," : "") + "{\"name\": \"S" + std::to_string(k) +
                    "\", \"transform\": {\"position\": [" + std::to_string(k * 10) + ", 0, 5], \"rotation\": [0, " +
                    std::to_string(k * 9) + ", 0]}}";
    // The mission type goes in without quotes, so it must itself be a valid JSON value, such as 0
    // or 2.
    return R"({"objects": [
      {"name": "Levels", "children": [)" +
           levelObjs + R"(]},
      {"name": "Slots", "children": [)" +
           slotObjs + R"(]},
      {"name": "Player"},
      {"name": "Label", "components": [{"type": "Text"}]},
      {"name": "Weapons", "children": [
        {"name": "Rifle", "components": [{"type": "WeaponUnit", "weaponIndex": 0, "owned": true}]},
        {"name": "Pistol", "components": [{"type": "WeaponUnit", "weaponIndex": 1, "owned": true}]},
        {"name": "Sniper", "components": [{"type": "WeaponUnit", "weaponIndex": 2, "owned": true, "roundsLeft": 5}]}]},
      {"name": "Sun", "components": [{"type": "Light", "intensity": 1}]},
      {"name": "Lighting", "components": [{"type": "RenderSettings"}]},
      {"name": "Cliff", "components": [{"type": "MeshRenderer", "mesh": "box", "materials": ["rock"]}]},
      {"name": "Tree", "components": [{"type": "MeshRenderer", "mesh": "box", "materials": ["bark", "leaves", "bark", "leaves", "grass"]}]},
      {"name": "Setup", "components": [
        {"type": "LevelManager", "Levels": [)" +
           levels + R"(], "isTesting": )" + (testing ? "true" : "false") + R"(, "TestLevel": )" +
           std::to_string(testLevel) + R"(},
        {"type": "Set_Player", "fpsPlayer": "Player", "fpsPlayerPos": [)" +
           slots + R"(], "missionTxt": "Label", "missionsStatment": [)" + statements + R"(]},
        {"type": "Set_SniperMissions", "guns": ["Weapons/Rifle", "Weapons/Pistol", "Weapons/Sniper"], "sniper": "Weapons/Sniper"},
        {"type": "Set_Env_Texture", "cliffs": ["Cliff"], "trees": ["Tree"], "cliff": "sand", "tree": "leaves_autumn"},
        {"type": "MissionAI", "mission": )" +
           missionType + R"(, "dirLight": "Sun", "nightMode": "sky-night"},
        {"type": "test"}]}
    ]})";
}

struct Setup : ::testing::Test {
    std::unique_ptr<TestData> data;
    std::unique_ptr<TestGame> game;
    // Every call makes a new game and with it a new log, so tests can count lines and errors per
    // start.
    void start(int mission, bool testing = false, int testLevel = 1, const char* type = "0", uint64_t seed = 1) {
        data = std::make_unique<TestData>(TestData::Files{{"GamePlay", levelScene(testing, testLevel, type)}});
        game = std::make_unique<TestGame>(data->root());
        core::random().seed(seed);
        store::settings().setInt("_Level", mission);
        // A failed assertion leaves only this helper, not the calling test, which still goes on to
        // its own checks.
        ASSERT_TRUE(game->engine->scenes().loadNow("GamePlay")) << game->log.errors()[0];
        game->frames(1);
    }
    std::vector<int> activeLevels() {
        std::vector<int> out;
        // Most levels are inactive, so this relies on find returning inactive objects too.
        for (int i = 1; i <= 38; ++i)
            if (game->world().find("Levels/L" + std::to_string(i))->activeSelf()) out.push_back(i);
        return out;
    }
    shooter::WeaponUnit* weapon(const char* name) {
        return game->world().find(std::string("Weapons/") + name)->getComponent<shooter::WeaponUnit>();
    }
};

TEST_F(Setup, TheMissionPicksItsLevelSlotAndStatement) {
    // The slot is the last digit of the mission, with 0 read as 10: 14 gives 4 and 20 gives 10.
    // Missions 1 and 31 share slot 1 but must show different levels.
    struct {
        int mission, slot;
    } cases[] = {{14, 4}, {20, 10}, {1, 1}, {38, 8}, {31, 1}};
    for (auto& c : cases) {
        start(c.mission);
        EXPECT_EQ(activeLevels(), std::vector<int>{c.mission});
        math::Vec3 p = game->world().find("Player")->transform().position();
        EXPECT_FLOAT_EQ(p.x, c.slot * 10.0f) << c.mission;
        EXPECT_NEAR(game->world().find("Player")->transform().eulerAngles().y, c.slot * 9.0f, 1e-3f);
        EXPECT_EQ(game->world().find("Label")->getComponent<ui::Text>()->text, "Statement " + std::to_string(c.slot));
    }
}

TEST_F(Setup, TestingModeStoresItsLevelAndLeavesTheOthers) {
    // The test level 7 must win over the stored 14 and also replace it in the preferences.
    start(14, true, 7);
    EXPECT_EQ(game::Preferences::Instance()->Level(), 7);
    EXPECT_EQ(activeLevels(), (std::vector<int>{2, 7})) << "element 1 was active in the scene and stays so";
}

TEST_F(Setup, AMissionNumberWithoutALevelIsOneErrorAndChangesNothing) {
    // Levels run from 1 to 38, so these numbers miss on either side. L2 must stay on, as the scene
    // set it.
    for (int mission : {0, 45}) {
        start(mission);
        EXPECT_EQ(activeLevels(), std::vector<int>{2}) << mission;
        EXPECT_EQ(game->log.errors().size(), 1u) << mission;
    }
}

TEST_F(Setup, SniperMissionsLeaveOnlyTheScopedRifle) {
    // The scene gives the sniper 5 rounds, so 6 and 8 can only come from the set-up.
    for (auto [mission, rounds] : std::vector<std::pair<int, int>>{{3, 6}, {6, 8}}) {
        start(mission);
        EXPECT_FALSE(weapon("Rifle")->owned);
        EXPECT_FALSE(weapon("Pistol")->owned);
        EXPECT_TRUE(weapon("Sniper")->owned);
        EXPECT_EQ(weapon("Sniper")->roundsLeft, rounds);
    }
    // Mission 13 shares its slot with mission 3 but keeps its guns: the rule goes by the whole
    // number, not the last digit.
    start(13);
    EXPECT_TRUE(weapon("Rifle")->owned);
    EXPECT_EQ(weapon("Sniper")->roundsLeft, 5);
}

TEST_F(Setup, TheEnvironmentIsRedressedInAboutHalfOfTheRuns) {
    int redressed = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        start(5, false, 1, "0", seed);
        auto* cliff = game->world().find("Cliff")->getComponent<render::MeshRenderer>();
        auto* tree = game->world().find("Tree")->getComponent<render::MeshRenderer>();
        bool changed = cliff->material(0) == "sand";
        // Cliff and tree must change together or not at all, never one without the other.
        EXPECT_EQ(tree->material(3) == "leaves_autumn", changed);
        if (changed) {
            for (size_t s = 0; s < 4; ++s)
                EXPECT_EQ(tree->material(s), "leaves_autumn");
            EXPECT_EQ(tree->material(4), "grass") << "other slots keep their materials";
        }
        redressed += changed;
    }
    // An even chance over 40 runs averages 20 with a standard deviation of about 3.2, so 11 to 29
    // leaves wide room. The seeds are fixed, which makes the count repeatable.
    EXPECT_GT(redressed, 10);
    EXPECT_LT(redressed, 30);
}

TEST_F(Setup, NightMissionsDarkenTheLevelAndTheLogNamesTheMission) {
    start(9, false, 1, "2");
    EXPECT_FLOAT_EQ(game->world().find("Sun")->getComponent<render::Light>()->intensity, 0.1f);
    EXPECT_EQ(render::lighting(game->world()).skybox, "sky-night");
    EXPECT_EQ(render::lighting(game->world()).ambientSkyColor, math::Vec4(0, 0, 0, 1));
    EXPECT_EQ(game->log.count("******* Level NO : 9"), 1u);
    start(4, false, 1, "0");
    // Type 0 appears in the log as Mission 1; the stored mission number 4 plays no part in this
    // line.
    EXPECT_EQ(game->log.count("Mission 1 Start"), 1u);
    EXPECT_EQ(game->log.lines().front(), ".........Levels LEngth 38");
}

} // namespace
} // namespace rl::test
