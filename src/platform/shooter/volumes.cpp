#include "platform/shooter/volumes.h"

#include "platform/core/log.h"
#include "platform/shooter/common.h"
#include "platform/shooter/motor.h"
#include "platform/shooter/view_rig.h"

#include <algorithm>

namespace rl::shooter {

using namespace detail;
using core::SceneObject;
using math::Vec3;

// ---- WaterVolume -------------------------------------------------------------------

namespace {

// Whether the main camera is in any water volume this frame: every volume
// adds its answer in onTick, and all of them write the same total in onLateTick.
struct UnderwaterFrame {
    const core::World* world = nullptr;
    uint64_t frame = UINT64_MAX;
    bool any = false;
};

UnderwaterFrame& underwaterFrame(const core::World& w) {
    static UnderwaterFrame f;
    if (f.world != &w || f.frame != w.time().frameCount) f = UnderwaterFrame{&w, w.time().frameCount, false};
    return f;
}

bool contains(const physics::Collider& c, Vec3 p) {
    auto [lo, hi] = c.bounds();
    return glm::all(glm::greaterThanEqual(p, lo)) && glm::all(glm::lessThanEqual(p, hi));
}

} // namespace

void WaterVolume::leave() {
    if (PlayerMotor* m = counted_.get()) m->waterVolumes = std::max(0, m->waterVolumes - 1);
    counted_ = nullptr;
    playerInside = false;
}

void WaterVolume::onTick() {
    auto* col = object().getComponent<physics::Collider>();
    if (!col) {
        reportMissing("a collider on this object (the water's bounds)");
        return;
    }
    if (!player) player = world().findComponent<PlayerMotor>();
    PlayerMotor* m = player.get();
    bool in = m && m->isActiveAndEnabled() && contains(*col, m->transform().position());
    if (in && counted_.get() != m) {
        leave();
        ++m->waterVolumes;
        counted_ = m;
        playerInside = true;
    } else if (!in && counted_) {
        leave();
    }

    // The camera is looked up only while there is none: the reference turns
    // null when its object is destroyed, and a camera switched off is simply not in the water.
    if (!camera_) camera_ = mainCamera(world());
    SceneObject* cam = camera_.get();
    cameraInside = cam && cam->activeInHierarchy() && contains(*col, cam->transform().position());
    underwaterFrame(world()).any |= cameraInside;
}

void WaterVolume::onLateTick() {
    if (PlayerMotor* m = player.get()) m->cameraUnderwater = underwaterFrame(world()).any;
}

void WaterVolume::onDeactivate() {
    leave();
    if (PlayerMotor* m = player.get(); m && cameraInside) m->cameraUnderwater = false;
    cameraInside = false;
}

void WaterVolume::describe(core::ClassInfo<WaterVolume>& c) {
    c.field("playerInside", &WaterVolume::playerInside)
        .field("cameraInside", &WaterVolume::cameraInside)
        .field("player", &WaterVolume::player);
}

// ---- Teleport ----------------------------------------------------------------------

void TeleportPoint::teleport() {
    SceneObject* to = destination ? destination.get() : &object();
    teleportPlayer(world(), to->transform().position());
}

void TeleportPoint::describe(core::ClassInfo<TeleportPoint>& c) {
    c.field("destination", &TeleportPoint::destination)
        .method("Teleport", &TeleportPoint::teleport)
        .method("OnUse", &TeleportPoint::onUse);
}

bool teleportPlayer(core::World& world, Vec3 position) {
    PlayerMotor* motor = world.findComponent<PlayerMotor>();
    if (!motor) {
        core::log::error("teleport: no active PlayerMotor in the scene; nothing moved");
        return false;
    }
    SceneObject& player = motor->object();
    Vec3 offset = position - player.transform().position();
    motor->warp(position);

    // The rig and the camera keep their place relative to the player, unless
    // they hang under it already.
    SceneObject* camera = mainCamera(world);
    LookController* look = motor->look ? motor->look.get() : lookFor(world, &player);
    std::vector<SceneObject*> moved{&player};
    auto follow = [&](SceneObject* o) {
        if (!o) return;
        for (SceneObject* m : moved)
            if (isUnder(o, m)) return;
        o->transform().translate(offset);
        moved.push_back(o);
    };
    if (look) follow(&look->object());
    follow(camera);
    motor->teleportTime = now(world);
    return true;
}

} // namespace rl::shooter
