/*
 * Places the player's camera late in each frame, in first or third person. A frame takes in the
 * options and the player's state, settles which mode applies, smooths a follow point and eye
 * height, and hands these to the step of that mode; the aim's zoom and the landing dip come last.
 * First person moves rig and camera together and adds bob and roll to this object's own rotation.
 * Third person orbits a pivot on the look's yaw and pitch and shortens its distance at obstacles.
 * tpState records which mode last set things up, so the hand-over in either direction runs once.
 */
#include "view/camera_control.h"

#include "platform/anim/anim.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "progress/game_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rl::game {

namespace {

// Passed as the top speed of smoothDamp, so that only the smoothing time limits how fast a value
// moves.
constexpr float kUnlimited = std::numeric_limits<float>::infinity();

// SmoothDamp where a smoothing time of 0 reaches the target at once.
float damp(float current, float target, float& velocity, float smoothTime, float step) {
    if (smoothTime <= 0) {
        // Without this, speed left over from earlier damping would push the value past its target
        // once smoothing resumes.
        velocity = 0;
        return target;
    }
    return math::smoothDamp(current, target, velocity, smoothTime, kUnlimited, step);
}

math::Vec3 damp(math::Vec3 current, math::Vec3 target, math::Vec3& velocity, float smoothTime, float step) {
    if (smoothTime <= 0) {
        velocity = math::Vec3(0.0f);
        return target;
    }
    return math::smoothDamp(current, target, velocity, smoothTime, kUnlimited, step);
}

const math::Quat kIdentity{1, 0, 0, 0};

} // namespace

float CameraControl::ClampAngle(float angle, float min, float max) {
    // 725 becomes 5 and -370 becomes -10 before the limits apply. With limits of -360 and 360 the
    // clamp therefore never bites and the call only wraps.
    angle = std::fmod(angle, 360.0f); // truncated: keeps the sign of the angle
    return angle < min ? min : (angle > max ? max : angle);
}

// ---- Set-up -----------------------------------------------------------------------

void CameraControl::onBegin() {
    myTransform = &object();
    playerObjTransform = playerObj;
    core::SceneObject* cam = world().findWithTag("MainCamera");
    // A camera tagged MainCamera wins, then the one the scene set, and this object is the last
    // resort.
    if (cam || !mainCameraTransform) mainCameraTransform = cam ? cam : &object();

    core::SceneObject* player = need(playerObj, "playerObj");
    rig_ = object().parent();
    // What the rig has replaces the scene's value; a part the rig lacks keeps it.
    auto take = [](auto& field, auto* found) {
        if (found) field = found;
    };
    if (player) {
        take(PlayerVitalsComponent, player->getComponent<shooter::PlayerVitals>());
        if (PlayerVitalsComponent) take(weaponObj, PlayerVitalsComponent->weaponObj.get());
        take(PlayerMotorComponent, player->getComponent<shooter::PlayerMotor>());
        // Unlike the parts above, these three are overwritten even when the player has none.
        // resolved() then stops the frame for the first two; the origin shifter may be absent.
        AimDownSightsComponent = player->getComponent<shooter::AimDownSights>();
        InputComponent = player->getComponent<shooter::InputState>();
        OriginShifterComponent = player->getComponent<shooter::OriginShifter>();
    }
    if (core::SceneObject* rig = rig_.get()) {
        take(MouseLookComponent, rig->getComponent<shooter::LookController>());
        take(ViewAnimRigComponent, rig->getComponent<shooter::ViewAnimRig>());
    }
    if (core::SceneObject* w = weaponObj.get()) {
        take(WeaponSwayComponent, w->getComponent<shooter::WeaponSway>());
        WeaponRackComponent = w->getComponent<shooter::WeaponRack>();
    }
    AnimatorComponent = object().getComponent<anim::Animator>();
    CameraComponent_ = mainCameraTransform ? mainCameraTransform->getComponent<render::Camera>() : nullptr;
    baseFieldOfView = static_cast<float>(setting(Setting::FieldOfView));
    fieldOfView = baseFieldOfView;
    findPlayerBody();
    currentDistance = 0;
    zoomDistance = 0;
    offsetAmt = offset;
    // The eye starts where it belongs; damping up from the feet showed as a rise in the first frames.
    if (const shooter::PlayerMotor* m = PlayerMotorComponent.get()) dampOrg = m->eyeHeightTarget;
}

// Everything the per-frame procedure needs; a missing piece is a scene-data
// fault, reported once, and the frame is skipped.
bool CameraControl::resolved() const {
    // The chain stops at the first missing piece, so a second one is reported only once the first
    // is there. Parts that may be absent (animator, render camera, player body, origin shifter,
    // current weapon) are not listed and are tested where they are used.
    bool ok = need(playerObj, "playerObj") && need(rig_, "the camera rig (parent object)") &&
              need(PlayerVitalsComponent, "PlayerVitalsComponent") &&
              need(PlayerMotorComponent, "PlayerMotorComponent") &&
              need(AimDownSightsComponent, "AimDownSightsComponent") && need(InputComponent, "InputComponent") &&
              need(MouseLookComponent, "MouseLookComponent") && need(ViewAnimRigComponent, "ViewAnimRigComponent") &&
              need(WeaponRackComponent, "WeaponRackComponent") && need(WeaponSwayComponent, "WeaponSwayComponent") &&
              need(mainCameraTransform, "mainCameraTransform");
    return ok;
}

// The body on the player, once it is there; the body shows itself from our mode.
void CameraControl::findPlayerBody() {
    // Called at set-up and again each frame, so a body added later is still picked up; once found,
    // the search ends here.
    if (PlayerBodyComponent || !playerObj) return;
    PlayerBodyComponent = playerObj->getComponent<shooter::PlayerBody>();
    if (shooter::PlayerBody* body = PlayerBodyComponent.get()) {
        PlayerBodyObj = body->model;
        body->thirdPersonActive = thirdPersonActive;
    }
}

// ---- Per frame ----------------------------------------------------------------------

void CameraControl::onLateTick() {
    // The player's options, read each frame so a change in the settings screen shows at once.
    baseFieldOfView = static_cast<float>(setting(Setting::FieldOfView));
    if (shooter::LookController* look = MouseLookComponent.get()) look->aimAssistTouch = setting(Setting::AimAssist) != 0;
    // What the player side published since our last frame.
    findPlayerBody();
    if (const shooter::PlayerBody* body = PlayerBodyComponent.get()) constantLooking = body->constantLooking;
    if (const shooter::PlayerMotor* motor = PlayerMotorComponent.get()) {
        viewUnderwater = motor->cameraUnderwater;
        // A new teleport stamp becomes movingTime, which turns follow smoothing off for 0.75
        // seconds: after a teleport at 12.0 the view sticks to the player until 12.75 instead of
        // gliding across the gap. The stamp is compared, so one teleport counts once.
        if (motor->teleportTime != seenTeleportTime_) movingTime = seenTeleportTime_ = motor->teleportTime;
    }
    step();
    // The body reads the mode in its next tick.
    if (shooter::PlayerBody* body = PlayerBodyComponent.get()) body->thirdPersonActive = thirdPersonActive;
}

void CameraControl::step() {
    const core::Time& t = world().time();
    float now = static_cast<float>(t.time);
    float dt = t.deltaTime, sdt = t.smoothDeltaTime, ts = t.timeScale;
    // Tested ahead of the pause gate because landingDip uses the motor, the vitals and the aim
    // component as well.
    if (!resolved()) return;

    // 1. Pause gate: nothing moves, only the landing dip runs.
    if (ts <= 0 || dt <= 0 || sdt <= 0 || now <= 0) {
        // The gate also protects the code below, which divides by the time scale. With a delta of
        // 0 the dip gains nothing and keeps its depth while its time window lasts.
        landingDip(now, dt);
        return;
    }
    shooter::PlayerMotor& motor = *PlayerMotorComponent;
    shooter::PlayerVitals& vitals = *PlayerVitalsComponent;
    core::Transform& player = playerObjTransform->transform();

    // 2. to 5.
    CurrentWeaponUnitComponent = WeaponRackComponent->currentWeapon;
    // Both mode rules run before the follow target, which depends on the mode. scopeRule goes last
    // and so has the final word: a toggle to third person while aiming a ready weapon that demands
    // first person is undone in the same frame.
    if (allowThirdPerson) cameraToggle(now, dt);
    scopeRule(now);
    // firstPersonStep adds CameraAnglesAnim to the view each frame, so it is cleared once the
    // animation state is over 99 percent played; a leftover angle would go on turning the view.
    if (anim::Animator* a = AnimatorComponent.get(); a && a->currentStateNormalizedTime(0) > 0.99f)
        CameraAnglesAnim = math::Vec3(0.0f);

    // 6. Follow target.
    targetPos = thirdPersonActive ? player.position() : player.position() + player.right() * motor.leanOffset;

    // 7. Follow smoothing.
    float smoothTime;
    if (OriginShifterComponent && now < OriginShifterComponent->lastShiftTime + 0.1f * ts) {
        // Just after an origin shift the old follow point is in the old coordinates. Putting it on
        // the player leaves the damping below no more than the lean to cover.
        tempLerpPos = player.position();
        smoothTime = lerpSpeedAmt;
    } else if (now < movingTime + 0.75f) {
        lerpSpeedAmt = 0;
        smoothTime = 0;
    } else {
        core::SceneObject* parent = playerObjTransform->parent();
        // The player's usual parent is none while the rig is detached, and the motor's main object
        // otherwise. Under another parent the smoothing time heads for 0.01, so the view follows
        // almost rigidly.
        bool normalPlace = vitals.rigDetached ? parent == nullptr : parent == motor.mainObj.get();
        // The smoothing time itself moves by dt, one second per second. After a teleport set it to
        // 0, a camSmoothSpeed of 0.1 is reached 0.1 seconds after smoothing resumes, so the lag
        // comes back gradually.
        lerpSpeedAmt = math::moveTowards(lerpSpeedAmt, normalPlace ? camSmoothSpeed : 0.01f, dt);
        smoothTime = lerpSpeedAmt;
    }
    tempLerpPos = damp(tempLerpPos, targetPos, dampVel, smoothTime, sdt);

    // 8. Eye height.
    dampOrg = damp(dampOrg, motor.eyeHeightTarget, dampVelocity, motor.eyeSmoothTime, sdt);

    // 9. Stance offset.
    float factor = (motor.crouched && motor.moving)    ? 0.5f
                   : motor.prone                       ? -0.7f
                   : (motor.swimming && vitals.zoomed) ? -0.3f
                                                       : 0.0f;
    // The first matching case wins, so crouching on the move comes before prone. With offsetAmt.y
    // at 2, it gives 2 * 0.5 = 1, and prone gives 2 * -0.7 = -1.4. Only the third-person pivot
    // uses the result; first person gets its stance from dampOrg.
    stancePos = offsetAmt.y * factor;
    stancePosAmt = math::lerp(stancePosAmt, stancePos, 4 * dt);

    // 10. Camera point.
    if (thirdPersonActive) {
        camPos = tempLerpPos + player.up() * stancePosAmt;
    } else {
        const shooter::ViewAnimRig& va = *ViewAnimRigComponent;
        const shooter::AimDownSights& ads = *AimDownSightsComponent;
        // The bob offset is scaled by the aim component's own amount, sideways along the player's
        // right and vertically along the world's up.
        camPos = tempLerpPos + player.right() * (va.camPositionOffset.x * ads.camPositionBob.x) +
                 math::Vec3(0, dampOrg + va.camPositionOffset.y * ads.camPositionBob.y, 0);
    }

    // 11. Mode step, the aim's zoom, 12. landing dip.
    if (thirdPersonActive)
        thirdPersonStep(now, dt, sdt, ts);
    else
        firstPersonStep(dt);
    // Runs after the mode step because a glide back to first person can end there; the field of
    // view then already follows the new mode in this frame.
    aimZoom(dt);
    landingDip(now, dt);
}

void CameraControl::cameraToggle(float now, float dt) {
    const shooter::InputState& in = *InputComponent;
    // In third person a press only arms the tap. Holding it for more than 0.2 seconds without
    // aiming turns the orbit on, and letting go inside the tap window starts the glide to first
    // person. At 60 frames per second that window is 30 / 60 = 0.5 seconds.
    if (in.cameraToggleDown) {
        tpPressTime = now;
        tpPressState = false;
        if (!thirdPersonActive) {
            // A press in first person switches at once and uses up the press.
            tpPressState = true;
            thirdPersonActive = true;
        }
    }
    if (in.cameraToggleHeld) {
        if (now > tpPressTime + 0.2f && !PlayerVitalsComponent->zoomed) rotating = true;
    } else {
        // The tap window is 30 frame deltas: measured in frames, not seconds.
        if (now < tpPressTime + 30 * dt && !tpPressState) {
            // Reached when the view went to first person while the button was down, as scopeRule
            // can cause. A press that began in first person has tpPressState set already and does
            // not get here.
            if (!thirdPersonActive)
                thirdPersonActive = true;
            else if (allowFirstPerson && !tpSwitching)
                tpSwitching = true;
        }
        rotating = false;
        // idleRotating still holds last frame's answer. An orbit that ended with the player
        // standing still keeps the look's yaw, so the heading is not restored in thirdPersonStep.
        if (idleRotating) rotated = false;
        // Uses up the tap; otherwise each further frame inside the window would count as another
        // one.
        tpPressState = true;
    }
}

bool CameraControl::weaponReady(float now) const {
    const shooter::WeaponUnit* w = CurrentWeaponUnitComponent.get();
    // No weapon counts as not ready. With a switch at 10.0 and a readyTime of 0.5, the weapon is
    // ready just after 10.5. Callers may use the current weapon without a null test once this is
    // true.
    return w && WeaponRackComponent->lastSwitchTime + w->readyTime < now;
}

void CameraControl::aimZoom(float dt) {
    float now = static_cast<float>(world().time().time);
    shooter::WeaponUnit* w = CurrentWeaponUnitComponent.get();
    // Another weapon comes up from its rest, not from the last one's sights.
    if (w != aimWeapon_.get()) {
        aimWeapon_ = w;
        aimProgress_ = 0;
    }
    // The third-person zoom's rule: aiming a ready weapon that is not swinging.
    bool up = w && PlayerVitalsComponent->zoomed && weaponReady(now) && w->meleeSwingDelay == 0 && !w->isMelee &&
              !w->reloading;
    float time = w ? w->aimTime : 0;
    // Moves linearly by the share of aimTime that has passed: with aimTime 0.25 and a frame of
    // 0.05 the step is 0.2, five frames in all. An aimTime of 0 jumps to the end, which also
    // avoids dividing by it.
    aimProgress_ = time > 0 ? math::moveTowards(aimProgress_, up ? 1.0f : 0.0f, dt / time) : (up ? 1.0f : 0.0f);
    // Progress 0.25 gives 0.0625 * 2.5 = 0.156, and 0.5 gives 0.5; 0 and 1 stay as they are.
    float aim = aimProgress_ * aimProgress_ * (3 - 2 * aimProgress_); // eased in and out
    float zoomed = (w && w->aimFieldOfView > 0) ? w->aimFieldOfView : baseFieldOfView;
    // The limits keep half the angle strictly between 0 and 90 degrees, where the tangents below
    // are finite and the divisor is not 0.
    float base = math::clamp(baseFieldOfView, 1.0f, 179.0f);
    // Aiming never widens the view, whatever field of view the player chose.
    zoomed = std::min(math::clamp(zoomed, 1.0f, 179.0f), base);
    // Third person keeps the unzoomed field, because there aiming moves the camera nearer instead.
    // The aim progress still runs.
    fieldOfView = thirdPersonActive ? base : math::lerp(base, zoomed, aim);
    if (render::Camera* cam = CameraComponent_.get()) cam->fieldOfView = fieldOfView;
    shooter::AimDownSights& ads = *AimDownSightsComponent;
    ads.aimAmount = aim;
    // Needs `up` as well as the progress, so the scope goes the moment aiming stops, while the
    // field of view is still easing back.
    ads.scoped = w && w->fpViewWhenAiming && up && !thirdPersonActive && aimProgress_ >= scopeAt;
    // The look turns the view as far on screen zoomed as unzoomed.
    float half = math::kDeg2Rad * 0.5f;
    // With a base of 60 and a zoomed field of 30 degrees this is tan 15 / tan 30 = 0.268 / 0.577,
    // about 0.46. In third person the two fields are equal and the factor is 1.
    MouseLookComponent->zoomSensitivity = std::tan(half * fieldOfView) / std::tan(half * base);
}

void CameraControl::scopeRule(float now) {
    const shooter::WeaponUnit* w = CurrentWeaponUnitComponent.get();
    if (!w || !w->fpViewWhenAiming) {
        // Changing to a weapon without this demand drops the pending return, and the view stays in
        // the mode it is in.
        tpScopeState = false;
        return;
    }
    bool aiming = PlayerVitalsComponent->zoomed;
    if (aiming && thirdPersonActive && weaponReady(now)) {
        thirdPersonActive = false;
        // Remembers that the rule, not the player, left third person. Only then does the end of
        // aiming bring third person back; a player who was already in first person stays there.
        tpScopeState = true;
    }
    if (tpScopeState && !aiming) {
        tpScopeState = false;
        thirdPersonActive = true;
    }
}

// ---- First person -------------------------------------------------------------------

void CameraControl::firstPersonStep(float dt) {
    // tpState is still set on the first frame after third person, so the hand-over runs before the
    // rig and the camera are placed.
    if (tpState) returnToFirstPerson(static_cast<float>(world().time().time));
    core::Transform& own = myTransform->transform();
    core::Transform& rig = rig_->transform();
    const shooter::AimDownSights& ads = *AimDownSightsComponent;
    const shooter::PlayerMotor& motor = *PlayerMotorComponent;
    float ts = world().time().timeScale;

    // The rig goes first: a camera hanging below it would be carried off camPos if the rig moved
    // afterwards.
    rig.setPosition(camPos);
    mainCameraTransform->transform().setPosition(camPos);
    MouseLookComponent->thirdPerson = false;

    if (world().time().timeSinceSceneLoad() < 1)
        returnSpeedAmt = 32;
    else
        returnSpeedAmt = viewUnderwater ? ads.underwaterRollReturnSpeed : ads.rollReturnSpeed;

    if (motor.sprinting) {
        rollAmt = ads.sprintStrafeRoll;
        // At normal speed (1 - ts) is 0, so sprinting has no look roll. At half speed the factor
        // is 0.5 * -1000 = -500 here, against -250 for walking above water.
        lookRollAmt = (1 - ts) * -1000 * ads.slowMoLookRoll;
    } else {
        rollAmt = ads.walkStrafeRoll;
        if (viewUnderwater)
            lookRollAmt = -100 * ads.underwaterLookRoll;
        else if (ts < 1)
            lookRollAmt = (1 - ts) * -500 * ads.slowMoLookRoll;
        else
            lookRollAmt = -100 * ads.lookRoll;
    }

    // Pulls the rotation back towards rest before the new offsets are added: with a return speed
    // of 4 and a frame of 0.02 seconds, by 8 percent. Without it the angles added below would pile
    // up from frame to frame.
    own.setLocalRotation(math::slerp(own.localRotation(), kIdentity, dt * returnSpeedAmt));
    // Scales the per-frame offsets to a rate of 75 frames per second: 1 at that rate, 1.25 at 60.
    // The clamp limits what a frame longer than a second can add.
    deltaAmt = math::clamp(dt, 0.0f, 1.0f) * 75;

    math::Vec3 e = own.localEulerAngles();
    math::Vec3 a = ViewAnimRigComponent->camAngleOffset;
    math::Vec3 b = ads.camAngleBob;
    const math::Vec3& A = CameraAnglesAnim;
    float D = deltaAmt, R = returnSpeedAmt;
    // Pitch takes the y components of the offsets and bobs, yaw their x components.
    float x = e.x - a.y * b.y * D + D * A.x;
    float y = e.y - a.x * b.x * D + D * A.y;
    // Lean and strafe roll carry the same dt * R as the pull towards rest, so the two balance at
    // an angle that does not depend on the return speed: a leanAmt of 1 held alone settles near -3
    // degrees.
    float z = e.z - a.z * b.z * D + D * A.z - 3 * motor.leanAmt * dt * R - motor.inputX * rollAmt * dt * R -
              ads.sideAmt * lookRollAmt * dt * R;
    tempCamAngles = math::euler(x, y, z);
    own.setLocalRotation(tempCamAngles);
}

void CameraControl::returnToFirstPerson(float now) {
    shooter::LookController& look = *MouseLookComponent;
    look.movedStamp = now;
    // The look is off while the rotation and its own angles are replaced, and on again before the
    // angles are handed over.
    look.setEnabled(false);
    // Starts from the orbit's last angles, so the view direction carries over. The euler pitch has
    // the opposite sign to the look's.
    rig_->transform().setRotation(math::euler(-vertical, horizontal, 0));
    mainCameraTransform->transform().setRotation(rig_->transform().rotation());
    look.setEnabled(true);
    look.yaw = horizontal;
    look.pitch = vertical;
    look.lookDeltaX = 0;
    // `vertical` already contains recoilX, and the pitch has just been set from it; keeping the
    // recoil would count it twice.
    look.recoilX = 0;
    look.recoilY = 0;
    look.yawRotation = look.pitchRotation = look.baseRotation = kIdentity;
    WeaponSwayComponent->setEnabled(true);
    WeaponSwayComponent->localRaise = 0;
    WeaponSwayComponent->localSide = 0;
    tpState = false;
}

// ---- Third person -------------------------------------------------------------------

void CameraControl::thirdPersonStep(float now, float dt, float sdt, float ts) {
    shooter::LookController& look = *MouseLookComponent;
    shooter::PlayerMotor& motor = *PlayerMotorComponent;
    shooter::PlayerVitals& vitals = *PlayerVitalsComponent;
    const shooter::InputState& in = *InputComponent;
    core::Transform& rig = rig_->transform();
    core::Transform& cam = mainCameraTransform->transform();
    core::Transform& player = playerObjTransform->transform();

    // 1. Entry.
    if (!tpState) {
        look.movedStamp = now;
        look.yaw = rig.eulerAngles().y;
        camRotation = rig.rotation();
        currentDistance = 0;
        zoomDistance = maxZoom * 0.65f;
        // Starts a little short of the switch distance, more so when sprinting, and then eases out
        // to zoomDistance. With maxZoom 4 that first goal is 4 * 0.65 = 2.6.
        smoothedDistance = tpModeSwitchZoomDist - (motor.sprinting ? 0.35f : 0.2f);
        WeaponSwayComponent->setEnabled(false);
        tpState = true;
    }
    // 2. and 3.
    if (core::SceneObject* w = weaponObj.get()) w->transform().setRotation(cam.rotation());
    look.thirdPerson = true;
    // The look pitch itself stays in the orbit's range, not only the orbit's copy of it.
    look.orbitMinPitch = verticalMin;
    look.orbitMaxPitch = verticalMax;
    horizontal = look.yaw;
    vertical = look.pitch + look.recoilX;
    // Clamped after the recoil is added, so a kick cannot push the orbit past its limits.
    vertical = ClampAngle(vertical, verticalMin, verticalMax);
    horizontal = ClampAngle(horizontal, -360, 360);

    // 4. to 7.
    smoothedDistance = math::lerp(smoothedDistance, zoomDistance, sdt * 9);
    targetPos2 = camPos + player.up() * offsetAmt.y * 1.25f;
    // At normal speed and 60 frames per second the share covered is 0.35 a frame. Dividing by ts
    // raises it in slow motion and relies on the pause gate having ruled out 0.
    camRotation = math::slerp(camRotation, math::euler(-vertical, horizontal, 0), sdt * 0.35f * 60 / ts);
    // Dividing by the distance keeps the sideways shift the same at any zoom: with offsetAmt.x 0.5
    // and a distance of 2 the part is -0.25, which times 2 is -0.5 again. At distance 0 the last
    // direction stays in use.
    if (smoothedDistance != 0) direction = camRotation * math::Vec3(-offsetAmt.x / smoothedDistance, 0, -1);

    if (tpSwitching) {
        // 8. The glide back to first person.
        // The glide ends at the head the first-person view takes over from:
        // fpZoomHeadHeight is its height above the feet standing, a lower
        // stance lowers it as far as the eye, and the stance offset that the
        // third-person pivot carries is taken back out.
        float head = fpZoomHeadHeight - motor.standEyeHeight + dampOrg - stancePosAmt;
        offsetAmt.x = math::lerp(offsetAmt.x, 0.0f, sdt * 6);
        offsetAmt.y = math::lerp(offsetAmt.y, head, sdt * 6);
        zoomDistance = tpModeSwitchZoomDist;
        currentDistance = damp(currentDistance, 0, distanceVelocity, 0.075f, dt);
        // The distance only approaches its goal, so the glide ends within 0.2 of it: for a switch
        // distance of 0.5, below 0.7.
        if (smoothedDistance < tpModeSwitchZoomDist + 0.2f) {
            smoothedDistance = targetDistance = currentDistance = zoomDistance = 0;
            if (shooter::PlayerBody* body = PlayerBodyComponent.get()) body->lastFirstPersonSwitch = now;
            // This frame is still placed as third person below, now at distance 0 and so at the
            // height the glide reached. firstPersonStep takes over in the next frame.
            thirdPersonActive = false;
            tpSwitching = false;
        }
    } else {
        // 9. Distance with collision and zoom.
        targetDistance = AdjustLineOfSight(targetPos2, direction);
        // A correction added to smoothedDistance, zero or negative at an obstacle. Moves are
        // damped, but the cap lets the camera lag at most 0.5 behind the corrected distance, so it
        // does not linger inside a wall: for a correction of -1.8 it is at -1.3 or below at once.
        currentDistance =
            std::min(targetDistance + 0.5f, damp(currentDistance, targetDistance, distanceVelocity, 0.15f, dt));
        // Brings the pivot back to its full offset after a glide drew it in towards the head.
        offsetAmt.x = math::lerp(offsetAmt.x, offset.x, sdt * 6);
        offsetAmt.y = math::lerp(offsetAmt.y, offset.y, sdt * 6);
        if (vitals.zoomed) {
            if (!zoomState) {
                zoomState = true;
                // Saved once as aiming starts. Saving in later frames would record minZoom and
                // lose the distance to return to.
                previousZoomDist = zoomDistance;
            }
            if (weaponReady(now) && CurrentWeaponUnitComponent->meleeSwingDelay == 0) zoomDistance = minZoom;
        } else {
            if (zoomState) {
                zoomState = false;
                zoomDistance = previousZoomDist;
            }
            // The wheel zooms only while the orbit button is held. An axis value of 0.1 takes 0.5
            // off the distance, within minZoom and maxZoom.
            if (rotating)
                zoomDistance =
                    math::clamp(zoomDistance + input::TouchInput::getAxis("Mouse Scroll Wheel") * -5, minZoom, maxZoom);
        }
    }

    // 10. Orbit on its own, or ride the rig.
    const shooter::WeaponUnit* weapon = CurrentWeaponUnitComponent.get();
    // Holding the button always orbits. Otherwise the player must be idle: no movement, attack,
    // throw, constant looking or aiming, and at least 0.1 seconds since the weapon's release time.
    // In orbit the camera moves and the rig stays; else the rig moves.
    bool orbit = rotating || (in.moveX == 0 && in.moveY == 0 && !in.fireHeld && !in.grenadeHeld && !in.meleePressed &&
                              (!weapon || now >= weapon->releaseTime + 0.1f) && !WeaponRackComponent->offhandThrowing &&
                              !constantLooking && !vitals.zoomed);
    core::Transform* placed;
    if (orbit) {
        // angleState is true while the rig is being ridden, so each change between the two ways
        // does its set-up once.
        if (angleState) {
            rig.setRotation(cam.rotation());
            angleState = false;
        }
        idleRotating = true;
        if (rotating && (in.moveX != 0 || in.moveY != 0)) {
            rotated = true;
            idleRotating = false;
        }
        look.idleOrbit = true;
        cam.setRotation(camRotation);
        placed = &cam;
    } else {
        if (!angleState) {
            if (rotated) {
                // After orbiting on the move, the look returns to the rig's heading instead of
                // taking over the direction the orbit had turned to.
                look.yaw = rig.eulerAngles().y;
                rotated = false;
            }
            // Done before the rig is turned and placed: a camera below the rig is left with no
            // offset of its own, so moving the rig puts it exactly where it belongs.
            cam.setPosition(rig.position());
            cam.setRotation(rig.rotation());
            angleState = true;
        }
        idleRotating = false;
        look.idleOrbit = false;
        rig.setRotation(camRotation);
        placed = &rig;
    }

    // 11. and 12.
    placed->setPosition(camPos + direction * (currentDistance + smoothedDistance) + player.up() * offsetAmt.y);
    if (!motor.moving) {
        AimDownSightsComponent->sideAmt = 0;
        AimDownSightsComponent->raiseAmt = 0;
    }
}

float CameraControl::AdjustLineOfSight(math::Vec3 origin, math::Vec3 dir) {
    physics::PhysicsWorld* phys = physics::physicsWorld();
    if (!phys) return 0;
    physics::RaycastHit hit;
    // Returns a correction, not a distance: 0 when the way is clear or there is no physics world.
    // The direction is normalised because its sideways part makes it longer than 1, and the sphere
    // is swept over the full zoom distance.
    if (!phys->sphereCast(origin, sphereSizeTpCol, math::normalized(dir), zoomDistance, hit,
                          static_cast<physics::LayerMask>(clipMask)))
        return 0;
    const std::string& tag = hit.collider->object().tag;
    if (tag == "Usable" || tag == "NoHitMark") return 0; // such objects never pull the camera in
    // With a zoom of 3, a hit at 1 and a padding of 0.2 this is 1 - 3 + 0.2 = -1.8, which leaves
    // the camera 3 - 1.8 = 1.2 away once the zoom has settled.
    return hit.distance - zoomDistance + rayTestPadding;
}

// ---- Landing dip ----------------------------------------------------------------------

void CameraControl::landingDip(float now, float dt) {
    const shooter::PlayerMotor& motor = *PlayerMotorComponent;
    bool grounded = motor.fallingDistance < 1.25f && !motor.jumping;
    // landState makes one landing give one dip. It is released only off the ground and after the
    // dip's time is over, so a small hop during a dip does not restart it.
    if (grounded && !landState) {
        landStartTime = now;
        landState = true;
    }
    if (!grounded && landState && landStartTime + landTime < now) landState = false;
    if (now < landStartTime + landTime) {
        // A frame counts for 0.1 seconds at most, so a stall cannot throw the view far down.
        float step = landAmt * std::min(0.1f, dt);
        // Down in the first half of landTime, up in the second. With landAmt 1 and landTime 0.4 it
        // reaches about -0.2 and returns; uneven frames can leave a remainder, which the reset to
        // 0 clears.
        landValue += now > landStartTime + landTime * 0.5f ? step : -step;
    } else {
        landValue = 0;
    }
    // A dip of -0.2 lowers the gun by 0.06, or by 0.02 when aiming.
    gunDown = landValue * (PlayerVitalsComponent->zoomed ? 0.1f : 0.3f);
    // Held at 0 for the 0.75 seconds after a teleport in which the follow smoothing is off too.
    AimDownSightsComponent->jumpAmt = now > movingTime + 0.75f ? gunDown : 0;
}

void CameraControl::describe(core::ClassInfo<CameraControl>& c) {
    using C = CameraControl;
    // The strings are the names by which these members are reached from outside, so they must stay
    // the same if a member is renamed. Some values are overwritten here regardless:
    // baseFieldOfView comes from the player's option each frame, and onBegin zeroes zoomDistance
    // and currentDistance.
    c.field("gun", &C::gun)
        .field("playerObj", &C::playerObj)
        .field("weaponObj", &C::weaponObj)
        .field("PlayerMotorComponent", &C::PlayerMotorComponent)
        .field("MouseLookComponent", &C::MouseLookComponent)
        .field("PlayerVitalsComponent", &C::PlayerVitalsComponent)
        .field("WeaponSwayComponent", &C::WeaponSwayComponent)
        .field("ViewAnimRigComponent", &C::ViewAnimRigComponent)
        .field("PlayerBodyObj", &C::PlayerBodyObj)
        .field("PlayerBodyComponent", &C::PlayerBodyComponent)
        .field("constantLooking", &C::constantLooking)
        .field("CameraAnglesAnim", &C::CameraAnglesAnim)
        .field("bobAngles", &C::bobAngles)
        .field("dampOriginX", &C::dampOriginX)
        .field("dampOriginY", &C::dampOriginY)
        .field("allowThirdPerson", &C::allowThirdPerson)
        .field("allowFirstPerson", &C::allowFirstPerson)
        .field("thirdPersonActive", &C::thirdPersonActive)
        .field("camSmoothSpeed", &C::camSmoothSpeed)
        .field("lerpSpeedAmt", &C::lerpSpeedAmt)
        .field("mainCameraTransform", &C::mainCameraTransform)
        .field("movingTime", &C::movingTime)
        .field("targetPos", &C::targetPos)
        .field("camPos", &C::camPos)
        .field("tempLerpPos", &C::tempLerpPos)
        .field("horizontalRotateSpeed", &C::horizontalRotateSpeed)
        .field("verticalRotateSpeed", &C::verticalRotateSpeed)
        .field("offset", &C::offset)
        .field("minZoom", &C::minZoom)
        .field("maxZoom", &C::maxZoom)
        .field("verticalMin", &C::verticalMin)
        .field("verticalMax", &C::verticalMax)
        .field("tpPressTime", &C::tpPressTime)
        .field("rotating", &C::rotating)
        .field("zoomDistance", &C::zoomDistance)
        .field("sphereSizeTpCol", &C::sphereSizeTpCol)
        .field("rayTestPadding", &C::rayTestPadding)
        .field("currentDistance", &C::currentDistance)
        .field("fpZoomHeadHeight", &C::fpZoomHeadHeight)
        .field("tpModeSwitchZoomDist", &C::tpModeSwitchZoomDist)
        .field("viewUnderwater", &C::viewUnderwater)
        .field("clipMask", &C::clipMask)
        .field("baseFieldOfView", &C::baseFieldOfView)
        .field("fieldOfView", &C::fieldOfView)
        .field("scopeAt", &C::scopeAt)
        // Private state, for the inspector and the runner's dump step.
        .field("smoothedDistance", &C::smoothedDistance)
        .field("targetDistance", &C::targetDistance)
        .field("landValue", &C::landValue)
        .field("gunDown", &C::gunDown)
        .field("stancePosAmt", &C::stancePosAmt)
        .field("dampOrg", &C::dampOrg)
        .field("tpState", &C::tpState)
        .field("tpSwitching", &C::tpSwitching)
        .field("angleState", &C::angleState)
        .field("offsetAmt", &C::offsetAmt);
}

} // namespace rl::game
