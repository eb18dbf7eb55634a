// app/engine: the running game: world, scenes, store, advertising SDK.
//
// One Engine per process (tests make one per case). Construction registers
// the engine as current and binds its store and SDK, so the module functions
// (app::quit, store::settings(), the scene manager, adnetwork::sdk()) reach
// them. Each step also retries store writes a lock kept waiting, and a scene
// load asks the store for a background checkpoint.
#pragma once

#include "platform/adnetwork/ad_network.h"
#include "platform/app/app.h"
#include "platform/core/world.h"
#include "platform/render/render.h"
#include "platform/scene/scene_manager.h"
#include "platform/store/settings_store.h"

#include <filesystem>
#include <memory>

namespace rl::app {

struct EngineOptions {
    std::filesystem::path dataRoot; // the folder with scenes/, prefabs/, config/
    std::filesystem::path storeDir; // where settings.db lives; empty: memory only
    bool headless = true;           // stepped SDK and loads, links recorded not opened
    bool devBuild = false;
    uint64_t seed = 1;
};

class Engine : public core::Current<Engine> {
public:
    // Reads the configuration; `ok()` tells whether it was sound.
    explicit Engine(EngineOptions options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // True when the configuration was sound; errors() lists what was not.
    bool ok() const { return errors_.empty(); }
    const std::vector<std::string>& errors() const { return errors_; }

    // One frame of `unscaledDelta` seconds; also moves the SDK clock in
    // headless runs and flushes the store's waiting writes.
    void step(double unscaledDelta);

    // The parts; they live as long as the engine.
    core::World& world() { return *world_; }
    scene::SceneManager& scenes() { return *scenes_; }
    store::SettingsStore& settings() { return *store_; }
    adnetwork::AdNetwork& ads() { return *ads_; }
    const Config& config() const { return config_; }
    const EngineOptions& options() const { return options_; }

    // Set by app::quit(); the frame loop ends after this frame.
    bool quitRequested() const { return quit_; }
    void requestQuit() { quit_ = true; }

private:
    EngineOptions options_;
    render::MaterialsRoot materialsRoot_{options_.dataRoot}; // materials() follows this engine's data
    Config config_;
    std::vector<std::string> errors_;
    std::unique_ptr<core::World> world_;
    std::unique_ptr<store::SettingsStore> store_;
    std::unique_ptr<store::SettingsBinding> storeBinding_;
    std::unique_ptr<adnetwork::AdNetwork> ads_;
    std::unique_ptr<adnetwork::SdkBinding> sdkBinding_;
    std::unique_ptr<scene::SceneManager> scenes_;
    std::vector<std::unique_ptr<core::System>> systems_; // tweens, input, physics, nav, audio
    bool quit_ = false;
    int lastSceneIndex_ = -1;
    std::string lastSceneName_;
};

} // namespace rl::app
