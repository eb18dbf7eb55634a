/*
 * Checks and reads a settings database over a connection the caller owns, without changing it.
 * checkIntegrity and findTable tell whether the file is sound and holds the table; readRows splits
 * the rows into usable values and bad ones, which describeBadRows turns into one report line. Rows
 * owns the copied keys of its bad rows, so its moves and destructor must free each exactly once.
 */
#include "platform/store/store_rows.h"

#include <limits>

namespace rl::store::detail {

// The keys held so far are freed before the other's are taken over; the self test keeps live keys
// from being freed.
Rows& Rows::operator=(Rows&& o) noexcept {
    if (this != &o) {
        for (auto& b : bad)
            sqlite3_value_free(b.key);
        values = std::move(o.values);
        bad = std::move(o.bad);
        // A moved-from vector need not be empty, and anything left in it would be freed a second
        // time by the other's destructor.
        o.bad.clear();
    }
    return *this;
}

Rows::~Rows() {
    for (auto& b : bad)
        sqlite3_value_free(b.key);
}

int readRows(sqlite3* conn, Rows& out) {
    sqlite3_stmt* q = nullptr;
    int rc = sqlite3_prepare_v2(conn, "SELECT key, value, typeof(key), typeof(value) FROM settings", -1, &q, nullptr);
    // A missing column fails at prepare with SQLite's generic error, so it is turned into the code
    // for damage.
    if (rc != SQLITE_OK) return SQLITE_CORRUPT;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        auto text = [&](int col) {
            // The text call goes first because it may convert the value, and the byte count must
            // be that of the converted text. Using the count keeps embedded zero bytes.
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(q, col));
            return std::string(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(q, col)));
        };
        const std::string keyType = text(2);
        const std::string valueType = text(3);
        std::string why;
        std::string key;
        if (keyType != "text") {
            why = "a " + keyType + " key";
        } else {
            key = text(0);
            if (valueType != "integer") {
                // A blob's bytes need not be printable, so only its type is told.
                std::string shown = valueType == "blob" ? std::string() : " '" + text(1) + "'";
                why = "key \"" + key + "\" has a " + valueType + " value" + shown;
            } else {
                int64_t v = sqlite3_column_int64(q, 1);
                // The range is tested on the 64-bit value before narrowing: 2147483648 becomes a
                // bad row instead of wrapping to a negative number.
                if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
                    why = "key \"" + key + "\" has the value " + std::to_string(v) + ", outside 32 bits";
                else
                    out.values.insert_or_assign(std::move(key), static_cast<int32_t>(v));
            }
        }
        // The column's value dies at the next step, hence the copy. A key that is not text was
        // never read as text above, so the copy keeps its stored type and can still match the row.
        if (!why.empty()) out.bad.push_back({std::move(why), sqlite3_value_dup(sqlite3_column_value(q, 0))});
    }
    sqlite3_finalize(q);
    return rc;
}

// Six bad rows give four reasons joined by "; " and then "; and 2 more".
std::string describeBadRows(const std::vector<BadRow>& bad) {
    constexpr size_t kShown = 4;
    std::string s;
    for (size_t i = 0; i < bad.size() && i < kShown; ++i)
        s += (i ? "; " : "") + bad[i].why;
    if (bad.size() > kShown) s += "; and " + std::to_string(bad.size() - kShown) + " more";
    return s;
}

int checkIntegrity(sqlite3* conn, std::string& verdict) {
    sqlite3_stmt* q = nullptr;
    int rc = sqlite3_prepare_v2(conn, "PRAGMA integrity_check", -1, &q, nullptr);
    // The code becomes SQLITE_OK only once a row has arrived; a failed step keeps its own code and
    // leaves the verdict untouched.
    if (rc == SQLITE_OK && (rc = sqlite3_step(q)) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(q, 0);
        verdict = t ? reinterpret_cast<const char*>(t) : "";
        rc = SQLITE_OK;
    }
    sqlite3_finalize(q);
    return rc;
}

// A sum over no rows is NULL, so coalesce makes it 0 for a database without tables. Three tables,
// one of them settings, give 3 and 1.
int findTable(sqlite3* conn, bool& haveTable, int64_t& tables) {
    sqlite3_stmt* q = nullptr;
    int rc = sqlite3_prepare_v2(conn,
                                "SELECT count(*), coalesce(sum(name = 'settings'), 0) FROM sqlite_master "
                                "WHERE type = 'table'",
                                -1, &q, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(q)) == SQLITE_ROW) {
        tables = sqlite3_column_int64(q, 0);
        haveTable = sqlite3_column_int64(q, 1) > 0;
        rc = SQLITE_OK;
    }
    sqlite3_finalize(q);
    return rc;
}

} // namespace rl::store::detail
