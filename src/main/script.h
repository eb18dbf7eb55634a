// main/script: reading and checking a headless script before it runs.
//
// A script is {"steps": [...]}; each step has one action and its options
// (docs/headless.md). Every fault is found here, before the first frame, as
// "file: json-path: what is wrong", so a run never stops halfway on a step
// it could have refused (exit 3). Values that would harm the engine (a time
// scale of 1e308, nesting that would exhaust the stack) are faults too.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace rl::main {

struct Script {
    std::vector<nlohmann::json> steps; // each one checked by parseScript
};

// The largest time scale a step may set (a hundred times real time).
inline constexpr double kMaxTimeScale = 100;

// Reads and checks the script file `file`; on a fault returns false with
// "file: json-path: what" in `error`.
bool loadScript(const std::string& file, Script& out, std::string& error);
// Checks script text; `file` names it in messages. Never throws.
bool parseScriptText(std::string_view text, const std::string& file, Script& out, std::string& error);
// Checks a parsed script document.
bool parseScript(const nlohmann::json& doc, const std::string& file, Script& out, std::string& error);

// The action of a checked step ("click", "until", ...).
std::string actionOf(const nlohmann::json& step);

} // namespace rl::main
