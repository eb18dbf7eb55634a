// main/log_file: each run's debug lines and errors, kept in a file.
//
// The file is <folder>/ridgeline.log; the runs before it are kept as
// ridgeline.log.1 (the last) to ridgeline.log.4, shifted when a run starts.
// Runs that start at the same time take turns at the shift, so none loses
// another's file. Failing to keep the log never stops the game.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace rl::main {

inline constexpr const char* kLogName = "ridgeline.log";
inline constexpr int kKeptLogs = 4; // older runs kept beside the current one

// Shifts <dir>/ridgeline.log to .1, .1 to .2 and so on, dropping the one past
// .`keep`; missing files are skipped. "" or why a shift failed.
std::string rotateLogs(const std::filesystem::path& dir, int keep = kKeptLogs);

class LogFile {
public:
    LogFile() = default;
    ~LogFile(); // stops copying lines and closes the file
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Makes `dir` if needed, rotates, opens <dir>/ridgeline.log afresh, writes
    // `opening` as its first line and from then on copies every debug line and
    // error (those as "error: TEXT") written to core::log. False with `why`
    // when the folder or file cannot be made or written (nothing is copied
    // then) or this log is already open.
    bool open(const std::filesystem::path& dir, const std::string& opening, std::string& why);
    bool isOpen() const { return file_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }

private:
    bool put(const char* prefix, std::string_view text); // false when the write failed
    void write(const char* prefix, std::string_view text);

    std::FILE* file_ = nullptr;
    int listener_ = 0;
    bool broken_ = false; // a write failed: said once, then nothing more is written
    std::filesystem::path path_;
};

// Opens this run's log in logFolder() of the environment, its first line
// naming the time, the process and `about`. When it cannot, says so once on
// standard error and returns false; the run goes on without a log file.
bool openRunLog(LogFile& log, const std::string& about);

} // namespace rl::main
