// view: the sniper scope's full-screen view: a round lens in the middle of
// the screen, dark all round it, with a duplex reticle (thick posts from the
// rim, thin lines across the middle) and a small red dot where the shot goes.
//
// It sits on a Canvas object (the player rig's "ScopeCanvas", sortOrder -1:
// under the touch controls and the HUD) and shows exactly while the aiming
// component says the view is through a scope (`AimDownSights.scoped`, which
// the camera sets). Its widgets are plain squares and bands made at onBegin,
// so it needs no image files; none of them takes the pointer, so the
// controls over the dark still answer.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/shooter/shooter.h"
#include "platform/ui/ui.h"

namespace rl::game {

class ScopeOverlay : public core::Behaviour {
public:
    core::Ref<shooter::AimDownSights> aim; // null: the first in the world
    float lensRadius = 330;                // canvas units
    // What lies round the lens: black, as through a real scope. Its canvas has a negative
    // sortOrder, so the on-screen controls draw over it (docs/controls.md).
    math::Vec4 maskColor{0.0f, 0.0f, 0.0f, 1.0f};
    math::Vec4 reticleColor{0.0f, 0.0f, 0.0f, 0.95f};
    math::Vec4 dotColor{0.9f, 0.1f, 0.05f, 1.0f};
    bool shown = false; // the scope is on screen now

    // Makes the lens mask and the reticle, hidden.
    void onBegin() override;
    // Shows them while the view is through a scope.
    void onLateTick() override;
    // Names the fields scene data sets.
    static void describe(core::ClassInfo<ScopeOverlay>& c);

private:
    void rect(float x, float y, float w, float h, math::Vec4 colour);
    core::Ref<core::SceneObject> group_;
};

} // namespace rl::game
