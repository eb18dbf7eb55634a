// The configuration loader: data/config/game.json, every fault as "file: json-path: what".
#include "platform/app/app.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rl::app {

namespace {

using nlohmann::json;

// Loads the game's JSON configuration into a Config and collects faults instead of stopping at the
// first wrong value. The text is parsed under a tracker that follows the parser's events, so a
// fault thrown in mid-parse can still be given a path. The parsed tree is then walked section by
// section; a value that passes its check is copied out, and one that fails adds a line and leaves
// its field as it was. Every fault goes through one reader into the caller's error list, whose
// growth decides the result.
struct ConfigReader {
    std::string file;
    // Refers to the caller's list, which must outlive the reader; lines are appended after
    // whatever it already holds.
    std::vector<std::string>& errors;

    void fail(const std::string& path, const std::string& what) { errors.push_back(file + ": " + path + ": " + what); }

    // The key looked up is the part of `path` after its last dot, so "$.links.storePage" reads
    // "storePage" from `j`. A key that itself contains a dot cannot be read this way.
    void text(const json& j, const std::string& path, std::string& out, bool required) {
        if (!j.contains(path.substr(path.rfind('.') + 1))) {
            if (required) fail(path, "missing");
            return;
        }
        const json& v = j[path.substr(path.rfind('.') + 1)];
        if (!v.is_string())
            fail(path, "expects a text");
        else
            out = v.get<std::string>();
    }

    void number(const json& j, const char* key, const std::string& path, double& out, double lo, double hi) {
        // An absent key is no fault and keeps the default. The test must also come before the
        // lookup, because operator[] on a const json requires the key to exist.
        if (!j.contains(key)) return;
        const json& v = j[key];
        // Both bounds are allowed values. The type test comes first, since get<double>() throws on
        // a text or an object.
        if (!v.is_number() || v.get<double>() < lo || v.get<double>() > hi)
            fail(path + "." + key, "expects a number from " + std::to_string(lo) + " to " + std::to_string(hi));
        else
            out = v.get<double>();
    }

    void adType(const json& j, const std::string& path, adnetwork::AdTypeConfig& t) {
        if (!j.is_object()) {
            fail(path, "expects {loadDelay, fillRate, retryDelay, showSeconds, expireSeconds}");
            return;
        }
        // An unknown key is reported but does not stop the reading, so a misspelt "filRate" gives
        // one line and the other fields still load.
        for (auto it = j.begin(); it != j.end(); ++it)
            if (it.key() != "loadDelay" && it.key() != "fillRate" && it.key() != "retryDelay" &&
                it.key() != "showSeconds" && it.key() != "expireSeconds")
                fail(path + "." + it.key(), "unknown key");
        number(j, "loadDelay", path, t.loadDelay, 0.001, 1e6);
        number(j, "fillRate", path, t.fillRate, 0, 1);
        number(j, "retryDelay", path, t.retryDelay, 0, 1e6);
        number(j, "showSeconds", path, t.showSeconds, 0, 1e6);
        number(j, "expireSeconds", path, t.expireSeconds, 0, 1e9);
    }
};

// Deeper than any configuration needs; a bound, so a hostile file cannot
// make anything downstream recurse without end.
constexpr size_t kMaxDepth = 64;

// Thrown from inside the parser callback to abandon the parse. It is not derived from
// json::exception, so it needs its own catch.
struct TooDeep {};

// Where the parser is, as a JSON path: the value being read when it stops
// is the next element of the innermost array or the last key's value.
class PathTracker {
public:
    // Keeps one level per open object or array. Returning true tells the parser to keep the value;
    // the tracker only watches and drops nothing.
    bool onEvent(int, json::parse_event_t event, json& parsed) {
        using E = json::parse_event_t;
        switch (event) {
        case E::object_start:
        case E::array_start:
            // Checked before the push, so 64 open levels are accepted and the 65th opening throws.
            if (levels_.size() >= kMaxDepth) throw TooDeep{};
            levels_.push_back({event == E::array_start, 0, {}});
            break;
        case E::key:
            levels_.back().key = parsed.get<std::string>();
            break;
        case E::object_end:
        case E::array_end:
            // The closed container is popped first, so that completed() counts it as one element
            // of the array around it. In [[1, 2], 3] the outer count is 1 once the inner array
            // closes.
            levels_.pop_back();
            completed();
            break;
        case E::value:
            completed();
            break;
        }
        return true;
    }
    // Joins the open levels from the outside in, and marks a path cut at `maxLevels` with "...".
    std::string path(size_t maxLevels = kMaxDepth) const {
        std::string p = "$";
        for (size_t i = 0; i < levels_.size() && i < maxLevels; ++i)
            p += levels_[i].array ? "[" + std::to_string(levels_[i].count) + "]" : "." + levels_[i].key;
        if (levels_.size() > maxLevels) p += "...";
        return p;
    }

private:
    struct Level {
        bool array;
        // Elements finished so far, which is also the index of the one being read: in [1, 2,
        // 1e400] two are done when the parser stops, giving "$[2]".
        size_t count;
        std::string key;
    };
    void completed() {
        if (!levels_.empty() && levels_.back().array) ++levels_.back().count;
    }
    std::vector<Level> levels_;
};

// nlohmann's messages start with "[json.exception.NAME.N] ", which says nothing to a player.
std::string plain(const json::exception& e) {
    std::string w = e.what();
    // Only a text that begins with the library's prefix is cut, just after the first "] "; any
    // other message is returned whole.
    if (size_t close = w.find("] "); w.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
        return w.substr(close + 2);
    return w;
}

// Parses `text` into `out`; on a fault reports it with its path and returns false.
bool parseTracked(const std::string& text, json& out, ConfigReader& r) {
    // Declared outside the try block so that the handlers can still ask where the parser stopped.
    PathTracker where;
    try {
        // The two flags make the parser throw on faults and skip comments in the file.
        // out_of_range derives from json::exception, so its handler has to stay ahead of the
        // general one.
        out = json::parse(
            text, [&](int depth, json::parse_event_t e, json& v) { return where.onEvent(depth, e, v); }, true, true);
        return true;
    } catch (const TooDeep&) {
        // Eight levels are enough to find the place; the full path would name all 64.
        r.fail(where.path(8), "nests deeper than " + std::to_string(kMaxDepth) + " levels");
    } catch (const json::out_of_range& e) {
        // A number too large for a double (1e400) or an integer beyond 64 bits.
        r.fail(where.path(), plain(e));
    } catch (const json::exception& e) {
        // Reported at the root because the parser's own message already gives the line and column.
        r.fail("$", "is not a JSON object: " + plain(e));
    }
    return false;
}

bool isAppKey(const std::string& k) {
    if (k.size() != 48) return false;
    for (char c : k)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

} // namespace

// A file that cannot be read or parsed, or whose root is not an object, ends the load with `out`
// untouched. Later faults are gathered, so `out` may be partly filled when this returns false; the
// engine goes on with what was read.
bool loadConfig(const std::filesystem::path& file, Config& out, std::vector<std::string>& errors) {
    size_t before = errors.size();
    ConfigReader r{file.string(), errors};
    std::ifstream in(file);
    if (!in) {
        r.fail("$", "cannot read the configuration file");
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    json j;
    if (!parseTracked(ss.str(), j, r)) return false;
    if (!j.is_object()) {
        r.fail("$", "is not a JSON object");
        return false;
    }
    static const char* known[] = {"buildOrder", "links", "ads", "layers", "sceneLoad"};
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return it.key() == k; }) ==
            std::end(known))
            r.fail("$." + it.key(), "unknown key");

    // The one section that must be present. The contains() test comes first because operator[] on
    // this non-const json would insert a missing key.
    if (!j.contains("buildOrder") || !j["buildOrder"].is_array() || j["buildOrder"].empty()) {
        r.fail("$.buildOrder", "expects a non-empty array of scene names");
    } else {
        // Faulty entries are skipped and the rest close up: ["A", "", "B"] reports index 1 and
        // yields A, B. Duplicates are sought in `out` itself, so it should arrive with an empty
        // list.
        for (size_t i = 0; i < j["buildOrder"].size(); ++i) {
            const json& n = j["buildOrder"][i];
            if (!n.is_string() || n.get<std::string>().empty())
                r.fail("$.buildOrder[" + std::to_string(i) + "]", "expects a scene name");
            else if (std::find(out.buildOrder.begin(), out.buildOrder.end(), n.get<std::string>()) !=
                     out.buildOrder.end())
                r.fail("$.buildOrder[" + std::to_string(i) + "]",
                       "scene '" + n.get<std::string>() + "' is listed twice");
            else
                out.buildOrder.push_back(n.get<std::string>());
        }
    }

    if (j.contains("links")) {
        const json& l = j["links"];
        if (!l.is_object()) {
            r.fail("$.links", "expects an object");
        } else {
            r.text(l, "$.links.privacyPolicy", out.privacyPolicyUrl, true);
            r.text(l, "$.links.storePage", out.storePageUrl, true);
            r.text(l, "$.links.makerStorePage", out.makerStorePageUrl, true);
            // Empty addresses are passed over, since a missing or mistyped one has already been
            // reported.
            for (auto* u : {&out.privacyPolicyUrl, &out.storePageUrl, &out.makerStorePageUrl})
                if (!u->empty() && !isWebAddress(*u)) r.fail("$.links", "'" + *u + "' is not an http or https address");
        }
    }

    if (j.contains("ads")) {
        const json& a = j["ads"];
        if (!a.is_object()) {
            r.fail("$.ads", "expects an object");
        } else {
            for (auto it = a.begin(); it != a.end(); ++it) {
                const std::string& k = it.key();
                std::string p = "$.ads." + k;
                if (k == "appKey") {
                    // The message leaves the value out, because the key must never be logged.
                    if (!it->is_string() || !isAppKey(it->get<std::string>()))
                        r.fail(p, "expects 48 lowercase hexadecimal characters");
                    else
                        out.adAppKey = it->get<std::string>();
                } else if (k == "testAds") {
                    if (!it->is_boolean())
                        r.fail(p, "expects true or false");
                    else
                        out.testAds = it->get<bool>();
                } else if (k == "banner")
                    r.adType(*it, p, out.adNetwork.banner);
                else if (k == "interstitial")
                    r.adType(*it, p, out.adNetwork.interstitial);
                else if (k == "video")
                    r.adType(*it, p, out.adNetwork.video);
                else if (k == "videoIsNonSkippable") {
                    if (!it->is_boolean())
                        r.fail(p, "expects true or false");
                    else
                        out.adNetwork.videoIsNonSkippable = it->get<bool>();
                } else if (k == "rewardAmount") {
                    if (!it->is_number())
                        r.fail(p, "expects a number");
                    else
                        out.adNetwork.rewardAmount = it->get<double>();
                } else if (k == "rewardName") {
                    if (!it->is_string())
                        r.fail(p, "expects a text");
                    else
                        out.adNetwork.rewardName = it->get<std::string>();
                } else if (k == "seed") {
                    // A number written with a fraction, such as 5.0, is stored as floating point
                    // and refused here.
                    if (!it->is_number_unsigned() && !it->is_number_integer())
                        r.fail(p, "expects an integer");
                    else
                        out.adNetwork.seed = it->get<uint64_t>();
                } else {
                    r.fail(p, "unknown key");
                }
            }
        }
    }
    // Runs after the ads section so that the variable wins over the file, and works without that
    // section. An empty variable counts as unset; a malformed one is reported and the file's key
    // stays.
    if (const char* env = std::getenv("RIDGELINE_AD_APP_KEY"); env && *env) {
        if (!isAppKey(env))
            r.fail("$.ads.appKey", "RIDGELINE_AD_APP_KEY is not 48 lowercase hexadecimal characters");
        else
            out.adAppKey = env;
    }

    if (j.contains("layers")) {
        const json& l = j["layers"];
        // The limit is the size of `layerNames`, which keeps the indexed writes below in bounds.
        if (!l.is_array() || l.size() > 32) {
            r.fail("$.layers", "expects an array of at most 32 layer names");
        } else {
            // The position in the array is the layer's index; a shorter array leaves the remaining
            // names as they were.
            for (size_t i = 0; i < l.size(); ++i) {
                if (!l[i].is_string())
                    r.fail("$.layers[" + std::to_string(i) + "]", "expects a text");
                else
                    out.layerNames[i] = l[i].get<std::string>();
            }
        }
    }
    if (j.contains("sceneLoad")) {
        const json& s = j["sceneLoad"];
        if (!s.is_object())
            r.fail("$.sceneLoad", "expects an object");
        else
            r.number(s, "minimumSeconds", "$.sceneLoad", out.minimumLoadSeconds, 0, 600);
    }
    // Compares with the count taken on entry, so faults the caller had already collected do not
    // make this load fail.
    return errors.size() == before;
}

} // namespace rl::app
