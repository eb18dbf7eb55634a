// shooter/npc_roster: every registered NPC of the scene, and whom each one fights.
//
// One `NpcRoster` sits on the scene object named "NPC Manager". Brains append
// themselves when they begin and leave when they die or are spawned away.
// The nearest-target search keeps a uniform grid of the members' positions,
// rebuilt once per frame, so a search looks at the cells its range covers
// rather than at every member; `findNearestTargetNaive` is the plain scan the
// grid must agree with (benchmarks and tests compare them).
//
// Factions: 1 fights 2 and 3; 2 fights 1 and 3; 3 fights every faction but
// 3; nobody fights its own faction; other values fight no NPC.
//
// While the player drives, `playerVehicle` is the vehicle: the on-foot body is
// switched off then, and the vehicle is where the player is, for the search
// here and for the brains' sight and aim. The game's control switch sets and
// clears it.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"
#include "platform/shooter/npc_brain.h"

#include <cstdint>
#include <vector>

namespace rl::shooter {

class PlayerMotor;

// Whether an NPC of faction `a` fights an NPC of faction `b`.
bool factionsHostile(int32_t a, int32_t b);

class NpcRoster : public core::Behaviour {
public:
    float gridCellSize = 32.0f;                 // world units per grid cell
    core::Ref<PlayerMotor> playerMotor;         // null: the first PlayerMotor in the world
    core::Ref<core::SceneObject> playerVehicle; // the vehicle the player drives; null on foot

    // Appends `brain` (once; a second add keeps its first place).
    void add(NpcBrain& brain);
    // Takes `brain` out; the order of the others is kept.
    void remove(NpcBrain& brain);
    // Whether `brain` is listed.
    bool contains(const NpcBrain& brain) const;
    // The members in registration order.
    const std::vector<NpcBrain*>& members() const { return members_; }

    // The nearest-target search: writes the choice into `caller`'s target
    // fields (its target, NPC target, aim height and, for an NPC choice, its
    // last known aim point); leaves them unchanged when nothing qualifies.
    void findNearestTarget(core::SceneObject& npcObj, NpcBrain& caller, math::Vec3 position, float range,
                           int32_t faction);
    // The same choice by scanning every member (no grid).
    void findNearestTargetNaive(core::SceneObject& npcObj, NpcBrain& caller, math::Vec3 position, float range,
                                int32_t faction);
    // Sends every faction-1 follower or ordered NPC (not leading the player)
    // to `position`; the first of them says a move line.
    void moveFollowers(math::Vec3 position);

    // "MoveFollowers" for scene events: moveFollowers to `place`'s position (null: logged, nothing sent).
    void moveFollowersTo(core::SceneObject* place);

    // Finds the player's motor when left empty.
    void onBegin() override;
    // Rebuilds the grid from the members' positions (once per frame).
    void onTick() override;
    // Registers the scene-data fields and methods.
    static void describe(core::ClassInfo<NpcRoster>& c);

private:
    struct Cell {
        int32_t x, z;
        uint32_t first, count; // a run of gridOrder_
    };
    // What the search found among the NPCs: the nearest hostile candidate.
    struct Pick {
        NpcBrain* brain = nullptr;
        float distance = 0;
        uint32_t index = 0;
    };
    void rebuildGrid();
    void refresh(); // drops members whose brain is gone; rebuilds the grid once a frame
    void consider(NpcBrain& caller, int32_t faction, math::Vec3 position, float range, uint32_t index,
                  Pick& best) const;
    Pick scanAll(NpcBrain& caller, int32_t faction, math::Vec3 position, float range) const;
    void choose(NpcBrain& caller, math::Vec3 position, float range, int32_t faction, const Pick& pick);
    PlayerMotor* player();
    std::vector<NpcBrain*> members_;
    std::vector<core::Ref<core::Behaviour>> alive_; // members_'s behaviours, to see a destroyed one
    float cellSize_ = 32.0f;                        // gridCellSize when the grid was built
    // Grid state, reused frame to frame.
    std::vector<uint32_t> gridOrder_; // member indices sorted by cell
    std::vector<Cell> cells_;         // sorted by (x, z)
    std::vector<math::Vec3> positions_;
    uint64_t gridFrame_ = ~uint64_t{0};
    bool gridDirty_ = true;
};

// The roster on the object named "NPC Manager" in `world`, or null.
NpcRoster* rosterOf(const core::World& world);

} // namespace rl::shooter
