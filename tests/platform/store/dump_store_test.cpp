// --dump-store reads and changes nothing: no file made, moved or repaired.
#include "platform/store/settings_store.h"
#include "platform/store/store_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace rl::store {
namespace {

namespace fs = std::filesystem;
using namespace rl::store::testing;

// Every file in `dir` with its bytes, to compare before and after.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // A folder that does not exist compares as an empty one, where directory_iterator would throw.
    if (!fs::exists(dir)) return out;
    // One level deep. A subfolder has no bytes to read, so its path in angle brackets stands in
    // for them.
    for (const auto& e : fs::directory_iterator(dir))
        out[e.path().filename().string()] = e.is_regular_file() ? readFile(e.path()) : "<" + e.path().string() + ">";
    return out;
}

struct DumpCase {
    const char* name;
    std::function<void(const fs::path& db)> make;
    // 0 when the store is missing, empty or has some bad rows; 4 when what lies at the path is not
    // a readable settings store.
    int code;
    const char* out; // expected standard output, exactly ("" for none)
    const char* err; // a piece of standard error ("" for none at all)
};

TEST_F(SettingsStoreTest, DumpReadsWithoutChangingAnything) {
    const std::vector<DumpCase> cases = {
        {"missing file", [](const fs::path&) {}, 0, "no settings store at", ""},
        {"values, sorted",
         [](const fs::path& db) {
             // Written in the opposite order to the one expected: P is 0x50 and _ is 0x5F, so
             // sorting by bytes puts PolicyAgreed first.
             auto s = SettingsStore::open(db, nullptr);
             s->setInt("_Level", 12);
             s->setInt("PolicyAgreed", 1);
         },
         0, "PolicyAgreed=1\n_Level=12\n", ""},
        {"empty store", [](const fs::path& db) { SettingsStore::open(db, nullptr); }, 0, "is empty", ""},
        {"zero-length file", [](const fs::path& db) { writeFile(db, ""); }, 0, "is empty", ""},
        {"a bad row is named, the rest printed",
         [](const fs::path& db) {
             // SQLite keeps 'loud' as text even in an integer column because it does not look like
             // a number, so the row exists but has no usable value.
             writeDatabase(db, std::string(kGoodTable) + "INSERT INTO settings VALUES('a', 1), ('b', 'loud');");
         },
         0, "a=1\n", "key \"b\" has a text value 'loud'"},
        {"garbage", [](const fs::path& db) { writeFile(db, std::string(3000, 'Z')); }, 4, "", "cannot be read"},
        {"someone else's database",
         [](const fs::path& db) { writeDatabase(db, "CREATE TABLE scores(name TEXT, points INTEGER);"); }, 4, "",
         "not a settings store"},
        {"a folder in its place", [](const fs::path& db) { fs::create_directories(db); }, 4, "", "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole folder goes, not just the database, so no side file or folder of the previous
        // case is left to affect this one.
        fs::remove_all(db_.parent_path());
        fs::create_directories(db_.parent_path());
        c.make(db_);
        // Taken after make has returned and its store is closed, and over the whole folder, so a
        // new -wal, a new -shm or a renamed copy would show up as a difference.
        const auto before = snapshot(db_.parent_path());
        std::ostringstream out, err;
        EXPECT_EQ(dumpStore(db_, out, err), c.code);
        // Text with a newline is a full listing and compared whole. Text without one, such as "is
        // empty", is a piece of a longer message and is searched for.
        if (std::string(c.out).find('\n') != std::string::npos)
            EXPECT_EQ(out.str(), c.out);
        else
            EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
        if (*c.err)
            EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        else
            EXPECT_EQ(err.str(), "");
        EXPECT_EQ(snapshot(db_.parent_path()), before) << "the dump created, changed or moved a file";
    }
}

// A running game has its latest writes in the -wal: the dump must see them.
TEST_F(SettingsStoreTest, DumpOfAStoreInUseShowsItsLatestWrites) {
    // Kept open through the dump: closing it could move the writes into the main file and leave
    // nothing to prove.
    auto game = openStore();
    game->setInt("Total_Cash", 900);
    game->setInt("Total_Cash", 950);
    // Guards the setup. With an empty -wal the dump would pass by reading the main file alone.
    ASSERT_GT(fs::file_size(db_.string() + "-wal"), 0u);
    std::ostringstream out, err;
    EXPECT_EQ(dumpStore(db_, out, err), 0);
    EXPECT_EQ(out.str(), "Total_Cash=950\n");
    EXPECT_EQ(err.str(), "");
    // A dump that left a lock behind would make this write fail, and durable() would tell.
    game->setInt("Total_Cash", 1000); // and the game goes on writing
    EXPECT_TRUE(game->durable());
}

} // namespace
} // namespace rl::store
