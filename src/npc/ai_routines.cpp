// AI resting routines: guard, patrol, following the player, commands, footsteps and model yaw.
#include "npc/ai.h"

#include "platform/anim/anim.h"
#include "platform/audio/audio.h"
#include "platform/core/random.h"
#include "platform/nav/nav.h"
#include "platform/shooter/npc_roster.h"
#include "platform/shooter/npc_spawn.h"
#include "platform/shooter/shooter.h"

namespace rl::game {

namespace {
constexpr float kPass = 0.3f;        // seconds between two passes of a routine
constexpr float kRecentHit = 6.0f;   // a hit this recent widens the sight range
constexpr float kWalkAgain = 2.0f;   // a running follower walks again this long after it chose to run
constexpr float kCommandGap = 0.5f;  // commands closer than this are not obeyed
constexpr float kJokeGap = 0.5f;     // uses closer than this count toward the joke
} // namespace

// ---- Steps the guard and patrol passes share ----

void AI::rangeUpdate() { attackRangeAmt = attackedTime + kRecentHit > now() ? attackRange * 6 : attackRange; }

// Tried again on each watch pass until the player is active and has a capsule; collisionState then
// stops further work.
void AI::ignorePlayerCollision() {
    if (collisionState) return;
    core::SceneObject* p = playerObj.get();
    physics::CapsuleCollider* capsule = playerCapsule();
    if (!p || !p->activeInHierarchy() || !capsule) return;
    if (physics::PhysicsWorld* phys = physics::physicsWorld())
        for (const core::Ref<physics::Collider>& c : colliders)
            if (physics::Collider* mine = c.get()) phys->ignoreCollision(*mine, *capsule);
    collisionState = true;
}

// A hit within the last six seconds outranks sight, and hearing is what remains. The answer
// therefore makes sense only after something has been detected.
const char* AI::detectCause() const {
    if (damaged && attackedTime + kRecentHit > now()) return "hit";
    return target && targetVisible ? "sight" : "hearing";
}

// Runs CanSeeTarget() for its effects and then reads the fields it left. Being heard is enough, so
// a true result does not mean the target is in view.
bool AI::lookFindsEnemy() {
    CanSeeTarget();
    if (!(target && targetVisible) && !heardPlayer && !heardTarget) return false;
    traceDetect(detectCause());
    return true;
}

// Uses attackRangeAmt as the search radius, so rangeUpdate() has to run first, as watchStep()
// does.
void AI::searchRoster() {
    if (shooter::NpcRoster* r = roster()) r->findNearestTarget(object(), *this, position(), attackRangeAmt, factionNum);
}

// Keeps a follower near the player with two distances. With pickNextDestDist at 3 it stands within
// 3 and runs beyond 6; in between it keeps its speed until two seconds after it last chose to run,
// then walks. That delay stops it from flickering between run and walk around 6.
void AI::followStep(bool initAnim) {
    core::SceneObject* p = playerTransform.get();
    if (!p) {
        stopStep();
        return;
    }
    const math::Vec3 playerPos = p->transform().position();
    const float d = math::distance(playerPos, position());
    if (d <= pickNextDestDist) {
        stopStep();
        return;
    }
    if (d > 2 * pickNextDestDist) {
        speedAmt = runSpeed;
        lastRunTime = now();
    } else if (lastRunTime + kWalkAgain < now()) {
        speedAmt = walkSpeed;
    }
    if (initAnim) InitializeAnim();
    TravelToPoint(playerPos);
}

// The animation state is reset only when no attack is under way or still timed ahead, otherwise
// standing still would cut the attack animation short.
void AI::stopStep() {
    speedAmt = 0;
    stopAgent();
    SetSpeed(0);
    if (attackFinished && attackTime < now()) setAnimState(0);
}

// Reading the delay clears it, so it is served once. A guard routine started later by Patrol()
// begins without waiting again.
float AI::takeFirstPassDelay() {
    const float d = firstPassDelay_;
    firstPassDelay_ = 0;
    return d;
}

// A true result tells the calling routine to end itself at once, since SpawnNPC() has taken over.
bool AI::restartAsHunter() {
    if (!huntPlayer) return false;
    SpawnNPC();
    return true;
}

// The range comes first because both the look and the roster search compare against
// attackRangeAmt. The roster is searched only when the look found nothing, so a target it sets is
// tested on the next pass.
bool AI::watchStep() {
    rangeUpdate();
    ignorePlayerCollision();
    if (lookFindsEnemy()) return true;
    searchRoster();
    return false;
}

// ---- StandWatch ----

core::Routine AI::StandWatch() {
    const char* const resting = "guard";
    if (const float d = takeFirstPassDelay(); d > 0) co_await wait(d);
    for (;;) {
        mode_ = resting;
        if (restartAsHunter()) co_return;
        if (watchStep()) {
            // The guard is suspended until the attack routine ends, then carries on with the same
            // pass and heads back to its post.
            co_await startRoutine(AttackTarget());
            mode_ = resting;
        }

        if (attackTime < now()) {
            // An order outranks following: a follower with orderedMove set runs to startPosition
            // and stands there.
            if (!followPlayer || orderedMove) {
                const float d = math::distance(startPosition, position());
                if (d > pickNextDestDist) {
                    speedAmt = orderedMove ? runSpeed : walkSpeed;
                    InitializeAnim();
                    TravelToPoint(startPosition);
                } else {
                    // At the post, or an ordered follower that has arrived.
                    stopStep();
                }
            } else {
                followStep(true);
            }
        }

        // While animInit is set the passes run every frame instead of every 0.3 seconds.
        if (animInit)
            co_await nextFrame();
        else
            co_await wait(kPass);
    }
}

// ---- Patrol ----

core::Routine AI::Patrol() {
    // Walks the waypoint route and hands over to StandWatch() when the route is missing or
    // finished. The new routine is started, not awaited, so this one ends and only one of them
    // steers the NPC.
    const char* const resting = "patrol";
    if (const float d = takeFirstPassDelay(); d > 0) co_await wait(d);
    for (;;) {
        mode_ = resting;
        if (restartAsHunter()) co_return;
        shooter::WaypointSet* route = waypointSet.get();
        if (!curWayPoint || !route) {
            startRoutine(StandWatch());
            co_return;
        }
        // Taken before a next waypoint may be picked below. A pass that reaches its waypoint still
        // travels to the old one, and the new one is used from the next pass on.
        const math::Vec3 wp = curWayPoint->transform().position();
        const float d = math::distance(wp, position());
        const int32_t n = route->indexOf(curWayPoint.get());
        const int32_t c = route->count();

        // On a route of four waypoints a single patrol ends at index 3.
        if (patrolOnce && n == c - 1) {
            if (d < pickNextDestDist) {
                speedAmt = 0;
                // StandWatch() walks back to startPosition, so it is moved here; otherwise the NPC
                // would leave the end of its route for its former post.
                startPosition = wp;
                startRoutine(StandWatch());
                co_return;
            }
        } else if (d < pickNextDestDist) {
            // A single waypoint has no next one to go to, so the NPC guards it.
            if (c == 1) {
                speedAmt = 0;
                startPosition = wp;
                startRoutine(StandWatch());
                co_return;
            }
            curWayPoint = PickNextWaypoint(curWayPoint, n);
            // A spawned NPC may run to its first waypoint, but walks from there on.
            if (spawned) walkOnPatrol = true;
        }

        if (watchStep()) {
            co_await startRoutine(AttackTarget());
            mode_ = resting;
        }

        if (attackTime < now()) {
            auto patrolTravel = [&] {
                speedAmt = walkOnPatrol ? walkSpeed : runSpeed;
                TravelToPoint(wp);
            };
            // Four cases: an ordered follower keeps patrolling, an ordered NPC that does not
            // follow runs to startPosition and guards it, a plain patroller goes on, and a plain
            // follower keeps near the player.
            if (orderedMove && followPlayer) {
                patrolTravel();
            } else if (orderedMove) {
                if (math::distance(position(), startPosition) > pickNextDestDist) {
                    speedAmt = runSpeed;
                    TravelToPoint(startPosition);
                } else {
                    // The ordered position is reached: the NPC guards it now.
                    stopStep();
                    startRoutine(StandWatch());
                    co_return;
                }
            } else if (!followPlayer) {
                patrolTravel();
            } else {
                followStep(false);
            }
        }

        co_await wait(kPass);
    }
}

// ---- CommandNPC ----

void AI::CommandNPC() {
    const float t = now();
    // After a command at 10.0 the next one counts only later than 10.5. Quick repeats still reach
    // the joke counter below.
    if (factionNum == 1 && followOnUse && t > commandedTime + kCommandGap) {
        cancelRotate = false;
        orderedMove = false;
        commandedTime = t;
        // Facing the player is skipped during an attack or another turn, so that two routines do
        // not rotate the NPC at once. The command itself is still obeyed.
        if (attackFinished && !turning)
            if (core::SceneObject* p = playerTransform.get())
                startRoutine(RotateTowards(p->transform().position(), 10, 2, false));

        audio::AudioSystem* sys = audio::AudioSystem::current();
        // A joke three seconds long begun at 20 is over after 23. Until then the reply is left
        // unsaid, but following is still toggled.
        const bool jokeOver =
            jokeFx.empty() || jokePlaying + static_cast<float>(sys ? sys->clipLength(jokeFx) : 0.0) < t;
        if (followPlayer) {
            if ((!stayFx1.empty() || !stayFx2.empty()) && jokeOver) {
                const std::string& clip = core::random().value() > 0.5f ? stayFx1 : stayFx2;
                speak(clip, 0, false);
            }
            // The place where the NPC is told to stay becomes its post, which StandWatch() returns
            // to.
            startPosition = position();
            followPlayer = false;
        } else {
            if ((!followFx1.empty() || !followFx2.empty()) && jokeOver) {
                const std::string& clip = core::random().value() > 0.5f ? followFx1 : followFx2;
                speak(clip, 0, false);
            }
            followPlayer = true;
        }
    }

    // Counts uses that follow each other by less than half a second, each one renewing the window.
    // With jokeActivate at 3 the fourth quick use plays the joke. A late use sets the count to 0
    // and is not counted itself.
    if (!jokeFx.empty() && factionNum == 1 && followOnUse) {
        if (jokeCount == 0) talkedTime = t;
        if (t < talkedTime + kJokeGap) {
            talkedTime = t;
            ++jokeCount;
            if (jokeCount > jokeActivate) {
                const std::string& clip = jokeFx2.empty() || core::random().value() > 0.5f ? jokeFx : jokeFx2;
                speak(clip, 0, false);
                jokePlaying = t;
                jokeCount = 0;
            }
        } else {
            jokeCount = 0;
        }
    }
}

// ---- Body routines ----

core::Routine AI::PlayFootSteps() {
    for (;;) {
        // An interval of zero or less means no steps. It is then checked every frame, so the first
        // step sounds as soon as movement begins; a changed interval counts only after the current
        // wait.
        if (!footSteps.empty() && stepInterval > 0) {
            if (audio::AudioSource* fx = footstepsFx.get()) {
                fx->pitch = 1;
                fx->volume = footStepVol;
                fx->playOneShot(footSteps[static_cast<size_t>(
                    core::random().range(0, static_cast<int>(footSteps.size())))]);
            }
        }
        if (stepInterval > 0)
            co_await wait(stepInterval);
        else
            co_await nextFrame();
    }
}

core::Routine AI::UpdateModelYaw() {
    for (;;) {
        const float goal = stepInterval > 0 ? movingYaw : idleYaw;
        // The yaw turns at 180 degrees a second and stops at the goal: from 0 to a movingYaw of 45
        // takes a quarter of a second.
        yawAmt = math::moveTowards(yawAmt, goal, 180.0f * world().time().deltaTime);
        // Setting an unchanged yaw would only make every follower of the
        // model's transform (renderer, colliders) think it moved.
        if (core::SceneObject* model = objectWithAnims.get()) {
            const math::Quat yaw = math::euler(0, yawAmt, 0);
            if (model->transform().localRotation() != yaw) model->transform().setLocalRotation(yaw);
        }
        co_await nextFrame();
    }
}

} // namespace rl::game
