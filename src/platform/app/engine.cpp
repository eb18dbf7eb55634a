#include "platform/app/engine.h"

#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/particles.h"
#include "platform/shooter/motor.h"
#include "platform/shooter/vitals.h"
#include "platform/tween/tween.h"

#include <cmath>

namespace rl::app {

namespace {

// The player and the NPCs' bodies walk about: never part of the ground they walk on.
bool isCharacter(const core::SceneObject& o) {
    return o.getComponent<shooter::PlayerMotor>() || o.getComponent<shooter::DamageReceiver>();
}

// The agent the mesh is built for is a player-sized soldier: the first player
// rig in the scene gives its capsule, step and slope; without one, `base` stays.
nav::NavSettings soldierSettings(std::span<core::SceneObject* const> roots, nav::NavSettings base) {
    std::vector<shooter::PlayerMotor*> motors;
    for (core::SceneObject* r : roots)
        if (r) r->getComponentsInChildren(motors, false);
    if (motors.empty()) return base;
    const shooter::PlayerMotor& m = *motors.front();
    const physics::CapsuleCollider* cap = m.capsule.get();
    if (!cap) cap = m.object().getComponent<physics::CapsuleCollider>();
    auto usable = [](float v) { return std::isfinite(v) && v > 0.0f; };
    if (cap) {
        const math::Vec3 s = m.object().transform().lossyScale();
        const float radius = std::fabs(cap->radius) * std::max(std::fabs(s.x), std::fabs(s.z));
        if (usable(radius)) base.agentRadius = radius;
    }
    if (usable(m.standHeight)) base.agentHeight = m.standHeight;
    if (std::isfinite(m.stepHeight) && m.stepHeight >= 0.0f) base.agentClimb = m.stepHeight;
    if (usable(m.slopeLimit)) base.agentSlope = std::min(m.slopeLimit, 89.0f);
    return base;
}

} // namespace

Engine::Engine(EngineOptions options) : options_(std::move(options)) {
    core::random().seed(options_.seed);
    loadConfig(options_.dataRoot / "config" / "game.json", config_, errors_);
    world_ = std::make_unique<core::World>();
    if (options_.storeDir.empty()) {
        store_ = store::SettingsStore::inMemory();
    } else {
        store_ = store::SettingsStore::open(options_.storeDir / "settings.db",
                                            [](const std::string& m) { core::log::error(m); });
    }
    storeBinding_ = std::make_unique<store::SettingsBinding>(*store_);
    auto clock = options_.headless ? adnetwork::Clock::Stepped : adnetwork::Clock::Free;
    try {
        ads_ = std::make_unique<adnetwork::AdNetwork>(config_.adNetwork, clock);
    } catch (const std::exception& e) {
        errors_.push_back(std::string("data/config/game.json: $.ads: ") + e.what());
        ads_ = std::make_unique<adnetwork::AdNetwork>(adnetwork::AdNetworkConfig{}, clock);
    }
    sdkBinding_ = std::make_unique<adnetwork::SdkBinding>(*ads_);
    scenes_ = std::make_unique<scene::SceneManager>(*world_, options_.dataRoot, config_.buildOrder, options_.headless);
    scenes_->setMinimumLoadSeconds(config_.minimumLoadSeconds);
    systems_.push_back(std::make_unique<input::TouchInput>(*world_));
    systems_.push_back(std::make_unique<tween::FillTween>(*world_));
    systems_.push_back(std::make_unique<physics::PhysicsWorld>(*world_));
    // Right after physics, so the crowd update runs in the physics position of the frame.
    auto navigation = std::make_unique<nav::NavSystem>(*world_);
    navigation->isMover = isCharacter;
    // Every scene's mesh is built while it loads and is in place before its objects wake.
    // The scene manager goes before the systems (see the destructor), so the preps never outlive it.
    scenes_->setPreparer([nav = navigation.get()](std::span<core::SceneObject* const> roots, bool background) {
        return nav->prepareScene(roots, background, soldierSettings(roots, nav->settings));
    });
    systems_.push_back(std::move(navigation));
    systems_.push_back(std::make_unique<audio::AudioSystem>(*world_, options_.dataRoot / "audio", !options_.headless));
    // Effects draw from a generator of their own, so they never shift the game's random numbers.
    systems_.push_back(std::make_unique<render::ParticleSystem>(*world_, options_.seed));
}

Engine::~Engine() {
    // Objects go first: their destructors may still reach the SDK or the store.
    scenes_.reset();
    systems_.clear();
    world_.reset();
    sdkBinding_.reset();
    ads_.reset();
    storeBinding_.reset();
    store_.reset();
}

void Engine::step(double unscaledDelta) {
    world_->step(unscaledDelta);
    // A hair past the frame time, so a delay of exactly 2 s lands on frame 120, not 121.
    if (options_.headless) ads_->step(world_->time().unscaledTime + 1e-9);
    // Writes another process kept from committing get another try, never a wait.
    store_->flush();
    // A scene load is a quiet moment: fold the -wal into the main file then.
    if (scenes_->activeIndex() != lastSceneIndex_ || scenes_->activeName() != lastSceneName_) {
        lastSceneIndex_ = scenes_->activeIndex();
        lastSceneName_ = scenes_->activeName();
        store_->checkpointSoon();
    }
}

const Config& config() { return Engine::current()->config(); }

void quit() {
    if (!Engine::current() || Engine::current()->quitRequested()) return;
    Engine::current()->requestQuit();
    core::log::trace("quit", {});
}

bool quitRequested() { return Engine::current() && Engine::current()->quitRequested(); }

bool isDevelopmentBuild() { return Engine::current() && Engine::current()->options().devBuild; }

} // namespace rl::app
