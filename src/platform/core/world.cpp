/*
 * Runs the frame loop and owns the object tree, the routines and the delayed calls. Each `step`
 * advances the clock, then runs onBegin, system preTick, onTick, system postTick, due routines,
 * delayed calls, onLateTick and system lateTick, and leaves destruction to the end of the frame.
 * Behaviours get a slot in creation order, and a slot-sorted ticker list holds those that have
 * been active. Because hooks may change these lists while they are walked, removal leaves null
 * holes that are compacted in `endOfFrame`. A detached tree is built by `createDetached`, then
 * `adopt`, then `awaken`.
 */
#include "platform/core/world.h"

#include "platform/core/debug_draw.h"
#include "platform/core/log.h"
#include "platform/core/reflect.h"

#include <algorithm>

namespace rl::core {

namespace {
// Scaled-time comparisons allow for the rounding of summed frame deltas, so a
// 3-second wait at 60 frames per second ends on frame 180, not 181.
constexpr double kTimeEpsilon = 1e-6;
} // namespace

// ---- Routine plumbing ------------------------------------------------------------

Routine& Routine::operator=(Routine&& other) noexcept {
    // Assigning a routine to itself would otherwise destroy the frame it is about to keep.
    if (this != &other) {
        if (handle_) handle_.destroy();
        handle_ = other.handle_;
        // Exactly one Routine owns a frame; emptying the source keeps its destructor from
        // destroying it a second time.
        other.handle_ = {};
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) handle_.destroy();
}

void Routine::promise_type::unhandled_exception() {
    // Rethrows only to learn the type. Returning normally sends the coroutine to its final suspend
    // point, so the exception never leaves `resume` and a failed routine counts as one that ran to
    // its end, which also lets a waiting parent go on.
    try {
        throw;
    } catch (const std::exception& e) {
        log::error(std::string("routine ended by an exception: ") + e.what());
    } catch (...) {
        log::error("routine ended by an exception");
    }
}

void RoutineHandle::await_suspend(Routine::Handle waiting) const {
    RoutineEntry* e = waiting.promise().entry;
    // Links both ways: through `parent` the child resumes its waiter as soon as it ends, and
    // through `child` the waiter is polled by `resumeRoutines`. `parent` holds one waiter, so if
    // two await the same handle the later one replaces the earlier, which then goes on by polling.
    e->wait = RoutineEntry::Wait::Child;
    e->child = entry_;
    entry_->parent = e;
}

void WaitSeconds::await_suspend(Routine::Handle waiting) const {
    RoutineEntry* e = waiting.promise().entry;
    const Time& t = e->owner->world().time();
    e->wait = RoutineEntry::Wait::Seconds;
    e->wakeAt = t.time + std::max(0.0f, seconds);
    // Keeps a zero wait from resuming in the same frame: suspended in onTick of frame 10, the
    // routine is looked at later in that frame, but is due only once the frame count exceeds 10.
    e->suspendedFrame = t.frameCount;
}

void WaitNextFrame::await_suspend(Routine::Handle waiting) const {
    RoutineEntry* e = waiting.promise().entry;
    e->wait = RoutineEntry::Wait::NextFrame;
    e->suspendedFrame = e->owner->world().time().frameCount;
}

// ---- World -------------------------------------------------------------------------

World::World() = default;

World::~World() {
    // Hooks do not run at shutdown; routines and objects simply go.
    for (auto& e : routines_)
        if (!e->finished) {
            // Marked finished before the frame is destroyed, so code that frame destructors run,
            // and later `stopRoutines` calls, skip this entry.
            e->finished = true;
            if (e->handle) e->handle.destroy();
            e->handle = {};
        }
    routines_.clear();
    delayed_.clear();
    while (!roots_.empty())
        roots_.pop_back();
}

void World::setTimeScale(float scale) {
    // Negative scales count as 0, which freezes scaled time, and with it timed waits and delayed
    // calls, while unscaled time goes on.
    scale = std::max(0.0f, scale);
    time_.timeScale = scale;
    log::trace("timescale", {{"value", static_cast<double>(scale)}});
}

void World::step(double unscaledDelta) {
    unscaledDelta = std::max(0.0, unscaledDelta);
    // Counted up before anything runs, so routines that suspended in the previous frame are old
    // enough to resume in this one.
    time_.frameCount++;
    time_.unscaledDeltaTime = static_cast<float>(unscaledDelta);
    time_.deltaTime = static_cast<float>(unscaledDelta * time_.timeScale);
    time_.time += unscaledDelta * time_.timeScale;
    time_.unscaledTime += unscaledDelta;
    // Moves a fifth of the way to the new delta each frame: from 0.010 with a delta of 0.020 it
    // becomes 0.012. Frame 1 has no earlier value to blend with and takes its delta as is.
    time_.smoothDeltaTime = time_.frameCount == 1
                                ? time_.deltaTime
                                : time_.smoothDeltaTime + (time_.deltaTime - time_.smoothDeltaTime) * 0.2f;
    log::setClock(time_.frameCount, time_.unscaledTime);

    beginPass();
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->preTick(*this);
    tickerPass([](Behaviour& b) {
        // A behaviour activated after the begin pass is not begun yet, so its first onBegin and
        // onTick come in the next frame.
        if (b.begun_ && b.isActiveAndEnabled()) b.onTick();
        return false;
    });
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->postTick(*this);
    resumeRoutines();
    runDelayedCalls();
    tickerPass([](Behaviour& b) {
        if (b.begun_ && b.isActiveAndEnabled()) b.onLateTick();
        return false;
    });
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->lateTick(*this);
    endOfFrame();
}

void World::beginPass() {
    // An onBegin may activate objects that sit earlier in the list (a level
    // switched on by the level manager); they begin in this same pass.
    // Most frames have nothing to begin: skip the walk unless something
    // became active since the last one.
    bool again = beginPending_;
    // Cleared before the walk, so an activation made by a hook sets it again. At worst that costs
    // the next frame one walk that finds nothing to begin.
    beginPending_ = false;
    while (again)
        again = tickerPass([](Behaviour& b) {
            if (b.begun_ || !b.isActiveAndEnabled()) return false;
            // Set before the hook, so the behaviour no longer counts as waiting to begin if the
            // hook switches it off and on.
            b.begun_ = true;
            b.onBegin();
            return true;
        });
}

// Calls `visit` on every listed behaviour in creation order (`visit` checks
// that it is still active); returns whether any visit returned true. Hooks
// may activate, deactivate, create and destroy behaviours meanwhile.
template <class Visit> bool World::tickerPass(Visit visit) {
    bool any = false;
    // The array pointer and size are kept in locals for speed and are only good until an insert,
    // which `tickerEdits_` reveals.
    const Ticker* t = tickers_.data();
    size_t n = tickers_.size();
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = t[i].behaviour;
        if (!b) continue;
        // Copied before the visit, since the behaviour may be destroyed in it. Its entry is then
        // nulled but keeps its slot, so the place can still be found.
        size_t slot = t[i].slot;
        uint64_t edits = tickerEdits_;
        // `visit` must stand on the left: the other way round, the first true result would
        // short-circuit the remaining visits.
        any = visit(*b) || any;
        if (tickerEdits_ != edits) {
            // An insert may have moved the entries, or the whole list.
            i = tickerIndex(slot);
            t = tickers_.data();
            n = tickers_.size();
        }
    }
    return any;
}

// Index of the first entry whose slot is not below `slot`, which is also where a missing slot
// belongs. Needs the list sorted by slot; null entries keep their slot and do not disturb the
// search.
size_t World::tickerIndex(size_t slot) const {
    auto it =
        std::lower_bound(tickers_.begin(), tickers_.end(), slot, [](const Ticker& t, size_t s) { return t.slot < s; });
    return static_cast<size_t>(it - tickers_.begin());
}

void World::noteActivity(Behaviour& b) {
    // SIZE_MAX marks a behaviour that is not registered with the world.
    if (b.worldSlot_ == SIZE_MAX || !b.isActiveAndEnabled()) return;
    if (!b.begun_) beginPending_ = true;
    // Already listed: an entry stays in place when its behaviour is switched off, and the passes
    // skip it by its state, so switching on again needs no second entry.
    if (b.ticker_) return;
    b.ticker_ = true;
    ++tickerEdits_;
    // The newest behaviour has the highest slot and is simply appended; an older one that becomes
    // active late is inserted at its creation-order place.
    if (tickers_.empty() || tickers_.back().slot < b.worldSlot_)
        tickers_.push_back({b.worldSlot_, &b});
    else
        tickers_.insert(tickers_.begin() + static_cast<std::ptrdiff_t>(tickerIndex(b.worldSlot_)),
                        Ticker{b.worldSlot_, &b});
}

// Runs after behaviours_ is compacted: slots are renumbered, order kept.
void World::compactTickers() {
    tickersStale_ = false;
    size_t w = 0;
    for (size_t r = 0; r < tickers_.size(); ++r) {
        Behaviour* b = tickers_[r].behaviour;
        if (!b) continue;
        if (!b->isActiveAndEnabled()) {
            // Cleared with the entry, so `noteActivity` lists the behaviour again when it next
            // becomes active.
            b->ticker_ = false;
            continue;
        }
        // Takes the renumbered slot from the behaviour. Since renumbering keeps the order, the
        // list stays sorted and needs no sort.
        tickers_[w++] = Ticker{b->worldSlot_, b};
    }
    tickers_.resize(w);
}

SceneObject* World::createObject(std::string name, SceneObject* parent, bool awake) {
    auto obj = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject* o = obj.get();
    // An object under a parent that is not awake stays asleep whatever the caller asks, and starts
    // its lifecycle when the tree is awakened.
    o->awake_ = awake && (!parent || parent->awake_);
    o->parent_ = parent;
    if (parent) o->activeInHierarchy_ = parent->activeInHierarchy_;
    auto& list = parent ? parent->children_ : roots_;
    // Must be read before the push: it is the index the object is about to take, holes included,
    // and `detach` uses it to find the object without a search.
    o->siblingIndex_ = list.size();
    list.push_back(std::move(obj));
    return o;
}

std::unique_ptr<SceneObject> World::createDetached(std::string name) {
    auto obj = std::make_unique<SceneObject>(*this, std::move(name));
    obj->awake_ = false;
    return obj;
}

SceneObject* World::adopt(std::unique_ptr<SceneObject> root) {
    // `root` must not be null. Adopting only makes it a scene root; no hook runs until `awaken`.
    SceneObject* o = root.get();
    o->parent_ = nullptr;
    o->siblingIndex_ = roots_.size();
    roots_.push_back(std::move(root));
    return o;
}

void World::awaken(SceneObject& root) { awakenTree(root); }

void World::awakenTree(SceneObject& o) {
    if (!o.awake_) {
        // Set even when the object is inactive; its behaviours then stay uncreated here. Children
        // are walked even if this object was awake already, as some below may not be.
        o.awake_ = true;
        if (o.activeInHierarchy_)
            for (size_t i = 0; i < o.components_.size(); ++i)
                if (auto* b = dynamic_cast<Behaviour*>(o.components_[i].get())) activateBehaviour(*b);
    }
    // Hooks may destroy siblings: re-read the list each time.
    for (size_t i = 0; i < o.children().size(); ++i)
        awakenTree(*o.children_[i]);
}

void World::activateBehaviour(Behaviour& b) {
    if (!b.created_) {
        // Set before onCreate so that a nested activation cannot create it twice. onCreate runs
        // even on a disabled behaviour.
        b.created_ = true;
        b.onCreate();
    }
    noteActivity(b);
    // Tested after onCreate, which may have disabled the behaviour or its object. `activated_`
    // ensures that each onActivate is paired with one onDeactivate.
    if (b.enabled_ && !b.activated_ && b.object().activeInHierarchy()) {
        b.activated_ = true;
        b.onActivate();
    }
}

void World::deactivateBehaviour(Behaviour& b) {
    if (b.activated_) {
        b.activated_ = false;
        b.onDeactivate();
    }
    // Done even if onActivate never ran, because a disabled behaviour can still own running
    // routines.
    stopRoutines(b);
}

void World::registerBehaviour(Behaviour& b) {
    // The slot is the index in `behaviours_`, so slot order is creation order, the order the frame
    // passes follow.
    b.worldSlot_ = behaviours_.size();
    behaviours_.push_back(&b);
}

void World::unregisterBehaviour(Behaviour& b) {
    if (b.ticker_) {
        // Looks the entry up by slot, so this has to come before the slot is reset below. Nulling
        // instead of erasing keeps the indexes of a pass under way valid.
        size_t i = tickerIndex(b.worldSlot_);
        if (i < tickers_.size() && tickers_[i].behaviour == &b) tickers_[i].behaviour = nullptr;
        b.ticker_ = false;
        tickersStale_ = true;
    }
    if (b.worldSlot_ < behaviours_.size() && behaviours_[b.worldSlot_] == &b) {
        behaviours_[b.worldSlot_] = nullptr;
        behavioursHaveHoles_ = true;
    }
    b.worldSlot_ = SIZE_MAX;
}

void World::destroy(SceneObject& object) {
    if (object.destroyPending_) return;
    object.destroyPending_ = true;
    // Queued as a `Ref`, which reads as null if the object goes earlier, for example along with
    // its parent.
    destroyQueue_.emplace_back(&object);
}

void World::prepareDestroy(SceneObject& o) {
    // Set before the hooks, so `startRoutine` refuses any routine they try to start on this
    // object. Hooks run parent first, while the whole tree still exists.
    o.destroyPending_ = true;
    for (size_t i = 0; i < o.components_.size(); ++i)
        if (auto* b = dynamic_cast<Behaviour*>(o.components_[i].get())) {
            if (b->activated_) {
                b->activated_ = false;
                b->onDeactivate();
            }
            if (b->created_) b->onDestroy();
            stopRoutines(*b);
        }
    for (size_t i = 0; i < o.children().size(); ++i)
        prepareDestroy(*o.children_[i]);
}

void World::destroyNow(SceneObject& object) {
    // The hooks may themselves destroy this object, so it is looked up again before it is
    // detached.
    Ref<SceneObject> ref(&object);
    prepareDestroy(object);
    if (SceneObject* o = ref.get()) detach(*o).reset();
}

std::unique_ptr<SceneObject> World::detach(SceneObject& o) {
    auto& list = o.parent_ ? o.parent_->children_ : roots_;
    // Removal leaves holes, so sibling indexes stay right until compaction: with A, B, C at 0, 1,
    // 2, detaching B leaves C at 2, and compaction later moves it to 1.
    size_t i = o.siblingIndex_;
    if (i >= list.size() || list[i].get() != &o) {
        // Not where it should be: a bookkeeping fault, but never a lost object.
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &o; });
        if (it == list.end()) return nullptr;
        i = static_cast<size_t>(it - list.begin());
    }
    std::unique_ptr<SceneObject> out = std::move(list[i]);
    if (o.parent_)
        o.parent_->childHoles_ = true;
    else
        rootHoles_ = true;
    o.parent_ = nullptr;
    return out;
}

void World::compactRoots() const {
    // Holes go first because the loop dereferences every entry; the new indexes are what `detach`
    // relies on.
    std::erase(roots_, nullptr);
    for (size_t i = 0; i < roots_.size(); ++i)
        roots_[i]->siblingIndex_ = i;
    rootHoles_ = false;
}

SceneObject* World::find(std::string_view path) const {
    // "A/B/C" picks the root "A" and passes "B/C" to `findChild`. Only the first root of that name
    // is searched, and inactive objects count too.
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    for (auto& r : roots())
        if (r->name == first) return slash == std::string_view::npos ? r.get() : r->findChild(path.substr(slash + 1));
    return nullptr;
}

namespace {
// The first object of the tree, depth first, active in the scene and matching `match`.
template <class Match> SceneObject* findFirstActive(SceneObject& o, const Match& match) {
    // Nothing below an inactive object can be active, so the whole branch is skipped.
    if (!o.activeInHierarchy()) return nullptr;
    if (match(o)) return &o;
    for (auto& c : o.children())
        if (SceneObject* f = findFirstActive(*c, match)) return f;
    return nullptr;
}
} // namespace

SceneObject* World::findWithTag(std::string_view tag) const {
    for (auto& r : roots())
        if (SceneObject* f = findFirstActive(*r, [&](const SceneObject& o) { return o.tag == tag; })) return f;
    return nullptr;
}

SceneObject* World::findActiveByName(std::string_view name) const {
    if (name.find('/') != std::string_view::npos) {
        // A path names one place, whose activity is checked afterwards; a plain name is searched
        // for among active objects only.
        SceneObject* o = find(name);
        return o && o->activeInHierarchy() ? o : nullptr;
    }
    for (auto& r : roots())
        if (SceneObject* f = findFirstActive(*r, [&](const SceneObject& o) { return o.name == name; })) return f;
    return nullptr;
}

void World::unloadScene() {
    // Systems are told first, while the scene's objects still exist.
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->onSceneUnload(*this);
    // Collected first because destroying changes the root list; the refs also cover roots that an
    // earlier root's hooks destroy.
    std::vector<Ref<SceneObject>> doomed;
    for (auto& r : roots())
        if (!r->persistent_) doomed.emplace_back(r.get());
    for (auto& d : doomed)
        if (SceneObject* o = d.get()) destroyNow(*o);
}

void World::atEndOfFrame(std::function<void()> job) { endJobs_.push_back(std::move(job)); }

void World::addSystem(System* system) {
    if (std::find(systems_.begin(), systems_.end(), system) == systems_.end()) systems_.push_back(system);
}

void World::removeSystem(System* system) { std::erase(systems_, system); }

void World::endOfFrame() {
    // Destroy hooks and jobs may queue more of either, so rounds repeat within the frame. The
    // limit of 16 stops jobs that keep queuing new ones from holding up the frame; the rest waits
    // for the next one.
    for (int round = 0; round < 16 && (!destroyQueue_.empty() || !endJobs_.empty()); ++round) {
        while (!destroyQueue_.empty()) {
            std::vector<Ref<SceneObject>> queue;
            // Swapped out so that hooks add to a fresh queue and not to the one being walked.
            queue.swap(destroyQueue_);
            for (auto& r : queue)
                if (SceneObject* o = r.get()) destroyNow(*o);
        }
        std::deque<std::function<void()>> jobs;
        jobs.swap(endJobs_);
        for (auto& job : jobs)
            job();
    }
    bool renumber = behavioursHaveHoles_;
    if (behavioursHaveHoles_) {
        size_t w = 0;
        for (size_t r = 0; r < behaviours_.size(); ++r)
            if (Behaviour* b = behaviours_[r]) {
                b->worldSlot_ = w;
                behaviours_[w++] = b;
            }
        behaviours_.resize(w);
        behavioursHaveHoles_ = false;
    }
    // Renumbered slots make the ticker slots outdated even if no ticker was removed.
    if (renumber || tickersStale_) compactTickers();
    // Finished routines are dropped only here, so indexes do not shift under `resumeRoutines`.
    std::erase_if(routines_, [](const std::shared_ptr<RoutineEntry>& e) { return e->finished; });
}

// ---- Routines ----------------------------------------------------------------------

RoutineHandle World::startRoutine(Behaviour& owner, Routine routine) {
    // From here this function owns the frame and must destroy it on refusal; an empty routine
    // gives an empty handle.
    Routine::Handle h = routine.release();
    if (!h) return {};
    if (!owner.created_ || !owner.object().activeInHierarchy() || owner.object().destroyPending()) {
        h.destroy();
        log::error(owner.describeSelf() + ": cannot start a routine while the object is inactive");
        return {};
    }
    auto e = std::make_shared<RoutineEntry>();
    e->id = nextRoutineId_++;
    e->owner = &owner;
    e->ownerLife = owner.lifeToken();
    e->handle = h;
    // Must be set before the first resume, since every await finds its entry through the promise.
    h.promise().entry = e.get();
    routines_.push_back(e);
    // The owner keeps its own list so stopping is as cheap as its routines
    // are few; ended ones are dropped whenever the list has doubled.
    auto& mine = owner.routines_;
    if (mine.size() >= owner.routinesPruneAt_) {
        std::erase_if(mine, [](const std::shared_ptr<RoutineEntry>& r) { return r->finished; });
        // With 3 left the next pruning comes at 8 entries; with 8 left, at 16.
        owner.routinesPruneAt_ = std::max<size_t>(8, mine.size() * 2);
    }
    mine.push_back(e);
    // Runs up to the first wait, so the returned handle may already be finished.
    resume(*e);
    return RoutineHandle(e);
}

void World::resume(RoutineEntry& e) {
    // While this is set, `stopRoutines` only marks the entry killed, because a frame must not be
    // destroyed while it is executing. The check after the resume then ends it.
    e.running = true;
    e.wait = RoutineEntry::Wait::None;
    e.handle.resume();
    e.running = false;
    if (e.killed || e.handle.done()) finishEntry(e);
}

void World::finishEntry(RoutineEntry& e) {
    if (e.finished) return;
    // Set before the frame goes, so destructors that come back here find nothing left to do.
    e.finished = true;
    // Only a natural end resumes the parent at once. After a killed child the parent goes on when
    // `resumeRoutines` next finds that child finished.
    bool natural = !e.killed;
    if (e.handle) e.handle.destroy();
    e.handle = {};
    e.child.reset();
    RoutineEntry* parent = e.parent;
    e.parent = nullptr;
    // A parent waiting on a child that ran to its end goes on at once.
    if (natural && parent && !parent->finished && !parent->killed && !parent->running &&
        parent->wait == RoutineEntry::Wait::Child)
        resume(*parent);
}

void World::stopRoutines(Behaviour& owner) {
    if (owner.routines_.empty()) return;
    // Taken out first: ending a frame runs destructors that may start others.
    std::vector<std::shared_ptr<RoutineEntry>> mine;
    mine.swap(owner.routines_);
    for (auto& e : mine) {
        if (e->finished) continue;
        e->killed = true;
        // A routine that stops its own behaviour ends at its next wait (resume()).
        if (!e->running) finishEntry(*e);
    }
}

void World::resumeRoutines() {
    // The count is fixed up front: routines started during the pass have just run to their first
    // wait and are looked at from the next frame on.
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        // A copy, as a resumed routine may start others and reallocate the list.
        std::shared_ptr<RoutineEntry> e = routines_[i];
        if (e->finished || e->killed || e->running) continue;
        bool due = false;
        switch (e->wait) {
        case RoutineEntry::Wait::Seconds:
            // If summed deltas reach only 2.9999999 for a wake time of 3.0, the tolerance of
            // 0.000001 makes it due now and not a frame later.
            due = time_.frameCount > e->suspendedFrame && time_.time + kTimeEpsilon >= e->wakeAt;
            break;
        case RoutineEntry::Wait::NextFrame:
            due = time_.frameCount > e->suspendedFrame;
            break;
        case RoutineEntry::Wait::Child:
            due = !e->child || e->child->finished;
            break;
        case RoutineEntry::Wait::None:
            break;
        }
        if (due) resume(*e);
    }
}

size_t World::pendingRoutineCount() const {
    // Finished entries stay listed until the end of the frame and must not be counted.
    return static_cast<size_t>(std::count_if(routines_.begin(), routines_.end(),
                                             [](const std::shared_ptr<RoutineEntry>& e) { return !e->finished; }));
}

// ---- Delayed calls -----------------------------------------------------------------

bool World::callByName(Behaviour& target, std::string_view method) {
    const core::ClassInfoBase* info = core::registry().of(target);
    const core::MethodInfo* m = info ? info->findMethod(method) : nullptr;
    if (!m) {
        log::error(target.describeSelf() + ": no method '" + std::string(method) + "' to call by name");
        return false;
    }
    // Returns an error text, empty on success.
    std::string err = m->invoke(target, {});
    if (!err.empty()) {
        log::error(target.describeSelf() + ": " + err);
        return false;
    }
    return true;
}

void World::invoke(Behaviour& owner, std::string_view method, float scaledSeconds) {
    const core::ClassInfoBase* info = core::registry().of(owner);
    const core::MethodInfo* m = info ? info->findMethod(method) : nullptr;
    // Checked when scheduling, so a wrong name is logged at the call that made it and not when the
    // time comes.
    if (!m || !m->params.empty()) {
        log::error(owner.describeSelf() + ": cannot schedule '" + std::string(method) +
                   "': no such method without arguments is registered");
        return;
    }
    // A delay of 0 set in onTick runs later in the same frame, unlike a routine's zero wait. Set
    // from a delayed call, it runs in the next frame, as the due calls are already split off.
    delayed_.push_back(DelayedCall{Ref<Behaviour>(&owner), std::string(method),
                                   time_.time + std::max(0.0f, scaledSeconds), nextDelayedSeq_++});
}

size_t World::cancelInvoke(Behaviour& owner, std::string_view method) {
    return std::erase_if(delayed_, [&](const DelayedCall& c) { return c.owner.get() == &owner && c.method == method; });
}

void World::runDelayedCalls() {
    // One pass splits the due calls from the rest (order kept) and drops
    // those whose behaviour has gone.
    std::vector<DelayedCall> due;
    size_t kept = 0;
    // With due, waiting, gone, waiting, the two waiting calls move to 0 and 1 and the tail from 2
    // is erased.
    for (size_t i = 0; i < delayed_.size(); ++i) {
        DelayedCall& c = delayed_[i];
        if (!c.owner) continue;
        if (time_.time + kTimeEpsilon >= c.dueAt)
            due.push_back(std::move(c));
        else if (kept++ != i)
            delayed_[kept - 1] = std::move(c);
    }
    delayed_.erase(delayed_.begin() + static_cast<std::ptrdiff_t>(kept), delayed_.end());
    // Runs calls by due time, not by when they were scheduled; `seq` settles equal times in
    // scheduling order.
    std::stable_sort(due.begin(), due.end(), [](const DelayedCall& a, const DelayedCall& b) {
        return a.dueAt < b.dueAt || (a.dueAt == b.dueAt && a.seq < b.seq);
    });
    for (auto& c : due)
        if (Behaviour* b = c.owner.get()) callByName(*b, c.method);
}

size_t World::pendingInvokeCount() const {
    return static_cast<size_t>(
        std::count_if(delayed_.begin(), delayed_.end(), [](const DelayedCall& c) { return bool(c.owner); }));
}

} // namespace rl::core

namespace rl::core {

void World::debugDrawPass(bool everything) {
    debug::beginPass(everything);
    // By index: a hook that starts a behaviour must not invalidate the walk.
    for (size_t i = 0; i < tickers_.size(); ++i) {
        Behaviour* b = tickers_[i].behaviour;
        // Null marks a behaviour that went since the last compaction. Active behaviours draw even
        // before their onBegin.
        if (b && b->isActiveAndEnabled()) b->onDebugDraw();
    }
    debug::endPass();
}

} // namespace rl::core
