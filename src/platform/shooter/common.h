// shooter/common: small helpers the shooter framework's parts share (private to the module).
#pragma once

#include "platform/core/world.h"
#include "platform/physics/physics.h"

#include <cmath>
#include <string_view>

namespace rl::shooter {
class LookController;
}

namespace rl::shooter::detail {

// Scaled game time now, seconds.
inline float now(const core::World& w) { return static_cast<float>(w.time().time); }

// Scaled time stands still: nothing of the player moves, turns or fires.
inline bool paused(const core::World& w) { return w.time().timeScale <= 0 || w.time().deltaTime <= 0; }

// Fraction of the way to a target covered in `dt` seconds at `rate` per second, frame-rate independent.
inline float easeStep(float rate, float dt) { return rate > 0 ? 1.0f - std::exp(-rate * dt) : 1.0f; }

// `v`, or 0 when it is not finite (bad input never spins the view).
inline float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

// A scene-data layer mask (int32_t bits, -1 every layer) as the physics mask.
inline physics::LayerMask maskOf(int32_t bits) { return static_cast<physics::LayerMask>(bits); }

// `o` or its nearest ancestor carrying a T, or null.
template <class T> T* findUp(core::SceneObject* o) {
    for (; o; o = o->parent())
        if (T* t = o->getComponent<T>()) return t;
    return nullptr;
}

// Whether `o` is `root` or below it; false for a null root.
inline bool isUnder(const core::SceneObject* o, const core::SceneObject* root) {
    if (!root) return false;
    for (; o; o = o->parent())
        if (o == root) return true;
    return false;
}

// The active object tagged "MainCamera", or null.
inline core::SceneObject* mainCamera(const core::World& w) { return w.findWithTag("MainCamera"); }

// The rig turning `player`, else the first rig in the world, else null.
LookController* lookFor(const core::World& w, const core::SceneObject* player);

// Calls the no-argument method `method` on the first active component of `o`
// or an ancestor whose class has it; false if none has.
bool callUpward(core::SceneObject* o, std::string_view method);

} // namespace rl::shooter::detail
