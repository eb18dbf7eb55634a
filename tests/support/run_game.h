// Test support: running the game's executable headless, as a player's
// command line would, and quoting a path for that command line.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace rl::test {

// `p` in single quotes for the shell (test paths hold no quote).
inline std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Runs `ridgeline --headless args` with standard error dropped; returns its
// exit code (-1 when it did not exit) and its standard output in `out`.
inline int runHeadless(const std::string& args, std::string* out = nullptr) {
    const std::string cmd = std::string(RL_RIDGELINE_EXE) + " --headless " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    const int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace rl::test
