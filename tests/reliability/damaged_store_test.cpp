// Damaged and troubled stores, met by the game itself: what it says, what it
// keeps, and that it plays on. Real damage is moved aside byte for byte and the
// game starts fresh; a readable store is never thrown away; a fault that can
// pass leaves the file as it is; a write that fails is reported as not saved.
#include "reliability/game_process.h"
#include "support/test_game.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <random>

namespace rl::reliability {
namespace {

using Values = std::map<std::string, int64_t>;

const Values kProgress = {{"PolicyAgreed", 1}, {"Total_Cash", 4200}, {"_Level", 12}, {"_LevelUnlock", 12}};

// Plain SQLite, rollback journal, so the whole store is the one file.
void sql(const fs::path& db, const std::string& text) {
    fs::create_directories(db.parent_path());
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &c), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(c, text.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(c);
}

std::string progressInserts() {
    std::string s;
    for (auto& [k, v] : kProgress)
        s += "INSERT INTO settings VALUES('" + k + "', " + std::to_string(v) + ");";
    return s;
}

std::string progressRows() {
    return "CREATE TABLE settings(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL);" + progressInserts();
}

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng() & 0xff);
    return s;
}

std::vector<fs::path> movedAside(const fs::path& dir) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("settings.db.corrupt-", 0) == 0 && !name.ends_with("-wal") && !name.ends_with("-shm"))
            out.push_back(e.path());
    }
    return out;
}

// A write of its own, to prove the store the game ends up with takes writes.
constexpr const char* kProbe = R"({"steps": [{"store": {"rel_probe": 5}}, {"at": 1.0, "quit": true}]})";

class DamagedStore : public ::testing::Test {
protected:
    void SetUp() override {
        script_ = tmp_.path / "probe.json";
        writeText(script_, kProbe);
        dir_ = tmp_.path / "store";
        db_ = dir_ / "settings.db";
    }
    GameRun play(rlim_t maxFileBytes = 0) {
        return runGame({"--headless", "--script", script_.string(), "--data-dir", dir_.string()}, maxFileBytes);
    }
    void fresh() {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    test::TempDir tmp_;
    fs::path script_, dir_, db_;
};

// What the game must do with the store it finds.
enum class Verdict {
    MovedAside, // real damage: kept beside byte for byte, fresh settings, said once
    Kept,       // readable: every usable value kept; `say` names what was dropped, if anything
    LeftAsItIs, // may pass: played in memory, the file untouched, its progress there next run
};

struct StoreCase {
    const char* name;
    Verdict verdict;
    std::function<void(const fs::path& db)> make;
    Values kept;                  // Kept: what the store holds after the run (besides rel_probe)
    std::vector<const char*> say; // each must appear in the one line the store writes
    std::function<void(const fs::path& db)> clear = nullptr; // LeftAsItIs: lifts the fault
    // Puts the fault in place after the file was read for comparison (closing
    // any descriptor of a file drops this process's locks on it).
    std::function<void(const fs::path& db)> hold = nullptr;
};

TEST_F(DamagedStore, EachStoreIsMetAsItsStateDeserves) {
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> holder(nullptr, sqlite3_close);
    const std::vector<StoreCase> cases = {
        {"an empty file", Verdict::Kept, [](const fs::path& db) { writeText(db, ""); }, {}, {}},
        {"truncated",
         Verdict::MovedAside,
         [](const fs::path& db) {
             sql(db, progressRows() +
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                         "INSERT INTO settings SELECT printf('pad-%06d-%s', i, hex(randomblob(16))), i FROM n;");
             fs::resize_file(db, fs::file_size(db) / 2);
         },
         {},
         {"moved it to", "started with empty settings"}},
        {"random bytes",
         Verdict::MovedAside,
         [](const fs::path& db) { writeText(db, randomBytes(8192, 7)); },
         {},
         {"moved it to"}},
        {"NUL-filled",
         Verdict::MovedAside,
         [](const fs::path& db) { writeText(db, std::string(8192, '\0')); },
         {},
         {"moved it to"}},
        {"a settings table with other columns",
         Verdict::MovedAside,
         [](const fs::path& db) {
             sql(db, "CREATE TABLE settings(name TEXT, score REAL); INSERT INTO settings VALUES('a', 1.5);");
         },
         {},
         {"wrong shape", "moved it to"}},
        {"a settings table the game cannot write to",
         Verdict::MovedAside,
         [](const fs::path& db) {
             sql(db, "CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER, owner TEXT NOT NULL);"
                     "INSERT INTO settings VALUES('_Level', 3, 'someone');");
         },
         {},
         {"moved it to"}},
        {"a settings table with one more column it may leave empty",
         Verdict::Kept,
         [](const fs::path& db) {
             sql(db, "CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER, note TEXT);"
                     "INSERT INTO settings VALUES('_Level', 3, 'from an older build');");
         },
         {{"_Level", 3}},
         {}},
        {"bad rows: wrong types and huge numbers",
         Verdict::Kept,
         [](const fs::path& db) {
             sql(db, "CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER);" + progressInserts() +
                         "INSERT INTO settings VALUES('opt_fov', 'wide'), ('opt_vol_music', 0.5), "
                         "('opt_battery', x'01'), ('gun2', 1099511627776), ('gun3', -1099511627776), "
                         "('gun4', 9223372036854775807), (NULL, 1);");
         },
         kProgress,
         {"dropped the rows", "\"opt_fov\" has a text value", "1099511627776", "every other setting is kept"}},
        {"a folder where the file should be",
         Verdict::LeftAsItIs,
         [](const fs::path& db) {
             fs::create_directories(db);
             writeText(db / "keep.txt", "not the game's");
         },
         {},
         {"left as it is"},
         [](const fs::path& db) { fs::remove_all(db); }},
        {"another program holds an exclusive lock",
         Verdict::LeftAsItIs,
         [](const fs::path& db) { sql(db, progressRows()); },
         {},
         {"left as it is"},
         [&](const fs::path&) { holder.reset(); },
         [&](const fs::path& db) {
             sqlite3* c = nullptr;
             ASSERT_EQ(sqlite3_open(db.c_str(), &c), SQLITE_OK);
             holder.reset(c);
             ASSERT_EQ(sqlite3_exec(c, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
                       SQLITE_OK);
         }},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.make(db_);
        const bool isFile = fs::is_regular_file(db_);
        const std::string before = isFile ? readBytes(db_) : "";
        if (c.hold) c.hold(db_);

        GameRun run = play();
        EXPECT_EQ(run.exit, 0) << run.output;
        std::vector<std::string> said = run.storeLines();
        if (c.say.empty()) {
            EXPECT_TRUE(said.empty()) << said.front();
        } else {
            ASSERT_EQ(said.size(), 1u) << "one line, not one a write:\n" << run.output;
            for (const char* words : c.say)
                EXPECT_NE(said[0].find(words), std::string::npos) << said[0];
        }

        switch (c.verdict) {
        case Verdict::MovedAside: {
            auto aside = movedAside(dir_);
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_TRUE(readBytes(aside[0]) == before) << "the damaged file changed on its way aside";
            EXPECT_NE(said[0].find(aside[0].string()), std::string::npos) << "says where the copy is";
            EXPECT_EQ(dumpStore(dir_), (Values{{"rel_probe", 5}}));
            break;
        }
        case Verdict::Kept: {
            EXPECT_TRUE(movedAside(dir_).empty());
            Values want = c.kept;
            want["rel_probe"] = 5;
            EXPECT_EQ(dumpStore(dir_), want);
            break;
        }
        case Verdict::LeftAsItIs: {
            EXPECT_TRUE(movedAside(dir_).empty());
            if (isFile) {
                EXPECT_TRUE(readBytes(db_) == before) << "the file was changed";
            }
            c.clear(db_);
            GameRun next = play();
            EXPECT_EQ(next.exit, 0);
            EXPECT_TRUE(next.storeLines().empty()) << next.output;
            Values want = isFile ? kProgress : Values{};
            want["rel_probe"] = 5;
            EXPECT_EQ(dumpStore(dir_), want) << "the progress is found once the fault has passed";
            break;
        }
        }
        // Whatever happened, the next start is a quiet one.
        if (c.verdict != Verdict::LeftAsItIs) {
            GameRun again = play();
            EXPECT_TRUE(again.storeLines().empty()) << again.output;
        }
    }
}

// A disk that fills while the game writes. The writes that fail wait and are
// said once; whether room comes back before the end (a fold of the -wal
// starts it over) or not, every value is either saved or named at close as
// not saved, every acknowledged one is there, and the file stays sound.
TEST_F(DamagedStore, AFullDiskLosesNothingAcknowledgedAndNamesWhatItCouldNotSave) {
    fresh();
    sql(db_, progressRows() + "PRAGMA journal_mode=WAL;");
    Values written;
    std::string steps;
    for (int i = 0; i < 60; ++i) {
        const std::string key = "rel_k" + std::to_string(i);
        written[key] = i + 1;
        steps += R"({"at": )" + std::to_string(0.1 + i / 60.0) + R"(, "store": {")" + key + R"(": )" +
                 std::to_string(i + 1) + "}},";
    }

    // Room for the file, its 32 KB -shm and seven pages of -wal. The trace
    // goes down the pipe, which no file-size cap reaches.
    const fs::path writes = tmp_.path / "writes.json";
    writeText(writes, R"({"steps": [)" + steps + R"({"at": 1.5, "quit": true}]})");
    GameRun run = runGame(
        {"--headless", "--script", writes.string(), "--data-dir", dir_.string(), "--trace", "/dev/stdout"}, 32 * 1024);
    EXPECT_EQ(run.exit, 0) << run.output;
    Values acked;
    for (auto& l : run.lines()) {
        auto e = nlohmann::json::parse(l, nullptr, false);
        if (!e.is_discarded() && e.value("event", "") == "stored") acked[e["key"]] = e["value"].get<int64_t>();
    }
    const std::vector<std::string> said = run.storeLines();
    ASSERT_FALSE(said.empty()) << "the disk never filled:\n" << run.output;
    EXPECT_NE(said.front().find("could not save"), std::string::npos) << said.front();
    size_t waits = 0, saved = 0;
    for (auto& l : said) {
        waits += l.find("could not save") != std::string::npos;
        saved += l.find("saved now") != std::string::npos;
    }
    EXPECT_LE(waits, saved + 1) << "one line a stretch of trouble, not one a write";
    const std::string gaveUp = said.back().find("gave up at close") != std::string::npos ? said.back() : "";

    GameRun dump;
    Values stored = dumpStore(dir_, &dump);
    EXPECT_EQ(dump.exit, 0) << dump.output;
    for (auto& [k, v] : kProgress)
        EXPECT_EQ(stored[k], v) << k;
    for (auto& [k, v] : acked)
        EXPECT_EQ(stored[k], v) << k << " was acknowledged";
    for (auto& [k, v] : written) {
        if (stored.count(k)) {
            EXPECT_EQ(stored[k], v) << k;
        } else {
            EXPECT_EQ(acked.count(k), 0u) << k;
            EXPECT_NE(gaveUp.find("\"" + k + "\"=" + std::to_string(v)), std::string::npos)
                << k << " is neither saved nor named as lost: " << gaveUp;
        }
    }

    // With room again the game opens it without a word and saves.
    GameRun next = play();
    EXPECT_TRUE(next.storeLines().empty()) << next.output;
    EXPECT_TRUE(movedAside(dir_).empty());
    EXPECT_EQ(dumpStore(dir_)["rel_probe"], 5);
}

// Another program holding the write lock for a while is no damage: the
// game's writes wait, the frame goes on, and they commit once it lets go.
TEST_F(DamagedStore, AWriteLockHeldElsewhereDelaysWritesAndLosesNone) {
    fresh();
    sql(db_, progressRows() + "PRAGMA journal_mode=WAL;");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &other), SQLITE_OK);
    {
        test::TestGame g(test::repoData(), dir_);
        g.log.clear();
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        store::settings().setInt("Total_Cash", 4300);
        store::settings().addInt("_Level", 1);
        for (int i = 0; i < 3; ++i)
            g.engine->step(1.0 / 60);
        EXPECT_FALSE(g.engine->settings().durable());
        EXPECT_EQ(store::settings().getInt("_Level", 0), 13) << "the value holds for the run meanwhile";
        EXPECT_EQ(g.log.errors().size(), 1u) << "one line for the stretch";
        EXPECT_TRUE(movedAside(dir_).empty());

        ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        g.engine->step(1.0 / 60);
        EXPECT_TRUE(g.engine->settings().durable()) << "the next frame commits them";
    }
    sqlite3_close(other);
    Values want = kProgress;
    want["Total_Cash"] = 4300;
    want["_Level"] = 13;
    EXPECT_EQ(dumpStore(dir_), want);
}

} // namespace
} // namespace rl::reliability
