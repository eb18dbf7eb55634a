/*
 * Keeps one advert manager alive for the whole run and passes the game's show, hide and is-loaded
 * requests to the advertising SDK. `_instance` decides which manager counts: `onCreate` or
 * `Instance` fills it, and `onBegin` starts the SDK only for the manager it holds. After that,
 * control runs two ways: game code calls the Show methods, which ask the SDK whether an advert is
 * loaded before showing it, while the SDK calls the listener methods, which write log lines. The
 * banner is the one place where the two meet, since `onBannerLoaded` sets the flag that ends the
 * routine started in `onBegin`.
 */
#include "ads/ad_manager.h"

#include "platform/app/app.h"
#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace rl::game {

namespace log = core::log;
using namespace adnetwork;

// Empty until the first `onCreate` or a successful `Instance` call, whichever comes first; both
// then mark the owner's object persistent.
core::Ref<ADManager> ADManager::_instance;

// May run before the manager's own `onCreate`, which then finds itself already in `_instance` and
// does nothing more. A failed search stores nothing, so the next call searches again; callers must
// handle null.
ADManager* ADManager::Instance() {
    if (!_instance) {
        // With no current world the search is skipped and the call ends in the same error and null
        // as a search that finds nothing.
        core::World* w = core::World::current();
        ADManager* found = w ? w->findComponent<ADManager>() : nullptr;
        if (!found) {
            log::error("ADManager.Instance: no advert manager in the loaded scenes");
            return nullptr;
        }
        _instance = found;
        found->object().markPersistent();
    }
    return _instance.get();
}

ADManager::~ADManager() {
    // True only in the manager that registered itself in `onBegin`. Without this test, the
    // destruction of a duplicate would clear the callbacks that the surviving manager still relies
    // on.
    if (listening_) {
        AdNetwork& sdk = adnetwork::sdk();
        sdk.setRewardedVideoCallbacks(nullptr);
        sdk.setBannerCallbacks(nullptr);
        sdk.setInterstitialCallbacks(nullptr);
        sdk.setNonSkippableVideoCallbacks(nullptr);
    }
}

void ADManager::onCreate() {
    if (!_instance) {
        _instance = this;
        object().markPersistent();
    } else if (_instance.get() != this) {
        // A manager in a scene loaded again: the first one stays.
        world().destroy(object());
    }
}

void ADManager::onBegin() {
    // Keeps a duplicate from initialising the SDK a second time and replacing the survivor as
    // listener.
    if (_instance.get() != this) return;
    AdNetwork& sdk = adnetwork::sdk();
    sdk.disableLocationPermissionCheck();
    // `TestAD` is read just this once, so a change made after `onBegin` does not reach the SDK
    // from here.
    sdk.setTesting(TestAD);
    sdk.initialize(app::config().adAppKey, kInterstitial | kBanner | kRewardedVideo);
    sdk.setRewardedVideoCallbacks(this);
    sdk.setBannerCallbacks(this);
    sdk.setInterstitialCallbacks(this);
    sdk.setNonSkippableVideoCallbacks(this);
    // Set once the SDK holds pointers to this object, which obliges the destructor to take them
    // back.
    listening_ = true;
    startRoutine(ShowBannerWhenInitialized());
}

// Waits first, then tries, then checks the flag again. If the banner loads at 4 s, the try at 3 s
// does nothing, the one at 6 s shows it, and the loop ends. A load that arrives during a wait is
// therefore still followed by one `ShowBanner` call.
core::Routine ADManager::ShowBannerWhenInitialized() {
    while (!isBannerLoaded) {
        co_await wait(3.0f);
        ShowBanner();
    }
}

void ADManager::ShowBanner() {
    // Loading is asked about by advert type, `kBanner`, while showing names the placement,
    // `kBannerTop`.
    if (adnetwork::sdk().isLoaded(kBanner)) adnetwork::sdk().show(kBannerTop);
}

// Asks the SDK afresh on each call; no copy of the answer is kept here, unlike the banner's flag.
bool ADManager::isInterstitialLoaded() { return adnetwork::sdk().isLoaded(kInterstitial); }

void ADManager::ShowInterstitial() {
    if (adnetwork::sdk().isLoaded(kInterstitial)) adnetwork::sdk().show(kInterstitial);
}

void ADManager::ShowNonSkipableVideol() {
    if (adnetwork::sdk().isLoaded(kNonSkippableVideo)) adnetwork::sdk().show(kNonSkippableVideo);
}

bool ADManager::isRewardedLoaded() { return adnetwork::sdk().isLoaded(kRewardedVideo); }

void ADManager::ShowRewarded() {
    if (adnetwork::sdk().isLoaded(kRewardedVideo)) adnetwork::sdk().show(kRewardedVideo);
}

void ADManager::HideBanner() { adnetwork::sdk().hide(kBanner); }

void ADManager::onRewardedVideoLoaded(bool) { log::line("Video loaded"); }
void ADManager::onRewardedVideoFailedToLoad() { log::line("Video failed"); }
void ADManager::onRewardedVideoShowFailed() { log::line("Video show failed"); }
void ADManager::onRewardedVideoShown() { log::line("Video shown"); }
void ADManager::onRewardedVideoClicked() { log::line("Video clicked"); }
void ADManager::onRewardedVideoClosed(bool) { log::line("Video closed"); }
void ADManager::onRewardedVideoFinished(double amount, std::string name) {
    log::line("Reward: " + core::formatGeneral(amount) + " " + name);
}
void ADManager::onRewardedVideoExpired() { log::line("Video expired"); }

// Only records the load and leaves showing to the waiting routine. Nothing here sets the flag back
// to false, so a later expiry or failed load does not restart the retries.
void ADManager::onBannerLoaded(int32_t, bool) {
    isBannerLoaded = true;
    log::line("banner loaded");
}
void ADManager::onBannerFailedToLoad() { log::line("banner failed"); }
void ADManager::onBannerShown() { log::line("banner opened"); }
void ADManager::onBannerClicked() { log::line("banner clicked"); }
void ADManager::onBannerExpired() { log::line("banner expired"); }

void ADManager::onInterstitialLoaded(bool) { log::line("Interstitial loaded"); }
void ADManager::onInterstitialFailedToLoad() { log::line("Interstitial failed"); }
void ADManager::onInterstitialShowFailed() { log::line("Interstitial show failed"); }
void ADManager::onInterstitialShown() { log::line("Interstitial opened"); }
void ADManager::onInterstitialClosed() { log::line("Interstitial closed"); }
void ADManager::onInterstitialClicked() { log::line("Interstitial clicked"); }
void ADManager::onInterstitialExpired() { log::line("Interstitial expired"); }

void ADManager::onNonSkippableVideoLoaded(bool) { log::line("NonSkippable Video loaded"); }
void ADManager::onNonSkippableVideoFailedToLoad() { log::line("NonSkippable Video failed to load"); }
void ADManager::onNonSkippableVideoShowFailed() { log::line("Vantrel. NonSkippableVideo show failed"); }
void ADManager::onNonSkippableVideoShown() { log::line("NonSkippable Video opened"); }
void ADManager::onNonSkippableVideoClosed(bool isFinished) {
    // The explicit `std::string` makes the `+` a concatenation; two plain character pointers
    // cannot be added.
    log::line(std::string("NonSkippable Video, finished:") + (isFinished ? "True" : "False"));
}
void ADManager::onNonSkippableVideoFinished() { log::line("NonSkippable Video finished"); }
void ADManager::onNonSkippableVideoExpired() { log::line("NonSkippable Video expired"); }

// Each string is written separately from the member pointer beside it, so renaming a method in C++
// leaves its registered name unchanged. `Instance`, `bannerLoaded`, `onCreate` and `onBegin` are
// not registered.
void ADManager::describe(core::ClassInfo<ADManager>& c) {
    c.field("TestAD", &ADManager::TestAD)
        .method("ShowBanner", &ADManager::ShowBanner)
        .method("isInterstitialLoaded", &ADManager::isInterstitialLoaded)
        .method("ShowInterstitial", &ADManager::ShowInterstitial)
        .method("ShowNonSkipableVideol", &ADManager::ShowNonSkipableVideol)
        .method("isRewardedLoaded", &ADManager::isRewardedLoaded)
        .method("ShowRewarded", &ADManager::ShowRewarded)
        .method("HideBanner", &ADManager::HideBanner)
        .method("onRewardedVideoLoaded", &ADManager::onRewardedVideoLoaded)
        .method("onRewardedVideoFailedToLoad", &ADManager::onRewardedVideoFailedToLoad)
        .method("onRewardedVideoShowFailed", &ADManager::onRewardedVideoShowFailed)
        .method("onRewardedVideoShown", &ADManager::onRewardedVideoShown)
        .method("onRewardedVideoClicked", &ADManager::onRewardedVideoClicked)
        .method("onRewardedVideoClosed", &ADManager::onRewardedVideoClosed)
        .method("onRewardedVideoFinished", &ADManager::onRewardedVideoFinished)
        .method("onRewardedVideoExpired", &ADManager::onRewardedVideoExpired)
        .method("onBannerLoaded", &ADManager::onBannerLoaded)
        .method("onBannerFailedToLoad", &ADManager::onBannerFailedToLoad)
        .method("onBannerShown", &ADManager::onBannerShown)
        .method("onBannerClicked", &ADManager::onBannerClicked)
        .method("onBannerExpired", &ADManager::onBannerExpired)
        .method("onInterstitialLoaded", &ADManager::onInterstitialLoaded)
        .method("onInterstitialFailedToLoad", &ADManager::onInterstitialFailedToLoad)
        .method("onInterstitialShowFailed", &ADManager::onInterstitialShowFailed)
        .method("onInterstitialShown", &ADManager::onInterstitialShown)
        .method("onInterstitialClosed", &ADManager::onInterstitialClosed)
        .method("onInterstitialClicked", &ADManager::onInterstitialClicked)
        .method("onInterstitialExpired", &ADManager::onInterstitialExpired)
        .method("onNonSkippableVideoLoaded", &ADManager::onNonSkippableVideoLoaded)
        .method("onNonSkippableVideoFailedToLoad", &ADManager::onNonSkippableVideoFailedToLoad)
        .method("onNonSkippableVideoShowFailed", &ADManager::onNonSkippableVideoShowFailed)
        .method("onNonSkippableVideoShown", &ADManager::onNonSkippableVideoShown)
        .method("onNonSkippableVideoClosed", &ADManager::onNonSkippableVideoClosed)
        .method("onNonSkippableVideoFinished", &ADManager::onNonSkippableVideoFinished)
        .method("onNonSkippableVideoExpired", &ADManager::onNonSkippableVideoExpired);
}

} // namespace rl::game
