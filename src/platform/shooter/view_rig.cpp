/*
 * Turns look input, recoil and the player's gait into view angles and small offsets on the weapon.
 * LookController takes input to yaw and pitch and leaves each frame's change in lookDeltaX and
 * lookDeltaY, which AimDownSights and WeaponSway read to push the weapon about. Those two can move
 * the same transform: each takes off the offset it added last and adds its new one, so neither has
 * to run first. PlayerBody swaps the body model for the weapon views when the camera changes mode,
 * and it switches the same renderers that AimDownSights hides behind a scope.
 */
#include "platform/shooter/view_rig.h"

#include "platform/input/input.h"
#include "platform/render/render.h"
#include "platform/shooter/common.h"
#include "platform/shooter/motor.h"
#include "platform/shooter/npc_roster.h"
#include "platform/shooter/vitals.h"
#include "platform/shooter/weapons.h"

#include <cmath>

namespace rl::shooter {

using namespace detail;
using core::SceneObject;
using math::Vec3;

// ---- LookController ----------------------------------------------------------------

void LookController::addRecoil(float pitchKick, float yawKick) {
    // Up is positive pitch. Capped so a long burst cannot spin the view.
    recoilX = math::clamp(recoilX + finiteOr0(pitchKick), -kMaxRecoil, kMaxRecoil);
    // The clamp is on the running sum, not on the single kick: at 28 degrees a kick of 5 ends at
    // 30.
    recoilY = math::clamp(recoilY + finiteOr0(yawKick), -kMaxRecoil, kMaxRecoil);
}

// Player first, then input, because the input is looked for on the player before the whole world
// is searched. References already set are left alone. The starting angles come from the scene, so
// the first tick does not snap the view.
void LookController::onBegin() {
    if (!playerObj)
        if (auto* m = world().findComponent<PlayerMotor>()) playerObj = &m->object();
    if (!input && playerObj) input = playerObj->getComponent<InputState>();
    if (!input) input = world().findComponent<InputState>();
    // Start looking the way the scene placed the player and the rig.
    yaw = playerObj ? playerObj->transform().eulerAngles().y : transform().eulerAngles().y;
    // Look pitch is positive up; a transform's pitch is positive down.
    float p = transform().eulerAngles().x;
    // Euler angles may come as 0..360, so values above 180 are brought below zero before the sign
    // is flipped. A rig at 350 becomes -10 and then pitch 10, looking up; a rig at 20 becomes
    // pitch -20.
    pitch = math::clamp(-(p > 180 ? p - 360 : p), minPitch, maxPitch);
}

// Goes through the roster and keeps the soldier whose chest lies closest to the line of view,
// measured in world units rather than degrees. It relies on onTick having cleared aimAssistTarget
// and aimAssistWeight, since it writes them only on success. A zero result therefore means nothing
// by itself; the caller has to look at the weight.
math::Vec2 LookController::findAssistTarget() {
    if (!roster_) roster_ = rosterOf(world()); // a scene without one looks again each time
    NpcRoster* roster = roster_.get();
    if (!roster) return math::Vec2(0.0f);
    Vec3 eye = transform().position(); // in first person the rig sits at the eye
    // The rig has not been turned yet this tick, so this is the direction from before the current
    // look input.
    Vec3 ahead = math::forward(transform().rotation());
    physics::PhysicsWorld* phys = physics::physicsWorld();
    SceneObject* player = playerObj.get();
    // Starting at the radius makes it the limit as well as the first score: a soldier who misses
    // by the radius or more can never be picked.
    float bestMiss = aimAssistRadius;
    Vec3 bestDir(0.0f);
    for (NpcBrain* b : roster->members()) {
        if (!b || !b->thinking()) continue;
        NpcShared s = b->shared();
        if (s.factionNum == 1 && !s.playerAttacked) continue; // a friend: no help aiming at him
        SceneObject& soldier = b->brainObject();
        if (const DamageReceiver* d = soldier.getComponent<DamageReceiver>(); d && d->dead) continue;
        Vec3 chest = soldier.transform().position() + Vec3(0, s.eyeHeight * 0.8f, 0);
        Vec3 to = chest - eye;
        float dist = glm::length(to);
        if (!(dist > 0.01f) || dist > aimAssistRange) continue;
        Vec3 dir = to / dist;
        float cosine = math::clamp(glm::dot(dir, ahead), -1.0f, 1.0f);
        float angle = std::acos(cosine) * math::kRad2Deg;
        // The distance from the chest to the line of view. At 20 units and 2 degrees off it is
        // about 0.7, which with a radius of 1 gives a weight of about 0.3.
        float miss = dist * std::sin(std::acos(cosine));
        // The sine is just as small for a soldier straight behind, so the sign of the cosine has
        // to rule him out. These cheap tests come before the raycast, which then runs only for a
        // soldier who would beat the best so far.
        if (cosine <= 0 || angle > aimAssistMaxAngle || miss >= bestMiss) continue;
        // Only a soldier the player can see: the first thing on the line must be his.
        bool seen = true;
        // The ray stops at the chest. Hits on the player or the rig are passed over, the next one
        // decides, and with no other hit the soldier counts as seen. Without a physics world there
        // is no sight test.
        if (phys) {
            phys->raycastAll(eye, dir, dist, hits_, maskOf(aimAssistMask), physics::TriggerHits::Ignore);
            for (const physics::RaycastHit& h : hits_) {
                SceneObject* o = &h.collider->object();
                if (isUnder(o, player) || isUnder(o, &object())) continue;
                seen = isUnder(o, &soldier);
                break;
            }
        }
        if (!seen) continue;
        bestMiss = miss;
        bestDir = dir;
        aimAssistTarget = &soldier;
    }
    if (!aimAssistTarget) return math::Vec2(0.0f);
    aimAssistWeight = aimAssistRadius > 0 ? math::clamp01(1 - bestMiss / aimAssistRadius) : 0.0f;
    // Yaw is 0 along +z and 90 along +x, and pitch is positive upwards, the same convention as the
    // yaw and pitch fields. The yaw can differ from the field by a full turn, so compare them with
    // deltaAngle.
    return math::Vec2(std::atan2(bestDir.x, bestDir.z) * math::kRad2Deg,
                      std::asin(math::clamp(bestDir.y, -1.0f, 1.0f)) * math::kRad2Deg);
}

// Runs in a fixed order: look input with aim assist, then absolute aim, then the pitch limits,
// then recoil decay, and last the rotations built from the result. Recoil is kept apart from yaw
// and pitch, so when it has decayed the view is back where the player aimed.
void LookController::onTick() {
    // Cleared before the pause check, so a paused frame reports no look change and no assist
    // target instead of repeating the last ones.
    lookDeltaX = lookDeltaY = 0;
    aimAssistWeight = 0;
    aimAssistTarget = nullptr;
    if (paused(world())) return;
    float dt = world().time().deltaTime;
    const InputState* in = input.get();
    if (in && in->readFromTouchInput) mouseLook = input::TouchInput::getAxis("Mouse Look") > 0.5f;
    // Look input is dropped for a tenth of a second after movedStamp. Absolute aim below is not
    // held back by this.
    if (in && now(world()) >= movedStamp + 0.1f) {
        // A zoom share that is not finite counts as 1, and a negative one as 0, so it can neither
        // poison the angles nor reverse the look.
        float zoom = std::isfinite(zoomSensitivity) ? std::max(0.0f, zoomSensitivity) : 1.0f;
        float k = sensitivity * zoom;
        float dx = in->lookX * k;
        float dy = in->lookY * k; // mouse up looks up: positive pitch
        // Without look input the assist is not even searched for, so the view never drifts onto a
        // soldier by itself.
        if ((dx != 0 || dy != 0) && !thirdPerson && aimAssistOn()) {
            math::Vec2 onHim = findAssistTarget();
            if (aimAssistWeight > 0) {
                // With a slowdown of 0.45 and a weight of 0.5, the look keeps 0.725 of its speed.
                float slow = math::lerp(1.0f, math::clamp01(aimAssistSlowdown), aimAssistWeight);
                dx *= slow;
                dy *= slow;
                // The pull is added after the slowdown and so is not reduced by it. The step is
                // both speed and limit: a pull of 2, a weight of 0.5 and a frame of 0.02 s move at
                // most 0.02 degrees, and less when less is left, so it cannot overshoot the chest.
                float step = std::max(0.0f, aimAssistPull) * aimAssistWeight * dt;
                // deltaAngle takes the short way round: from 359 to 1 is 2 degrees, not -358.
                dx += math::clamp(math::deltaAngle(yaw + dx, onHim.x), -step, step);
                dy += math::clamp(onHim.y - (pitch + dy), -step, step);
            }
        }
        lookDeltaX = dx;
        lookDeltaY = dy;
        yaw += lookDeltaX;
        pitch += lookDeltaY;
    }
    // Absolute aim replaces whatever the look input did this frame, but comes before the clamp, so
    // the pitch limits hold for it too.
    if (in && in->aimChanged) {
        yaw = in->aimYaw;
        pitch = in->aimPitch;
    }
    if (thirdPerson)
        pitch = math::clamp(pitch, orbitMinPitch, orbitMaxPitch);
    else
        pitch = math::clamp(pitch, minPitch, maxPitch);
    // fmod keeps the sign, so yaw stays between -360 and 360 and may be negative: 370 becomes 10,
    // and -370 becomes -10.
    yaw = std::fmod(yaw, 360.0f);

    // An exponential in dt decays by the same amount per second at any frame rate. At a recovery
    // of 8, about 45% of the recoil is left after 0.1 s.
    float decay = std::exp(-std::max(0.0f, recoilRecovery) * dt);
    recoilX *= decay;
    recoilY *= decay;
    // The decay alone only creeps towards zero, so small remains are cut off.
    if (std::abs(recoilX) < 1e-3f) recoilX = 0;
    if (std::abs(recoilY) < 1e-3f) recoilY = 0;

    yawRotation = math::euler(0, yaw + recoilY, 0);
    pitchRotation = math::euler(-(pitch + recoilX), 0, 0);
    baseRotation = math::euler(-pitch, yaw, 0);
    SceneObject* player = playerObj.get();
    // The player gets the plain yaw, so neither pitch nor recoil tilts or swings the body. He is
    // turned before the rig because a rig parented to him would otherwise be carried along after
    // it was set. In third person the rig's own transform is not written here, and during an idle
    // orbit the player keeps his facing.
    if (!thirdPerson) {
        if (player && player != &object()) player->transform().setRotation(math::euler(0, yaw, 0));
        transform().setRotation(math::euler(-(pitch + recoilX), yaw + recoilY, 0));
    } else if (!idleOrbit && player && player != &object()) {
        player->transform().setRotation(math::euler(0, yaw, 0));
    }
}

void LookController::describe(core::ClassInfo<LookController>& c) {
    using C = LookController;
    // The three rotations are not registered; onTick derives them from the angles that are.
    c.field("sensitivity", &C::sensitivity)
        .field("minPitch", &C::minPitch)
        .field("maxPitch", &C::maxPitch)
        .field("orbitMinPitch", &C::orbitMinPitch)
        .field("orbitMaxPitch", &C::orbitMaxPitch)
        .field("yaw", &C::yaw)
        .field("pitch", &C::pitch)
        .field("recoilX", &C::recoilX)
        .field("recoilY", &C::recoilY)
        .field("recoilRecovery", &C::recoilRecovery)
        .field("lookDeltaX", &C::lookDeltaX)
        .field("lookDeltaY", &C::lookDeltaY)
        .field("thirdPerson", &C::thirdPerson)
        .field("idleOrbit", &C::idleOrbit)
        .field("movedStamp", &C::movedStamp)
        .field("playerObj", &C::playerObj)
        .field("input", &C::input)
        .field("zoomSensitivity", &C::zoomSensitivity)
        .field("aimAssistTouch", &C::aimAssistTouch)
        .field("aimAssistMouse", &C::aimAssistMouse)
        .field("mouseLook", &C::mouseLook)
        .field("aimAssistSlowdown", &C::aimAssistSlowdown)
        .field("aimAssistRadius", &C::aimAssistRadius)
        .field("aimAssistMaxAngle", &C::aimAssistMaxAngle)
        .field("aimAssistRange", &C::aimAssistRange)
        .field("aimAssistPull", &C::aimAssistPull)
        .field("aimAssistMask", &C::aimAssistMask)
        .field("aimAssistWeight", &C::aimAssistWeight)
        .field("aimAssistTarget", &C::aimAssistTarget)
        .method("AddRecoil", &C::addRecoil);
}

// ---- AimDownSights -----------------------------------------------------------------

void AimDownSights::onBegin() {
    // Motor and input must be on this same object. A weapon set in the scene wins over the one
    // from PlayerVitals, which is looked up only here.
    motor_ = object().getComponent<PlayerMotor>();
    input_ = object().getComponent<InputState>();
    look_ = lookFor(world(), &object());
    if (!weaponObj)
        if (auto* v = object().getComponent<PlayerVitals>()) weaponObj = v->weaponObj;
}

void AimDownSights::onTick() {
    if (paused(world())) return;
    float dt = world().time().deltaTime;
    const PlayerMotor* m = motor_.get();
    if (!m) {
        reportMissing("PlayerMotor (on the same object)");
        return;
    }
    // The gait sets the bob: none standing or in the air, more sprinting, less crouched.
    float weight = 0, rate = 1;
    // Swimming, standing and being in the air leave the weight at 0, so the bob fades out below.
    if (m->moving && m->grounded && !m->swimming) {
        weight = m->sprinting ? 2.0f : (m->crouched || m->prone) ? 0.6f : 1.0f;
        rate = m->sprinting ? 1.4f : (m->crouched || m->prone) ? 0.7f : 1.0f;
    }
    // At the sights the weapon hardly bobs.
    float aim = math::clamp01(aimAmount);
    weight *= math::lerp(1.0f, 0.3f, aim);
    // Changes by at most 4 per second: walking reaches its full weight of 1 in a quarter of a
    // second, sprinting its 2 in half a second.
    bobWeight_ = math::moveTowards(bobWeight_, weight, dt * 4);
    // The phase runs on while the weight fades, so stopping shrinks the swing instead of freezing
    // it. It restarts at 0 only once the bob is gone and the jump cannot show.
    if (bobWeight_ > 0)
        bobPhase_ = std::fmod(bobPhase_ + dt * bobSpeed * rate, 2 * math::kPi);
    else
        bobPhase_ = 0;
    float a = bobAmount * bobWeight_;
    // The second sine runs at double speed, so the view dips twice for each swing from side to
    // side. Walking at a bobAmount of 0.04 gives 0.04 sideways and 0.02 up and down.
    float s1 = std::sin(bobPhase_), s2 = std::sin(2 * bobPhase_);
    camPositionBob = math::Vec2(s1 * a, s2 * a * 0.5f);
    camAngleBob = Vec3(s2 * a * 5, s1 * a * 10, s1 * a * 5);

    // Strafing and turning push the weapon sideways; looking and rising raise it.
    const LookController* l = look_.get();
    // Full strafe gives 0.5 and a turn of 10 degrees in one frame another 0.5, so the two together
    // just reach the limit of 1.
    float side = math::clamp(m->inputX * 0.5f + (l ? l->lookDeltaX : 0) * 0.05f, -1.0f, 1.0f);
    float raise = math::clamp(-(l ? l->lookDeltaY : 0) * 0.05f + m->velocity.y * 0.03f, -1.0f, 1.0f);
    float k = easeStep(8.0f, dt);
    sideAmt += (side - sideAmt) * k;
    raiseAmt += (raise - raiseAmt) * k;

    // jumpAmt is the camera's landing dip (negative while the weapon goes down).
    if (SceneObject* w = weaponObj.get()) {
        Vec3 offset(camPositionBob.x * 0.5f, camPositionBob.y * 0.5f + jumpAmt, 0);
        // The sights come up to the eye: from where the weapon rests to the
        // current weapon's sight position, as far as the aim has gone.
        const WeaponRack* rack = w->getComponent<WeaponRack>();
        const WeaponUnit* unit = rack ? rack->currentWeapon.get() : nullptr;
        // A sight position of exactly zero means the weapon has none, and it then stays at rest
        // however far the aim has gone.
        if (unit && unit->sightPosition != Vec3(0.0f) && aim > 0) {
            const WeaponSway* sway = w->getComponent<WeaponSway>();
            // Without a sway component the rest is worked out by taking off this component's own
            // last offset. Using the raw position would count that offset twice.
            Vec3 rest = sway ? sway->restPosition : w->transform().localPosition() - weaponApplied_;
            offset += (unit->sightPosition - rest) * aim;
        }
        // Swaps the old offset for the new one and leaves other offsets in place. weaponApplied_
        // must match exactly what was added, or the weapon wanders off a little each frame.
        w->transform().setLocalPosition(w->transform().localPosition() - weaponApplied_ + offset);
        weaponApplied_ = offset;
    }
    hideModel(scoped);
}

// Through a scope the weapon model would fill the lens. In third person the
// body owns the models' visibility, so a scope let go there leaves them be.
void AimDownSights::hideModel(bool hide) {
    // Acts only on a change, so the renderers are not forced every frame against PlayerBody, which
    // switches them too.
    if (hide == modelHidden_) return;
    const LookController* l = look_.get();
    modelHidden_ = hide;
    if (!hide && l && l->thirdPerson) return;
    SceneObject* w = weaponObj.get();
    if (!w) return;
    std::vector<render::MeshRenderer*> views;
    w->getComponentsInChildren(views, true);
    for (render::MeshRenderer* r : views)
        r->setEnabled(!hide);
}

void AimDownSights::describe(core::ClassInfo<AimDownSights>& c) {
    using C = AimDownSights;
    // The roll settings play no part in onTick; they are values for the camera.
    c.field("camPositionBob", &C::camPositionBob)
        .field("camAngleBob", &C::camAngleBob)
        .field("bobSpeed", &C::bobSpeed)
        .field("bobAmount", &C::bobAmount)
        .field("rollReturnSpeed", &C::rollReturnSpeed)
        .field("underwaterRollReturnSpeed", &C::underwaterRollReturnSpeed)
        .field("sprintStrafeRoll", &C::sprintStrafeRoll)
        .field("walkStrafeRoll", &C::walkStrafeRoll)
        .field("lookRoll", &C::lookRoll)
        .field("slowMoLookRoll", &C::slowMoLookRoll)
        .field("underwaterLookRoll", &C::underwaterLookRoll)
        .field("sideAmt", &C::sideAmt)
        .field("raiseAmt", &C::raiseAmt)
        .field("jumpAmt", &C::jumpAmt)
        .field("aimAmount", &C::aimAmount)
        .field("scoped", &C::scoped)
        .field("weaponObj", &C::weaponObj);
}

// ---- WeaponSway --------------------------------------------------------------------

void WeaponSway::onBegin() {
    // Zero stands for unset, so the position in the scene becomes the rest. Any other value moves
    // the weapon there at once.
    if (restPosition == Vec3(0.0f))
        restPosition = transform().localPosition();
    else
        transform().setLocalPosition(restPosition);
    // The weapon now stands at rest with no sway in it, so there is nothing to take off in the
    // first tick.
    applied_ = Vec3(0.0f);
    if (!look) look = world().findComponent<LookController>();
    aim_ = world().findComponent<AimDownSights>();
}

// Works out a target lag from this frame's look change and eases the current lag towards it. With
// no look change, or no rig, the target is zero and the weapon drifts back to rest.
void WeaponSway::onTick() {
    if (paused(world())) return;
    float dt = world().time().deltaTime;
    float side = 0, raise = 0;
    if (const LookController* l = look.get()) {
        // Turning right leaves the weapon behind to the left; looking down leaves it up.
        side = -math::clamp(l->lookDeltaX / 10, -1.0f, 1.0f) * swayAmount;
        raise = math::clamp(l->lookDeltaY / 10, -1.0f, 1.0f) * swayAmount;
    }
    // At the sights the weapon hardly lags, or the sights would leave the crosshair.
    if (const AimDownSights* a = aim_.get()) {
        // At the sights a quarter of the lag is left; at half aim it is 0.625.
        float keep = math::lerp(1.0f, 0.25f, math::clamp01(a->aimAmount));
        side *= keep;
        raise *= keep;
    }
    float k = easeStep(swaySmooth, dt);
    localSide += (side - localSide) * k;
    localRaise += (raise - localRaise) * k;
    Vec3 offset(localSide, localRaise, 0);
    // Only the sway's own share is replaced, so the bob and sight offset that AimDownSights adds
    // to this position survive.
    transform().setLocalPosition(transform().localPosition() - applied_ + offset);
    applied_ = offset;
}

void WeaponSway::describe(core::ClassInfo<WeaponSway>& c) {
    using C = WeaponSway;
    c.field("swayAmount", &C::swayAmount)
        .field("swaySmooth", &C::swaySmooth)
        .field("localRaise", &C::localRaise)
        .field("localSide", &C::localSide)
        .field("restPosition", &C::restPosition)
        .field("look", &C::look);
}

// ---- ViewAnimRig -------------------------------------------------------------------

void ViewAnimRig::describe(core::ClassInfo<ViewAnimRig>& c) {
    c.field("camPositionOffset", &ViewAnimRig::camPositionOffset).field("camAngleOffset", &ViewAnimRig::camAngleOffset);
}

// ---- PlayerBody --------------------------------------------------------------------

void PlayerBody::onBegin() {
    input_ = world().findComponent<InputState>();
    vitals_ = world().findComponent<PlayerVitals>();
    if (!cameraObj) cameraObj = mainCamera(world());
    // Starts from what the scene really shows, so the tick below switches only if that disagrees
    // with the camera's mode.
    shown = model && model->activeSelf();
    // Run at once so that no frame is drawn with the wrong model.
    onTick();
}

void PlayerBody::onTick() {
    const InputState* in = input_.get();
    constantLooking = (vitals_ && vitals_->zoomed) || (in && (in->aimHeld || in->fireHeld));
    bool thirdPerson = thirdPersonActive;
    // Acts only when the mode and the shown state differ. Without a model nothing is switched, and
    // the first-person weapon stays visible even in third person.
    if (SceneObject* m = model.get(); m && shown != thirdPerson) {
        m->setActive(thirdPerson);
        // The body carries its own rifle; the first-person weapon models would float at the camera.
        if (SceneObject* w = vitals_ ? vitals_->weaponObj.get() : nullptr) {
            std::vector<render::MeshRenderer*> views;
            w->getComponentsInChildren(views, true);
            for (render::MeshRenderer* r : views)
                r->setEnabled(!thirdPerson);
        }
    }
    // Stays false while there is no model, so one assigned later in third person is still switched
    // on by the next tick.
    shown = thirdPerson && model;
}

void PlayerBody::describe(core::ClassInfo<PlayerBody>& c) {
    using C = PlayerBody;
    c.field("model", &C::model)
        .field("cameraObj", &C::cameraObj)
        .field("lastFirstPersonSwitch", &C::lastFirstPersonSwitch)
        .field("constantLooking", &C::constantLooking)
        .field("thirdPersonActive", &C::thirdPersonActive)
        .field("shown", &C::shown);
}

} // namespace rl::shooter
