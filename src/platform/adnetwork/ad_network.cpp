/*
 * Simulates an advertising SDK: adverts load, fail, expire, show and close through a time-ordered
 * event queue served by one background thread. Public calls change state under `mu` and queue the
 * listener calls; the thread applies events in order and runs those calls with `mu` released and
 * `listenerMu` held. Time comes from the steady clock or, in stepped mode, from step(), which
 * waits until the thread has caught up or is stopping. initialize() starts the thread and the
 * first loads, and the destructor ends it. sdk() picks the instance the game talks to.
 */
#include "platform/adnetwork/ad_network.h"

#include "platform/core/log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace rl::adnetwork {
namespace {

using Call = std::function<void()>;
using Calls = std::vector<Call>;

constexpr int kKnownTypes = kInterstitial | kBanner | kBannerTop | kRewardedVideo;

// A free-running SDK never sleeps longer than this in one go, so a far-off
// event cannot overflow the steady clock's arithmetic.
constexpr double kMaxSleepSeconds = 3600.0;

// Index into Impl::slots. Both banner types share one slot, so loading or showing either is the
// same advert.
enum Slot { kBannerSlot = 0, kInterstitialSlot = 1, kVideoSlot = 2, kSlotCount = 3 };

bool isBannerType(int adType) { return adType == kBanner || adType == kBannerTop; }

// Accepts exactly 48 lower-case hexadecimal digits; an upper-case digit fails. A malformed key
// raises no error: it makes every load fail in loadDone().
bool isWellFormedKey(const std::string& key) {
    return key.size() == 48 &&
           std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Throws with the full field name, as in "AdNetworkConfig.video.loadDelay must be finite and > 0".
void checkTypeConfig(const AdTypeConfig& c, const char* name) {
    auto fail = [name](const char* what) {
        throw std::invalid_argument(std::string("AdNetworkConfig.") + name + "." + what);
    };
    // Written as negated ranges so NaN fails too.
    if (!(std::isfinite(c.loadDelay) && c.loadDelay > 0)) fail("loadDelay must be finite and > 0");
    if (!(c.fillRate >= 0 && c.fillRate <= 1)) fail("fillRate must be within 0..1");
    // Zero is fine here because a failed load is queued again after retryDelay plus loadDelay, and
    // the latter is above zero. If both could be zero, a failing load would repeat at the same
    // instant and a step would not end.
    if (!(std::isfinite(c.retryDelay) && c.retryDelay >= 0)) fail("retryDelay must be finite and >= 0");
    if (!(std::isfinite(c.showSeconds) && c.showSeconds >= 0)) fail("showSeconds must be finite and >= 0");
    // Zero is a valid setting and means the advert does not expire; see armExpiry().
    if (!(std::isfinite(c.expireSeconds) && c.expireSeconds >= 0)) {
        fail("expireSeconds must be finite and >= 0");
    }
}

// splitmix64: tiny, well mixed, and the same on every platform and library,
// which std distributions are not.
class FillDraw {
public:
    explicit FillDraw(uint64_t seed) : state_(seed) {}
    // Uniform in [0, 1).
    double next() {
        // The unsigned state wraps around on overflow, which is well defined and part of the
        // generator.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits fit a double exactly, and scaling by 2 to the power -53 keeps the result
        // below 1. With the `<` test in loadDone(), a fill rate of 1 therefore always fills and 0
        // never does.
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }

private:
    uint64_t state_;
};

} // namespace

// Shared between AdNetwork and the SDK thread. A callback runs with listenerMu held and may take
// `mu` by calling back into AdNetwork, so listenerMu must never be taken while `mu` is held, or
// the two threads could deadlock.
struct AdNetwork::Impl {
    enum class EventKind { LoadDone, Expire, FullScreenEnd, Notify };
    struct Event {
        EventKind kind;
        int slot = 0;
        uint64_t generation = 0; // stale Expire/FullScreenEnd events are dropped by this
        Calls calls{};           // Notify only
    };
    // One advert waiting to be shown. A pending Expire event carries the generation it was armed
    // with and is ignored once the numbers differ, so nothing has to be searched for in the queue.
    struct AdSlot {
        bool loaded = false;
        uint64_t generation = 0; // bumped whenever a pending expiry must no longer fire
    };

    Impl(AdNetworkConfig cfg, Clock c)
        : config(std::move(cfg)), clock(c), origin(std::chrono::steady_clock::now()), draw(config.seed) {}

    // These three are constant after construction and can be read without `mu`, which now() does
    // in free-running mode.
    const AdNetworkConfig config;
    const Clock clock;
    const std::chrono::steady_clock::time_point origin;

    // State: everything below up to the listeners.
    mutable std::mutex mu;
    std::condition_variable wake;     // SDK thread: new event or step request
    std::condition_variable stepDone; // step(): the SDK thread caught up
    // Atomic because deliver() reads it while holding only listenerMu.
    std::atomic<bool> stopping{false};
    bool initialized = false;
    bool testing = false;
    bool testAds = false;
    bool locationCheck = true; // nothing to check in a simulation; kept as a device would
    bool keyValid = false;
    FillDraw draw;
    AdSlot slots[kSlotCount];
    bool bannerShown = false;
    int fullScreen = 0;
    double fullScreenEnd = 0;
    uint64_t fullScreenGeneration = 0;
    // Moves to the time of each event as it runs, and to stepTarget once no due event is left.
    double sdkNow = 0;     // stepped clock
    double stepTarget = 0; // stepped clock: latest time handed over by step()
    // step() takes a ticket from stepsAsked and waits until stepsDone reaches it.
    uint64_t stepsAsked = 0;
    uint64_t stepsDone = 0;
    // (time, order of scheduling) -> event: ties run in scheduling order.
    std::map<std::pair<double, uint64_t>, Event> queue;
    // Makes every key unique; without it the map would silently drop a second event for the same
    // time.
    uint64_t nextSequence = 0;
    std::thread thread;

    // Held while a callback runs, so unregistering waits for it. Recursive so
    // a callback may change listeners without deadlocking itself.
    std::recursive_mutex listenerMu;
    // The four listener pointers are guarded by listenerMu, not `mu`. Null means nobody is
    // registered.
    RewardedVideoListener* rewarded = nullptr;
    BannerListener* banner = nullptr;
    InterstitialListener* interstitial = nullptr;
    NonSkippableVideoListener* nonSkippable = nullptr;

    double freeSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
    }
    // Requires mu.
    double currentTime() const { return clock == Clock::Stepped ? sdkNow : freeSeconds(); }

    const AdTypeConfig& typeConfig(int slot) const {
        return slot == kBannerSlot ? config.banner : slot == kInterstitialSlot ? config.interstitial : config.video;
    }

    // ---- scheduling (all require mu) ----

    void schedule(double at, Event e) {
        // The wake-up lets a free-running thread shorten its sleep when the new event is earlier
        // than the one it waits for. A stepped thread goes back to waiting until step() asks for
        // work.
        queue.emplace(std::make_pair(at, nextSequence++), std::move(e));
        wake.notify_all();
    }
    // Listener calls go through the queue, so they run on the SDK thread and not inside the
    // caller. In stepped mode they wait for the next step(), even when due at once.
    void notifyAt(double at, Calls calls) { schedule(at, Event{EventKind::Notify, 0, 0, std::move(calls)}); }
    void startLoad(int slot, double t) { schedule(t + typeConfig(slot).loadDelay, Event{EventKind::LoadDone, slot}); }
    // Records the generation as it is now, so a caller must raise it before arming, not after.
    void armExpiry(int slot, double t) {
        double expire = typeConfig(slot).expireSeconds;
        if (expire > 0) schedule(t + expire, Event{EventKind::Expire, slot, slots[slot].generation});
    }

    // ---- callbacks: built under mu, run later without it ----

    template <class L, class F> Call to(L* Impl::*role, F f) {
        // The listener pointer is read when the call runs, not when it is built. A listener
        // removed in between gets nothing, and one set in between gets the call.
        return [this, role, f] {
            if (L* listener = this->*role) f(*listener);
        };
    }

    // The video slot reports to one of two listeners, chosen by videoIsNonSkippable; the other
    // builders follow the same rule. The banner height is copied into the call.
    Call loadedCall(int slot) {
        switch (slot) {
        case kBannerSlot:
            return to(&Impl::banner, [h = config.bannerHeight](BannerListener& l) { l.onBannerLoaded(h, false); });
        case kInterstitialSlot:
            return to(&Impl::interstitial, [](InterstitialListener& l) { l.onInterstitialLoaded(false); });
        default:
            if (config.videoIsNonSkippable) {
                return to(&Impl::nonSkippable,
                          [](NonSkippableVideoListener& l) { l.onNonSkippableVideoLoaded(false); });
            }
            return to(&Impl::rewarded, [](RewardedVideoListener& l) { l.onRewardedVideoLoaded(false); });
        }
    }
    Call failedCall(int slot) {
        switch (slot) {
        case kBannerSlot:
            return to(&Impl::banner, [](BannerListener& l) { l.onBannerFailedToLoad(); });
        case kInterstitialSlot:
            return to(&Impl::interstitial, [](InterstitialListener& l) { l.onInterstitialFailedToLoad(); });
        default:
            if (config.videoIsNonSkippable) {
                return to(&Impl::nonSkippable,
                          [](NonSkippableVideoListener& l) { l.onNonSkippableVideoFailedToLoad(); });
            }
            return to(&Impl::rewarded, [](RewardedVideoListener& l) { l.onRewardedVideoFailedToLoad(); });
        }
    }
    Call expiredCall(int slot) {
        switch (slot) {
        case kBannerSlot:
            return to(&Impl::banner, [](BannerListener& l) { l.onBannerExpired(); });
        case kInterstitialSlot:
            return to(&Impl::interstitial, [](InterstitialListener& l) { l.onInterstitialExpired(); });
        default:
            if (config.videoIsNonSkippable) {
                return to(&Impl::nonSkippable, [](NonSkippableVideoListener& l) { l.onNonSkippableVideoExpired(); });
            }
            return to(&Impl::rewarded, [](RewardedVideoListener& l) { l.onRewardedVideoExpired(); });
        }
    }
    Call shownCall(int slot) {
        switch (slot) {
        case kBannerSlot:
            return to(&Impl::banner, [](BannerListener& l) { l.onBannerShown(); });
        case kInterstitialSlot:
            return to(&Impl::interstitial, [](InterstitialListener& l) { l.onInterstitialShown(); });
        default:
            if (config.videoIsNonSkippable) {
                return to(&Impl::nonSkippable, [](NonSkippableVideoListener& l) { l.onNonSkippableVideoShown(); });
            }
            return to(&Impl::rewarded, [](RewardedVideoListener& l) { l.onRewardedVideoShown(); });
        }
    }
    // Has no banner case: it serves showFullScreen(), while a banner that cannot be shown only
    // makes show() return false.
    Call showFailedCall(int slot) {
        if (slot == kInterstitialSlot) {
            return to(&Impl::interstitial, [](InterstitialListener& l) { l.onInterstitialShowFailed(); });
        }
        if (config.videoIsNonSkippable) {
            return to(&Impl::nonSkippable, [](NonSkippableVideoListener& l) { l.onNonSkippableVideoShowFailed(); });
        }
        return to(&Impl::rewarded, [](RewardedVideoListener& l) { l.onRewardedVideoShowFailed(); });
    }

    // ---- state changes (all require mu; `t` is the SDK time they happen at) ----

    void loadDone(int slot, double t, Calls& calls) {
        const AdTypeConfig& c = typeConfig(slot);
        // With a bad key the draw is not made at all, so the random sequence does not advance.
        bool filled = keyValid && draw.next() < c.fillRate;
        if (filled) {
            slots[slot].loaded = true;
            // Raised before armExpiry() so that the new expiry event carries the new number and
            // any older one is stale.
            ++slots[slot].generation;
            calls.push_back(loadedCall(slot));
            armExpiry(slot, t);
        } else {
            calls.push_back(failedCall(slot));
            // A failed load is tried again without limit. Failing at 10 with a retryDelay of 5 and
            // a loadDelay of 2, the next attempt finishes at 17.
            schedule(t + c.retryDelay + c.loadDelay, Event{EventKind::LoadDone, slot});
        }
    }

    void expire(int slot, uint64_t generation, double t, Calls& calls) {
        AdSlot& s = slots[slot];
        // Drops an event whose advert was shown, reloaded or hidden since it was armed. A banner
        // on screen does not expire; hide() arms a fresh expiry for it.
        if (!s.loaded || s.generation != generation || (slot == kBannerSlot && bannerShown)) return;
        s.loaded = false;
        ++s.generation;
        calls.push_back(expiredCall(slot));
        // An expired advert is replaced without a request from the game.
        startLoad(slot, t);
    }

    // Takes the full-screen advert off screen; `countdownDone` decides a video's reward.
    void closeFullScreen(bool countdownDone, double t, Calls& calls) {
        // Kept because fullScreen is cleared next, while the kind still decides which listener is
        // told and which slot reloads.
        int shown = fullScreen;
        fullScreen = 0;
        // Makes the FullScreenEnd event of this advert stale, so an early close cannot be followed
        // by a second one or end a later advert.
        ++fullScreenGeneration;
        if (shown == kInterstitial) {
            calls.push_back(to(&Impl::interstitial, [](InterstitialListener& l) { l.onInterstitialClosed(); }));
            // The slot was emptied when the advert was shown, and its replacement starts loading
            // only now that it is closed.
            startLoad(kInterstitialSlot, t);
            return;
        }
        if (config.videoIsNonSkippable) {
            // The finished call comes before the closed call and is left out when the video was
            // cut short. The closed call carries the same flag.
            if (countdownDone) {
                calls.push_back(
                    to(&Impl::nonSkippable, [](NonSkippableVideoListener& l) { l.onNonSkippableVideoFinished(); }));
            }
            calls.push_back(to(&Impl::nonSkippable, [countdownDone](NonSkippableVideoListener& l) {
                l.onNonSkippableVideoClosed(countdownDone);
            }));
        } else {
            if (countdownDone) {
                calls.push_back(to(&Impl::rewarded,
                                   [amount = config.rewardAmount, name = config.rewardName](RewardedVideoListener& l) {
                                       l.onRewardedVideoFinished(amount, name);
                                   }));
            }
            calls.push_back(to(&Impl::rewarded,
                               [countdownDone](RewardedVideoListener& l) { l.onRewardedVideoClosed(countdownDone); }));
        }
        startLoad(kVideoSlot, t);
    }

    bool showFullScreen(int slot, int code) {
        double t = currentTime();
        // Only one full-screen advert can be up at a time. A refusal is reported twice: by the
        // false result and by a queued show-failed call.
        if (!slots[slot].loaded || fullScreen != 0) {
            notifyAt(t, {showFailedCall(slot)});
            return false;
        }
        // The advert is used up by showing it: isLoaded() turns false at once, and its pending
        // expiry becomes stale.
        slots[slot].loaded = false;
        ++slots[slot].generation;
        fullScreen = code;
        ++fullScreenGeneration;
        fullScreenEnd = t + typeConfig(slot).showSeconds;
        notifyAt(t, {shownCall(slot)});
        // A free-running advert waits for the player's close control.
        if (clock == Clock::Stepped) {
            // In stepped mode the advert closes by itself: shown at 100 with showSeconds 15, it
            // ends at 115 unless closeFullScreen() comes first.
            schedule(fullScreenEnd, Event{EventKind::FullScreenEnd, slot, fullScreenGeneration});
        }
        return true;
    }

    // Applies one event under `mu` and returns the listener calls it caused, for the caller to run
    // once `mu` is released.
    Calls handle(Event& e, double t) {
        Calls calls;
        switch (e.kind) {
        case EventKind::LoadDone:
            loadDone(e.slot, t, calls);
            break;
        case EventKind::Expire:
            expire(e.slot, e.generation, t, calls);
            break;
        case EventKind::FullScreenEnd:
            // The generation check passes over an advert that was closed early. Reaching the end
            // by timer counts as a finished countdown.
            if (fullScreen != 0 && fullScreenGeneration == e.generation) closeFullScreen(true, t, calls);
            break;
        case EventKind::Notify:
            calls = std::move(e.calls);
            break;
        }
        return calls;
    }

    // ---- the SDK thread ----

    void deliver(const Calls& calls) {
        for (const Call& call : calls) {
            // The lock is taken anew for each call, so another thread can change a listener
            // between two calls of one event.
            std::lock_guard<std::recursive_mutex> lk(listenerMu);
            // Tested under listenerMu just before the call, so once shutdown() has set the flag
            // the remaining calls are dropped.
            if (stopping) return;
            call();
        }
    }

    // Expects `lk` locked and a queue that is not empty. It unlocks around the callbacks, so
    // callers must look at the queue and flags afresh afterwards.
    void runFront(std::unique_lock<std::mutex>& lk) {
        // The node is taken out of the map first and owned here, so callbacks are free to add
        // events while it is in use.
        auto node = queue.extract(queue.begin());
        double t = node.key().first;
        // Taking the larger value keeps the stepped clock from running backwards.
        if (clock == Clock::Stepped) sdkNow = std::max(sdkNow, t);
        Calls calls = handle(node.mapped(), t);
        // Callbacks may call show(), isLoaded() and the like, which lock `mu`; it is not
        // recursive, so holding it here would deadlock.
        lk.unlock();
        deliver(calls);
        lk.lock();
    }

    void run() {
        std::unique_lock<std::mutex> lk(mu);
        while (!stopping) {
            if (clock == Clock::Stepped) {
                wake.wait(lk, [this] { return stopping || stepsAsked > stepsDone; });
                if (stopping) break;
                // Events are taken one at a time because each may queue another due in the same
                // step. In a step to 10, a load failing at 2 with a retryDelay of 3 and a
                // loadDelay of 2 finishes its retry at 7, before the step ends.
                if (!queue.empty() && queue.begin()->first.first <= stepTarget) {
                    runFront(lk);
                    continue;
                }
                sdkNow = stepTarget;
                // Set only when nothing due is left, which releases each step() caller waiting so
                // far.
                stepsDone = stepsAsked;
                stepDone.notify_all();
            } else {
                double t = freeSeconds();
                // An overdue event is handled with its scheduled time, not the time it was
                // noticed, so follow-up events do not drift when the thread wakes late.
                if (!queue.empty() && queue.begin()->first.first <= t) {
                    runFront(lk);
                    continue;
                }
                double sleep =
                    queue.empty() ? kMaxSleepSeconds : std::min(queue.begin()->first.first - t, kMaxSleepSeconds);
                // May return early, by a notification or for no reason; the loop then checks the
                // flag and the queue again.
                wake.wait_for(lk, std::chrono::duration<double>(sleep));
            }
        }
        // Leaving the loop also satisfies the tickets still open, so no step() caller stays
        // blocked.
        stepsDone = stepsAsked;
        stepDone.notify_all();
    }

    void shutdown() {
        // The handle is moved out under `mu`, so a second call finds nothing to join.
        std::thread sdk;
        {
            std::lock_guard<std::mutex> lk(mu);
            // Set under `mu` so that the thread cannot miss the notification between testing the
            // flag and going to sleep.
            stopping = true;
            sdk = std::move(thread);
        }
        wake.notify_all();
        stepDone.notify_all();
        if (!sdk.joinable()) return;
        // Destroyed from its own callback: the thread holds its own reference
        // to this Impl and ends as soon as that callback returns.
        if (sdk.get_id() == std::this_thread::get_id()) {
            sdk.detach();
        } else {
            // Joined with `mu` released, because the thread needs it to leave its loop.
            sdk.join();
        }
    }
};

AdNetwork::AdNetwork(AdNetworkConfig config, Clock clock) {
    // All checks run before Impl is created, so a bad configuration throws with nothing to undo.
    // The thread starts later, in initialize().
    checkTypeConfig(config.banner, "banner");
    checkTypeConfig(config.interstitial, "interstitial");
    checkTypeConfig(config.video, "video");
    if (config.bannerHeight < 0) throw std::invalid_argument("AdNetworkConfig.bannerHeight must be >= 0");
    impl_ = std::make_shared<Impl>(std::move(config), clock);
}

AdNetwork::~AdNetwork() {
    if (impl_) impl_->shutdown();
}

void AdNetwork::disableLocationPermissionCheck() {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->locationCheck = false;
}

// Has an effect only before initialize(), which copies the value into testAds, the field screen()
// reports.
void AdNetwork::setTesting(bool testing) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->testing = testing;
}

void AdNetwork::initialize(const std::string& appKey, int adTypes) {
    core::log::trace("ad", {{"op", "initialize"}, {"code", adTypes}});
    // Checked on every call, even after the first. A mask of 0 is accepted: the thread starts and
    // no advert loads.
    if (adTypes < 0 || (adTypes & ~kKnownTypes) != 0) {
        throw std::invalid_argument("AdNetwork::initialize: ad type mask has bits outside "
                                    "kInterstitial|kBanner|kBannerTop|kRewardedVideo");
    }
    Impl& m = *impl_;
    std::lock_guard<std::mutex> lk(m.mu);
    // Later calls are ignored, whatever key or types they bring.
    if (m.initialized) return;
    m.initialized = true;
    m.keyValid = isWellFormedKey(appKey);
    m.testAds = m.testing;
    double t = m.currentTime();
    if (adTypes & kInterstitial) m.startLoad(kInterstitialSlot, t);
    if (adTypes & (kBanner | kBannerTop)) m.startLoad(kBannerSlot, t);
    if (adTypes & kRewardedVideo) m.startLoad(kVideoSlot, t);
    // The lambda copies the shared pointer, which keeps Impl alive for a thread detached by
    // shutdown(). The new thread first waits for `mu`, so it sees the state complete.
    m.thread = std::thread([self = impl_] { self->run(); });
}

bool AdNetwork::isInitialized() const {
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->initialized;
}

// Waits for a callback running on the SDK thread, so after it returns the old listener is no
// longer in use and may be destroyed. This does not hold for a call made from inside that
// listener's own callback. Null unregisters; the other three setters work the same way.
void AdNetwork::setRewardedVideoCallbacks(RewardedVideoListener* listener) {
    std::lock_guard<std::recursive_mutex> lk(impl_->listenerMu);
    impl_->rewarded = listener;
}

void AdNetwork::setBannerCallbacks(BannerListener* listener) {
    std::lock_guard<std::recursive_mutex> lk(impl_->listenerMu);
    impl_->banner = listener;
}

void AdNetwork::setInterstitialCallbacks(InterstitialListener* listener) {
    std::lock_guard<std::recursive_mutex> lk(impl_->listenerMu);
    impl_->interstitial = listener;
}

void AdNetwork::setNonSkippableVideoCallbacks(NonSkippableVideoListener* listener) {
    std::lock_guard<std::recursive_mutex> lk(impl_->listenerMu);
    impl_->nonSkippable = listener;
}

// Takes a single type, not a mask: kInterstitial combined with kBanner gives false. A banner stays
// loaded while on screen, a full-screen advert does not.
bool AdNetwork::isLoaded(int adType) const {
    core::log::trace("ad", {{"op", "isLoaded"}, {"code", adType}});
    std::lock_guard<std::mutex> lk(impl_->mu);
    if (isBannerType(adType)) return impl_->slots[kBannerSlot].loaded;
    if (adType == kInterstitial) return impl_->slots[kInterstitialSlot].loaded;
    if (adType == kRewardedVideo) return impl_->slots[kVideoSlot].loaded;
    return false;
}

bool AdNetwork::show(int adType) {
    core::log::trace("ad", {{"op", "show"}, {"code", adType}});
    Impl& m = *impl_;
    std::lock_guard<std::mutex> lk(m.mu);
    if (!m.initialized) return false;
    if (isBannerType(adType)) {
        if (!m.slots[kBannerSlot].loaded) return false;
        // A repeated show succeeds but queues no second shown callback.
        if (m.bannerShown) return true;
        m.bannerShown = true; // expire() skips a banner on screen
        m.notifyAt(m.currentTime(), {m.shownCall(kBannerSlot)});
        return true;
    }
    if (adType == kInterstitial) return m.showFullScreen(kInterstitialSlot, kInterstitial);
    if (adType == kRewardedVideo) return m.showFullScreen(kVideoSlot, kRewardedVideo);
    return false;
}

void AdNetwork::hide(int adType) {
    core::log::trace("ad", {{"op", "hide"}, {"code", adType}});
    Impl& m = *impl_;
    std::lock_guard<std::mutex> lk(m.mu);
    if (!isBannerType(adType) || !m.bannerShown) return;
    m.bannerShown = false;
    // Back to waiting unshown, so the expiry clock starts again.
    ++m.slots[kBannerSlot].generation;
    // The expiry armed at load time is stale after the raise above, so the full time runs again:
    // loaded at 0 with expireSeconds 30 and hidden at 20, the banner expires at 50.
    if (m.slots[kBannerSlot].loaded) m.armExpiry(kBannerSlot, m.currentTime());
}

// Moves the stepped clock to `now` and returns once the events due by then, callbacks included,
// have run or the SDK is stopping.
void AdNetwork::step(double now) {
    Impl& m = *impl_;
    if (m.clock != Clock::Stepped) throw std::logic_error("AdNetwork::step: this SDK runs on its own clock");
    if (std::isnan(now)) throw std::invalid_argument("AdNetwork::step: time is NaN");
    std::unique_lock<std::mutex> lk(m.mu);
    // On the SDK thread this call would wait for itself for ever, so it throws instead.
    if (m.thread.joinable() && m.thread.get_id() == std::this_thread::get_id()) {
        throw std::logic_error("AdNetwork::step: called from an SDK callback");
    }
    // The same time again is allowed and useful: it runs what was queued since the last step.
    // Times below zero fail, as stepTarget starts at 0.
    if (now < m.stepTarget) throw std::invalid_argument("AdNetwork::step: time moved backwards");
    if (std::isinf(now)) throw std::invalid_argument("AdNetwork::step: time is infinite");
    m.stepTarget = now;
    // Before initialize() there are no events to run; only the clock moves, so the first loads
    // count from this time.
    if (!m.thread.joinable()) {
        m.sdkNow = now;
        return;
    }
    uint64_t ticket = ++m.stepsAsked;
    m.wake.notify_all();
    m.stepDone.wait(lk, [&m, ticket] { return m.stepsDone >= ticket || m.stopping; });
}

AdScreen AdNetwork::screen() const {
    const Impl& m = *impl_;
    std::lock_guard<std::mutex> lk(m.mu);
    AdScreen s;
    s.bannerTop = m.bannerShown;
    s.fullScreen = m.fullScreen;
    // Counts down for a video only: shown at 100 for 15 seconds, it has 9 left at 106 and stays at
    // 0 after 115.
    if (m.fullScreen == kRewardedVideo) s.secondsLeft = std::max(0.0, m.fullScreenEnd - m.currentTime());
    s.testAds = m.testAds;
    s.bannerHeight = m.config.bannerHeight;
    return s;
}

void AdNetwork::closeFullScreen() {
    Impl& m = *impl_;
    std::lock_guard<std::mutex> lk(m.mu);
    if (m.fullScreen == 0) return;
    double t = m.currentTime();
    // An interstitial has no countdown to miss. A video closed at 109 when it ends at 115 earns no
    // reward; at exactly 115 it does.
    bool countdownDone = m.fullScreen == kInterstitial || t >= m.fullScreenEnd;
    Calls calls;
    m.closeFullScreen(countdownDone, t, calls);
    // All calls of one close travel in a single event, which keeps finished ahead of closed with
    // nothing in between.
    m.notifyAt(t, std::move(calls));
}

void AdNetwork::clickBanner() {
    Impl& m = *impl_;
    std::lock_guard<std::mutex> lk(m.mu);
    if (!m.bannerShown) return;
    m.notifyAt(m.currentTime(), {m.to(&Impl::banner, [](BannerListener& l) { l.onBannerClicked(); })});
}

// Clicks on a non-skippable video are not reported, and a click with no full-screen advert up is
// ignored.
void AdNetwork::clickFullScreen() {
    Impl& m = *impl_;
    std::lock_guard<std::mutex> lk(m.mu);
    if (m.fullScreen == kInterstitial) {
        m.notifyAt(m.currentTime(),
                   {m.to(&Impl::interstitial, [](InterstitialListener& l) { l.onInterstitialClicked(); })});
    } else if (m.fullScreen == kRewardedVideo && !m.config.videoIsNonSkippable) {
        m.notifyAt(m.currentTime(),
                   {m.to(&Impl::rewarded, [](RewardedVideoListener& l) { l.onRewardedVideoClicked(); })});
    }
}

double AdNetwork::now() const {
    const Impl& m = *impl_;
    if (m.clock == Clock::Free) return m.freeSeconds();
    std::lock_guard<std::mutex> lk(m.mu);
    return m.sdkNow;
}

// ---- The running game's SDK ----

AdNetwork& sdk() {
    if (SdkBinding* b = SdkBinding::current()) return b->sdk();
    // Built on first use and only once, so the error is logged a single time however often the
    // spare is used.
    static AdNetwork spare = [] {
        core::log::error("advertising SDK: used with no engine running; nothing will load");
        return AdNetwork(AdNetworkConfig{}, Clock::Stepped);
    }();
    return spare;
}

} // namespace rl::adnetwork
