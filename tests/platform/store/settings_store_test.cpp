/*
 * Checks SettingsStore against real files: plain use, a killed process, damage, places it cannot
 * write and pure memory. Many tests write through one store, let it go out of scope and open
 * another on the same path, so that what they read back came from disk. The messages the store
 * sends are gathered in messages_ and counted beside the values: a healthy file says nothing, and
 * a repair is told once and not again at the next start. Damaged files are made with raw bytes or
 * raw SQL, since the store itself would not write them.
 */
#include "platform/store/settings_store.h"
#include "platform/store/store_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <limits>

namespace rl::store {
namespace {

namespace fs = std::filesystem;
using namespace rl::store::testing;

TEST_F(SettingsStoreTest, ValuesSurviveCloseAndReopenSortedAndCaseSensitive) {
    const int32_t lo = std::numeric_limits<int32_t>::min();
    const int32_t hi = std::numeric_limits<int32_t>::max();
    {
        // The inner scope closes this store before the next one opens, so the second half of the
        // test reads the file.
        auto store = openStore();
        EXPECT_EQ(store->path(), db_);
        EXPECT_EQ(store->getInt("never", 42), 42);
        store->setInt("volume", 3);
        store->setInt("Volume", 7);
        // The two ends of the 32-bit range have to come back unchanged.
        store->setInt("zoom", lo);
        store->setInt("", hi); // empty keys are keys too
        store->setInt("ammo", 1);
        store->setInt("ammo", -5); // overwrite, not a second row
        EXPECT_EQ(store->getInt("volume", 0), 3);
        EXPECT_EQ(store->getInt("Volume", 0), 7);
        EXPECT_EQ(store->getInt("VOLUME", -1), -1);
    }
    auto store = openStore();
    using Entries = std::vector<std::pair<std::string, int32_t>>;
    // Sorted by bytes, so capitals come first: V is 0x56 and a is 0x61. "ammo" appears once, with
    // its second value.
    EXPECT_EQ(store->entries(), (Entries{{"", hi}, {"Volume", 7}, {"ammo", -5}, {"volume", 3}, {"zoom", lo}}));
    // Asking for a missing key returns the caller's default and stores nothing: the 42 given
    // earlier has not stuck.
    EXPECT_EQ(store->getInt("never", -9), -9);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SettingsStoreTest, DeleteAllIsCommitted) {
    {
        auto store = openStore();
        store->setInt("a", 1);
        store->setInt("b", 2);
        store->deleteAll();
        EXPECT_EQ(store->getInt("a", -1), -1);
        EXPECT_TRUE(store->entries().empty());
        // The store stays usable after deleteAll, and the new key must not be swept away with the
        // old ones.
        store->setInt("c", 3);
    }
    // Reopened to show that the deletion reached the file and the old keys do not come back.
    auto store = openStore();
    EXPECT_EQ(store->getInt("a", -1), -1);
    EXPECT_EQ(store->getInt("b", -1), -1);
    EXPECT_EQ(store->getInt("c", -1), 3);
    EXPECT_EQ(store->entries().size(), 1u);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SettingsStoreTest, WritesSurviveKillingTheProcess) {
    // No store is open yet in this process, and that order matters: an SQLite connection must not
    // be carried across a fork.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // No destructor, no checkpoint: only the commits themselves.
        auto store = SettingsStore::open(db_, nullptr);
        store->setInt("level", 1);
        store->setInt("level", 4);
        store->setInt("coins", 250);
        // SIGKILL cannot be caught, so nothing gets a chance to flush or close.
        kill(getpid(), SIGKILL);
        // Reached if the kill failed. It keeps the child from running on into the rest of the
        // tests, and the plain exit makes the signal check in the parent fail.
        _exit(1);
    }
    int status = 0;
    // Waits for the child to be gone, and its file locks with it, before the database is opened
    // here.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that ended in any other way might have closed its store, and the test would prove
    // nothing about commits.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    auto store = openStore();
    EXPECT_EQ(store->getInt("level", 0), 4);
    EXPECT_EQ(store->getInt("coins", 0), 250);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SettingsStoreTest, SaveMovesEverythingIntoTheMainFile) {
    auto store = openStore();
    store->setInt("sensitivity", 12);
    store->save();
    // file_size throws for a missing file, so the -wal must still be there with no bytes in it
    // while the store is open.
    EXPECT_EQ(fs::file_size(fs::path(db_.string() + "-wal")), 0u);

    // The main file alone, without its -wal, must now hold the value.
    const fs::path copy = dir_ / "copy.db";
    fs::copy_file(db_, copy);
    // Opened under another name, where no -wal lies beside it, so the 12 can come from the copied
    // file alone.
    auto fromCopy = SettingsStore::open(copy, sink());
    EXPECT_EQ(fromCopy->getInt("sensitivity", 0), 12);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SettingsStoreTest, ZeroLengthFileIsAnEmptyStoreNotACorruptOne) {
    // SQLite takes a file of no bytes as a new, empty database, so the store must use it in place
    // without a message or a copy.
    writeFile(db_, "");
    {
        auto store = openStore();
        EXPECT_TRUE(store->entries().empty());
        EXPECT_EQ(store->path(), db_);
        store->setInt("music", 1);
    }
    auto store = openStore();
    EXPECT_EQ(store->getInt("music", 0), 1);
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(corruptCopies().empty());
}

struct CorruptCase {
    const char* name;
    // Leaves the damaged file at the given path, along with any side files the case needs.
    std::function<void(const fs::path&)> make;
};

TEST_F(SettingsStoreTest, DamagedFileIsMovedAsideAndReplaced) {
    const std::vector<CorruptCase> cases = {
        {"garbage bytes", [](const fs::path& p) { writeFile(p, std::string(3000, '\x5a') + "not sqlite"); }},
        {"settings table without a value column",
         [](const fs::path& p) { writeDatabase(p, "CREATE TABLE settings(key TEXT PRIMARY KEY, v INTEGER);"); }},
        {"settings table without a unique key",
         [](const fs::path& p) {
             // The row itself is readable, but without a unique key two rows could claim the same
             // setting, so the whole table is refused.
             writeDatabase(p, "CREATE TABLE settings(key TEXT, value INTEGER); INSERT INTO settings VALUES('a', 1);");
         }},
        {"someone else's database",
         [](const fs::path& p) { writeDatabase(p, "CREATE TABLE scores(name TEXT, points INTEGER);"); }},
        {"truncated database",
         [](const fs::path& p) {
             // 3000 keys of 26 characters are 78,000 bytes, many pages' worth. Cutting the file in
             // half loses whole pages while the header at the front stays intact, so the damage is
             // not visible from the first bytes.
             writeDatabase(p, std::string(kGoodTable) +
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                  "INSERT INTO settings SELECT printf('key-%06d-padding-padding', i), i FROM n;");
             fs::resize_file(p, fs::file_size(p) / 2);
         }},
        {"garbage with stale -wal and -shm",
         [](const fs::path& p) {
             writeFile(p, std::string(4096, '\x01'));
             // Side files belong to the database they lie beside. Left behind, they would be next
             // to the fresh one under the names SQLite looks for.
             writeFile(p.string() + "-wal", "stale wal");
             writeFile(p.string() + "-shm", "stale shm");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(db_.parent_path());
        messages_.clear();
        c.make(db_);
        // Read before the store touches the file, to be compared with the copy set aside.
        const std::string original = readFile(db_);
        // Noted now because an open store makes a -wal of its own, after which the check would say
        // nothing about the case.
        const bool hadWal = fs::exists(db_.string() + "-wal");
        {
            auto store = openStore();
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_NE(messages_[0].find(db_.string()), std::string::npos) << messages_[0];
            auto copies = corruptCopies();
            ASSERT_EQ(copies.size(), 1u);
            // Compared inside EXPECT_TRUE so that a failure does not print thousands of raw bytes.
            EXPECT_TRUE(readFile(copies[0]) == original) << "the copy was changed on the way";
            if (hadWal) {
                EXPECT_EQ(readFile(copies[0].string() + "-wal"), "stale wal");
                // SQLite itself resets a -shm it opens; it only has to have moved along.
                EXPECT_TRUE(fs::exists(copies[0].string() + "-shm"));
            }
            EXPECT_EQ(store->path(), db_);
            EXPECT_TRUE(store->entries().empty());
            store->setInt("fresh", 5);
        }
        // The replacement is an ordinary store: it keeps the new value, and opening it again adds
        // no second message.
        auto store = openStore();
        EXPECT_EQ(store->getInt("fresh", 0), 5);
        EXPECT_EQ(messages_.size(), 1u);
    }
}

// The consent and the mission must not go down with one row the game cannot read.
TEST_F(SettingsStoreTest, ABadRowDropsOnlyThatRow) {
    // The out-of-range numbers would look plausible if cut to 32 bits: 4294967296 would read as 0
    // and -2147483649 as 2147483647. They have to be dropped, not wrapped. The NULL key is
    // possible because SQLite allows NULL in a text primary key unless the table forbids it.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"text value", "('Volume', 'loud')"},
        {"value beyond 32 bits", "('Volume', 4294967296)"},
        {"value below 32 bits", "('Volume', -2147483649)"},
        {"real value", "('Volume', 2.5)"},
        {"blob key", "(x'00ff', 1)"},
        {"null key", "(NULL, 1)"},
    };
    for (const auto& [name, row] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(db_.parent_path());
        messages_.clear();
        // NOT NULL left out on purpose: an older or foreign writer may have allowed anything.
        writeDatabase(db_, std::string("CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER);") +
                               "INSERT INTO settings VALUES('PolicyAgreed', 1), ('_Level', 7), " + row + ";");
        {
            auto store = openStore();
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_NE(messages_[0].find("dropped"), std::string::npos) << messages_[0];
            using Entries = std::vector<std::pair<std::string, int32_t>>;
            EXPECT_EQ(store->entries(), (Entries{{"PolicyAgreed", 1}, {"_Level", 7}}));
            // One bad row is not a damaged file: nothing is set aside and the good rows stay where
            // they are.
            EXPECT_TRUE(corruptCopies().empty());
            EXPECT_EQ(store->path(), db_);
            // The dropped key is free again and takes a new value.
            store->setInt("Volume", 3);
        }
        // The row is gone from the file too: said once, not at every start.
        auto store = openStore();
        EXPECT_EQ(messages_.size(), 1u);
        EXPECT_EQ(store->getInt("PolicyAgreed", 0), 1);
        EXPECT_EQ(store->getInt("Volume", 0), 3);
    }
}

TEST_F(SettingsStoreTest, RepeatedDamageKeepsEveryCopy) {
    writeFile(db_, std::string(2000, 'A'));
    // The returned store is a temporary, closed at the end of the statement, so the next line can
    // overwrite the file with new damage.
    openStore();
    writeFile(db_, std::string(2000, 'B'));
    openStore();
    auto copies = corruptCopies();
    // The second copy needs a name of its own; reusing the first would lose the A file.
    ASSERT_EQ(copies.size(), 2u);
    std::vector<std::string> contents = {readFile(copies[0]), readFile(copies[1])};
    // The order in which the copies are found is not part of the test, so they are sorted before
    // comparing.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{std::string(2000, 'A'), std::string(2000, 'B')}));
    EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(SettingsStoreTest, UnwritablePlaceFallsBackToMemory) {
    // A regular file where a folder is needed stops every user, root included, which missing
    // permissions would not.
    writeFile(dir_ / "file", "a regular file");
    const fs::path impossible = dir_ / "file" / "settings.db";
    auto store = SettingsStore::open(impossible, sink());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find(impossible.string()), std::string::npos) << messages_[0];
    // An empty path is how a caller can tell that the values live in memory.
    EXPECT_TRUE(store->path().empty());

    store->setInt("a", 9);
    store->setInt("b", -2);
    // With no file behind it, save has nothing to do and must not complain.
    store->save();
    EXPECT_EQ(store->getInt("a", 0), 9);
    EXPECT_EQ(store->entries().size(), 2u);
    store->deleteAll();
    EXPECT_EQ(store->getInt("a", 0), 0);
    EXPECT_EQ(messages_.size(), 1u); // told once, not on every write
}

TEST_F(SettingsStoreTest, FailedWriteIsReportedAndTheValueStillReads) {
    auto store = openStore();
    store->setInt("a", 1);
    ASSERT_TRUE(messages_.empty());
    // Delete the files behind the store's back: the next commit has nowhere to go.
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(db_.string() + suffix);
    // The value is taken into memory even though the commit fails, so the running game still sees
    // what it set.
    store->setInt("b", 2);
    ASSERT_FALSE(messages_.empty());
    EXPECT_NE(messages_.back().find("\"b\""), std::string::npos) << messages_.back();
    EXPECT_EQ(store->getInt("b", 0), 2);
}

TEST_F(SettingsStoreTest, ReadOnlyFileKeepsItsValuesAndReportsWrites) {
    // Root could write the file in spite of its mode, and the messages expected below would not
    // come.
    if (geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
    {
        auto store = openStore();
        store->setInt("a", 1);
    }
    // Done after the first store has closed, so the value is already in the file and the next open
    // meets the new permissions.
    fs::permissions(db_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto store = openStore();
    EXPECT_EQ(store->getInt("a", 0), 1);
    // One message for opening without write access. The file is healthy, so it is not set aside.
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(corruptCopies().empty());
    store->setInt("a", 2);
    // Unlike the fallback to memory, a write that fails here is reported again, while the new
    // value still reads until the store closes.
    EXPECT_EQ(messages_.size(), 2u);
    EXPECT_EQ(store->getInt("a", 0), 2);
}

TEST(SettingsStoreArithmetic, AdditionSaturatesAtTheThirtyTwoBitLimits) {
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    constexpr int64_t big = std::numeric_limits<int64_t>::max();
    constexpr int64_t small = std::numeric_limits<int64_t>::min();
    // The amount has 64 bits, so the plain sum can overflow even there: hi + big is past the int64
    // range. Clamping the amount to 32 bits first is no way out, since lo + big would become lo +
    // hi = -1 where hi is expected.
    struct Case {
        int32_t a;
        int64_t b;
        int32_t sum;
    } cases[] = {
        {1000, 240, 1240},
        {hi - 1, 1, hi},
        {hi, 1, hi},
        {hi, 2760, hi},
        {hi, -1, hi - 1},
        {lo + 1, -1, lo},
        {lo, -1, lo},
        {lo, 1, lo + 1},
        {0, big, hi},
        {0, small, lo},
        {hi, big, hi},
        {lo, small, lo},
        {lo, big, hi},
        {hi, small, lo},
        {-5, 5, 0},
        {0, int64_t{hi} + 1, hi},
        {0, int64_t{lo} - 1, lo},
    };
    // One store serves all the rows, as setInt puts the starting value back before each addition.
    auto store = SettingsStore::inMemory();
    for (const Case& c : cases) {
        EXPECT_EQ(saturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
        store->setInt("Total_Cash", c.a);
        // addInt returns the sum it stored, already limited; the read after it shows that the two
        // agree.
        EXPECT_EQ(store->addInt("Total_Cash", c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(store->getInt("Total_Cash", 0), c.sum);
    }
    EXPECT_EQ(store->addInt("never", 7), 7) << "a key never written counts as 0";
}

TEST(SettingsStoreInMemory, WorksWithoutAFile) {
    auto store = SettingsStore::inMemory();
    EXPECT_TRUE(store->path().empty());
    store->setInt("b", 2);
    store->setInt("a", 1);
    store->save();
    using Entries = std::vector<std::pair<std::string, int32_t>>;
    // Written b first, listed a first: the memory store sorts just as the file one does.
    EXPECT_EQ(store->entries(), (Entries{{"a", 1}, {"b", 2}}));
    store->deleteAll();
    EXPECT_EQ(store->getInt("a", -1), -1);
}

} // namespace
} // namespace rl::store
