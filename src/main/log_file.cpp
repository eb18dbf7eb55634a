/*
 * Starting a log runs in a strict order: make the folder, lock it, shift the old files, open the
 * new one, write the opening line, and only then listen to core::log. A failure at any step
 * returns with no listener registered. After that each line arrives through the listener and is
 * flushed at once, until a write fails or the log is destroyed.
 */
#include "main/log_file.h"

#include "main/data_paths.h"
#include "platform/core/log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rl::main {

namespace {

fs::path numbered(const fs::path& dir, int n) {
    return n == 0 ? dir / kLogName : dir / (std::string(kLogName) + "." + std::to_string(n));
}

// Held while a run shifts the old logs and opens its own, so two runs
// starting together do not rename the same file twice.
class FolderLock {
public:
    // Waits here while another run holds the lock. Close-on-exec matters because a child that
    // inherited the descriptor would keep the folder locked after this run closes its own.
    explicit FolderLock(const fs::path& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_); // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

} // namespace

std::string rotateLogs(const fs::path& dir, int keep) {
    std::error_code ec;
    if (keep < 1) {
        fs::remove(numbered(dir, 0), ec);
        return ec ? "cannot remove " + numbered(dir, 0).string() + ": " + ec.message() : "";
    }
    // The last slot is emptied first; a missing file is no error here.
    fs::remove(numbered(dir, keep), ec);
    if (ec) return "cannot remove " + numbered(dir, keep).string() + ": " + ec.message();
    // Goes from the oldest down, since a rename replaces its target. With keep 4: .3 to .4, .2 to
    // .3, .1 to .2, then ridgeline.log to .1. Counting upwards would overwrite logs not yet moved.
    for (int n = keep - 1; n >= 0; --n) {
        const fs::path from = numbered(dir, n);
        // Looks at the link itself, so a dangling symlink is shifted too.
        if (!fs::exists(fs::symlink_status(from, ec))) continue;
        fs::rename(from, numbered(dir, n + 1), ec);
        if (ec) return "cannot rename " + from.string() + ": " + ec.message();
    }
    return "";
}

bool LogFile::open(const fs::path& dir, const std::string& opening, std::string& why) {
    if (file_) {
        why = "the log " + path_.string() + " is already open";
        return false;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        why = "cannot make " + dir.string() + ": " + ec.message();
        return false;
    }
    const fs::path file = dir / kLogName;
    {
        // The lock covers the open as well: released after the shift, a second run could find no
        // ridgeline.log to move and then truncate the same new file.
        FolderLock lock(dir);
        if (std::string r = rotateLogs(dir); !r.empty()) {
            why = r;
            return false;
        }
        file_ = std::fopen(file.c_str(), "we");
    }
    if (!file_) {
        why = "cannot write " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    path_ = file;
    if (!put("", opening)) {
        why = "cannot write " + file.string() + ": " + std::strerror(errno);
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    // Registered last, so the callback finds an open file that has already taken one line.
    listener_ =
        core::log::addListener([this](std::string_view text, bool isError) { write(isError ? "error: " : "", text); });
    return true;
}

// The single writes go unchecked because the stream's error flag stays set and is tested after the
// flush.
bool LogFile::put(const char* prefix, std::string_view text) {
    std::fputs(prefix, file_);
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
    // Flushed per line: the lines before a crash are the ones worth having.
    return std::fflush(file_) == 0 && !std::ferror(file_);
}

void LogFile::write(const char* prefix, std::string_view text) {
    if (broken_ || !file_) return;
    if (!put(prefix, text)) {
        broken_ = true;
        // Goes straight to stderr, as core::log feeds this very listener.
        std::string msg = "ridgeline: the log " + path_.string() + " stopped: " + std::strerror(errno) + "\n";
        std::fputs(msg.c_str(), stderr);
    }
}

bool openRunLog(LogFile& log, const std::string& about) {
    // Filled by logFolder or by open, whichever fails, and printed below.
    std::string why;
    fs::path dir = logFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"), why);
    if (!dir.empty()) {
        char when[32] = "";
        std::time_t now = std::time(nullptr);
        std::tm utc{};
        if (gmtime_r(&now, &utc)) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
        std::string opening = "ridgeline: run started " + std::string(when) + ", pid " + std::to_string(::getpid());
        if (!about.empty()) opening += ", " + about;
        if (log.open(dir, opening, why)) return true;
    }
    std::string msg = "ridgeline: no log file this run (" + why + ")\n";
    std::fputs(msg.c_str(), stderr);
    return false;
}

LogFile::~LogFile() {
    // Unregistered before the file closes, so no line reaches a closed stream; 0 means none was
    // registered.
    if (listener_) core::log::removeListener(listener_);
    if (file_) std::fclose(file_);
}

} // namespace rl::main
