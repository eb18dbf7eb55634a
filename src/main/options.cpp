/*
 * Reads the command line in one pass from left to right, storing each option in the caller's
 * Options as it is met. Small lambdas fetch and range-check the values, and the rules between
 * options are tested once the loop is done, so the order they were given in does not matter. The
 * first problem ends the parse with a message in `error`, and fields set before it keep their new
 * values. When an option is repeated, the last one wins.
 */
#include "main/options.h"

#include "platform/core/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace rl::main {

namespace {

// Decimal numbers only: spaces, hex, nan and inf are refused.
bool toDouble(const std::string& s, double& out) {
    // from_chars ignores the locale and skips no leading spaces. It stops at the first character
    // it cannot use, so the end pointer is compared to refuse "1.5s"; it does accept "inf" and
    // "nan", which isfinite turns away.
    auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

// An unsigned parse takes no sign, so "-1" fails, and a number past 64 bits is reported as out of
// range instead of wrapping.
bool toU64(const std::string& s, uint64_t& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

} // namespace

// The pieces join into one string literal, so the caller frees nothing. Limits and defaults are
// typed out here, apart from the constants parseOptions checks against, so a change to one needs
// the other edited too.
const char* usage() {
    return "usage: ridgeline [options]\n"
           "  --headless          run without a window (also when no display is found);\n"
           "                      alone, or with no display and no script or scene, it plays the demo\n"
           "  --bot               the bot plays from the consent screen through the menus and\n"
           "                      the shop into --mission N (default 1) and ends on its outcome\n"
           "  --mission N         the bot's mission, 1 to 38\n"
           "  --soak              the bot goes on after each end, through the main menu to the\n"
           "                      next mission, until --seconds (default 900); a soft-lock ends it\n"
           "  --scene NAME        start in this scene instead of the first of the build order\n"
           "  --script FILE       steps to run (see docs/headless.md)\n"
           "  --seconds S         stop after S unscaled seconds (0 to 86400)\n"
           "  --frames N          stop after N frames (0 to 100000000)\n"
           "  --dt S              headless frame delta in seconds (0.0001 to 1, default 1/60)\n"
           "  --seed N            random seed (default 1)\n"
           "  --data-dir DIR      where the settings store lives; a headless run without it\n"
           "                      plays on a fresh temporary store, removed at the end\n"
           "  --data DIR          the game data folder (default: the build tree's data/, else\n"
           "                      <prefix>/share/ridgeline for <prefix>/bin/ridgeline)\n"
           "  --trace FILE        write the run trace (JSON lines)\n"
           "  --record FILE       write the run's inputs frame by frame, to replay it (docs/replay.md)\n"
           "  --replay FILE       play a record back: the same run, the same trace\n"
           "  --dump-store        print the settings store and exit\n"
           "  --dev-build         development build: every mission unlocked, inspector on F1, overlay on F2\n"
           "  --screenshot FILE   window only: save a frame as PNG, then quit\n"
           "  --overlay           window, development build: start with the F2 overlay on\n"
           "  --window-size WxH   window only: its size (default 1280x720; 1440x720 is a 2:1 phone)\n"
           "  --help              this text\n"
           "each run's log: $XDG_STATE_HOME/ridgeline/ridgeline.log (default ~/.local/state),\n"
           "the last four runs' as ridgeline.log.1 to .4\n"
           "exit codes: 0 done, 2 usage, 3 script step failed, 4 data error\n";
}

bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
    // Asking for help does not end the loop: "--help --bogus" still fails on the unknown option.
    for (size_t i = 0; i < args.size(); ++i) {
        // Bound to this element, not to the index, so messages still name the option after `value`
        // has moved `i` on.
        const std::string& a = args[i];
        // A missing value would otherwise swallow the next option as a file or scene name.
        auto value = [&](std::string& out) {
            // Only a leading "--" counts as an option. "--seconds -5" therefore passes this test
            // and is refused by the range check, with a message that quotes the value.
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                error = a + " needs a value";
                return false;
            }
            if (args[i + 1].empty()) {
                error = a + " needs a value, not an empty one";
                return false;
            }
            // Moves the index onto the value, so the loop's own increment then skips it.
            out = args[++i];
            return true;
        };
        // Both bounds are allowed. `out` may be written even when the check fails, so callers copy
        // it into the options only after true.
        auto seconds = [&](double lo, double hi, double& out) {
            std::string v;
            if (!value(v)) return false;
            if (!toDouble(v, out) || out < lo || out > hi) {
                error = a + " expects seconds from " + core::formatGeneral(lo) + " to " + core::formatGeneral(hi) +
                        ", got '" + v + "'";
                return false;
            }
            return true;
        };
        // Has no lower bound to pass, which is why --mission, starting at 1, does its own check.
        auto whole = [&](uint64_t hi, uint64_t& out) {
            std::string v;
            if (!value(v)) return false;
            if (!toU64(v, out) || out > hi) {
                error = a + " expects a whole number from 0 to " + std::to_string(hi) + ", got '" + v + "'";
                return false;
            }
            return true;
        };
        // Left unset on purpose: each is read only after a parse has filled it.
        double d;
        uint64_t n;
        if (a == "--headless")
            o.headless = true;
        else if (a == "--bot")
            o.bot = true;
        else if (a == "--soak")
            o.soak = true;
        else if (a == "--mission") {
            std::string v;
            if (!value(v)) return false;
            // The parse comes first, so `n` is compared only when it holds a number. The limit 38
            // also stands in the message below and in the usage text.
            if (!toU64(v, n) || n < 1 || n > 38) {
                error = "--mission expects a mission from 1 to 38, got '" + v + "'";
                return false;
            }
            o.mission = static_cast<int>(n);
        } else if (a == "--dump-store")
            o.dumpStore = true;
        else if (a == "--dev-build")
            o.devBuild = true;
        else if (a == "--overlay")
            o.overlay = true;
        else if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--scene") {
            if (!value(o.scene)) return false;
        } else if (a == "--script") {
            if (!value(o.script)) return false;
        } else if (a == "--data-dir") {
            if (!value(o.dataDir)) return false;
        } else if (a == "--data") {
            if (!value(o.data)) return false;
        } else if (a == "--trace") {
            if (!value(o.trace)) return false;
        } else if (a == "--record") {
            if (!value(o.record)) return false;
        } else if (a == "--replay") {
            if (!value(o.replay)) return false;
        } else if (a == "--screenshot") {
            if (!value(o.screenshot)) return false;
        } else if (a == "--window-size") {
            std::string v;
            if (!value(v)) return false;
            const size_t x = v.find('x');
            uint64_t w = 0, h = 0;
            // Splits at the first 'x': "1280x720" gives 1280 and 720. In "1280x720x2" the second
            // part is "720x2", which toU64 refuses, as it does the empty side of "x720". The range
            // check also keeps the later casts to int from losing anything.
            if (x == std::string::npos || !toU64(v.substr(0, x), w) || !toU64(v.substr(x + 1), h) ||
                w < kMinWindowSide || w > kMaxWindowSide || h < kMinWindowSide || h > kMaxWindowSide) {
                error = "--window-size expects WIDTHxHEIGHT, each from " + std::to_string(kMinWindowSide) + " to " +
                        std::to_string(kMaxWindowSide) + ", got '" + v + "'";
                return false;
            }
            o.windowWidth = static_cast<int>(w);
            o.windowHeight = static_cast<int>(h);
        } else if (a == "--seconds") {
            if (!seconds(0, kMaxSeconds, d)) return false;
            // Zero is a given limit, not a missing one: main tests whether a value is present, so
            // "--seconds 0" does not get the bot's default limit.
            o.seconds = d;
        } else if (a == "--dt") {
            if (!seconds(kMinDt, kMaxDt, d)) return false;
            o.dt = d;
        } else if (a == "--frames") {
            if (!whole(kMaxFrames, n)) return false;
            o.frames = n;
        } else if (a == "--seed") {
            // The bound cannot be exceeded here; a larger number already fails in toU64.
            if (!whole(UINT64_MAX, n)) return false;
            o.seed = n;
        } else {
            error = "unknown option '" + a + "'";
            return false;
        }
    }
    // The bot takes the road from the first scene itself and plays on its own inputs.
    if (o.bot && (!o.scene.empty() || !o.script.empty())) {
        // With both given, the message names --scene.
        error = std::string("--bot plays from the consent screen on its own; it takes no ") +
                (o.scene.empty() ? "--script" : "--scene");
        return false;
    }
    if (o.soak && !o.bot) {
        error = "--soak is the bot's: give --bot too";
        return false;
    }
    // Looks through the raw arguments, since o.mission alone does not show whether it was given or
    // is the default. A match is a real option and not some other option's value, because `value`
    // refuses anything starting with "--".
    if (!o.bot && std::find(args.begin(), args.end(), "--mission") != args.end()) {
        error = "--mission is the bot's: give --bot too";
        return false;
    }
    return true;
}

} // namespace rl::main
