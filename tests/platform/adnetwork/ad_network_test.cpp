/*
 * Drives the advert SDK through its public calls while one listener writes the callbacks of all
 * four roles, as short strings, into a single ordered log. Under the stepped clock, calls such as
 * show and close change the SDK's state at once but only queue their callbacks; step(t), where t
 * is an absolute time in seconds, then delivers whatever is due on the SDK's own thread. Those
 * tests can therefore compare exact lists after each step. Under the free clock time runs by
 * itself, so the last tests wait for a named record instead. The recorder is attached before
 * initialize, so that no early event is missed.
 */
#include "platform/adnetwork/ad_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rl::adnetwork {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// Well formed means exactly 48 lowercase hex digits; MalformedKeyFailsEveryType breaks that rule
// in several ways.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef";
// One video bit is enough: whether it reports as rewarded or non-skippable is decided by
// videoIsNonSkippable in the config, not by the mask.
constexpr int kAllTypes = kInterstitial | kBanner | kRewardedVideo;

// The thread id is kept so tests can prove that a callback came from the SDK thread and not from
// inside the test's own call.
struct Record {
    std::string what;
    std::thread::id thread;
};

// Every role in one listener, so a test sees the exact order across roles.
class Recorder final : public RewardedVideoListener,
                       public BannerListener,
                       public InterstitialListener,
                       public NonSkippableVideoListener {
public:
    // Runs inside the callback, after it was recorded.
    std::function<void(const std::string&)> onEvent;
    // When set, every record is prefixed with the SDK time it arrived at.
    const AdNetwork* clock = nullptr;

    // The SDK gets four pointers to the same object, so the recorder has to stay alive as long as
    // callbacks can arrive.
    void attach(AdNetwork& sdk) {
        sdk.setRewardedVideoCallbacks(this);
        sdk.setBannerCallbacks(this);
        sdk.setInterstitialCallbacks(this);
        sdk.setNonSkippableVideoCallbacks(this);
    }

    // The names recorded since the last take.
    Names take() {
        std::lock_guard<std::mutex> lk(mu_);
        Names out;
        // Only the cursor moves; the records stay in place, so all() and waitFor() still see
        // events that were already taken.
        for (size_t i = taken_; i < records_.size(); ++i)
            out.push_back(records_[i].what);
        taken_ = records_.size();
        return out;
    }
    // Both are reset together: a cursor left beyond the end of the emptied log would make take()
    // skip the next records.
    void clear() {
        std::lock_guard<std::mutex> lk(mu_);
        records_.clear();
        taken_ = 0;
    }
    std::vector<Record> all() const {
        std::lock_guard<std::mutex> lk(mu_);
        return records_;
    }
    // Searches the whole log, taken records included, so an event that came before the call is
    // found at once. It gives up with false after 5 s. The match is exact, so with clock set the
    // text would have to include the "@time " prefix.
    bool waitFor(const std::string& what) {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, 5s, [&] {
            return std::any_of(records_.begin(), records_.end(), [&](const Record& r) { return r.what == what; });
        });
    }

    void onRewardedVideoLoaded(bool p) override { add("rewardedLoaded(" + flag(p) + ")"); }
    void onRewardedVideoFailedToLoad() override { add("rewardedFailed"); }
    void onRewardedVideoShowFailed() override { add("rewardedShowFailed"); }
    void onRewardedVideoShown() override { add("rewardedShown"); }
    void onRewardedVideoClicked() override { add("rewardedClicked"); }
    void onRewardedVideoClosed(bool f) override { add("rewardedClosed(" + flag(f) + ")"); }
    // Stream formatting drops trailing zeros, so an amount of 10.0 is written as "10" and 2.5 as
    // "2.5"; std::to_string would give "10.000000".
    void onRewardedVideoFinished(double amount, std::string name) override {
        std::ostringstream s;
        s << "rewardedFinished(" << amount << "," << name << ")";
        add(s.str());
    }
    void onRewardedVideoExpired() override { add("rewardedExpired"); }

    void onBannerLoaded(int32_t height, bool p) override {
        add("bannerLoaded(" + std::to_string(height) + "," + flag(p) + ")");
    }
    void onBannerFailedToLoad() override { add("bannerFailed"); }
    void onBannerShown() override { add("bannerShown"); }
    void onBannerClicked() override { add("bannerClicked"); }
    void onBannerExpired() override { add("bannerExpired"); }

    void onInterstitialLoaded(bool p) override { add("interstitialLoaded(" + flag(p) + ")"); }
    void onInterstitialFailedToLoad() override { add("interstitialFailed"); }
    void onInterstitialShowFailed() override { add("interstitialShowFailed"); }
    void onInterstitialShown() override { add("interstitialShown"); }
    void onInterstitialClosed() override { add("interstitialClosed"); }
    void onInterstitialClicked() override { add("interstitialClicked"); }
    void onInterstitialExpired() override { add("interstitialExpired"); }

    void onNonSkippableVideoLoaded(bool p) override { add("nonSkippableLoaded(" + flag(p) + ")"); }
    void onNonSkippableVideoFailedToLoad() override { add("nonSkippableFailed"); }
    void onNonSkippableVideoShowFailed() override { add("nonSkippableShowFailed"); }
    void onNonSkippableVideoShown() override { add("nonSkippableShown"); }
    void onNonSkippableVideoClosed(bool f) override { add("nonSkippableClosed(" + flag(f) + ")"); }
    void onNonSkippableVideoFinished() override { add("nonSkippableFinished"); }
    void onNonSkippableVideoExpired() override { add("nonSkippableExpired"); }

private:
    static std::string flag(bool b) { return b ? "1" : "0"; }
    // Runs on the SDK thread. The order matters: record under the lock, release it, wake the
    // waiters, then run the hook. A hook may thus take long or call back into the SDK without
    // holding mu_, and waitFor can return while the hook is still running, which the free-clock
    // tests rely on.
    void add(std::string what) {
        if (clock) {
            std::ostringstream s;
            s << "@" << clock->now() << " " << what;
            what = s.str();
        }
        {
            std::lock_guard<std::mutex> lk(mu_);
            records_.push_back({what, std::this_thread::get_id()});
        }
        cv_.notify_all();
        // The hook gets the text with any time prefix already added, so hooks used together with
        // clock search for a part of it instead of comparing the whole.
        if (onEvent) onEvent(what);
    }

    // Guards records_ and taken_ only. onEvent and clock are read without it, so change them only
    // while no callback can be running.
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Record> records_;
    // Index of the first record that take() has not handed out yet; never above records_.size().
    size_t taken_ = 0;
};

// Round numbers everywhere, so each expected time is obvious.
AdNetworkConfig baseConfig() {
    AdNetworkConfig c;
    for (AdTypeConfig* t : {&c.banner, &c.interstitial, &c.video}) {
        t->loadDelay = 1;
        t->fillRate = 1;
        t->retryDelay = 5;
        t->showSeconds = 5;
        // Zero turns expiry off: a loaded advert then stays loaded until it is shown, even when a
        // test steps on to 100.
        t->expireSeconds = 0;
    }
    // Banner height and reward keep their defaults, and expected strings such as
    // "bannerLoaded(50,0)" and "rewardedFinished(10,coins)" depend on them.
    return c;
}

// A stepped SDK with one recorder on every role. The recorder outlives the SDK.
struct Stepped {
    // Declared before sdk because members are destroyed in reverse order; swapping the two would
    // let the SDK call a dead listener.
    Recorder rec;
    AdNetwork sdk;
    explicit Stepped(const AdNetworkConfig& config, int mask = kAllTypes, const std::string& key = kKey)
        : sdk(config, Clock::Stepped) {
        // Attached first, so the recorder is in place before initialize starts the loads.
        rec.attach(sdk);
        sdk.initialize(key, mask);
    }
};

// ---------------------------------------------------------------- loading

TEST(AdNetworkLoad, EachTypeLoadsExactlyAtItsDelayOnTheSdkThread) {
    AdNetworkConfig c = baseConfig();
    c.banner.loadDelay = 1;
    c.interstitial.loadDelay = 3;
    c.video.loadDelay = 3;
    c.bannerHeight = 90;
    Stepped s(c);

    // The argument is the time to reach, not an amount to add: this stops just short of the
    // banner's load at 1, and the next call moves on by only 0.001.
    s.sdk.step(0.999);
    EXPECT_EQ(s.rec.take(), Names{});
    EXPECT_FALSE(s.sdk.isLoaded(kBanner));

    s.sdk.step(1);
    EXPECT_EQ(s.rec.take(), Names{"bannerLoaded(90,0)"});
    EXPECT_TRUE(s.sdk.isLoaded(kBanner));
    // Both banner constants stand for the same advert, so one load makes both report true.
    EXPECT_TRUE(s.sdk.isLoaded(kBannerTop));
    EXPECT_FALSE(s.sdk.isLoaded(kInterstitial));

    s.sdk.step(2.999);
    EXPECT_EQ(s.rec.take(), Names{});
    s.sdk.step(3); // a tie: scheduling order, interstitial first
    EXPECT_EQ(s.rec.take(), (Names{"interstitialLoaded(0)", "rewardedLoaded(0)"}));
    EXPECT_TRUE(s.sdk.isLoaded(kInterstitial));
    EXPECT_TRUE(s.sdk.isLoaded(kRewardedVideo));
    EXPECT_FALSE(s.sdk.isLoaded(12345));

    // all() ignores the take cursor, so the three loads already taken above are still here to have
    // their threads checked.
    std::vector<Record> all = s.rec.all();
    ASSERT_EQ(all.size(), 3u);
    for (const Record& r : all) {
        EXPECT_NE(r.thread, std::this_thread::get_id()) << r.what;
        EXPECT_EQ(r.thread, all.front().thread) << r.what;
    }
}

TEST(AdNetworkLoad, MaskLoadsOnlyTheTypesItNames) {
    struct Case {
        int mask;
        Names loaded;
    };
    const Case cases[] = {
        {kInterstitial, {"interstitialLoaded(0)"}},
        {kBanner, {"bannerLoaded(50,0)"}},
        {kBannerTop, {"bannerLoaded(50,0)"}},
        {kRewardedVideo, {"rewardedLoaded(0)"}},
        {0, {}},
    };
    for (const Case& k : cases) {
        Stepped s(baseConfig(), k.mask);
        // Far beyond the 1 s load, so an advert of a type outside the mask would have shown up.
        // With expiry off, each named type loads just once.
        s.sdk.step(100);
        EXPECT_EQ(s.rec.take(), k.loaded) << "mask " << k.mask;
    }
}

TEST(AdNetworkLoad, FailedLoadRetriesAfterRetryDelay) {
    AdNetworkConfig c = baseConfig();
    c.interstitial.fillRate = 0;
    Stepped s(c, kInterstitial);

    s.sdk.step(1);
    EXPECT_EQ(s.rec.take(), Names{"interstitialFailed"});
    // The next attempt starts 5 s after the failure and takes the 1 s load.
    s.sdk.step(6.999);
    EXPECT_EQ(s.rec.take(), Names{});
    s.sdk.step(7);
    EXPECT_EQ(s.rec.take(), Names{"interstitialFailed"});
    // A failed round lasts 5 + 1 = 6 s, so after the failure at 7 the next two fall due at 13 and
    // 19, and both must come out of this one call.
    s.sdk.step(19); // several due in one step
    EXPECT_EQ(s.rec.take(), (Names{"interstitialFailed", "interstitialFailed"}));
    EXPECT_FALSE(s.sdk.isLoaded(kInterstitial));
}

TEST(AdNetworkLoad, FillRateSetsTheShareOfFilledLoads) {
    for (double fill : {0.0, 0.25, 0.75, 1.0}) {
        AdNetworkConfig c = baseConfig();
        // Short expiry and no retry pause keep the banner loading over and over.
        c.banner.fillRate = fill;
        // The next load starts as soon as one fails, so a failed round costs only its 1 s load.
        c.banner.retryDelay = 0;
        c.banner.expireSeconds = 0.5;
        Stepped s(c, kBanner);
        // A failed round takes 1 s and a filled one 1 + 0.5 = 1.5 s, so 3000 s hold between about
        // 2000 rounds (all filled) and 3000 (none filled), well above the 1500 demanded below.
        s.sdk.step(3000);
        int filled = 0;
        int failed = 0;
        // The log also holds bannerExpired records; they match neither string and so stay out of
        // the share.
        for (const std::string& n : s.rec.take()) {
            filled += n == "bannerLoaded(50,0)";
            failed += n == "bannerFailed";
        }
        ASSERT_GT(filled + failed, 1500) << fill;
        double share = double(filled) / (filled + failed);
        // At 0 and 1 no draw may go the other way, so the share must be exact. In between it is
        // random: with over 2000 draws the standard deviation is below 0.01, which makes the 0.05
        // tolerance wide.
        if (fill == 0 || fill == 1) {
            EXPECT_EQ(share, fill);
        } else {
            EXPECT_NEAR(share, fill, 0.05);
        }
    }
}

TEST(AdNetworkLoad, MalformedKeyFailsEveryType) {
    // One character short of a full key, so adding "g" or a space gives the right length and
    // leaves only the bad character to be refused.
    const std::string hex47(47, 'a');
    const std::string keys[] = {
        "",
        hex47,
        hex47 + "aa",                                       // 49
        "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", // uppercase
        hex47 + "g",
        hex47 + " ",
    };
    for (const std::string& key : keys) {
        Stepped s(baseConfig(), kAllTypes, key);
        // The fill rate is 1, so only the key can cause the failures. They keep the usual timing:
        // loads fail at 1, wait 5 s, and fail again at 7, which gives two rounds in scheduling
        // order.
        s.sdk.step(7);
        Names got = s.rec.take();
        EXPECT_EQ(got, (Names{"interstitialFailed", "bannerFailed", "rewardedFailed", "interstitialFailed",
                              "bannerFailed", "rewardedFailed"}))
            << "key '" << key << "'";
        EXPECT_FALSE(s.sdk.isLoaded(kInterstitial));
        EXPECT_FALSE(s.sdk.isLoaded(kBanner));
        EXPECT_FALSE(s.sdk.isLoaded(kRewardedVideo));
    }
}

// ---------------------------------------------------------------- interstitial

TEST(AdNetworkInterstitial, ShowsClosesAfterShowSecondsAndReloads) {
    Stepped s(baseConfig(), kInterstitial);
    s.sdk.step(1);
    ASSERT_EQ(s.rec.take(), Names{"interstitialLoaded(0)"});

    // The show takes effect before any step: the advert is used up and on screen straight away,
    // and only the Shown callback is left waiting.
    ASSERT_TRUE(s.sdk.show(kInterstitial));
    // Not called back on this thread: Shown waits for the SDK thread's next step.
    EXPECT_EQ(s.rec.take(), Names{});
    EXPECT_FALSE(s.sdk.isLoaded(kInterstitial));
    EXPECT_EQ(s.sdk.screen().fullScreen, kInterstitial);

    // Stepping to the current time is allowed and delivers what is queued. The show counts from 1,
    // so the close is due at 1 + 5 = 6 and the reload at 6 + 1 = 7.
    s.sdk.step(1);
    EXPECT_EQ(s.rec.take(), Names{"interstitialShown"});
    s.sdk.step(5.999);
    EXPECT_EQ(s.rec.take(), Names{});
    EXPECT_EQ(s.sdk.screen().fullScreen, kInterstitial);
    s.sdk.step(6);
    EXPECT_EQ(s.rec.take(), Names{"interstitialClosed"});
    EXPECT_EQ(s.sdk.screen().fullScreen, 0);
    s.sdk.step(6.999);
    EXPECT_EQ(s.rec.take(), Names{});
    s.sdk.step(7);
    EXPECT_EQ(s.rec.take(), Names{"interstitialLoaded(0)"});

    // The close control ends it early; the reload counts from the close.
    ASSERT_TRUE(s.sdk.show(kInterstitial));
    s.sdk.step(8);
    s.sdk.closeFullScreen();
    s.sdk.closeFullScreen(); // nothing left to close
    s.sdk.step(9);
    // Shown at 7, closed at 8 by the call, loaded again at 8 + 1 = 9. Without the early close it
    // would have stayed up until 12.
    EXPECT_EQ(s.rec.take(), (Names{"interstitialShown", "interstitialClosed", "interstitialLoaded(0)"}));
}

TEST(AdNetworkInterstitial, ShowFailsWithNothingLoadedOrAnotherAdvertUp) {
    Stepped s(baseConfig());
    EXPECT_FALSE(s.sdk.show(kInterstitial));
    EXPECT_FALSE(s.sdk.show(kBanner)); // the banner has no show-failed role
    EXPECT_FALSE(s.sdk.show(999));
    EXPECT_EQ(s.rec.take(), Names{});
    // Still before the first loads at 1, so the refused interstitial show is the only thing that
    // can be recorded; the banner and the unknown type leave no record.
    s.sdk.step(0.5);
    std::vector<Record> all = s.rec.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].what, "interstitialShowFailed");
    EXPECT_NE(all[0].thread, std::this_thread::get_id());
    // all() does not move the cursor, so the record just checked has to be taken here or it would
    // turn up in a later list.
    s.rec.take();

    s.sdk.step(1);
    s.rec.take();
    // From here refusals have another cause: an interstitial is loaded, but only one full-screen
    // advert can be up at a time.
    ASSERT_TRUE(s.sdk.show(kRewardedVideo));
    EXPECT_FALSE(s.sdk.show(kInterstitial));
    EXPECT_FALSE(s.sdk.show(kRewardedVideo));
    s.sdk.step(1);
    EXPECT_EQ(s.rec.take(), (Names{"rewardedShown", "interstitialShowFailed", "rewardedShowFailed"}));
    EXPECT_TRUE(s.sdk.isLoaded(kInterstitial)); // a refused show does not use it up
    EXPECT_EQ(s.sdk.screen().fullScreen, kRewardedVideo);
}

// ---------------------------------------------------------------- video

TEST(AdNetworkVideo, CountdownEndsWithRewardThenClosesFinished) {
    AdNetworkConfig c = baseConfig();
    c.rewardAmount = 2.5;
    c.rewardName = "gems";
    Stepped s(c, kRewardedVideo);
    s.sdk.step(1);
    ASSERT_EQ(s.rec.take(), Names{"rewardedLoaded(0)"});
    ASSERT_TRUE(s.sdk.show(kRewardedVideo));

    s.sdk.step(2);
    EXPECT_EQ(s.rec.take(), Names{"rewardedShown"});
    AdScreen screen = s.sdk.screen();
    EXPECT_EQ(screen.fullScreen, kRewardedVideo);
    // Shown at 1 with a 5 s countdown that ends at 6, so 4 s are left at 2 and 2.5 s at 3.5.
    EXPECT_DOUBLE_EQ(screen.secondsLeft, 4);
    s.sdk.step(3.5);
    EXPECT_DOUBLE_EQ(s.sdk.screen().secondsLeft, 2.5);
    s.sdk.step(5.999);
    EXPECT_EQ(s.rec.take(), Names{});

    // The stepped clock closes the video itself when the countdown ends, with the reward sent
    // before the close. The free clock instead leaves it up until closeFullScreen is called.
    s.sdk.step(6);
    EXPECT_EQ(s.rec.take(), (Names{"rewardedFinished(2.5,gems)", "rewardedClosed(1)"}));
    EXPECT_EQ(s.sdk.screen().fullScreen, 0);
    s.sdk.step(7);
    EXPECT_EQ(s.rec.take(), Names{"rewardedLoaded(0)"});
}

TEST(AdNetworkVideo, EarlyCloseIsNotFinished) {
    Stepped s(baseConfig(), kRewardedVideo);
    s.sdk.step(1);
    ASSERT_TRUE(s.sdk.show(kRewardedVideo));
    s.sdk.step(3);
    s.sdk.closeFullScreen();
    EXPECT_EQ(s.sdk.screen().fullScreen, 0);
    s.sdk.step(20); // past where the countdown would have ended
    // The close at 3 leads to the reload at 4. A countdown end still acting at 6 would add a
    // Finished or a second Closed to this list.
    EXPECT_EQ(s.rec.take(), (Names{"rewardedLoaded(0)", "rewardedShown", "rewardedClosed(0)", "rewardedLoaded(0)"}));
}

TEST(AdNetworkVideo, NonSkippableSwitchRoutesToItsOwnRole) {
    AdNetworkConfig c = baseConfig();
    c.videoIsNonSkippable = true;
    c.video.expireSeconds = 3;
    Stepped s(c, kRewardedVideo);
    // Loaded at 1 and expired at 1 + 3 = 4, both reported to the non-skippable role although the
    // mask named the rewarded one.
    s.sdk.step(4);
    EXPECT_EQ(s.rec.take(), (Names{"nonSkippableLoaded(0)", "nonSkippableExpired"}));
    s.sdk.step(5);
    ASSERT_TRUE(s.sdk.show(kNonSkippableVideo));
    // The two video constants share one advert, which is already up. The refusal is reported as
    // nonSkippableShowFailed even though the rewarded constant was asked for.
    EXPECT_FALSE(s.sdk.show(kRewardedVideo));
    s.sdk.clickFullScreen(); // this role has no click callback
    // The reload came at 4 + 1 = 5 and was shown at once, so the countdown ends at 10. Its expiry,
    // due at 8, must not touch an advert that is on screen.
    s.sdk.step(10);
    EXPECT_EQ(s.rec.take(), (Names{"nonSkippableLoaded(0)", "nonSkippableShown", "nonSkippableShowFailed",
                                   "nonSkippableFinished", "nonSkippableClosed(1)"}));

    s.sdk.step(11);
    ASSERT_TRUE(s.sdk.show(kNonSkippableVideo));
    s.sdk.step(12);
    s.sdk.closeFullScreen();
    // The clock does not move; this step only delivers the Closed queued by the call before it.
    s.sdk.step(12);
    EXPECT_EQ(s.rec.take(), (Names{"nonSkippableLoaded(0)", "nonSkippableShown", "nonSkippableClosed(0)"}));
}

// ---------------------------------------------------------------- expiry, clicks, listeners

TEST(AdNetworkExpiry, UnshownAdvertExpiresAndReloads) {
    AdNetworkConfig c = baseConfig();
    c.interstitial.expireSeconds = 3;
    // So short a show puts the next load ahead of the old expiry time. A longer one would leave
    // nothing loaded at 8 for a stale expiry to take by mistake.
    c.interstitial.showSeconds = 0.5;
    Stepped s(c, kInterstitial);
    s.sdk.step(3.999);
    EXPECT_EQ(s.rec.take(), Names{"interstitialLoaded(0)"});
    s.sdk.step(4);
    EXPECT_EQ(s.rec.take(), Names{"interstitialExpired"});
    EXPECT_FALSE(s.sdk.isLoaded(kInterstitial));
    s.sdk.step(5);
    EXPECT_EQ(s.rec.take(), Names{"interstitialLoaded(0)"});

    // Shown before its expiry (due at 8): the next one loads at 6.5, and the
    // stale expiry must not take it; its own is due at 9.5.
    ASSERT_TRUE(s.sdk.show(kInterstitial));
    s.sdk.step(9.499);
    EXPECT_EQ(s.rec.take(), (Names{"interstitialShown", "interstitialClosed", "interstitialLoaded(0)"}));
    s.sdk.step(9.5);
    EXPECT_EQ(s.rec.take(), Names{"interstitialExpired"});
}

TEST(AdNetworkExpiry, ShownBannerStaysLoadedAndExpiresOnlyOnceHidden) {
    AdNetworkConfig c = baseConfig();
    c.banner.expireSeconds = 3;
    Stepped s(c, kBanner);
    s.sdk.step(1);
    ASSERT_TRUE(s.sdk.show(kBannerTop));
    EXPECT_TRUE(s.sdk.show(kBanner)); // already up: no second Shown
    s.sdk.step(2);
    // Hidden at 2 the expiry counts again from there: the one due at 4 is stale.
    s.sdk.hide(kBannerTop);
    s.sdk.step(4.999);
    EXPECT_EQ(s.rec.take(), (Names{"bannerLoaded(50,0)", "bannerShown"}));
    // Shown again at 4.999, just before the expiry due at 2 + 3 = 5. While the banner is up it
    // must not expire, so the step to 50 brings nothing but Shown.
    ASSERT_TRUE(s.sdk.show(kBanner));
    s.sdk.step(50);
    EXPECT_EQ(s.rec.take(), Names{"bannerShown"});
    EXPECT_TRUE(s.sdk.isLoaded(kBanner));
    EXPECT_TRUE(s.sdk.screen().bannerTop);

    s.sdk.hide(kBanner);
    EXPECT_FALSE(s.sdk.screen().bannerTop);
    EXPECT_TRUE(s.sdk.isLoaded(kBanner));
    // Hidden at 50, so the new expiry falls at 50 + 3 = 53 and the reload at 54.
    s.sdk.step(52.999);
    EXPECT_EQ(s.rec.take(), Names{});
    s.sdk.step(53);
    EXPECT_EQ(s.rec.take(), Names{"bannerExpired"});
    EXPECT_FALSE(s.sdk.show(kBanner));
    s.sdk.step(54);
    EXPECT_EQ(s.rec.take(), Names{"bannerLoaded(50,0)"});
}

TEST(AdNetworkClicks, ClicksReachTheRoleOfWhatIsOnScreen) {
    Stepped s(baseConfig());
    s.sdk.step(1);
    s.rec.take();
    s.sdk.clickBanner(); // nothing on screen yet
    s.sdk.clickFullScreen();
    ASSERT_TRUE(s.sdk.show(kBanner));
    s.sdk.clickBanner();
    ASSERT_TRUE(s.sdk.show(kInterstitial));
    s.sdk.clickFullScreen();
    // Closing frees the screen at once, so the video can be shown on the next line without a step
    // in between.
    s.sdk.closeFullScreen();
    ASSERT_TRUE(s.sdk.show(kRewardedVideo));
    s.sdk.clickFullScreen();
    // Hiding by the other constant still takes the banner down, and the click after it is dropped:
    // the list has only one bannerClicked. Hiding itself sends no callback.
    s.sdk.hide(kBannerTop);
    s.sdk.clickBanner();
    EXPECT_EQ(s.rec.take(), Names{});
    // Time stays at 1; the step delivers the seven queued callbacks in the order of the calls that
    // caused them.
    s.sdk.step(1);
    EXPECT_EQ(s.rec.take(), (Names{"bannerShown", "bannerClicked", "interstitialShown", "interstitialClicked",
                                   "interstitialClosed", "rewardedShown", "rewardedClicked"}));
}

TEST(AdNetworkListeners, UnregisteredRoleGetsNothingWhileOthersCarryOn) {
    Stepped s(baseConfig());
    s.sdk.setInterstitialCallbacks(nullptr);
    s.sdk.step(1);
    EXPECT_EQ(s.rec.take(), (Names{"bannerLoaded(50,0)", "rewardedLoaded(0)"}));
    EXPECT_TRUE(s.sdk.isLoaded(kInterstitial)); // loading itself goes on
    ASSERT_TRUE(s.sdk.show(kInterstitial));
    s.sdk.step(2);
    EXPECT_EQ(s.rec.take(), Names{});
    // The listener registered when the callback runs is the one called.
    s.sdk.setInterstitialCallbacks(&s.rec);
    // Shown at 1, so the close is due at 1 + 5 = 6. The Shown that had no listener is lost, not
    // sent late to the new one.
    s.sdk.step(6);
    EXPECT_EQ(s.rec.take(), Names{"interstitialClosed"});
}

TEST(AdNetworkListeners, CallbacksMayShowAndChangeListeners) {
    Stepped s(baseConfig(), kInterstitial | kBanner);
    s.rec.clock = &s.sdk;
    bool stepRefused = false;
    s.rec.onEvent = [&](const std::string& what) {
        if (what.find("interstitialLoaded(0)") != std::string::npos) {
            EXPECT_TRUE(s.sdk.show(kInterstitial));
        }
        if (what.find("bannerLoaded(50,0)") != std::string::npos) {
            // Unregistering normally waits for a running callback; from inside that very callback
            // it has to return, or the SDK thread would wait for itself.
            s.sdk.setBannerCallbacks(nullptr);
            try {
                // Stepping from a callback must throw std::logic_error, and the check of now()
                // below shows that the refused call did not move the clock to 100.
                s.sdk.step(100);
            } catch (const std::logic_error&) {
                stepRefused = true;
            }
        }
    };
    // One call plays the whole chain: loaded at 1, shown at 1, closed at 6, loaded at 7 and so on.
    // Had the shows waited for the end of the step, they would all carry @13.
    s.sdk.step(13);
    // A show from a callback takes effect at that callback's SDK time.
    EXPECT_EQ(s.rec.take(), (Names{"@1 interstitialLoaded(0)", "@1 bannerLoaded(50,0)", "@1 interstitialShown",
                                   "@6 interstitialClosed", "@7 interstitialLoaded(0)", "@7 interstitialShown",
                                   "@12 interstitialClosed", "@13 interstitialLoaded(0)", "@13 interstitialShown"}));
    EXPECT_TRUE(stepRefused);
    EXPECT_DOUBLE_EQ(s.sdk.now(), 13);
    s.sdk.show(kBanner);
    s.sdk.step(14);
    EXPECT_EQ(s.rec.take(), Names{}); // banner role was dropped from inside its callback
}

// ---------------------------------------------------------------- repeatability

// A busy scripted run: coin-flip fills, expiry, callbacks that show, and
// player actions between steps.
std::vector<Record> scriptedRun(uint64_t seed) {
    AdNetworkConfig c = baseConfig();
    c.seed = seed;
    for (AdTypeConfig* t : {&c.banner, &c.interstitial, &c.video}) {
        t->fillRate = 0.5;
        t->retryDelay = 0.5;
        t->expireSeconds = 2;
        t->showSeconds = 1.5;
    }
    // Declared before sdk so that it is destroyed after it, as in Stepped.
    Recorder rec;
    AdNetwork sdk(c, Clock::Stepped);
    rec.clock = &sdk;
    rec.attach(sdk);
    rec.onEvent = [&](const std::string& what) {
        if (what.find("interstitialLoaded") != std::string::npos) sdk.show(kInterstitial);
    };
    sdk.initialize(kKey, kAllTypes);
    for (int frame = 1; frame <= 240; ++frame) {
        // 240 frames of 0.25 s make 60 s. A quarter is exact in binary, so no rounding builds up
        // in the step times.
        sdk.step(frame * 0.25);
        // The actions use different divisors (8, 11, 5, 13, 17), so they fall together in changing
        // combinations and meet adverts in different states.
        if (frame % 8 == 0) sdk.show(kRewardedVideo);
        if (frame % 11 == 0) sdk.closeFullScreen();
        if (frame % 5 == 0) sdk.clickFullScreen();
        if (frame % 13 == 0) sdk.show(kBanner);
        if (frame % 17 == 0) sdk.hide(kBanner);
    }
    return rec.all();
}

TEST(AdNetworkRepeatable, IdenticalSteppedRunsGiveIdenticalRecords) {
    std::vector<Record> a = scriptedRun(7);
    std::vector<Record> b = scriptedRun(7);
    // Two empty or very short logs would match too easily, so the run must first prove that it did
    // something.
    ASSERT_GT(a.size(), 50u);
    Names namesA;
    Names namesB;
    for (const Record& r : a)
        namesA.push_back(r.what);
    for (const Record& r : b)
        namesB.push_back(r.what);
    // The names carry their "@time" prefix, so this compares times as well as order. Thread ids
    // are left out because each run has an SDK thread of its own.
    EXPECT_EQ(namesA, namesB);

    auto has = [&](const char* part) {
        return std::any_of(namesA.begin(), namesA.end(),
                           [&](const std::string& n) { return n.find(part) != std::string::npos; });
    };
    // The run really went through the interesting paths.
    for (const char* part : {"Failed", "Expired", "rewardedFinished", "rewardedClosed(0)", "interstitialClosed",
                             "Clicked", "bannerShown"}) {
        EXPECT_TRUE(has(part)) << part;
    }

    // The seed drives the fill draws.
    std::vector<Record> other = scriptedRun(8);
    Names namesOther;
    for (const Record& r : other)
        namesOther.push_back(r.what);
    EXPECT_NE(namesA, namesOther);
}

// ---------------------------------------------------------------- lifecycle and bad input

TEST(AdNetworkLifecycle, BeforeInitializeStepOnlyRecordsTime) {
    Recorder rec;
    AdNetwork sdk(baseConfig(), Clock::Stepped);
    rec.attach(sdk);
    sdk.setTesting(true);
    EXPECT_FALSE(sdk.isInitialized());
    // Before initialize a refused show does not even queue a ShowFailed: the log is still empty at
    // 10.999.
    EXPECT_FALSE(sdk.show(kInterstitial));
    EXPECT_FALSE(sdk.show(kBanner));
    sdk.closeFullScreen();
    sdk.clickBanner();
    sdk.step(10);
    EXPECT_DOUBLE_EQ(sdk.now(), 10);
    // setTesting(true) was called above but takes effect only at initialize.
    EXPECT_FALSE(sdk.screen().testAds);

    sdk.disableLocationPermissionCheck();
    sdk.initialize(kKey, kInterstitial);
    sdk.initialize(kKey, kAllTypes); // ignored
    EXPECT_TRUE(sdk.isInitialized());
    EXPECT_TRUE(sdk.screen().testAds);
    sdk.setTesting(false); // read once, at initialize
    EXPECT_TRUE(sdk.screen().testAds);
    // Loading starts when initialize is called at 10, so the first load is due at 10 + 1 = 11, not
    // at 1.
    sdk.step(10.999);
    EXPECT_EQ(rec.take(), Names{});
    sdk.step(11);
    EXPECT_EQ(rec.take(), Names{"interstitialLoaded(0)"});
    // Had the second initialize added its mask, a banner and a video would have loaded by now.
    sdk.step(100);
    EXPECT_EQ(rec.take(), Names{});
}

TEST(AdNetworkLifecycle, BadInputIsRefusedAndLosesNothing) {
    Stepped s(baseConfig(), kInterstitial);
    s.sdk.step(0.5);
    EXPECT_THROW(s.sdk.step(0.25), std::invalid_argument);
    EXPECT_THROW(s.sdk.step(std::nan("")), std::invalid_argument);
    EXPECT_THROW(s.sdk.step(std::numeric_limits<double>::infinity()), std::invalid_argument);
    EXPECT_DOUBLE_EQ(s.sdk.now(), 0.5);
    // The load scheduled for 1 still arrives on time, so the refused steps neither moved the clock
    // nor dropped pending work.
    s.sdk.step(1);
    EXPECT_EQ(s.rec.take(), Names{"interstitialLoaded(0)"});

    AdNetwork free(baseConfig(), Clock::Free);
    EXPECT_THROW(free.step(1), std::logic_error);
    // One unknown bit makes the whole mask invalid, even next to bits that are known.
    EXPECT_THROW(free.initialize(kKey, kAllTypes | 1024), std::invalid_argument);
    EXPECT_THROW(free.initialize(kKey, -1), std::invalid_argument);
    EXPECT_FALSE(free.isInitialized());

    using Edit = void (*)(AdNetworkConfig&);
    // Each entry spoils one field of a valid config, so a missing exception points to that field.
    // Zero is refused for loadDelay only: other tests use 0 for retryDelay, showSeconds and
    // expireSeconds.
    const Edit bad[] = {
        [](AdNetworkConfig& c) { c.banner.loadDelay = 0; },
        [](AdNetworkConfig& c) { c.interstitial.loadDelay = -1; },
        [](AdNetworkConfig& c) { c.video.fillRate = 1.5; },
        [](AdNetworkConfig& c) { c.video.fillRate = std::nan(""); },
        [](AdNetworkConfig& c) { c.banner.retryDelay = -0.1; },
        [](AdNetworkConfig& c) { c.interstitial.showSeconds = std::numeric_limits<double>::infinity(); },
        [](AdNetworkConfig& c) { c.video.expireSeconds = -2; },
        [](AdNetworkConfig& c) { c.bannerHeight = -1; },
    };
    for (size_t i = 0; i < std::size(bad); ++i) {
        AdNetworkConfig c = baseConfig();
        bad[i](c);
        // The extra parentheses keep the macro from splitting its argument at the comma inside the
        // braces.
        EXPECT_THROW((AdNetwork{c, Clock::Stepped}), std::invalid_argument) << "case " << i;
    }
}

// ---------------------------------------------------------------- free clock

TEST(AdNetworkFree, CallbacksArriveOnTheSdkThreadAndTheVideoWaitsForTheClose) {
    AdNetworkConfig c = baseConfig();
    c.interstitial.loadDelay = 0.02;
    c.video.loadDelay = 0.02;
    c.video.showSeconds = 0.05;
    Recorder rec;
    AdNetwork sdk(c, Clock::Free);
    rec.attach(sdk);
    sdk.initialize(kKey, kInterstitial | kRewardedVideo);

    ASSERT_TRUE(rec.waitFor("interstitialLoaded(0)"));
    // The order of these two waits does not matter, since waitFor also finds a record that arrived
    // earlier.
    ASSERT_TRUE(rec.waitFor("rewardedLoaded(0)"));
    ASSERT_TRUE(sdk.show(kInterstitial));
    ASSERT_TRUE(rec.waitFor("interstitialShown"));
    sdk.closeFullScreen();
    ASSERT_TRUE(rec.waitFor("interstitialClosed"));

    ASSERT_TRUE(sdk.show(kRewardedVideo));
    ASSERT_TRUE(rec.waitFor("rewardedShown"));
    // The countdown runs down on the SDK clock; then the player must close it.
    for (int i = 0; i < 1000 && sdk.screen().secondsLeft > 0; ++i)
        std::this_thread::sleep_for(5ms);
    // The loop above polls for at most 1000 x 5 ms = 5 s. The countdown stops at exactly 0 while
    // the video stays on screen.
    EXPECT_EQ(sdk.screen().secondsLeft, 0);
    EXPECT_EQ(sdk.screen().fullScreen, kRewardedVideo);
    sdk.closeFullScreen();
    ASSERT_TRUE(rec.waitFor("rewardedClosed(1)"));
    // Finished is sent just before Closed, so it is already in the log and this wait returns at
    // once.
    EXPECT_TRUE(rec.waitFor("rewardedFinished(10,coins)"));

    for (const Record& r : rec.all())
        EXPECT_NE(r.thread, std::this_thread::get_id()) << r.what;
}

TEST(AdNetworkFree, UnregisteringWaitsForTheCallbackInFlight) {
    AdNetworkConfig c = baseConfig();
    c.interstitial.loadDelay = 0.01;
    Recorder rec;
    AdNetwork sdk(c, Clock::Free);
    std::atomic<bool> callbackDone{false};
    rec.onEvent = [&](const std::string&) {
        // The record is announced before this sleep starts, so the test thread wakes while the
        // callback still has about 100 ms to run.
        std::this_thread::sleep_for(100ms);
        callbackDone = true;
    };
    sdk.setInterstitialCallbacks(&rec);
    sdk.initialize(kKey, kInterstitial);
    ASSERT_TRUE(rec.waitFor("interstitialLoaded(0)")); // the callback is now in flight
    // Must block until the running callback has returned; only then can a caller destroy the
    // listener. Returning early would leave callbackDone false at the check.
    sdk.setInterstitialCallbacks(nullptr);
    EXPECT_TRUE(callbackDone);
}

TEST(AdNetworkFree, MayBeDestroyedFromItsOwnCallback) {
    AdNetworkConfig c = baseConfig();
    c.video.loadDelay = 0.01;
    // With no countdown the video counts as watched immediately, so the close below sends
    // Finished, the event that triggers the destruction.
    c.video.showSeconds = 0;
    // Outlives the detached SDK thread's last moments.
    static Recorder rec;
    rec.clear(); // a repeated run reuses it
    auto sdk = std::make_unique<AdNetwork>(c, Clock::Free);
    std::atomic<bool> destroyed{false};
    rec.onEvent = [&](const std::string& what) {
        if (what.find("Finished") != std::string::npos) {
            // The destructor runs on the SDK's own thread, which cannot join itself. The test
            // thread must not use sdk after its closeFullScreen call.
            sdk.reset();
            destroyed = true;
        }
    };
    rec.attach(*sdk);
    sdk->initialize(kKey, kRewardedVideo);
    ASSERT_TRUE(rec.waitFor("rewardedLoaded(0)"));
    ASSERT_TRUE(sdk->show(kRewardedVideo));
    ASSERT_TRUE(rec.waitFor("rewardedShown"));
    sdk->closeFullScreen(); // Finished and Closed are sent together
    ASSERT_TRUE(rec.waitFor("rewardedFinished(10,coins)"));
    // waitFor returns as soon as the record is written, possibly before the hook has destroyed the
    // SDK, so the flag is polled for about a second.
    for (int i = 0; i < 1000 && !destroyed; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(destroyed);
    // Leaves time for a stray rewardedClosed to arrive, so that the list below would catch it.
    std::this_thread::sleep_for(50ms);
    // Nothing after the destructor returned, not even the rest of that batch.
    EXPECT_EQ(rec.take(), (Names{"rewardedLoaded(0)", "rewardedShown", "rewardedFinished(10,coins)"}));
    // The hook holds references to this test's locals, while the static recorder lives on after
    // they are gone.
    rec.onEvent = nullptr;
}

} // namespace
} // namespace rl::adnetwork
