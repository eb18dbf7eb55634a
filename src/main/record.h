// main/record: recording a run's inputs, and replaying them into the same run.
//
// `--record FILE` writes what shapes a run (seed, frame delta, first scene,
// development switch, the store it started on, the build's identity) and then,
// frame by frame, everything that drove it from outside: each call that fed
// the Input class (axes, look deltas, keys, named buttons, the look angles),
// each script step that acts elsewhere (click, call, set, dump, list,
// teleport, store, timescale, quit), a failing step's error, every UI button
// pressed (by a finger in the window or by the bot), and in the window the
// advert clicks and the trips to the background. What a world system (the
// bot) does inside a frame is kept apart and done again at the same point of
// that frame. `--replay FILE` plays it all back at the same frames, so the
// run, and its trace, come out the same byte for byte. The format is in
// docs/replay.md.
//
// A record is outside input: every line is checked before the run starts, and
// a fault is one line "FILE: line N: what" (the executable exits 2).
#pragma once

#include "main/runner.h"
#include "platform/app/engine.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rl::main {

inline constexpr int kRecordFormat = 1;
inline constexpr uint64_t kCheckEvery = 60;                  // frames between checkpoints: a second at 60 fps
inline constexpr size_t kMaxRecordBytes = size_t(256) << 20; // a day of window frames is about 180 MiB

// The executable's version string.
std::string gameVersion();
// FNV-1a 64 over every file under `root` (relative path and contents, in path
// order), as 16 hex digits; "" and `error` set when the folder cannot be read.
std::string hashData(const std::filesystem::path& root, std::string& error);

// What shapes a run, as a record's first line holds it.
struct RecordHeader {
    std::string version; // gameVersion() of the recording build
    std::string data;    // hashData() of its game data
    uint64_t seed = 1;
    double dt = 1.0 / 60.0; // the frame delta until a frame says otherwise
    std::string scene;      // the first scene ("" for the build order's first)
    bool devBuild = false;
    bool window = false;                                // recorded in the window (informative)
    std::vector<std::pair<std::string, int32_t>> store; // the store as the run found it
    uint64_t checkEvery = kCheckEvery;
};

// What happened in frame `frame` (after the behaviours' late tick) and
// between it and the next one.
struct RecordFrame {
    uint64_t frame = 0;
    std::optional<double> dt;         // the delta from the next frame on, when it changed
    std::vector<nlohmann::json> late; // checked actions inside the frame, in order
    std::vector<nlohmann::json> did;  // checked actions after it, in order
    std::optional<std::string> check; // the checkpoint after `frame` frames
};

struct Record {
    RecordHeader header;
    std::vector<RecordFrame> frames; // by rising frame
    uint64_t endFrame = 0;           // the frame the run ended on
    int endCode = 0;                 // and its exit code
};

// Checks a record's text; `file` names it in messages. Never throws.
bool parseRecordText(std::string_view text, const std::string& file, Record& out, std::string& error);
// Reads and checks the record `file`.
bool loadRecord(const std::string& file, Record& out, std::string& error);

// The checkpoint hash: the log and error lines written inside frames since the
// run began, the frame count, the unscaled clock, the time scale, the scene
// and where the player stands. Lines written between frames (the window's own,
// a step's) stay out, so a window record checks against a headless replay.
class Checkpoints {
public:
    Checkpoints();
    ~Checkpoints();
    Checkpoints(const Checkpoints&) = delete;
    Checkpoints& operator=(const Checkpoints&) = delete;
    void enterFrame() { inFrame_ = true; }
    void leaveFrame() { inFrame_ = false; }
    // 16 hex digits for the world as it stands now.
    std::string hash(app::Engine& engine);

private:
    int listener_ = 0;
    std::atomic<bool> inFrame_{false};
    std::mutex mutex_;
    uint64_t lines_;
};

// Writes the record of the run it rides (set it with setFrameDriver).
class Recorder : public FrameDriver {
public:
    Recorder(app::Engine& engine, RecordHeader header);
    ~Recorder() override;
    // Opens `file` and writes the header; false with `error` set when it cannot.
    bool open(const std::string& file, std::string& error);
    // Writes what is left and the end line; false with `error` when the file could not be written.
    bool finish(int code, std::string& error);

    int beforeStep(double& dt) override;
    void afterStep() override;
    void onStep(const nlohmann::json& step) override;
    void onStepDone() override { inStep_ = false; }
    void onStepFailed(const std::string& text, int code) override;
    void onWindowAction(const nlohmann::json& action) override;

private:
    void writeLine(bool force);
    // Into the frame's own list while it runs, else into the one after it.
    void note(nlohmann::json action);

    app::Engine& engine_;
    RecordHeader header_;
    std::ofstream out_;
    std::string file_;
    Checkpoints checks_;
    nlohmann::json pending_ = nlohmann::json::array();
    nlohmann::json late_ = nlohmann::json::array();
    std::optional<std::string> check_;
    double lastDt_;
    bool inFrame_ = false;
    bool inStep_ = false; // a step's own presses are the step's
    bool finished_ = false;
};

// Plays a record back (set it with setFrameDriver); the run needs no script.
// It joins the world as a system, where a recorded bot stood, for the
// actions done inside frames.
class Replayer : public FrameDriver, public core::System {
public:
    // `record` must outlive the replayer.
    Replayer(app::Engine& engine, const Record& record, std::string file);
    ~Replayer() override;
    Replayer(const Replayer&) = delete;
    Replayer& operator=(const Replayer&) = delete;

    int beforeStep(double& dt) override;
    void afterStep() override;
    bool done() const override;
    bool replaying() const override { return true; }
    void lateTick(core::World& world) override;

    // Whether the run left its record; the error line was written.
    bool diverged() const { return diverged_; }

private:
    int apply(const std::vector<nlohmann::json>& list, size_t action, uint64_t frame);
    int diverge(const std::string& what);

    app::Engine& engine_;
    const Record& record_;
    std::string file_;
    std::map<uint64_t, std::string> checks_;
    Checkpoints hashes_;
    size_t cursor_ = 0;
    bool lateDone_ = false; // the cursor's frame has had its late actions
    int lateCode_ = 0;      // an exit code met inside a frame, for the next beforeStep
    double dt_;
    uint64_t matched_ = 0; // the last checkpoint's frame that agreed
    bool diverged_ = false;
};

} // namespace rl::main
