// view: the player camera, first person and third person.
//
// `CameraControl` sits on the gameplay scene's main camera, whose parent is
// the camera rig (LookController, ViewAnimRig). Every frame it follows the
// player's eye point with smoothing, bobs and rolls the view, and computes
// the weapon's landing dip; in third person it orbits behind the player at a
// zoom distance, pulled in front of obstacles.
//
// It runs after every other behaviour's tick (onLateTick): the player side
// (motor, look, weapon rack and its aiming flag, body) has then published
// this frame's state, whichever order the scene created them in, and the
// view is placed where the player is this frame.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"
#include "platform/shooter/shooter.h"

namespace rl::anim {
class Animator;
}
namespace rl::render {
class Camera;
}

namespace rl::game {

class CameraControl : public core::Behaviour {
public:
    core::Ref<core::SceneObject> gun; // not used
    core::Ref<core::SceneObject> playerObj;
    core::Ref<core::SceneObject> weaponObj;
    core::Ref<shooter::PlayerMotor> PlayerMotorComponent;
    core::Ref<shooter::LookController> MouseLookComponent;
    core::Ref<shooter::PlayerVitals> PlayerVitalsComponent;
    core::Ref<shooter::WeaponSway> WeaponSwayComponent;
    core::Ref<shooter::ViewAnimRig> ViewAnimRigComponent;
    core::Ref<core::SceneObject> PlayerBodyObj;         // the body model (PlayerBody.model)
    core::Ref<shooter::PlayerBody> PlayerBodyComponent; // null: the PlayerBody on playerObj
    bool constantLooking = false;                       // PlayerBody.constantLooking, taken every frame
    math::Vec3 CameraAnglesAnim{0.0f};
    math::Vec3 bobAngles{0.0f};             // not used
    float dampOriginX = 0, dampOriginY = 0; // not used
    bool allowThirdPerson = true;
    bool allowFirstPerson = true;
    bool thirdPersonActive = false; // handed to PlayerBody.thirdPersonActive after every frame
    float camSmoothSpeed = 0.075f;
    float lerpSpeedAmt = 0;
    core::Ref<core::SceneObject> mainCameraTransform; // the main camera's object
    float movingTime = 0; // the view snaps until 0.75 s after this (PlayerMotor.teleportTime)
    math::Vec3 targetPos{1.0f};
    math::Vec3 camPos{0.0f};
    math::Vec3 tempLerpPos{1.0f};
    float horizontalRotateSpeed = 5, verticalRotateSpeed = 5; // not used
    math::Vec2 offset{0.0f};
    float minZoom = 1.45f;
    float maxZoom = 10;
    float verticalMin = -25;
    float verticalMax = 85;
    float tpPressTime = 0;
    bool rotating = false;
    float zoomDistance = 0;
    float sphereSizeTpCol = 0.3f;
    float rayTestPadding = -0.5f;
    float currentDistance = 0;
    float fpZoomHeadHeight = 1.27f; // standing head height above the feet; the glide back ends there
    float tpModeSwitchZoomDist = 0.65f;
    bool viewUnderwater = false; // PlayerMotor.cameraUnderwater, taken every frame
    int32_t clipMask = 0;        // layers the third-person collision sphere hits
    // Aiming down the sights, in first person: while the player aims a ready
    // weapon (the rule of the third-person zoom) that is not reloading, the
    // sights come up over the weapon's aimTime and the field of view narrows
    // from baseFieldOfView to the weapon's aimFieldOfView; look sensitivity
    // follows the zoom. A scoped weapon (fpViewWhenAiming) shows the scope
    // once the aim is scopeAt of the way up. In third person the zoom is the
    // distance's, and the field of view stays at its base. The base is the
    // player's option (Setting::FieldOfView), taken every frame; aiming never
    // widens past it. The look controller's touch aim assist follows
    // Setting::AimAssist the same way.
    float baseFieldOfView = 0; // degrees; written from the option at onBegin and every frame
    float fieldOfView = 0;     // this frame's, handed to the camera
    float scopeAt = 0.8f;

    // Finds the player's parts (motor, vitals, rig, weapon, body) from playerObj
    // and the parent rig; a part not found there keeps the reference the scene gave.
    void onBegin() override;
    // Takes the player side's state, follows, bobs and orbits, then hands the mode to the body.
    void onLateTick() override;

    // `angle` reduced to its remainder of division by 360 (keeping its sign),
    // then clamped to [min, max].
    static float ClampAngle(float angle, float min, float max);

    // Registers the scene-data fields.
    static void describe(core::ClassInfo<CameraControl>& c);

private:
    void findPlayerBody();
    void step();
    float AdjustLineOfSight(math::Vec3 origin, math::Vec3 dir);
    bool resolved() const;
    void cameraToggle(float now, float dt);
    void scopeRule(float now);
    void thirdPersonStep(float now, float dt, float sdt, float ts);
    void firstPersonStep(float dt);
    void returnToFirstPerson(float now);
    void landingDip(float now, float dt);
    bool weaponReady(float now) const;
    void aimZoom(float dt);

    core::Ref<core::SceneObject> myTransform;
    core::Ref<shooter::AimDownSights> AimDownSightsComponent;
    core::Ref<shooter::OriginShifter> OriginShifterComponent;
    core::Ref<shooter::InputState> InputComponent;
    core::Ref<anim::Animator> AnimatorComponent;
    core::Ref<shooter::WeaponRack> WeaponRackComponent;
    core::Ref<shooter::WeaponUnit> CurrentWeaponUnitComponent;
    core::Ref<core::SceneObject> playerObjTransform;
    core::Ref<core::SceneObject> rig_; // the camera rig: the parent of this object

    math::Quat tempCamAngles{0, 0, 0, 0};
    float deltaAmt = 0;
    float returnSpeedAmt = 4;
    bool landState = false;
    float landStartTime = 0;
    float landTime = 0.35f;
    float landAmt = 1;
    float landValue = 0;
    float gunDown = 0;
    math::Vec3 dampVel{0.0f};
    math::Vec3 targetPos2{0.0f};
    float rollAmt = 0;
    float lookRollAmt = 0;
    math::Vec2 offsetAmt{0.0f};
    float vertical = 0;
    float horizontal = 0;
    bool angleState = false;
    bool tpState = false;
    bool tpPressState = true;
    bool idleRotating = false;
    bool rotated = false;
    float previousZoomDist = 0;
    bool zoomState = false;
    float smoothedDistance = 0;
    float targetDistance = 0;
    math::Vec3 direction{0.0f};
    math::Quat camRotation{0, 0, 0, 0};
    bool tpSwitching = false;
    bool tpScopeState = false;
    float distanceVelocity = 0;
    float dampVelocity = 0;
    float dampOrg = 0;
    float stancePos = 0;
    float stancePosAmt = 0;
    float seenTeleportTime_ = -100; // the PlayerMotor teleportTime already taken (-100: its "never")
    core::Ref<render::Camera> CameraComponent_;
    float aimProgress_ = 0; // 0..1, linear in time; aimAmount is its eased form
    core::Ref<shooter::WeaponUnit> aimWeapon_; // the weapon the aim belongs to
};

} // namespace rl::game
