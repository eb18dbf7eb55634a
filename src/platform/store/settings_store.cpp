#include "platform/store/settings_store.h"

#include <sqlite3.h>

#include <ctime>
#include <limits>
#include <system_error>

namespace rl::store {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCreateTable = "CREATE TABLE settings(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)";
constexpr const char* kUpsert = "INSERT INTO settings(key, value) VALUES(?1, ?2) "
                                "ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr const char* kDeleteAll = "DELETE FROM settings";

// A second copy of the game holding the lock should not make us throw its
// settings away; wait a little, then give up without touching the file.
constexpr int kBusyTimeoutMs = 2000;

const char* const kNoSave = "; settings will not be saved this run";
const char* const kFileGone = "the file was removed or replaced while the game ran";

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
    Busy,        // it may be fine, we just cannot use it now: leave it alone
    CannotCreate // there was no file and we could not make one
};

} // namespace

struct SettingsStore::Attempt {
    std::unique_ptr<Db> db;
    std::map<std::string, int32_t, std::less<>> values;
    Failure failure = Failure::None;
    std::string problem;
};

// Closing on failure matters: the caller renames the file next.
SettingsStore::Attempt SettingsStore::tryOpen(const fs::path& path) {
    Attempt a;
    const bool existed = anythingAt(path);
    auto db = std::make_unique<Db>();

    auto fail = [&](int rc, std::string what) {
        a.problem = std::move(what);
        int primary = rc & 0xff;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_NOMEM) {
            a.failure = Failure::Busy;
        } else {
            a.failure = existed ? Failure::Damaged : Failure::CannotCreate;
        }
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
    sqlite3_busy_timeout(db->conn, kBusyTimeoutMs);
    // Until the file passes every check, closing it must neither replay a
    // -wal into it nor delete that -wal: what we move aside keeps all it had.
    sqlite3_db_config(db->conn, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    db->readOnly = sqlite3_db_readonly(db->conn, "main") == 1;

    // A file that is not a database only shows it at the first read.
    {
        sqlite3_stmt* check = nullptr;
        rc = sqlite3_prepare_v2(db->conn, "PRAGMA integrity_check", -1, &check, nullptr);
        std::string verdict;
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(check);
            if (rc == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(check, 0);
                verdict = text ? reinterpret_cast<const char*>(text) : "";
                rc = SQLITE_OK;
            }
        }
        if (rc != SQLITE_OK) {
            std::string what = "is not a readable database: " + err();
            sqlite3_finalize(check);
            return fail(rc, what);
        }
        sqlite3_finalize(check);
        if (verdict != "ok") {
            return fail(SQLITE_CORRUPT, "failed its integrity check: " + verdict);
        }
    }

    // Everything up to the journal switch only reads: a file we end up
    // moving aside must leave byte for byte as it came.
    bool haveTable = false;
    {
        sqlite3_stmt* q = nullptr;
        rc = sqlite3_prepare_v2(db->conn,
                                "SELECT count(*), coalesce(sum(name = 'settings'), 0) FROM sqlite_master "
                                "WHERE type = 'table'",
                                -1, &q, nullptr);
        int64_t tables = 0;
        if (rc == SQLITE_OK && (rc = sqlite3_step(q)) == SQLITE_ROW) {
            tables = sqlite3_column_int64(q, 0);
            haveTable = sqlite3_column_int64(q, 1) > 0;
            rc = SQLITE_OK;
        }
        std::string what = rc == SQLITE_OK ? std::string() : err();
        sqlite3_finalize(q);
        if (rc != SQLITE_OK) return fail(rc, "cannot read its schema: " + what);
        if (!haveTable && tables > 0) {
            return fail(SQLITE_CORRUPT, "holds other tables but no settings table (not a settings store)");
        }
    }

    if (haveTable) {
        sqlite3_stmt* q = nullptr;
        rc = sqlite3_prepare_v2(db->conn, "SELECT key, value, typeof(key), typeof(value) FROM settings", -1, &q,
                                nullptr);
        if (rc != SQLITE_OK) return fail(SQLITE_CORRUPT, "has a settings table of the wrong shape: " + err());
        std::string bad;
        int64_t row = 0;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
            ++row;
            std::string keyType = reinterpret_cast<const char*>(sqlite3_column_text(q, 2));
            std::string valueType = reinterpret_cast<const char*>(sqlite3_column_text(q, 3));
            if (keyType != "text") {
                bad = "row " + std::to_string(row) + " has a " + keyType + " key";
                break;
            }
            const char* keyText = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            std::string key(keyText ? keyText : "", static_cast<size_t>(sqlite3_column_bytes(q, 0)));
            if (valueType != "integer") {
                bad = "key \"" + key + "\" has a " + valueType + " value";
                break;
            }
            int64_t v = sqlite3_column_int64(q, 1);
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
                bad = "key \"" + key + "\" has the value " + std::to_string(v) + ", outside 32 bits";
                break;
            }
            a.values.emplace(std::move(key), static_cast<int32_t>(v));
        }
        std::string what = (bad.empty() && rc != SQLITE_DONE) ? err() : std::string();
        sqlite3_finalize(q);
        if (!bad.empty()) return fail(SQLITE_CORRUPT, "has a settings table with bad rows: " + bad);
        if (rc != SQLITE_DONE) return fail(rc, "cannot read its settings: " + what);

        // Kept for the life of the store. Preparing it also proves that
        // `key` is unique, which a look-alike table might not promise.
        rc = sqlite3_prepare_v3(db->conn, kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &db->upsert, nullptr);
        if (rc != SQLITE_OK) return fail(SQLITE_CORRUPT, "has a settings table without a unique key: " + err());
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
        rc = sqlite3_exec(db->conn, kCreateTable, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return fail(rc, "cannot create its table: " + err());
        rc = sqlite3_prepare_v3(db->conn, kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &db->upsert, nullptr);
        if (rc != SQLITE_OK) return fail(rc, "cannot prepare its statements: " + err());
    }
    rc = sqlite3_prepare_v3(db->conn, kDeleteAll, -1, SQLITE_PREPARE_PERSISTENT, &db->clear, nullptr);
    if (rc != SQLITE_OK) return fail(rc, "cannot prepare its statements: " + err());

    sqlite3_db_config(db->conn, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    a.db = std::move(db);
    return a;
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
            store->path_ = path;
            store->db_ = std::move(first.db);
            store->values_ = std::move(first.values);
            if (store->db_->readOnly) {
                store->problem(head + "the file is read-only" + kNoSave);
            }
            return store;
        }
        if (first.failure != Failure::Damaged) {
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
        store->path_ = path;
        store->db_ = std::move(fresh.db);
        store->values_ = std::move(fresh.values);
        store->problem(head + first.problem + "; moved it to " + quoted(aside) + " and started with empty settings");
    } catch (const std::exception& e) {
        store->db_.reset();
        store->path_.clear();
        store->values_.clear();
        store->problem("settings store " + quoted(path) + ": " + e.what() + kNoSave);
    }
    return store;
}

std::unique_ptr<SettingsStore> SettingsStore::inMemory() { return std::unique_ptr<SettingsStore>(new SettingsStore()); }

SettingsStore::~SettingsStore() = default;

void SettingsStore::problem(const std::string& message) const {
    if (!report_) return;
    try {
        report_(message);
    } catch (...) {
        // A faulty sink must not take the store down with it.
    }
}

void SettingsStore::writeFailed(const std::string& what, const std::string& why) const {
    problem("settings store " + quoted(path_) + ": " + what + ": " + why + "; the value holds until the game closes");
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

void SettingsStore::setInt(std::string_view key, int32_t value) {
    values_.insert_or_assign(std::string(key), value);
    if (!db_) return;
    const std::string what = "could not save \"" + std::string(key) + "\"";
    if (fileGone()) {
        writeFailed(what, kFileGone);
        return;
    }
    sqlite3_stmt* s = db_->upsert;
    // An empty view may have a null data(), which SQLite would bind as NULL.
    sqlite3_bind_text(s, 1, key.data() ? key.data() : "", static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, value);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) writeFailed(what, sqlite3_errmsg(db_->conn));
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
}

void SettingsStore::deleteAll() {
    values_.clear();
    if (!db_) return;
    if (fileGone()) {
        writeFailed("could not delete the settings", kFileGone);
        return;
    }
    int rc = sqlite3_step(db_->clear);
    if (rc != SQLITE_DONE) writeFailed("could not delete the settings", sqlite3_errmsg(db_->conn));
    sqlite3_reset(db_->clear);
}

void SettingsStore::save() {
    if (!db_) return;
    // TRUNCATE also leaves an empty -wal behind, so the next open has nothing to replay.
    int rc = sqlite3_wal_checkpoint_v2(db_->conn, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        problem("settings store " + quoted(path_) + ": could not flush to disk: " + sqlite3_errmsg(db_->conn));
    }
}

std::vector<std::pair<std::string, int32_t>> SettingsStore::entries() const { return {values_.begin(), values_.end()}; }

} // namespace rl::store
