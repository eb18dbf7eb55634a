// adnetwork: a simulated advertising SDK.
//
// It behaves like a real mobile advertising SDK from the game's side:
// initialise starts a background thread that "loads" each requested ad type
// after a configured delay with a configured fill rate, and every callback is
// delivered from that thread. Show puts the advert "on screen" (the window
// client draws `screen()`); a full-screen advert closes when the player closes
// it or, in a stepped (headless) run, after its configured duration.
//
// Clocks: a free-running SDK uses its own steady clock. A stepped SDK only
// moves when `step(now)` is called at a frame boundary; `step` returns after
// the SDK thread has delivered every callback due by `now`, which makes
// headless runs repeatable byte for byte while the callbacks still come from
// the SDK's own thread.
//
// Thread-safety: every public function may be called from any thread.
// Listener callbacks run on the SDK thread; they may call any function but
// step() (std::logic_error), and may destroy a free-running SDK.
#pragma once

#include "platform/core/current.h"

#include <cstdint>
#include <memory>
#include <string>

namespace rl::adnetwork {

// The SDK's ad-type codes.
inline constexpr int kInterstitial = 3;
inline constexpr int kBanner = 4;
inline constexpr int kBannerTop = 16;
inline constexpr int kRewardedVideo = 128;
inline constexpr int kNonSkippableVideo = 128;
// A phone banner's width in dp; its height is the config's bannerHeight.
inline constexpr int32_t kBannerWidthDp = 320;

class RewardedVideoListener {
public:
    virtual ~RewardedVideoListener() = default;
    virtual void onRewardedVideoLoaded(bool isPrecache) = 0;
    virtual void onRewardedVideoFailedToLoad() = 0;
    virtual void onRewardedVideoShowFailed() = 0;
    virtual void onRewardedVideoShown() = 0;
    virtual void onRewardedVideoClicked() = 0;
    virtual void onRewardedVideoClosed(bool finished) = 0;
    virtual void onRewardedVideoFinished(double amount, std::string name) = 0;
    virtual void onRewardedVideoExpired() = 0;
};

class BannerListener {
public:
    virtual ~BannerListener() = default;
    virtual void onBannerLoaded(int32_t height, bool precache) = 0;
    virtual void onBannerFailedToLoad() = 0;
    virtual void onBannerShown() = 0;
    virtual void onBannerClicked() = 0;
    virtual void onBannerExpired() = 0;
};

class InterstitialListener {
public:
    virtual ~InterstitialListener() = default;
    virtual void onInterstitialLoaded(bool isPrecache) = 0;
    virtual void onInterstitialFailedToLoad() = 0;
    virtual void onInterstitialShowFailed() = 0;
    virtual void onInterstitialShown() = 0;
    virtual void onInterstitialClosed() = 0;
    virtual void onInterstitialClicked() = 0;
    virtual void onInterstitialExpired() = 0;
};

class NonSkippableVideoListener {
public:
    virtual ~NonSkippableVideoListener() = default;
    virtual void onNonSkippableVideoLoaded(bool isPrecache) = 0;
    virtual void onNonSkippableVideoFailedToLoad() = 0;
    virtual void onNonSkippableVideoShowFailed() = 0;
    virtual void onNonSkippableVideoShown() = 0;
    virtual void onNonSkippableVideoClosed(bool isFinished) = 0;
    virtual void onNonSkippableVideoFinished() = 0;
    virtual void onNonSkippableVideoExpired() = 0;
};

// How one ad type behaves. Times are SDK-clock seconds.
struct AdTypeConfig {
    double loadDelay = 1.0;   // from request (initialise, close, expiry) to loaded/failed; > 0
    double fillRate = 1.0;    // chance 0..1 that a load succeeds
    double retryDelay = 5.0;  // after a failed load, the next attempt starts this much later (>= 0)
    double showSeconds = 5.0; // full-screen adverts: how long one lasts (video countdown; >= 0)
    double expireSeconds = 0; // a loaded advert not shown for this long expires (0: never)
};

struct AdNetworkConfig {
    AdTypeConfig banner{};
    AdTypeConfig interstitial{};
    AdTypeConfig video{};
    // Code 128 serves either a rewarded or a non-skippable video; this picks
    // which listener role its callbacks go to.
    bool videoIsNonSkippable = false;
    double rewardAmount = 10;
    std::string rewardName = "coins";
    int32_t bannerHeight = 50;
    uint64_t seed = 1; // fill-rate draws
};

// What is on screen now, for the window client to draw.
struct AdScreen {
    bool bannerTop = false; // a banner strip at the top
    int fullScreen = 0;     // 0 none, kInterstitial or kRewardedVideo
    double secondsLeft = 0; // video countdown (0 once it may be closed)
    bool testAds = false;   // the testing switch was on at initialise
    // The banner's size in dp, as the SDK reports it (a phone banner).
    int32_t bannerWidth = kBannerWidthDp;
    int32_t bannerHeight = 50;
};

enum class Clock { Free, Stepped };

class AdNetwork {
public:
    // Throws std::invalid_argument for a config out of range (see AdTypeConfig; NaN
    // anywhere, fillRate outside 0..1, bannerHeight < 0). No thread runs yet.
    AdNetwork(AdNetworkConfig config, Clock clock);
    ~AdNetwork(); // stops and joins the SDK thread
    AdNetwork(const AdNetwork&) = delete;
    AdNetwork& operator=(const AdNetwork&) = delete;

    // Accepted for parity with a device SDK; the simulation has no location to check.
    void disableLocationPermissionCheck();
    // Marks adverts as test adverts (AdScreen::testAds); read once, at initialize.
    void setTesting(bool testing);
    // Starts the SDK thread and the first load of every type in `adTypes`
    // (a mask of kInterstitial, kBanner, kRewardedVideo). `appKey` must be 48
    // lowercase hexadecimal characters; with any other key every load fails.
    // The key is never logged. A second call is ignored. kBannerTop counts as
    // kBanner; other bits throw std::invalid_argument and start nothing.
    void initialize(const std::string& appKey, int adTypes);
    // True once initialize has been accepted.
    bool isInitialized() const;

    // Listeners; null unregisters. Unregistering waits for a callback in flight.
    // A listener must stay alive until it is unregistered or the SDK destroyed.
    void setRewardedVideoCallbacks(RewardedVideoListener* listener);
    void setBannerCallbacks(BannerListener* listener);
    void setInterstitialCallbacks(InterstitialListener* listener);
    void setNonSkippableVideoCallbacks(NonSkippableVideoListener* listener);

    // True when an advert of `adType` (kInterstitial, kBanner, kRewardedVideo) is ready.
    bool isLoaded(int adType) const;
    // Shows an advert: kBannerTop (or kBanner) for the top banner strip,
    // kInterstitial, kRewardedVideo. Returns false if nothing is loaded or
    // another full-screen advert is on screen (the "show failed" callback is
    // sent for full-screen types), and false with no callback before
    // initialize or for an unknown type. A banner already up returns true.
    // Shown/ShowFailed arrive on the SDK thread (stepped: at the next step).
    bool show(int adType);
    // Removes a shown banner (kBanner or kBannerTop); it stays loaded.
    void hide(int adType);

    // Stepped clock only: moves the SDK clock to `now` (seconds, never
    // backwards) and returns once every callback due by then was delivered.
    // Before initialize it only records the time. Throws std::logic_error on a
    // free-running SDK or from a callback, std::invalid_argument for a time
    // behind the last step, NaN or infinite.
    void step(double now);

    // Window client: what to draw, and the player's actions on it.
    AdScreen screen() const;
    void closeFullScreen(); // the close control; a video closes early as not finished
    void clickBanner();     // ignored unless the banner is on screen
    void clickFullScreen(); // ignored unless a full-screen advert is on screen

    // Seconds on the SDK clock (free: since construction; stepped: last step).
    double now() const;

private:
    struct Impl;
    // Shared with the SDK thread, so the SDK may be destroyed from its own callback.
    std::shared_ptr<Impl> impl_;
};

} // namespace rl::adnetwork

namespace rl::adnetwork {

// ---- The running game's SDK ----

// While it lives, makes `sdk` the one sdk() returns; the newest live binding
// wins (the engine holds one). Create and destroy on the main thread.
class SdkBinding : public core::Current<SdkBinding> {
public:
    explicit SdkBinding(AdNetwork& sdk) : sdk_(&sdk) {}
    AdNetwork& sdk() const { return *sdk_; }

private:
    AdNetwork* sdk_;
};

// The bound SDK of the running game. With none bound (no engine) it logs one
// error and returns an SDK that is never initialised, so nothing crashes.
AdNetwork& sdk();

} // namespace rl::adnetwork
