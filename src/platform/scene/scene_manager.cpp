#include "platform/scene/scene_manager.h"

#include "platform/core/log.h"
#include "platform/scene/scene_data.h"

#include <algorithm>

namespace rl::scene {

// The worker side of a background load.
struct LoadJob {
    ParseProgress progress;
    std::vector<std::string> errors;
    std::shared_ptr<const SceneDef> def;
    std::thread thread;
    std::atomic<bool> finished{false};
    ~LoadJob() {
        if (thread.joinable()) thread.join();
    }
};

SceneManager::SceneManager(core::World& world, std::filesystem::path dataRoot, std::vector<std::string> buildOrder,
                           bool stepped)
    : world_(world), dataRoot_(std::move(dataRoot)), buildOrder_(std::move(buildOrder)), stepped_(stepped) {
    world_.addSystem(this);
}

SceneManager::~SceneManager() {
    world_.removeSystem(this);
    if (async_ && async_->job_ && async_->job_->thread.joinable()) async_->job_->thread.join();
}

int SceneManager::buildIndexOf(const std::string& name) const {
    auto it = std::find(buildOrder_.begin(), buildOrder_.end(), name);
    return it == buildOrder_.end() ? -1 : static_cast<int>(it - buildOrder_.begin());
}

std::shared_ptr<const SceneDef> SceneManager::parse(const std::string& name, std::vector<std::string>& errors) {
    {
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
    pendingName_ = name;
    if (!pending_) {
        pending_ = true;
        world_.atEndOfFrame([this] {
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
    if (!def) {
        refuse(name, errors);
        return false;
    }
    return activate(name, *def);
}

bool SceneManager::activate(const std::string& name, const SceneDef& def) {
    std::vector<std::unique_ptr<core::SceneObject>> roots;
    std::vector<std::string> errors;
    if (!instantiate(world_, def, roots, errors)) {
        refuse(name, errors);
        return false;
    }
    // A background load still waiting belongs to the scene that goes now.
    if (async_ && !async_->done_) {
        async_->failed_ = true;
        async_->done_ = true;
        async_.reset();
    }
    world_.unloadScene();
    activeName_ = name;
    activeIndex_ = buildIndexOf(name);
    world_.markSceneLoaded();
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
    if (async_ && !async_->done_) {
        async_->failed_ = true;
        async_->done_ = true;
    }
    auto job = std::make_shared<LoadJob>();
    {
        std::lock_guard lock(cacheMutex_);
        if (auto it = cache_.find(name); it != cache_.end()) {
            job->def = it->second;
            job->finished = true;
            if (minLoadSeconds_ <= 0) handle->progress_ = 0.9f;
        }
    }
    if (!job->finished) {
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
    return handle;
}

void SceneManager::lateTick(core::World&) { pollAsync(); }

void SceneManager::pollAsync() {
    if (!async_ || async_->done_) return;
    AsyncLoad& a = *async_;
    LoadJob& job = *a.job_;
    // Stepped runs wait for the worker here, so progress depends on frames only.
    if (stepped_ && !job.finished && job.thread.joinable()) job.thread.join();
    float work = 1.0f;
    if (!job.finished) {
        int known = std::max(1, job.progress.filesKnown.load());
        work = std::min(1.0f, static_cast<float>(job.progress.filesRead.load()) / static_cast<float>(known + 1));
    }
    float pace = 1.0f;
    if (minLoadSeconds_ > 0)
        pace = static_cast<float>(std::min(1.0, (world_.time().unscaledTime - a.startedAt) / minLoadSeconds_));
    bool ready = job.finished && pace >= 1.0f;
    a.progress_ = std::max(a.progress_, 0.9f * std::min(work, pace));
    if (!ready) return;
    if (job.thread.joinable()) job.thread.join();
    if (!job.def) {
        a.failed_ = true;
        a.done_ = true;
        async_.reset();
        refuse(a.name_, job.errors);
        return;
    }
    a.progress_ = 0.9f;
    if (!a.allowSceneActivation) return;
    std::shared_ptr<AsyncLoad> keep = async_;
    world_.atEndOfFrame([this, keep] {
        if (keep->done_) return;
        std::shared_ptr<const SceneDef> def = keep->job_->def;
        keep->done_ = true; // before activate, which drops a waiting load
        if (async_ == keep) async_.reset();
        if (activate(keep->name_, *def))
            keep->progress_ = 1.0f;
        else
            keep->failed_ = true;
    });
}

} // namespace rl::scene
