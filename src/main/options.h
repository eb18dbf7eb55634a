// main/options: the command line of the `ridgeline` executable.
//
// Every value is checked here, before anything runs: a missing, empty, out of
// range or non-finite value is a usage error (exit 2), never a silent default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rl::main {

// Ranges of the numeric options; the limits keep a typo from running for ever.
constexpr double kMinDt = 0.0001;          // s
constexpr double kMaxDt = 1.0;             // s
constexpr double kMaxSeconds = 86400.0;    // s, one day
constexpr uint64_t kMaxFrames = 100000000; // about a day at 1000 frames a second
constexpr int kMinWindowSide = 160, kMaxWindowSide = 8192;

struct Options {
    bool headless = false;          // --headless, or no display
    std::string scene;              // --scene NAME: start here instead of build index 0
    bool bot = false;               // --bot: the bot plays a mission from the menu on (docs/bot.md)
    int mission = 1;                // --mission N: the mission the bot plays, 1..38
    bool soak = false;              // --soak: the bot plays mission after mission until the time limit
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
    bool overlay = false;           // --overlay (window, dev builds): start with the F2 overlay on
    bool help = false;              // --help, -h
    std::string screenshot;         // --screenshot FILE (window only): save a frame, then quit
    std::string record;             // --record FILE: write the run's inputs (main/record.h)
    std::string replay;             // --replay FILE: play a record back instead of a script
    int windowWidth = 1280;         // --window-size WxH (window only): the window's size in points
    int windowHeight = 720;
};

// Parses the arguments after the program name into `out`; on a fault returns
// false with one line in `error` (`out` is then partly filled: discard it).
bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
// The text of --help, ending with the exit codes.
const char* usage();

} // namespace rl::main
