// shooter/npc_brain: what the framework's NPC parts know of a soldier's brain.
//
// The brain itself is the game's behaviour (its fields, routines and
// decisions belong to the game). The framework's roster, gun, damage
// receiver, spawn source and the player's use action meet it through this
// interface: the brain hands out references to its own fields (`shared()`)
// and carries out a few orders. Nothing here looks a class or a field up by
// name.
//
// Times are game-time seconds, distances world units.
#pragma once

#include "platform/core/world.h"
#include "platform/math/math.h"

#include <string>

namespace rl::audio {
class AudioSource;
}

namespace rl::shooter {

class NpcGun;
class NpcSpawnSource;
class WaypointSet;

// References into the brain's own fields, valid while the brain lives.
struct NpcShared {
    int32_t& factionNum;
    bool& huntPlayer;
    bool& heardPlayer;
    float& sneakRangeMod;
    float& eyeHeight;
    core::Ref<core::SceneObject>& target; // the transform aimed at, as its object
    float& targetEyeHeight;
    math::Vec3& lastVisibleTargetPosition;
    float& attackedTime;
    bool& damaged;
    bool& playerAttacked;
    bool& ignoreFriendlyFire;
    bool& playerIsBehind;
    bool& leadPlayer;
    bool& followPlayer;
    bool& orderedMove;
    bool& followOnUse;
    bool& spawned;
    bool& walkOnPatrol;
    bool& standWatch;
    int32_t& firstWaypoint;
    core::Ref<WaypointSet>& waypointSet;
    core::Ref<NpcSpawnSource>& npcSpawnSource;
    std::string& moveToFx1;
    std::string& moveToFx2;
    core::Ref<audio::AudioSource>& vocalFx;
};

class NpcBrain {
public:
    virtual ~NpcBrain() = default;

    // The brain's behaviour; enabled while the soldier lives and thinks.
    virtual core::Behaviour& brainBehaviour() = 0;
    // References into the brain's fields.
    virtual NpcShared shared() = 0;
    // The NPC this brain targets, or null (the player or nobody).
    virtual NpcBrain* targetBrain() const = 0;
    // Sets (or, with null, empties) the NPC this brain targets.
    virtual void setTargetBrain(NpcBrain* other) = 0;
    // The navigation agent of the soldier (disabled when it dies), or null.
    virtual core::Behaviour* navigator() const = 0;
    // (Re)starts the soldier's routines: after a spawn source has set it up.
    virtual void spawnNpc() = 0;
    // Orders a move to `position`; `run`: runs there and holds it.
    virtual void goToPosition(math::Vec3 position, bool run) = 0;
    // The player's use action on the soldier.
    virtual void commandNpc() = 0;

    // The soldier's scene object.
    core::SceneObject& brainObject() { return brainBehaviour().object(); }
    // Alive and thinking: the brain is enabled and its object active.
    bool thinking() { return brainBehaviour().isActiveAndEnabled(); }
};

// The brain on `o` itself (not its parents), or null.
NpcBrain* brainOf(const core::SceneObject* o);
// The brain on `o` or its nearest ancestor that has one, or null.
NpcBrain* brainAbove(core::SceneObject* o);

} // namespace rl::shooter
