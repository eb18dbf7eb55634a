// store/store_rows: private checks and row reading shared by the store and the dump.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace rl::store::detail {

// A row the store cannot use: not a text key with a 32-bit integer value.
struct BadRow {
    std::string why;              // plain words, e.g. key "b" has a text value 'loud'
    sqlite3_value* key = nullptr; // a copy of the key as stored, for deleting the row
};

// What a read of the settings table found.
struct Rows {
    std::map<std::string, int32_t, std::less<>> values;
    std::vector<BadRow> bad;
    Rows() = default;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    Rows(Rows&& o) noexcept : values(std::move(o.values)), bad(std::move(o.bad)) { o.bad.clear(); }
    Rows& operator=(Rows&& o) noexcept;
    ~Rows();
};

// Reads every row of `settings`. Returns SQLITE_DONE, or the failing code
// (SQLITE_CORRUPT when the table lacks the key or value column).
int readRows(sqlite3* conn, Rows& out);

// "the first few reasons; and N more", for one report line.
std::string describeBadRows(const std::vector<BadRow>& bad);

// The store's table, the text SQLite holds for a table created by us.
inline constexpr const char* kCreateTable =
    "CREATE TABLE settings(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)";

// Runs PRAGMA integrity_check: SQLITE_OK with its first line in `verdict`
// ("ok" when sound), or the failing code (a file that is not a database
// only shows it at this first read).
int checkIntegrity(sqlite3* conn, std::string& verdict);

// Looks for the settings table: SQLITE_OK with `haveTable` and the number of
// tables in `tables`, or the failing code.
int findTable(sqlite3* conn, bool& haveTable, int64_t& tables);

} // namespace rl::store::detail
