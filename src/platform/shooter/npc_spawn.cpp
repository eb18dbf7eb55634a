/*
 * Holds patrol routes and makes soldiers from a prefab, either on a timer or on request. Each tick
 * of a source checks pause, due time, room and the player's distance before calling spawn(). That
 * sets up the brain before it wakes, records it in alive_, starts it and sends it towards the
 * player or the first waypoint. alive_ is what maxAlive limits, while spawnedCount runs towards
 * totalToSpawn.
 */
#include "platform/shooter/npc_spawn.h"

#include "platform/core/log.h"
#include "platform/scene/prefab_spawn.h"
#include "platform/shooter/common.h"
#include "platform/shooter/npc_brain.h"
#include "platform/shooter/npc_common.h"

#include <algorithm>

namespace rl::shooter {

using namespace detail;
using core::SceneObject;

// ---- WaypointSet ---------------------------------------------------------------------

void WaypointSet::onCreate() {
    // A list given in scene data wins. Otherwise the children are taken once, here, so a child
    // added later does not join the route.
    if (!wayPoints.empty()) return;
    for (auto& c : object().children())
        wayPoints.emplace_back(c.get());
}

SceneObject* WaypointSet::at(int32_t index) const {
    if (index < 0 || index >= count()) return nullptr;
    return wayPoints[static_cast<size_t>(index)].get();
}

int32_t WaypointSet::indexOf(const SceneObject* waypoint) const {
    // Without this check, a null argument would match the first entry whose object is gone.
    if (!waypoint) return -1;
    for (size_t i = 0; i < wayPoints.size(); ++i)
        if (wayPoints[i].get() == waypoint) return static_cast<int32_t>(i);
    return -1;
}

void WaypointSet::describe(core::ClassInfo<WaypointSet>& c) { c.field("wayPoints", &WaypointSet::wayPoints); }

// ---- NpcSpawnSource ------------------------------------------------------------------

namespace {

// The brain on `root` or, failing that, the first one below it (depth first).
NpcBrain* brainIn(SceneObject& root) {
    if (NpcBrain* b = brainOf(&root)) return b;
    for (auto& c : root.children())
        if (NpcBrain* b = brainIn(*c)) return b;
    return nullptr;
}

} // namespace

// Each activation restarts the delay; a negative firstDelay counts as zero.
void NpcSpawnSource::onActivate() { nextSpawn_ = now(world()) + std::max(0.0f, firstDelay); }

void NpcSpawnSource::prune() {
    // A disabled brain counts as dead. aliveCount() applies the same test, and the two must stay
    // in step.
    std::erase_if(alive_, [](const Alive& a) { return !a.object || !a.brain || !a.brain->enabled(); });
}

bool NpcSpawnSource::roomForOne() {
    prune();
    // A negative total means no limit. A death frees a place under maxAlive but does not lower
    // spawnedCount, so it never gives back part of the total.
    if (totalToSpawn >= 0 && spawnedCount >= totalToSpawn) return false;
    return aliveCount() < maxAlive;
}

NpcBrain* NpcSpawnSource::spawn() {
    if (!roomForOne()) return nullptr;
    if (npcPrefab.empty()) {
        reportMissing("npcPrefab");
        return nullptr;
    }
    NpcBrain* brain = nullptr;
    scene::PrefabSpawnDef def;
    def.prefab = npcPrefab;
    def.position = transform().position();
    def.rotation = transform().rotation();
    // The count rises only once a brain is found, so a failed attempt leaves its number for the
    // next. The third soldier of a source named "Gate" gets "_Gate_3" added to its name.
    const int32_t number = spawnedCount + 1;
    def.beforeWake = [&](SceneObject& root) {
        root.name += "_" + object().name + "_" + std::to_string(number);
        brain = brainIn(root);
        if (!brain) return;
        // Set before the soldier wakes, so its activation does not spawn it a second time.
        NpcShared s = brain->shared();
        s.npcSpawnSource = this;
        s.huntPlayer = huntPlayer;
        s.spawned = true;
        s.waypointSet = waypointSet;
        s.firstWaypoint = firstWaypoint;
        s.walkOnPatrol = false;
        s.standWatch = false;
    };
    SceneObject* root = scene::spawnPrefab(world(), def);
    if (!root) return nullptr;
    if (!brain) {
        // Logged once per source, but the brainless object is destroyed on every attempt.
        if (!noBrainReported_) {
            noBrainReported_ = true;
            core::log::error(describeSelf() + ": prefab '" + npcPrefab + "' carries no NPC brain; nothing spawned");
        }
        world().destroy(*root);
        return nullptr;
    }
    // A tracked reference, because spawnNpc() or an onSpawn listener may destroy the brain and the
    // raw pointer would not show it.
    core::Ref<core::Behaviour> alive(&brain->brainBehaviour());
    ++spawnedCount;
    // Recorded before spawnNpc(), so that a remove() call made during the spawn finds the entry.
    alive_.push_back(Alive{root, alive});
    brain->spawnNpc();
    if (!alive) return nullptr; // gone in its own spawn
    if (huntPlayer) {
        PlayerMotor* m = playerMotorOf(world(), player_);
        if (m) brain->goToPosition(m->object().transform().position(), true);
    } else if (WaypointSet* route = waypointSet.get(); route && route->count() > 0) {
        // The route's length bounds firstWaypoint; a number outside it starts at the nearest end.
        int32_t index = std::clamp(firstWaypoint, 1, route->count()) - 1;
        // On a route of five, firstWaypoint 9 gives index 4 and is reported as using 5; 0 gives
        // index 0 and is reported as using 1.
        if (index != firstWaypoint - 1 && !waypointReported_) {
            waypointReported_ = true;
            core::log::error(describeSelf() + ": firstWaypoint " + std::to_string(firstWaypoint) +
                             " is outside the route's 1.." + std::to_string(route->count()) + "; using " +
                             std::to_string(index + 1));
        }
        if (SceneObject* wp = route->at(index))
            brain->goToPosition(wp->transform().position(), true);
        else
            core::log::error(describeSelf() + ": waypoint " + std::to_string(index + 1) + " of its route is gone");
    }
    onSpawn.invoke();
    // Checked again, since the listeners just invoked may have removed the soldier.
    return alive ? brain : nullptr;
}

void NpcSpawnSource::spawnOne() { spawn(); }

int32_t NpcSpawnSource::aliveCount() const {
    return static_cast<int32_t>(
        std::count_if(alive_.begin(), alive_.end(), [](const Alive& a) { return a.object && a.brain && a.brain->enabled(); }));
}

void NpcSpawnSource::remove(NpcBrain& brain) {
    SceneObject* o = &brain.brainObject();
    std::erase_if(alive_, [&](const Alive& a) { return a.object.get() == o || a.brain.get() == &brain.brainBehaviour(); });
}

void NpcSpawnSource::onTick() {
    if (paused(world())) return;
    float t = now(world());
    // While the source is full or the player is too close, nextSpawn_ stays in the past, so the
    // spawn comes on the first tick that allows it.
    if (t < nextSpawn_ || !roomForOne()) return;
    // Never in the player's sight line at arm's length: wait until the player has moved off.
    if (PlayerMotor* m = playerMotorOf(world(), player_); m && m->object().activeInHierarchy() &&
                                                           math::distance(m->object().transform().position(),
                                                                          transform().position()) < playerMinDistance)
        return;
    // The next time counts from now rather than from the missed due time, so a long wait is not
    // followed by a burst of spawns.
    spawn();
    // A failed spawn (bad prefab) waits as long as a good one, so it is not retried every frame.
    nextSpawn_ = t + std::max(0.0f, spawnInterval);
}

void NpcSpawnSource::describe(core::ClassInfo<NpcSpawnSource>& c) {
    using C = NpcSpawnSource;
    c.field("npcPrefab", &C::npcPrefab)
        .field("huntPlayer", &C::huntPlayer)
        .field("waypointSet", &C::waypointSet)
        .field("firstWaypoint", &C::firstWaypoint)
        .field("maxAlive", &C::maxAlive)
        .field("totalToSpawn", &C::totalToSpawn)
        .field("spawnInterval", &C::spawnInterval)
        .hint(0, 600, "s")
        .field("firstDelay", &C::firstDelay)
        .hint(0, 600, "s")
        .field("playerMinDistance", &C::playerMinDistance)
        .hint(0, 500, "m")
        .field("spawnedCount", &C::spawnedCount)
        .field("onSpawn", &C::onSpawn)
        .method("Spawn", &C::spawnOne)
        .method("aliveCount", &C::aliveCount);
}

} // namespace rl::shooter
