// Scene loading: the GamePlay scene (38 mission levels, the map, the HUD)
// parsed, built and woken, beside a bare JSON parse of the same file as the
// anchor. A whole load should stay within about twice the anchor.
#include "platform/app/engine.h"
#include "platform/core/reflect.h"
#include "platform/scene/scene_data.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace rl;

namespace {

std::filesystem::path dataRoot() { return std::filesystem::path(RL_SOURCE_DIR) / "data"; }

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The anchor: read GamePlay.json and parse it with nlohmann, nothing more.
void BM_GamePlayBareJsonParse(benchmark::State& state) {
    auto file = dataRoot() / "scenes" / "GamePlay.json";
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(readText(file), nullptr, false, true);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * readText(file).size()));
}
BENCHMARK(BM_GamePlayBareJsonParse)->Unit(benchmark::kMillisecond);

// The loader's parse: files, checks, prefab expansion, type and field names.
void BM_ParseGamePlayScene(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::string> errors;
        auto def = scene::parseScene(dataRoot(), "GamePlay", errors);
        benchmark::DoNotOptimize(def);
    }
}
BENCHMARK(BM_ParseGamePlayScene)->Unit(benchmark::kMillisecond);

size_t countBehaviours(const core::SceneObject& o) {
    size_t n = 0;
    for (auto& c : o.components())
        if (dynamic_cast<const core::Behaviour*>(c.get())) ++n;
    for (auto& ch : o.children())
        n += countBehaviours(*ch);
    return n;
}

size_t countObjects(const core::SceneObject& o) {
    size_t n = 1;
    for (auto& ch : o.children())
        n += countObjects(*ch);
    return n;
}

// Builds `def` into the world and wakes it (onCreate and onActivate of every
// active behaviour), as a scene load does; counts what it made.
bool buildAndWake(app::Engine& engine, const scene::SceneDef& def, benchmark::State& state, size_t& objects,
                  size_t& behaviours) {
    std::vector<std::string> errors;
    std::vector<std::unique_ptr<core::SceneObject>> roots;
    if (!scene::instantiate(engine.world(), def, roots, errors)) {
        state.SkipWithError("GamePlay does not build");
        return false;
    }
    std::vector<core::SceneObject*> added;
    for (auto& r : roots)
        added.push_back(engine.world().adopt(std::move(r)));
    for (core::SceneObject* r : added)
        engine.world().awaken(*r);
    state.PauseTiming(); // counting and unloading are not part of a load
    objects = behaviours = 0;
    for (core::SceneObject* r : added) {
        objects += countObjects(*r);
        behaviours += countBehaviours(*r);
    }
    engine.world().unloadScene();
    state.ResumeTiming();
    return true;
}

app::EngineOptions headless() {
    app::EngineOptions o;
    o.dataRoot = dataRoot();
    o.headless = true;
    return o;
}

// Building a parsed scene and waking it.
void BM_BuildGamePlayScene(benchmark::State& state) {
    app::Engine engine(headless());
    std::vector<std::string> errors;
    auto def = scene::parseScene(dataRoot(), "GamePlay", errors);
    if (!def) {
        state.SkipWithError("GamePlay does not parse");
        return;
    }
    size_t objects = 0, behaviours = 0;
    for (auto _ : state)
        if (!buildAndWake(engine, *def, state, objects, behaviours)) return;
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["behaviours"] = static_cast<double>(behaviours);
}
BENCHMARK(BM_BuildGamePlayScene)->Unit(benchmark::kMillisecond);

// The whole load beside the anchor: parse, build and wake.
void BM_ParseAndBuildGamePlayScene(benchmark::State& state) {
    app::Engine engine(headless());
    size_t objects = 0, behaviours = 0;
    for (auto _ : state) {
        std::vector<std::string> errors;
        auto def = scene::parseScene(dataRoot(), "GamePlay", errors);
        if (!def) {
            state.SkipWithError("GamePlay does not parse");
            return;
        }
        if (!buildAndWake(engine, *def, state, objects, behaviours)) return;
    }
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["behaviours"] = static_cast<double>(behaviours);
}
BENCHMARK(BM_ParseAndBuildGamePlayScene)->Unit(benchmark::kMillisecond);

} // namespace
