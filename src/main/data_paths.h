// main/data_paths: where the executable finds the game data and keeps its log.
//
// The game runs from its build tree (build/ridgeline beside data/) and
// installed (<prefix>/bin/ridgeline with <prefix>/share/ridgeline), so the
// data root is looked for relative to the executable, never the working folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rl::main {

// The file that marks a folder as the game data root.
inline constexpr const char* kDataMarker = "config/game.json";

// The executable's own path (from /proc/self/exe); empty when unknown.
std::filesystem::path executablePath();

// The folders a data root is looked for in, in order, for the executable at
// `exe`: the build tree's data/ (next to the executable, one or two folders
// up), then <prefix>/share/ridgeline when `exe` is <prefix>/bin/NAME, then
// /usr/share/ridgeline. No duplicates.
std::vector<std::filesystem::path> dataCandidates(const std::filesystem::path& exe);

struct DataRoot {
    std::filesystem::path root;               // empty when none was found
    std::vector<std::filesystem::path> tried; // every folder looked at, in order
    std::string error;                        // one line naming them when `root` is empty
};

// `given` (--data) when not empty, and only it; else the first of
// `candidates` (dataCandidates()) holding kDataMarker.
DataRoot findDataRoot(const std::string& given, const std::vector<std::filesystem::path>& candidates);

// The XDG state folder for the log: $XDG_STATE_HOME/ridgeline, else
// $HOME/.local/state/ridgeline. Relative values are ignored, as the XDG
// rules ask. Empty with `why` set when neither gives a folder.
std::filesystem::path logFolder(const char* xdgStateHome, const char* home, std::string& why);

} // namespace rl::main
