// The renderer under the GL the window gets (run under Xvfb for software GL):
// a GamePlay frame of the world drawn with the scene's sky and, side by side
// in the same run, with the sky switched off, so the sky's share shows as
// the difference; and the same frame with sun shadows on and off, so the
// shadow pass's share shows the same way. Skipped when no GL window can be opened. One rasteriser
// thread keeps the figures steady on a busy machine:
//   LP_NUM_THREADS=1 xvfb-run -a -s "-screen 0 1280x720x24" rl_bench --benchmark_filter=Draw
// Also, without GL: gathering what a camera sees from the kept draw list
// against a search of the object tree with a world matrix per object.
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/render/render.h"
#include "platform/scene/scene_manager.h"
#include "support/gl_fixture.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace rl;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// GlTarget, the engine in GamePlay ten seconds in, and the renderer: made once, shared.
struct Stage {
    test::GlTarget gl{kWidth, kHeight};
    std::unique_ptr<app::Engine> engine;
    std::unique_ptr<render::Renderer> renderer;
    std::string sky;

    Stage() {
        if (!gl.ok()) return;
        app::EngineOptions o;
        o.dataRoot = std::filesystem::path(RL_SOURCE_DIR) / "data";
        engine = std::make_unique<app::Engine>(o);
        engine->scenes().loadNow("GamePlay");
        for (int i = 0; i < 600; ++i)
            engine->step(1.0 / 60);
        renderer = std::make_unique<render::Renderer>();
        sky = render::lighting(engine->world()).skybox;
    }
    static Stage& get() {
        static Stage s;
        return s;
    }
};

void BM_DrawGamePlay(benchmark::State& state) {
    Stage& s = Stage::get();
    if (!s.gl.ok()) {
        state.SkipWithError(s.gl.error.c_str());
        return;
    }
    const bool withSky = state.range(0) != 0;
    render::SceneLighting& light = render::lighting(s.engine->world());
    light.skybox = withSky ? s.sky : std::string();
    // A first draw uploads meshes and textures and compiles shader variants.
    s.renderer->draw(s.engine->world(), 0, 0, kWidth, kHeight);
    glFinish();
    for (auto _ : state) {
        s.renderer->draw(s.engine->world(), 0, 0, kWidth, kHeight);
        glFinish(); // software GL draws here; time the pixels, not just the calls
    }
    const render::Renderer::Stats& st = s.renderer->stats();
    state.counters["objects"] = st.objects;
    state.counters["drawCalls"] = st.drawCalls;
    state.counters["triangles"] = static_cast<double>(st.triangles);
    light.skybox = s.sky;
    state.SetLabel(withSky ? "sky " + s.sky : "no sky");
}
BENCHMARK(BM_DrawGamePlay)->Arg(1)->Arg(0)->ArgName("sky")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_DrawGamePlayShadows(benchmark::State& state) {
    Stage& s = Stage::get();
    if (!s.gl.ok()) {
        state.SkipWithError(s.gl.error.c_str());
        return;
    }
    const bool shadows = state.range(0) != 0;
    s.renderer->setShadows(shadows);
    s.renderer->draw(s.engine->world(), 0, 0, kWidth, kHeight); // the shadow map is made on first use
    glFinish();
    for (auto _ : state) {
        s.renderer->draw(s.engine->world(), 0, 0, kWidth, kHeight);
        glFinish();
    }
    const render::Renderer::Stats& st = s.renderer->stats();
    state.counters["drawCalls"] = st.drawCalls;
    state.counters["shadowCasters"] = st.shadowCasters;
    state.counters["shadowDrawCalls"] = st.shadowDrawCalls;
    s.renderer->setShadows(true);
    state.SetLabel(shadows ? "shadows on" : "shadows off");
}
BENCHMARK(BM_DrawGamePlayShadows)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("shadows")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// A world of `count` boxes, ten to a parent, of which a tenth move every frame.
struct Crowd {
    app::Engine engine{[] {
        app::EngineOptions o;
        o.dataRoot = std::filesystem::path(RL_SOURCE_DIR) / "data";
        return o;
    }()};
    std::vector<core::SceneObject*> movers;
    render::Frustum frustum = render::Frustum::fromMatrix(render::perspective(60, 16.0f / 9.0f, 0.3f, 1000) *
                                                          render::viewMatrix(math::Vec3(0), math::Quat(1, 0, 0, 0)));

    explicit Crowd(int count) {
        core::SceneObject* parent = nullptr;
        for (int i = 0; i < count; ++i) {
            if (i % 10 == 0) {
                parent = engine.world().createObject("Group");
                parent->transform().setLocalPosition({static_cast<float>(i % 200) - 100, 0, 20.0f + i / 200});
            }
            core::SceneObject* o = engine.world().createObject("Box", parent);
            o->addComponent<render::MeshRenderer>()->mesh = "box";
            o->transform().setLocalPosition({static_cast<float>(i % 10), 0, 0});
            if (i % 10 == 3) movers.push_back(o);
        }
    }
    void move(int frame) {
        for (core::SceneObject* o : movers)
            o->transform().setLocalPosition({3, 0.01f * static_cast<float>(frame % 100), 0});
    }
};

void BM_GatherFromKeptList(benchmark::State& state) {
    Crowd crowd(static_cast<int>(state.range(0)));
    int frame = 0, seen = 0;
    for (auto _ : state) {
        crowd.move(++frame);
        seen = 0;
        render::DrawList::of(crowd.engine.world()).forEach([&](const render::DrawList::Entry& e) {
            if (e.renderer->isActiveAndEnabled() && e.mesh && crowd.frustum.intersects(e.box)) ++seen;
        });
        benchmark::DoNotOptimize(seen);
    }
    state.counters["seen"] = seen;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GatherFromKeptList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The way a frame used to gather: search the tree, look the mesh up by name
// and multiply the matrices up to the root, for every object every frame.
void BM_GatherByTreeSearch(benchmark::State& state) {
    Crowd crowd(static_cast<int>(state.range(0)));
    int frame = 0, seen = 0;
    for (auto _ : state) {
        crowd.move(++frame);
        seen = 0;
        for (render::MeshRenderer* r : crowd.engine.world().findComponents<render::MeshRenderer>()) {
            if (!r->isActiveAndEnabled()) continue;
            const mesh::Mesh* m = r->meshData();
            if (m && crowd.frustum.intersects(m->bounds.transformed(r->transform().localToWorld()))) ++seen;
        }
        benchmark::DoNotOptimize(seen);
    }
    state.counters["seen"] = seen;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GatherByTreeSearch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
