// The NPC side's tests share a stand-in soldier brain and a world with the player rig and an "NPC Manager".
#pragma once

#include "platform/audio/audio.h"
#include "platform/shooter/npc_brain.h"
#include "platform/shooter/npc_gun.h"
#include "platform/shooter/npc_roster.h"
#include "platform/shooter/npc_spawn.h"
#include "player_rig_fixture.h"

#include <utility>
#include <vector>

namespace rl::test {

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

    core::Ref<FakeBrain> targetAI;
    core::Ref<core::Behaviour> nav;
    int spawnCalls = 0, activationSpawns = 0, commands = 0, passes = 0;
    std::vector<std::pair<Vec3, bool>> moves;

    core::Behaviour& brainBehaviour() override { return *this; }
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
    void setTargetBrain(shooter::NpcBrain* other) override { targetAI = dynamic_cast<FakeBrain*>(other); }
    core::Behaviour* navigator() const override { return nav.get(); }
    void spawnNpc() override {
        ++spawnCalls;
        stopAllRoutines();
        if (isActiveAndEnabled()) startRoutine(think());
    }
    void goToPosition(Vec3 p, bool run) override {
        moves.emplace_back(p, run);
        orderedMove = run;
    }
    void commandNpc() override { ++commands; }
    void onActivate() override {
        if (spawned) return;
        ++activationSpawns;
        spawnNpc();
    }
    // Stands for the guard routine: one pass per frame.
    core::Routine think() {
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
    if (!core::registry().find("NpcFakeBrain")) core::registry().add<FakeBrain>("NpcFakeBrain");
}

// The player rig plus "NPC Manager" with its roster; soldiers made on demand.
struct NpcWorld : PlayerRig {
    shooter::NpcRoster* roster = nullptr;

    void SetUp() override {
        PlayerRig::SetUp();
        registerFakeBrain();
        roster = world.createObject("NPC Manager")->addComponent<shooter::NpcRoster>();
    }

    // A soldier standing at `at` (feet), listed in the roster; `collider`: a capsule on layer 11.
    FakeBrain* soldier(const std::string& name, Vec3 at, int32_t faction, bool collider = false) {
        core::SceneObject* o = world.createObject(name, nullptr, false);
        o->transform().setPosition(at);
        o->layer = 11;
        if (collider) {
            auto* c = o->addComponent<physics::CapsuleCollider>();
            c->radius = 0.4f;
            c->height = 1.8f;
            c->center = Vec3(0, 0.9f, 0);
        }
        auto* b = o->addComponent<FakeBrain>();
        b->factionNum = faction;
        world.awaken(*o);
        roster->add(*b);
        return b;
    }
    // A new frame, so the roster sees moved soldiers.
    void nextFrame() { frames(1); }
};

} // namespace rl::test
