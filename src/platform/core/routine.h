// core/routine: timed routines as C++20 coroutines.
//
// A routine is a coroutine returning `Routine`, started by its behaviour with
// `startRoutine(...)`. It runs at once until its first wait, then the frame
// loop resumes it once per frame at one point (after every onTick) when its
// wait is over:
//   co_await wait(3.0f);            // scaled seconds; 0 resumes next frame
//   co_await nextFrame();
//   co_await startRoutine(child()); // until the child routine ends
// Waits in scaled seconds do not elapse while the time scale is 0. Stopping a
// behaviour's routines (or deactivating or destroying its object) destroys
// their frames; they are never resumed again.
//
// The lower-case names below (promise_type, await_ready...) are the ones the
// language looks up for coroutines and awaiters; they cannot be camelCase.
#pragma once

#include <coroutine>
#include <cstdint>
#include <memory>

namespace rl::core {

class Behaviour;
class World;
struct RoutineEntry;

// The return type of a routine coroutine; owns the frame until handed over.
class Routine {
public:
    // Coroutine plumbing: a routine starts suspended and stays suspended at its end.
    struct promise_type {
        RoutineEntry* entry = nullptr;
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    // No routine.
    Routine() = default;
    // Takes ownership of the frame `h`.
    explicit Routine(Handle h) : handle_(h) {}
    // Takes the frame of `other`, which is left empty.
    Routine(Routine&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
    // Destroys its own frame, then takes the frame of `other`.
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    // Destroys a frame never handed over (a routine never started).
    ~Routine();

    // Hands the coroutine frame over to the scheduler.
    Handle release() {
        Handle h = handle_;
        handle_ = {};
        return h;
    }

private:
    Handle handle_{};
};

// What a running routine waits for.
struct RoutineEntry {
    enum class Wait { None, Seconds, NextFrame, Child };
    uint64_t id = 0;
    Behaviour* owner = nullptr; // valid while !finished (entries die with their owner)
    std::shared_ptr<bool> ownerLife;
    Routine::Handle handle{};
    Wait wait = Wait::None;
    double wakeAt = 0;                   // scaled game time
    uint64_t suspendedFrame = 0;         // a wait never ends in the frame it began
    std::shared_ptr<RoutineEntry> child; // Wait::Child
    RoutineEntry* parent = nullptr;      // the routine waiting for this one
    bool running = false;
    bool finished = false;
    bool killed = false;
};

// A started routine: can tell whether it is still running; awaitable.
class RoutineHandle {
public:
    // A handle to no routine (reads as finished).
    RoutineHandle() = default;
    // A handle to the scheduler's entry `e`; it keeps the entry, never the frame.
    explicit RoutineHandle(std::shared_ptr<RoutineEntry> e) : entry_(std::move(e)) {}
    // Whether the routine has neither ended nor been stopped.
    bool running() const { return entry_ && !entry_->finished; }

    // Awaiter: a finished routine does not suspend the waiting one.
    bool await_ready() const noexcept { return !running(); }
    // Awaiter: the waiting routine goes on as soon as this one ends.
    void await_suspend(Routine::Handle waiting) const;
    // Awaiter: nothing to return.
    void await_resume() const noexcept {}

private:
    std::shared_ptr<RoutineEntry> entry_;
};

// `co_await wait(s)`: resumes once `seconds` of scaled time have passed.
struct WaitSeconds {
    float seconds; // scaled seconds; negative counts as 0
    // Awaiter: always suspends (0 seconds still means the next frame).
    bool await_ready() const noexcept { return false; }
    // Awaiter: records the wake time on the routine's entry.
    void await_suspend(Routine::Handle waiting) const;
    // Awaiter: nothing to return.
    void await_resume() const noexcept {}
};

// `co_await nextFrame()`: resumes in the next frame.
struct WaitNextFrame {
    // Awaiter: always suspends.
    bool await_ready() const noexcept { return false; }
    // Awaiter: records the frame it began in.
    void await_suspend(Routine::Handle waiting) const;
    // Awaiter: nothing to return.
    void await_resume() const noexcept {}
};

} // namespace rl::core
