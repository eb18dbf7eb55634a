// ridgeline: the window client when a display is available, else headless.
#include "bot/bot.h"
#include "game/classes.h"
#include "main/data_paths.h"
#include "main/log_file.h"
#include "main/options.h"
#include "main/record.h"
#include "main/runner.h"
#include "main/window_client.h"
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "progress/settings_system.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace rl;

namespace {

fs::path defaultStoreDir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return fs::path(x) / "ridgeline";
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local" / "share" / "ridgeline";
    return fs::current_path() / ".ridgeline";
}

// A store of its own for one headless run, so a bot or the demo never writes
// the player's save and every run starts the same; removed however the run ends.
class TempStore {
public:
    TempStore() = default;
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;
    ~TempStore() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // Makes a fresh folder in the temp folder ($TMPDIR); "" or why it failed.
    std::string create() {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec) return "no temporary folder (" + ec.message() + ")";
        std::string pattern = (base / "ridgeline-run-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return "cannot make a folder in " + base.string() + ": " + std::strerror(errno);
        path_ = pattern;
        return "";
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Also into the log file once it is open, so the run's reason to stop is kept.
int usageError(const std::string& what) {
    core::log::error("ridgeline: " + what);
    return main::kExitUsage;
}

// "" or why `file` cannot be read, in the system's words.
std::string whyUnreadable(const fs::path& file) {
    std::error_code ec;
    if (fs::is_directory(file, ec)) return "it is a folder";
    std::ifstream in(file);
    if (!in) return std::strerror(errno);
    return "";
}

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names)
        s += (s.empty() ? "" : ", ") + n;
    return s;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    main::Options o;
    std::string err;
    if (!main::parseOptions(args, o, err)) {
        std::cerr << "ridgeline: " << err << " (ridgeline --help lists the options)\n";
        return main::kExitUsage;
    }
    if (o.help) {
        std::cout << main::usage();
        return 0;
    }
    // The bot ends the run on its outcome; its own limit stands in for a missing one.
    if (o.bot && !o.seconds && !o.frames) o.seconds = bot::Config{}.timeLimit;
    // A replay takes what shapes the run from its record.
    main::Record record;
    if (!o.replay.empty()) {
        for (const char* shaping : {"--record", "--script", "--scene", "--seed", "--dt", "--dev-build", "--data-dir", "--bot"})
            if (std::find(args.begin(), args.end(), shaping) != args.end())
                return usageError(std::string("--replay takes the run from its record: drop ") + shaping);
        if (!main::loadRecord(o.replay, record, err)) return usageError(err);
        o.seed = record.header.seed;
        o.dt = record.header.dt;
        o.scene = record.header.scene;
        o.devBuild = record.header.devBuild;
    }
    bool explicitHeadless = o.headless;
    bool window = !o.headless && main::displayAvailable();
    o.headless = !window;
    if (!window && !o.screenshot.empty())
        return usageError(std::string("--screenshot needs a window, and this run is headless") +
                          (explicitHeadless ? " (--headless)" : " (no display found)"));

    fs::path storeDir = o.dataDir.empty() ? defaultStoreDir() : fs::path(o.dataDir);
    if (std::error_code ec; fs::exists(storeDir, ec) && !fs::is_directory(storeDir, ec))
        return usageError("the store folder " + storeDir.string() + " is a file, not a folder");

    if (o.dumpStore) return store::dumpStore(storeDir / "settings.db", std::cout, std::cerr);

    const main::DataRoot found = main::findDataRoot(o.data, main::dataCandidates(main::executablePath()));
    main::LogFile logFile;
    std::string about = "data " + (found.root.empty() ? std::string("(none)") : found.root.string());
    for (const auto& a : args)
        about += " " + a;
    main::openRunLog(logFile, about);
    if (found.root.empty()) {
        core::log::error(found.error);
        return main::kExitData;
    }
    const fs::path data = found.root;

    // The build a record was made by: a different one would not play it the same.
    std::string dataHash;
    if (!o.record.empty() || !o.replay.empty()) {
        dataHash = main::hashData(data, err);
        if (dataHash.empty()) return usageError(err);
    }
    if (!o.replay.empty() && (record.header.version != main::gameVersion() || record.header.data != dataHash))
        return usageError(o.replay + " was recorded by " + record.header.version + " on game data " +
                          record.header.data + "; this is " + main::gameVersion() + " on game data " + dataHash +
                          ", which would not play it the same: record it again with this build");

    // Nothing asked for but a headless run: show the road in the scripted demo.
    bool demo = false;
    if (!window && o.script.empty() && o.scene.empty() && !o.frames && !o.seconds && o.replay.empty()) {
        fs::path file = data / "scripts" / "demo.json";
        if (!fs::exists(file))
            return usageError("nothing to run: give --script, --scene, --frames or --seconds (the demo " +
                              file.string() + " is missing)");
        o.script = file.string();
        demo = true;
    }

    main::Script script;
    if (!o.script.empty()) {
        if (std::string why = whyUnreadable(o.script); !why.empty())
            return usageError("cannot read the script " + o.script + ": " + why);
        if (!main::loadScript(o.script, script, err)) {
            std::cerr << err << "\n";
            return main::kExitStep;
        }
    }

    TempStore tempStore;
    // A replay starts on the store its record starts on, never on the player's.
    if ((!window || !o.replay.empty()) && o.dataDir.empty()) {
        if (std::string why = tempStore.create(); !why.empty())
            return usageError("cannot make the temporary store: " + why + "; give --data-dir DIR");
        storeDir = tempStore.path();
    }
    if (demo)
        std::cout << "ridgeline: " << (explicitHeadless ? "" : "no display; ") << "playing the headless demo "
                  << o.script << std::endl;

    core::log::setStdout(true);
    if (!o.trace.empty() && !core::log::openTrace(o.trace))
        return usageError("cannot write the trace file " + o.trace + ": " + std::strerror(errno));
    if (!window) {
        // Ctrl-C, a kill, a closed terminal or a closed pipe (`| head`) end the run
        // between frames, so the temporary store is still removed.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            std::signal(sig, main::requestStop);
    }

    game::registerAllClasses();
    app::EngineOptions eo;
    eo.dataRoot = data;
    eo.storeDir = storeDir;
    // Recorded and replayed runs keep the engine's stepped clocks (adverts, scene loads) in the window too.
    eo.headless = !window || !o.record.empty() || !o.replay.empty();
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
        game::SettingsSystem settings(engine.world());
        std::unique_ptr<bot::Bot> player;
        if (o.bot)
            player = std::make_unique<bot::Bot>(
                engine, bot::Config{o.mission, o.seconds.value_or(main::kMaxSeconds), o.seed, o.soak});
        const std::vector<std::string>& order = engine.config().buildOrder;
        std::string first = o.scene.empty() ? order.front() : o.scene;
        if (engine.scenes().buildIndexOf(first) < 0) {
            core::log::error("ridgeline: scene '" + first +
                             "' is not in the build order (data/config/game.json); the scenes are " + joined(order));
            core::log::closeFiles();
            return main::kExitUsage;
        }
        // Recorded from here on: the store as the first scene finds it (the bot's own write included).
        std::unique_ptr<main::Recorder> recorder;
        std::unique_ptr<main::Replayer> replayer;
        if (!o.record.empty()) {
            main::RecordHeader h;
            h.version = main::gameVersion();
            h.data = dataHash;
            h.seed = o.seed;
            h.dt = o.dt;
            h.scene = o.scene;
            h.devBuild = o.devBuild;
            h.window = window;
            h.store = engine.settings().entries();
            recorder = std::make_unique<main::Recorder>(engine, h);
            if (!recorder->open(o.record, err)) {
                core::log::error("ridgeline: " + err);
                core::log::closeFiles();
                return main::kExitUsage;
            }
            main::setFrameDriver(recorder.get());
        }
        if (!o.replay.empty()) {
            for (const auto& [key, value] : record.header.store)
                engine.settings().setInt(key, value);
            replayer = std::make_unique<main::Replayer>(engine, record, o.replay);
            main::setFrameDriver(replayer.get());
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
        main::setFrameDriver(nullptr);
        if (recorder && !recorder->finish(code, err)) {
            core::log::error("ridgeline: " + err);
            if (code == main::kExitOk) code = main::kExitUsage;
        }
        if (player) {
            player->timeOut(); // a limit that came first
            if (o.soak) {
                // A soak ends on its time limit; only a soft-lock fails it.
                if (code == main::kExitOk && player->outcome() == bot::Outcome::SoftLock)
                    code = bot::exitCode(player->outcome());
                std::cout << "bot: soak won " << player->wins() << " lost " << player->losses() << " ended "
                          << bot::outcomeName(player->outcome());
                if (!player->summary().reason.empty()) std::cout << " (" << player->summary().reason << ")";
                std::cout << std::endl;
            } else {
                if (code == main::kExitOk) code = bot::exitCode(player->outcome());
                std::cout << bot::summaryLine(player->summary()) << std::endl;
            }
        }
    }
    core::log::closeFiles();
    return code;
}
