#include "view/vehicle_camera.h"

#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/physics/vehicle.h"
#include "platform/scene/scene_manager.h"
#include "platform/store/settings_store.h"

#include <limits>
#include <string>

namespace rl::game {

namespace {

constexpr int kKeyRestart = 114; // "r"
constexpr int kKeyNextView = 99; // "c"
constexpr float kViewMoveSpeed = 5.2f;
constexpr float kUnlimited = std::numeric_limits<float>::infinity();

// The normalized linear blend of two rotations, t clamped to [0, 1], along
// the shorter way (q and -q are one rotation).
math::Quat lerpRotation(math::Quat a, math::Quat b, float t) {
    t = math::clamp01(t);
    if (glm::dot(a, b) < 0.0f) b = -b;
    math::Quat q(a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
    float len = glm::length(q);
    return len > 0 ? q / len : b;
}

int32_t storedVehicleNo() { return store::settings().getInt("VehicleNo", 0); }

} // namespace

void VehicleCamera::onCreate() { vehicleNo = storedVehicleNo(); }

void VehicleCamera::onBegin() {
    vehicleNo = storedVehicleNo();
    buildViews();
}

// Entry i is child i of the target's child 1. Entries without a child stay
// empty; the fixed-view step follows the target instead of them.
void VehicleCamera::buildViews() {
    for (auto& v : cameraSwitchView)
        v.reset();
    if (cameraSwitchView.empty()) return;
    core::SceneObject* t = need(target, "target");
    if (!t) return;
    const auto& kids = t->children();
    core::SceneObject* holder = kids.size() > 1 ? kids[1].get() : nullptr;
    if (!holder) {
        core::log::error(describeSelf() + ": the target '" + t->path() +
                         "' has no child 1 to carry the fixed views; they fall back to the follow view");
        return;
    }
    const auto& views = holder->children();
    if (views.size() < cameraSwitchView.size())
        core::log::error(describeSelf() + ": '" + holder->path() + "' carries " + std::to_string(views.size()) +
                         " views, cameraSwitchView has " + std::to_string(cameraSwitchView.size()) +
                         " entries; the missing views fall back to the follow view");
    for (size_t i = 0; i < cameraSwitchView.size() && i < views.size(); ++i)
        cameraSwitchView[i] = views[i].get();
}

// ---- Per frame ------------------------------------------------------------------------

void VehicleCamera::onLateTick() {
    // 1. Restart: the load happens at the end of the frame, so this frame still places the camera.
    if (input::TouchInput::getKeyDown(kKeyRestart)) {
        if (scene::SceneManager* scenes = scene::SceneManager::current()) scenes->load(scenes->activeIndex());
    }
    // 2. The key cycles without the rotation smoothing rule the buttons apply.
    if (input::TouchInput::getKeyDown(kKeyNextView)) {
        ++Switch;
        if (Switch > viewCount()) Switch = 0;
    }
    float dt = world().time().deltaTime;

    // 3. A fixed view.
    if (Switch >= 1) {
        // A view that was never found was reported when the list was built;
        // one that has gone since (or a list cut short by a script) is reported here.
        bool listed = Switch <= viewCount();
        const core::Ref<core::SceneObject>* entry =
            listed ? &cameraSwitchView[static_cast<size_t>(Switch - 1)] : nullptr;
        if (core::SceneObject* view = entry ? entry->get() : nullptr) {
            core::Transform& cam = transform();
            const core::Transform& to = view->transform();
            cam.setPosition(math::moveTowards(cam.position(), to.position(), dt * kViewMoveSpeed));
            cam.setRotation(lerpRotation(cam.rotation(), to.rotation(), dt * rotationSmooth));
            return;
        }
        if (!listed || entry->stale()) reportMissing("cameraSwitchView[" + std::to_string(Switch - 1) + "]");
    }
    // 4. The follow view.
    followView(dt);
}

void VehicleCamera::followView(float dt) {
    core::SceneObject* t = need(target, "target");
    if (!t) return;
    core::Transform& cam = transform();
    const core::Transform& tt = t->transform();
    float yaw =
        math::smoothDampAngle(cam.eulerAngles().y, tt.eulerAngles().y + yRotation, yVelocity, smooth, kUnlimited, dt);
    // The pitch is ours alone: a slope tilts the truck, not the view.
    cam.setRotation(math::euler(Angle, yaw, 0));
    math::Vec3 back = cam.rotation() * math::Vec3(0, 0, -1);
    math::Vec3 pivot = tt.position() + math::Vec3(0, height, 0);
    cam.setPosition(pivot + back * AdjustLineOfSight(pivot, back));
}

float VehicleCamera::AdjustLineOfSight(math::Vec3 origin, math::Vec3 dir) const {
    const physics::PhysicsWorld* phys = physics::physicsWorld();
    physics::RaycastHit hit;
    if (phys && phys->raycast(origin, dir, distance, hit, static_cast<physics::LayerMask>(lineOfSightMask)))
        return hit.distance;
    return distance;
}

// ---- Views --------------------------------------------------------------------------------

void VehicleCamera::rotationSmoothingRule() { rotationSmooth = (vehicleNo == 0 && Switch == 2) ? 3.0f : 1.4f; }

void VehicleCamera::CameraSwitch() {
    ++Switch;
    if (Switch > viewCount()) Switch = 0;
    rotationSmoothingRule();
}

void VehicleCamera::CameraSwitch(int32_t view) {
    // 0 is the follow view, so the fixed views take 1..count.
    if (view != 0 && !checkIndex(view - 1LL, cameraSwitchView.size(), "cameraSwitchView (CameraSwitch's view - 1)"))
        return;
    Switch = view;
    rotationSmoothingRule();
}

void VehicleCamera::SetTarget() {
    vehicleNo = storedVehicleNo();
    std::vector<physics::Vehicle*> vehicles = world().findComponents<physics::Vehicle>();
    if (vehicleNo < 0 || static_cast<size_t>(vehicleNo) >= vehicles.size()) {
        core::log::error(describeSelf() + ": SetTarget: vehicle number " + std::to_string(vehicleNo) +
                         " but the scene has " + std::to_string(vehicles.size()) +
                         " active vehicles; the camera keeps its target");
        return;
    }
    target = &vehicles[static_cast<size_t>(vehicleNo)]->object();
    if (vehicleNo != 0 && lvlNo != 2) {
        if (auto* body = target->getComponent<physics::Rigidbody>())
            body->setKinematic(false);
        else
            reportMissing("target (its Rigidbody)");
    }
    buildViews();
}

void VehicleCamera::describe(core::ClassInfo<VehicleCamera>& c) {
    using V = VehicleCamera;
    c.field("target", &V::target)
        .field("smooth", &V::smooth)
        .hint(0, 5, "s")
        .field("rotationSmooth", &V::rotationSmooth)
        .hint(0, 10, "1/s")
        .field("distance", &V::distance)
        .hint(0, 50, "m")
        .field("height", &V::height)
        .hint(-5, 20, "m")
        .field("Angle", &V::Angle)
        .hint(-90, 90, "deg")
        .field("yRotation", &V::yRotation)
        .hint(-180, 180, "deg")
        .field("cameraSwitchView", &V::cameraSwitchView)
        .field("lineOfSightMask", &V::lineOfSightMask)
        // Private state, for the inspector and the runner's dump step.
        .field("yVelocity", &V::yVelocity)
        .field("Switch", &V::Switch)
        .field("vehicleNo", &V::vehicleNo)
        .method("CameraSwitch", static_cast<void (V::*)()>(&V::CameraSwitch))
        .method("CameraSwitchTo", static_cast<void (V::*)(int32_t)>(&V::CameraSwitch))
        .method("SetTarget", &V::SetTarget);
}

} // namespace rl::game
