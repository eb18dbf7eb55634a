// Scale cases for the physics paths: a trigger volume holding N colliders,
// at rest or moving, over a run of physics phases.
#include "bench/scale/scale.h"

#include "platform/app/engine.h"
#include "platform/physics/physics.h"

#include <cmath>
#include <filesystem>
#include <memory>

namespace rl::bench {

namespace {

using math::Vec3;

constexpr double kFrame = 1.0 / 60;
constexpr int kTimedFrames = 20;

// Counts what the volume hears, so every report reaches a behaviour.
class VolumeCounter : public core::Behaviour {
public:
    int64_t events = 0;
    void onVolumeEnter(physics::Collider&) override { ++events; }
    void onVolumeStay(physics::Collider&) override { ++events; }
    void onVolumeLeave(physics::Collider&) override { ++events; }
};

std::unique_ptr<app::Engine> makeEngine() {
    app::EngineOptions o;
    o.dataRoot = std::filesystem::path(RL_SOURCE_DIR) / "data";
    return std::make_unique<app::Engine>(o);
}

// A trigger cube big enough for n colliders one metre apart, at the origin.
VolumeCounter* addVolume(core::World& w, int n) {
    core::SceneObject* v = w.createObject("Volume");
    auto* box = v->addComponent<physics::BoxCollider>();
    box->size = Vec3(2.0f * std::ceil(std::cbrt(static_cast<float>(n))) + 8.0f);
    box->isTrigger = true;
    return v->addComponent<VolumeCounter>();
}

// Grid point i of a cube of side ceil(cbrt(n)), one metre apart, centred.
Vec3 gridPoint(int i, int n) {
    int side = static_cast<int>(std::ceil(std::cbrt(static_cast<float>(n))));
    float half = 0.5f * static_cast<float>(side - 1);
    return Vec3(static_cast<float>(i % side) - half, static_cast<float>((i / side) % side) - half,
                static_cast<float>(i / (side * side)) - half);
}

double timeFrames(app::Engine& engine) {
    double t0 = nowSeconds();
    for (int i = 0; i < kTimedFrames; ++i)
        engine.step(kFrame);
    return nowSeconds() - t0;
}

// N balls in the volume, then the timed frames. Static balls never move, so
// every phase only confirms what it knew; dynamic ones drift side by side,
// so every pair is tested every phase.
double triggerHolding(int n, bool moving) {
    auto engine = makeEngine();
    core::World& w = engine->world();
    addVolume(w, n);
    for (int i = 0; i < n; ++i) {
        core::SceneObject* o = w.createObject("Ball");
        o->transform().setPosition(gridPoint(i, n));
        if (moving) {
            auto* rb = o->addComponent<physics::Rigidbody>();
            rb->useGravity = false;
            rb->setVelocity(Vec3(0.6f, 0, 0)); // 0.2 m over the timed frames: all stay inside
        }
        o->addComponent<physics::SphereCollider>()->radius = 0.25f;
    }
    for (int i = 0; i < 3; ++i)
        engine->step(kFrame); // built, entered
    return timeFrames(*engine);
}

} // namespace

void addPhysicsCases(std::vector<ScaleCase>& out) {
    out.push_back({"physics: trigger holding N colliders at rest", [](int n) { return triggerHolding(n, false); }});
    out.push_back({"physics: trigger holding N moving bodies", [](int n) { return triggerHolding(n, true); }});
}

} // namespace rl::bench
