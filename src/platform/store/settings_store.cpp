#include "platform/store/settings_store.h"

#include "platform/core/log.h"
#include "platform/store/checkpointer.h"
#include "platform/store/store_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <system_error>

namespace rl::store {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUpsert = "INSERT INTO settings(key, value) VALUES(?1, ?2) "
                                "ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr const char* kDeleteAll = "DELETE FROM settings";

// Start-up and close are not frames: there a lock held by a second copy of
// the game is worth a short wait. Inside the game a write never waits.
constexpr int kOpenBusyMs = 250;
constexpr int kCloseBusyMs = 500;
constexpr int kSaveBusyMs = 1000;
// About 1 MB of -wal (a write adds one 4 KB page) before the background
// thread folds it into the main file.
constexpr int kCheckpointPages = 256;

const char* const kNoSave = "; settings will not be saved this run";
const char* const kLeftAsItIs =
    "; the file is left as it is, so its progress is there next run, but nothing is saved this run";
const char* const kFileGone = "the file was removed or replaced while the game ran";

// Written only once the value is committed: a run killed right after this
// line still has the value next time, which is what tools/power_loss checks.
void traceStored(std::string_view key, int32_t value) { core::log::trace("stored", {{"key", key}, {"value", value}}); }

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

fs::path withSuffix(const fs::path& p, const std::string& suffix) {
    fs::path out = p;
    out += suffix;
    return out;
}

bool anythingAt(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    return buf;
}

// Renames the store and its -wal/-shm companions to one free
// "<path>.corrupt-<stamp>[-N]" name, so the set can still be opened later.
// Returns the new main file name, or empty with `error` set.
fs::path moveAside(const fs::path& path, std::string& error) {
    const std::string base = path.string() + ".corrupt-" + timestamp();
    fs::path target;
    for (int n = 1; n < 10000; ++n) {
        fs::path candidate = n == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        if (!anythingAt(candidate) && !anythingAt(withSuffix(candidate, "-wal")) &&
            !anythingAt(withSuffix(candidate, "-shm"))) {
            target = candidate;
            break;
        }
    }
    if (target.empty()) {
        error = "no free name beside it";
        return {};
    }
    std::error_code ec;
    fs::rename(path, target, ec);
    if (ec) {
        error = ec.message();
        return {};
    }
    // A stale -wal left beside a fresh file would be replayed into it, so a
    // companion that cannot be moved makes the whole move a failure.
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path from = withSuffix(path, suffix);
        if (!anythingAt(from)) continue;
        fs::rename(from, withSuffix(target, suffix), ec);
        if (ec) {
            error = "moved the file to " + quoted(target) + " but not its " + suffix + " file: " + ec.message();
            return {};
        }
    }
    return target;
}

} // namespace

struct SettingsStore::Db {
    sqlite3* conn = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* clear = nullptr;
    bool readOnly = false;

    ~Db() {
        sqlite3_finalize(upsert);
        sqlite3_finalize(clear);
        sqlite3_close_v2(conn);
    }
};

namespace {

enum class Failure {
    None,
    Damaged,     // the file is there but unusable: move it aside
    Transient,   // it may well be fine, we just cannot use it now: leave it alone
    CannotCreate // there was no file and we could not make one
};

// Only what SQLite calls damage moves a file aside; every other code
// (busy, locked, permission, I/O, full, cannot open) may pass by itself.
Failure classify(int rc, bool existed) {
    const int primary = rc & 0xff;
    if (!existed) return Failure::CannotCreate;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Failure::Damaged : Failure::Transient;
}

// Upserts a key no setting uses inside a savepoint and rolls it back; the
// primary result code of the write, with SQLite's words for a failure.
int probeWrite(sqlite3* conn, sqlite3_stmt* upsert, std::string& why) {
    if (sqlite3_exec(conn, "SAVEPOINT rl_probe", nullptr, nullptr, nullptr) != SQLITE_OK) return SQLITE_ERROR;
    static constexpr char kProbeKey[] = "\x01rl-write-probe";
    sqlite3_bind_text(upsert, 1, kProbeKey, sizeof kProbeKey - 1, SQLITE_STATIC);
    sqlite3_bind_int(upsert, 2, 0);
    const int rc = sqlite3_step(upsert);
    if (rc != SQLITE_DONE) why = sqlite3_errmsg(conn);
    sqlite3_reset(upsert);
    sqlite3_clear_bindings(upsert);
    sqlite3_exec(conn, "ROLLBACK TO rl_probe; RELEASE rl_probe", nullptr, nullptr, nullptr);
    return rc == SQLITE_DONE ? SQLITE_OK : rc & 0xff;
}

int walHook(void* arg, sqlite3*, const char*, int pages) {
    if (pages >= kCheckpointPages) static_cast<SettingsStore*>(arg)->checkpointSoon();
    return SQLITE_OK;
}

} // namespace

struct SettingsStore::Attempt {
    std::unique_ptr<Db> db;
    detail::Rows rows;
    Failure failure = Failure::None;
    std::string problem;
    std::string dropped; // bad rows, described; empty when none
};

// Closing on failure matters: the caller renames the file next.
SettingsStore::Attempt SettingsStore::tryOpen(const fs::path& path) {
    Attempt a;
    const bool existed = anythingAt(path);
    auto db = std::make_unique<Db>();

    auto fail = [&](int rc, std::string what) {
        a.problem = std::move(what);
        a.failure = classify(rc, existed);
        db.reset();
        return std::move(a);
    };
    auto err = [&]() { return std::string(sqlite3_errmsg(db->conn)); };

    int rc = sqlite3_open_v2(path.c_str(), &db->conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        return fail(rc, "cannot be opened: " + (db->conn ? err() : std::string(sqlite3_errstr(rc))));
    }
    sqlite3_extended_result_codes(db->conn, 1);
    sqlite3_busy_timeout(db->conn, kOpenBusyMs);
    // Until the file passes every check, closing it must neither replay a
    // -wal into it nor delete that -wal: what we move aside keeps all it had.
    sqlite3_db_config(db->conn, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    db->readOnly = sqlite3_db_readonly(db->conn, "main") == 1;

    std::string verdict;
    rc = detail::checkIntegrity(db->conn, verdict);
    if (rc != SQLITE_OK) return fail(rc, "cannot be read: " + err());
    if (verdict != "ok") return fail(SQLITE_CORRUPT, "failed its integrity check: " + verdict);

    // Everything up to the journal switch only reads: a file we end up
    // moving aside must leave byte for byte as it came.
    bool haveTable = false;
    int64_t tables = 0;
    rc = detail::findTable(db->conn, haveTable, tables);
    if (rc != SQLITE_OK) return fail(rc, "cannot read its schema: " + err());
    if (!haveTable && tables > 0) {
        return fail(SQLITE_CORRUPT, "holds other tables but no settings table (not a settings store)");
    }

    if (haveTable) {
        rc = detail::readRows(db->conn, a.rows);
        if (rc == SQLITE_CORRUPT) return fail(rc, "has a settings table of the wrong shape: " + err());
        if (rc != SQLITE_DONE) return fail(rc, "cannot read its settings: " + err());
        // Kept for the life of the store. Preparing it also proves that
        // `key` is unique, which a look-alike table might not promise.
        rc = sqlite3_prepare_v3(db->conn, kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &db->upsert, nullptr);
        if (rc != SQLITE_OK) return fail(SQLITE_CORRUPT, "has a settings table without a unique key: " + err());
        // A table that refuses every new key (a NOT NULL column of its own, a
        // CHECK, a trigger) would keep the progress from ever being saved
        // again, run after run. One write, taken back, tells; it leaves the
        // file as it was. A lock or a full disk here is no verdict.
        std::string refused;
        if (!db->readOnly && probeWrite(db->conn, db->upsert, refused) == SQLITE_CONSTRAINT)
            return fail(SQLITE_CORRUPT, "has a settings table that refuses new settings: " + refused);
    }

    if (!db->readOnly) {
        // Why NORMAL and not FULL: in WAL mode a commit has been written to
        // the -wal file (at least into the OS cache) before sqlite3_step
        // returns, so killing or crashing the process never loses it; only a
        // power cut or OS crash can drop the last few commits, and never
        // corrupts the file. FULL would add an fsync to every setInt, which
        // costs milliseconds on phone flash. save() is the sync point for
        // moments that matter (pause, going to the background).
        // If WAL is refused (e.g. no shared memory on this filesystem) the
        // default rollback journal is just as safe, only slower.
        sqlite3_exec(db->conn, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db->conn, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }

    if (!haveTable) {
        rc = sqlite3_exec(db->conn, detail::kCreateTable, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return fail(rc, "cannot create its table: " + err());
        rc = sqlite3_prepare_v3(db->conn, kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &db->upsert, nullptr);
        if (rc != SQLITE_OK) return fail(rc, "cannot prepare its statements: " + err());
    }
    rc = sqlite3_prepare_v3(db->conn, kDeleteAll, -1, SQLITE_PREPARE_PERSISTENT, &db->clear, nullptr);
    if (rc != SQLITE_OK) return fail(rc, "cannot prepare its statements: " + err());

    if (!a.rows.bad.empty()) {
        a.dropped = detail::describeBadRows(a.rows.bad);
        // Out of the file too, so the next run does not report them again.
        // The key is unique (proved above), so this touches only those rows.
        bool deleted = false;
        if (!db->readOnly && sqlite3_exec(db->conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
            sqlite3_stmt* del = nullptr;
            deleted =
                sqlite3_prepare_v2(db->conn, "DELETE FROM settings WHERE key IS ?1", -1, &del, nullptr) == SQLITE_OK;
            for (auto& b : a.rows.bad) {
                if (!deleted) break;
                sqlite3_bind_value(del, 1, b.key);
                deleted = sqlite3_step(del) == SQLITE_DONE;
                sqlite3_reset(del);
            }
            sqlite3_finalize(del);
            deleted = deleted && sqlite3_exec(db->conn, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!sqlite3_get_autocommit(db->conn)) sqlite3_exec(db->conn, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        if (!deleted) a.dropped += " (left in the file, skipped at every start)";
    }

    sqlite3_db_config(db->conn, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    sqlite3_busy_timeout(db->conn, 0);
    a.db = std::move(db);
    return a;
}

void SettingsStore::adopt(Attempt& a, const fs::path& path) {
    path_ = path;
    db_ = std::move(a.db);
    values_ = std::move(a.rows.values);
    // Replaces SQLite's own checkpoint-on-commit, which ran inside the write.
    sqlite3_wal_hook(db_->conn, &walHook, this);
    if (!db_->readOnly) checkpointer_ = std::make_unique<Checkpointer>(path);
}

std::unique_ptr<SettingsStore> SettingsStore::open(const fs::path& path, ProblemSink report) {
    std::unique_ptr<SettingsStore> store(new SettingsStore());
    store->report_ = std::move(report);
    try {
        const std::string head = "settings store " + quoted(path) + ": ";

        std::error_code ec;
        const fs::path parent = path.parent_path();
        if (!parent.empty()) fs::create_directories(parent, ec);
        if (ec) {
            store->problem(head + "cannot create its folder " + quoted(parent) + ": " + ec.message() + kNoSave);
            return store;
        }

        Attempt first = tryOpen(path);
        if (first.failure == Failure::None) {
            store->adopt(first, path);
            if (store->db_->readOnly) {
                store->problem(head + "the file is read-only" + kNoSave);
            }
            if (!first.dropped.empty()) {
                store->problem(head + "dropped the rows it cannot use: " + first.dropped +
                               "; every other setting is kept");
            }
            return store;
        }
        if (first.failure == Failure::Transient) {
            store->problem(head + first.problem + kLeftAsItIs);
            return store;
        }
        if (first.failure == Failure::CannotCreate) {
            store->problem(head + first.problem + kNoSave);
            return store;
        }

        std::string moveError;
        fs::path aside = moveAside(path, moveError);
        if (aside.empty()) {
            store->problem(head + first.problem + "; could not move it aside: " + moveError + kNoSave);
            return store;
        }
        Attempt fresh = tryOpen(path);
        if (fresh.failure != Failure::None) {
            store->problem(head + first.problem + "; moved it to " + quoted(aside) +
                           ", but a fresh store cannot be made either: " + fresh.problem + kNoSave);
            return store;
        }
        store->adopt(fresh, path);
        store->problem(head + first.problem + "; moved it to " + quoted(aside) + " and started with empty settings");
    } catch (const std::exception& e) {
        store->checkpointer_.reset();
        store->db_.reset();
        store->path_.clear();
        store->values_.clear();
        store->problem("settings store " + quoted(path) + ": " + e.what() + kNoSave);
    }
    return store;
}

std::unique_ptr<SettingsStore> SettingsStore::inMemory() { return std::unique_ptr<SettingsStore>(new SettingsStore()); }

SettingsStore::~SettingsStore() {
    checkpointer_.reset();
    if (!db_) return;
    if (pendingWrites() > 0) {
        sqlite3_busy_timeout(db_->conn, kCloseBusyMs);
        std::string why;
        if (fileGone()) why = kFileGone;
        const size_t n = pendingWrites();
        if (why.empty() && commitPending(why)) {
            if (reportedWaiting_)
                problem("settings store " + quoted(path_) + ": the " + std::to_string(n) +
                        " waiting settings are saved now, at close");
        } else {
            std::string keys;
            for (const auto& [k, v] : pending_)
                keys += (keys.empty() ? "\"" : ", \"") + k + "\"=" + std::to_string(v);
            if (pendingClear_) keys = "deleting every setting" + (keys.empty() ? "" : " then " + keys);
            problem("settings store " + quoted(path_) + ": gave up at close on " + std::to_string(n) +
                    " settings that could not be saved (" + keys + "): " + why);
        }
    }
    // Closing the last connection checkpoints and removes the -wal.
}

void SettingsStore::problem(const std::string& message) const {
    if (!report_) return;
    try {
        report_(message);
    } catch (...) {
        // A faulty sink must not take the store down with it.
    }
}

bool SettingsStore::fileGone() const {
    // SQLite would go on writing happily into an unlinked file.
    int moved = 0;
    sqlite3_file_control(db_->conn, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    return moved != 0;
}

int32_t SettingsStore::getInt(std::string_view key, int32_t defaultValue) const {
    auto it = values_.find(key);
    return it == values_.end() ? defaultValue : it->second;
}

void SettingsStore::keepPending(const std::string& what, const std::string& why) {
    // Once per stretch of trouble: a frame writing five keys says it once.
    if (reportedWaiting_ || (checkpointer_ && checkpointer_->restarting())) return;
    reportedWaiting_ = true;
    problem("settings store " + quoted(path_) + ": " + what + ": " + why +
            "; it is kept and saved as soon as the file can take it (the value holds for this run)");
}

void SettingsStore::setInt(std::string_view key, int32_t value) {
    values_.insert_or_assign(std::string(key), value);
    if (!db_) return;
    const std::string what = "could not save \"" + std::string(key) + "\" yet";
    std::string why;
    if (pendingWrites() > 0 || fileGone()) {
        // Behind earlier writes, never ahead of a pending deleteAll.
        pending_.insert_or_assign(std::string(key), value);
        if (!commitWaiting(why)) keepPending(what, why);
        return;
    }
    sqlite3_stmt* s = db_->upsert;
    // An empty view may have a null data(), which SQLite would bind as NULL.
    sqlite3_bind_text(s, 1, key.data() ? key.data() : "", static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, value);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc != SQLITE_DONE) {
        pending_.insert_or_assign(std::string(key), value);
        keepPending(what, sqlite3_errmsg(db_->conn));
        return;
    }
    traceStored(key, value);
}

int32_t SettingsStore::addInt(std::string_view key, int64_t delta) {
    const int32_t v = saturatingAdd(getInt(key, 0), delta);
    setInt(key, v);
    return v;
}

void SettingsStore::deleteAll() {
    values_.clear();
    if (!db_) return;
    pending_.clear();
    pendingClear_ = true;
    std::string why;
    if (!commitWaiting(why)) keepPending("could not delete the settings yet", why);
}

bool SettingsStore::commitWaiting(std::string& why) {
    if (fileGone()) {
        why = kFileGone;
        return false;
    }
    const size_t n = pendingWrites();
    if (!commitPending(why)) return false;
    if (reportedWaiting_) {
        reportedWaiting_ = false;
        problem("settings store " + quoted(path_) + ": the " + std::to_string(n) + " waiting settings are saved now");
    }
    return true;
}

bool SettingsStore::commitPending(std::string& why) {
    sqlite3* c = db_->conn;
    auto step = [&](sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc == SQLITE_DONE;
    };
    bool ok = sqlite3_exec(c, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok && pendingClear_) ok = step(db_->clear);
    for (auto it = pending_.begin(); ok && it != pending_.end(); ++it) {
        sqlite3_bind_text(db_->upsert, 1, it->first.data(), static_cast<int>(it->first.size()), SQLITE_STATIC);
        sqlite3_bind_int(db_->upsert, 2, it->second);
        ok = step(db_->upsert);
        sqlite3_clear_bindings(db_->upsert);
    }
    if (ok) ok = sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        why = sqlite3_errmsg(c);
        if (!sqlite3_get_autocommit(c)) sqlite3_exec(c, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    if (pendingClear_) core::log::trace("stored", {{"cleared", true}});
    for (const auto& [k, v] : pending_)
        traceStored(k, v);
    pending_.clear();
    pendingClear_ = false;
    return true;
}

bool SettingsStore::flush() {
    if (!db_) return false;
    if (checkpointer_) {
        if (std::string e = checkpointer_->takeError(); !e.empty())
            problem("settings store " + quoted(path_) + ": the background checkpoint failed: " + e +
                    " (nothing is lost: the -wal file keeps every write)");
    }
    if (pendingWrites() == 0) return true;
    std::string why;
    if (commitWaiting(why)) return true;
    keepPending("could not save " + std::to_string(pendingWrites()) + " settings yet", why);
    return false;
}

bool SettingsStore::durable() const { return db_ && pendingWrites() == 0; }

size_t SettingsStore::pendingWrites() const { return pending_.size() + (pendingClear_ ? 1 : 0); }

void SettingsStore::checkpointSoon() {
    if (checkpointer_) checkpointer_->request();
}

void SettingsStore::save() {
    if (!db_) return;
    flush();
    auto idle = checkpointer_ ? checkpointer_->idle() : std::unique_lock<std::mutex>();
    // TRUNCATE also leaves an empty -wal behind, so the next open has nothing to replay.
    sqlite3_busy_timeout(db_->conn, kSaveBusyMs);
    int rc = sqlite3_wal_checkpoint_v2(db_->conn, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db_->conn, 0);
    if (rc != SQLITE_OK) {
        problem("settings store " + quoted(path_) + ": could not flush to disk: " + sqlite3_errmsg(db_->conn));
    }
}

std::vector<std::pair<std::string, int32_t>> SettingsStore::entries() const { return {values_.begin(), values_.end()}; }

// ---- The running game's store ----

SettingsStore& settings() {
    if (SettingsBinding* b = SettingsBinding::current()) return b->store();
    static std::unique_ptr<SettingsStore> spare = [] {
        core::log::error("settings store: used with no engine running; values go to a throwaway store");
        return SettingsStore::inMemory();
    }();
    return *spare;
}

int32_t saturatingAdd(int32_t a, int64_t b) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    // Clamping b first keeps a + b inside int64; a b clamped this far still
    // puts the sum beyond the 32-bit range for every a.
    const int64_t sum = int64_t{a} + std::clamp(b, 4 * lo, 4 * hi);
    return static_cast<int32_t>(std::clamp(sum, lo, hi));
}

} // namespace rl::store
