// ridgeline: the window client when a display is available, else headless.
#include "game/classes.h"
#include "main/options.h"
#include "main/runner.h"
#include "main/window_client.h"
#include "platform/app/engine.h"
#include "platform/core/log.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace rl;

namespace {

fs::path exeDir() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : p.parent_path();
}

// The game data next to the executable (build/ sits beside data/), else ./data.
fs::path findData() {
    for (fs::path p : {exeDir() / "data", exeDir().parent_path() / "data",
                       exeDir().parent_path().parent_path() / "data", fs::current_path() / "data"})
        if (fs::exists(p / "config" / "game.json")) return p;
    return fs::current_path() / "data";
}

fs::path defaultStoreDir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return fs::path(x) / "ridgeline";
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local" / "share" / "ridgeline";
    return fs::current_path() / ".ridgeline";
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    main::Options o;
    std::string err;
    if (!main::parseOptions(args, o, err)) {
        std::cerr << "ridgeline: " << err << "\n" << main::usage();
        return main::kExitUsage;
    }
    if (o.help) {
        std::cout << main::usage();
        return 0;
    }
    bool explicitHeadless = o.headless;
    bool window = !o.headless && main::displayAvailable();
    o.headless = !window;

    fs::path data = o.data.empty() ? findData() : fs::path(o.data);
    fs::path storeDir = o.dataDir.empty() ? defaultStoreDir() : fs::path(o.dataDir);

    if (o.dumpStore) return store::dumpStore(storeDir / "settings.db", std::cout, std::cerr);

    // With no display and nothing asked for, show the road in a scripted demo.
    if (!window && !explicitHeadless && o.script.empty() && o.scene.empty() && !o.frames && !o.seconds) {
        fs::path demo = data / "scripts" / "demo.json";
        if (fs::exists(demo)) {
            o.script = demo.string();
            // The demo plays the whole road from a fresh store and leaves the player's own alone.
            if (o.dataDir.empty()) {
                storeDir = fs::temp_directory_path() / ("ridgeline-demo-" + std::to_string(getpid()));
                fs::remove_all(storeDir);
            }
            std::cerr << "ridgeline: no display; running the headless demo " << demo.string() << "\n";
        }
    }

    main::Script script;
    if (!o.script.empty() && !main::loadScript(o.script, script, err)) {
        std::cerr << err << "\n";
        return main::kExitStep;
    }

    core::log::setStdout(true);
    if (!o.trace.empty() && !core::log::openTrace(o.trace)) {
        std::cerr << "ridgeline: cannot write the trace file " << o.trace << "\n";
        return main::kExitUsage;
    }
    if (window) {
        std::error_code ec;
        fs::create_directories(storeDir, ec);
        core::log::openLogFile((storeDir / "ridgeline.log").string());
    }

    game::registerAllClasses();
    app::EngineOptions eo;
    eo.dataRoot = data;
    eo.storeDir = storeDir;
    eo.headless = !window;
    eo.devBuild = o.devBuild;
    eo.seed = o.seed;
    int code;
    {
        app::Engine engine(eo);
        if (!engine.ok()) {
            for (auto& e : engine.errors())
                core::log::error(e);
            core::log::closeFiles();
            return main::kExitData;
        }
        std::string first = o.scene.empty() ? engine.config().buildOrder.front() : o.scene;
        if (engine.scenes().buildIndexOf(first) < 0) {
            core::log::error("scene '" + first + "' is not in the build order (data/config/game.json)");
            core::log::closeFiles();
            return main::kExitUsage;
        }
        if (!engine.scenes().loadNow(first)) {
            core::log::closeFiles();
            return main::kExitData;
        }
        if (window) {
            code = main::runWindow(engine, o, o.script.empty() ? nullptr : &script);
        } else {
            code = main::runHeadless(engine, o, o.script.empty() ? nullptr : &script);
        }
    }
    core::log::closeFiles();
    return code;
}
