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
// Before a scene wakes, work it needs can be done beside the load (the
// engine builds the navigation mesh there; this module knows nothing of it):
// a `ScenePreparer` sees the new objects built but still staged (no hooks).
// A background load builds them on the main thread once the parse is done,
// starts the preparation on a worker and reports parse then preparation as
// one progress (0.4 parse, 0.6 preparation); it is ready only when both are
// done. An immediate load prepares at once. Either way the preparation is
// installed after the old scene has gone and before the new objects get
// onCreate/onActivate.
//
// A scene change destroys every object not marked persistent.
#pragma once

#include "platform/core/world.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace rl::scene {

struct SceneDef;
struct ParseProgress;

// Work one load needs done before its scene wakes. Made by the preparer,
// owned by the scene manager, dropped (unfinished work and all) if the load
// is refused or replaced. Main thread, except the work it runs itself.
class ScenePrep {
public:
    // Drops work not installed; may wait for a worker to end.
    virtual ~ScenePrep() = default;
    // 0..1 through the work.
    virtual float progress() const = 0;
    // Whether the work has ended, well or not (a failure is the prep's own to report).
    virtual bool finished() const = 0;
    // Blocks until the work has ended (stepped runs, so progress depends on frames only).
    virtual void wait() = 0;
    // The old scene has gone; the new objects, still staged, wake right after this.
    virtual void install() = 0;
};

// Makes the preparation of a scene from its staged roots (built, references
// resolved, no hooks yet; valid during the call). `background`: start the work
// and return at once; otherwise do it now. Null: nothing to prepare.
using ScenePreparer =
    std::function<std::unique_ptr<ScenePrep>(std::span<core::SceneObject* const> roots, bool background)>;

// The handle of a background load.
class AsyncLoad {
public:
    // 0..1 over parse and preparation; at most 0.9 until activation; 1 once the scene is in place.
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
    // Prepares every scene loaded from now on (see the top of this header); empty: none.
    void setPreparer(ScenePreparer preparer) { preparer_ = std::move(preparer); }
    // Parses a scene without building it (checks data; cached).
    std::shared_ptr<const SceneDef> parse(const std::string& name, std::vector<std::string>& errors);

    void lateTick(core::World& world) override;

private:
    using Roots = std::vector<std::unique_ptr<core::SceneObject>>;
    bool activate(const std::string& name, Roots roots, std::unique_ptr<ScenePrep> prep);
    void refuse(const std::string& name, const std::vector<std::string>& errors);
    bool stage(AsyncLoad& a);
    bool advance(AsyncLoad& a);
    void drop(AsyncLoad& a);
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
    ScenePreparer preparer_;
};

} // namespace rl::scene
