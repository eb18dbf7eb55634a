#include "platform/store/settings_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

namespace rl::store {
namespace {

namespace fs = std::filesystem;

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("rl-settings-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        db_ = dir_ / "save" / "settings.db";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    ProblemSink sink() {
        return [this](const std::string& m) { messages_.push_back(m); };
    }
    std::unique_ptr<SettingsStore> openStore() { return SettingsStore::open(db_, sink()); }

    // Files moved aside for db_, i.e. "<name>.corrupt-*" without the -wal/-shm companions.
    std::vector<fs::path> corruptCopies() const {
        std::vector<fs::path> out;
        const std::string prefix = db_.filename().string() + ".corrupt-";
        for (const auto& e : fs::directory_iterator(db_.parent_path())) {
            std::string name = e.path().filename().string();
            bool companion = name.ends_with("-wal") || name.ends_with("-shm");
            if (name.starts_with(prefix) && !companion) out.push_back(e.path());
        }
        return out;
    }

    fs::path dir_;
    fs::path db_;
    std::vector<std::string> messages_;
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Builds a file with plain SQLite (rollback journal, so everything is in the one file).
void writeDatabase(const fs::path& p, const std::string& sql) {
    fs::create_directories(p.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

constexpr const char* kGoodTable = "CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL);";

TEST_F(SettingsStoreTest, ValuesSurviveCloseAndReopenSortedAndCaseSensitive) {
    const int32_t lo = std::numeric_limits<int32_t>::min();
    const int32_t hi = std::numeric_limits<int32_t>::max();
    {
        auto store = openStore();
        EXPECT_EQ(store->path(), db_);
        EXPECT_EQ(store->getInt("never", 42), 42);
        store->setInt("volume", 3);
        store->setInt("Volume", 7);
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
    EXPECT_EQ(store->entries(), (Entries{{"", hi}, {"Volume", 7}, {"ammo", -5}, {"volume", 3}, {"zoom", lo}}));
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
        store->setInt("c", 3);
    }
    auto store = openStore();
    EXPECT_EQ(store->getInt("a", -1), -1);
    EXPECT_EQ(store->getInt("b", -1), -1);
    EXPECT_EQ(store->getInt("c", -1), 3);
    EXPECT_EQ(store->entries().size(), 1u);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SettingsStoreTest, WritesSurviveKillingTheProcess) {
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // No destructor, no checkpoint: only the commits themselves.
        auto store = SettingsStore::open(db_, nullptr);
        store->setInt("level", 1);
        store->setInt("level", 4);
        store->setInt("coins", 250);
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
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
    EXPECT_EQ(fs::file_size(fs::path(db_.string() + "-wal")), 0u);

    // The main file alone, without its -wal, must now hold the value.
    const fs::path copy = dir_ / "copy.db";
    fs::copy_file(db_, copy);
    auto fromCopy = SettingsStore::open(copy, sink());
    EXPECT_EQ(fromCopy->getInt("sensitivity", 0), 12);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SettingsStoreTest, ZeroLengthFileIsAnEmptyStoreNotACorruptOne) {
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
    std::function<void(const fs::path&)> make;
};

TEST_F(SettingsStoreTest, DamagedFileIsMovedAsideAndReplaced) {
    const std::vector<CorruptCase> cases = {
        {"garbage bytes", [](const fs::path& p) { writeFile(p, std::string(3000, '\x5a') + "not sqlite"); }},
        {"text value",
         [](const fs::path& p) {
             writeDatabase(p, std::string(kGoodTable) + "INSERT INTO settings VALUES('a', 1), ('b', 'loud');");
         }},
        {"value beyond 32 bits",
         [](const fs::path& p) {
             writeDatabase(p, std::string(kGoodTable) + "INSERT INTO settings VALUES('a', 4294967296);");
         }},
        {"blob key",
         [](const fs::path& p) {
             writeDatabase(p, std::string(kGoodTable) + "INSERT INTO settings VALUES(x'00ff', 1);");
         }},
        {"settings table without a value column",
         [](const fs::path& p) { writeDatabase(p, "CREATE TABLE settings(key TEXT PRIMARY KEY, v INTEGER);"); }},
        {"settings table without a unique key",
         [](const fs::path& p) {
             writeDatabase(p, "CREATE TABLE settings(key TEXT, value INTEGER); INSERT INTO settings VALUES('a', 1);");
         }},
        {"someone else's database",
         [](const fs::path& p) { writeDatabase(p, "CREATE TABLE scores(name TEXT, points INTEGER);"); }},
        {"truncated database",
         [](const fs::path& p) {
             writeDatabase(p, std::string(kGoodTable) +
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                  "INSERT INTO settings SELECT printf('key-%06d-padding-padding', i), i FROM n;");
             fs::resize_file(p, fs::file_size(p) / 2);
         }},
        {"garbage with stale -wal and -shm",
         [](const fs::path& p) {
             writeFile(p, std::string(4096, '\x01'));
             writeFile(p.string() + "-wal", "stale wal");
             writeFile(p.string() + "-shm", "stale shm");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(db_.parent_path());
        messages_.clear();
        c.make(db_);
        const std::string original = readFile(db_);
        const bool hadWal = fs::exists(db_.string() + "-wal");
        {
            auto store = openStore();
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_NE(messages_[0].find(db_.string()), std::string::npos) << messages_[0];
            auto copies = corruptCopies();
            ASSERT_EQ(copies.size(), 1u);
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
        auto store = openStore();
        EXPECT_EQ(store->getInt("fresh", 0), 5);
        EXPECT_EQ(messages_.size(), 1u);
    }
}

TEST_F(SettingsStoreTest, RepeatedDamageKeepsEveryCopy) {
    writeFile(db_, std::string(2000, 'A'));
    openStore();
    writeFile(db_, std::string(2000, 'B'));
    openStore();
    auto copies = corruptCopies();
    ASSERT_EQ(copies.size(), 2u);
    std::vector<std::string> contents = {readFile(copies[0]), readFile(copies[1])};
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{std::string(2000, 'A'), std::string(2000, 'B')}));
    EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(SettingsStoreTest, UnwritablePlaceFallsBackToMemory) {
    writeFile(dir_ / "file", "a regular file");
    const fs::path impossible = dir_ / "file" / "settings.db";
    auto store = SettingsStore::open(impossible, sink());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find(impossible.string()), std::string::npos) << messages_[0];
    EXPECT_TRUE(store->path().empty());

    store->setInt("a", 9);
    store->setInt("b", -2);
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
    store->setInt("b", 2);
    ASSERT_FALSE(messages_.empty());
    EXPECT_NE(messages_.back().find("\"b\""), std::string::npos) << messages_.back();
    EXPECT_EQ(store->getInt("b", 0), 2);
}

TEST_F(SettingsStoreTest, ReadOnlyFileKeepsItsValuesAndReportsWrites) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
    {
        auto store = openStore();
        store->setInt("a", 1);
    }
    fs::permissions(db_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto store = openStore();
    EXPECT_EQ(store->getInt("a", 0), 1);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(corruptCopies().empty());
    store->setInt("a", 2);
    EXPECT_EQ(messages_.size(), 2u);
    EXPECT_EQ(store->getInt("a", 0), 2);
}

TEST(SettingsStoreInMemory, WorksWithoutAFile) {
    auto store = SettingsStore::inMemory();
    EXPECT_TRUE(store->path().empty());
    store->setInt("b", 2);
    store->setInt("a", 1);
    store->save();
    using Entries = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_EQ(store->entries(), (Entries{{"a", 1}, {"b", 2}}));
    store->deleteAll();
    EXPECT_EQ(store->getInt("a", -1), -1);
}

} // namespace
} // namespace rl::store
