// Spawning a prefab: it is read as a one-object scene made of a single
// instance of it, so prefab files obey exactly the rules scene files do.
#include "platform/scene/prefab_spawn.h"

#include "platform/core/log.h"
#include "platform/scene/scene_data.h"
#include "platform/scene/scene_def.h"
#include "platform/scene/scene_manager.h"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace rl::scene {

namespace {

struct Entry {
    std::shared_ptr<const SceneDef> def; // null: faulty, reported already
};

std::map<std::string, Entry>& cache() {
    static std::map<std::string, Entry> c;
    return c;
}

std::filesystem::path rootFor(const std::filesystem::path& given) {
    if (!given.empty()) return given;
    if (SceneManager* sm = SceneManager::current()) return sm->dataRoot();
    return "data";
}

std::optional<std::string> readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const Entry& load(const std::filesystem::path& root, const std::string& prefab) {
    std::string key = root.string() + '\n' + prefab;
    auto it = cache().find(key);
    if (it != cache().end()) return it->second;
    Entry e;
    std::vector<std::string> errors;
    // The wrapper scene's name cannot clash with a real scene: no scene file is read for it.
    const std::string wrapper = prefab + "~spawn";
    const std::filesystem::path wrapperFile = root / "scenes" / (wrapper + ".json");
    nlohmann::json doc = {{"objects", nlohmann::json::array({{{"prefab", prefab}}})}};
    const std::string wrapperText = doc.dump();
    ReadFile read = [&](const std::filesystem::path& file) -> std::optional<std::string> {
        if (file == wrapperFile) return wrapperText;
        return readText(file);
    };
    e.def = parseScene(root, wrapper, errors, nullptr, read);
    if (!e.def || e.def->roots.size() != 1) {
        e.def = nullptr;
        for (std::string& line : errors) {
            // Name the prefab, not the wrapper the reader was handed.
            if (size_t at = line.find(wrapper + ".json: $.objects[0]"); at != std::string::npos) {
                size_t end = line.find(": ", at + wrapper.size() + 8);
                line = "prefab '" + prefab + "'" + (end == std::string::npos ? "" : line.substr(end));
            }
            core::log::error(line);
        }
        core::log::error("prefab '" + prefab + "' cannot be spawned: " +
                         (errors.empty() ? std::string("it is not a valid prefab name") : "its data has faults"));
    }
    return cache().emplace(key, std::move(e)).first->second;
}

} // namespace

bool prefabAvailable(const std::filesystem::path& dataRoot, const std::string& prefab) {
    return load(rootFor(dataRoot), prefab).def != nullptr;
}

core::SceneObject* spawnPrefab(core::World& world, const PrefabSpawnDef& def) {
    const Entry& e = load(rootFor(def.dataRoot), def.prefab);
    if (!e.def) return nullptr;
    std::vector<std::unique_ptr<core::SceneObject>> roots;
    std::vector<std::string> errors;
    if (!instantiate(world, *e.def, roots, errors) || roots.size() != 1) {
        for (const std::string& line : errors)
            core::log::error(line);
        core::log::error("prefab '" + def.prefab + "' could not be built");
        return nullptr;
    }
    core::SceneObject* root = world.adopt(std::move(roots.front()));
    if (def.parent) root->setParent(def.parent);
    root->transform().setPosition(def.position);
    root->transform().setRotation(def.rotation);
    if (def.beforeWake) def.beforeWake(*root);
    core::Ref<core::SceneObject> alive(root);
    world.awaken(*root);
    return alive.get(); // a hook may have destroyed it at once
}

void clearPrefabCache() { cache().clear(); }

} // namespace rl::scene
