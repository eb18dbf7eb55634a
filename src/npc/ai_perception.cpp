// AI perception: the sight and hearing test, the chase toward a target, the debug shapes.
#include "npc/ai.h"

#include "platform/core/debug_draw.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/shooter/shooter.h"

#include <cmath>

namespace rl::game {

namespace {

// Whether `o` is `root` or below it in the scene hierarchy.
bool isUnder(const core::SceneObject* o, const core::SceneObject* root) {
    // The walk starts at `o` itself, so an object counts as under itself. A null `o` runs no
    // iteration and gives false.
    if (!root) return false;
    for (; o; o = o->parent())
        if (o == root) return true;
    return false;
}

constexpr float kSettleTime = 1.0f;       // after a spawn the test does nothing
constexpr float kDropDeafTime = 2.5f;     // shots are not heard this long after a drop
constexpr float kFiringWindow = 2.0f;     // a weapon fired within this counts as firing
constexpr float kAlertTime = 6.0f;        // alert after hearing; "recently hit"
constexpr float kLeanMinDistance = 2.0f;  // nearer than this the lean point is ignored
constexpr float kLeaning = 0.1f;          // |lean amount| above this is leaning
constexpr float kBehindDot = -0.45f;      // facing dot product below this is behind

} // namespace

// One perception pass, run in a fixed order: settle time, lost target, hearing the player, choice
// between body and lean point, then the ray test. It returns nothing; callers such as
// lookFindsEnemy() read target, targetVisible, heardPlayer and heardTarget straight afterwards.
void AI::CanSeeTarget() {
    const float t = now();
    // Settle.
    if (spawnTime + kSettleTime > t) return;

    // Lost target: a dead NPC, or an object gone from the scene.
    AI* other = TargetAIComponent.get();
    core::SceneObject* tgt = target.get();
    // Both references are cleared together, so that no later step pairs one with a stale other
    // half.
    if ((other && !other->isActiveAndEnabled()) || (tgt && !bodyOf(*tgt).activeInHierarchy())) {
        TargetAIComponent.reset();
        target.reset();
        targetVisible = false;
        heardTarget = false;
        return;
    }

    shooter::PlayerMotor* motor = PlayerMotorComponent.get();
    core::SceneObject* body = playerTransform.get();
    core::SceneObject* lean = leanPoint();
    physics::CapsuleCollider* capsule = playerCapsule();
    // While the player drives, the truck is the body: nobody leans out of it,
    // and its running engine gives it away like a sprint.
    const bool driving = playerVehicle() != nullptr;

    // Player awareness.
    if ((factionNum != 1 || playerAttacked) && motor && capsule && body) {
        // A capsule 2.0 high puts the aim point 0.5 along upVec from the body's place. The same
        // offset is kept in targetEyeHeight whenever the body is the target.
        const float aimHeight = capsule->height * 0.25f;
        const math::Vec3 chest = placeOf(*body) + upVec * aimHeight;
        const float d = math::distance(eyePoint(), chest);

        // Hearing is tested only until it succeeds once. With heardPlayer set, later passes go on
        // to the sight test below instead of returning early each time.
        if (!heardPlayer && !huntPlayer) {
            tgt = target.get();
            // An NPC busy with some other target does not turn to the player's shots: the target
            // must be empty, the body or the lean point.
            bool heard = t > motor->dropTime + kDropDeafTime && d < listenRange &&
                         (!tgt || tgt == body || (lean && tgt == lean));
            if (heard) {
                shooter::WeaponRack* rack = WeaponRackComponent.get();
                shooter::WeaponUnit* weapon = rack ? rack->currentWeapon.get() : nullptr;
                heard = weapon != nullptr;
                if (heard) {
                    WeaponUnitComponent = weapon;
                    // A shot begun at 10.0 is heard by passes before 12.0. A weapon with
                    // silentShots is not heard at any distance.
                    heard = t < weapon->lastFireStart + kFiringWindow && !weapon->silentShots;
                }
            }
            if (heard) {
                if (lean && target.get() == lean) {
                    targetEyeHeight = 0;
                    pursueTarget = true;
                } else {
                    target = body;
                    targetEyeHeight = aimHeight;
                }
                heardPlayer = true;
                timeout = t + kAlertTime;
                // Leaving here skips the sight test, so targetVisible keeps the value of an
                // earlier pass. The caller reacts to heardPlayer instead.
                return;
            }
        }

        // A hunter is put back on the body every pass; the lean rules below may move it to the
        // lean point again in the same pass.
        if (huntPlayer) {
            target = body;
            targetEyeHeight = aimHeight;
        }

        // The lean block below is skipped while driving, so a target left on the lean point has to
        // be moved back here.
        if (driving && lean && target.get() == lean) {
            target = body;
            targetEyeHeight = aimHeight;
        }
        if (d < attackRangeAmt && !driving) {
            const float leanAmount = std::fabs(motor->leanAmt);
            // At distance 5 a leanAmt of -0.4 counts as leaning, since 0.4 is above 0.1, and the
            // aim moves to the lean point. This holds only for an NPC that was hit within six
            // seconds or has heard the player.
            if (lean && d > kLeanMinDistance && leanAmount > kLeaning && target.get() == body &&
                (attackedTime + kAlertTime > t || heardPlayer)) {
                targetEyeHeight = 0;
                target = lean;
            }
            // Coming closer than 2.0 or standing upright again returns the aim to the body. A lean
            // of exactly 0.1 meets neither rule and leaves the target as it is.
            if ((d < kLeanMinDistance || leanAmount < kLeaning) && lean && target.get() == lean) {
                target = body;
                targetEyeHeight = aimHeight;
            }
        }
    }

    // Sight test.
    tgt = target.get();
    // From here on tgt is dereferenced without another check. The NPC branch tests it because an
    // NPC target can be held without its transform; the player branch relies on targetIsPlayer()
    // being true only while target is set.
    if (!(targetIsPlayer() || (targetAIThinking() && tgt))) {
        targetVisible = false;
        return;
    }
    const math::Vec3 eye = eyePoint();
    targetPos = aimPointOf(*tgt);
    targetDistance = math::distance(eye, targetPos);
    // A target right at the eye has no direction, and dividing by a zero distance would spread NaN
    // into the ray, so the NPC's forward is used.
    targetDirection = targetDistance > 1e-6f ? (targetPos - eye) / targetDistance : transform().forward();

    if (targetDistance > attackRangeAmt) {
        targetVisible = false;
        sightBlocked = true;
        return;
    }

    // The list is a reused member and must start empty. With no physics world it stays empty,
    // which the loop below reads as an open view.
    hits.clear();
    if (physics::PhysicsWorld* phys = physics::physicsWorld())
        phys->raycastAll(eye, targetDirection, targetDistance, hits, static_cast<physics::LayerMask>(searchMask));
    sightBlocked = false;

    // A calm NPC does not see a player creeping up behind it.
    if (!huntPlayer && timeout < t && attackedTime + kAlertTime < t && tgt == body && !heardPlayer && motor &&
        !motor->sprinting && !driving && glm::dot(targetDirection, transform().forward()) < kBehindDot) {
        sightBlocked = true;
        playerIsBehind = true;
        targetVisible = false;
        return;
    }
    playerIsBehind = false;

    const physics::Collider* leanCollider = motor ? motor->leanCollider.get() : nullptr;
    const core::SceneObject* seen = &bodyOf(*tgt);
    // The first hit that is not one of the NPC's own colliders settles the result, so the answer
    // depends on the hits running from near to far.
    for (const physics::RaycastHit& h : hits) {
        if (!h.collider) continue;
        const core::SceneObject* o = &h.collider->object();
        const bool onTarget = isUnder(o, seen);
        if (!onTarget && !isUnder(o, &object())) {
            sightBlocked = true;
            break;
        }
        // A friendly NPC does not see, and so does not shoot, through the player.
        if (factionNum == 1 && !playerAttacked && h.collider && (h.collider == capsule || h.collider == leanCollider)) {
            sightBlocked = true;
            break;
        }
        if (onTarget) {
            attackHit = h;
            break;
        }
        // Its own colliders are passed over.
    }

    // This is also reached when the ray met nothing or only the NPC's own colliders: a target with
    // no collider on the ray counts as seen.
    if (!sightBlocked) {
        targetVisible = true;
        pursueTarget = lean && tgt == lean;
        return;
    }

    // Blocked: hearing the NPC target fire.
    if (AI* o = TargetAIComponent.get(); o && !huntPlayer && o->attackTime > t &&
                                         math::distance(position(), tgt->transform().position()) < listenRange) {
        heardTarget = true;
        timeout = t + kAlertTime;
    }
    targetVisible = false;
}

// Sends the NPC running to where its target is now. The argument is ignored; the destination is
// read from target on each call.
void AI::SearchTarget(math::Vec3) {
    if (!attackFinished) return;
    // With nobody left to look for, the NPC calms down: a timeout of 0 lies in the past for the
    // alert test in CanSeeTarget().
    if (!targetIsPlayer() && !targetAIThinking()) {
        damaged = false;
        timeout = 0;
        return;
    }
    if (huntPlayer) return;
    core::SceneObject* tgt = target.get();
    if (!tgt) return; // an NPC target kept without its transform (ChangeFaction)
    speedAmt = runSpeed;
    TravelToPoint(bodyOf(*tgt).transform().position());
}

void AI::drawOverlay() {
    namespace dbg = core::debug;
    const math::Vec3 p = position();
    const math::Vec3 eye = eyePoint();
    dbg::sphere(eye, 0.12f, dbg::kWhite);
    if (core::SceneObject* tgt = target.get())
        dbg::line(eye, aimPointOf(*tgt), targetVisible ? dbg::kGreen : dbg::kRed);
    dbg::ring(p + math::kUp * 0.05f, listenRange, dbg::kBlue);
    std::string state = mode_;
    if (!attackFinished) state += ", shooting";
    if (turning) state += ", turning";
    if (heardPlayer || heardTarget) state += ", alerted";
    dbg::label(eye + math::kUp * 0.4f, object().name + " [" + std::to_string(factionNum) + "] " + state,
               factionNum == 1 ? dbg::kBlue : dbg::kYellow);
    if (nav::NavAgent* a = agent.get()) {
        // At most eight corners are fetched, so a longer path is drawn only in part. Each segment
        // starts where the last one ended, the first at the NPC.
        math::Vec3 corners[8];
        const size_t n = a->pathCorners(corners, 8);
        math::Vec3 from = p;
        for (size_t i = 0; i < n; ++i) {
            dbg::line(from + math::kUp * 0.1f, corners[i] + math::kUp * 0.1f, dbg::kBlue);
            from = corners[i];
        }
    }
}

// Two separate switches: the global one draws the overlay, and drawDebugShapes adds this NPC's own
// shapes.
void AI::onDebugDraw() {
    if (core::debug::everything()) drawOverlay();
    if (!drawDebugShapes) return;
    namespace dbg = core::debug;
    constexpr float r = 0.2f;
    const math::Vec3 p = position();
    const math::Vec3 up = transform().up();
    dbg::sphere(p, r, dbg::kYellow);
    dbg::sphere(p + math::kUp * eyeHeight, r, dbg::kRed);

    const math::Vec3 eye = p + up * eyeHeight;
    physics::RaycastHit hit;
    physics::PhysicsWorld* phys = physics::physicsWorld();
    // Without a physics world the line counts as clear and is drawn green.
    const bool blocked = phys && phys->linecast(eye, lastVisibleTargetPosition, hit);
    const math::Vec4 sightColor = blocked ? dbg::kRed : dbg::kGreen;
    dbg::line(eye, lastVisibleTargetPosition, sightColor);
    dbg::sphere(lastVisibleTargetPosition, r, sightColor);

    if (core::SceneObject* tgt = target.get())
        dbg::line(eye, tgt->transform().position() + up * targetEyeHeight, dbg::kYellow);

    dbg::sphere(p + transform().forward() * 0.6f + up * eyeHeight, r, dbg::kGreen);

    agent = object().getComponent<nav::NavAgent>();
    if (nav::NavAgent* a = agent.get()) {
        const math::Vec3 left = math::angleAxis(-90.0f, math::kUp) * transform().forward();
        // The pair marks the agent's width: a radius of 0.5 puts the spheres 1.0 apart, centred on
        // the eye.
        dbg::sphere(eye + left * a->radius, r, dbg::kBlue);
        dbg::sphere(eye - left * a->radius, r, dbg::kBlue);
    }
}

} // namespace rl::game
