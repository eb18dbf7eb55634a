// scene/prefab_spawn: making objects from a prefab while the game runs.
//
// A spawn reads data/prefabs/<name>.json once (its parsed form is kept for
// the rest of the run, per data folder and name), builds a fresh copy of its
// objects, places it, lets the caller set fields before any hook runs, and
// wakes it like any object created during a frame: onCreate and onActivate
// at once, onBegin at the next frame. A prefab with faulty data, or none,
// logs its faults once and spawns nothing from then on. Main thread only.
#pragma once

#include "platform/core/world.h"
#include "platform/math/math.h"

#include <filesystem>
#include <functional>
#include <string>

namespace rl::scene {

// What to spawn and where; the defaults make a root at the origin.
struct PrefabSpawnDef {
    std::string prefab;                  // name of the file in data/prefabs, without ".json"
    std::filesystem::path dataRoot;      // empty: the running SceneManager's data folder, else "data"
    core::SceneObject* parent = nullptr; // null: a new root, last in scene order
    math::Vec3 position{0.0f};           // world position, metres
    math::Quat rotation{1, 0, 0, 0};     // world rotation
    // Called on the built root before any of its hooks run (set scene-data fields here); may be empty.
    std::function<void(core::SceneObject& root)> beforeWake;
};

// Builds, places and wakes one copy of the prefab; returns its root (owned by
// the world) or null when the prefab cannot be read (logged once per prefab).
core::SceneObject* spawnPrefab(core::World& world, const PrefabSpawnDef& def);

// Whether the prefab parses (reads and caches it; faults logged once).
bool prefabAvailable(const std::filesystem::path& dataRoot, const std::string& prefab);

// Forgets every parsed prefab (tests that rewrite prefab files).
void clearPrefabCache();

} // namespace rl::scene
