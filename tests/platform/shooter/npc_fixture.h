// The NPC side's tests share a stand-in soldier brain and a world with the player rig and an "NPC Manager".
#pragma once

#include "platform/audio/audio.h"
#include "platform/shooter/npc_brain.h"
#include "platform/shooter/npc_gun.h"
#include "platform/shooter/npc_roster.h"
#include "platform/shooter/npc_spawn.h"
#include "player_rig_fixture.h"
#include "support/fake_brain.h"

#include <utility>
#include <vector>

namespace rl::test {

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
