// store/checkpointer: the store's background WAL checkpoint (private).
#pragma once

#include "platform/store/settings_store.h"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace rl::store {

// A second connection on its own thread, so folding the -wal into the main
// file (the fsyncs, the copying) never lands inside a frame. Writers and a
// checkpoint do not exclude each other in WAL mode.
class SettingsStore::Checkpointer {
public:
    // Starts the thread; it opens `file` at its first checkpoint.
    explicit Checkpointer(std::filesystem::path file) : file_(std::move(file)), thread_([this] { run(); }) {}
    // Lets a checkpoint in progress finish, then joins the thread.
    ~Checkpointer() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

    // Asks for a checkpoint; returns at once (requests made meanwhile merge).
    void request() {
        {
            std::lock_guard lock(m_);
            requested_ = true;
        }
        cv_.notify_one();
    }
    // Blocks while a checkpoint runs; held, none starts.
    std::unique_lock<std::mutex> idle() { return std::unique_lock(work_); }
    // True while this thread holds the write lock (a RESTART): a write
    // refused now is our own doing, not a fault worth a line.
    bool restarting() const { return restarting_; }
    // The first failure, once; empty otherwise.
    std::string takeError() {
        std::lock_guard lock(m_);
        if (errorTaken_) return {};
        errorTaken_ = !error_.empty();
        return error_;
    }

private:
    void run();
    void fail(const std::string& why) {
        std::lock_guard lock(m_);
        if (error_.empty()) error_ = why;
    }

    std::filesystem::path file_;
    std::mutex m_;
    std::mutex work_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool requested_ = false;
    std::string error_;
    bool errorTaken_ = false;
    std::atomic<bool> restarting_{false};
    std::thread thread_; // last: starts once the rest is built
};

} // namespace rl::store
