// core/world: the frame loop, time, the object tree, routines and delayed calls.
//
// One `World` runs the game. Each `step` is one frame, in this order:
//   1. begin pass: onBegin of every created, active behaviour not begun yet
//   2. systems' preTick (physics step and trigger-volume hooks)
//   3. onTick of every begun, active behaviour
//   4. systems' postTick (tweens)
//   5. resume timed routines whose waits are over
//   6. run due delayed calls
//   7. onLateTick of every begun, active behaviour
//   8. systems' lateTick, then end of frame: destruction requested during the
//      frame, end-of-frame jobs (scene loads), compaction
// A behaviour created or activated during a frame begins at the next one.
// The passes of 1, 3 and 7 walk only the behaviours that are active and
// enabled, in creation order, so a scene full of switched-off objects costs
// nothing per frame.
//
// Index
//   Time, System           the frame clock; engine parts stepped by the world
//   World: frame           step, time scale
//   World: object tree     create, adopt, awaken, destroy, find, unload
//   World: systems, jobs   addSystem, atEndOfFrame
//   World: routines        the scheduler behind Behaviour::startRoutine/invoke
#pragma once

#include "platform/core/current.h"
#include "platform/core/scene_object.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rl::core {

// ---- Time, System ------------------------------------------------------------------

struct Time {
    double time = 0;             // scaled seconds since start ("now")
    double unscaledTime = 0;     // real seconds since start
    float deltaTime = 0;         // scaled duration of the last frame, seconds
    float unscaledDeltaTime = 0; // real duration of the last frame, seconds
    float smoothDeltaTime = 0;   // deltaTime smoothed over recent frames
    double sceneLoadTime = 0;    // `time` when the current scene was loaded
    float timeScale = 1;         // 0 pauses scaled time
    uint64_t frameCount = 0;     // frames stepped so far

    // Scaled seconds since the current scene was loaded.
    double timeSinceSceneLoad() const { return time - sceneLoadTime; }
};

// Engine parts stepped by the world (physics, tweens, audio...).
class System {
public:
    virtual ~System() = default;
    // Before the tick pass (physics step, trigger-volume hooks).
    virtual void preTick(World&) {}
    // After the tick pass, before routines (tweens).
    virtual void postTick(World&) {}
    // After the late-tick pass, before the end of the frame.
    virtual void lateTick(World&) {}
    // Every non-persistent object is about to go (a scene change).
    virtual void onSceneUnload(World&) {}
};

class World : public Current<World> {
public:
    // An empty world at time 0; it becomes current().
    World();
    // Ends routines and objects without running their hooks.
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // current(): the world of the running game (the last one constructed and alive).

    // ---- Frame ----

    // One frame of `unscaledDelta` real seconds (negative counts as 0; see the order above).
    void step(double unscaledDelta);

    // The clock; valid for the world's life.
    const Time& time() const { return time_; }
    // Global time scale; negative values count as 0.
    void setTimeScale(float scale);
    // The current time scale (0 pauses scaled time).
    float timeScale() const { return time_.timeScale; }

    // ---- Object tree ----

    // A new root object (or child of `parent`). With `awake` false the
    // object is staged: its behaviours get no hooks until awaken().
    SceneObject* createObject(std::string name, SceneObject* parent = nullptr, bool awake = true);
    // A staged root that belongs to no scene yet; adopt() puts it in the world.
    std::unique_ptr<SceneObject> createDetached(std::string name);
    // Puts a detached root last among the roots, still staged; returns it.
    SceneObject* adopt(std::unique_ptr<SceneObject> root);
    // Starts the lifecycle of a staged tree: onCreate then onActivate for the
    // behaviours of its active objects, in tree order.
    void awaken(SceneObject& root);
    // Destroys `object` and its children at the end of this frame.
    void destroy(SceneObject& object);
    // Destroys at once, running onDeactivate/onDestroy first.
    void destroyNow(SceneObject& object);

    // The root objects in scene order; valid until the tree next changes.
    const std::vector<std::unique_ptr<SceneObject>>& roots() const {
        if (rootHoles_) compactRoots();
        return roots_;
    }
    // Object at a "/" path from the scene root ("Canvas/PausePanel"), active or not.
    SceneObject* find(std::string_view path) const;
    // The first object named `name` anywhere, active in the scene, or null.
    SceneObject* findActiveByName(std::string_view name) const;
    // The first object tagged `tag`, active in the scene, or null.
    SceneObject* findWithTag(std::string_view tag) const;
    // The first T in scene order (depth first), on an active object unless `includeInactive`.
    template <class T> T* findComponent(bool includeInactive = false) const {
        for (auto& r : roots())
            if (T* t = findIn<T>(*r, includeInactive)) return t;
        return nullptr;
    }
    // Every T in scene order (depth first), on active objects unless `includeInactive`.
    template <class T> std::vector<T*> findComponents(bool includeInactive = false) const {
        std::vector<T*> out;
        for (auto& r : roots())
            r->getComponentsInChildren(out, includeInactive);
        return out;
    }

    // Destroys every root not marked persistent, now (for a scene change).
    void unloadScene();
    // Resets time since scene load.
    void markSceneLoaded() { time_.sceneLoadTime = time_.time; }

    // ---- Systems, jobs ----

    // Calls onDebugDraw on every active, enabled behaviour, gathering their
    // shapes (core/debug_draw.h); `everything`: the full dev-build overlay.
    void debugDrawPass(bool everything = false);
    // Runs `job` at the end of the current frame (after destruction).
    void atEndOfFrame(std::function<void()> job);
    // Steps `system` every frame from now on (added once; the caller keeps it alive).
    void addSystem(System* system);
    // Stops stepping `system`; unknown ones are ignored.
    void removeSystem(System* system);

    // ---- Routines and delayed calls ----

    // Starts `routine` for `owner` (see Behaviour::startRoutine).
    RoutineHandle startRoutine(Behaviour& owner, Routine routine);
    // Ends every routine of `owner`; their frames are destroyed, never resumed.
    void stopRoutines(Behaviour& owner);
    // Schedules `owner`'s registered method `method` `scaledSeconds` from now (see Behaviour::invoke).
    void invoke(Behaviour& owner, std::string_view method, float scaledSeconds);
    // Drops the pending delayed calls of `method` on `owner`; returns how many.
    size_t cancelInvoke(Behaviour& owner, std::string_view method);
    // Routines started and not ended yet.
    size_t pendingRoutineCount() const;
    // Delayed calls scheduled and not run, of behaviours still alive.
    size_t pendingInvokeCount() const;

    // Calls the registered method `method` (no argument) on `target`; false
    // and an error line if there is none.
    static bool callByName(Behaviour& target, std::string_view method);

private:
    friend class SceneObject;
    friend class Behaviour;
    friend class RoutineHandle;
    friend struct WaitSeconds;
    friend struct WaitNextFrame;

    template <class T> static T* findIn(const SceneObject& o, bool includeInactive) {
        if (!includeInactive && !o.activeInHierarchy()) return nullptr;
        if (T* t = o.getComponent<T>()) return t;
        for (auto& c : o.children())
            if (T* t = findIn<T>(*c, includeInactive)) return t;
        return nullptr;
    }

    void registerBehaviour(Behaviour& b);
    void unregisterBehaviour(Behaviour& b);
    void noteActivity(Behaviour& b);
    size_t tickerIndex(size_t slot) const;
    template <class Visit> bool tickerPass(Visit visit);
    void compactTickers();
    void compactRoots() const;
    void awakenTree(SceneObject& o);
    void activateBehaviour(Behaviour& b);
    void deactivateBehaviour(Behaviour& b);
    void beginPass();
    void resumeRoutines();
    void resume(RoutineEntry& e);
    void finishEntry(RoutineEntry& e);
    void runDelayedCalls();
    void endOfFrame();
    void destroyTree(SceneObject& o);
    void prepareDestroy(SceneObject& o);
    std::unique_ptr<SceneObject> detach(SceneObject& o);

    struct DelayedCall {
        Ref<Behaviour> owner;
        std::string method;
        double dueAt;
        uint64_t seq;
    };

    // A behaviour that may run in the frame passes. `slot` is its place in
    // behaviours_ and stays when the behaviour goes (null), so a pass can find
    // its place again after a hook inserted an entry before it.
    struct Ticker {
        size_t slot;
        Behaviour* behaviour;
    };

    Time time_;
    // Scene order. Removal leaves an empty slot, filled in by the next read,
    // so destroying many siblings costs one pass instead of one shift each.
    mutable std::vector<std::unique_ptr<SceneObject>> roots_;
    mutable bool rootHoles_ = false;
    std::vector<Behaviour*> behaviours_; // creation order; null slots compacted at frame end
    bool behavioursHaveHoles_ = false;
    // Every active, enabled behaviour, in creation order; entries that stopped
    // being so are dropped at the end of the frame.
    std::vector<Ticker> tickers_;
    uint64_t tickerEdits_ = 0;  // inserts so far, so a pass knows to find its place again
    bool tickersStale_ = false; // a listed behaviour may have stopped being active
    bool beginPending_ = false; // a behaviour not begun yet may have become active
    std::vector<std::shared_ptr<RoutineEntry>> routines_;
    uint64_t nextRoutineId_ = 1;
    std::vector<DelayedCall> delayed_;
    uint64_t nextDelayedSeq_ = 1;
    std::vector<Ref<SceneObject>> destroyQueue_;
    std::deque<std::function<void()>> endJobs_;
    std::vector<System*> systems_;
};

// The current world's time; the world must exist.
inline const Time& time() { return World::current()->time(); }

} // namespace rl::core
