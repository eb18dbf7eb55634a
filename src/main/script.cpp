/*
 * Turns script text into a Script, or into one error line that names the file and the JSON path of
 * the fault. loadScript reads the file and passes it to parseScriptText, which parses the JSON and
 * passes it to parseScript, which runs checkStep on each step. The result is all or nothing: the
 * output is filled only once every step has passed. The runner relies on these checks when it
 * later reads the values by type.
 */
#include "main/script.h"

#include "platform/scene/scene_json.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace rl::main {

using nlohmann::json;

namespace {

// A new action needs an entry here, its check in checkStep and a branch in doStep or
// ScriptPlayer::beforeFrame. The order matters only to actionOf, which returns the first entry
// found.
const char* kActions[] = {"click", "call",  "set",  "dump",  "key",      "axis", "button",   "aim",
                          "fire",  "store", "quit", "until", "teleport", "list", "timescale"};

// A number that fits a float, by the same rule as scene data.
bool isFloat(const json& j) {
    float ignored;
    return scene::jsonToFloat(j, ignored);
}

// An integer from `lo` to `hi` as written, before any narrowing.
bool isIntIn(const json& j, int64_t lo, int64_t hi) {
    // Unsigned values are compared as such, because 18446744073709551615 read as int64_t would
    // become -1 and pass as a 32-bit integer.
    if (j.is_number_unsigned()) {
        uint64_t u = j.get<uint64_t>();
        // A bound is cast only when it is not negative: INT32_MIN as uint64_t would be
        // 18446744071562067968 and turn away every ordinary number.
        return hi >= 0 && u <= static_cast<uint64_t>(hi) && (lo <= 0 || u >= static_cast<uint64_t>(lo));
    }
    return j.is_number_integer() && j.get<int64_t>() >= lo && j.get<int64_t>() <= hi;
}

// Zero is allowed, so "at": 0 is due at once.
bool isSeconds(const json& j) { return j.is_number() && j.get<double>() >= 0; }

// Checks the shape of one step; "" or what is wrong (with a path below the step).
std::string checkStep(const json& s) {
    if (!s.is_object()) return ": a step is an object such as {\"click\": \"Play\"}";
    std::string action;
    for (auto it = s.begin(); it != s.end(); ++it) {
        const std::string& k = it.key();
        if (k == "at") {
            if (!isSeconds(*it)) return ".at: expects seconds (a number >= 0)";
        } else if (k == "frame") {
            if (!isIntIn(*it, 0, INT64_MAX)) return ".frame: expects a frame number";
        } else if (k == "args" || k == "on" || k == "value" || k == "fields" || k == "for" || k == "timeout") {
            // checked with their action
        } else if (std::find(std::begin(kActions), std::end(kActions), k) != std::end(kActions)) {
            // Without this, a step with both "click" and "call" would run as a click and drop the
            // call, since actionOf returns a single action.
            if (!action.empty()) return "." + k + ": one action per step (also has '" + action + "')";
            action = k;
        } else {
            return "." + k + ": unknown key";
        }
    }
    if (action.empty())
        return ": no action (click, call, set, dump, list, key, axis, button, aim, fire, teleport, store, timescale, "
               "quit, until)";
    // Values are walked again when the step runs; nesting is bounded here.
    if (scene::nestsDeeperThan(s, scene::kMaxValueDepth))
        return ": nests deeper than " + std::to_string(scene::kMaxValueDepth) + " levels";
    const json& v = s[action];
    // Asks only for a dot somewhere in the text. Whether the type and member exist shows when the
    // step runs.
    auto dotted = [&](const char* what) -> std::string {
        if (!v.is_string() || v.get_ref<const std::string&>().find('.') == std::string::npos)
            return "." + action + ": expects \"" + what + "\"";
        return "";
    };
    if (s.contains("on") && !s["on"].is_string()) return ".on: expects the path of an object";
    if (s.contains("for") && !isSeconds(s["for"])) return ".for: expects seconds";
    if (action == "click" && !v.is_string()) return ".click: expects the name or label of a button";
    if (action == "call") {
        if (auto e = dotted("Type.Method"); !e.empty()) return e;
        if (s.contains("args") && !s["args"].is_array()) return ".args: expects an array";
    }
    if (action == "set") {
        if (auto e = dotted("Type.field"); !e.empty()) return e;
        // An explicit null counts as given; whether the field takes it is decided by assignField.
        if (!s.contains("value")) return ".value: missing";
    }
    if (action == "dump") {
        if (!v.is_string()) return ".dump: expects a component type name";
        if (s.contains("fields") &&
            (!s["fields"].is_array() ||
             !std::all_of(s["fields"].begin(), s["fields"].end(), [](const json& f) { return f.is_string(); })))
            return ".fields: expects an array of field names";
    }
    if (action == "list" && (!v.is_string() || v.get_ref<const std::string&>().empty()))
        return ".list: expects a component type name";
    if (action == "key" && !isIntIn(v, 0, INT32_MAX)) return ".key: expects a key code (an integer, 'i' is 105)";
    if (action == "axis") {
        if (!v.is_string()) return ".axis: expects an axis name";
        if (!s.contains("value") || !isFloat(s["value"])) return ".value: expects a number";
    }
    if (action == "button" && (!v.is_string() || v.get_ref<const std::string&>().empty()))
        return ".button: expects a button name (Fire, Camera, Jump...)";
    if (action == "aim" && (!v.is_array() || v.size() != 2 || !isFloat(v[0]) || !isFloat(v[1])))
        return ".aim: expects [yaw, pitch]";
    if (action == "fire" && !v.is_boolean()) return ".fire: expects true or false";
    if (action == "teleport" && (!v.is_array() || v.size() != 3 || !isFloat(v[0]) || !isFloat(v[1]) || !isFloat(v[2])))
        return ".teleport: expects [x, y, z]";
    if (action == "store") {
        if (!v.is_object()) return ".store: expects {\"KEY\": integer}";
        // Checked on the number as written, because the runner reads it as int32_t: 2147483648 is
        // refused here instead of wrapping.
        for (auto it = v.begin(); it != v.end(); ++it)
            if (!isIntIn(*it, INT32_MIN, INT32_MAX)) return ".store." + it.key() + ": expects a 32-bit integer";
    }
    if (action == "timescale" && (!v.is_number() || !(v.get<double>() >= 0 && v.get<double>() <= kMaxTimeScale)))
        return ".timescale: expects a number from 0 to " + std::to_string(static_cast<int>(kMaxTimeScale));
    if (action == "quit" && !v.is_boolean()) return ".quit: expects true";
    if (action == "until") {
        // The order of the tests matters: with exactly one key, known to be "scene" or "log",
        // begin() exists and is the value that the runner will read.
        if (!v.is_object() || v.size() != 1 || !(v.contains("scene") || v.contains("log")) || !v.begin()->is_string())
            return ".until: expects {\"scene\": NAME} or {\"log\": TEXT}";
        // Zero is refused here, unlike for "at" and "for".
        if (s.contains("timeout") && (!s["timeout"].is_number() || s["timeout"].get<double>() <= 0))
            return ".timeout: expects seconds";
    }
    return "";
}

} // namespace

// Returns "" when no action is present, also for JSON that is no object. In a step that passed
// checkStep there is exactly one match, so the order of the table does not show.
std::string actionOf(const json& s) {
    for (const char* a : kActions)
        if (s.contains(a)) return a;
    return "";
}

// On failure out keeps what it had and error holds the first fault, such as "a.json:
// $.steps[2].fire: expects true or false". The index counts from 0, as in the runner's own
// messages.
bool parseScript(const json& doc, const std::string& file, Script& out, std::string& error) {
    if (!doc.is_object() || !doc.contains("steps") || !doc["steps"].is_array()) {
        error = file + ": $: a script is {\"steps\": [...]}";
        return false;
    }
    // A misspelled key beside "steps" is thus reported instead of being ignored.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "steps") {
            error = file + ": $." + it.key() + ": unknown key";
            return false;
        }
    const json& steps = doc["steps"];
    for (size_t i = 0; i < steps.size(); ++i)
        if (std::string e = checkStep(steps[i]); !e.empty()) {
            error = file + ": $.steps[" + std::to_string(i) + "]" + e;
            return false;
        }
    // Copies are safe now: every step is known to be shallow.
    out.steps.assign(steps.begin(), steps.end());
    return true;
}

bool parseScriptText(std::string_view text, const std::string& file, Script& out, std::string& error) {
    json doc;
    // Text that does not parse is reported at "$", the root, as there is no step to point to yet.
    if (std::string what = scene::parseJsonText(text, doc); !what.empty()) {
        error = file + ": $: " + what;
        return false;
    }
    return parseScript(doc, file, out, error);
}

bool loadScript(const std::string& file, Script& out, std::string& error) {
    // Binary mode hands the bytes to the parser unchanged on platforms that would translate line
    // ends.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file + ": $: cannot read the script";
        return false;
    }
    std::stringstream ss;
    // An empty file copies no characters, which sets the fail state of ss but not of the text:
    // str() is then empty and parseJsonText judges it.
    ss << in.rdbuf();
    return parseScriptText(ss.str(), file, out, error);
}

} // namespace rl::main
