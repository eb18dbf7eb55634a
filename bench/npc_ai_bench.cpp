// NPC brains at scale: 1,000 soldiers of two sides in a 400 m level, fixed
// 1/60 s frames on one core. Each frame is timed whole (physics, the crowd,
// every brain's routine passes with their sight rays and roster searches,
// the guns), and the mean and the worst frame are printed beside the budget.
#include "game/classes.h"
#include "npc/ai.h"
#include "platform/anim/anim.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/world.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/shooter/npc_gun.h"
#include "platform/shooter/npc_roster.h"
#include "platform/shooter/shooter.h"
#include "view/camera_control.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using rl::math::Vec3;
namespace core = rl::core;

constexpr double kDt = 1.0 / 60.0;
// The length of one frame at 60 a second, about 16.67 ms.
constexpr double kBudgetMs = 1000.0 / 60.0;

// Member order counts: phys and nav are built on world, so world has to be declared first, and it
// is then destroyed last. The pointers in npcs refer to components of objects in that world.
struct Level {
    core::World world;
    rl::physics::PhysicsWorld phys{world};
    rl::nav::NavSystem nav{world};
    std::vector<rl::game::AI*> npcs;

    core::SceneObject* box(Vec3 at, Vec3 size) {
        core::SceneObject* o = world.createObject("Box");
        o->transform().setPosition(at);
        o->addComponent<rl::physics::BoxCollider>()->size = size;
        return o;
    }

    explicit Level(int n) {
        rl::game::registerAllClasses();
        // A fixed seed starts the random sequence at the same point in every run, which keeps the
        // timings comparable.
        core::random().seed(7);
        // Centred at -0.5 and 1 thick, so the top of the floor lies at height 0, where the
        // soldiers are placed.
        box(Vec3(0, -0.5f, 0), Vec3(400, 1, 400));
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j)
                box(Vec3(-180.0f + 40.0f * i, 3, -180.0f + 40.0f * j), Vec3(4, 6, 4));
        // The limit is raised before the build and before any agent exists: 1,000 soldiers need at
        // least 1,008. A larger default is kept.
        nav.settings.maxAgents = std::max(nav.settings.maxAgents, n + 8);
        // Built when only the floor and the buildings exist, so the capsules of the player and
        // soldiers cannot leave holes in the mesh.
        nav.buildNow();

        // The player stands in a corner, out of everyone's way.
        core::SceneObject* player = world.createObject("Player", nullptr, false);
        // Half the capsule's height of 1.8, which puts its lower end on the floor.
        player->transform().setPosition(Vec3(195, 0.9f, 195));
        auto* capsule = player->addComponent<rl::physics::CapsuleCollider>();
        capsule->radius = 0.3f;
        capsule->height = 1.8f;
        // The component is there to be found but switched off, so the player does not move during
        // the run.
        player->addComponent<rl::shooter::PlayerMotor>()->setEnabled(false);
        core::SceneObject* cam = world.createObject("MainCamera", nullptr, false);
        cam->tag = "MainCamera";
        core::SceneObject* weapon = world.createObject("Weapon", cam, false);
        weapon->addComponent<rl::shooter::WeaponRack>()->setEnabled(false);
        auto* cc = cam->addComponent<rl::game::CameraControl>();
        cc->setEnabled(false);
        cc->playerObj = player;
        cc->weaponObj = weapon;
        // Created without waking, the player and camera are woken only now, when their components
        // and the references between them are in place.
        world.awaken(*player);
        world.awaken(*cam);
        // The roster exists before the first soldier is woken below.
        world.createObject("NPC Manager")->addComponent<rl::shooter::NpcRoster>();

        // Two sides in a checkerboard on a 10 m grid: everyone has enemies in sight range.
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
        for (int i = 0; i < n; ++i) {
            const int gx = i % side, gz = i / side;
            core::SceneObject* o = world.createObject("Soldier", nullptr, false);
            o->layer = 10;
            // With 32 to a side, x runs from -165 to 145, well inside the 400 m floor. The offset
            // of -5 puts soldiers on odd multiples of 5 while the buildings stand on multiples of
            // 20, so nobody starts within 3 m of a wall.
            o->transform().setPosition(Vec3(-5.0f - 10.0f * (side / 2) + 10.0f * gx, 0,
                                            -5.0f - 10.0f * (side / 2) + 10.0f * gz));
            // Yaw cycles through 0, 90, 180 and 270 degrees, so the soldiers do not all look the
            // same way at the start.
            o->transform().setEulerAngles(Vec3(0, 90.0f * static_cast<float>(i % 4), 0));
            o->addComponent<rl::nav::NavAgent>();
            auto* body = o->addComponent<rl::physics::CapsuleCollider>();
            body->radius = 0.3f;
            body->height = 1.8f;
            // The soldier's origin is at the feet, so the centre is raised by half the height.
            body->center = Vec3(0, 0.9f, 0);
            o->addComponent<rl::shooter::NpcGun>()->damage = 0; // the fight goes on for the whole run
            o->addComponent<rl::shooter::DamageReceiver>();
            core::SceneObject* model = world.createObject("Model", o, false);
            model->addComponent<rl::anim::Animator>();
            auto* ai = o->addComponent<rl::game::AI>();
            ai->objectWithAnims = model;
            ai->eyeHeight = 1.6f;
            // Neighbours along a row or column differ by one in gx + gz and so belong to opposite
            // sides; diagonal neighbours share a side.
            ai->factionNum = (gx + gz) % 2 == 0 ? 1 : 2;
            // Waking comes last, once the gun, the model and the faction are set, so start-up code
            // does not meet a half-built soldier.
            world.awaken(*o);
            npcs.push_back(ai);
        }
    }
};

// One frame's wall-clock time, milliseconds.
double stepMs(core::World& w) {
    // A steady clock does not jump when the system time is adjusted, so a frame cannot come out
    // negative or falsely long.
    const auto t0 = std::chrono::steady_clock::now();
    w.step(kDt);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_NpcAiThousand(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    core::log::setStderr(false);
    Level level(n);
    // Past the level's settle second and the spread first passes.
    for (int i = 0; i < 90; ++i)
        level.world.step(kDt);
    std::vector<double> frames;
    for (auto _ : state) {
        // Cleared in each iteration, so the figures below cover one stretch of 600 frames, which
        // is ten simulated seconds.
        frames.clear();
        for (int i = 0; i < 600; ++i)
            frames.push_back(stepMs(level.world));
    }
    core::log::setStderr(true);
    double sum = 0, worst = 0;
    for (double f : frames) {
        sum += f;
        worst = std::max(worst, f);
    }
    const double mean = sum / static_cast<double>(frames.size());
    int attacking = 0, shots = 0;
    // These tallies show how much fighting lay behind the timings: a fast run in which nobody
    // found a target would say little.
    for (rl::game::AI* ai : level.npcs) {
        if (ai->target) ++attacking;
        shots += ai->NpcGunComponent->shotsFired;
    }
    state.counters["mean_ms"] = mean;
    state.counters["worst_ms"] = worst;
    // A mean of 1.2 ms, for example, is 7.2 % of the 16.67 ms budget.
    state.counters["mean_of_budget_pct"] = 100.0 * mean / kBudgetMs;
    state.counters["worst_over_mean"] = worst / mean;
    std::printf("npc ai, %d soldiers, 600 frames of 1/60 s: mean %.3f ms (%.1f %% of %.2f ms; target <= 10 %%), "
                "worst %.3f ms (%.2fx the mean; target <= 2x); %d with a target, %d shots\n",
                n, mean, 100.0 * mean / kBudgetMs, kBudgetMs, worst, worst / mean, attacking, shots);
}

} // namespace

// One iteration already holds all 600 frames, so the time the library reports is for the whole
// stretch; the cost of a frame is in the counters.
BENCHMARK(BM_NpcAiThousand)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
