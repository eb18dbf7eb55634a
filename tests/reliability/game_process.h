// Test support: the game's executable run as a child process, its standard
// output and error read back together, with an optional cap on file sizes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace rl::reliability {

namespace fs = std::filesystem;

struct GameRun {
    int exit = -1; // the exit code, or -1 when the game did not exit by itself
    std::string output;

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(output);
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    // The lines the settings store wrote about itself.
    std::vector<std::string> storeLines() const {
        std::vector<std::string> out;
        for (auto& l : lines())
            if (l.rfind("settings store \"", 0) == 0) out.push_back(l);
        return out;
    }
};

// Runs the game with `args`; `maxFileBytes` > 0 caps the size of every file
// it writes (RLIMIT_FSIZE), so a write past it fails as on a full disk.
inline GameRun runGame(const std::vector<std::string>& args, rlim_t maxFileBytes = 0) {
    GameRun r;
    int out[2];
    if (pipe(out) != 0) return r;
    std::vector<std::string> argv{RL_RIDGELINE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    // Built before the fork: the child only makes async-signal-safe calls.
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        if (maxFileBytes) {
            // Past the cap write() fails with EFBIG instead of killing the game.
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim{maxFileBytes, maxFileBytes};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    close(out[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        r.output.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// `--dump-store` on a store folder: its values, and the run itself.
inline std::map<std::string, int64_t> dumpStore(const fs::path& dir, GameRun* run = nullptr) {
    GameRun r = runGame({"--dump-store", "--data-dir", dir.string()});
    std::map<std::string, int64_t> values;
    // Only "key=integer" lines: a sanitizer's or a library's chatter on the
    // same streams is no value.
    for (auto& l : r.lines()) {
        size_t eq = l.rfind('=');
        if (eq == std::string::npos || l.rfind("settings store", 0) == 0 || l.find(' ') < eq) continue;
        const std::string v = l.substr(eq + 1);
        const size_t digits = v.rfind('-', 0) == 0 ? 1 : 0;
        if (v.size() == digits || v.size() > 20 || v.find_first_not_of("0123456789", digits) != std::string::npos)
            continue;
        values[l.substr(0, eq)] = std::stoll(v);
    }
    if (run) *run = r;
    return values;
}

inline void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace rl::reliability
