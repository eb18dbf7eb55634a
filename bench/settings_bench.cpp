// The options' costs in play: one option read (the camera takes two each
// frame), and the back-key owner check the mission controller makes when Esc
// goes down, with the pause panel's settings screen shown and closed once (a
// look through the screens shown so far; a walk over the scene's objects
// measured 286 us here).
#include "frontend/settings_panel.h"
#include "game/classes.h"
#include "platform/app/engine.h"
#include "progress/game_settings.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

using namespace rl;

namespace {

std::unique_ptr<app::Engine> gamePlay() {
    game::registerAllClasses();
    app::EngineOptions o;
    o.dataRoot = std::filesystem::path(RL_SOURCE_DIR) / "data";
    o.headless = true;
    auto engine = std::make_unique<app::Engine>(o);
    engine->scenes().loadNow("GamePlay");
    engine->step(1.0 / 60.0);
    return engine;
}

void BM_OptionRead(benchmark::State& state) {
    auto engine = gamePlay();
    for (auto _ : state)
        benchmark::DoNotOptimize(game::setting(game::Setting::FieldOfView));
}
BENCHMARK(BM_OptionRead);

void BM_BackKeyOwnerInGamePlay(benchmark::State& state) {
    auto engine = gamePlay();
    if (auto* panel = engine->world().findComponent<game::SettingsPanel>(true)) {
        panel->Open();
        engine->step(1.0 / 60.0);
        panel->Back();
        engine->step(1.0 / 60.0);
    } else {
        state.SkipWithError("GamePlay has no settings screen");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(game::SettingsPanel::holdsBackKey(engine->world()));
    size_t objects = 0;
    auto count = [&](auto& self, const core::SceneObject& o) -> void {
        ++objects;
        for (const auto& c : o.children())
            self(self, *c);
    };
    for (const auto& r : engine->world().roots())
        count(count, *r);
    state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_BackKeyOwnerInGamePlay)->Unit(benchmark::kMicrosecond);

} // namespace
