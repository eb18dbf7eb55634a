/*
 * Switches the world from one scene to another, either at the end of the frame or through a
 * background load that is polled once per late tick. A worker thread only parses; building,
 * preparing and activating happen on the main thread. The two sides share the cache of parsed
 * scenes under a mutex and, for each load, a LoadJob whose `finished` flag hands over the result.
 * Both ways end in activate, which unloads the old scene before it adopts the new roots. Faulty
 * data is refused before that point, so the current scene stays.
 */
#include "platform/scene/scene_manager.h"

#include "platform/core/log.h"
#include "platform/scene/scene_data.h"

#include <algorithm>

namespace rl::scene {

// The worker side of a background load, and what the main thread built from it.
struct LoadJob {
    ParseProgress progress;
    // The worker fills `errors` and `def`; the main thread reads them only once `finished` is set.
    std::vector<std::string> errors;
    std::shared_ptr<const SceneDef> def;
    std::thread thread;
    // Set as the worker's last step, so whoever sees it true also sees the complete `def` and
    // `errors`.
    std::atomic<bool> finished{false};
    // Main thread only: the objects built from `def` (staged) and their preparation.
    bool staged = false;
    std::vector<std::unique_ptr<core::SceneObject>> roots;
    // Declared after `roots` and therefore destroyed before them, the same order drop uses,
    // because it was made from pointers to those objects.
    std::unique_ptr<ScenePrep> prep;
    ~LoadJob() {
        // Destroying a thread that is still joinable ends the program, so the last owner of a job
        // waits for its worker here.
        if (thread.joinable()) thread.join();
    }
};

namespace {
// The pointers own nothing and stay valid while the unique_ptrs live, even if the vector holding
// them is moved.
std::vector<core::SceneObject*> view(const std::vector<std::unique_ptr<core::SceneObject>>& roots) {
    std::vector<core::SceneObject*> out;
    out.reserve(roots.size());
    for (auto& r : roots)
        out.push_back(r.get());
    return out;
}
} // namespace

SceneManager::SceneManager(core::World& world, std::filesystem::path dataRoot, std::vector<std::string> buildOrder,
                           bool stepped)
    : world_(world), dataRoot_(std::move(dataRoot)), buildOrder_(std::move(buildOrder)), stepped_(stepped) {
    world_.addSystem(this);
}

SceneManager::~SceneManager() {
    world_.removeSystem(this);
    // The worker uses this manager's cache and mutex, so it has to end before those members are
    // destroyed.
    if (async_ && async_->job_ && async_->job_->thread.joinable()) async_->job_->thread.join();
    // Staged objects go while their world is still there, not with a handle someone keeps.
    if (async_) drop(*async_);
}

int SceneManager::buildIndexOf(const std::string& name) const {
    auto it = std::find(buildOrder_.begin(), buildOrder_.end(), name);
    return it == buildOrder_.end() ? -1 : static_cast<int>(it - buildOrder_.begin());
}

std::shared_ptr<const SceneDef> SceneManager::parse(const std::string& name, std::vector<std::string>& errors) {
    {
        // The lock covers only the lookup and the store, not the slow parse between them. Two
        // threads may therefore parse the same scene at once, and the later store wins. Only
        // successes are cached, so a faulty file is read again on the next try.
        std::lock_guard lock(cacheMutex_);
        if (auto it = cache_.find(name); it != cache_.end()) return it->second;
    }
    auto def = parseScene(dataRoot_, name, errors);
    if (def) {
        std::lock_guard lock(cacheMutex_);
        cache_[name] = def;
    }
    return def;
}

void SceneManager::load(const std::string& name) {
    if (buildIndexOf(name) < 0) {
        core::log::error("cannot load scene '" + name + "': it is not in the build order (data/config/game.json)");
        return;
    }
    // The last request in a frame wins: load("A") followed by load("B") queues one callback, which
    // loads B.
    pendingName_ = name;
    if (!pending_) {
        pending_ = true;
        world_.atEndOfFrame([this] {
            // Cleared before the load runs, so a request made by one of the new scene's hooks
            // queues a callback of its own.
            pending_ = false;
            loadNow(pendingName_);
        });
    }
}

void SceneManager::load(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(buildOrder_.size())) {
        core::log::error("cannot load scene number " + std::to_string(buildIndex) + ": the build order has " +
                         std::to_string(buildOrder_.size()) + " scenes");
        return;
    }
    load(buildOrder_[static_cast<size_t>(buildIndex)]);
}

bool SceneManager::loadNow(const std::string& name) {
    std::vector<std::string> errors;
    auto def = parse(name, errors);
    Roots roots;
    // instantiate builds nothing on a fault, and the world has not been touched yet, so returning
    // here leaves the running scene as it is.
    if (!def || !instantiate(world_, *def, roots, errors)) {
        refuse(name, errors);
        return false;
    }
    std::unique_ptr<ScenePrep> prep;
    if (preparer_) prep = preparer_(view(roots), false);
    return activate(name, std::move(roots), std::move(prep));
}

bool SceneManager::activate(const std::string& name, Roots roots, std::unique_ptr<ScenePrep> prep) {
    // A background load still waiting belongs to the scene that goes now.
    if (async_ && !async_->done_) {
        async_->failed_ = true;
        async_->done_ = true;
        drop(*async_);
        async_.reset();
    }
    world_.unloadScene();
    // After the unload (which clears what the old scene had), before any hook of the new one.
    if (prep) prep->install();
    activeName_ = name;
    activeIndex_ = buildIndexOf(name);
    world_.markSceneLoaded();
    // All roots join the world before the first one is awakened, so the hooks of an early root
    // already find the later ones there.
    std::vector<core::SceneObject*> added;
    for (auto& r : roots)
        added.push_back(world_.adopt(std::move(r)));
    core::log::trace("scene", {{"name", name}, {"index", activeIndex_}});
    for (core::SceneObject* r : added) {
        core::Ref<core::SceneObject> ref(r);
        if (ref) world_.awaken(*r);
    }
    return true;
}

void SceneManager::refuse(const std::string& name, const std::vector<std::string>& errors) {
    for (const auto& e : errors)
        core::log::error(e);
    core::log::error("scene '" + name + "' was not loaded: its data has faults");
    if (onDataError_) onDataError_(errors);
}

std::shared_ptr<AsyncLoad> SceneManager::loadAsync(const std::string& name) {
    auto handle = std::make_shared<AsyncLoad>();
    handle->name_ = name;
    handle->startedAt = world_.time().unscaledTime;
    if (buildIndexOf(name) < 0) {
        core::log::error("cannot load scene '" + name + "': it is not in the build order (data/config/game.json)");
        handle->failed_ = true;
        handle->done_ = true;
        return handle;
    }
    // Only one background load waits at a time. A new request marks the earlier handle as failed
    // and done, so code watching it stops waiting.
    if (async_ && !async_->done_) {
        async_->failed_ = true;
        async_->done_ = true;
        drop(*async_);
    }
    auto job = std::make_shared<LoadJob>();
    {
        std::lock_guard lock(cacheMutex_);
        if (auto it = cache_.find(name); it != cache_.end()) {
            job->def = it->second;
            job->finished = true;
        }
    }
    if (!job->finished) {
        // The thread gets a bare pointer because the job's destructor joins it, so the job
        // outlives it. A shared_ptr inside the thread could become the last owner and make the
        // thread join itself.
        LoadJob* j = job.get();
        job->thread = std::thread([this, j, name] {
            j->def = parseScene(dataRoot_, name, j->errors, &j->progress);
            if (j->def) {
                std::lock_guard lock(cacheMutex_);
                cache_[name] = j->def;
            }
            j->finished = true;
        });
    }
    handle->job_ = job;
    async_ = handle;
    // Parsed before: build and prepare now, so a stepped run (or one with nothing to prepare) is ready at once.
    if (job->finished) advance(*handle);
    return handle;
}

void SceneManager::lateTick(core::World&) { pollAsync(); }

void SceneManager::drop(AsyncLoad& a) {
    if (!a.job_) return;
    // The preparation goes first, as it was made from the objects in `roots`.
    a.job_->prep.reset();
    a.job_->roots.clear();
}

bool SceneManager::stage(AsyncLoad& a) {
    LoadJob& job = *a.job_;
    // `finished` is already set here, so the join waits for little more than the thread's exit. A
    // scene taken from the cache has no thread to join.
    if (job.thread.joinable()) job.thread.join();
    std::vector<std::string> errors;
    if (!job.def || !instantiate(world_, *job.def, job.roots, errors)) {
        // Without a `def` the faults come from the worker's parse; with one they come from
        // instantiate.
        refuse(a.name_, job.def ? errors : job.errors);
        return false;
    }
    job.staged = true;
    if (preparer_) job.prep = preparer_(view(job.roots), true);
    return true;
}

bool SceneManager::advance(AsyncLoad& a) {
    LoadJob& job = *a.job_;
    // Stepped runs wait for the workers here, so progress depends on frames only.
    if (stepped_ && !job.finished && job.thread.joinable()) job.thread.join();
    if (job.finished && !job.staged && !stage(a)) {
        a.failed_ = true;
        a.done_ = true;
        drop(a);
        if (async_.get() == &a) async_.reset();
        return false;
    }
    if (stepped_ && job.prep) job.prep->wait();
    float parsed = 1.0f;
    if (!job.finished) {
        // The extra 1 in the divisor keeps the share below 1 until the parse has finished: 3 files
        // read of 3 known gives 0.75. Learning of more files can lower the share, so the progress
        // stored below never goes back.
        int known = std::max(1, job.progress.filesKnown.load());
        parsed = std::min(1.0f, static_cast<float>(job.progress.filesRead.load()) / static_cast<float>(known + 1));
    }
    float work = parsed;
    if (preparer_) {
        const float prepared = !job.staged ? 0.0f : job.prep ? std::clamp(job.prep->progress(), 0.0f, 1.0f) : 1.0f;
        // Parsing counts for 40 percent and preparation for 60. A finished parse with preparation
        // half done gives 0.4 + 0.3 = 0.7, which shows as 0.63 after the scaling by 0.9 below.
        work = 0.4f * parsed + 0.6f * prepared;
    }
    // Holds a fast load back to the minimum time: with 2 seconds set and half a second gone, the
    // pace is 0.25 and caps the progress.
    float pace = 1.0f;
    if (minLoadSeconds_ > 0)
        pace = static_cast<float>(std::min(1.0, (world_.time().unscaledTime - a.startedAt) / minLoadSeconds_));
    const bool ready = job.staged && (!job.prep || job.prep->finished()) && pace >= 1.0f;
    // 0.9 is the loading screen's "ready": a load still working stays just under it.
    a.progress_ = ready ? 0.9f : std::max(a.progress_, std::min(0.9f * std::min(work, pace), 0.89f));
    return ready;
}

void SceneManager::pollAsync() {
    if (!async_ || async_->done_) return;
    // advance resets `async_` when a load fails, so this copy keeps the handle alive while it is
    // in use.
    std::shared_ptr<AsyncLoad> keep = async_;
    // A load that is ready but not yet allowed to activate stays waiting and is polled again on
    // the next tick.
    if (!advance(*keep) || !keep->allowSceneActivation) return;
    world_.atEndOfFrame([this, keep] {
        // Another load may have replaced this one between the poll and the end of the frame; its
        // objects are gone by then.
        if (keep->done_) return;
        keep->done_ = true; // before activate, which drops a waiting load
        if (async_ == keep) async_.reset();
        Roots roots = std::move(keep->job_->roots);
        std::unique_ptr<ScenePrep> prep = std::move(keep->job_->prep);
        if (activate(keep->name_, std::move(roots), std::move(prep)))
            keep->progress_ = 1.0f;
        else
            keep->failed_ = true;
    });
}

} // namespace rl::scene
