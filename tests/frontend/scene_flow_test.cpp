// Consent, splash, loading screen and start button over the game's own scenes.
#include "frontend/scene_flow.h"
#include "support/test_game.h"

#include "platform/store/settings_store.h"
#include "platform/tween/tween.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

// Follows the way from consent over the splash and loading screens to the mission, on the game's
// own scenes. Tests load a scene, step frames and read the active scene's name; a load that was
// asked for shows after the frame ends, so checks sit on both sides of a step. Sixty frames make
// one second. runLoading records the loading screen's timeline for three tests. pressButton takes
// the first button whose object has exactly this name and returns what its press gives, or false
// when there is none, so callers assert on it.
bool pressButton(core::World& w, const std::string& name) {
    for (ui::Button* b : w.findComponents<ui::Button>())
        if (b->object().name == name) return b->press();
    return false;
}

TEST(Consent, FirstRunWaitsForContinueThenStoresConsentAndMovesOnByBuildOrder) {
    TestGame g;
    ASSERT_TRUE(g.engine->scenes().loadNow("Consent"));
    g.run(5.0);
    EXPECT_EQ(g.engine->scenes().activeName(), "Consent") << "the consent screen stays until continue or quit";
    ASSERT_TRUE(pressButton(g.world(), "ContinueButton"));
    // Read before the next frame: the press itself stores the consent, ahead of the scene change.
    EXPECT_EQ(store::settings().getInt("PolicyAgreed", 0), 1);
    EXPECT_FALSE(g.world().find("Canvas/Consent")->activeSelf());
    EXPECT_EQ(g.engine->scenes().activeName(), "Consent") << "the load takes effect at the end of the frame";
    g.frames(1);
    EXPECT_EQ(g.engine->scenes().activeName(), "SplashScene");
}

TEST(Consent, OnlyAStoredOneSkipsTheScreenInTheFirstFrame) {
    // 2 stands for a stored value that is not 0 and still not consent; a plain test for nonzero
    // would let it through.
    for (int stored : {1, 2}) {
        TestGame g;
        store::settings().setInt("PolicyAgreed", stored);
        ASSERT_TRUE(g.engine->scenes().loadNow("Consent"));
        g.frames(1);
        EXPECT_EQ(g.engine->scenes().activeName(), stored == 1 ? "SplashScene" : "Consent") << stored;
    }
}

TEST(Consent, QuitStoresNothingAndPrivacyOpensTheConfiguredLink) {
    TestGame g;
    ASSERT_TRUE(g.engine->scenes().loadNow("Consent"));
    g.frames(1);
    ASSERT_TRUE(pressButton(g.world(), "PrivacyButton"));
    ASSERT_TRUE(pressButton(g.world(), "QuitButton"));
    EXPECT_TRUE(g.engine->quitRequested());
    // Neither button may leave an entry, so the next start asks again.
    EXPECT_TRUE(store::settings().entries().empty());
    auto* c = g.world().findComponent<game::PrivacyPolicyController>();
    EXPECT_EQ(c->PrivacyPolicyLink, g.engine->config().privacyPolicyUrl);
    EXPECT_TRUE(g.log.errors().empty());
}

TEST(Splash, MovesToTheMainMenuAfterOneScaledSecond) {
    TestGame g;
    ASSERT_TRUE(g.engine->scenes().loadNow("SplashScene"));
    g.frames(1); // begins, starts its wait
    // 59 frames are about 0.98 s of the wait, just short of its end; the sixtieth completes the
    // second.
    g.frames(59);
    EXPECT_EQ(g.engine->scenes().activeName(), "SplashScene");
    g.frames(1);
    EXPECT_EQ(g.engine->scenes().activeName(), "MainMenu");
}

TEST(StartButton, SetsTimeScaleToOneAndGoesToTheLoadingScreen) {
    TestGame g;
    g.world().setTimeScale(0);
    ASSERT_TRUE(g.engine->scenes().loadNow("MainMenu"));
    auto* start = g.world().createObject("Start")->addComponent<game::StartAnimControll>();
    g.frames(1);
    EXPECT_EQ(g.world().timeScale(), 1.0f);
    start->playBtn();
    g.frames(1);
    EXPECT_EQ(g.engine->scenes().activeName(), "Loading");
}

// The loading screen's timeline, measured in scaled seconds from its begin.
struct LoadingRun {
    // Stays at -1 when GamePlay does not appear, which fails the checks on it.
    double shownAfter = -1;
    std::vector<double> polls; // times at which "_Loading" ran after the first
};

LoadingRun runLoading(TestGame& g, float arrivalTimeScale, double minimumLoadSeconds) {
    g.engine->scenes().setMinimumLoadSeconds(minimumLoadSeconds);
    LoadingRun out;
    EXPECT_TRUE(g.engine->scenes().loadNow("Loading"));
    // Set after the load and before the first frame, so the screen begins under this time scale.
    g.world().setTimeScale(arrivalTimeScale);
    g.frames(1); // onBegin
    // The clock already includes the first frame, so its length is taken off to get the moment of
    // beginning.
    double begun = g.time().time - g.time().deltaTime;
    size_t invokes = 0;
    // At most 3600 frames, a minute, so a screen that hangs ends the loop and not the test run.
    for (int i = 0; i < 60 * 60 && g.engine->scenes().activeName() == "Loading"; ++i) {
        size_t now = g.world().pendingInvokeCount();
        // A rise in the number of pending delayed calls since the last frame counts as a poll; a
        // level or falling number adds nothing.
        if (now > invokes) out.polls.push_back(g.time().time - begun);
        invokes = now;
        g.frames(1);
    }
    if (g.engine->scenes().activeName() == "GamePlay") out.shownAfter = g.time().time - begun;
    return out;
}

TEST(LoadingScreen, ShowsTheSceneNoSoonerThanTenSecondsEvenFromTimeScaleZero) {
    TestGame g;
    LoadingRun r = runLoading(g, 0.0f, 0);
    EXPECT_EQ(g.world().timeScale(), 1.0f);
    ASSERT_GT(r.shownAfter, 0) << "the bar fills although the mission left the time scale at 0";
    EXPECT_GE(r.shownAfter, 10.0);
    // The two seconds above the fill leave room for one poll: 1.5 + 10 is 11.5.
    EXPECT_LT(r.shownAfter, 12.0);
}

TEST(LoadingScreen, ASlowLoadIsPolledEveryOneAndAHalfSeconds) {
    TestGame g;
    LoadingRun r = runLoading(g, 1.0f, 4.0);
    // One gap needs two polls; with fewer, the loop below would check nothing.
    ASSERT_GE(r.polls.size(), 2u);
    for (size_t i = 1; i < r.polls.size(); ++i)
        EXPECT_NEAR(r.polls[i] - r.polls[i - 1], 1.5, 0.02);
    EXPECT_GE(r.shownAfter, 14.0) << "ready after 4 s, then the 10-second fill";
}

TEST(LoadingScreen, ALoadReadyAtOnceGivesOneTenSecondFillAndNoDelayedCall) {
    TestGame g;
    std::vector<std::string> errors;
    ASSERT_TRUE(g.engine->scenes().parse("GamePlay", errors)); // cached: ready when the screen begins
    LoadingRun r = runLoading(g, 1.0f, 0);
    EXPECT_TRUE(r.polls.empty());
    // The tolerance is three frames of 1/60 s.
    EXPECT_NEAR(r.shownAfter, 10.0, 0.05);
}

} // namespace
} // namespace rl::test
