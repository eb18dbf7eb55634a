// Faults that pass by themselves: the store keeps the player's file and every write.
#include "platform/store/settings_store.h"
#include "platform/store/store_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace rl::store {
namespace {

namespace fs = std::filesystem;
using namespace rl::store::testing;

// ---- A VFS that fails reads or writes on demand ----

// Wraps the platform's VFS; with no fault set it only forwards. Installed as
// the default for the length of one test, so the store uses it unchanged.
struct FaultVfs {
    static inline std::atomic<int> readFault{0};  // xRead of a main database file returns this
    static inline std::atomic<int> writeFault{0}; // xWrite of any file returns this
    // Stays null until the first install(), so it doubles as the mark that the wrapper's tables
    // have been built.
    static inline sqlite3_vfs* real = nullptr;
    static inline sqlite3_vfs vfs{};
    static inline sqlite3_io_methods methods{};

    // What SQLite treats as one open file. The wrapped VFS's own file object follows directly
    // behind this header, in the same block of memory. base must stay the first member, since
    // SQLite's pointer to it is cast back to File.
    struct File {
        sqlite3_file base;
        bool mainDb;
        // this + 1 is the first byte after the header, which is where the wrapped file object
        // begins.
        sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static File* f(sqlite3_file* p) { return reinterpret_cast<File*>(p); }

    // Builds the tables on the first call only, but registers on every call, because uninstall()
    // takes the registration away after each test.
    static void install() {
        if (!real) {
            real = sqlite3_vfs_find(nullptr);
            // The copy takes over every other entry of the platform's VFS, so deleting, access
            // checks, time and the like go straight to the real functions. Only the entries
            // replaced below differ.
            vfs = *real;
            vfs.zName = "rl-fault";
            // SQLite allocates this many bytes for each file it opens, so it has to cover the
            // header and the wrapped object. With a 16-byte header and 120 bytes for the real one,
            // that is 136; anything less and the inner open would write past the block.
            vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
            vfs.xOpen = &open;
            methods = {};
            // Version 3 tells SQLite that the xShm and xFetch entries may be called. WAL mode
            // needs the shared-memory ones. The forwards call the inner entry without testing it,
            // so the platform's files must provide it.
            methods.iVersion = 3;
            methods.xClose = [](sqlite3_file* p) {
                int rc = f(p)->inner()->pMethods->xClose(f(p)->inner());
                return rc;
            };
            // The fault is limited to the main database file, so a -wal or journal file can still
            // be read while it is set.
            methods.xRead = [](sqlite3_file* p, void* b, int n, sqlite3_int64 o) {
                if (int rc = readFault.load(); rc && f(p)->mainDb) return rc;
                return f(p)->inner()->pMethods->xRead(f(p)->inner(), b, n, o);
            };
            // This one fails for every file, because in WAL mode a commit goes to the -wal file
            // first and a check for the main file would miss it. The call returns before anything
            // reaches the disk.
            methods.xWrite = [](sqlite3_file* p, const void* b, int n, sqlite3_int64 o) {
                if (int rc = writeFault.load()) return rc;
                return f(p)->inner()->pMethods->xWrite(f(p)->inner(), b, n, o);
            };
// The parameter and argument lists come in parentheses so that their commas do not split them into
// more macro arguments. The lambdas capture nothing, which lets them convert to the plain function
// pointers the table holds.
#define RL_FORWARD(name, params, args) methods.name = [] params { return f(p)->inner()->pMethods->name args; }
            RL_FORWARD(xTruncate, (sqlite3_file * p, sqlite3_int64 s), (f(p)->inner(), s));
            RL_FORWARD(xSync, (sqlite3_file * p, int fl), (f(p)->inner(), fl));
            RL_FORWARD(xFileSize, (sqlite3_file * p, sqlite3_int64 * s), (f(p)->inner(), s));
            RL_FORWARD(xLock, (sqlite3_file * p, int l), (f(p)->inner(), l));
            RL_FORWARD(xUnlock, (sqlite3_file * p, int l), (f(p)->inner(), l));
            RL_FORWARD(xCheckReservedLock, (sqlite3_file * p, int* r), (f(p)->inner(), r));
            RL_FORWARD(xFileControl, (sqlite3_file * p, int op, void* a), (f(p)->inner(), op, a));
            RL_FORWARD(xSectorSize, (sqlite3_file * p), (f(p)->inner()));
            RL_FORWARD(xDeviceCharacteristics, (sqlite3_file * p), (f(p)->inner()));
            RL_FORWARD(xShmMap, (sqlite3_file * p, int i, int s, int e, void volatile** m),
                       (f(p)->inner(), i, s, e, m));
            RL_FORWARD(xShmLock, (sqlite3_file * p, int o, int n, int fl), (f(p)->inner(), o, n, fl));
            RL_FORWARD(xShmUnmap, (sqlite3_file * p, int d), (f(p)->inner(), d));
            RL_FORWARD(xFetch, (sqlite3_file * p, sqlite3_int64 o, int n, void** pp), (f(p)->inner(), o, n, pp));
            RL_FORWARD(xUnfetch, (sqlite3_file * p, sqlite3_int64 o, void* pp), (f(p)->inner(), o, pp));
#undef RL_FORWARD
            methods.xShmBarrier = [](sqlite3_file* p) { f(p)->inner()->pMethods->xShmBarrier(f(p)->inner()); };
        }
        // The 1 makes it the default VFS, which is what a connection opened without naming a VFS
        // gets.
        sqlite3_vfs_register(&vfs, 1);
    }
    // Clears the faults as well, so a test that stopped at a failed ASSERT cannot pass its fault
    // on to the next one. The platform's VFS is registered again as the default, since removing
    // the current default leaves the choice of the next to SQLite.
    static void uninstall() {
        readFault = 0;
        writeFault = 0;
        sqlite3_vfs_unregister(&vfs);
        sqlite3_vfs_register(real, 1);
    }

    // Opens the real file in the space behind the header and hooks up the wrapper only if that
    // worked.
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* p, int flags, int* outFlags) {
        File* file = f(p);
        // Leaves pMethods null for the failure path below. SQLite calls xClose after a failed open
        // if pMethods is set, and here that would reach an inner file that never opened.
        std::memset(file, 0, sizeof(File));
        int rc = real->xOpen(real, name, file->inner(), flags, outFlags);
        if (rc != SQLITE_OK) return rc;
        // SQLite passes this flag for the main database and other flags for the -wal and journal
        // files, which is how xRead tells them apart later.
        file->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        file->base.pMethods = &methods;
        return SQLITE_OK;
    }
};

// Runs each test with the fault VFS as the default and offers a small saved game to damage and
// compare with.
class StoreFaults : public SettingsStoreTest {
protected:
    // The VFS has to be in place before a test opens its first store, because a connection picks
    // its VFS when it opens and keeps it.
    void SetUp() override {
        SettingsStoreTest::SetUp();
        FaultVfs::install();
    }
    // Undone in the reverse order, so the faults are off and the platform's VFS is back before the
    // folder is removed.
    void TearDown() override {
        FaultVfs::uninstall();
        SettingsStoreTest::TearDown();
    }

    // A store holding the player's progress, closed cleanly (no -wal left).
    void writeProgress() {
        // The store is local, so it closes when this function returns and the test starts from a
        // file nobody holds.
        auto store = openStore();
        store->setInt("PolicyAgreed", 1);
        store->setInt("_Level", 12);
        store->setInt("Total_Cash", 4200);
        // A failed ASSERT leaves only this helper, not the test that called it, and it requires
        // the helper to return void.
        ASSERT_TRUE(store->durable());
        // Lets the tests count messages from zero.
        messages_.clear();
    }
    // The fallback of 0 differs from each saved value, so a lost key fails here instead of passing
    // as its default.
    void expectProgress(const SettingsStore& store) {
        EXPECT_EQ(store.getInt("PolicyAgreed", 0), 1);
        EXPECT_EQ(store.getInt("_Level", 0), 12);
        EXPECT_EQ(store.getInt("Total_Cash", 0), 4200);
    }
};

// Another connection to the same file, for holding its locks.
struct OtherConnection {
    sqlite3* db = nullptr;
    explicit OtherConnection(const fs::path& p) { sqlite3_open(p.c_str(), &db); }
    // Closing also rolls back a transaction that is still open and releases the locks, so a test
    // can free the file by destroying this object.
    ~OtherConnection() { sqlite3_close(db); }
    int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    // Answers -1 when there is no row, which the tests use to tell a deleted key from a stored
    // one. The statement is finalized before returning, because sqlite3_close refuses to close a
    // connection with statements left.
    int32_t value(const char* key) {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &q, nullptr);
        sqlite3_bind_text(q, 1, key, -1, SQLITE_STATIC);
        int32_t v = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
        sqlite3_finalize(q);
        return v;
    }
};

// ---- Faults at start-up ----

struct StartFault {
    // Shown by SCOPED_TRACE, so a failure inside the shared loop tells which case it belongs to.
    const char* name;
    std::function<void(const fs::path& db)> apply; // returns with the fault in place
    // Takes the fault away again. The start-up test calls it after the store has closed, the write
    // test while the store is still open.
    std::function<void(const fs::path& db)> clear;
};

// Each case saves progress, sets the fault, opens a store that must fall back to memory, then
// clears the fault and opens again. The file must come through byte for byte, because a fault that
// passes is no proof of a damaged file.
TEST_F(StoreFaults, ATransientFaultAtStartLeavesTheFileForTheNextRun) {
    // Declared outside the cases because the lock must last from apply to clear, and it lives as
    // long as this connection.
    std::unique_ptr<OtherConnection> holder;
    std::vector<StartFault> cases = {
        {"a directory at the -wal path", [](const fs::path& db) { fs::create_directory(db.string() + "-wal"); },
         [](const fs::path& db) { fs::remove(db.string() + "-wal"); }},
        {"an I/O error reading the file", [](const fs::path&) { FaultVfs::readFault = SQLITE_IOERR_READ; },
         [](const fs::path&) { FaultVfs::readFault = 0; }},
        {"another copy of the game holding an exclusive lock",
         [&](const fs::path& db) {
             holder = std::make_unique<OtherConnection>(db);
             // In exclusive locking mode the connection keeps its lock after COMMIT, so the file
             // stays locked with no transaction open. The SELECT makes it really read the file.
             ASSERT_EQ(holder->exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                    "SELECT count(*) FROM settings; COMMIT;"),
                       SQLITE_OK);
         },
         [&](const fs::path&) { holder.reset(); }},
    };
    // Root reads any file whatever its mode, so this one needs a plain user.
    if (geteuid() != 0)
        cases.push_back(
            {"no permission to read the file", [](const fs::path& db) { fs::permissions(db, fs::perms::none); },
             [](const fs::path& db) { fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write); }});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new folder, so nothing from the one before, such as a changed mode or a
        // -wal file, carries over.
        fs::remove_all(db_.parent_path());
        writeProgress();
        const std::string before = readFile(db_);
        c.apply(db_);
        {
            auto store = openStore();
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_NE(messages_[0].find("left as it is"), std::string::npos) << messages_[0];
            EXPECT_TRUE(store->path().empty()) << "the run goes on in memory";
            EXPECT_FALSE(store->durable());
            store->setInt("_Level", 13); // in memory only: readable, never written to the file
            EXPECT_EQ(store->getInt("_Level", 0), 13);
            EXPECT_EQ(messages_.size(), 1u) << "said once, not at every write";
        }
        // Runs after the block above, so the store has also closed with the fault still in place.
        c.clear(db_);
        // A file judged corrupt would have been moved aside under a .corrupt- name.
        EXPECT_TRUE(corruptCopies().empty());
        // Compared with == inside EXPECT_TRUE so that a failure does not print the binary contents
        // of both files.
        EXPECT_TRUE(readFile(db_) == before) << "the file was changed";
        messages_.clear();
        auto next = openStore();
        // Expects _Level 12, so the 13 set during the faulty run must not have reached the file.
        expectProgress(*next);
        // The streamed part is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(messages_.empty()) << messages_.front();
    }
}

// ---- Writes that cannot commit now ----

TEST_F(StoreFaults, WritesThatCannotCommitWaitAndAreSavedOnceTheyCan) {
    std::unique_ptr<OtherConnection> other;
    const std::vector<StartFault> cases = {
        {"another connection holds the write lock",
         [&](const fs::path& db) {
             other = std::make_unique<OtherConnection>(db);
             ASSERT_EQ(other->exec("BEGIN IMMEDIATE"), SQLITE_OK);
         },
         [&](const fs::path&) { other->exec("COMMIT"); }},
        {"the disk is full", [](const fs::path&) { FaultVfs::writeFault = SQLITE_FULL; },
         [](const fs::path&) { FaultVfs::writeFault = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(db_.parent_path());
        writeProgress();
        {
            auto store = openStore();
            // Set only after the store has opened, so the store is tied to the file and its writes
            // have to wait, unlike the start-up faults that send the whole run to memory.
            c.apply(db_);
            store->setInt("Total_Cash", 1);
            store->deleteAll(); // waits too, and stays ahead of what follows
            // These come after the waiting deleteAll. If the order were lost, the delete could
            // wipe them, or PolicyAgreed could survive it.
            for (const char* key : {"_Level", "_LevelUnlock", "_score", "_sound", "Total_Cash"})
                store->setInt(key, 77);
            EXPECT_EQ(store->getInt("Total_Cash", 0), 77);
            // The file still holds 1 here, so the answer shows that reads already take the waiting
            // deleteAll into account.
            EXPECT_EQ(store->getInt("PolicyAgreed", 0), 0);
            EXPECT_FALSE(store->durable());
            EXPECT_FALSE(store->flush());
            // Seven writes and one flush have failed to commit by now, yet only the first failure
            // is reported.
            ASSERT_EQ(messages_.size(), 1u) << "one line for the whole stretch";
            EXPECT_NE(messages_[0].find("kept"), std::string::npos) << messages_[0];

            c.clear(db_);
            // Flushing tries the waiting writes again, and now that the fault is gone it reports
            // success and empties the queue.
            EXPECT_TRUE(store->flush());
            EXPECT_TRUE(store->durable());
            EXPECT_EQ(store->pendingWrites(), 0u);
            ASSERT_EQ(messages_.size(), 2u);
            EXPECT_NE(messages_[1].find("saved now"), std::string::npos) << messages_[1];
            // Committed, not only in memory: a second connection reads them.
            OtherConnection reader(db_);
            EXPECT_EQ(reader.value("Total_Cash"), 77);
            // No row at all: the deleteAll was committed too, ahead of the new values.
            EXPECT_EQ(reader.value("PolicyAgreed"), -1);
        }
        // Closes the second connection before the reopen. In the disk-full case there is none, and
        // reset() on an empty pointer does nothing.
        other.reset();
        auto next = openStore();
        using Entries = std::vector<std::pair<std::string, int32_t>>;
        // The expected order is by key in byte order: 'T' is 0x54 and comes before '_' at 0x5F,
        // and _Level comes before the longer _LevelUnlock.
        EXPECT_EQ(next->entries(),
                  (Entries{{"Total_Cash", 77}, {"_Level", 77}, {"_LevelUnlock", 77}, {"_score", 77}, {"_sound", 77}}));
    }
}

TEST_F(StoreFaults, AtCloseTheStoreSaysWhatItCouldNotSave) {
    writeProgress();
    // Declared outside the block so that its lock outlasts the store, whose last attempt to save
    // at close must therefore fail too.
    OtherConnection other(db_);
    {
        auto store = openStore();
        ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        store->setInt("_Level", 13);
        EXPECT_FALSE(store->durable());
    }
    // The first message came with the write that could not commit, the second from closing the
    // store. The list belongs to the fixture, so it can be read after the store is gone.
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_NE(messages_[1].find("gave up at close"), std::string::npos) << messages_[1];
    EXPECT_NE(messages_[1].find("\"_Level\"=13"), std::string::npos) << messages_[1];
    other.exec("COMMIT");
    messages_.clear();
    auto next = openStore();
    expectProgress(*next); // the older value, as the message said
}

} // namespace
} // namespace rl::store
