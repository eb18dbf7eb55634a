// Esc, the phone's back key and losing the window's focus pause a mission the
// way the on-screen pause button does, and only while the run is in play.
#include "support/test_game.h"

#include "mission/game_manager.h"
#include "platform/input/input.h"
#include "platform/scene/scene_manager.h"
#include "platform/store/settings_store.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

using game::GameManager;
using input::TouchInput;

struct Pause : ::testing::Test {
    TestGame game;
    GameManager* gm = nullptr;
    core::SceneObject* pausePanel = nullptr;
    core::SceneObject* inPlay = nullptr;

    void SetUp() override {
        store::settings().setInt("_Level", 2);
        ASSERT_TRUE(game.engine->scenes().loadNow("GamePlay"));
        gm = GameManager::instance.get();
        ASSERT_NE(gm, nullptr);
        pausePanel = game.world().find("HUD/PausePanel");
        inPlay = game.world().find("HUD/InPlay");
        ASSERT_TRUE(pausePanel && inPlay);
        game.run(8); // past the wait cover and the briefing
    }
    float timeScale() { return game.time().timeScale; }
    void escape() {
        TouchInput::pressKey(27);
        game.frames(2);
    }
};

TEST_F(Pause, EscapePausesAndEscapeAgainResumesAsTheButtonsDo) {
    ASSERT_EQ(timeScale(), 1.0f);
    escape();
    EXPECT_EQ(timeScale(), 0.0f);
    EXPECT_TRUE(pausePanel->activeSelf());
    EXPECT_FALSE(inPlay->activeSelf());
    // The clock stands while paused.
    const float left = gm->m_leftTime;
    game.run(1);
    EXPECT_EQ(gm->m_leftTime, left);

    escape();
    EXPECT_EQ(timeScale(), 1.0f);
    EXPECT_FALSE(pausePanel->activeSelf());
    EXPECT_TRUE(inPlay->activeSelf());

    // The "Pause" button (the window's Escape and back key hold it) is the same toggle; held
    // with key 27 in one frame it still counts once.
    TouchInput::setButton("Pause", true);
    TouchInput::pressKey(27);
    game.frames(1);
    TouchInput::setButton("Pause", false);
    game.frames(2);
    EXPECT_EQ(timeScale(), 0.0f);

    // Paused by the on-screen button, Esc resumes; paused by Esc, the Resume button does.
    gm->BtnResume();
    gm->BtnPause();
    escape();
    EXPECT_EQ(timeScale(), 1.0f);
    // The scene loads straight, without the menus' advert manager: its absence is the only error.
    for (const std::string& e : game.log.errors())
        EXPECT_EQ(e.rfind("ADManager.Instance:", 0), 0u) << e;
}

TEST_F(Pause, LosingFocusPausesAPlayingRunAndNeverResumesIt) {
    gm->PauseInBackground();
    game.frames(1);
    EXPECT_EQ(timeScale(), 0.0f);
    EXPECT_TRUE(pausePanel->activeSelf());
    // Focus lost again (or back and lost) while paused: still paused, the player taps Resume.
    gm->PauseInBackground();
    game.frames(1);
    EXPECT_EQ(timeScale(), 0.0f);
    EXPECT_TRUE(pausePanel->activeSelf());
    gm->BtnResume();
    EXPECT_EQ(timeScale(), 1.0f);
}

TEST_F(Pause, AFinishedRunIgnoresEscapeAndFocus) {
    for (bool won : {false, true}) {
        SCOPED_TRACE(won ? "completed" : "failed");
        SetUp();
        if (won)
            gm->LevelComplete();
        else
            gm->GameOver();
        game.frames(1);
        escape();
        gm->PauseInBackground();
        game.frames(1);
        EXPECT_FALSE(pausePanel->activeSelf());
        EXPECT_EQ(timeScale(), 1.0f); // the end's own stop comes 2 s later
        game.run(2.5);
        EXPECT_EQ(timeScale(), 0.0f);
        escape(); // no resume out of an end screen
        EXPECT_EQ(timeScale(), 0.0f);
        EXPECT_FALSE(pausePanel->activeSelf());
    }
}

} // namespace
} // namespace rl::test
