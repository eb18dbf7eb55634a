// Test support: a stand-in soldier brain with the fields the NPC framework
// reads and writes, recording the orders it gets; for the NPC side's tests
// and the roster benchmark.
#pragma once

#include "platform/audio/audio.h"
#include "platform/core/reflect.h"
#include "platform/core/routine.h"
#include "platform/core/scene_object.h"
#include "platform/shooter/npc_brain.h"
#include "platform/shooter/npc_spawn.h"

#include <string>
#include <utility>
#include <vector>

namespace rl::test {

using math::Vec3;

// A brain with the fields the framework reads and writes, recording the orders it gets.
class FakeBrain : public core::Behaviour, public shooter::NpcBrain {
public:
    int32_t factionNum = 1;
    bool huntPlayer = false, heardPlayer = false;
    float sneakRangeMod = 0.4f, eyeHeight = 0.4f;
    core::Ref<core::SceneObject> target;
    float targetEyeHeight = 0;
    Vec3 lastVisibleTargetPosition{0.0f};
    float attackedTime = 0;
    bool damaged = false, playerAttacked = false, ignoreFriendlyFire = false, playerIsBehind = false;
    bool leadPlayer = false, followPlayer = false, orderedMove = false, followOnUse = false;
    bool spawned = false, walkOnPatrol = true, standWatch = false;
    int32_t firstWaypoint = 1;
    core::Ref<shooter::WaypointSet> waypointSet;
    core::Ref<shooter::NpcSpawnSource> npcSpawnSource;
    std::string moveToFx1, moveToFx2;
    core::Ref<audio::AudioSource> vocalFx;

    // Kept as the concrete type; setTargetBrain() changes this alone and leaves `target` as it
    // was.
    core::Ref<FakeBrain> targetAI;
    core::Ref<core::Behaviour> nav;
    // spawnCalls counts every spawnNpc(), activationSpawns only those made by onActivate(): one
    // activation with `spawned` false and then one direct call give 2 and 1.
    int spawnCalls = 0, activationSpawns = 0, commands = 0, passes = 0;
    std::vector<std::pair<Vec3, bool>> moves;

    core::Behaviour& brainBehaviour() override { return *this; }
    // Filled by position, so the order here has to match NpcShared's; two neighbouring bools
    // swapped would still compile.
    shooter::NpcShared shared() override {
        return {factionNum,      huntPlayer,     heardPlayer,    sneakRangeMod,
                eyeHeight,       target,         targetEyeHeight, lastVisibleTargetPosition,
                attackedTime,    damaged,        playerAttacked, ignoreFriendlyFire,
                playerIsBehind,  leadPlayer,     followPlayer,   orderedMove,
                followOnUse,     spawned,        walkOnPatrol,   standWatch,
                firstWaypoint,   waypointSet,    npcSpawnSource, moveToFx1,
                moveToFx2,       vocalFx};
    }
    shooter::NpcBrain* targetBrain() const override { return targetAI.get(); }
    // The cast yields null for a null `other` and for a brain of another class, so either one
    // clears the target.
    void setTargetBrain(shooter::NpcBrain* other) override { targetAI = dynamic_cast<FakeBrain*>(other); }
    core::Behaviour* navigator() const override { return nav.get(); }
    void spawnNpc() override {
        ++spawnCalls;
        // Ends the previous think() first; with two loops running, `passes` would rise by two a
        // frame.
        stopAllRoutines();
        // While inactive the call is counted but no loop starts.
        if (isActiveAndEnabled()) startRoutine(think());
    }
    void goToPosition(Vec3 p, bool run) override {
        moves.emplace_back(p, run);
        // Follows the latest order's `run`: a walking order is still recorded in `moves`, but sets
        // this back to false.
        orderedMove = run;
    }
    void commandNpc() override { ++commands; }
    void onActivate() override {
        // spawnNpc() doesn't set `spawned`, so each activation spawns again until something else
        // sets it.
        if (spawned) return;
        ++activationSpawns;
        spawnNpc();
    }
    // Stands for the guard routine: one pass per frame.
    core::Routine think() {
        // Has no end of its own; the stop in spawnNpc() is what replaces it.
        for (;;) {
            ++passes;
            co_await nextFrame();
        }
    }
    static void describe(core::ClassInfo<FakeBrain>& c) {
        c.field("factionNum", &FakeBrain::factionNum)
            .field("huntPlayer", &FakeBrain::huntPlayer)
            .field("eyeHeight", &FakeBrain::eyeHeight);
    }
};

inline void registerFakeBrain() {
    // The lookup lets several tests call this in one process while the class is added once.
    if (!core::registry().find("NpcFakeBrain")) core::registry().add<FakeBrain>("NpcFakeBrain");
}

} // namespace rl::test
