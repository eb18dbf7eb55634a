// The roster's nearest-target search: the grid against the plain scan, 125 to 2,000 soldiers over a 400 m level.
#include "platform/core/world.h"
#include "platform/shooter/motor.h"
#include "platform/shooter/npc_brain.h"
#include "platform/shooter/npc_roster.h"
#include "support/fake_brain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

using rl::math::Vec3;
namespace core = rl::core;
namespace shooter = rl::shooter;

using BenchBrain = rl::test::FakeBrain;

// Both searches get this same range. Spread evenly over the 400 m square, 2,000 soldiers put about
// 35 inside a circle of this radius and 125 put about 2, so larger sizes are also denser.
constexpr float kRange = 30;
constexpr float kHalfLevel = 200;

// n soldiers of factions 1..3 spread uniformly over the level, and the player among them.
struct Level {
    // Holds the objects that roster and brains point at. Those are bare pointers that Level never
    // deletes, usable only while this world lives.
    core::World world;
    shooter::NpcRoster* roster = nullptr;
    std::vector<BenchBrain*> brains;
    explicit Level(int n) {
        // Seeding with the size gives every Level of the same n the same soldiers, so separately
        // run grid and scan benchmarks search equal layouts.
        std::mt19937 rng(static_cast<unsigned>(n));
        std::uniform_real_distribution<float> at(-kHalfLevel, kHalfLevel);
        std::uniform_int_distribution<int> faction(1, 3);
        core::SceneObject* player = world.createObject("Player", nullptr, false);
        player->addComponent<shooter::PlayerMotor>(); // staged: found, never stepped
        roster = world.createObject("NPC Manager")->addComponent<shooter::NpcRoster>();
        roster->playerMotor = player->getComponent<shooter::PlayerMotor>();
        for (int i = 0; i < n; ++i) {
            core::SceneObject* o = world.createObject("Soldier");
            o->transform().setPosition(Vec3(at(rng), 0, at(rng)));
            auto* b = o->addComponent<BenchBrain>();
            b->factionNum = faction(rng);
            roster->add(*b);
            brains.push_back(b);
        }
        // Runs once everyone is placed and added. Nothing here steps the world again, so later
        // searches all see the state this frame leaves.
        world.step(1.0 / 60);
    }
    using Search = void (shooter::NpcRoster::*)(core::SceneObject&, shooter::NpcBrain&, Vec3, float, int32_t);
    // Runs one search as soldier i, from its own position and faction. The index is not checked,
    // so it must be below brains.size().
    void search(Search how, size_t i) {
        BenchBrain& b = *brains[i];
        (roster->*how)(b.object(), b, b.transform().position(), kRange, b.factionNum);
    }
    // Whether both searches choose alike for every caller.
    bool sameChoices() {
        for (size_t i = 0; i < brains.size(); ++i) {
            BenchBrain& b = *brains[i];
            // Cleared before each search so that a choice left by an earlier one cannot pass for
            // this one's result.
            b.target = nullptr;
            b.targetAI = nullptr;
            search(&shooter::NpcRoster::findNearestTarget, i);
            // The tuple keeps its own copy of the grid's choice, which the clearing below would
            // otherwise wipe out.
            auto grid = std::tuple(b.target.get(), b.targetAI.get());
            b.target = nullptr;
            b.targetAI = nullptr;
            search(&shooter::NpcRoster::findNearestTargetNaive, i);
            if (grid != std::tuple(b.target.get(), b.targetAI.get())) return false;
        }
        return true;
    }
};

template <bool Grid> void BM_RosterSearch(benchmark::State& state) {
    Level level(static_cast<int>(state.range(0)));
    const auto how = Grid ? &shooter::NpcRoster::findNearestTarget : &shooter::NpcRoster::findNearestTargetNaive;
    size_t i = 0;
    for (auto _ : state) {
        level.search(how, i);
        // Moves to the next caller and wraps at the end, so the cost averages over crowded and
        // empty spots, not one soldier's surroundings.
        i = (i + 1) % level.brains.size();
    }
}
BENCHMARK(BM_RosterSearch<true>)->Name("BM_RosterSearchGrid")->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000);
BENCHMARK(BM_RosterSearch<false>)->Name("BM_RosterSearchNaive")->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000);

// Both searches side by side at each size, interleaved over the same callers;
// prints the per-search cost of each and the log-log slope of the grid's.
void BM_RosterSearchScaling(benchmark::State& state) {
    // The array lengths, the loop bounds and the 5s in the slope formula all rely on there being
    // five sizes.
    const int sizes[] = {125, 250, 500, 1000, 2000};
    double grid[5] = {}, naive[5] = {};
    bool same = true;
    for (auto _ : state) {
        for (int k = 0; k < 5; ++k) {
            Level level(sizes[k]);
            // Checked before the clocks start. After one mismatch the remaining sizes skip the
            // check but are still timed.
            same = same && level.sameChoices();
            const size_t n = level.brains.size();
            // Evens out the work at 40,000 searches of each kind per size: 320 rounds of 125
            // callers, or 20 rounds of 2,000.
            const int rounds = std::max(1, 40000 / sizes[k]);
            double g = 0, s = 0;
            for (int r = 0; r < rounds; ++r) {
                // Each pass over all callers is timed as a whole, which spreads the cost of
                // reading the clock over n searches. t1 both ends the grid's pass and starts the
                // scan's.
                auto t0 = std::chrono::steady_clock::now();
                for (size_t i = 0; i < n; ++i)
                    level.search(&shooter::NpcRoster::findNearestTarget, i);
                auto t1 = std::chrono::steady_clock::now();
                for (size_t i = 0; i < n; ++i)
                    level.search(&shooter::NpcRoster::findNearestTargetNaive, i);
                auto t2 = std::chrono::steady_clock::now();
                g += std::chrono::duration<double, std::nano>(t1 - t0).count();
                s += std::chrono::duration<double, std::nano>(t2 - t1).count();
            }
            grid[k] = g / (rounds * static_cast<double>(n));
            naive[k] = s / (rounds * static_cast<double>(n));
        }
    }
    // A disagreement makes the timings meaningless, so no table or counters are produced.
    if (!same) {
        state.SkipWithError("the grid and the plain scan chose differently");
        return;
    }
    // Least-squares slope of log(cost) over log(n).
    auto slope = [&](const double* cost) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int k = 0; k < 5; ++k) {
            double x = std::log(sizes[k]), y = std::log(cost[k]);
            sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        // For a cost growing as n to the power p this gives p: 0 if the cost stays flat, 1 if it
        // doubles from 125 to 250 and at each later doubling.
        return (5 * sxy - sx * sy) / (5 * sxx - sx * sx);
    };
    std::printf("Roster search, %g m level, range %g (same choices: yes)\n", 2 * kHalfLevel, kRange);
    std::printf("  %6s %12s %12s %8s\n", "NPCs", "grid ns", "scan ns", "scan/grid");
    for (int k = 0; k < 5; ++k)
        std::printf("  %6d %12.0f %12.0f %8.1f\n", sizes[k], grid[k], naive[k], naive[k] / grid[k]);
    const double gs = slope(grid), ns = slope(naive);
    std::printf("  log-log slope: grid %.2f (target <= 1.15), scan %.2f\n", gs, ns);
    state.counters["grid_slope"] = gs;
    state.counters["scan_slope"] = ns;
    state.counters["grid_ns_2000"] = grid[4];
    state.counters["scan_ns_2000"] = naive[4];
}
// One iteration is enough because the body repeats its own rounds. The reported time also includes
// building the levels and checking choices, so read the counters for search cost.
BENCHMARK(BM_RosterSearchScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
