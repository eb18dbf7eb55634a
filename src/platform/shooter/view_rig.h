// shooter/view_rig: how the player sees.
//
//   LookController  yaw, pitch and recoil of the camera rig; turns the player
//   AimDownSights   view bob and roll amounts for the camera; the weapon's movement offset
//   WeaponSway      the weapon lags behind the look
//   ViewAnimRig     animated camera offsets
//   PlayerBody      the third-person body model, shown while the camera is in third person
//
// The camera behaviour of the game reads these fields and writes the few
// marked "written by the camera"; nothing here knows the camera's class.
// Angles are degrees, times game-time seconds.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"
#include "platform/physics/physics.h"

#include <vector>

namespace rl::shooter {

class AimDownSights;
class InputState;
class NpcRoster;
class PlayerMotor;
class PlayerVitals;

// ---- LookController ----

class LookController : public core::Behaviour {
public:
    float sensitivity = 2.0f;            // degrees per unit of look input
    float minPitch = -80, maxPitch = 80; // first person
    // Third person: the orbit's own pitch range, written by the camera with
    // the third-person flag (it looks further up from behind the player).
    float orbitMinPitch = -25, orbitMaxPitch = 85;
    float yaw = 0, pitch = 0;       // degrees; positive pitch looks up (the rig turns by Euler(-pitch, yaw, 0))
    float recoilX = 0, recoilY = 0; // pitch (up) and yaw recoil, decaying
    float recoilRecovery = 8.0f;    // per second: the share of recoil that decays
    static constexpr float kMaxRecoil = 30.0f; // degrees, either way
    float lookDeltaX = 0;                      // yaw change from look input this frame, degrees
    float lookDeltaY = 0;                      // pitch change from look input this frame, degrees
    bool thirdPerson = false;                  // written by the camera
    bool idleOrbit = false;                    // written by the camera
    float movedStamp = 0;                      // when the player was last moved
    math::Quat yawRotation{1, 0, 0, 0}, pitchRotation{1, 0, 0, 0}, baseRotation{1, 0, 0, 0};
    core::Ref<core::SceneObject> playerObj; // turned with the yaw (null: the object with PlayerMotor)
    core::Ref<InputState> input;            // null: the one on playerObj
    // Share of the look speed while zoomed, written by the camera from its
    // field of view (1 unzoomed), so a scope turns no faster on screen.
    float zoomSensitivity = 1.0f;

    // Aim assist: the look slows while the crosshair passes near a visible
    // enemy soldier (and, with aimAssistPull, drifts gently onto him while the
    // player turns). First person only; it acts on look input alone, never on
    // the runner's absolute aim.
    bool aimAssistTouch = true;     // on while a finger looks
    bool aimAssistMouse = false;    // on while the mouse looks
    bool mouseLook = false;         // the look comes from a mouse (TouchInput "Mouse Look" while input reads it)
    float aimAssistSlowdown = 0.45f; // share of the look speed left with the crosshair on the soldier
    float aimAssistRadius = 1.0f;    // world units from his chest at which the slowdown starts
    float aimAssistMaxAngle = 8.0f;  // degrees off the crosshair beyond which no one counts
    float aimAssistRange = 150.0f;   // world units
    float aimAssistPull = 2.0f;      // degrees per second onto him while the player turns (0: none)
    int32_t aimAssistMask = -1;      // what blocks the line of sight to him
    float aimAssistWeight = 0;       // this frame: 0 none .. 1 crosshair on him
    core::Ref<core::SceneObject> aimAssistTarget; // this frame's soldier, or null

    // Whether the assist is on for the current look source.
    bool aimAssistOn() const { return mouseLook ? aimAssistMouse : aimAssistTouch; }

    // Kicks the view: `pitchKick` degrees up, `yawKick` degrees right; both decay at recoilRecovery.
    void addRecoil(float pitchKick, float yawKick);
    // Finds the player and input left empty; starts from the scene's yaw and pitch.
    void onBegin() override;
    // Applies look input, the runner's absolute aim and recoil decay; turns rig and player.
    void onTick() override;
    // Registers the scene-data fields and methods.
    static void describe(core::ClassInfo<LookController>& c);

private:
    // Picks the visible enemy nearest the crosshair; sets aimAssistWeight and
    // aimAssistTarget and returns his chest's look angles (yaw, pitch).
    math::Vec2 findAssistTarget();
    std::vector<physics::RaycastHit> hits_;
    core::Ref<NpcRoster> roster_;
};

// ---- AimDownSights ----

class AimDownSights : public core::Behaviour {
public:
    math::Vec2 camPositionBob{0.0f}; // camera position bob amounts (x, y)
    math::Vec3 camAngleBob{0.0f};    // camera angle bob amounts (x, y, z)
    float bobSpeed = 9.0f, bobAmount = 0.04f;
    float rollReturnSpeed = 4.0f, underwaterRollReturnSpeed = 1.5f;
    float sprintStrafeRoll = 1.2f, walkStrafeRoll = 0.6f;
    float lookRoll = 0.01f, slowMoLookRoll = 0.01f, underwaterLookRoll = 0.02f;
    float sideAmt = 0, raiseAmt = 0;        // weapon side and raise from movement
    float jumpAmt = 0;                      // weapon dip, written by the camera
    // Aiming, written by the camera: how far the sights are up (0 at rest,
    // 1 at the sights, eased), and whether the view is through a scope (the
    // weapon model is then hidden and the scope overlay shows).
    float aimAmount = 0;
    bool scoped = false;
    core::Ref<core::SceneObject> weaponObj; // null: PlayerVitals.weaponObj

    // Finds the motor, input and rig of this player.
    void onBegin() override;
    // Advances the bob with the gait and moves the weapon by bob and dip.
    void onTick() override;
    // Registers the scene-data fields.
    static void describe(core::ClassInfo<AimDownSights>& c);

private:
    float bobPhase_ = 0;
    float bobWeight_ = 0;            // eases to the bob of the current gait
    math::Vec3 weaponApplied_{0.0f}; // the offset this component last added to the weapon
    bool modelHidden_ = false;       // the weapon models are hidden for the scope
    void hideModel(bool hide);
    core::Ref<PlayerMotor> motor_;
    core::Ref<InputState> input_;
    core::Ref<LookController> look_;
};

// ---- WeaponSway ----

class WeaponSway : public core::Behaviour {
public:
    float swayAmount = 0.02f, swaySmooth = 6.0f;
    float localRaise = 0, localSide = 0; // the current lag, local units
    // The weapon's local position at rest; zero: its position at onBegin.
    math::Vec3 restPosition{0.0f};
    core::Ref<LookController> look; // null: the first in the world
    // Takes or applies the rest position and finds the rig.
    void onBegin() override;
    // Eases the lag towards this frame's look change.
    void onTick() override;
    // Registers the scene-data fields.
    static void describe(core::ClassInfo<WeaponSway>& c);

private:
    math::Vec3 applied_{0.0f}; // the sway offset last added to the position
    core::Ref<AimDownSights> aim_; // the lag shrinks at the sights
};

// ---- ViewAnimRig ----

class ViewAnimRig : public core::Behaviour {
public:
    math::Vec2 camPositionOffset{0.0f}; // animated camera position offsets (x, y)
    math::Vec3 camAngleOffset{0.0f};    // animated camera angle offsets
    // Registers the scene-data fields.
    static void describe(core::ClassInfo<ViewAnimRig>& c);
};

// ---- PlayerBody ----

// The body model shown in third person. The camera writes thirdPersonActive
// (and lastFirstPersonSwitch) and reads constantLooking and model; the body
// swaps the model for the first-person weapon views when the mode changes.
class PlayerBody : public core::Behaviour {
public:
    core::Ref<core::SceneObject> model;     // the body shown in third person
    core::Ref<core::SceneObject> cameraObj; // the main camera (null: found at onBegin)
    float lastFirstPersonSwitch = -100;     // written by the camera
    bool thirdPersonActive = false;         // written by the camera: it is in third person
    bool constantLooking = false;           // aiming or firing: the body faces the view
    bool shown = false;                     // the model is shown (third person)
    // Finds the input and vitals, then shows or hides the model at once.
    void onBegin() override;
    // Updates constantLooking and shows the model exactly while thirdPersonActive.
    void onTick() override;
    // Registers the scene-data fields.
    static void describe(core::ClassInfo<PlayerBody>& c);

private:
    core::Ref<InputState> input_;
    core::Ref<PlayerVitals> vitals_;
};

} // namespace rl::shooter
