// Scale cases for the core paths: destruction, scene unload, delayed calls,
// routines and the frame passes.
#include "bench/scale/scale.h"

#include "platform/core/reflect.h"
#include "platform/core/world.h"

#include <algorithm>

namespace rl::bench {

namespace {

constexpr double kFrame = 1.0 / 60;

// A behaviour with the parts these paths touch: a hook, a routine, a method
// that delayed calls can name.
class Probe : public core::Behaviour {
public:
    int ticks = 0;
    int pings = 0;
    void onTick() override { ++ticks; }
    void Ping() { ++pings; }
    core::Routine Sleep() {
        for (;;)
            co_await wait(1000.0f);
    }
    static void describe(core::ClassInfo<Probe>& c) { c.method("Ping", &Probe::Ping); }
};

void ensureRegistered() {
    if (!core::registry().find("ScaleProbe")) core::registry().add<Probe>("ScaleProbe");
}

// N roots, each with a probe; the first frame has run (every probe begun).
std::vector<Probe*> probes(core::World& world, int n, bool withRoutine = false) {
    std::vector<Probe*> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Probe* p = world.createObject("probe")->addComponent<Probe>();
        if (withRoutine) p->startRoutine(p->Sleep());
        out.push_back(p);
    }
    world.step(kFrame);
    return out;
}

double timeStep(core::World& world) {
    double t0 = nowSeconds();
    world.step(kFrame);
    return nowSeconds() - t0;
}

double destroyWithRoutines(int n) {
    core::World world;
    for (Probe* p : probes(world, n, true))
        world.destroy(p->object());
    return timeStep(world);
}

double destroySiblingRoots(int n) {
    core::World world;
    for (Probe* p : probes(world, n))
        world.destroy(p->object());
    return timeStep(world);
}

double destroySiblingChildren(int n) {
    core::World world;
    core::SceneObject* parent = world.createObject("parent");
    for (int i = 0; i < n; ++i)
        world.createObject("child", parent)->addComponent<Probe>();
    world.step(kFrame);
    for (auto& c : parent->children())
        world.destroy(*c);
    return timeStep(world);
}

double unloadScene(int n) {
    core::World world;
    // Half the roots a few levels deep, as a scene has them.
    for (int i = 0; i < n; ++i) {
        core::SceneObject* o = world.createObject("root");
        o->addComponent<Probe>();
        if (i % 2) world.createObject("child", world.createObject("mid", o))->addComponent<Probe>();
    }
    world.step(kFrame);
    double t0 = nowSeconds();
    world.unloadScene();
    return nowSeconds() - t0;
}

double delayedCallsDueTogether(int n) {
    ensureRegistered();
    core::World world;
    for (Probe* p : probes(world, n))
        p->invoke("Ping", 0.0f);
    return timeStep(world);
}

// One frame with 250 active behaviours among N inactive ones: only the
// active ones should cost anything.
double frameAmongInactive(int n) {
    core::World world;
    probes(world, 250);
    for (int i = 0; i < n; ++i) {
        core::SceneObject* o = world.createObject("asleep");
        o->addComponent<Probe>();
        o->setActive(false);
    }
    core::SceneObject* disabled = world.createObject("disabled");
    for (int i = 0; i < n; ++i)
        disabled->addComponent<Probe>()->setEnabled(false);
    world.step(kFrame);
    double best = 1e9;
    for (int i = 0; i < 20; ++i)
        best = std::min(best, timeStep(world));
    return best;
}

} // namespace

void addCoreCases(std::vector<ScaleCase>& out) {
    out.push_back({"core: destroy N objects that run routines", destroyWithRoutines});
    out.push_back({"core: destroy N sibling roots in a frame", destroySiblingRoots});
    out.push_back({"core: destroy N sibling children in a frame", destroySiblingChildren});
    out.push_back({"core: unload a scene of N roots", unloadScene});
    out.push_back({"core: N delayed calls due together", delayedCallsDueTogether});
    out.push_back({"core: frame, 250 active among 2N inactive", frameAmongInactive});
}

} // namespace rl::bench
