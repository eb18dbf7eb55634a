// Test support: an engine over a throwaway data folder, and a log recorder.
#pragma once

#include "game/classes.h"
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "progress/settings_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace rl::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed at the end.
struct TempDir {
    fs::path path;
    TempDir() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("rl-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

inline void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Records debug log lines and errors (from any thread).
class LogRecorder {
public:
    LogRecorder() {
        id_ = core::log::addListener([this](std::string_view t, bool err) {
            std::lock_guard lock(m_);
            (err ? errors_ : lines_).emplace_back(t);
        });
    }
    ~LogRecorder() { core::log::removeListener(id_); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_);
        return lines_;
    }
    std::vector<std::string> errors() const {
        std::lock_guard lock(m_);
        return errors_;
    }
    size_t count(const std::string& line) const {
        std::lock_guard lock(m_);
        return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), line));
    }
    void clear() {
        std::lock_guard lock(m_);
        lines_.clear();
        errors_.clear();
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> lines_, errors_;
    int id_;
};

// The source tree the tests read: this checkout, or the one RL_SOURCE names
// (to try another checkout's scene data with this build).
inline fs::path sourceDir() {
    const char* other = std::getenv("RL_SOURCE");
    return other && *other ? fs::path(other) : fs::path(RL_SOURCE_DIR);
}
inline fs::path repoData() { return sourceDir() / "data"; }

// An engine, headless, over `dataRoot` with a store in memory (or in `storeDir`).
struct TestGame {
    LogRecorder log;
    std::unique_ptr<app::Engine> engine;
    std::unique_ptr<game::SettingsSystem> settings; // the options the executable applies, as it does

    explicit TestGame(const fs::path& dataRoot = repoData(), const fs::path& storeDir = {}, bool devBuild = false) {
        game::registerAllClasses();
        core::log::setStderr(false);
        app::EngineOptions o;
        o.dataRoot = dataRoot;
        o.storeDir = storeDir;
        o.headless = true;
        o.devBuild = devBuild;
        engine = std::make_unique<app::Engine>(o);
        settings = std::make_unique<game::SettingsSystem>(engine->world());
    }
    ~TestGame() {
        settings.reset();
        engine.reset();
        core::log::setStderr(true);
    }

    core::World& world() { return engine->world(); }
    const core::Time& time() { return engine->world().time(); }
    // The object at `path`; a missing one fails the test (and must not be used).
    core::SceneObject& at(const std::string& path) {
        core::SceneObject* o = world().find(path);
        EXPECT_NE(o, nullptr) << path;
        static core::SceneObject* none = nullptr;
        return o ? *o : *none;
    }
    void frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i)
            engine->step(dt);
    }
    // Steps until `seconds` more unscaled seconds have passed.
    void run(double seconds, double dt = 1.0 / 60.0) {
        double end = time().unscaledTime + seconds - 1e-9;
        while (time().unscaledTime < end)
            engine->step(dt);
    }
    // Steps until the active scene is `name`; false after `maxSeconds`.
    bool runUntilScene(const std::string& name, double maxSeconds = 60) {
        double end = time().unscaledTime + maxSeconds;
        while (engine->scenes().activeName() != name && time().unscaledTime < end)
            engine->step(1.0 / 60.0);
        return engine->scenes().activeName() == name;
    }
};

// A data folder with a config listing `scenes` in this build order.
struct TestData {
    TempDir dir;
    using Files = std::vector<std::pair<std::string, std::string>>;
    explicit TestData(const Files& scenes, const std::map<std::string, std::string>& prefabs = {},
                      const std::string& extraConfig = "") {
        std::string order;
        for (auto& [name, text] : scenes) {
            order += (order.empty() ? "\"" : ", \"") + name + "\"";
            writeFile(dir.path / "scenes" / (name + ".json"), text);
        }
        for (auto& [name, text] : prefabs)
            writeFile(dir.path / "prefabs" / (name + ".json"), text);
        writeFile(dir.path / "config" / "game.json", "{\"buildOrder\": [" + order + "]" + extraConfig + "}");
    }
    const fs::path& root() const { return dir.path; }
};

} // namespace rl::test
