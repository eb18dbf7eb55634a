// --dump-store: reads a store file and changes nothing, not even its companions.
#include "platform/store/settings_store.h"
#include "platform/store/store_rows.h"

#include <ostream>
#include <system_error>

namespace rl::store {

namespace fs = std::filesystem;

namespace {

constexpr int kDataError = 4;

// SQLite's URI form; '?', '#' and '%' in a path would otherwise be read as syntax.
std::string fileUri(const fs::path& p, bool immutable) {
    std::string uri = "file:";
    for (char c : p.string()) {
        if (c == '?')
            uri += "%3f";
        else if (c == '#')
            uri += "%23";
        else if (c == '%')
            uri += "%25";
        else
            uri += c;
    }
    return uri + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
}

} // namespace

int dumpStore(const fs::path& path, std::ostream& out, std::ostream& err) {
    const std::string head = "settings store \"" + path.string() + "\": ";
    std::error_code ec;
    const auto type = fs::status(path, ec).type();
    if (type == fs::file_type::not_found) {
        out << "no settings store at \"" << path.string() << "\" (nothing has been saved there yet)\n";
        return 0;
    }
    if (ec || type != fs::file_type::regular) {
        err << head << (ec ? ec.message() : std::string("is not a regular file")) << "\n";
        return kDataError;
    }
    // Even a read-only connection creates -wal and -shm files for a WAL
    // store. With no -wal there is nothing to replay: read the main file as
    // immutable, which opens nothing beside it. With one (a game running, or
    // one that crashed) its writes belong to the store, so read through it.
    const fs::path wal = fs::path(path.string() + "-wal");
    const bool hasWal = fs::is_regular_file(wal, ec) && fs::file_size(wal, ec) > 0 && !ec;

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(fileUri(path, !hasWal).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    auto fail = [&](const std::string& what) {
        err << head << what << "\n";
        sqlite3_close_v2(db);
        return kDataError;
    };
    if (rc != SQLITE_OK) return fail("cannot be opened: " + std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db, 1000);

    std::string verdict;
    rc = detail::checkIntegrity(db, verdict);
    if (rc != SQLITE_OK) return fail("cannot be read: " + std::string(sqlite3_errmsg(db)));
    if (verdict != "ok") return fail("failed its integrity check: " + verdict);

    int64_t tables = 0;
    bool haveTable = false;
    rc = detail::findTable(db, haveTable, tables);
    if (rc != SQLITE_OK) return fail("cannot read its schema: " + std::string(sqlite3_errmsg(db)));
    if (!haveTable && tables > 0) return fail("holds other tables but no settings table (not a settings store)");

    detail::Rows rows;
    if (haveTable) {
        rc = detail::readRows(db, rows);
        if (rc == SQLITE_CORRUPT) return fail("has a settings table of the wrong shape");
        if (rc != SQLITE_DONE) return fail("cannot read its settings: " + std::string(sqlite3_errmsg(db)));
    }
    sqlite3_close_v2(db);

    for (const auto& b : rows.bad)
        err << head << "skipped a row the game drops at its next start: " << b.why << "\n";
    if (rows.values.empty()) {
        out << "the settings store \"" << path.string() << "\" is empty\n";
        return 0;
    }
    for (const auto& [k, v] : rows.values)
        out << k << "=" << v << "\n";
    return 0;
}

} // namespace rl::store
