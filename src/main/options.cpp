#include "main/options.h"

#include <charconv>

namespace rl::main {

namespace {

bool toDouble(const std::string& s, double& out) {
    try {
        size_t used = 0;
        out = std::stod(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

bool toU64(const std::string& s, uint64_t& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

} // namespace

const char* usage() {
    return "usage: ridgeline [options]\n"
           "  --headless          run without a window (also when no display is found)\n"
           "  --scene NAME        start in this scene instead of the first of the build order\n"
           "  --script FILE       headless steps to run (see docs/headless.md)\n"
           "  --seconds S         stop after S unscaled seconds\n"
           "  --frames N          stop after N frames\n"
           "  --dt S              headless frame delta in seconds (default 1/60)\n"
           "  --seed N            random seed (default 1)\n"
           "  --data-dir DIR      where the settings store lives\n"
           "  --data DIR          the game data folder\n"
           "  --trace FILE        write the run trace (JSON lines)\n"
           "  --dump-store        print the settings store and exit\n"
           "  --dev-build         development build: every mission unlocked, inspector on F1\n"
           "  --screenshot FILE   window: save a frame as PNG, then quit\n"
           "  --help              this text\n"
           "exit codes: 0 done, 2 usage, 3 script step failed, 4 data error\n";
}

bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless")
            o.headless = true;
        else if (a == "--dump-store")
            o.dumpStore = true;
        else if (a == "--dev-build")
            o.devBuild = true;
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
        } else if (a == "--screenshot") {
            if (!value(o.screenshot)) return false;
        } else if (a == "--seconds" || a == "--dt") {
            if (!value(v)) return false;
            double d;
            if (!toDouble(v, d) || d < 0 || (a == "--dt" && (d <= 0 || d > 1))) {
                error = a + " expects a number of seconds" + (a == "--dt" ? " in (0, 1]" : "");
                return false;
            }
            if (a == "--dt")
                o.dt = d;
            else
                o.seconds = d;
        } else if (a == "--frames" || a == "--seed") {
            if (!value(v)) return false;
            uint64_t n;
            if (!toU64(v, n)) {
                error = a + " expects a whole number";
                return false;
            }
            if (a == "--frames")
                o.frames = n;
            else
                o.seed = n;
        } else {
            error = "unknown option '" + a + "'";
            return false;
        }
    }
    return true;
}

} // namespace rl::main
