// main/runner: the headless runner and its script.
//
// A script is {"steps": [...]}; each step runs at unscaled time "at" or at
// frame "frame", by default right after the previous one. Steps act between
// frames, so what they change is seen by the next frame. See docs/headless.md.
#pragma once

#include "main/options.h"
#include "main/script.h"
#include "platform/app/engine.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace rl::main {

// Exit codes of the executable.
enum Exit { kExitOk = 0, kExitUsage = 2, kExitStep = 3, kExitData = 4 };

// Rides along the frame loops, headless and in the window: the recorder and
// the replay (main/record.h). At most one is set at a time.
class FrameDriver {
public:
    virtual ~FrameDriver() = default;
    // Right before each frame, after the script's due steps: may feed input and
    // set the frame's delta `dt` (seconds); kExitOk goes on, any other code ends the run.
    virtual int beforeStep(double& dt) = 0;
    // Right after each frame.
    virtual void afterStep() {}
    // True once it has nothing more to drive (a replay at its recorded end).
    virtual bool done() const { return true; }
    // A step that acts outside the Input class, just before runStep runs it,
    // and the end of its run.
    virtual void onStep(const nlohmann::json& step) {}
    virtual void onStepDone() {}
    // A script step failed: `text` is its error line, `code` the run's exit code.
    virtual void onStepFailed(const std::string& text, int code) {}
    // The window did something between frames that a replay must do again
    // (["ad", "banner" | "full" | "close"], ["background"]).
    virtual void onWindowAction(const nlohmann::json& action) {}
    // True while it plays a record: the window then takes no live input.
    virtual bool replaying() const { return false; }
};
// Sets the driver (null for none); it must outlive the runs it rides.
void setFrameDriver(FrameDriver* driver);
FrameDriver* frameDriver();

// Plays a script's steps against the engine, between frames; the headless
// loop and the window both drive it.
class ScriptPlayer {
public:
    // `tapSeconds`: how long a button step without "for" is held (less than a frame).
    ScriptPlayer(app::Engine& engine, const Script* script, std::string file, double tapSeconds);
    ~ScriptPlayer();
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    // Runs every step that is due; kExitOk, or kExitStep after a failing step.
    int beforeFrame();
    bool finished() const;

private:
    struct Held {
        std::string name;
        bool button;
        double until;
    };
    app::Engine& engine_;
    const Script* script_;
    std::string file_;
    double tapSeconds_;
    int listener_ = 0;
    std::mutex seenMutex_;
    std::vector<std::string> seen_; // debug lines, for "until log"
    std::vector<Held> held_;
    size_t cursor_ = 0;
    double stepStarted_ = 0;
    size_t seenAtStart_ = 0;
    size_t seenBeforeLastStep_ = 0; // log lines before the previous step began
    bool stepFresh_ = true;
};

// Runs frames of `dt` until quit, a limit, the end of the script (when no
// limit is given), a failing step or requestStop. Returns the exit code
// (128 + the signal after requestStop, as a shell reports a killed command).
int runHeadless(app::Engine& engine, const Options& options, const Script* script);

// A signal handler: the headless run ends before its next frame. Safe in a handler.
void requestStop(int signal);

// Runs one script step now (the window client also takes steps). Returns ""
// or what went wrong.
std::string runStep(app::Engine& engine, const nlohmann::json& step);

} // namespace rl::main
