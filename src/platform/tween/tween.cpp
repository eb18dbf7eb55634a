/*
 * Moves image fill amounts towards their end values, one step per postTick. start() appends an
 * item to the current system's list; postTick advances the items, drops those that ended or lost
 * their image, and runs completions last. The system registers with its world on construction and
 * leaves it on destruction, so the world must outlive it.
 */
#include "platform/tween/tween.h"

#include "platform/core/log.h"

namespace rl::tween {

FillTween::FillTween(core::World& world) : world_(world) { world_.addSystem(this); }

FillTween::~FillTween() { world_.removeSystem(this); }

void FillTween::start(ui::Image& image, float endValue, float seconds, std::function<void()> onComplete,
                      core::Ref<core::Object> owner) {
    FillTween* tweens = current();
    if (!tweens) {
        core::log::error("FillTween: no tween system is running");
        return;
    }
    // An absent owner and a destroyed one both read as null later, so whether there was one is
    // noted now.
    bool hasOwner = owner.get() != nullptr;
    tweens->items_.push_back(Item{core::Ref<ui::Image>(&image), image.fillAmount(), endValue,
                                  seconds > 0 ? seconds : 0.0f, 0.0, std::move(onComplete), owner, hasOwner});
}

size_t FillTween::running() { return current() ? current()->items_.size() : 0; }

void FillTween::postTick(core::World& world) {
    float dt = world.time().deltaTime;
    // Tweens started by a completion wait for the next frame.
    size_t n = items_.size();
    // Completions are held back until items_ is rebuilt, since one may call start(), which appends
    // to that list.
    std::vector<std::function<void()>> done;
    std::vector<Item> keep;
    keep.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        Item& it = items_[i];
        ui::Image* img = it.image.get();
        if (!img) continue;
        it.elapsed += dt;
        // Summed frame deltas round; a 10-second tween ends on frame 600 at 60 fps.
        bool finished = it.elapsed + 1e-6 >= it.seconds;
        // Testing for the end first avoids dividing by a zero duration. Going from 1 to 0 over 2
        // seconds, 0.5 elapsed gives t 0.25 and fill 0.75.
        float t = finished ? 1.0f : static_cast<float>(it.elapsed / it.seconds);
        img->setFillAmount(it.from + (it.to - it.from) * t);
        if (!finished) {
            keep.push_back(std::move(it));
            continue;
        }
        if (it.onComplete && (!it.hasOwner || it.owner)) done.push_back(std::move(it.onComplete));
    }
    for (size_t i = n; i < items_.size(); ++i)
        keep.push_back(std::move(items_[i]));
    items_ = std::move(keep);
    for (auto& fn : done)
        fn();
}

} // namespace rl::tween
