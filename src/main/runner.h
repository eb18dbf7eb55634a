// main/runner: the headless runner and its script.
//
// A script is {"steps": [...]}; each step runs at unscaled time "at" or at
// frame "frame", by default right after the previous one. Steps act between
// frames, so what they change is seen by the next frame. See docs/headless.md.
#pragma once

#include "main/options.h"
#include "platform/app/engine.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace rl::main {

// Exit codes of the executable.
enum Exit { kExitOk = 0, kExitUsage = 2, kExitStep = 3, kExitData = 4 };

struct Script {
    std::vector<nlohmann::json> steps;
};

// Reads and checks a script; on a fault returns false with "file: json-path: what".
bool loadScript(const std::string& file, Script& out, std::string& error);
bool parseScript(const nlohmann::json& doc, const std::string& file, Script& out, std::string& error);

// Runs frames of `dt` until quit, a limit, the end of the script (when no
// limit is given) or a failing step. Returns the exit code.
int runHeadless(app::Engine& engine, const Options& options, const Script* script);

// Runs one script step now (the window client also takes steps). Returns ""
// or what went wrong.
std::string runStep(app::Engine& engine, const nlohmann::json& step);

} // namespace rl::main
