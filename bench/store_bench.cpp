// Settings store costs: a write (its tail, where checkpoints used to land) and
// a read from the in-memory copy beside a raw SQLite SELECT of the same key.
#include "platform/store/settings_store.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace rl;

namespace {

struct StoreFile {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "rl-bench-store";
    std::unique_ptr<store::SettingsStore> store;
    StoreFile() {
        std::filesystem::remove_all(dir);
        store = store::SettingsStore::open(dir / "settings.db", nullptr);
    }
    ~StoreFile() {
        store.reset();
        std::filesystem::remove_all(dir);
    }
};

// Percentiles of single writes, in microseconds: the frame sees the slow
// ones, which a mean hides.
void BM_StoreWrite(benchmark::State& state) {
    StoreFile f;
    std::vector<double> us;
    us.reserve(static_cast<size_t>(state.max_iterations));
    int32_t v = 0;
    int64_t waited = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        f.store->setInt("Total_Cash", ++v);
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (!f.store->durable()) ++waited; // met the checkpoint's brief write lock
    }
    state.counters["waited"] = static_cast<double>(waited);
    std::sort(us.begin(), us.end());
    auto at = [&](double q) {
        return us[std::min(us.size() - 1, static_cast<size_t>(q * static_cast<double>(us.size())))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["p99.9_us"] = at(0.999);
    state.counters["max_us"] = us.back();
    // Bounded only if something folds the -wal back into the main file.
    std::error_code ec;
    state.counters["wal_kb"] = static_cast<double>(std::filesystem::file_size(f.dir / "settings.db-wal", ec)) / 1024;
}
// Enough writes for the -wal to fill and be folded back many times.
BENCHMARK(BM_StoreWrite)->Iterations(30000)->Unit(benchmark::kMicrosecond);

// The game's own pace: a burst of five writes and the frame's flush, then
// the rest of the frame without writes. The pause lets the background fold
// catch up, so the -wal starts over by itself and stays small.
void BM_StoreWritesAtFramePace(benchmark::State& state) {
    StoreFile f;
    std::vector<double> us;
    int32_t v = 0;
    int64_t waited = 0;
    for (auto _ : state) {
        ++v;
        for (const char* key : {"_sound", "_Level", "_LevelUnlock", "_score", "Total_Cash"}) {
            auto t0 = std::chrono::steady_clock::now();
            f.store->setInt(key, v);
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        if (!f.store->flush()) ++waited;
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        state.ResumeTiming();
    }
    std::sort(us.begin(), us.end());
    auto at = [&](double q) {
        return us[std::min(us.size() - 1, static_cast<size_t>(q * static_cast<double>(us.size())))];
    };
    state.counters["p99_us"] = at(0.99);
    state.counters["p99.9_us"] = at(0.999);
    state.counters["max_us"] = us.back();
    state.counters["waited"] = static_cast<double>(waited);
    std::error_code ec;
    state.counters["wal_kb"] = static_cast<double>(std::filesystem::file_size(f.dir / "settings.db-wal", ec)) / 1024;
}
BENCHMARK(BM_StoreWritesAtFramePace)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A step that writes five keys while another process holds the write lock
// (a second copy of the game, a backup tool): the frame must not wait.
void BM_FiveWritesWhileLocked(benchmark::State& state) {
    StoreFile f;
    f.store->setInt("_Level", 1);
    sqlite3* other = nullptr;
    sqlite3_open((f.dir / "settings.db").c_str(), &other);
    sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    int32_t v = 0;
    for (auto _ : state) {
        ++v;
        for (const char* key : {"_sound", "_Level", "_LevelUnlock", "_score", "Total_Cash"})
            f.store->setInt(key, v);
    }
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}
// One iteration: before the writes waited out a 2 s busy timeout each.
BENCHMARK(BM_FiveWritesWhileLocked)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StoreRead(benchmark::State& state) {
    StoreFile f;
    for (int i = 0; i < 64; ++i)
        f.store->setInt("gun" + std::to_string(i), i);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store->getInt("gun37", 0));
}
BENCHMARK(BM_StoreRead);

// What a read would cost without the in-memory copy: a prepared statement on the same file.
void BM_RawSqliteSelect(benchmark::State& state) {
    StoreFile f;
    for (int i = 0; i < 64; ++i)
        f.store->setInt("gun" + std::to_string(i), i);
    sqlite3* db = nullptr;
    sqlite3_open_v2((f.dir / "settings.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &q, nullptr);
    sqlite3_bind_text(q, 1, "gun37", -1, SQLITE_STATIC);
    for (auto _ : state) {
        if (sqlite3_step(q) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int(q, 0));
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
}
BENCHMARK(BM_RawSqliteSelect);

} // namespace
