// The advert manager over the simulated SDK.
#include "ads/ad_manager.h"
#include "support/test_game.h"

#include "platform/adnetwork/ad_network.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

using game::ADManager;

// Scenes A and B both use this text, so each scene change brings in another object with an
// ADManager of its own, which is what the single-instance test needs.
const char* kWithManager = R"({"objects": [{"name": "ADManager", "components": [{"type": "ADManager"}]}]})";

// Returns a fragment, not a whole JSON document: the leading comma lets it follow other members of
// an object. Only the banner varies. Interstitials and videos have a fill rate of 0, so they never
// load, and their 100 s retry keeps repeat failures out of these short runs.
std::string adsConfig(double bannerDelay, double bannerFill) {
    return R"(, "ads": {"appKey": "0123456789abcdef0123456789abcdef0123456789abcdef", "banner": {"loadDelay": )" +
           std::to_string(bannerDelay) + R"(, "fillRate": )" + std::to_string(bannerFill) +
           R"(, "retryDelay": 1}, "interstitial": {"fillRate": 0, "retryDelay": 100}, "video": {"fillRate": 0, "retryDelay": 100}})";
}

// Each test calls start() first, choosing a banner delay that puts the load before, between or far
// beyond the moments it checks.
struct Ads : ::testing::Test {
    std::unique_ptr<TestData> data;
    std::unique_ptr<TestGame> game;
    void start(double bannerDelay, double bannerFill) {
        data = std::make_unique<TestData>(TestData::Files{{"A", kWithManager}, {"B", kWithManager}},
                                          std::map<std::string, std::string>{}, adsConfig(bannerDelay, bannerFill));
        game = std::make_unique<TestGame>(data->root());
        ASSERT_TRUE(game->engine->ok());
        // Loads at once rather than at the end of a frame, so a test can use the manager before
        // running any frame.
        ASSERT_TRUE(game->engine->scenes().loadNow("A"));
    }
    // The game goes first, while the data whose root it was built on still exists.
    void TearDown() override { game.reset(); }
};

TEST_F(Ads, OneManagerSurvivesEverySceneChangeAndTheSdkStartsOnce) {
    // With a 100 s delay no banner arrives during these few frames, so the banner routine is still
    // waiting when it is counted at the end.
    start(100, 1);
    game->frames(1);
    ADManager* first = ADManager::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(game->engine->ads().isInitialized());
    for (const char* scene : {"B", "A", "B"}) {
        // A load requested this way takes effect at the end of a frame; the second frame then runs
        // in the new scene.
        game->engine->scenes().load(scene);
        game->frames(2);
        EXPECT_EQ(game->world().findComponents<ADManager>().size(), 1u) << scene;
        EXPECT_EQ(ADManager::Instance(), first);
    }
    // The one routine left is the first manager's; a duplicate that had started its own would make
    // it 2.
    EXPECT_EQ(game->world().pendingRoutineCount(), 1u) << "no second banner routine";
}

TEST_F(Ads, ABannerThatLoadsDuringAWaitIsShownAtItsEndAndTheRoutineEnds) {
    // The load at 4 s falls between the tries at 3 s and 6 s. The run stops at 5.9 s, just before
    // the second try, then at 6.1 s, just after it.
    start(4.0, 1);
    game->run(5.9);
    EXPECT_EQ(game->log.count("banner loaded"), 1u);
    EXPECT_EQ(game->log.count("banner opened"), 0u) << "the try at 3 s found nothing loaded";
    game->run(0.2);
    EXPECT_EQ(game->log.count("banner opened"), 1u) << "shown by the try at 6 s";
    EXPECT_TRUE(game->engine->ads().screen().bannerTop);
    // Ten more seconds would cover further tries at 9, 12 and 15 s, so an unchanged count and no
    // pending routine show that it ended.
    game->run(10);
    EXPECT_EQ(game->log.count("banner opened"), 1u);
    EXPECT_EQ(game->world().pendingRoutineCount(), 0u);
}

TEST_F(Ads, WithNoBannerEverTheRoutineKeepsTrying) {
    start(0.5, 0);
    game->run(30);
    // A 0.5 s load and a 1 s retry give roughly 20 failures in 30 s; asking for 10 leaves room for
    // timing.
    EXPECT_GE(game->log.count("banner failed"), 10u);
    EXPECT_EQ(game->log.count("banner opened"), 0u);
    EXPECT_EQ(game->world().pendingRoutineCount(), 1u);
}

TEST_F(Ads, ShowingWhatIsNotLoadedDoesNothingAndLogsNothing) {
    start(100, 1);
    game->frames(1);
    // Drops the start-up lines, so whatever is logged afterwards comes from the two show calls or
    // the frames after them.
    game->log.clear();
    ADManager::Instance()->ShowInterstitial();
    ADManager::Instance()->ShowRewarded();
    game->frames(2);
    EXPECT_TRUE(game->log.lines().empty());
    EXPECT_EQ(game->engine->ads().screen().fullScreen, 0);
}

TEST_F(Ads, EveryCallbackWritesExactlyItsLine) {
    // The callbacks are called directly and no frame runs in between, so each line must be written
    // during the call itself.
    start(100, 1);
    ADManager& m = *ADManager::Instance();
    game->log.clear();
    struct Case {
        std::function<void()> call;
        const char* line;
    };
    // The sum 0.1 + 0.2 is slightly more than 0.3 as a double, so its row checks that the amount
    // is rounded for display. No banner callback follows onBannerLoaded, so the loaded flag it
    // sets is still there for the check after the loop.
    std::vector<Case> cases = {
        {[&] { m.onRewardedVideoLoaded(true); }, "Video loaded"},
        {[&] { m.onRewardedVideoFailedToLoad(); }, "Video failed"},
        {[&] { m.onRewardedVideoShowFailed(); }, "Video show failed"},
        {[&] { m.onRewardedVideoShown(); }, "Video shown"},
        {[&] { m.onRewardedVideoClicked(); }, "Video clicked"},
        {[&] { m.onRewardedVideoClosed(true); }, "Video closed"},
        {[&] { m.onRewardedVideoFinished(12.5, "coins"); }, "Reward: 12.5 coins"},
        {[&] { m.onRewardedVideoFinished(0.1 + 0.2, "gems"); }, "Reward: 0.3 gems"},
        {[&] { m.onRewardedVideoExpired(); }, "Video expired"},
        {[&] { m.onBannerFailedToLoad(); }, "banner failed"},
        {[&] { m.onBannerShown(); }, "banner opened"},
        {[&] { m.onBannerClicked(); }, "banner clicked"},
        {[&] { m.onBannerExpired(); }, "banner expired"},
        {[&] { m.onBannerLoaded(50, false); }, "banner loaded"},
        {[&] { m.onInterstitialLoaded(false); }, "Interstitial loaded"},
        {[&] { m.onInterstitialFailedToLoad(); }, "Interstitial failed"},
        {[&] { m.onInterstitialShowFailed(); }, "Interstitial show failed"},
        {[&] { m.onInterstitialShown(); }, "Interstitial opened"},
        {[&] { m.onInterstitialClosed(); }, "Interstitial closed"},
        {[&] { m.onInterstitialClicked(); }, "Interstitial clicked"},
        {[&] { m.onInterstitialExpired(); }, "Interstitial expired"},
        {[&] { m.onNonSkippableVideoLoaded(false); }, "NonSkippable Video loaded"},
        {[&] { m.onNonSkippableVideoFailedToLoad(); }, "NonSkippable Video failed to load"},
        {[&] { m.onNonSkippableVideoShowFailed(); }, "Vantrel. NonSkippableVideo show failed"},
        {[&] { m.onNonSkippableVideoShown(); }, "NonSkippable Video opened"},
        {[&] { m.onNonSkippableVideoClosed(false); }, "NonSkippable Video, finished:False"},
        {[&] { m.onNonSkippableVideoClosed(true); }, "NonSkippable Video, finished:True"},
        {[&] { m.onNonSkippableVideoFinished(); }, "NonSkippable Video finished"},
        {[&] { m.onNonSkippableVideoExpired(); }, "NonSkippable Video expired"},
    };
    for (auto& c : cases) {
        // Clearing before each call makes the comparison exact: a missing, extra or different line
        // fails.
        game->log.clear();
        c.call();
        EXPECT_EQ(game->log.lines(), std::vector<std::string>{c.line});
    }
    EXPECT_TRUE(m.bannerLoaded()) << "a loaded banner is noted";
}

TEST_F(Ads, CallbacksFromTheSdkThreadReachTheLog) {
    // Nothing here calls the manager's callbacks, so the lines must come from the SDK: the banner
    // loads at 0.5 s, within the 1 s run, while the other two kinds can only fail.
    start(0.5, 1);
    game->run(1.0);
    EXPECT_EQ(game->log.count("banner loaded"), 1u);
    EXPECT_GE(game->log.count("Interstitial failed"), 1u);
    EXPECT_GE(game->log.count("Video failed"), 1u);
}

} // namespace
} // namespace rl::test
