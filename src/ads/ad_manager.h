// ads: the game's one front to the advertising SDK.
//
// `ADManager` initialises the SDK once per run, asks for a top banner every
// 3 scaled seconds until one has loaded, shows interstitials and rewarded
// videos when they are loaded, and logs every SDK callback. The first manager
// created survives every scene change; a later duplicate removes itself.
#pragma once

#include "platform/adnetwork/ad_network.h"
#include "platform/core/scene_object.h"
#include "platform/core/reflect.h"

#include <atomic>

namespace rl::game {

class ADManager : public core::Behaviour,
                  public adnetwork::RewardedVideoListener,
                  public adnetwork::BannerListener,
                  public adnetwork::InterstitialListener,
                  public adnetwork::NonSkippableVideoListener {
public:
    bool TestAD = false; // the SDK's test adverts

    // The surviving manager; found among the loaded objects if none is kept
    // yet. Null (with an error line) when no scene holds one.
    static ADManager* Instance();
    static core::Ref<ADManager> _instance;

    // Stops the SDK's callbacks to this manager.
    ~ADManager() override;
    // The first manager stays across scene loads; a later one destroys its own object.
    void onCreate() override;
    // The surviving manager only: starts the SDK and retries the banner every 3 s until one loads.
    void onBegin() override;

    // Shows the top banner if one has loaded.
    void ShowBanner();
    // An interstitial is ready to show.
    bool isInterstitialLoaded();
    // Shows an interstitial if one has loaded; otherwise nothing happens.
    void ShowInterstitial();
    // Shows a non-skippable video if one has loaded (the SDK is not started for them).
    void ShowNonSkipableVideol();
    // A rewarded video is ready to show.
    bool isRewardedLoaded();
    // Shows a rewarded video if one has loaded; otherwise nothing happens.
    void ShowRewarded();
    // Hides the banner.
    void HideBanner();

    // SDK callbacks; each writes its one log line. May arrive on the SDK's thread.
    // Rewarded video: logged only; the cash was already paid by the reward window.
    void onRewardedVideoLoaded(bool isPrecache) override;
    void onRewardedVideoFailedToLoad() override;
    void onRewardedVideoShowFailed() override;
    void onRewardedVideoShown() override;
    void onRewardedVideoClicked() override;
    void onRewardedVideoClosed(bool finished) override;
    void onRewardedVideoFinished(double amount, std::string name) override;
    void onRewardedVideoExpired() override;

    // Banner: a load also ends the banner retries.
    void onBannerLoaded(int32_t height, bool precache) override;
    void onBannerFailedToLoad() override;
    void onBannerShown() override;
    void onBannerClicked() override;
    void onBannerExpired() override;

    // Interstitial: logged only.
    void onInterstitialLoaded(bool isPrecache) override;
    void onInterstitialFailedToLoad() override;
    void onInterstitialShowFailed() override;
    void onInterstitialShown() override;
    void onInterstitialClosed() override;
    void onInterstitialClicked() override;
    void onInterstitialExpired() override;

    // Non-skippable video: logged only.
    void onNonSkippableVideoLoaded(bool isPrecache) override;
    void onNonSkippableVideoFailedToLoad() override;
    void onNonSkippableVideoShowFailed() override;
    void onNonSkippableVideoShown() override;
    void onNonSkippableVideoClosed(bool isFinished) override;
    void onNonSkippableVideoFinished() override;
    void onNonSkippableVideoExpired() override;

    // A banner has loaded: the retries have stopped.
    bool bannerLoaded() const { return isBannerLoaded; }
    // Names TestAD and every method, the SDK callbacks too.
    static void describe(core::ClassInfo<ADManager>& c);

private:
    core::Routine ShowBannerWhenInitialized();
    // Written by the SDK's thread, read by the banner routine.
    std::atomic<bool> isBannerLoaded{false};
    bool listening_ = false;
};

} // namespace rl::game
