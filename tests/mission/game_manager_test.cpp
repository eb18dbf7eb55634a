// The mission controller: start timers, clock, pause, the two guarded ends, cash, rewards.
#include "mission/game_manager.h"
#include "support/test_game.h"

#include "platform/anim/anim.h"
#include "platform/store/settings_store.h"
#include "progress/preferences.h"

#include <gtest/gtest.h>

#include <set>

namespace rl::test {
namespace {

using game::GameManager;

// Builds a small GamePlay scene in JSON and drives its GameManager through a whole mission, from
// the opening timers to success or failure. Each test calls start, which makes a new game and
// loads the scene, then lets time pass with run or frames and presses buttons by calling the
// GameManager directly. Results are read from four places: which panels are active, the label
// texts, the log lines and the store. The scene text takes the clock and the paid flag as
// parameters because the GameManager reads both from its scene fields.
std::string scene(float clock, bool rewardMissionPaid = false) {
    return R"({"objects": [
  {"name": "ADManager", "components": [{"type": "ADManager"}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "InPlay", "children": [{"name": "Clock", "components": [{"type": "Text", "text": "clock"}]}]},
    {"name": "Pause", "active": false},
    {"name": "Failed", "active": false},
    {"name": "Success", "active": false, "children": [{"name": "Next"}]},
    {"name": "Fade", "components": [{"type": "Animator", "stateNames": ["Clear", "FadeScreen"], "stateDurations": [1, 1]}]},
    {"name": "WaitCover", "active": false},
    {"name": "Briefing", "active": false, "components": [{"type": "RectTransform"}],
     "children": [{"name": "Msg", "components": [{"type": "Text"}]}]},
    {"name": "Reward", "children": [{"name": "Amount", "components": [{"type": "Text"}]}]},
    {"name": "RewardButton"},
    {"name": "RewardMission", "children": [{"name": "Amount", "components": [{"type": "Text"}]}]},
    {"name": "RewardMissionButton"}
  ]},
  {"name": "GM", "components": [{"type": "GameManager",
    "dailPause": "Canvas/Pause", "dailGamePlay": "Canvas/InPlay", "dailGameOver": "Canvas/Failed",
    "dialLevelComplete": "Canvas/Success", "pnWait": "Canvas/Fade", "pnWait2": "Canvas/WaitCover",
    "nextBtn": "Canvas/Success/Next", "msnPanel": "Canvas/Briefing", "gameMsgs": "Canvas/Briefing/Msg",
    "m_text": "Canvas/InPlay/Clock", "m_leftTime": )" +
           std::to_string(clock) + R"(,
    "reward_window": "Canvas/Reward", "reward_amount": "Canvas/Reward/Amount", "reward_button": "Canvas/RewardButton",
    "reward_window_mission": "Canvas/RewardMission", "reward_amount_mission": "Canvas/RewardMission/Amount",
    "reward_button_mission": "Canvas/RewardMissionButton", "isGetedReward_mission": )" +
           (rewardMissionPaid ? "true" : "false") + R"(}]}
]})";
}

// One running game with shortcuts into it. A test may call start again for a fresh game; gm is
// then renewed, and pointers taken from the earlier world must not be used any more.
struct Mission : ::testing::Test {
    std::unique_ptr<TestData> data;
    std::unique_ptr<TestGame> game;
    GameManager* gm = nullptr;

    void start(int mission, float clock = 0, bool rewardMissionPaid = false) {
        data = std::make_unique<TestData>(TestData::Files{{"GamePlay", scene(clock, rewardMissionPaid)},
                                                          {"Loading", R"({"objects": []})"},
                                                          {"MainMenu", R"({"objects": []})"}});
        game = std::make_unique<TestGame>(data->root());
        // Stored before the scene loads, since the mission number decides how the GameManager sets
        // itself up, the clock above mission 20 for one.
        store::settings().setInt("_Level", mission);
        ASSERT_TRUE(game->engine->scenes().loadNow("GamePlay"));
        gm = GameManager::instance.get();
        ASSERT_NE(gm, nullptr);
        // One frame lets the start code run. It also costs the clock one deltaTime, which the
        // tests have to allow for.
        game->frames(1);
    }
    core::SceneObject* obj(const char* path) { return game->world().find(path); }
    // The path must name an object in scene(), as the result of the lookup is used at once.
    bool active(const char* path) { return obj(path)->activeSelf(); }
    std::string clockText() { return obj("Canvas/InPlay/Clock")->getComponent<ui::Text>()->text; }
    int cash() { return store::settings().getInt("Total_Cash", 0); }
};

TEST_F(Mission, WaitCoverForFiveSecondsBriefingForSevenThenTheFade) {
    start(3);
    EXPECT_TRUE(active("Canvas/WaitCover"));
    EXPECT_TRUE(active("Canvas/Briefing"));
    EXPECT_TRUE(active("Canvas/InPlay"));
    // The two runs bracket the five seconds: at 4.9 the cover is still up, at 5.1 it is gone. The
    // last run, to 7.1, does the same for the briefing's seven.
    game->run(4.9);
    EXPECT_TRUE(active("Canvas/WaitCover"));
    game->run(0.2);
    EXPECT_FALSE(active("Canvas/WaitCover"));
    EXPECT_EQ(obj("Canvas/Fade")->getComponent<anim::Animator>()->currentState(), "FadeScreen");
    EXPECT_TRUE(active("Canvas/Briefing"));
    game->run(2.0);
    EXPECT_FALSE(active("Canvas/Briefing"));
}

TEST_F(Mission, MissionsAboveTwentyGetTwoMinutesAndTheLabelCountsDown) {
    start(20, 45);
    EXPECT_NEAR(gm->m_leftTime, 45 - game->time().deltaTime, 1e-4f) << "mission 20 keeps the scene's clock";
    start(21, 45);
    game->frames(2);
    // The label drops the fraction: a few frames into 120 seconds the clock reads just under 120,
    // shown as 1:59. The scene's 45 has been replaced.
    EXPECT_EQ(clockText(), "1:59");
    // Aims at the middle of a second, so a few frames more or less don't matter: 120 - 54.5 =
    // 65.5, shown as 1:05.
    game->run(54.5);
    EXPECT_EQ(clockText(), "1:05");
}

TEST_F(Mission, AClockOfZeroNeverFailsAndLeavesTheLabel) {
    start(5, 0);
    game->run(10);
    // Still the text from the scene, so the countdown has never written to the label.
    EXPECT_EQ(clockText(), "clock");
    EXPECT_FALSE(gm->isFinished);
}

TEST_F(Mission, TheClockRunningOutFailsOnceWithTwoThenStopsTimeTwoSecondsLater) {
    start(5, 1.5f);
    game->run(1.5);
    // The number logged before "Game Over" tells the cause: "2" for the clock, "1" for a wrecked
    // vehicle.
    EXPECT_EQ(game->log.count("2"), 1u);
    EXPECT_EQ(game->log.count("Game Over"), 1u);
    EXPECT_TRUE(active("Canvas/Failed"));
    EXPECT_FALSE(active("Canvas/InPlay"));
    EXPECT_EQ(clockText(), "0:00");
    // Time still runs right after the failure; the stop comes on a two-second delay.
    EXPECT_EQ(game->world().timeScale(), 1.0f);
    game->run(2.1);
    EXPECT_EQ(game->world().timeScale(), 0.0f);
    // Frames go on while the world's time stands still, and they must not report the end again.
    game->run(1);
    EXPECT_EQ(game->log.count("2"), 1u);
    EXPECT_EQ(game->log.count("Game Over"), 1u);
}

TEST_F(Mission, PauseFreezesTheClockAndResumeGoesOn) {
    start(21);
    game->run(1);
    gm->BtnPause();
    EXPECT_EQ(game->world().timeScale(), 0.0f);
    EXPECT_TRUE(active("Canvas/Pause"));
    float left = gm->m_leftTime;
    game->run(5);
    // Exact equality is right here: at time scale 0 nothing is subtracted, so not even rounding
    // may change the value.
    EXPECT_EQ(gm->m_leftTime, left);
    gm->BtnResume();
    EXPECT_TRUE(active("Canvas/InPlay"));
    EXPECT_FALSE(active("Canvas/Pause"));
    game->run(1);
    EXPECT_NEAR(gm->m_leftTime, left - 1, 0.02f);
}

TEST_F(Mission, OnlyTheFirstEndCounts) {
    start(4);
    gm->LevelComplete();
    gm->GameOver();
    EXPECT_EQ(game->log.count("Game Over"), 0u);
    EXPECT_TRUE(active("Canvas/Success"));
    EXPECT_FALSE(active("Canvas/Failed"));
    // The other order needs a new game, because the first one has already ended.
    start(4);
    gm->GameOver();
    int before = cash();
    gm->LevelComplete();
    EXPECT_EQ(cash(), before);
    EXPECT_FALSE(active("Canvas/Success"));
}

TEST_F(Mission, SuccessPaysSeventyTimesTheMissionPlusAHundred) {
    for (auto [mission, paid] : std::vector<std::pair<int, int>>{
             {1, 170}, {2, 240}, {10, 800}, {20, 1500}, {21, 1570}, {30, 2200}, {38, 2760}}) {
        start(mission);
        store::settings().setInt("Total_Cash", 1000);
        gm->LevelComplete();
        EXPECT_EQ(cash(), 1000 + paid) << mission;
        // Relies on every start having an empty store: the gun1 written by mission 1 must not show
        // up when mission 2 is checked.
        EXPECT_EQ(store::settings().getInt("gun1", 0), mission == 1 ? 1 : 0) << mission;
        // Next is hidden after mission 38 alone.
        EXPECT_EQ(active("Canvas/Success/Next"), mission != 38) << mission;
        EXPECT_TRUE(gm->isLC);
    }
}

TEST_F(Mission, NextStoresTheFollowingMissionAndRaisesTheUnlockValue) {
    start(5);
    // 9 is chosen to differ from the mission, which shows that the unlock value goes up by one
    // from where it was (9 to 10) and is not set to the new mission, 6.
    store::settings().setInt("_LevelUnlock", 9);
    gm->LevelComplete();
    gm->NextBtn();
    EXPECT_EQ(game::Preferences::Instance()->Level(), 6);
    EXPECT_EQ(game::Preferences::Instance()->UnlockLevel(), 10);
    // The scene change takes effect in the next frame, not inside NextBtn.
    game->frames(1);
    EXPECT_EQ(game->engine->scenes().activeName(), "Loading");
}

TEST_F(Mission, ReplayAndMainMenuLeaveTheProgressAsItIs) {
    start(7);
    gm->LevelComplete();
    gm->BtnReplay();
    game->frames(1);
    EXPECT_EQ(game->engine->scenes().activeName(), "Loading");
    // LevelComplete alone does not move the mission on; NextBtn does that.
    EXPECT_EQ(game::Preferences::Instance()->Level(), 7);
}

TEST_F(Mission, RRWithinTwoSecondsOfGameOverKeepsTheRunInPlay) {
    start(3);
    gm->GameOver();
    game->run(1);
    gm->RR();
    // Runs well past the moment, two seconds after GameOver, when time would have stopped.
    game->run(3);
    EXPECT_EQ(game->world().timeScale(), 1.0f) << "the pending drop was cancelled";
    EXPECT_TRUE(active("Canvas/InPlay"));
    EXPECT_FALSE(active("Canvas/Failed"));
    EXPECT_FALSE(gm->isFinished);
    // RR cleared isFinished, so a second GameOver counts. This time the stop does happen, and RR
    // has to undo it at once.
    gm->GameOver();
    game->run(3);
    EXPECT_EQ(game->world().timeScale(), 0.0f);
    gm->RR();
    EXPECT_EQ(game->world().timeScale(), 1.0f);
}

TEST_F(Mission, VehicleDamageFailsWhenHealthReachesZero) {
    start(3);
    gm->DamagingCar(0.5f);
    EXPECT_FALSE(gm->isFinished);
    gm->DamagingCar(0.5f);
    EXPECT_TRUE(gm->isFinished);
    // Compares the whole log, so an extra line fails too: one "sdfsd" for each hit, then the cause
    // "1" and the end.
    EXPECT_EQ(game->log.lines(), (std::vector<std::string>{"sdfsd", "sdfsd", "1", "Game Over"}));
}

TEST_F(Mission, RewardWindowsPayTwoToFourOnce) {
    start(3);
    std::set<int> seen;
    // Until a reward is paid, each call draws again. If 2, 3 and 4 are equally likely, 60 draws
    // miss one of them about once in ten billion runs.
    for (int i = 0; i < 60; ++i) {
        gm->Show_RewardWindow();
        seen.insert(gm->cur_reward);
        EXPECT_EQ(obj("Canvas/Reward/Amount")->getComponent<ui::Text>()->text, std::to_string(gm->cur_reward));
    }
    EXPECT_EQ(seen, (std::set<int>{2, 3, 4}));
    int before = cash();
    gm->Ok_Reward();
    EXPECT_EQ(cash(), before + gm->cur_reward);
    EXPECT_FALSE(active("Canvas/Reward"));
    EXPECT_FALSE(active("Canvas/RewardButton"));
    gm->Show_RewardWindow();
    EXPECT_FALSE(active("Canvas/Reward")) << "paid once per run";
    // The mission reward has its own paid flag, isGetedReward_mission, which the third argument
    // sets in the scene.
    start(3, 0, true);
    gm->Show_RewardWindow_MissionComplete();
    EXPECT_FALSE(active("Canvas/RewardMission")) << "the scene says it has paid";
}

TEST_F(Mission, KilledPersonLeavesItsMessage) {
    start(3);
    gm->KilledPerson();
    // The message goes into the briefing's label at once, without waiting for a frame.
    EXPECT_EQ(obj("Canvas/Briefing/Msg")->getComponent<ui::Text>()->text, "Oh no.. You hit a person");
}

} // namespace
} // namespace rl::test
