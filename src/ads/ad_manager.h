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
    bool TestAD = false;

    // The surviving manager; found among the loaded objects if none is kept
    // yet. Null (with an error line) when no scene holds one.
    static ADManager* Instance();
    static core::Ref<ADManager> _instance;

    ~ADManager() override;
    void onCreate() override;
    void onBegin() override;

    void ShowBanner();
    bool isInterstitialLoaded();
    void ShowInterstitial();
    void ShowNonSkipableVideol();
    bool isRewardedLoaded();
    void ShowRewarded();
    void HideBanner();

    // SDK callbacks; each writes its one log line. May arrive on the SDK's thread.
    void onRewardedVideoLoaded(bool isPrecache) override;
    void onRewardedVideoFailedToLoad() override;
    void onRewardedVideoShowFailed() override;
    void onRewardedVideoShown() override;
    void onRewardedVideoClicked() override;
    void onRewardedVideoClosed(bool finished) override;
    void onRewardedVideoFinished(double amount, std::string name) override;
    void onRewardedVideoExpired() override;
    void onBannerLoaded(int32_t height, bool precache) override;
    void onBannerFailedToLoad() override;
    void onBannerShown() override;
    void onBannerClicked() override;
    void onBannerExpired() override;
    void onInterstitialLoaded(bool isPrecache) override;
    void onInterstitialFailedToLoad() override;
    void onInterstitialShowFailed() override;
    void onInterstitialShown() override;
    void onInterstitialClosed() override;
    void onInterstitialClicked() override;
    void onInterstitialExpired() override;
    void onNonSkippableVideoLoaded(bool isPrecache) override;
    void onNonSkippableVideoFailedToLoad() override;
    void onNonSkippableVideoShowFailed() override;
    void onNonSkippableVideoShown() override;
    void onNonSkippableVideoClosed(bool isFinished) override;
    void onNonSkippableVideoFinished() override;
    void onNonSkippableVideoExpired() override;

    bool bannerLoaded() const { return isBannerLoaded; }
    static void describe(core::ClassInfo<ADManager>& c);

private:
    core::Routine ShowBannerWhenInitialized();
    // Written by the SDK's thread, read by the banner routine.
    std::atomic<bool> isBannerLoaded{false};
    bool listening_ = false;
};

} // namespace rl::game
