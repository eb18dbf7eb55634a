// The world's draw calls and frame time as the places fill up, in one run
// under the GL the window gets (Xvfb's software GL here):
//   xvfb-run -a -s "-screen 0 1280x720x24" rl_bench --benchmark_filter=WorldDraw
// It loads GamePlay at every mission the scene holds, takes the one with the
// most draw calls with instancing and culling off (the scene changes, so it
// is found at run time), and prints for it the draw calls with both on and
// off, then the renderer's frame time from the player's start view and from
// a view across the place, beside the Range scene's at the same settings.
// Skipped when no GL window can be opened.
#include "platform/app/engine.h"
#include "platform/render/render.h"
#include "platform/render/terrain.h"
#include "platform/scene/scene_manager.h"
#include "support/gl_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

using namespace rl;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kTimedFrames = 41; // per view, after a few untimed ones
constexpr int kPassFrames = 11;  // per view, each pass timed

struct Draw {
    render::Renderer::Stats stats;
    bool ok = false;
};

// The GL target and the renderer, shared by the two engines below.
struct Gl {
    test::GlTarget target{kWidth, kHeight};
    std::unique_ptr<render::Renderer> renderer;
    Gl() {
        if (target.ok()) renderer = std::make_unique<render::Renderer>();
    }
    Draw draw(core::World& world, bool instancing, bool culling) {
        renderer->setInstancing(instancing);
        renderer->setCulling(culling);
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
        Draw d;
        d.ok = renderer->draw(world, 0, 0, kWidth, kHeight);
        glFinish(); // software GL draws here: time the pixels, not just the calls
        d.stats = renderer->stats();
        renderer->setInstancing(true);
        renderer->setCulling(true);
        return d;
    }
};

// An engine over the game's data, and the scene it plays.
struct Game {
    std::unique_ptr<app::Engine> engine;
    Game() {
        app::EngineOptions o;
        o.dataRoot = std::filesystem::path(RL_SOURCE_DIR) / "data";
        engine = std::make_unique<app::Engine>(o);
    }
    core::World& world() { return engine->world(); }
    // `scene` at `mission` (0: as stored), half a second in: the level's
    // objects are active, the player stands (or sits in the truck) where it starts.
    bool load(const std::string& scene, int mission) {
        if (mission > 0) engine->settings().setInt("_Level", mission);
        if (!engine->scenes().loadNow(scene)) return false;
        for (int i = 0; i < 30; ++i)
            engine->step(1.0 / 60);
        return render::mainCamera(world()) != nullptr;
    }
};

// A view of the place the main camera stands in: as it starts, or level
// across the place, turned to the heading (of eight) that sees the most
// renderers.
struct View {
    Game* game = nullptr;
    core::Transform* camera = nullptr;
    math::Quat rotation{1, 0, 0, 0};
    int heading = -1; // degrees; -1 for the start view
    std::vector<double> ms;

    View() = default;
    View(Gl& gl, Game& g, bool across) : game(&g) {
        render::Camera* cam = render::mainCamera(g.world());
        if (!cam) return;
        camera = &cam->transform();
        rotation = camera->rotation();
        if (!across) return;
        const math::Quat start = rotation;
        int best = -1;
        for (int h = 0; h < 8; ++h) {
            const math::Quat q = math::euler(math::Vec3(5.0f, 45.0f * static_cast<float>(h), 0.0f));
            camera->setRotation(q);
            const int seen = gl.draw(g.world(), true, true).stats.objects;
            if (seen > best) best = seen, rotation = q, heading = h * 45;
        }
        camera->setRotation(start);
    }
    // Draws once from this view, the camera put back after.
    Draw draw(Gl& gl, bool instancing, bool culling, double* timeMs = nullptr) {
        const math::Quat back = camera->rotation();
        camera->setRotation(rotation);
        const auto t0 = std::chrono::steady_clock::now();
        Draw d = gl.draw(game->world(), instancing, culling);
        if (timeMs) *timeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        camera->setRotation(back);
        return d;
    }
    double median() {
        std::vector<double> v = ms;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }
};

void printCalls(const char* view, const Draw& on, const Draw& off) {
    std::printf("  %-11s draw calls on %4d (shadow pass %4d; %3d instanced calls drawing %5d), off %5d (shadow pass "
                "%4d): on/off %.3f; renderers drawn %d of %d\n",
                view, on.stats.drawCalls, on.stats.shadowDrawCalls, on.stats.instancedBatches, on.stats.instances,
                off.stats.drawCalls, off.stats.shadowDrawCalls,
                static_cast<double>(on.stats.drawCalls) / std::max(1, off.stats.drawCalls), on.stats.objects,
                off.stats.objects);
    std::printf("  %-11s triangles %zu, of them terrain %zu in %d chunks\n", "", on.stats.triangles,
                on.stats.terrainTriangles, on.stats.terrainChunks);
}

void BM_WorldDraw(benchmark::State& state) {
    Gl gl;
    if (!gl.target.ok()) {
        state.SkipWithError(gl.target.error.c_str());
        return;
    }
    for (auto _ : state) {
        Game gameplay;
        // The missions are the scene's levels, however many it holds now.
        if (!gameplay.load("GamePlay", 1)) {
            state.SkipWithError("GamePlay does not load with a camera");
            return;
        }
        const core::SceneObject* levels = gameplay.world().find("Levels");
        const int missions = levels ? static_cast<int>(levels->children().size()) : 0;
        int heaviest = 0, heaviestCalls = -1;
        std::printf("GL: %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                    reinterpret_cast<const char*>(glGetString(GL_VERSION)));
        std::printf("GamePlay, %d missions, %dx%d, shadows on: draw calls with instancing and culling off / on\n",
                    missions, kWidth, kHeight);
        for (int m = 1; m <= missions; ++m) {
            if (!gameplay.load("GamePlay", m)) {
                std::printf("  mission %2d: no camera after loading; left out\n", m);
                continue;
            }
            const Draw off = gl.draw(gameplay.world(), false, false);
            const Draw on = gl.draw(gameplay.world(), true, true);
            std::printf("  mission %2d: %5d / %4d\n", m, off.stats.drawCalls, on.stats.drawCalls);
            if (off.ok && off.stats.drawCalls > heaviestCalls) heaviest = m, heaviestCalls = off.stats.drawCalls;
        }
        if (heaviest == 0 || !gameplay.load("GamePlay", heaviest)) {
            state.SkipWithError("no mission drew");
            return;
        }
        std::printf("heaviest: mission %d\n", heaviest);
        View views[4] = {View(gl, gameplay, false), View(gl, gameplay, true), {}, {}};
        double onOff = 0;
        for (View& v : std::span(views, 2)) {
            const Draw on = v.draw(gl, true, true), off = v.draw(gl, false, false);
            printCalls(v.heading < 0 ? "start view" : "across", on, off);
            onOff = std::max(onOff, static_cast<double>(on.stats.drawCalls) / std::max(1, off.stats.drawCalls));
        }

        // The range in an engine of its own, so the frames of both go in turn
        // and meet the same machine (software GL shares the cores with all else).
        Game range;
        if (!range.load("Range", 0)) {
            state.SkipWithError("Range does not load with a camera");
            return;
        }
        views[2] = View(gl, range, false);
        views[3] = View(gl, range, true);
        const int rangeCalls = views[2].draw(gl, true, true).stats.drawCalls;
        for (View& v : views)
            for (int i = 0; i < 3; ++i)
                v.draw(gl, true, true); // uploads, shader variants
        // The mission's start view once more without its terrain, to show the ground's share.
        View bare = views[0];
        std::vector<render::TerrainRenderer*> ground = gameplay.world().findComponents<render::TerrainRenderer>();
        for (int i = 0; i < kTimedFrames; ++i) {
            for (View& v : views)
                v.draw(gl, true, true, &v.ms.emplace_back());
            for (render::TerrainRenderer* t : ground)
                t->setEnabled(false);
            bare.draw(gl, true, true, &bare.ms.emplace_back());
            for (render::TerrainRenderer* t : ground)
                t->setEnabled(true);
        }
        std::printf("frame time, median of %d draws each, in turn (instancing and culling on, shadows on, %dx%d):\n",
                    kTimedFrames, kWidth, kHeight);
        std::printf("  mission %2d  start view %6.2f ms, across (heading %3d) %6.2f ms\n", heaviest, views[0].median(),
                    views[1].heading, views[1].median());
        std::printf("  Range       start view %6.2f ms, across (heading %3d) %6.2f ms (%d draw calls at the start)\n",
                    views[2].median(), views[3].heading, views[3].median(), rangeCalls);
        std::printf("  mission / Range: start view %.2f, across %.2f\n", views[0].median() / views[2].median(),
                    views[1].median() / views[3].median());
        std::printf("  mission %2d  start view without its terrain %6.2f ms: %.2f of Range's\n", heaviest,
                    bare.median(), bare.median() / views[2].median());
        // Where the time goes: each pass waited for and timed (so the frame is
        // slower than above, where the passes overlap), mean of a few draws.
        std::printf("the passes timed one by one, ms, mean of %d draws (shadow map: meshes, soldiers; "
                    "then surfaces, terrain, sky, rest):\n",
                    kPassFrames);
        gl.renderer->setPassTiming(true);
        const char* names[4] = {"mission", "mission", "Range", "Range"};
        for (size_t i = 0; i < 4; ++i) {
            render::Renderer::Stats::PassTimes sum;
            for (int f = 0; f < kPassFrames; ++f) {
                const render::Renderer::Stats::PassTimes p = views[i].draw(gl, true, true).stats.passMs;
                sum.shadowMeshes += p.shadowMeshes, sum.shadowSkinned += p.shadowSkinned, sum.surfaces += p.surfaces,
                    sum.terrain += p.terrain, sum.sky += p.sky, sum.rest += p.rest;
            }
            const double n = kPassFrames;
            std::printf("  %-7s %-6s shadow %5.2f %5.2f  surfaces %5.2f  terrain %5.2f  sky %5.2f  rest %5.2f\n",
                        names[i], i % 2 ? "across" : "start", sum.shadowMeshes / n, sum.shadowSkinned / n,
                        sum.surfaces / n, sum.terrain / n, sum.sky / n, sum.rest / n);
        }
        gl.renderer->setPassTiming(false);
        std::fflush(stdout);
        state.counters["heaviestMission"] = heaviest;
        state.counters["callsOnOverOff"] = onOff;
        state.counters["frameVsRangeStart"] = views[0].median() / views[2].median();
        state.counters["frameVsRangeAcross"] = views[1].median() / views[3].median();
    }
}
BENCHMARK(BM_WorldDraw)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
