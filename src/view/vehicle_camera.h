// view: the camera for driving the truck.
//
// `VehicleCamera` sits on the driving camera (an object of the driving set,
// see docs/vehicle.md) and places it after every per-frame update. View 0
// follows the target from behind and above: the yaw eases toward the
// truck's heading, the pitch is the fixed `Angle`, and anything on the
// `lineOfSightMask` layers between the pivot and the camera pulls the camera
// in to exactly where it hits. Views 1..n are fixed points carried by the
// truck: the children, in order, of the target's second child (child 1).
//
// Keys (TouchInput codes): 99 ("c") steps to the next view, 114 ("r")
// restarts the current scene.
//
// Scene-data faults never stop the camera; each is one logged error. A view
// number out of range is refused. A view that is missing (too few children
// under child 1, or gone since) is shown as the follow view.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"

#include <cstdint>
#include <vector>

namespace rl::game {

class VehicleCamera : public core::Behaviour {
public:
    core::Ref<core::SceneObject> target;                        // the followed vehicle
    float smooth = 0.3f;                                        // smoothing time of the follow yaw, s
    float rotationSmooth = 1.4f;                                // blend rate of a fixed view's rotation, per s
    float distance = 5;                                         // follow distance behind the pivot, m
    float height = 1;                                           // pivot height above the target's origin, m
    float Angle = 20;                                           // follow pitch, degrees (positive looks down)
    float yRotation = 0;                                        // yaw added to the target's heading, degrees
    std::vector<core::Ref<core::SceneObject>> cameraSwitchView; // fixed view k is entry k - 1; filled at onBegin
    int32_t lineOfSightMask = 0;                                // layers that pull the follow camera in

    // vehicleNo from the store ("VehicleNo").
    void onCreate() override;
    // vehicleNo again, then the fixed views from the target's child 1.
    void onBegin() override;
    // Keys, then the fixed view or the follow view.
    void onLateTick() override;

    // Next view (after the last: the follow view), then the rotation smoothing rule.
    void CameraSwitch();
    // View `view` (0: follow, 1..number of views: fixed), then the rotation
    // smoothing rule. Any other number is logged and changes nothing.
    // Registered as "CameraSwitchTo": bindings find methods by name alone.
    void CameraSwitch(int32_t view);
    // Re-reads "VehicleNo" and points the camera at the vehicle it numbers:
    // the active objects carrying a Vehicle, in scene order, 0 the first. A
    // number with no vehicle is logged and the camera keeps its target. For
    // a vehicle other than the first (lvlNo is never 2), its body is handed
    // to physics (kinematic off). The fixed views are rebuilt from the new target.
    void SetTarget();

    // Registers the scene-data fields and the methods buttons bind to.
    static void describe(core::ClassInfo<VehicleCamera>& c);

private:
    // How far along `dir` (unit) from `origin` the camera may sit: the first
    // hit on lineOfSightMask within `distance`, else `distance`.
    float AdjustLineOfSight(math::Vec3 origin, math::Vec3 dir) const;
    void buildViews();
    void rotationSmoothingRule();
    int32_t viewCount() const { return static_cast<int32_t>(cameraSwitchView.size()); }
    void followView(float dt);

    float yVelocity = 0; // velocity of the yaw smoothing
    float xVelocity = 0; // not used
    int32_t Switch = 0;  // 0: follow view; k: fixed view k
    int32_t lvlNo = 0;   // never set; read by SetTarget
    int32_t vehicleNo = 0;
};

} // namespace rl::game
