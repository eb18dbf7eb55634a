// tween: `FillTween`, an image's fill amount animated over scaled seconds.
//
// A tween starts from the image's fill amount at the moment it starts, moves
// linearly to the end value over the duration (scaled time: it stands still
// while the time scale is 0) and then calls its completion once. Tweens are
// advanced after every onTick, before timed routines. A tween whose image is
// destroyed ends silently; the completion is skipped when its owner is gone.
#pragma once

#include "platform/core/world.h"
#include "platform/ui/ui.h"

#include <functional>
#include <vector>

namespace rl::tween {

class FillTween : public core::System, public core::Current<FillTween> {
public:
    // Starts a tween in the current world's tween system.
    static void start(ui::Image& image, float endValue, float seconds, std::function<void()> onComplete,
                      core::Ref<core::Object> owner = {});
    // Tweens still running.
    static size_t running();

    // The tween system of `world`; the engine makes one per world.
    explicit FillTween(core::World& world);
    ~FillTween() override;
    void postTick(core::World& world) override;

private:
    struct Item {
        core::Ref<ui::Image> image;
        float from, to, seconds;
        double elapsed;
        std::function<void()> onComplete;
        core::Ref<core::Object> owner;
        bool hasOwner;
    };
    core::World& world_;
    std::vector<Item> items_;
};

} // namespace rl::tween
