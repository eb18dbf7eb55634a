// shooter/motor: the player's controls and body movement.
//
//   InputState     this frame's controls, copied from TouchInput (or written by tests)
//   PlayerMotor    the capsule: walk, sprint, crouch, prone, jump, swim, lean
//   OriginShifter  recentres the world when the player strays far from the origin
//
// Times are game-time seconds, distances world units, angles degrees.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"
#include "platform/physics/physics.h"

#include <vector>

namespace rl::shooter {

class PlayerVitals;
class LookController;

// ---- InputState ----

// This frame's controls, read from TouchInput by the framework.
class InputState : public core::Behaviour {
public:
    float moveX = 0, moveY = 0; // movement input, -1..1 (x right, y forward)
    float lookX = 0, lookY = 0; // look input this frame (degrees before sensitivity)
    bool fireHeld = false;
    bool firePressed = false; // went down this frame
    bool aimHeld = false;
    bool jumpPressed = false;
    bool crouchPressed = false; // toggles crouch
    bool pronePressed = false;  // toggles prone
    bool sprintHeld = false;
    bool reloadPressed = false;
    bool usePressed = false;
    bool grenadeHeld = false;
    bool meleePressed = false;
    bool cameraToggleDown = false; // the camera-toggle button went down this frame
    bool cameraToggleHeld = false;
    bool weaponNextPressed = false;
    int selectWeapon = -1; // a number key this frame (0-based), or -1
    float leanInput = 0;   // -1 left, 1 right
    // Absolute look angles from the headless runner's "Aim Yaw"/"Aim Pitch"
    // axes (degrees, positive pitch up); aimChanged marks a frame in which
    // they changed, and LookController then takes them as its yaw and pitch.
    float aimYaw = 0, aimPitch = 0;
    bool aimChanged = false;
    bool readFromTouchInput = true; // false: tests and scripts write the fields

    // Copies this frame's TouchInput state into the fields (unless readFromTouchInput is false).
    void onTick() override;
    // Registers the scene-data fields.
    static void describe(core::ClassInfo<InputState>& c);
};

// ---- PlayerMotor ----

// The player's capsule. Lower stances shrink the capsule towards the feet
// (its `center` moves down), so the feet stay where the scene put them, and
// the stance eye heights are measured from the feet. Where the object's
// origin sits (the player rig puts it at the feet; a rig may put it at the
// capsule's centre) only shows in `feetHeight` and `eyeHeightTarget`.
class PlayerMotor : public core::Behaviour {
public:
    // Tuning.
    float walkSpeed = 4.0f, sprintSpeed = 7.0f, crouchSpeed = 2.0f, proneSpeed = 1.0f, swimSpeed = 3.0f;
    float jumpSpeed = 5.0f;
    float gravity = 18.0f;
    float standHeight = 1.8f, crouchHeight = 1.15f, proneHeight = 0.5f; // capsule heights
    // Eye heights above the feet: a soldier's eyes standing, crouched, lying and
    // swimming upright (the capsule stays standing height in water).
    float standEyeHeight = 1.6f, crouchEyeHeight = 1.0f, proneEyeHeight = 0.35f, swimEyeHeight = 1.5f;
    float standEyeSmooth = 0.1f, crouchEyeSmooth = 0.15f, proneEyeSmooth = 0.25f; // smoothing time per stance
    float stepHeight = 0.35f, slopeLimit = 45.0f;
    float leanDistance = 0.6f; // sideways eye offset at full lean
    float leanSpeed = 6.0f;
    static constexpr float kLeanClearance = 0.25f; // room kept between the leaning head and a wall
    int32_t groundMask = -1;                       // what the capsule collides with
    core::Ref<core::SceneObject> mainObj;          // the object the player hangs under normally (null: the root)
    core::Ref<core::SceneObject> leanObj;          // the lean point: sideways with the lean, down with the eye
    core::Ref<physics::Collider> leanCollider;
    core::Ref<physics::CapsuleCollider> capsule; // null: the one on this object
    core::Ref<InputState> input;                 // null: the one on this object
    core::Ref<LookController> look;              // null: the rig turning this object (swim direction)

    // State, published every frame.
    bool grounded = false, moving = false, sprinting = false, crouched = false, prone = false;
    bool swimming = false, jumping = false;
    float inputX = 0, inputY = 0; // sideways and forward input
    float fallingDistance = 0;    // height fallen since last standing on ground
    float leanAmt = 0;            // signed lean, -1..1
    float leanOffset = 0;         // leanAmt × leanDistance, sideways eye offset
    float feetHeight = 0;         // the feet's height above this object's origin (from the capsule, at onBegin)
    float eyeHeightTarget = 1.6f; // this stance's eye height above this object's origin: feetHeight + its eye height
    float eyeSmoothTime = 0.1f;
    float dropTime = -100; // when a carried object was last let go
    math::Vec3 velocity{0.0f};
    int waterVolumes = 0; // water volumes the body is in (counted by WaterVolume)

    // State for the player's camera to read.
    float teleportTime = -100;     // game time of the last teleportPlayer (the view snaps rather than glides)
    bool cameraUnderwater = false; // the main camera is inside a water volume (written by WaterVolume, late)

    // The capsule height of the current stance, world units.
    float capsuleHeight() const;
    // The eye height of the current stance above this object's origin.
    float stanceEyeHeight() const;
    // Puts the player at `position` (world) at rest: no velocity, no fall in progress.
    void warp(math::Vec3 position);
    // Finds the capsule, input and look rig left empty, and sets the standing capsule.
    void onBegin() override;
    // One step of stance, velocity, capsule move, fall height and lean (nothing while paused).
    void onTick() override;
    // Registers the scene-data fields.
    static void describe(core::ClassInfo<PlayerMotor>& c);

private:
    bool hasHeadroom(float height) const;
    void applyCapsuleHeight();
    void updateLean(float dt);
    math::Vec3 desiredVelocity() const;

    float fallStartY_ = 0;
    bool wasGrounded_ = false;
    float baseCenterY_ = 0;                     // capsule centre offset at standing height
    math::Vec3 leanBase_{0.0f};                 // leanObj's local position without lean
    core::Ref<core::SceneObject> leanBaseOf_;   // the leanObj leanBase_ was taken from
    std::vector<physics::RaycastHit> leanHits_; // reused by the lean's wall check
    core::Ref<PlayerVitals> vitals_;
};

// ---- OriginShifter ----

// Recentres the world around the player when it strays far from the origin.
class OriginShifter : public core::Behaviour {
public:
    float threshold = 1000.0f;  // horizontal distance from the origin that triggers a recentring
    float lastShiftTime = -100; // game time of the last recentring
    int32_t shiftCount = 0;     // recentrings so far
    // Moves every root by the player's horizontal offset once it is beyond threshold.
    void onLateTick() override;
    // Registers the scene-data fields.
    static void describe(core::ClassInfo<OriginShifter>& c);

private:
    bool warned_ = false;
};

} // namespace rl::shooter
