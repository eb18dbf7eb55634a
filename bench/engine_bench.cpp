// Engine costs: a frame of idle behaviours, resuming routines, store access
// (scene loading is in scene_bench.cpp).
#include "game/classes.h"
#include "platform/app/engine.h"
#include "platform/core/log.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace rl;

namespace {

class Idle : public core::Behaviour {
public:
    // DoNotOptimize gives the otherwise empty tick an effect the optimiser must keep, so the time
    // measured is the engine's cost of reaching the behaviour.
    void onTick() override { benchmark::DoNotOptimize(this); }
};

class Sleeper : public core::Behaviour {
public:
    // The loop has no exit: a resume runs one turn and suspends again at co_await, so a routine
    // started once stays waiting for the whole run.
    core::Routine Loop() {
        for (;;)
            co_await nextFrame();
    }
};

app::EngineOptions options() {
    app::EngineOptions o;
    o.dataRoot = std::filesystem::path(RL_SOURCE_DIR) / "data";
    return o;
}

void BM_FrameWithIdleBehaviours(benchmark::State& state) {
    app::Engine engine(options());
    for (int i = 0; i < state.range(0); ++i)
        engine.world().createObject("idle")->addComponent<Idle>();
    // One untimed frame, so that first-frame work for the new objects stays out of the loop below.
    engine.step(1.0 / 60);
    for (auto _ : state)
        engine.step(1.0 / 60);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameWithIdleBehaviours)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A frame where most behaviours sit on inactive objects or are disabled, as
// in a mission (1,628 registered, 314 active): only the active ones should cost.
void BM_FrameWithMostlyInactiveBehaviours(benchmark::State& state) {
    app::Engine engine(options());
    const int active = static_cast<int>(state.range(0)), asleep = static_cast<int>(state.range(1));
    for (int i = 0; i < active + asleep; ++i) {
        core::SceneObject* o = engine.world().createObject(i < active ? "idle" : "asleep");
        core::Behaviour* b = o->addComponent<Idle>();
        // The sleepers alternate between the two ways of being off. With 314 active, i = 314 is
        // even and its object is deactivated, while i = 315 is odd and its component is disabled:
        // 657 of each for 1,314 sleepers.
        if (i >= active && i % 2) b->setEnabled(false);
        if (i >= active && !(i % 2)) o->setActive(false);
    }
    engine.step(1.0 / 60);
    for (auto _ : state)
        engine.step(1.0 / 60);
    // Sleepers are left out of the item count. Both runs count 314 items a frame, so any cost of
    // ten times more sleepers shows as a lower rate.
    state.SetItemsProcessed(state.iterations() * active);
}
BENCHMARK(BM_FrameWithMostlyInactiveBehaviours)->Args({314, 1314})->Args({314, 13140})->Unit(benchmark::kMicrosecond);

void BM_ResumeWaitingRoutines(benchmark::State& state) {
    app::Engine engine(options());
    for (int i = 0; i < state.range(0); ++i) {
        auto* s = engine.world().createObject("sleeper")->addComponent<Sleeper>();
        s->startRoutine(s->Loop());
    }
    engine.step(1.0 / 60);
    for (auto _ : state)
        engine.step(1.0 / 60);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResumeWaitingRoutines)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One frame of a mission in play: the player rig, physics, the HUD.
void BM_GamePlayFrame(benchmark::State& state) {
    app::Engine engine(options());
    engine.settings().setInt("_Level", 14);
    engine.scenes().loadNow("GamePlay");
    // Sixty frames are one simulated second, run untimed so that the work just after the load is
    // not averaged in.
    for (int i = 0; i < 60; ++i)
        engine.step(1.0 / 60);
    for (auto _ : state)
        engine.step(1.0 / 60);
}
BENCHMARK(BM_GamePlayFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    game::registerAllClasses();
    core::log::setStderr(false);
    // Initialize takes the flags it knows, such as the filter, out of argv, so it has to come
    // before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
