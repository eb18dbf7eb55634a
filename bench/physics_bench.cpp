// Physics costs: rays through the engine's layer against raw Bullet on the
// same world (one interleaved benchmark), and one frame's physics phase with
// a field of trigger volumes.
#include "platform/app/engine.h"
#include "platform/physics/physics.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <filesystem>
#include <random>

using namespace rl;
using math::Vec3;

namespace {

app::EngineOptions options() {
    app::EngineOptions o;
    o.dataRoot = std::filesystem::path(RL_SOURCE_DIR) / "data";
    return o;
}

struct Ray {
    Vec3 origin, dir;
};

// 2,000 boxes, spheres and capsules over 200 x 200 m, and 4,096 fixed rays
// across the field, about a third of them missing everything.
struct RayField {
    app::Engine engine{options()};
    physics::PhysicsWorld* phys = physics::physicsWorld();
    std::vector<Ray> rays;
    static constexpr float kLength = 60.0f;

    RayField() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-100, 100), size(0.3f, 3.0f), unit(-1, 1), height(0, 6);
        core::World& w = engine.world();
        for (int i = 0; i < 2000; ++i) {
            core::SceneObject* o = w.createObject("c" + std::to_string(i));
            o->transform().setPosition(Vec3(pos(rng), height(rng), pos(rng)));
            o->transform().setEulerAngles(Vec3(0, unit(rng) * 180, 0));
            o->layer = i % 4;
            switch (i % 3) {
            case 0:
                o->addComponent<physics::BoxCollider>()->size = Vec3(size(rng), size(rng), size(rng));
                break;
            case 1:
                o->addComponent<physics::SphereCollider>()->radius = size(rng) * 0.5f;
                break;
            default: {
                auto* c = o->addComponent<physics::CapsuleCollider>();
                c->radius = size(rng) * 0.3f;
                c->height = c->radius * 2 + size(rng);
            }
            }
        }
        for (int i = 0; i < 8; ++i)
            engine.step(1.0 / 60); // shapes built, broadphase settled
        for (int i = 0; i < 4096; ++i) {
            Vec3 d(unit(rng), unit(rng) * 0.1f, unit(rng));
            rays.push_back(Ray{Vec3(pos(rng), height(rng), pos(rng)), glm::normalize(d)});
        }
    }
    btCollisionWorld& bullet() const { return *static_cast<btCollisionWorld*>(phys->bulletWorld()); }
};

// Built once: the first run pays for it, not a timed loop.
RayField& rayField() {
    static RayField f;
    return f;
}

size_t layerRays(RayField& f, size_t first, size_t n) {
    size_t hits = 0;
    physics::RaycastHit hit;
    for (size_t i = first; i < first + n; ++i) {
        const Ray& r = f.rays[i % f.rays.size()];
        hits += f.phys->raycast(r.origin, r.dir, RayField::kLength, hit);
    }
    return hits;
}

size_t bulletRays(RayField& f, size_t first, size_t n) {
    size_t hits = 0;
    btCollisionWorld& w = f.bullet();
    for (size_t i = first; i < first + n; ++i) {
        const Ray& r = f.rays[i % f.rays.size()];
        btVector3 from(r.origin.x, r.origin.y, r.origin.z);
        Vec3 e = r.origin + r.dir * RayField::kLength;
        btVector3 to(e.x, e.y, e.z);
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        w.rayTest(from, to, cb);
        hits += cb.hasHit();
    }
    return hits;
}

// The one place to compare the engine's rays with Bullet's own: both paths
// interleaved batch by batch on the same rays, so drift in the machine's
// speed falls on both. Read the counters, not the iteration time (which is
// the two together): nanoseconds per ray for each path and their ratio.
void BM_RaycastLayerOverhead(benchmark::State& state) {
    RayField& f = rayField();
    using Clock = std::chrono::steady_clock;
    Clock::duration layer{}, raw{};
    size_t next = 0, mismatches = 0, hits = 0;
    for (auto _ : state) {
        // The second pass over a batch finds the tree warm: take turns going first.
        bool layerFirst = (next / 256) % 2 == 0;
        size_t a = 0, b = 0;
        auto t0 = Clock::now();
        if (layerFirst)
            a = layerRays(f, next, 256);
        else
            b = bulletRays(f, next, 256);
        auto t1 = Clock::now();
        if (layerFirst)
            b = bulletRays(f, next, 256);
        else
            a = layerRays(f, next, 256);
        auto t2 = Clock::now();
        layer += layerFirst ? t1 - t0 : t2 - t1;
        raw += layerFirst ? t2 - t1 : t1 - t0;
        mismatches += a != b;
        hits += a;
        next += 256;
    }
    double l = std::chrono::duration<double>(layer).count(), r = std::chrono::duration<double>(raw).count();
    double rays = static_cast<double>(next);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 512);
    state.counters["layer_ns_per_ray"] = l / rays * 1e9;
    state.counters["bullet_ns_per_ray"] = r / rays * 1e9;
    state.counters["layer_over_bullet"] = l / r;
    state.counters["hit_share"] = static_cast<double>(hits) / rays;
    state.counters["batches_disagreeing"] = static_cast<double>(mismatches);
}
BENCHMARK(BM_RaycastLayerOverhead)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// One frame with 1,000 trigger volumes, 200 kinematic movers sweeping
// through them and 100 dynamic balls kept rolling in a walled yard.
class Listener : public core::Behaviour {
public:
    int64_t events = 0;
    void onVolumeEnter(physics::Collider&) override { ++events; }
    void onVolumeStay(physics::Collider&) override { ++events; }
    void onVolumeLeave(physics::Collider&) override { ++events; }
};

void BM_PhysicsFrameWithTriggers(benchmark::State& state) {
    app::Engine engine(options());
    core::World& w = engine.world();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-60, 60), unit(-1, 1);
    auto box = [&](const char* name, Vec3 at, Vec3 size) {
        core::SceneObject* o = w.createObject(name);
        o->transform().setPosition(at);
        o->addComponent<physics::BoxCollider>()->size = size;
        return o;
    };
    box("Ground", Vec3(0, -0.5f, 0), Vec3(140, 1, 140));
    for (int s = -1; s <= 1; s += 2) {
        box("WallX", Vec3(s * 65.0f, 2, 0), Vec3(1, 4, 140));
        box("WallZ", Vec3(0, 2, s * 65.0f), Vec3(140, 4, 1));
    }
    std::vector<Listener*> listeners;
    for (int i = 0; i < 1000; ++i) {
        core::SceneObject* o = box("Volume", Vec3(pos(rng), 1, pos(rng)), Vec3(3, 2, 3));
        o->getComponent<physics::BoxCollider>()->isTrigger = true;
        listeners.push_back(o->addComponent<Listener>());
    }
    std::vector<core::SceneObject*> movers;
    for (int i = 0; i < 200; ++i) {
        core::SceneObject* o = w.createObject("Mover");
        o->transform().setPosition(Vec3(pos(rng), 1, pos(rng)));
        o->addComponent<physics::Rigidbody>()->isKinematic = true;
        auto* c = o->addComponent<physics::CapsuleCollider>();
        c->radius = 0.4f;
        c->height = 1.8f;
        movers.push_back(o);
    }
    std::vector<physics::Rigidbody*> balls;
    for (int i = 0; i < 100; ++i) {
        core::SceneObject* o = w.createObject("Ball");
        o->transform().setPosition(Vec3(pos(rng), 0.5f, pos(rng)));
        balls.push_back(o->addComponent<physics::Rigidbody>());
        o->addComponent<physics::SphereCollider>()->radius = 0.5f;
    }
    for (int i = 0; i < 30; ++i)
        engine.step(1.0 / 60);
    uint64_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (size_t i = 0; i < movers.size(); ++i) {
            float a = static_cast<float>(frame) * 0.02f + static_cast<float>(i);
            movers[i]->transform().translate(Vec3(std::cos(a), 0, std::sin(a)) * 0.1f);
        }
        for (size_t i = 0; i < balls.size(); ++i)
            if ((frame + i) % 120 == 0) balls[i]->setVelocity(Vec3(unit(rng) * 8, 0, unit(rng) * 8));
        engine.step(1.0 / 60);
    }
    int64_t events = 0;
    for (Listener* l : listeners)
        events += l->events;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["volume_events_per_frame"] = static_cast<double>(events) / static_cast<double>(frame + 30);
}
BENCHMARK(BM_PhysicsFrameWithTriggers)->Unit(benchmark::kMicrosecond);

} // namespace
