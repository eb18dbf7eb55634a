// libFuzzer target: the scene loader, parse and build, on any bytes.
//
// The input is a scene file. It may carry prefab files of its own after
// lines "--- prefab NAME"; every other prefab comes from the shipped data,
// so mutations of real scenes reach real prefabs. A fault must be a clean
// refusal: any crash, sanitizer report or leak fails the run.
#include "game/classes.h"
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/scene/scene_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>

using namespace rl;

namespace {

const std::filesystem::path kData = std::filesystem::path(RL_SOURCE_DIR) / "data";
app::Engine* engine = nullptr;

// Splits "scene\n--- prefab A\n{...}\n--- prefab B\n{...}" into files.
std::map<std::string, std::string> split(std::string_view input) {
    std::map<std::string, std::string> files;
    const std::string_view marker = "\n--- prefab ";
    size_t cut = input.find(marker);
    files["scenes/Fuzz.json"] = std::string(input.substr(0, cut));
    while (cut != std::string_view::npos) {
        size_t nameStart = cut + marker.size();
        size_t nameEnd = input.find('\n', nameStart);
        if (nameEnd == std::string_view::npos) break;
        size_t next = input.find(marker, nameEnd);
        std::string name(input.substr(nameStart, nameEnd - nameStart));
        files["prefabs/" + name + ".json"] = std::string(input.substr(nameEnd + 1, next - nameEnd - 1));
        cut = next;
    }
    return files;
}

// The name a scene file gives itself ({"name": "GamePlay", ...}), so the
// shipped scenes pass the name check as seeds; "Fuzz" otherwise.
std::string sceneNameOf(std::string_view scene) {
    const std::string_view key = "{\"name\": \"";
    if (scene.substr(0, key.size()) != key) return "Fuzz";
    size_t end = scene.find('"', key.size());
    std::string name(scene.substr(key.size(), end == std::string_view::npos ? 0 : end - key.size()));
    bool plain =
        !name.empty() && name.size() < 64 &&
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
    return plain ? name : "Fuzz";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    game::registerAllClasses();
    core::log::setStderr(false);
    app::EngineOptions o;
    o.dataRoot = kData;
    o.headless = true;
    engine = new app::Engine(o); // lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto files = split(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string name = sceneNameOf(files["scenes/Fuzz.json"]);
    scene::ReadFile read = [&](const std::filesystem::path& file) -> std::optional<std::string> {
        std::string key = file.parent_path().filename().string() + "/" + file.filename().string();
        if (key == "scenes/" + name + ".json") key = "scenes/Fuzz.json";
        if (auto it = files.find(key); it != files.end()) return it->second;
        if (key.rfind("prefabs/", 0) != 0) return std::nullopt;
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::vector<std::string> errors;
    auto def = scene::parseScene(kData, name, errors, nullptr, read);
    // A refusal always says why, as "file: json-path: what".
    if (!def && errors.empty()) std::abort();
    if (def) {
        // Staged objects: built and resolved, no hook runs; they go with `roots`.
        std::vector<std::unique_ptr<core::SceneObject>> roots;
        if (!scene::instantiate(engine->world(), *def, roots, errors) && (errors.empty() || !roots.empty()))
            std::abort();
    }
    return 0;
}
