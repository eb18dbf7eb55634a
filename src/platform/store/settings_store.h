// store: the persistent integer store.
//
// A SQLite database with one table (key TEXT PRIMARY KEY, value INTEGER) in
// WAL mode. Every write is its own committed transaction, so a value written
// before the process crashes or is killed is there in the next run (a power
// cut may drop the last writes made since save()). Reads come from an
// in-memory copy loaded at open.
//
// Faults never throw progress away (docs/store.md has the full table):
// - only real damage (not a database, corrupt, a failed integrity check, a
//   look-alike table) moves the file aside with a timestamp for a fresh one;
// - a transient fault at open (busy, locked, permission, I/O error, disk
//   full, a directory in the way) leaves the file untouched and the run goes
//   on in memory, said once;
// - a bad row (not a text key with a 32-bit integer value) drops that row only;
// - a write that cannot commit now (another process holds the lock, disk
//   full) is kept and retried by flush() without ever waiting inside a frame.
// WAL checkpoints run on a background thread (and at scene loads, on ask),
// never inside a write.
//
// Index: SettingsStore (open, values, durability), settings() and
// SettingsBinding, saturatingAdd, dumpStore.
//
// A SettingsStore is used from the main thread only.
#pragma once

#include "platform/core/current.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rl::store {

// Receives one line per problem met (a corrupt file moved aside, a failed
// write) and one when writes kept waiting finally commit.
using ProblemSink = std::function<void(const std::string& message)>;

// ---- SettingsStore ----

class SettingsStore {
public:
    // Opens or creates the store at `path` (parent folders are created). A
    // damaged file is moved to "<path>.corrupt-<YYYYmmdd-HHMMSS>" (with its
    // -wal/-shm companions), `report` is told, and a fresh store is made. A
    // transient fault leaves the file as it is and returns an in-memory store
    // (path() empty); `report` is told once. Never returns null.
    static std::unique_ptr<SettingsStore> open(const std::filesystem::path& path, ProblemSink report);

    // A store that lives in memory only; for tests and tools.
    static std::unique_ptr<SettingsStore> inMemory();

    // Stops the checkpoint thread, makes one last try (up to half a second)
    // at writes still waiting, reports any it gives up on, checkpoints.
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // ---- Values ----

    // The value under `key` (case-sensitive), or `defaultValue` if never written.
    int32_t getInt(std::string_view key, int32_t defaultValue) const;
    // Stores `value` under `key`; readable at once. Commits before returning
    // when it can, else the write waits for flush(); never blocks on a lock.
    void setInt(std::string_view key, int32_t value);
    // Adds `delta` to the value under `key` (0 if never written), saturating
    // at the 32-bit limits; stores and returns the result.
    int32_t addInt(std::string_view key, int64_t delta);
    // Deletes every key (committed like a write).
    void deleteAll();
    // Every key and value, sorted by key.
    std::vector<std::pair<std::string, int32_t>> entries() const;

    // ---- Durability ----

    // Retries the writes kept waiting, without waiting for a lock. Cheap when
    // none are waiting; the engine calls it once a frame. Returns durable().
    bool flush();
    // True when every value set so far is committed to the file. Always
    // false for a store without a file (in memory, or after a fault at open).
    bool durable() const;
    // How many keys (plus one for a pending deleteAll) wait to be committed.
    size_t pendingWrites() const;
    // Asks the background thread to checkpoint now (a quiet moment, e.g. a
    // scene load); returns at once.
    void checkpointSoon();
    // flush(), then moves everything into the main file (a TRUNCATE
    // checkpoint) before returning; for moments that matter, not every frame.
    void save();

    // The file backing the store; empty for an in-memory store.
    const std::filesystem::path& path() const { return path_; }

private:
    SettingsStore() = default;
    struct Db;
    struct Attempt;
    class Checkpointer;
    // Opens and checks one file; the connection is closed again on failure.
    static Attempt tryOpen(const std::filesystem::path& path);
    void adopt(Attempt& a, const std::filesystem::path& path);
    void problem(const std::string& message) const;
    bool fileGone() const;
    // One transaction with the pending clear and upserts; false with `why`.
    bool commitPending(std::string& why);
    // commitPending unless the file is gone; says so when a stretch of trouble ends.
    bool commitWaiting(std::string& why);
    void keepPending(const std::string& what, const std::string& why);

    std::unique_ptr<Db> db_;
    std::unique_ptr<Checkpointer> checkpointer_;
    std::filesystem::path path_;
    ProblemSink report_;
    std::map<std::string, int32_t, std::less<>> values_;
    std::map<std::string, int32_t, std::less<>> pending_;
    bool pendingClear_ = false;
    bool reportedWaiting_ = false;
};

// ---- The running game's store ----

// While it lives, makes `store` the one settings() returns; the newest live
// binding wins (the engine holds one). Main thread only.
class SettingsBinding : public core::Current<SettingsBinding> {
public:
    explicit SettingsBinding(SettingsStore& store) : store_(&store) {}
    SettingsStore& store() const { return *store_; }

private:
    SettingsStore* store_;
};

// The bound store of the running game. With none bound (no engine) it logs
// one error and returns a throwaway in-memory store, so nothing crashes.
SettingsStore& settings();

// ---- Arithmetic ----

// a + b clamped to the 32-bit range; no overflow for any inputs.
int32_t saturatingAdd(int32_t a, int64_t b);

// ---- Dump ----

// Prints every key as "key=value" on `out`, sorted, reading the file at
// `path` without creating, moving or repairing anything. A missing file or an
// empty store prints one line saying so (exit 0). A damaged or unreadable
// file prints the reason on `err` and returns 4 (the runner's data error).
int dumpStore(const std::filesystem::path& path, std::ostream& out, std::ostream& err);

} // namespace rl::store
