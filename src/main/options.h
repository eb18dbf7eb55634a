// main/options: the command line of the `ridgeline` executable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rl::main {

struct Options {
    bool headless = false;          // --headless, or no display
    std::string scene;              // --scene NAME: start here instead of build index 0
    std::string script;             // --script FILE
    std::optional<double> seconds;  // --seconds S: stop after S unscaled seconds
    std::optional<uint64_t> frames; // --frames N
    double dt = 1.0 / 60.0;         // --dt S (headless frame delta)
    uint64_t seed = 1;              // --seed N
    std::string dataDir;            // --data-dir DIR: where the settings store lives
    std::string data;               // --data DIR: the game data root
    std::string trace;              // --trace FILE
    bool dumpStore = false;         // --dump-store: print the store and exit
    bool devBuild = false;          // --dev-build
    bool help = false;
    std::string screenshot; // --screenshot FILE (window): save a frame, then quit
};

// Parses argv; on a fault returns false with a message in `error`.
bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
const char* usage();

} // namespace rl::main
