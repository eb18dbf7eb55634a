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
#pragma once

#include <coroutine>
#include <cstdint>
#include <memory>

namespace rl::core {

class Behaviour;
class World;
struct RoutineEntry;

class Routine {
public:
    struct promise_type {
        RoutineEntry* entry = nullptr;
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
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
    RoutineHandle() = default;
    explicit RoutineHandle(std::shared_ptr<RoutineEntry> e) : entry_(std::move(e)) {}
    bool running() const { return entry_ && !entry_->finished; }

    bool await_ready() const noexcept { return !running(); }
    void await_suspend(Routine::Handle waiting) const;
    void await_resume() const noexcept {}

private:
    std::shared_ptr<RoutineEntry> entry_;
};

struct WaitSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle waiting) const;
    void await_resume() const noexcept {}
};

struct WaitNextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle waiting) const;
    void await_resume() const noexcept {}
};

} // namespace rl::core
