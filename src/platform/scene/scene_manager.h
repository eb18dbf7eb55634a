// scene/scene_manager: the build order, scene loads and background loads.
//
// Immediate loads (by name or build index) take effect at the end of the
// frame that asks for them, so the statements after the request still run.
// A background load reads and parses its files on a worker thread, reports
// progress and holds back activation while its gate is closed; while held it
// reports at most 0.9. Objects are always built on the main thread. A load
// whose data is faulty is refused: the errors are logged, the current scene
// stays, and the data-error handler is told (the headless runner exits 4).
//
// A scene change destroys every object not marked persistent.
#pragma once

#include "platform/core/world.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rl::scene {

struct SceneDef;
struct ParseProgress;

// The handle of a background load.
class AsyncLoad {
public:
    // 0..1; at most 0.9 until activation; 1 once the scene is in place.
    float progress() const { return progress_; }
    bool isDone() const { return done_; }
    // Activation gate; while false, a ready load waits.
    bool allowSceneActivation = true;
    // True if the load was refused (faulty data) or replaced by another load.
    bool failed() const { return failed_; }
    const std::string& sceneName() const { return name_; }

private:
    friend class SceneManager;
    std::string name_;
    float progress_ = 0;
    bool done_ = false;
    bool failed_ = false;
    double startedAt = 0; // unscaled
    std::shared_ptr<struct LoadJob> job_;
};

class SceneManager : public core::System, public core::Current<SceneManager> {
public:
    // `stepped`: progress advances only at frame boundaries, from frame
    // counts and unscaled frame time, so headless runs repeat exactly.
    SceneManager(core::World& world, std::filesystem::path dataRoot, std::vector<std::string> buildOrder, bool stepped);
    ~SceneManager() override;

    // Immediate loads, at the end of this frame. An unknown name or index is
    // logged and ignored.
    void load(const std::string& name);
    void load(int buildIndex);
    // Starts a background load of `name`; never null.
    std::shared_ptr<AsyncLoad> loadAsync(const std::string& name);
    // Loads at once (start-up, tools, tests). False if refused.
    bool loadNow(const std::string& name);

    int activeIndex() const { return activeIndex_; }
    const std::string& activeName() const { return activeName_; }
    int buildIndexOf(const std::string& name) const;
    const std::vector<std::string>& buildOrder() const { return buildOrder_; }
    const std::filesystem::path& dataRoot() const { return dataRoot_; }

    // A background load lasts at least this many unscaled seconds (a slow
    // device, for trying the loading screen); 0 by default.
    void setMinimumLoadSeconds(double seconds) { minLoadSeconds_ = seconds; }
    // Told about every refused load, with its error lines.
    void setDataErrorHandler(std::function<void(const std::vector<std::string>&)> handler) {
        onDataError_ = std::move(handler);
    }
    // Parses a scene without building it (checks data; cached).
    std::shared_ptr<const SceneDef> parse(const std::string& name, std::vector<std::string>& errors);

    void lateTick(core::World& world) override;

private:
    bool activate(const std::string& name, const SceneDef& def);
    void refuse(const std::string& name, const std::vector<std::string>& errors);
    void pollAsync();

    core::World& world_;
    std::filesystem::path dataRoot_;
    std::vector<std::string> buildOrder_;
    bool stepped_;
    double minLoadSeconds_ = 0;
    std::string activeName_;
    int activeIndex_ = -1;
    std::string pendingName_;
    bool pending_ = false;
    std::shared_ptr<AsyncLoad> async_;
    std::mutex cacheMutex_;
    std::map<std::string, std::shared_ptr<const SceneDef>> cache_;
    std::function<void(const std::vector<std::string>&)> onDataError_;
};

} // namespace rl::scene
