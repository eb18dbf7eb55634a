#include "platform/store/checkpointer.h"

namespace rl::store {

namespace {

constexpr int kCheckpointBusyMs = 200;
// Past this (about 64 MB, only met under a stream of writes with no pause)
// the thread forces the -wal to start over.
constexpr int kRestartPages = 16384;

} // namespace

void SettingsStore::Checkpointer::run() {
    sqlite3* conn = nullptr;
    for (;;) {
        {
            std::unique_lock lock(m_);
            cv_.wait(lock, [&] { return stop_ || requested_; });
            if (stop_) break;
            requested_ = false;
        }
        std::lock_guard busy(work_);
        if (!conn) {
            if (sqlite3_open_v2(file_.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                SQLITE_OK) {
                fail(conn ? sqlite3_errmsg(conn) : "cannot open");
                sqlite3_close_v2(conn);
                conn = nullptr;
                continue;
            }
            sqlite3_busy_timeout(conn, kCheckpointBusyMs);
            // The main connection closes last and does the final checkpoint.
            sqlite3_db_config(conn, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_wal_autocheckpoint(conn, 0);
            // A connection learns the file is in WAL mode at its first
            // read; until then a checkpoint does nothing at all.
            sqlite3_exec(conn, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        }
        // PASSIVE never takes the write lock, so the game's writes go on.
        int log = 0, folded = 0;
        int rc = sqlite3_wal_checkpoint_v2(conn, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &folded);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY) fail(sqlite3_errmsg(conn));
        if (rc == SQLITE_OK && log >= kRestartPages) {
            // A write starts the -wal over only if nothing came in since the
            // last fold, which a steady stream of writes never allows, so
            // the file would grow without end. Past the cap a RESTART copies
            // the few new frames and starts it over. It holds the write lock
            // for its fsyncs: a game write meeting it waits in the store's
            // pending map (quietly, it is our own doing), never in the frame.
            restarting_ = true;
            sqlite3_wal_checkpoint_v2(conn, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
            restarting_ = false;
        }
    }
    sqlite3_close_v2(conn);
}

} // namespace rl::store
