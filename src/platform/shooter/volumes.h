// shooter/volumes: places that act on the player.
//
//   WaterVolume     the player swims inside it; the camera knows when it is under water
//   TeleportPoint   sends the player to a point
//   teleportPlayer  moves the player with its rig and camera
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"

namespace rl::shooter {

class PlayerMotor;

// ---- WaterVolume ----

// A volume of water (the bounds of a trigger collider on its object): while
// the player's body centre (its object's origin) is inside, it counts in
// PlayerMotor's waterVolumes; while the main camera is inside any water
// volume, PlayerMotor's cameraUnderwater is set (late in the frame, for the
// camera's next tick). Polled every frame.
class WaterVolume : public core::Behaviour {
public:
    bool playerInside = false;     // the player counts this volume
    bool cameraInside = false;     // the main camera is inside this volume's bounds
    core::Ref<PlayerMotor> player; // null: the first in the world
    // Counts the player in or out and checks the camera against the bounds.
    void onTick() override;
    // Writes whether the camera is in any water volume this frame.
    void onLateTick() override;
    // Uncounts the player and clears the camera's flag if it was in this volume.
    void onDeactivate() override;
    // Registers the scene-data fields.
    static void describe(core::ClassInfo<WaterVolume>& c);

private:
    void leave();
    core::Ref<PlayerMotor> counted_;      // the motor this volume counted itself in
    core::Ref<core::SceneObject> camera_; // the main camera, kept until it is destroyed
};

// ---- TeleportPoint ----

// A point the player can be sent to: "Teleport" from a button, a script or
// an event, or "OnUse" when the player uses this object.
class TeleportPoint : public core::Behaviour {
public:
    core::Ref<core::SceneObject> destination; // null: this object
    // Sends the player to the destination's position.
    void teleport();
    // The use action's form of Teleport.
    void onUse() { teleport(); }
    // Registers the scene-data fields and methods.
    static void describe(core::ClassInfo<TeleportPoint>& c);
};

// Moves the player (and the camera rig with it) to `position` (world) and
// stamps PlayerMotor's teleportTime; false and an error line without a player.
bool teleportPlayer(core::World& world, math::Vec3 position);

} // namespace rl::shooter
