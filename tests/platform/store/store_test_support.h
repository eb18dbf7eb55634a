// Test support for the store: a fixture with a fresh folder, file helpers.
#pragma once

#include "platform/store/settings_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rl::store::testing {

namespace fs = std::filesystem;

// A fresh folder per test; db_ is a store path inside it (folder not yet made).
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

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Builds a file with plain SQLite (rollback journal, so everything is in the one file).
inline void writeDatabase(const fs::path& p, const std::string& sql) {
    fs::create_directories(p.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

inline constexpr const char* kGoodTable = "CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL);";

} // namespace rl::store::testing
