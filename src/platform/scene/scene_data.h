// scene/scene_data: reading scene and prefab files and building their objects.
//
// Parsing (files, JSON, prefab expansion, type and field names) touches no
// scene object and may run on a worker thread; building the objects runs on
// the main thread. Every fault is reported as "file: json-path: what is
// wrong" and refuses the whole load. The format is in docs/scene-format.md.
#pragma once

#include "platform/core/world.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rl::scene {

struct SceneDef; // a parsed scene, prefabs expanded; immutable once made

// Counts files read, for load progress. Written by the parsing thread.
struct ParseProgress {
    std::atomic<int> filesRead{0};
    std::atomic<int> filesKnown{1};
};

// Reads data/scenes/<name>.json under `dataRoot` with the prefabs it names.
// Returns null and appends to `errors` on any fault. Any thread.
std::shared_ptr<const SceneDef> parseScene(const std::filesystem::path& dataRoot, const std::string& name,
                                           std::vector<std::string>& errors, ParseProgress* progress = nullptr);

// Builds the objects of `def` as staged roots (no hooks yet) and resolves
// their references, also against the world's persistent objects. Returns
// false, appends to `errors` and builds nothing on any fault. Main thread.
bool instantiate(core::World& world, const SceneDef& def, std::vector<std::unique_ptr<core::SceneObject>>& roots,
                 std::vector<std::string>& errors);

// The scene's name as its file gives it.
const std::string& sceneName(const SceneDef& def);

} // namespace rl::scene
