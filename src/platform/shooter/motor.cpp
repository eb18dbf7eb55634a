/*
 * Turns the player's controls into capsule movement and keeps the world near the origin.
 * InputState copies the touch controls into plain fields, and PlayerMotor reads just those fields,
 * so something else can drive the player when readFromTouchInput is off. A motor tick settles the
 * stance, resizes the capsule, works out a velocity and sweeps the capsule through the world. It
 * then corrects the velocity by what really moved and updates fall distance, eye height and lean,
 * in that order because the later steps use the earlier results. OriginShifter works in the late
 * tick, moving the root objects together when its own object strays too far.
 */
#include "platform/shooter/motor.h"

#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/shooter/common.h"
#include "platform/shooter/view_rig.h"
#include "platform/shooter/vitals.h"

#include <algorithm>
#include <cmath>

namespace rl::shooter {

using namespace detail;
using core::SceneObject;
using math::Vec3;

// ---- InputState --------------------------------------------------------------------

void InputState::onTick() {
    // With the switch off the fields are left as they are, one-frame presses included, so whoever
    // writes them must also clear them.
    if (!readFromTouchInput) return;
    using input::TouchInput;
    // The move axes are limited to a full stick, while the look values below may be as large as
    // they come; both turn NaN or infinity into 0.
    moveX = math::clamp(finiteOr0(TouchInput::getAxis("Horizontal")), -1.0f, 1.0f);
    moveY = math::clamp(finiteOr0(TouchInput::getAxis("Vertical")), -1.0f, 1.0f);
    lookX = finiteOr0(TouchInput::getAxis("Mouse X"));
    lookY = finiteOr0(TouchInput::getAxis("Mouse Y"));

    fireHeld = TouchInput::getButton("Fire");
    firePressed = TouchInput::getButtonDown("Fire");
    aimHeld = TouchInput::getButton("Aim");
    jumpPressed = TouchInput::getButtonDown("Jump");
    crouchPressed = TouchInput::getButtonDown("Crouch");
    pronePressed = TouchInput::getButtonDown("Prone");
    sprintHeld = TouchInput::getButton("Sprint");
    reloadPressed = TouchInput::getButtonDown("Reload");
    usePressed = TouchInput::getButtonDown("Use");
    grenadeHeld = TouchInput::getButton("Grenade");
    meleePressed = TouchInput::getButtonDown("Melee");
    cameraToggleHeld = TouchInput::getButton("Camera");
    cameraToggleDown = TouchInput::getButtonDown("Camera");
    weaponNextPressed = TouchInput::getButtonDown("Weapon");

    // -1 means no choice this tick. Key 1 gives 0 and key 9 gives 8; if two go down together, the
    // lower one wins.
    selectWeapon = -1;
    for (int code = 49; code <= 57; ++code) // the number keys 1..9
        if (TouchInput::getKeyDown(code)) {
            selectWeapon = code - 49;
            break;
        }
    // Right is positive and left negative; holding both cancels to 0.
    leanInput = (TouchInput::getButton("LeanRight") ? 1.0f : 0.0f) - (TouchInput::getButton("LeanLeft") ? 1.0f : 0.0f);

    // The runner's axes hold their last value, so only a change is an aim.
    float ay = finiteOr0(TouchInput::getAxis("Aim Yaw")), ap = finiteOr0(TouchInput::getAxis("Aim Pitch"));
    // The comparison must come before the new values are stored, or no change would ever be seen.
    aimChanged = ay != aimYaw || ap != aimPitch;
    aimYaw = ay;
    aimPitch = ap;
}

void InputState::describe(core::ClassInfo<InputState>& c) {
    using C = InputState;
    c.field("moveX", &C::moveX)
        .field("moveY", &C::moveY)
        .field("lookX", &C::lookX)
        .field("lookY", &C::lookY)
        .field("fireHeld", &C::fireHeld)
        .field("firePressed", &C::firePressed)
        .field("aimHeld", &C::aimHeld)
        .field("jumpPressed", &C::jumpPressed)
        .field("crouchPressed", &C::crouchPressed)
        .field("pronePressed", &C::pronePressed)
        .field("sprintHeld", &C::sprintHeld)
        .field("reloadPressed", &C::reloadPressed)
        .field("usePressed", &C::usePressed)
        .field("grenadeHeld", &C::grenadeHeld)
        .field("meleePressed", &C::meleePressed)
        .field("cameraToggleDown", &C::cameraToggleDown)
        .field("cameraToggleHeld", &C::cameraToggleHeld)
        .field("weaponNextPressed", &C::weaponNextPressed)
        .field("selectWeapon", &C::selectWeapon)
        .field("leanInput", &C::leanInput)
        .field("aimYaw", &C::aimYaw)
        .field("aimPitch", &C::aimPitch)
        .field("aimChanged", &C::aimChanged)
        .field("readFromTouchInput", &C::readFromTouchInput);
}

// ---- PlayerMotor -------------------------------------------------------------------

float PlayerMotor::capsuleHeight() const {
    if (swimming) return standHeight;
    return prone ? proneHeight : (crouched ? crouchHeight : standHeight);
}

float PlayerMotor::stanceEyeHeight() const {
    // Swimming outranks both low stances, and prone outranks crouched, the same order as in
    // capsuleHeight.
    float aboveFeet = swimming ? swimEyeHeight : prone ? proneEyeHeight : crouched ? crouchEyeHeight : standEyeHeight;
    // feetHeight is measured from the object's origin, so the result is too: feet at -1 and eyes
    // 1.6 above them give 0.6.
    return feetHeight + aboveFeet;
}

void PlayerMotor::applyCapsuleHeight() {
    physics::CapsuleCollider* c = capsule.get();
    if (!c) return;
    // Below two radii the capsule is a sphere; keep the feet where they are.
    float h = std::max(capsuleHeight(), 2 * c->radius);
    float hs = std::max(standHeight, 2 * c->radius);
    c->height = h;
    // Half the lost height comes off the centre, which leaves the bottom in place. With a base
    // centre of 0, shrinking from 2 to 1.2 moves the centre to -0.4, and the feet stay at -1.
    c->center.y = baseCenterY_ - (hs - h) * 0.5f;
}

bool PlayerMotor::hasHeadroom(float height) const {
    const physics::CapsuleCollider* c = capsule.get();
    physics::PhysicsWorld* phys = physics::physicsWorld();
    // The collider's present height is the starting point, so this must be asked before
    // applyCapsuleHeight changes it. Shrinking needs no room, and with no capsule or physics world
    // nothing can block.
    if (!c || !phys || height <= c->height) return true;
    float r = c->radius;
    Vec3 feet = transform().position() + Vec3(0, c->center.y - c->height * 0.5f, 0);
    // Just the space the capsule would grow into is tested, by spheres half a radius apart. With
    // radius 0.4, growing from 1.2 to 2 tests centres at 1.0, 1.2, 1.4 and 1.6 above the feet.
    float from = c->height - r, to = height - r; // heights of the top sphere's centre
    std::vector<physics::Collider*> found;
    // Spheres a little thinner than the capsule, so touching walls do not count.
    for (float y = from + r * 0.5f;; y = std::min(to, y + r * 0.5f)) {
        phys->overlapSphere(feet + Vec3(0, y, 0), r * 0.9f, found, maskOf(groundMask), physics::TriggerHits::Ignore);
        // The player's own colliders and the lean collider overlap this space themselves and must
        // not count as a ceiling.
        for (physics::Collider* o : found)
            if (!isUnder(&o->object(), &object()) && o != leanCollider.get()) return false;
        if (y >= to) break;
    }
    return true;
}

Vec3 PlayerMotor::desiredVelocity() const {
    math::Vec2 in(inputX, inputY);
    // A full diagonal (1, 1) becomes about 0.71 on each axis, so it is no faster than straight
    // ahead; a half-pushed stick keeps its smaller length.
    if (glm::length(in) > 1) in = glm::normalize(in);
    float speed = swimming    ? swimSpeed
                  : prone     ? proneSpeed
                  : crouched  ? crouchSpeed
                  : sprinting ? sprintSpeed
                              : walkSpeed;
    if (swimming) {
        // Swimming goes where the view looks, up and down included.
        math::Quat view = look ? math::euler(-look->pitch, look->yaw, 0) : transform().rotation();
        // The look pitch was negated for this rotation because a negative angle tips the view up
        // here.
        return (math::forward(view) * in.y + math::right(view) * in.x) * speed;
    }
    // Yaw alone is used, so a tilted player object still walks level.
    float yawDeg = transform().eulerAngles().y;
    math::Quat yawRot = math::euler(0, yawDeg, 0);
    return (math::forward(yawRot) * in.y + math::right(yawRot) * in.x) * speed;
}

void PlayerMotor::onBegin() {
    if (!capsule) capsule = object().getComponent<physics::CapsuleCollider>();
    // A reference set in the scene data wins, then an InputState on this object, then one found in
    // the world.
    if (!input) input = object().getComponent<InputState>();
    if (!input) input = world().findComponent<InputState>();
    if (!look) look = lookFor(world(), &object());
    vitals_ = object().getComponent<PlayerVitals>();
    if (physics::CapsuleCollider* c = capsule.get()) {
        // The feet stay where the scene's capsule has them, whatever its height.
        feetHeight = c->center.y - std::max(c->height, 2 * c->radius) * 0.5f;
        // With the scene's capsule centred at 0 and 2 high the feet are at -1; a standHeight of
        // 1.8 then puts the standing centre at -0.1. applyCapsuleHeight works from this value, so
        // it runs afterwards.
        baseCenterY_ = feetHeight + std::max(standHeight, 2 * c->radius) * 0.5f;
    }
    applyCapsuleHeight();
    // The lean collider belongs to the player and would otherwise push against its own capsule.
    if (physics::PhysicsWorld* phys = physics::physicsWorld(); phys && capsule && leanCollider)
        phys->ignoreCollision(*capsule, *leanCollider);
    // The fall is measured from the starting height, so a player placed in the air has that drop
    // counted.
    fallStartY_ = transform().position().y;
    wasGrounded_ = false;
    eyeHeightTarget = feetHeight + standEyeHeight;
    eyeSmoothTime = standEyeSmooth;
}

void PlayerMotor::warp(Vec3 position) {
    transform().setPosition(position);
    // Speed and fall state are cleared with the move, or a warp to lower ground would count as a
    // long fall. Ground contact is left for the next tick's sweep to find.
    velocity = Vec3(0.0f);
    fallingDistance = 0;
    fallStartY_ = position.y;
    jumping = false;
    grounded = false;
    wasGrounded_ = false;
}

void PlayerMotor::onTick() {
    const InputState* in = input.get();
    inputX = in ? in->moveX : 0.0f;
    inputY = in ? in->moveY : 0.0f;
    // Past this point the time step is above 0, which the divisions by dt below rely on. The input
    // values above are refreshed even while paused.
    if (paused(world())) return;
    float dt = world().time().deltaTime;
    physics::CapsuleCollider* cap = need(capsule, "capsule");
    physics::PhysicsWorld* phys = physics::physicsWorld();
    if (!cap) return;
    if (!phys) {
        reportMissing("the physics world");
        return;
    }
    bool aiming = (vitals_ && vitals_->zoomed) || (in && in->aimHeld);

    // Stance. Standing up needs room above; in water the player always swims upright.
    swimming = waterVolumes > 0;
    // A copy, so that a jump can be used up by standing up without changing the InputState others
    // may read.
    bool jumpPressed = in && in->jumpPressed;
    if (swimming) {
        if ((crouched || prone) && hasHeadroom(standHeight)) crouched = prone = false;
    } else if (in) {
        // Prone is looked at first, so it wins when both stance buttons go down in one tick. Going
        // lower needs no check; a rise without headroom leaves the stance alone, and the press is
        // not kept for later.
        if (in->pronePressed) {
            if (!prone) {
                prone = true;
                crouched = false;
            } else if (hasHeadroom(standHeight)) {
                prone = false;
            }
        } else if (in->crouchPressed) {
            if (prone) {
                // From prone the crouch button rises just to a crouch, so a gap too low for
                // standing may still allow it.
                if (hasHeadroom(crouchHeight)) {
                    prone = false;
                    crouched = true;
                }
            } else if (crouched) {
                if (hasHeadroom(standHeight)) crouched = false;
            } else {
                crouched = true;
            }
        }
        // Jump from a low stance stands up instead.
        if (jumpPressed && (crouched || prone)) {
            if (hasHeadroom(standHeight)) crouched = prone = false;
            // The press is spent even when there was no room to stand, so a low player never
            // leaves the ground from it.
            jumpPressed = false;
        }
    }
    // After the headroom tests, which need the old height, and before the sweep, which needs the
    // new one.
    applyCapsuleHeight();
    sprinting = in && in->sprintHeld && inputY > 0.1f && !crouched && !prone && !aiming && !swimming;

    // Velocity.
    Vec3 wish = desiredVelocity();
    // Extra downward travel for this tick's sweep, kept out of velocity so it never builds up as
    // falling speed.
    float stick = 0;
    if (swimming) {
        // At 60 ticks a second this closes about 10% of the gap to the wished velocity per tick.
        velocity = math::lerp(velocity, wish, easeStep(6.0f, dt)); // water drag, no gravity
        if (jumpPressed) velocity.y = std::max(velocity.y, swimSpeed);
        jumping = false;
    } else if (grounded) {
        velocity.x = wish.x;
        velocity.z = wish.z;
        velocity.y = 0;
        if (jumpPressed) {
            velocity.y = jumpSpeed;
            jumping = true;
        } else {
            // Hug the ground down slopes up to the slope limit.
            float along = glm::length(math::Vec2(wish.x, wish.z)) * dt;
            // With a 45 degree limit and 0.1 of travel this presses down 0.11. Without it a player
            // walking downhill would leave the ground and switch to air control. The clamp keeps
            // the tangent well short of its jump at 90 degrees.
            stick = along * std::tan(math::clamp(slopeLimit, 0.0f, 80.0f) * math::kDeg2Rad) + 0.01f;
        }
    } else {
        // Some steering in the air, never faster than on the ground.
        math::Vec2 h(velocity.x, velocity.z), w(wish.x, wish.z);
        math::Vec2 d = w - h;
        // With a walkSpeed of 5 the horizontal velocity can change by 10 per second, about 0.17 in
        // a 60 Hz tick. The limit is on the whole change, so no direction steers faster.
        float maxStep = walkSpeed * 2 * dt;
        if (glm::length(d) > maxStep) d = glm::normalize(d) * maxStep;
        velocity.x += d.x;
        velocity.z += d.y;
        velocity.y -= gravity * dt;
    }

    Vec3 motion = velocity * dt - Vec3(0, stick, 0);
    physics::PhysicsWorld::MoveResult r = phys->moveCapsule(*cap, motion, stepHeight, slopeLimit, maskOf(groundMask));

    // What really happened: walls take the horizontal speed, ceilings stop a rise.
    velocity.x = r.moved.x / dt;
    // Just x and z are taken back from the sweep. The vertical part of the move includes the
    // downward press, which is not real speed.
    velocity.z = r.moved.z / dt;
    if (r.hitAbove && velocity.y > 0) velocity.y = 0;
    // A jump's first tick may still touch the ground; without the speed test it would be cancelled
    // at once.
    grounded = r.grounded && velocity.y <= 0;
    if (grounded) {
        velocity.y = 0;
        jumping = false;
    }
    // Taken from the corrected velocity, so pushing against a wall does not count as moving.
    moving = glm::length(math::Vec2(velocity.x, velocity.z)) > 0.1f;

    // Fall height: from the highest point since leaving the ground; it stays
    // for the landing frame and is cleared the frame after.
    float y = transform().position().y;
    if (swimming) {
        // Water ends a fall without a landing, so a drop into it leaves no distance behind.
        fallingDistance = 0;
        fallStartY_ = y;
    } else if (grounded) {
        fallingDistance = wasGrounded_ ? 0 : std::max(0.0f, fallStartY_ - y);
        fallStartY_ = y;
    } else {
        // The start follows the player up while rising: leaving the ground at 3, peaking at 4 and
        // landing at 0 gives a fall of 4.
        fallStartY_ = std::max(fallStartY_, y);
        fallingDistance = std::max(0.0f, fallStartY_ - y);
    }
    // Stored last, because the landing test above needs the previous tick's value.
    wasGrounded_ = grounded;

    // The eye first: the lean looks for walls from it and its point goes down with it.
    eyeHeightTarget = stanceEyeHeight();
    eyeSmoothTime = prone ? proneEyeSmooth : (crouched && !swimming) ? crouchEyeSmooth : standEyeSmooth;
    updateLean(dt);
}

void PlayerMotor::updateLean(float dt) {
    const InputState* in = input.get();
    // Sprinting, swimming or leaving the ground sets the target to 0, so the lean eases back
    // upright even with the button held.
    float target = (in && grounded && !sprinting && !swimming) ? math::clamp(in->leanInput, -1.0f, 1.0f) : 0.0f;
    physics::PhysicsWorld* phys = physics::physicsWorld();
    if (target != 0 && phys && leanDistance > 0) {
        // A wall at the side limits how far the head goes round it.
        Vec3 eye = transform().position() + Vec3(0, eyeHeightTarget, 0);
        Vec3 side = math::normalized(math::projectOnPlane(transform().right(), math::kUp)) * math::sign(target);
        float reach = leanDistance * std::abs(target);
        // The ray runs past the lean by the clearance, so a wall just beyond the head's reach is
        // noticed too.
        phys->raycastAll(eye, side, reach + kLeanClearance, leanHits_, maskOf(groundMask),
                         physics::TriggerHits::Ignore);
        for (const physics::RaycastHit& h : leanHits_) {
            if (isUnder(&h.collider->object(), &object()) || h.collider == leanCollider.get()) continue;
            // The loop stops at the first hit that is not the player's own, which relies on the
            // hits coming nearest first. With a leanDistance of 0.4 and 0.2 of room the target is
            // cut to 0.5, keeping its side.
            float room = std::max(0.0f, h.distance - kLeanClearance);
            target = math::sign(target) * std::min(std::abs(target), room / leanDistance);
            break;
        }
    }
    leanAmt += (target - leanAmt) * easeStep(leanSpeed, dt);
    // The easing alone would only creep towards the target; the snap lets the lean end exactly
    // there.
    if (std::abs(target - leanAmt) < 1e-3f) leanAmt = target;
    leanOffset = leanAmt * leanDistance;
    if (SceneObject* l = leanObj.get()) {
        // The rest position (the standing head) is taken the first time a lean
        // point is seen (scene data may change it); lower stances lower it as
        // far as they lower the eye, so soldiers look for the head where it is.
        if (leanBaseOf_.get() != l) {
            // Taken before the first write below, since a later reading would already include a
            // lean and a drop.
            leanBase_ = l->transform().localPosition();
            leanBaseOf_ = l;
        }
        // Standing gives 0; a crouched eye at 1.0 against a standing one at 1.6 gives -0.6. It
        // uses the target height, not a smoothed one, so the point drops at once with the stance.
        float drop = eyeHeightTarget - (feetHeight + standEyeHeight);
        l->transform().setLocalPosition(leanBase_ + Vec3(leanOffset, drop, 0));
    }
}

void PlayerMotor::describe(core::ClassInfo<PlayerMotor>& c) {
    using C = PlayerMotor;
    c.field("walkSpeed", &C::walkSpeed)
        .field("sprintSpeed", &C::sprintSpeed)
        .field("crouchSpeed", &C::crouchSpeed)
        .field("proneSpeed", &C::proneSpeed)
        .field("swimSpeed", &C::swimSpeed)
        .field("jumpSpeed", &C::jumpSpeed)
        .field("gravity", &C::gravity)
        .field("standHeight", &C::standHeight)
        .field("crouchHeight", &C::crouchHeight)
        .field("proneHeight", &C::proneHeight)
        .field("standEyeHeight", &C::standEyeHeight)
        .field("crouchEyeHeight", &C::crouchEyeHeight)
        .field("proneEyeHeight", &C::proneEyeHeight)
        .field("swimEyeHeight", &C::swimEyeHeight)
        .field("standEyeSmooth", &C::standEyeSmooth)
        .field("crouchEyeSmooth", &C::crouchEyeSmooth)
        .field("proneEyeSmooth", &C::proneEyeSmooth)
        .field("stepHeight", &C::stepHeight)
        .field("slopeLimit", &C::slopeLimit)
        .field("leanDistance", &C::leanDistance)
        .field("leanSpeed", &C::leanSpeed)
        .field("groundMask", &C::groundMask)
        .field("mainObj", &C::mainObj)
        .field("leanObj", &C::leanObj)
        .field("leanCollider", &C::leanCollider)
        .field("capsule", &C::capsule)
        .field("input", &C::input)
        .field("look", &C::look)
        .field("grounded", &C::grounded)
        .field("moving", &C::moving)
        .field("sprinting", &C::sprinting)
        .field("crouched", &C::crouched)
        .field("prone", &C::prone)
        .field("swimming", &C::swimming)
        .field("jumping", &C::jumping)
        .field("inputX", &C::inputX)
        .field("inputY", &C::inputY)
        .field("fallingDistance", &C::fallingDistance)
        .field("leanAmt", &C::leanAmt)
        .field("leanOffset", &C::leanOffset)
        .field("feetHeight", &C::feetHeight)
        .field("eyeHeightTarget", &C::eyeHeightTarget)
        .field("eyeSmoothTime", &C::eyeSmoothTime)
        .field("dropTime", &C::dropTime)
        .field("velocity", &C::velocity)
        .field("waterVolumes", &C::waterVolumes)
        .field("teleportTime", &C::teleportTime)
        .field("cameraUnderwater", &C::cameraUnderwater);
}

// ---- OriginShifter -----------------------------------------------------------------

void OriginShifter::onLateTick() {
    // The negated test also stops NaN, and warned_ keeps the error to one message instead of one
    // per tick.
    if (!(threshold > 0)) {
        if (!warned_) core::log::error(describeSelf() + ": threshold must be a distance above 0; no recentring");
        warned_ = true;
        return;
    }
    Vec3 p = transform().position();
    // Squares are compared to spare a root, and height is left out: climbing or falling never
    // triggers a shift.
    if (p.x * p.x + p.z * p.z <= threshold * threshold) return;
    Vec3 offset(-p.x, 0, -p.z);
    // Children follow their parents, so moving the roots shifts the scene as one and keeps the
    // distances within it. The offset has no height, so the motor's stored fall start stays valid.
    for (auto& r : world().roots())
        r->transform().setLocalPosition(r->transform().localPosition() + offset);
    lastShiftTime = now(world());
    // The count lets code that keeps world positions notice that they are out of date.
    ++shiftCount;
}

void OriginShifter::describe(core::ClassInfo<OriginShifter>& c) {
    c.field("threshold", &OriginShifter::threshold)
        .field("lastShiftTime", &OriginShifter::lastShiftTime)
        .field("shiftCount", &OriginShifter::shiftCount);
}

} // namespace rl::shooter
