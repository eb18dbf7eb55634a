// Headless play of a firefight: mission 1 of the GamePlay scene with two
// squads of soldiers brought in to fight each other in the open beside the
// mission's own guards, played for 60 game seconds at the fixed 1/60 s step.
// Prints the real-time factor (game seconds per wall second) with what the
// fight did, so a fight that never started cannot pass for a fast one.
#include "bench/scale/scale.h"

#include "game/classes.h"
#include "npc/ai.h"
#include "platform/app/engine.h"
#include "platform/scene/prefab_spawn.h"
#include "platform/shooter/npc_gun.h"
#include "platform/shooter/shooter.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace rl::bench {

namespace {

constexpr int kSquad = 15;          // soldiers a side
constexpr double kGameSeconds = 60; // played
constexpr double kStep = 1.0 / 60;

// One soldier of `faction` at `at`, awake to anything within the fight's reach.
core::SceneObject* addSoldier(core::World& w, int faction, math::Vec3 at, float yaw) {
    scene::PrefabSpawnDef def;
    def.prefab = faction == 1 ? "FriendlySoldier" : "Soldier";
    def.position = at;
    def.rotation = math::euler(0, yaw, 0);
    def.beforeWake = [faction](core::SceneObject& root) {
        if (auto* ai = root.getComponent<game::AI>()) {
            ai->factionNum = faction;
            ai->attackRange = ai->attackRangeAmt = 60;
            ai->listenRange = 60;
            ai->shootRange = 40;
        }
    };
    return scene::spawnPrefab(w, def);
}

} // namespace

void printMissionPlay() {
    game::registerAllClasses();
    app::EngineOptions o;
    o.dataRoot = std::filesystem::path(RL_SOURCE_DIR) / "data";
    app::Engine engine(o);
    engine.settings().setInt("_Level", 1);
    if (!engine.scenes().loadNow("GamePlay")) {
        std::printf("mission play: the GamePlay scene did not load\n");
        return;
    }
    core::World& w = engine.world();
    engine.step(kStep);
    // The player watches from far off: the fight is between the squads (and
    // the mission's guards), and a hurt player would end the run early.
    shooter::teleportPlayer(w, math::Vec3(-300, 0.1f, -400));

    // Slot 1's field: the squads 40 m apart across it, beside the guards' posts.
    std::vector<core::SceneObject*> soldiers;
    for (int i = 0; i < kSquad; ++i) {
        float x = -330.0f + 4.0f * static_cast<float>(i);
        soldiers.push_back(addSoldier(w, 1, math::Vec3(x, 0, -60), 180));
        soldiers.push_back(addSoldier(w, 2, math::Vec3(x, 0, -20), 0));
    }
    const std::vector<game::AI*> all = w.findComponents<game::AI>();
    const std::vector<shooter::NpcGun*> guns = w.findComponents<shooter::NpcGun>();

    const double t0 = nowSeconds();
    const int frames = static_cast<int>(kGameSeconds / kStep + 0.5);
    for (int f = 0; f < frames; ++f)
        engine.step(kStep);
    const double wall = nowSeconds() - t0;

    int shots = 0, dead = 0;
    for (shooter::NpcGun* g : guns)
        shots += g->shotsFired;
    for (game::AI* ai : all)
        if (auto* dr = ai->object().getComponent<shooter::DamageReceiver>(); dr && dr->dead) ++dead;
    std::printf("%-48s %zu soldiers, %.0f game s in %.3f s wall: %.0fx real time (%d shots, %d dead)\n",
                "mission play (headless, 1/60 s)", all.size(), kGameSeconds, wall, kGameSeconds / wall, shots, dead);
}

} // namespace rl::bench
