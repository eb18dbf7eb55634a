// scene/scene_data: reading scene and prefab files and building their objects.
//
// Parsing (files, JSON, prefab expansion, type and field names) touches no
// scene object and may run on a worker thread; building the objects runs on
// the main thread. Every fault is reported as "file: json-path: what is
// wrong" and refuses the whole load; no data can crash the loader (the limits
// are in scene_json.h: nesting, objects per scene). The format is in
// docs/scene-format.md.
#pragma once

#include "platform/core/world.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rl::scene {

struct SceneDef; // a parsed scene, prefabs expanded; immutable once made

// Counts files read, for load progress. Written by the parsing thread.
struct ParseProgress {
    std::atomic<int> filesRead{0};
    std::atomic<int> filesKnown{1};
};

// The text of a data file, or nullopt if there is none. Called on the
// parsing thread.
using ReadFile = std::function<std::optional<std::string>(const std::filesystem::path& file)>;

// Reads data/scenes/<name>.json under `dataRoot` with the prefabs it names
// (through `readFile` if given, else from disk). Returns null and appends to
// `errors` on any fault; never throws. Any thread.
std::shared_ptr<const SceneDef> parseScene(const std::filesystem::path& dataRoot, const std::string& name,
                                           std::vector<std::string>& errors, ParseProgress* progress = nullptr,
                                           const ReadFile& readFile = {});

// Builds the objects of `def` as staged roots (no hooks yet) and resolves
// their references, also against the world's persistent objects. Returns
// false, appends to `errors` and builds nothing on any fault. Main thread.
bool instantiate(core::World& world, const SceneDef& def, std::vector<std::unique_ptr<core::SceneObject>>& roots,
                 std::vector<std::string>& errors);

// The scene's name as its file gives it.
const std::string& sceneName(const SceneDef& def);

} // namespace rl::scene
