// store/store_rows: private helpers shared by the store and the dump (SQLite side).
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

// The primary result code named, e.g. "SQLITE_CANTOPEN".
std::string codeName(int rc);

} // namespace rl::store::detail
