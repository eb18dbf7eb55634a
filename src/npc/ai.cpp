// AI: fields, activation, spawn, movement primitives, orders and the brain interface.
#include "npc/ai.h"

#include "platform/anim/anim.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/nav/nav.h"
#include "platform/shooter/npc_gun.h"
#include "platform/shooter/npc_roster.h"
#include "platform/shooter/npc_spawn.h"
#include "platform/shooter/shooter.h"
#include "view/camera_control.h"

#include <cmath>

namespace rl::game {

// ---- Small helpers ----

float AI::now() const { return static_cast<float>(world().time().time); }

math::Vec3 AI::position() const { return transform().position(); }

// Measured along upVec, which onActivate sets to world up, so a tilted body does not swing its
// eyes sideways. Before activation has run, upVec may not be set yet.
math::Vec3 AI::eyePoint() const { return position() + upVec * eyeHeight; }

core::SceneObject* AI::leanPoint() const {
    shooter::PlayerMotor* m = PlayerMotorComponent.get();
    return m ? m->leanObj.get() : nullptr;
}

// Prefers the capsule the motor names and falls back to one on the motor's own object; null means
// there is no motor or neither place has a capsule.
physics::CapsuleCollider* AI::playerCapsule() const {
    shooter::PlayerMotor* m = PlayerMotorComponent.get();
    if (!m) return nullptr;
    if (physics::CapsuleCollider* c = m->capsule.get()) return c;
    return m->object().getComponent<physics::CapsuleCollider>();
}

// Without a capsule the motor's own figure is used, and without a motor 0, which puts a hunter's
// aim offset at 0 too.
float AI::playerCapsuleHeight() const {
    if (physics::CapsuleCollider* c = playerCapsule()) return c->height;
    shooter::PlayerMotor* m = PlayerMotorComponent.get();
    return m ? m->capsuleHeight() : 0.0f;
}

// The player can be targeted through either of two objects, its root or the motor's lean object,
// so comparing with playerTransform alone would miss the second.
bool AI::targetIsPlayer() const {
    core::SceneObject* t = target.get();
    if (!t) return false;
    return t == playerTransform.get() || t == leanPoint();
}

// A target whose AI is switched off counts as not thinking, just like a target with no AI.
bool AI::targetAIThinking() const {
    AI* other = TargetAIComponent.get();
    return other && other->isActiveAndEnabled();
}

core::SceneObject* AI::playerVehicle() const {
    shooter::NpcRoster* r = NpcRosterComponent.get();
    return r ? r->playerVehicle.get() : nullptr;
}

// While the player drives, the vehicle stands in for both of the player's objects, so distances
// and destinations refer to where the truck is. Any other target is returned unchanged.
const core::SceneObject& AI::bodyOf(const core::SceneObject& t) const {
    if (core::SceneObject* v = playerVehicle(); v && (&t == playerTransform.get() || &t == leanPoint())) return *v;
    return t;
}

namespace {
// The middle of a vehicle's body: the centre of the collider on its root
// object (its origin sits on the ground, where rounds would pass under it).
math::Vec3 vehicleCentre(const core::SceneObject& v) {
    // Only components on the root itself are searched, and triggers are skipped because their
    // volume need not match the body. The first solid collider wins: bounds from y 0 to y 2 give a
    // centre at y 1.
    for (const auto& comp : v.components())
        if (const auto* c = dynamic_cast<const physics::Collider*>(comp.get()); c && !c->isTrigger) {
            const auto [lo, hi] = c->bounds();
            return (lo + hi) * 0.5f;
        }
    // With no solid collider on the root, the origin is the best point left.
    return v.transform().position();
}
} // namespace

// Unlike bodyOf, this gives a point and swaps in the vehicle only for playerTransform; the lean
// object keeps its own position even while the player drives.
math::Vec3 AI::placeOf(const core::SceneObject& t) const {
    if (&t == playerTransform.get()) {
        if (core::SceneObject* v = playerVehicle()) return vehicleCentre(*v);
        // The player's points are measured from the centre of its capsule, where
        // the motor keeps its origin; a rig whose origin sits at the feet would
        // otherwise have soldiers aim at the player's knees.
        if (physics::CapsuleCollider* c = playerCapsule()) return c->object().transform().transformPoint(c->center);
    }
    return t.transform().position();
}

math::Vec3 AI::aimPointOf(const core::SceneObject& t) const {
    // A driven vehicle is aimed at the middle of its body, whatever the player's chest height.
    if (&t == playerTransform.get() && playerVehicle()) return placeOf(t);
    // The offset follows the target's own up direction, so it stays on the body when the target
    // leans or lies tilted.
    return placeOf(t) + t.transform().up() * targetEyeHeight;
}

// The states used in SetSpeed are 0 for standing, 1 for walking and 2 for running; the animator's
// graph has to use the same numbers.
void AI::setAnimState(int value) {
    if (anim::Animator* a = need(AnimatorComponent, "AnimatorComponent")) a->setInteger("AnimState", value);
}

void AI::stopAgent() {
    if (nav::NavAgent* a = need(agent, "agent")) a->stop();
}

// One line on the voice source: 3D, a slightly varied pitch.
void AI::speak(const std::string& clip, float volume, bool setVolume) {
    audio::AudioSource* v = need(vocalFx, "vocalFx");
    if (!v) return;
    // With setVolume false the volume argument is ignored and the source keeps the level it last
    // had, which may come from an earlier line.
    if (setVolume) v->volume = volume;
    v->pitch = core::random().range(0.94f, 1.0f);
    v->spatialBlend = 1;
    v->playOneShot(clip);
}

CameraControl* AI::playerCamera() const {
    core::SceneObject* cam = world().findWithTag("MainCamera");
    // The tagged camera is preferred only if it carries a CameraControl; a truck camera without
    // one falls through to the wider search.
    if (CameraControl* cc = cam ? cam->getComponent<CameraControl>() : nullptr) return cc;
    // While the player drives, the main camera is the truck's and the on-foot
    // rig is switched off; a soldier waking then still has to know the player.
    std::vector<CameraControl*> all = world().findComponents<CameraControl>(true);
    return all.empty() ? nullptr : all.front();
}

// On failure playerObj is left as it was, so a reference found earlier survives a later miss.
void AI::takePlayerFromCamera() {
    CameraControl* cc = playerCamera();
    if (!cc) {
        reportMissing("playerObj (no CameraControl in the scene)");
        return;
    }
    playerObj = cc->playerObj;
}

shooter::NpcRoster* AI::roster() {
    // A guard's first pass runs at activation, before onBegin has found the roster.
    if (!NpcRosterComponent) NpcRosterComponent = shooter::rosterOf(world());
    return need(NpcRosterComponent, "NpcRosterComponent");
}

// ---- Lifecycle ----

void AI::onActivate() {
    myTransform = &object();
    // Set before anything below can call eyePoint() or start a routine that needs it.
    upVec = math::kUp;
    // The place to hold. SpawnNPC replaces it with the first waypoint for a patrol, and
    // GoToPosition with an ordered place.
    startPosition = position();
    timeout = 0;
    attackedTime = -16;

    if (!jokeFx.empty()) {
        audio::AudioSystem* sys = audio::AudioSystem::current();
        // Minus twice the clip's length, so a 3 s joke gives -6; with no audio system the length
        // counts as 0.
        jokePlaying = -2.0f * static_cast<float>(sys ? sys->clipLength(jokeFx) : 0.0);
    }
    collisionState = false;

    // Footsteps and voice get separate sources with equal settings apart from volume, so the pitch
    // that speak() varies for a line does not bend the footsteps.
    auto addSource = [this](float volume) {
        auto* s = object().addComponent<audio::AudioSource>();
        s->spatialBlend = 1;
        s->volume = volume;
        s->pitch = 1;
        s->dopplerLevel = 0;
        s->bypassEffects = true;
        s->bypassListenerEffects = true;
        s->bypassReverbZones = true;
        s->maxDistance = 10;
        s->rolloffMode = audio::Rolloff::Linear;
        s->playOnAwake = false;
        return s;
    };
    footstepsFx = addSource(footStepVol);
    vocalFx = addSource(vocalVol);

    searchMask = kSearchMask;

    // An NPC without a separate model animates itself. This has to be settled before the animator
    // is looked up, and SpawnNPC later compares the two objects to decide whether to turn the
    // model.
    if (!objectWithAnims) objectWithAnims = &object();
    AnimatorComponent = objectWithAnims->getComponent<anim::Animator>();

    takePlayerFromCamera();
    // The player and its motor must be known before SpawnNPC at the end of this method: a hunter
    // takes its target and aim height from them at once.
    if (core::SceneObject* p = playerObj.get()) {
        playerTransform = p;
        PlayerMotorComponent = p->getComponent<shooter::PlayerMotor>();
    }
    {
        CameraControl* cc = playerCamera();
        core::SceneObject* w = cc ? cc->weaponObj.get() : nullptr;
        // Inactive too: the rig is off while the player drives, and comes back.
        std::vector<shooter::WeaponRack*> racks;
        if (w) w->getComponentsInChildren(racks, true);
        // The first rack found under the weapon object is used; none leaves the reference null
        // without a report.
        WeaponRackComponent = racks.empty() ? nullptr : racks.front();
    }

    NpcGunComponent = object().getComponent<shooter::NpcGun>();
    DamageReceiverComponent = object().getComponent<shooter::DamageReceiver>();
    agent = object().getComponent<nav::NavAgent>();
    if (nav::NavAgent* a = agent.get()) {
        a->speed = runSpeed;
        a->acceleration = 60;
    }
    // Emptied first, so a second activation does not list the same colliders twice.
    colliders.clear();
    std::vector<physics::Collider*> found;
    object().getComponentsInChildren(found);
    for (physics::Collider* c : found)
        colliders.emplace_back(c);
    // Copied before SpawnNPC, which raises a hunter's attackRange to 2048, so on the first
    // activation this still holds the configured range.
    attackRangeAmt = attackRange;

    // Needs the animator found above; the NPC stands until SpawnNPC gives it somewhere to go.
    setAnimState(0);

    // An NPC already marked as spawned is not started here; something else has to call SpawnNPC,
    // which describe() also registers by name.
    if (!spawned) SpawnNPC();
}

void AI::onBegin() {
    // Only an active object of this name is found; without it the roster stays null and the NPC is
    // not enrolled.
    NPCMgrObj = world().findActiveByName("NPC Manager");
    core::SceneObject* mgr = need(NPCMgrObj, "NPCMgrObj");
    NpcRosterComponent = mgr ? mgr->getComponent<shooter::NpcRoster>() : nullptr;
    if (shooter::NpcRoster* r = need(NpcRosterComponent, "NpcRosterComponent")) r->add(*this);
    // Refreshes playerObj only; playerTransform and the motor keep what activation found.
    takePlayerFromCamera();

    // At a chance of 0.3, draws above 0.3 remove the NPC, so about three in ten stay; at 1 all
    // stay. It leaves the roster before it is destroyed, so the roster does not keep an entry for
    // an object on its way out.
    if (core::random().value() > randomSpawnChance) {
        if (shooter::NpcRoster* r = NpcRosterComponent.get()) r->remove(*this);
        world().destroy(object());
    }
}

// ---- Spawn ----

void AI::SpawnNPC() {
    // Old routines end first; a second spawn would otherwise leave two patrols or two attack loops
    // steering one agent.
    stopAllRoutines();
    mode_ = "inert";
    // A shot or a turn cut short by the stop must not leave its flag behind,
    // or travel orders would be ignored for good.
    attackFinished = true;
    turning = false;
    attackAnnounced_ = false;

    // Off the navmesh the NPC stays "inert": its routines are already stopped and none is started,
    // so it stands until SpawnNPC is called again.
    nav::NavAgent* a = agent.get();
    if (!a || !a->isOnNavMesh()) {
        core::log::line(kNoNavmeshLine);
        return;
    }
    spawnTime = now();
    // NPCs of one scene spawn in the same frame: their passes are spread over
    // one pass length so they do not all think in the same frame.
    firstPassDelay_ = core::random().range(0.0f, 0.3f);
    startRoutine(PlayFootSteps());
    if (objectWithAnims.get() != &object()) startRoutine(UpdateModelYaw());

    if (huntPlayer) {
        factionNum = 2;
        target = playerTransform;
        // The offset is added to the capsule's centre, not its feet. A 2 m capsule gives 0.5 m
        // above the centre, which is 1.5 m above the ground.
        targetEyeHeight = playerCapsuleHeight() * 0.25f;
        // Gives the hunter a last seen position before it has seen anything. It comes after
        // targetEyeHeight because aimPointOf adds that height.
        if (core::SceneObject* p = playerTransform.get()) lastVisibleTargetPosition = aimPointOf(*p);
        attackRange = 2048;
        // Must follow the reset of attackAnnounced_ above, since traceDetect raises that flag so a
        // later loss can be traced.
        if (target) traceDetect("order");
        startRoutine(AttackTarget());
        // TravelToPoint copies speedAmt into the agent, so it has to be set before the call below.
        speedAmt = runSpeed;
        // Goes to the vehicle while the player drives, not to the player's own object.
        if (core::SceneObject* p = playerTransform.get()) TravelToPoint(bodyOf(*p).transform().position());
        return;
    }

    // standWatch wins over a route. An empty or missing route also ends in guarding the start
    // position.
    shooter::WaypointSet* route = waypointSet.get();
    if (!standWatch && route && route->count() > 0) {
        // firstWaypoint counts from 1. On a route of four, 1 gives index 0, while 9 gives 8, which
        // fails the check and is clamped to 3. The count test above keeps the clamp's upper end
        // from going below 0.
        int32_t index = firstWaypoint - 1;
        if (!checkIndex(index, static_cast<size_t>(route->count()), "firstWaypoint"))
            index = math::clamp(index, 0, route->count() - 1);
        // An empty slot in the route is no failure: the NPC falls through to standing watch.
        if (core::SceneObject* wp = route->at(index)) {
            curWayPoint = wp;
            speedAmt = runSpeed;
            // The hold position moves along to the waypoint, so code that returns to startPosition
            // leads to the route and not to where the NPC was placed.
            startPosition = wp->transform().position();
            TravelToPoint(startPosition);
            startRoutine(Patrol());
            return;
        }
    }
    TravelToPoint(startPosition);
    startRoutine(StandWatch());
}

// ---- Movement primitives ----

void AI::InitializeAnim() {
    // The first call raises both flags and later calls lower animInit. animInitialized is not
    // lowered here, so animInit goes up only once.
    if (animInit || animInitialized) {
        animInit = false;
    } else {
        animInit = true;
        animInitialized = true;
    }
}

void AI::SetSpeed(float speed) {
    nav::NavAgent* a = agent.get();
    // Speed alone is not enough: without a path the NPC is shown standing, so its legs do not run
    // on the spot.
    const bool path = a && a->hasPath();
    // Strictly above walkSpeed is a run; exactly walkSpeed is a walk.
    if (speed > walkSpeed && path) {
        setAnimState(2);
        stepInterval = runStepTime;
    } else if (speed > 0 && path) {
        setAnimState(1);
        stepInterval = walkStepTime;
    } else {
        // Inside a shot's busy window the shooting stance stays.
        if (attackFinished && attackTime < now()) setAnimState(0);
        // No step time applies while standing, so the interval goes negative. This happens even
        // when the shooting stance is kept.
        stepInterval = -1;
    }
}

void AI::TravelToPoint(math::Vec3 p) {
    // A move asked for during an attack is dropped, not queued; the caller has to ask again once
    // the attack is over.
    if (!attackFinished) return;
    nav::NavAgent* a = need(agent, "agent");
    if (!a) return;
    a->setDestination(p);
    // The agent may have been halted by stopAgent(), so a new destination is followed by a resume.
    a->resume();
    a->speed = speedAmt;
    // Comes after setDestination because SetSpeed picks the animation by whether the agent has a
    // path.
    SetSpeed(speedAmt);
}

// Walks the route to and fro: with three points the indices run 0, 1, 2, 1, 0, 1. n is the index
// of the waypoint just reached, and the caller keeps it up to date; only the direction is
// remembered here.
AI::ObjRef AI::PickNextWaypoint(const ObjRef& currentWaypoint, int32_t n) {
    shooter::WaypointSet* route = waypointSet.get();
    if (!route) return nullptr;
    const int32_t c = route->count();
    if (countBackwards) {
        if (n == 0) {
            // Back at the first point, so the direction flips and the next stop is the second one;
            // n - 1 would be -1.
            countBackwards = false;
            return route->at(1);
        }
        return route->at(n - 1);
    }
    if (n < c - 1) return route->at(n + 1);
    // The last point turns the walk round, and the flag makes later calls keep counting down.
    countBackwards = true;
    return route->at(n - 1);
}

// ---- Orders ----

void AI::GoToPosition(math::Vec3 p, bool runToPos) {
    // Only records the order: no travel starts here, so the running routine has to pick up the new
    // startPosition. A turn in progress is told to stop, and passing false for runToPos also
    // clears an earlier running order.
    cancelRotate = true;
    orderedMove = runToPos;
    startPosition = p;
}

// Scene data reaches this under the name GoToPosition, which is why the error uses that name. The
// place is read once, so an object that moves afterwards is not followed.
void AI::GoToObject(core::SceneObject* where, bool runToPos) {
    if (!where) {
        core::log::error(describeSelf() + ": GoToPosition needs an object to go to");
        return;
    }
    GoToPosition(where->transform().position(), runToPos);
}

void AI::RotateTowardsObject(core::SceneObject* where, float rotationSpeed, float turnTimer, bool attacking) {
    if (!where) {
        core::log::error(describeSelf() + ": RotateTowards needs an object to face");
        return;
    }
    if (turning) return; // one turn at a time
    // The facing point is the object's position at the time of the call; the turn does not track
    // it.
    startRoutine(RotateTowards(where->transform().position(), rotationSpeed, turnTimer, attacking));
}

void AI::ChangeFaction(int32_t factionChange) {
    factionNum = factionChange;
    // The old target was chosen under the old faction and may now be a friend, so it is dropped.
    target.reset();
}

// ---- NpcBrain ----

shooter::NpcShared AI::shared() {
    // Values are matched by position, so this order must follow NpcShared's. Swapping neighbours
    // of the same type, such as moveToFx1 and moveToFx2, would still compile and quietly mix them
    // up.
    return shooter::NpcShared{factionNum,       huntPlayer,
                              heardPlayer,      sneakRangeMod,
                              eyeHeight,        target,
                              targetEyeHeight,  lastVisibleTargetPosition,
                              attackedTime,     damaged,
                              playerAttacked,   ignoreFriendlyFire,
                              playerIsBehind,   leadPlayer,
                              followPlayer,     orderedMove,
                              followOnUse,      spawned,
                              walkOnPatrol,     standWatch,
                              firstWaypoint,    waypointSet,
                              NpcSpawnSourceComponent, moveToFx1,
                              moveToFx2,        vocalFx};
}

shooter::NpcBrain* AI::targetBrain() const { return TargetAIComponent.get(); }

void AI::setTargetBrain(shooter::NpcBrain* other) {
    // Only another AI can be stored: null, or a brain of a different class, clears the reference.
    TargetAIComponent = other ? dynamic_cast<AI*>(&other->brainBehaviour()) : nullptr;
}

core::Behaviour* AI::navigator() const { return agent.get(); }

// ---- Trace ----

std::string AI::targetName() const {
    // Tested first so that the lean object is reported as "player" too, not by its path in the
    // scene.
    if (targetIsPlayer()) return "player";
    if (core::SceneObject* t = target.get()) return t->path();
    return "";
}

void AI::traceDetect(const char* cause) {
    core::SceneObject* t = target.get();
    if (!t) return;
    // Opens a detect and lost pair. The name is stored because target may be gone or changed by
    // the time traceLost writes its half.
    attackAnnounced_ = true;
    attackTargetName_ = targetName();
    // For a driving player this is the distance to the vehicle.
    const float d = math::distance(position(), bodyOf(*t).transform().position());
    core::log::trace("detect", {{"npc", object().path()},
                                {"target", attackTargetName_},
                                {"cause", cause},
                                {"distance", static_cast<double>(d)}});
}

void AI::traceLost(const char* reason) {
    // Without an earlier detect nothing is written, and clearing the flag below makes a second
    // call silent, so each loss answers one detection.
    if (!attackAnnounced_) return;
    attackAnnounced_ = false;
    core::log::trace("lost", {{"npc", object().path()}, {"target", attackTargetName_}, {"reason", reason}});
}

// ---- Registration ----

void AI::describe(core::ClassInfo<AI>& c) {
    // The strings are the keys scene data uses, so renaming one cuts existing scenes off from it.
    // GoToPosition and RotateTowards are bound to the variants that take an object, since an event
    // can name an object in the scene more easily than a point.
    c.field("spawned", &AI::spawned)
        .field("playerObj", &AI::playerObj)
        .field("playerTransform", &AI::playerTransform)
        .field("NPCMgrObj", &AI::NPCMgrObj)
        .field("weaponObj", &AI::weaponObj)
        .field("PlayerMotorComponent", &AI::PlayerMotorComponent)
        .field("NpcGunComponent", &AI::NpcGunComponent)
        .field("WeaponRackComponent", &AI::WeaponRackComponent)
        .field("TargetDamageReceiverComponent", &AI::TargetDamageReceiverComponent)
        .field("DamageReceiverComponent", &AI::DamageReceiverComponent)
        .field("NpcSpawnSourceComponent", &AI::NpcSpawnSourceComponent)
        .field("NpcRosterComponent", &AI::NpcRosterComponent)
        .field("TargetAIComponent", &AI::TargetAIComponent)
        .field("agent", &AI::agent)
        .field("colliders", &AI::colliders)
        .field("AnimationComponent", &AI::AnimationComponent)
        .field("AnimatorComponent", &AI::AnimatorComponent)
        .field("recycleNpcObjOnDeath", &AI::recycleNpcObjOnDeath)
        .field("objectWithAnims", &AI::objectWithAnims)
        .field("randomSpawnChance", &AI::randomSpawnChance)
        .hint(0, 1)
        .field("runSpeed", &AI::runSpeed)
        .hint(0, 20, "m/s")
        .field("walkSpeed", &AI::walkSpeed)
        .hint(0, 20, "m/s")
        .field("walkAnimSpeed", &AI::walkAnimSpeed)
        .field("runAnimSpeed", &AI::runAnimSpeed)
        .field("idleYaw", &AI::idleYaw)
        .hint(-180, 180, "deg")
        .field("movingYaw", &AI::movingYaw)
        .hint(-180, 180, "deg")
        .field("factionNum", &AI::factionNum)
        .hint(1, 3)
        .field("ignoreFriendlyFire", &AI::ignoreFriendlyFire)
        .field("playerAttacked", &AI::playerAttacked)
        .field("attackedTime", &AI::attackedTime)
        .field("myTransform", &AI::myTransform)
        .field("huntPlayer", &AI::huntPlayer)
        .field("patrolOnce", &AI::patrolOnce)
        .field("walkOnPatrol", &AI::walkOnPatrol)
        .field("waypointSet", &AI::waypointSet)
        .field("firstWaypoint", &AI::firstWaypoint)
        .field("standWatch", &AI::standWatch)
        .field("followPlayer", &AI::followPlayer)
        .field("followOnUse", &AI::followOnUse)
        .field("leadPlayer", &AI::leadPlayer)
        .field("orderedMove", &AI::orderedMove)
        .field("playerFollow", &AI::playerFollow)
        .field("pickNextDestDist", &AI::pickNextDestDist)
        .hint(0, 20, "m")
        .field("vocalVol", &AI::vocalVol)
        .hint(0, 1)
        .field("stayFx1", &AI::stayFx1)
        .field("stayFx2", &AI::stayFx2)
        .field("followFx1", &AI::followFx1)
        .field("followFx2", &AI::followFx2)
        .field("moveToFx1", &AI::moveToFx1)
        .field("moveToFx2", &AI::moveToFx2)
        .field("jokeFx", &AI::jokeFx)
        .field("jokeFx2", &AI::jokeFx2)
        .field("jokeActivate", &AI::jokeActivate)
        .field("tauntSnds", &AI::tauntSnds)
        .field("cancelAttackTaunt", &AI::cancelAttackTaunt)
        .field("tauntDelay", &AI::tauntDelay)
        .hint(0, 30, "s")
        .field("tauntChance", &AI::tauntChance)
        .hint(0, 1)
        .field("tauntVol", &AI::tauntVol)
        .hint(0, 1)
        .field("alertSnds", &AI::alertSnds)
        .field("alertVol", &AI::alertVol)
        .hint(0, 1)
        .field("vocalFx", &AI::vocalFx)
        .field("footSteps", &AI::footSteps)
        .field("footStepVol", &AI::footStepVol)
        .hint(0, 1)
        .field("walkStepTime", &AI::walkStepTime)
        .hint(0, 5, "s")
        .field("runStepTime", &AI::runStepTime)
        .hint(0, 5, "s")
        .field("shootRange", &AI::shootRange)
        .hint(0, 200, "m")
        .field("attackRange", &AI::attackRange)
        .hint(0, 2048, "m")
        .field("listenRange", &AI::listenRange)
        .hint(0, 200, "m")
        .field("shotDuration", &AI::shotDuration)
        .hint(0, 5, "s")
        .field("shootAnimSpeed", &AI::shootAnimSpeed)
        .field("attackRangeAmt", &AI::attackRangeAmt)
        .hint(0, 2048, "m")
        .field("sneakRangeMod", &AI::sneakRangeMod)
        .hint(0, 1)
        .field("delayShootTime", &AI::delayShootTime)
        .hint(0, 5, "s")
        .field("randShotDelay", &AI::randShotDelay)
        .field("eyeHeight", &AI::eyeHeight)
        .hint(0, 3, "m")
        .field("drawDebugShapes", &AI::drawDebugShapes)
        .field("target", &AI::target)
        .field("targetVisible", &AI::targetVisible)
        .field("targetRadius", &AI::targetRadius)
        .field("attackTime", &AI::attackTime)
        .field("cancelRotate", &AI::cancelRotate)
        .field("followed", &AI::followed)
        .field("playerIsBehind", &AI::playerIsBehind)
        .field("targetEyeHeight", &AI::targetEyeHeight)
        .field("lastVisibleTargetPosition", &AI::lastVisibleTargetPosition)
        .field("timeout", &AI::timeout)
        .field("heardPlayer", &AI::heardPlayer)
        .field("heardTarget", &AI::heardTarget)
        .field("damaged", &AI::damaged)
        .field("lastDamageTime", &AI::lastDamageTime)
        .field("searchMask", &AI::searchMask)
        .method("SpawnNPC", &AI::SpawnNPC)
        .method("GoToPosition", &AI::GoToObject)
        .method("ChangeFaction", &AI::ChangeFaction)
        .method("CommandNPC", &AI::CommandNPC)
        .method("RotateTowards", &AI::RotateTowardsObject);
}

} // namespace rl::game
