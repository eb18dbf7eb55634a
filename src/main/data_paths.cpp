/*
 * Finds the folder with the game's data and the folder for its logs. The executable's path yields
 * an ordered list of candidates, and findDataRoot() takes the first that holds the marker file, or
 * only the folder the player gave. Failures come back as an empty path or a message for the caller
 * to show.
 */
#include "main/data_paths.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace rl::main {

namespace {

// With the error code, a missing or unreadable folder counts as holding no data instead of
// throwing.
bool hasData(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / kDataMarker, ec);
}

std::string listed(const std::vector<fs::path>& dirs) {
    std::string s;
    for (const auto& d : dirs)
        s += (s.empty() ? "" : ", ") + d.string();
    return s;
}

} // namespace

fs::path executablePath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    // dataCandidates() accepts the empty path and then offers only the system folder.
    return ec ? fs::path() : p;
}

std::vector<fs::path> dataCandidates(const fs::path& exe) {
    std::vector<fs::path> out;
    auto add = [&](fs::path p) {
        // Normalised first, so two spellings of one folder count as a duplicate.
        p = p.lexically_normal();
        if (!p.empty() && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    };
    if (!exe.empty() && exe.has_parent_path()) {
        const fs::path dir = exe.parent_path();
        // build/ridgeline and build/<config>/ridgeline, with build/ inside the checkout.
        add(dir / "data");
        add(dir.parent_path() / "data");
        add(dir.parent_path().parent_path() / "data");
        // For /usr/bin/ridgeline the list is /usr/bin/data, /usr/data, /data,
        // /usr/share/ridgeline; the last add below is then dropped as a duplicate.
        if (dir.filename() == "bin") add(dir.parent_path() / "share" / "ridgeline");
    }
    add("/usr/share/ridgeline");
    return out;
}

DataRoot findDataRoot(const std::string& given, const std::vector<fs::path>& candidates) {
    DataRoot r;
    // A given folder is final: a mistyped one is an error, never a silent fall back to other data.
    if (!given.empty()) {
        r.tried.push_back(given);
        if (hasData(given))
            r.root = given;
        else
            r.error = "ridgeline: --data " + given + " holds no game data (" + kDataMarker + " is missing)";
        return r;
    }
    for (const fs::path& p : candidates) {
        r.tried.push_back(p);
        if (hasData(p)) {
            r.root = p;
            return r;
        }
    }
    r.error = "ridgeline: no game data found; looked for " + std::string(kDataMarker) + " in " + listed(r.tried) +
              "; give --data DIR";
    return r;
}

fs::path logFolder(const char* xdgStateHome, const char* home, std::string& why) {
    // Unset, empty or relative values are passed over, and HOME is tried next under the same test.
    if (xdgStateHome && *xdgStateHome && fs::path(xdgStateHome).is_absolute())
        return fs::path(xdgStateHome) / "ridgeline";
    if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "state" / "ridgeline";
    why = "neither XDG_STATE_HOME nor HOME names an absolute folder";
    return {};
}

} // namespace rl::main
