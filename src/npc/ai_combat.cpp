// AI combat: the attack routine, one shot, and turning to face a point.
#include "npc/ai.h"

#include "platform/anim/anim.h"
#include "platform/audio/audio.h"
#include "platform/core/random.h"
#include "platform/nav/nav.h"
#include "platform/shooter/npc_gun.h"
#include "platform/shooter/shooter.h"

namespace rl::game {

namespace {
constexpr float kPass = 0.3f;       // seconds between two attack passes
constexpr float kLevelSettle = 1.0f; // attacks wait this long after the level loads
constexpr float kAlertTime = 6.0f;   // alert after a sighting
constexpr float kBusyWindow = 2.0f;  // a shot keeps the NPC still (and audible) this long
constexpr float kShotPauseRandom = 0.75f;
} // namespace

// Runs passes until the target is gone, out of range, or unseen past the alert deadline; each of
// these exits logs a lost event and returns to the caller. A shot is awaited inside the pass, so
// closing in halts until it ends, while turning runs beside the loop.
core::Routine AI::AttackTarget() {
    // Started by a script or an event rather than a look or a spawn: still traced.
    if (!attackAnnounced_) traceDetect(detectCause());
    for (;;) {
        mode_ = "attack";
        // This waits the full second, not the remainder: an attack begun 0.4 s after loading
        // resumes at about 1.4 s.
        if (world().time().timeSinceSceneLoad() < kLevelSettle) co_await wait(kLevelSettle);

        // Give up when the target is gone.
        if (!target || (TargetAIComponent && !TargetAIComponent->isActiveAndEnabled() && !huntPlayer)) {
            damaged = false;
            heardPlayer = false;
            heardTarget = false;
            timeout = 0;
            TargetAIComponent.reset();
            traceLost("dead");
            co_return;
        }

        // Voice: the alert line first, taunts after it.
        const float t = now();
        // The chance is drawn only once tauntDelay has passed, then again on each pass until a
        // taunt plays. While an alert line is still due, taunts are held back.
        if (t > lastTauntTime + tauntDelay && core::random().value() < tauntChance &&
            (alertTaunt || alertSnds.empty()) && !tauntSnds.empty()) {
            speak(tauntSnds[static_cast<size_t>(core::random().range(0, static_cast<int>(tauntSnds.size())))],
                  tauntVol, true);
            lastTauntTime = t;
        }
        if (!alertTaunt && !alertSnds.empty()) {
            speak(alertSnds[static_cast<size_t>(core::random().range(0, static_cast<int>(alertSnds.size())))],
                  alertVol, true);
            // Counts as a taunt, so the first real one comes at least tauntDelay later.
            lastTauntTime = t;
            alertTaunt = true;
        }
        // A hit may have turned the attack on another NPC.
        if (attackAnnounced_) attackTargetName_ = targetName();

        // Measured once, before any movement, and used for both the range and shooting decisions
        // of this pass.
        const float d = math::distance(position(), bodyOf(*target).transform().position());

        // Closing in.
        if (huntPlayer) {
            InitializeAnim();
            // Set again on each pass, so a hunter goes back to the player even if something else
            // changed its target.
            target = playerTransform;
            speedAmt = runSpeed;
            if (core::SceneObject* p = playerTransform.get()) TravelToPoint(bodyOf(*p).transform().position());
        } else {
            if (heardPlayer && targetIsPlayer()) {
                InitializeAnim();
                speedAmt = runSpeed;
                SearchTarget(lastVisibleTargetPosition);
            }
            if (heardTarget) {
                InitializeAnim();
                speedAmt = runSpeed;
                SearchTarget(lastVisibleTargetPosition);
            }
            // Being heard doesn't keep a target beyond this range; a hunter never gets here and
            // has no such limit.
            if (d > attackRangeAmt) {
                target.reset();
                speedAmt = walkSpeed;
                traceLost("range");
                co_return;
            }
        }
        if (!target) { // the player's object went from under a hunter
            traceLost("dead");
            co_return;
        }

        core::SceneObject* lean = leanPoint();
        // (A player who leaned out and got into the truck is aimed at in the truck.)
        lastVisibleTargetPosition =
            pursueTarget && lean && !playerVehicle() ? lean->transform().position() : aimPointOf(*target);

        CanSeeTarget();

        if (targetVisible) {
            // Each pass with a sighting moves the deadline: last seen at 100 s, the target is
            // pursued until 106 s.
            timeout = now() + kAlertTime;
            // With shootRange 15, a target at 20 is run after, while one at 10 makes the NPC stop
            // and turn.
            if (d > shootRange) {
                if (!huntPlayer) SearchTarget(lastVisibleTargetPosition);
            } else {
                // Not awaited, so the turn follows the target between passes; the flag prevents a
                // second turn from starting over a running one.
                if (!turning) startRoutine(RotateTowards(lastVisibleTargetPosition, 20, 2, true));
                speedAmt = 0;
                SetSpeed(0);
                if (nav::NavAgent* a = agent.get()) a->speed = 0;
            }
            InitializeAnim();
            speedAmt = runSpeed;

            math::Vec3 offset = lastVisibleTargetPosition - (position() + transform().up() * eyeHeight);
            // Dropping the height makes this a horizontal aim test, so a target above or below can
            // still be shot at.
            offset.y = 0;
            const float aimAngle = math::angle(offset, transform().forward());
            if (d < shootRange && aimAngle < shootAngle) {
                if (attackFinished) {
                    co_await startRoutine(Shoot());
                } else {
                    speedAmt = 0;
                    SetSpeed(0);
                    stopAgent();
                }
            }
        } else if (!huntPlayer && attackFinished) {
            if (timeout <= now()) {
                heardPlayer = false;
                heardTarget = false;
                // Lets the next attack open with an alert line again.
                alertTaunt = false;
                speedAmt = 0;
                SetSpeed(0);
                stopAgent();
                target.reset();
                traceLost("unseen");
                co_return;
            }
            InitializeAnim();
            // Set before the search, because the travel order takes its speed from speedAmt.
            speedAmt = runSpeed;
            SetSpeed(runSpeed);
            SearchTarget(lastVisibleTargetPosition);
        }

        if (animInit)
            co_await nextFrame();
        else
            co_await wait(kPass);
    }
}

core::Routine AI::Shoot() {
    speedAmt = 0;
    // Cleared before the first wait, so an attack pass that runs meanwhile holds still instead of
    // firing again.
    attackFinished = false;
    SetSpeed(0);
    stopAgent();
    // Must follow SetSpeed, which sets an animation state of its own.
    setAnimState(3);
    if (anim::Animator* a = AnimatorComponent.get()) a->setTrigger("Attack");

    co_await wait(delayShootTime);

    if (shooter::NpcGun* gun = need(NpcGunComponent, "NpcGunComponent")) gun->fire(*this);
    if (cancelAttackTaunt)
        if (audio::AudioSource* v = vocalFx.get()) v->stop();
    attackTime = now() + kBusyWindow;

    // With delayShootTime 0.35 and shotDuration 0, the gun fires at 0.35 s and the routine ends
    // between 0.7 and 1.45 s.
    co_await wait(delayShootTime + core::random().range(shotDuration, shotDuration + kShotPauseRandom));

    // A stop during either wait skips this line, so whoever cuts the routine short must restore
    // the flag.
    attackFinished = true;
    setAnimState(0);
}

core::Routine AI::RotateTowards(math::Vec3 position, float rotationSpeed, float turnTimer, bool attacking) {
    const float start = now();
    SetSpeed(0);
    stopAgent();
    while (now() < start + turnTimer && !cancelRotate) {
        turning = true;
        math::Vec3 facing;
        core::SceneObject* tgt = target.get();
        core::SceneObject* lean = leanPoint();
        if (pursueTarget) {
            if (lean) position = lean->transform().position();
            facing = lastVisibleTargetPosition;
        } else if (tgt && attacking && (tgt == playerTransform.get() || targetAIThinking())) {
            // Shared with AttackTarget, which sets the same point once per pass; here it is
            // refreshed every frame.
            lastVisibleTargetPosition = aimPointOf(*tgt);
            facing = lastVisibleTargetPosition;
        } else {
            lastVisibleTargetPosition = position;
            facing = position;
        }
        const math::Vec3 me = this->position();
        const float dx = facing.x - me.x;
        const float dz = facing.z - me.z;
        if (dx == 0.0f || dz == 0.0f) break;

        core::Transform& tr = transform();
        const math::Quat look = math::lookRotation(math::Vec3(dx, 0, dz));
        // Takes a fraction of the remaining angle, so the turn eases out: speed 20 at 60 frames
        // per second covers a third, taking 90 degrees to 60, then 40.
        const math::Quat turned = math::slerp(tr.rotation(), look, rotationSpeed * world().time().deltaTime);
        // Only the yaw is kept, so the body stays upright.
        tr.setRotation(math::euler(0, math::eulerAngles(turned).y, 0));
        co_await nextFrame();
    }
    // Cleared on the way out, so one request ends one turn; if set while no turn is running, it
    // ends the next before its first step.
    cancelRotate = false;
    turning = false;
}

} // namespace rl::game
