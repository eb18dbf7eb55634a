// shooter/npc_spawn: patrol routes and the sources that bring soldiers in.
//
//   WaypointSet     an ordered list of waypoint objects: a patrol route
//   NpcSpawnSource  makes soldiers from a prefab at its own place, as hunters
//                   of the player or walkers of its route
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"

#include <string>
#include <vector>

namespace rl::shooter {

class NpcBrain;
class PlayerMotor;

// ---- WaypointSet ----

class WaypointSet : public core::Behaviour {
public:
    // The route in walking order; empty in scene data: this object's children in order.
    std::vector<core::Ref<core::SceneObject>> wayPoints;
    // The waypoint at `index`, or null (out of range or gone).
    core::SceneObject* at(int32_t index) const;
    // The index of `waypoint` in the route, or -1.
    int32_t indexOf(const core::SceneObject* waypoint) const;
    // The route's length.
    int32_t count() const { return static_cast<int32_t>(wayPoints.size()); }
    // Lists the children when no waypoint is given.
    void onCreate() override;
    // Registers the scene-data fields.
    static void describe(core::ClassInfo<WaypointSet>& c);
};

// ---- NpcSpawnSource ----

class NpcSpawnSource : public core::Behaviour {
public:
    std::string npcPrefab = "Soldier"; // prefab under data/prefabs
    bool huntPlayer = true;            // spawned soldiers hunt the player
    core::Ref<WaypointSet> waypointSet;
    int32_t firstWaypoint = 1; // 1-based, as the brain takes it
    int32_t maxAlive = 3;      // living soldiers of this source at most
    int32_t totalToSpawn = -1; // soldiers over the source's life (-1: no end)
    float spawnInterval = 8;   // seconds between two spawns
    float firstDelay = 2;      // seconds after the source becomes active
    float playerMinDistance = 25; // never spawns nearer the player than this
    int32_t spawnedCount = 0;
    core::Event onSpawn;

    // Makes one soldier now, set up as the source says, if maxAlive and
    // totalToSpawn leave room; null when it did not (full, or a bad prefab: logged).
    NpcBrain* spawn();
    // "Spawn" for scene events: spawn() without the result.
    void spawnOne();
    // Forgets `brain` (it died); the source may make another.
    void remove(NpcBrain& brain);
    // Soldiers of this source alive now.
    int32_t aliveCount() const;

    void onActivate() override;
    // Spawns when due.
    void onTick() override;
    // Registers the scene-data fields and methods.
    static void describe(core::ClassInfo<NpcSpawnSource>& c);

private:
    struct Alive {
        core::Ref<core::SceneObject> object;
        core::Ref<core::Behaviour> brain;
    };
    void prune();      // forgets soldiers whose brain died or went
    bool roomForOne(); // within maxAlive and totalToSpawn
    std::vector<Alive> alive_;
    float nextSpawn_ = 0;
    core::Ref<PlayerMotor> player_;
    bool noBrainReported_ = false, waypointReported_ = false;
};

} // namespace rl::shooter
