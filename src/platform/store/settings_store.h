// store: the persistent integer store.
//
// A SQLite database with one table (key TEXT PRIMARY KEY, value INTEGER) in
// WAL mode. Every write is its own committed transaction, so a value written
// before the process crashes or is killed is there in the next run (a power
// cut may drop the last writes made since save()). Reads come from an
// in-memory copy loaded at open. A file that cannot be opened or is corrupt
// is reported, moved aside with a timestamp and replaced by a fresh store.
//
// Used only from the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rl::store {

// Receives one line per problem met (a corrupt file moved aside, a failed write).
using ProblemSink = std::function<void(const std::string& message)>;

class SettingsStore {
public:
    // Opens or creates the store at `path` (parent folders are created).
    // A corrupt or unreadable file is moved to "<path>.corrupt-<YYYYmmdd-HHMMSS>"
    // (with its -wal/-shm companions), `report` is told, and a fresh store is
    // made. Returns an in-memory store (nothing persists) only if even a fresh
    // file cannot be created; `report` is told that too. Never returns null.
    static std::unique_ptr<SettingsStore> open(const std::filesystem::path& path, ProblemSink report);

    // A store that lives in memory only; for tests and tools.
    static std::unique_ptr<SettingsStore> inMemory();

    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The value under `key` (case-sensitive), or `defaultValue` if never written.
    int32_t getInt(std::string_view key, int32_t defaultValue) const;
    // Stores `value` under `key` and commits before returning. A failed
    // commit is reported; the value is still readable for the rest of the run.
    void setInt(std::string_view key, int32_t value);
    // Deletes every key (committed at once).
    void deleteAll();
    // Asks for the data to reach permanent storage now (a WAL checkpoint).
    void save();

    // Every key and value, sorted by key.
    std::vector<std::pair<std::string, int32_t>> entries() const;
    // The file backing the store; empty for an in-memory store.
    const std::filesystem::path& path() const { return path_; }

private:
    SettingsStore() = default;
    struct Db;
    struct Attempt;
    // Opens and checks one file; the connection is closed again on failure.
    static Attempt tryOpen(const std::filesystem::path& path);
    void problem(const std::string& message) const;
    void writeFailed(const std::string& what, const std::string& why) const;
    bool fileGone() const;

    std::unique_ptr<Db> db_;
    std::filesystem::path path_;
    ProblemSink report_;
    std::map<std::string, int32_t, std::less<>> values_;
};

} // namespace rl::store

namespace rl::store {
// The store of the running game; the engine must exist.
SettingsStore& settings();
} // namespace rl::store
