/*
 * Recorder and Replayer are two drivers of the same frame loop, joined by a text with one JSON
 * object per line. The Recorder gathers actions through taps and callbacks, and its beforeStep
 * writes them under the count of the frame that has just ended. parseRecordText turns such a text
 * into a Record, checking each line so that the Replayer can read the actions without checking
 * their types again. The Replayer applies them at the same counts: those from inside a frame in
 * lateTick, the rest in beforeStep. Both compute a Checkpoints hash in afterStep, one to store it
 * and the other to compare it, so the two must call enterFrame and leaveFrame at matching points.
 */
#include "main/record.h"

#include "main/script.h"
#include "mission/game_manager.h"
#include "platform/app/app.h"
#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/scene/scene_json.h"
#include "platform/shooter/shooter.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace rl::main {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The standard offset basis and prime of 64-bit FNV-1a. Changing either one makes the data hashes
// and checkpoints of existing records disagree with new ones.
constexpr uint64_t kFnvBasis = 14695981039346656037ull, kFnvPrime = 1099511628211ull;
constexpr size_t kMaxName = 256;     // an axis, button or object path, in bytes
constexpr size_t kMaxLineDepth = 72; // a frame line holds steps of up to 64 levels
// The steps that may stand in a record as {"step": ...}. checkAction refuses others, because what
// reaches the Input class is recorded as the single calls it received.
constexpr const char* kSteps[] = {"click", "call", "set", "dump", "list", "teleport", "store", "timescale", "quit"};

// Takes the running hash and returns the next one, so that several pieces can be chained. The xor
// comes before the multiplication, which is what makes it FNV-1a.
uint64_t fnv(uint64_t h, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * kFnvPrime;
    return h;
}
// Adds one closing byte after the text, so that the pieces "ab", "c" and "a", "bc" do not run
// together into the same hash.
uint64_t fnv(uint64_t h, std::string_view s) { return fnv(fnv(h, s.data(), s.size()), "", 1); }
// Hashes the bytes of the value as they lie in memory, so the width of its type counts: passing a
// 32-bit value as a 64-bit one changes the checkpoint.
template <class T> uint64_t fnvValue(uint64_t h, T v) { return fnv(h, &v, sizeof v); }

std::string hex(uint64_t v) {
    // Sixteen digits and the terminator. The zero padding keeps the length fixed, which isHash
    // relies on.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
    return buf;
}

bool isHash(const json& j) {
    if (!j.is_string()) return false;
    const auto& s = j.get_ref<const std::string&>();
    return s.size() == 16 &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The one trace event a record keeps: the bot's notes, which a replay writes again.
constexpr const char* kNotedEvent = "bot";
constexpr size_t kMaxNoteBytes = 16384;

// A trace event's fields as the log encodes them: ",\"key\":value" pairs,
// on one line, shallow, and nothing else (a record is outside input: it must
// not forge other events into the trace).
bool isEncodedFields(const std::string& f) {
    if (f.empty()) return true;
    if (f.size() > kMaxNoteBytes || f[0] != ',') return false;
    int depth = 0;
    for (unsigned char c : f) {
        // A raw line break or other control character would split the event's line in the trace.
        if (c < 0x20) return false;
        if (c == '[' || c == '{') ++depth;
        if (depth > 4) return false;
    }
    // The leading comma is dropped and braces are added, so `,"a":1` is parsed as `{"a":1}`. Text
    // that closes the object early, such as `,"a":1},{"b":2`, leaves something behind the first
    // object and fails. The last argument turns off exceptions: a failed parse gives a discarded
    // value, which is not an object.
    const json parsed = json::parse("{" + f.substr(1) + "}", nullptr, false);
    return parsed.is_object();
}

bool isName(const json& j) {
    return j.is_string() && !j.get_ref<const std::string&>().empty() &&
           j.get_ref<const std::string&>().size() <= kMaxName;
}

bool isFloat(const json& j) {
    float ignored;
    return j.is_number() && scene::jsonToFloat(j, ignored);
}

bool isInt32(const json& j) {
    // Unsigned values are tested first, because is_number_integer is true for them too. Read as
    // int64_t, 18446744073709551615 would become -1 and pass the range test below.
    if (j.is_number_unsigned()) return j.get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX);
    return j.is_number_integer() && j.get<int64_t>() >= INT32_MIN && j.get<int64_t>() <= INT32_MAX;
}

bool isUnsigned(const json& j, uint64_t hi) {
    // The sign is tested before the conversion, so a negative number cannot wrap to a large one. A
    // null, which callers pass for a missing key, is no number and fails.
    return (j.is_number_unsigned() || (j.is_number_integer() && j.get<int64_t>() >= 0)) && j.get<uint64_t>() <= hi;
}

// "" or what is wrong with one action of a frame line.
std::string checkAction(const json& a) {
    if (a.is_object()) {
        if (a.size() != 1 || !a.contains("step")) return "an object action is {\"step\": STEP}";
        const json& s = a["step"];
        Script one;
        std::string e;
        // The script parser itself judges the step, wrapped as a script of one step. The message
        // is cut after its first ']', to drop an index that means nothing here. Without a ']' the
        // find gives npos, npos + 1 wraps to 0, and the whole message stays.
        if (!parseScript(json{{"steps", json::array({s})}}, "", one, e)) return "step" + e.substr(e.find(']') + 1);
        const std::string action = actionOf(s);
        if (std::find(std::begin(kSteps), std::end(kSteps), action) == std::end(kSteps))
            return "a recorded step acts outside the Input class; '" + action + "' does not";
        // Recorder::onStep removes both keys, since the line's "f" already says when the step
        // runs.
        if (s.contains("at") || s.contains("frame")) return "a recorded step takes its frame from its line";
        return "";
    }
    // From here on the action is a non-empty array that starts with a string. Replayer::apply
    // relies on that when it reads a[0], also when it looks ahead to the next action.
    if (!a.is_array() || a.empty() || !a[0].is_string()) return "an action is [KIND, ...] or {\"step\": STEP}";
    const std::string kind = a[0].get<std::string>();
    // In the branches below the size is tested before an argument is read, because indexing a
    // const JSON array past its end is undefined.
    if (kind == "axis" || kind == "delta")
        return a.size() == 3 && isName(a[1]) && isFloat(a[2]) ? "" : "expects [\"" + kind + "\", NAME, NUMBER]";
    if (kind == "tap") return a.size() == 2 && isInt32(a[1]) ? "" : "expects [\"tap\", KEYCODE]";
    if (kind == "key")
        return a.size() == 3 && isInt32(a[1]) && a[2].is_boolean() ? "" : "expects [\"key\", KEYCODE, true|false]";
    if (kind == "button")
        return a.size() == 3 && isName(a[1]) && a[2].is_boolean() ? "" : "expects [\"button\", NAME, true|false]";
    // The index may be left out and then means 0, the first button with that path.
    if (kind == "press")
        return (a.size() == 2 || (a.size() == 3 && isUnsigned(a[2], INT32_MAX))) && isName(a[1])
                   ? ""
                   : "expects [\"press\", OBJECT-PATH, INDEX]";
    if (kind == "ad") {
        const bool ok = a.size() == 2 && a[1].is_string() && (a[1] == "banner" || a[1] == "full" || a[1] == "close");
        return ok ? "" : "expects [\"ad\", \"banner\" | \"full\" | \"close\"]";
    }
    if (kind == "background") return a.size() == 1 ? "" : "expects [\"background\"]";
    if (kind == "fail")
        return a.size() == 3 && a[1].is_string() && isUnsigned(a[2], 255) ? "" : "expects [\"fail\", TEXT, CODE]";
    if (kind == "note")
        return a.size() == 3 && a[1] == kNotedEvent && a[2].is_string() && isEncodedFields(a[2].get_ref<const std::string&>())
                   ? ""
                   : "expects [\"note\", \"bot\", FIELDS] with the fields of one trace event";
    return "unknown action '" + kind + "'";
}

std::string checkHeader(const json& h, RecordHeader& out) {
    // The type is tested first because value() throws when called on anything but an object.
    if (!h.is_object() || h.value("record", json()) != "ridgeline")
        return "is not a Ridgeline record (its first line is {\"record\": \"ridgeline\", ...})";
    if (!isUnsigned(h.value("format", json()), INT32_MAX)) return "the header has no format number";
    // The format is compared before the other keys are looked at, so a record of another format is
    // reported as such and not as one with an unknown key.
    if (h["format"].get<uint64_t>() != kRecordFormat)
        return "is a record of format " + h["format"].dump() + "; this build reads format " +
               std::to_string(kRecordFormat);
    for (auto it = h.begin(); it != h.end(); ++it) {
        static const char* known[] = {"record", "format",   "version", "data",       "seed", "dt",
                                      "scene",  "devBuild", "window",  "checkEvery", "store"};
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return it.key() == k; }) ==
            std::end(known))
            return "header: unknown key '" + it.key() + "'";
    }
    if (!h.contains("version") || !h["version"].is_string() ||
        h["version"].get_ref<const std::string&>().size() > kMaxName)
        return "header: version: expects the recording build's version";
    if (!h.contains("data") || !isHash(h["data"])) return "header: data: expects a hash of 16 hex digits";
    if (!h.contains("seed") || !isUnsigned(h["seed"], UINT64_MAX)) return "header: seed: expects a whole number";
    // Written as a negated range test, so that a value that compares false with both limits is
    // refused as well.
    if (!h.contains("dt") || !h["dt"].is_number() ||
        !(h["dt"].get<double>() >= kMinDt && h["dt"].get<double>() <= kMaxDt))
        return "header: dt: expects seconds from " + core::formatGeneral(kMinDt) + " to " + core::formatGeneral(kMaxDt);
    if (!h.contains("scene") || !h["scene"].is_string() || h["scene"].get_ref<const std::string&>().size() > kMaxName)
        return "header: scene: expects a scene name or \"\"";
    if (!h.value("devBuild", json()).is_boolean() || !h.value("window", json()).is_boolean())
        return "header: devBuild and window: expect true or false";
    // Zero is refused because checkEvery is the divisor in both afterStep methods.
    if (!h.contains("checkEvery") || !isUnsigned(h["checkEvery"], kMaxFrames) || h["checkEvery"].get<uint64_t>() == 0)
        return "header: checkEvery: expects a number of frames";
    if (!h.contains("store") || !h["store"].is_object()) return "header: store: expects {\"KEY\": integer, ...}";
    // The checks above leave `out` untouched. A bad store value below returns with it partly
    // filled.
    out = {};
    for (auto it = h["store"].begin(); it != h["store"].end(); ++it) {
        if (!isInt32(*it)) return "header: store." + it.key() + ": expects a 32-bit integer";
        out.store.emplace_back(it.key(), it->get<int32_t>());
    }
    out.version = h["version"].get<std::string>();
    out.data = h["data"].get<std::string>();
    out.seed = h["seed"].get<uint64_t>();
    out.dt = h["dt"].get<double>();
    out.scene = h["scene"].get<std::string>();
    out.devBuild = h["devBuild"].get<bool>();
    out.window = h["window"].get<bool>();
    out.checkEvery = h["checkEvery"].get<uint64_t>();
    return "";
}

// "" or what is wrong with a frame line; `after` is the previous line's frame (or none).
std::string checkFrame(const json& j, std::optional<uint64_t> after, RecordFrame& out) {
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "f" && it.key() != "dt" && it.key() != "late" && it.key() != "do" && it.key() != "check")
            return "unknown key '" + it.key() + "'";
    // The caller has made sure that "f" is there; reading a missing key of a const object would be
    // undefined.
    if (!isUnsigned(j["f"], kMaxFrames)) return "f: expects a frame number up to " + std::to_string(kMaxFrames);
    out.frame = j["f"].get<uint64_t>();
    // Frames must rise strictly, so a second line for frame 5 is refused. The Replayer takes at
    // most one line for each count and would find the second one left behind.
    if (after && out.frame <= *after)
        return "frame " + std::to_string(out.frame) + " comes after frame " + std::to_string(*after);
    if (j.contains("dt")) {
        // Unlike the header's delta, a frame's delta may be 0; the lower limit kMinDt does not
        // apply here.
        if (!j["dt"].is_number() || !(j["dt"].get<double>() >= 0 && j["dt"].get<double>() <= kMaxDt))
            return "dt: expects seconds from 0 to " + core::formatGeneral(kMaxDt);
        out.dt = j["dt"].get<double>();
    }
    for (const char* list : {"late", "do"}) {
        if (!j.contains(list)) continue;
        const json& l = j[list];
        // An empty list is refused; the Recorder leaves the key out when it has no actions for it.
        if (!l.is_array() || l.empty()) return std::string(list) + ": expects a list of actions";
        for (size_t i = 0; i < l.size(); ++i)
            if (std::string e = checkAction(l[i]); !e.empty())
                return std::string(list) + "[" + std::to_string(i) + "]: " + e;
        (std::string(list) == "late" ? out.late : out.did).assign(l.begin(), l.end());
    }
    if (j.contains("check")) {
        if (!isHash(j["check"])) return "check: expects a hash of 16 hex digits";
        out.check = j["check"].get<std::string>();
    }
    return "";
}

std::string lineError(const std::string& file, size_t line, const std::string& what) {
    return file + ": line " + std::to_string(line) + ": " + what;
}

// The buttons at `path`, in scene order, inactive ones too: the path and an
// index among them name a button even where siblings share a name.
std::vector<ui::Button*> buttonsAt(core::World& world, const std::string& path) {
    // The Recorder uses this list to find a button's index and the Replayer to turn the index back
    // into a button. The two agree as long as both walk the roots and their children in the same
    // order.
    std::vector<ui::Button*> all, out;
    for (auto& r : world.roots())
        r->getComponentsInChildren(all, true);
    for (ui::Button* b : all)
        if (b->object().path() == path) out.push_back(b);
    return out;
}

} // namespace

std::string gameVersion() {
#ifdef RL_VERSION
    return std::string("ridgeline ") + RL_VERSION;
#else
    return "ridgeline (development build)";
#endif
}

std::string hashData(const fs::path& root, std::string& error) {
    std::error_code ec;
    std::vector<std::pair<std::string, fs::path>> files;
    // An error while opening or advancing the walk ends the loop as the end iterator does. The
    // test after it tells the two apart, so a folder read only in part gets no hash.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            files.emplace_back(fs::relative(it->path(), root, ec).generic_string(), it->path());
    if (ec) {
        error = "cannot read the game data " + root.string() + ": " + ec.message();
        return "";
    }
    // The order of a directory walk is not specified, so the files are sorted first. The names are
    // relative and use forward slashes, which keeps the place of the root folder out of the hash.
    std::sort(files.begin(), files.end());
    uint64_t h = kFnvBasis;
    std::vector<char> buf(1 << 16);
    for (const auto& [name, path] : files) {
        h = fnv(h, name);
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "cannot read " + path.string() + ": " + std::strerror(errno);
            return "";
        }
        // The last read of a file usually comes up short and sets the fail state, but its bytes
        // still count. For a file of 70000 bytes the first read takes 65536, the second fails with
        // 4464 that are hashed, and the third gets none and ends the loop.
        while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
            h = fnv(h, buf.data(), static_cast<size_t>(in.gcount()));
    }
    return hex(h);
}

bool parseRecordText(std::string_view text, const std::string& file, Record& out, std::string& error) {
    out = {};
    if (text.empty()) {
        error = file + ": is empty, not a record";
        return false;
    }
    if (text.size() > kMaxRecordBytes) {
        error = file + ": is larger than a record can be (" + std::to_string(kMaxRecordBytes >> 20) + " MiB)";
        return false;
    }
    size_t lineNo = 0, pos = 0;
    // A record is one header, then frame lines, then one end line. These two flags hold how far
    // the parse has come, and `last` holds the frame of the previous line for the order checks.
    bool header = false, ended = false;
    std::optional<uint64_t> last;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        const bool complete = nl != std::string_view::npos;
        std::string_view line = text.substr(pos, complete ? nl - pos : std::string_view::npos);
        pos = complete ? nl + 1 : text.size();
        ++lineNo;
        // Empty lines are skipped wherever they stand, but they have been counted, so messages
        // still give the line number an editor shows.
        if (line.empty()) continue;
        if (ended) {
            error = lineError(file, lineNo, "nothing may follow the end line");
            return false;
        }
        // The Recorder closes each line with a line break, so a last line without one was not
        // written to its end. It is refused even if its text would parse.
        if (!complete) {
            error = lineError(file, lineNo, "is cut off (the file is truncated)");
            return false;
        }
        json j;
        if (std::string what = scene::parseJsonText(line, j, kMaxLineDepth); !what.empty()) {
            error = lineError(file, lineNo, what);
            return false;
        }
        if (!header) {
            if (std::string e = checkHeader(j, out.header); !e.empty()) {
                error = lineError(file, lineNo, e);
                return false;
            }
            header = true;
            continue;
        }
        if (!j.is_object()) {
            error = lineError(file, lineNo, "expects an object ({\"f\": FRAME, ...} or {\"end\": FRAME, ...})");
            return false;
        }
        if (j.contains("end")) {
            // A missing "code" becomes null and fails the range test. With the size fixed at two,
            // no other key can stand beside them.
            if (j.size() != 2 || !isUnsigned(j["end"], kMaxFrames) || !isUnsigned(j.value("code", json()), 255)) {
                error = lineError(file, lineNo, "the end line is {\"end\": FRAME, \"code\": EXIT-CODE}");
                return false;
            }
            out.endFrame = j["end"].get<uint64_t>();
            out.endCode = j["code"].get<int>();
            // The end may carry the same frame as the last line, because finish() writes the
            // remaining actions and the end line under one count.
            if (last && out.endFrame < *last) {
                error = lineError(file, lineNo,
                                  "the run ends on frame " + std::to_string(out.endFrame) + ", before its frame " +
                                      std::to_string(*last));
                return false;
            }
            ended = true;
            continue;
        }
        if (!j.contains("f")) {
            error = lineError(file, lineNo, "expects a frame line {\"f\": FRAME, ...}");
            return false;
        }
        RecordFrame f;
        if (std::string e = checkFrame(j, last, f); !e.empty()) {
            error = lineError(file, lineNo, e);
            return false;
        }
        last = f.frame;
        out.frames.push_back(std::move(f));
    }
    // Reached when the text holds nothing but line breaks.
    if (!header) {
        error = file + ": is empty, not a record";
        return false;
    }
    // A run that stopped before finish() leaves whole lines but no end line, and is refused here.
    if (!ended) {
        error = file + ": is truncated: it stops at line " + std::to_string(lineNo) + " without its end line";
        return false;
    }
    return true;
}

bool loadRecord(const std::string& file, Record& out, std::string& error) {
    std::error_code ec;
    // On some systems a folder can be opened as a stream that then yields nothing, which would be
    // reported as an empty record.
    if (fs::is_directory(file, ec)) {
        error = file + ": is a folder, not a record";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file + ": cannot read the record: " + std::strerror(errno);
        return false;
    }
    // Up to the limit and a byte more: a huge file is refused without taking it all in.
    std::string text;
    std::vector<char> buf(1 << 16);
    // Reading goes block by block, so the text can pass the limit by up to 64 KiB. That is enough
    // for parseRecordText to refuse it by size.
    while (text.size() <= kMaxRecordBytes &&
           (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0))
        text.append(buf.data(), static_cast<size_t>(in.gcount()));
    return parseRecordText(text, file, out, error);
}

// ---- Checkpoints --------------------------------------------------------------------------

Checkpoints::Checkpoints() : lines_(kFnvBasis) {
    // The listener may run on another thread than the one stepping the world, hence the atomic
    // flag and the mutex. The hash builds up over the whole run and depends on the order of the
    // lines, so one differing line makes later checkpoints differ too.
    listener_ = core::log::addListener([this](std::string_view text, bool isError) {
        if (!inFrame_) return;
        std::lock_guard lock(mutex_);
        lines_ = fnv(fnvValue(lines_, isError), text);
    });
}

// The listener holds `this` and must be gone before the object is.
Checkpoints::~Checkpoints() { core::log::removeListener(listener_); }

std::string Checkpoints::hash(app::Engine& engine) {
    uint64_t h;
    {
        // Works on a copy. The running hash of the lines stays as it was, so taking a checkpoint
        // does not affect the next one.
        std::lock_guard lock(mutex_);
        h = lines_;
    }
    const core::Time& t = engine.world().time();
    h = fnvValue(h, t.frameCount);
    // The clock, the time scale and the position enter as raw bits, so the smallest rounding
    // difference shows, and 0.0 and -0.0 count as different.
    h = fnvValue(h, std::bit_cast<uint64_t>(t.unscaledTime));
    h = fnvValue(h, std::bit_cast<uint32_t>(t.timeScale));
    h = fnv(h, engine.scenes().activeName());
    // Without a player, as in a menu, nothing is added for the position.
    if (auto* motor = engine.world().findComponent<shooter::PlayerMotor>()) {
        const math::Vec3 p = motor->object().transform().position();
        for (float v : {p.x, p.y, p.z})
            h = fnvValue(h, std::bit_cast<uint32_t>(v));
    }
    return hex(h);
}

// ---- Recorder -----------------------------------------------------------------------------

Recorder::Recorder(app::Engine& engine, RecordHeader header)
    : engine_(engine), header_(std::move(header)), lastDt_(header_.dt) {
    // The taps hold `this`, so the recorder must outlive their use; the destructor replaces them
    // with empty ones.
    input::TouchInput::setFeedTap([this](input::TouchInput::Feed kind, const std::string& name, int code, float value) {
        using F = input::TouchInput::Feed;
        switch (kind) {
        case F::Axis:
            note(json::array({"axis", name, value}));
            break;
        case F::AxisDelta:
            note(json::array({"delta", name, value}));
            break;
        case F::PressKey:
            note(json::array({"tap", code}));
            break;
        case F::Key:
            // Keys and buttons deliver their state as a float. It is stored as a boolean, the form
            // checkAction demands.
            note(json::array({"key", code, value != 0}));
            break;
        case F::Button:
            note(json::array({"button", name, value != 0}));
            break;
        }
    });
    ui::Button::setPressTap([this](ui::Button& b) {
        // A press made by a step comes back when the replay runs that step. Noting it as well
        // would press the button twice.
        if (inStep_) return;
        const std::string path = b.object().path();
        const std::vector<ui::Button*> same = buttonsAt(engine_.world(), path);
        const auto at = std::find(same.begin(), same.end(), &b) - same.begin();
        // For two siblings with the path "Menu/Item", the first is written as ["press",
        // "Menu/Item"] and the second as ["press", "Menu/Item", 1].
        note(at == 0 ? json::array({"press", path}) : json::array({"press", path, at}));
    });
    // The bot's notes are part of the trace a replay must match, and the bot does not play in a replay.
    core::log::setTraceTap(kNotedEvent, [this](std::string_view, std::string_view fields) {
        note(json::array({"note", kNotedEvent, std::string(fields)}));
    });
}

Recorder::~Recorder() {
    input::TouchInput::setFeedTap({});
    ui::Button::setPressTap({});
    core::log::setTraceTap(kNotedEvent, {});
}

void Recorder::note(json action) { (inFrame_ ? late_ : pending_).push_back(std::move(action)); }

bool Recorder::open(const std::string& file, std::string& error) {
    file_ = file;
    out_.open(file, std::ios::binary | std::ios::trunc);
    if (!out_) {
        error = "cannot write the record " + file + ": " + std::strerror(errno);
        return false;
    }
    // An ordered object keeps the keys as listed, so the line starts with "record"; a plain json
    // object would sort them.
    nlohmann::ordered_json store = nlohmann::ordered_json::object();
    for (const auto& [k, v] : header_.store)
        store[k] = v;
    nlohmann::ordered_json h = {{"record", "ridgeline"},
                                {"format", kRecordFormat},
                                {"version", header_.version},
                                {"data", header_.data},
                                {"seed", header_.seed},
                                {"dt", header_.dt},
                                {"scene", header_.scene},
                                {"devBuild", header_.devBuild},
                                {"window", header_.window},
                                {"checkEvery", header_.checkEvery},
                                {"store", store}};
    out_ << h.dump() << '\n';
    return static_cast<bool>(out_);
}

void Recorder::writeLine(bool force) {
    // Runs between frames, so the count is that of the frame just ended. With the count at 7,
    // "late" holds what was done inside frame 7, "do" what followed it, and "check" the hash taken
    // right after it, all under "f": 7.
    const uint64_t frame = engine_.world().time().frameCount;
    // A frame in which nothing happened gets no line.
    if (pending_.empty() && late_.empty() && !check_ && !force) return;
    nlohmann::ordered_json line = {{"f", frame}};
    if (force) line["dt"] = lastDt_;
    if (!late_.empty()) line["late"] = std::move(late_);
    if (!pending_.empty()) line["do"] = std::move(pending_);
    if (check_) line["check"] = *check_;
    out_ << line.dump() << '\n';
    // The lists may have been moved out above, so they are made empty arrays again for the next
    // frame.
    pending_ = json::array();
    late_ = json::array();
    check_.reset();
}

int Recorder::beforeStep(double& dt) {
    // The delta is written only when it changes. If the header says 0.016 and the steps get 0.016,
    // 0.02 and 0.02, only the second step writes a "dt"; the Replayer keeps a value until the next
    // one.
    const bool dtChanged = dt != lastDt_;
    lastDt_ = dt;
    // Must follow the update of lastDt_, which it writes out, and come before the flags below,
    // since it closes the time between two frames.
    writeLine(dtChanged);
    checks_.enterFrame();
    inFrame_ = true;
    return kExitOk;
}

void Recorder::afterStep() {
    checks_.leaveFrame();
    inFrame_ = false;
    const uint64_t frame = engine_.world().time().frameCount;
    // Taken now, before any action between the frames changes the world, and held until the next
    // writeLine. The count is still the same then, so the hash lands on the line of its own frame.
    if (frame % header_.checkEvery == 0) check_ = checks_.hash(engine_);
}

void Recorder::onStep(const json& step) {
    json s = step;
    s.erase("at");
    s.erase("frame");
    // Noted before the step runs, so that an error of the step follows it in the list, where
    // apply() looks for it.
    note({{"step", std::move(s)}});
    inStep_ = true;
}

void Recorder::onStepFailed(const std::string& text, int code) { note(json::array({"fail", text, code})); }

void Recorder::onWindowAction(const json& action) { note(action); }

bool Recorder::finish(int code, std::string& error) {
    // A second call changes nothing and reports success, so the end line is written once.
    if (finished_) return true;
    finished_ = true;
    // No step follows, so only waiting actions and a waiting checkpoint can make a line here,
    // never a changed delta.
    writeLine(false);
    out_ << nlohmann::ordered_json{{"end", engine_.world().time().frameCount}, {"code", code}}.dump() << '\n';
    out_.close();
    // Tested after close(), which flushes the buffer; a full disk may not show before that.
    if (out_.fail()) {
        error = "could not write all of the record " + file_;
        return false;
    }
    return true;
}

// ---- Replayer -----------------------------------------------------------------------------

Replayer::Replayer(app::Engine& engine, const Record& record, std::string file)
    : engine_(engine), record_(record), file_(std::move(file)), dt_(record.header.dt) {
    // Indexed by frame because afterStep looks for a frame's hash before beforeStep plays that
    // frame's line.
    for (const RecordFrame& f : record_.frames)
        if (f.check) checks_[f.frame] = *f.check;
    engine_.world().addSystem(this);
}

Replayer::~Replayer() { engine_.world().removeSystem(this); }

// With an end frame of 0 this holds at once, for a run that ended before its first step.
bool Replayer::done() const { return diverged_ || engine_.world().time().frameCount >= record_.endFrame; }

int Replayer::diverge(const std::string& what) {
    diverged_ = true;
    core::log::error("ridgeline: the replay of " + file_ + " left its record " + what);
    return kExitStep;
}

// Returns kExitOk to go on, or the code the run must end with. It gets the list and an index
// instead of one action, because a failing step has to look at its successor.
int Replayer::apply(const std::vector<json>& did, size_t i, uint64_t frame) {
    using input::TouchInput;
    const json& a = did[i];
    if (a.is_object()) {
        // A step that failed in the recorded run fails again; its error line follows in the record.
        const json& s = a["step"];
        if (std::string e = runStep(engine_, s); !e.empty()) {
            // A failure is expected only when a "fail" action comes next. Then kExitOk is returned
            // here, and that next action writes the recorded error and returns the recorded code.
            if (i + 1 >= did.size() || !did[i + 1].is_array() || did[i + 1][0] != "fail")
                return diverge("at frame " + std::to_string(frame) + ": the step " + s.dump() + " fails here (" + e +
                               ")");
        }
        return kExitOk;
    }
    const std::string kind = a[0].get<std::string>();
    if (kind == "axis")
        TouchInput::setAxis(a[1].get<std::string>(), a[2].get<float>());
    else if (kind == "delta")
        TouchInput::addAxisDelta(a[1].get<std::string>(), a[2].get<float>());
    else if (kind == "tap")
        TouchInput::pressKey(a[1].get<int>());
    else if (kind == "key")
        TouchInput::setKey(a[1].get<int>(), a[2].get<bool>());
    else if (kind == "button")
        TouchInput::setButton(a[1].get<std::string>(), a[2].get<bool>());
    else if (kind == "press") {
        const std::string path = a[1].get<std::string>();
        const size_t at = a.size() > 2 ? a[2].get<size_t>() : 0;
        const std::vector<ui::Button*> same = buttonsAt(engine_.world(), path);
        // The path is gone or fewer buttons share it than in the recording, so the scene is no
        // longer the same.
        if (at >= same.size())
            return diverge("at frame " + std::to_string(frame) + ": there is no button '" + path + "' to press");
        same[at]->press();
    } else if (kind == "ad") {
        if (a[1] == "banner")
            engine_.ads().clickBanner();
        else if (a[1] == "full")
            engine_.ads().clickFullScreen();
        else
            engine_.ads().closeFullScreen();
    } else if (kind == "background") {
        // Without a game manager the action does nothing.
        if (game::GameManager* gm = game::GameManager::instance.get()) gm->PauseInBackground();
    } else if (kind == "fail") {
        core::log::error(a[1].get<std::string>());
        return a[2].get<int>();
    } else if (kind == "note") {
        core::log::traceEncoded(kNotedEvent, a[2].get<std::string>());
    }
    return kExitOk;
}

void Replayer::lateTick(core::World& world) {
    const uint64_t frame = world.time().frameCount;
    // Once an action has returned a code or the replay has left its record, nothing more is played
    // inside a frame.
    if (diverged_ || lateCode_ || cursor_ >= record_.frames.size()) return;
    const RecordFrame& f = record_.frames[cursor_];
    if (f.frame != frame || lateDone_) return;
    // Set even when the line has no late actions, and it keeps a second tick in the same frame
    // from repeating them. beforeStep clears it when it moves to the next line.
    lateDone_ = true;
    // A tick cannot return an exit code, so the first one that is not zero stops the loop and
    // waits in lateCode_ for beforeStep.
    for (size_t i = 0; i < f.late.size() && !lateCode_; ++i)
        lateCode_ = apply(f.late, i, frame);
}

int Replayer::beforeStep(double& dt) {
    if (diverged_) return kExitStep;
    if (lateCode_) return lateCode_;
    const uint64_t frame = engine_.world().time().frameCount;
    // The cursor's line belongs to a count already past, so its actions can no longer be played at
    // their place.
    if (cursor_ < record_.frames.size() && record_.frames[cursor_].frame < frame)
        return diverge("at frame " + std::to_string(frame) + ": its frame " +
                       std::to_string(record_.frames[cursor_].frame) + " went by unplayed");
    if (cursor_ < record_.frames.size() && record_.frames[cursor_].frame == frame) {
        const RecordFrame& f = record_.frames[cursor_];
        // lateTick should have played these while the frame ran. If it did not, they were missed,
        // and going on would give another run.
        if (!f.late.empty() && !lateDone_)
            return diverge("at frame " + std::to_string(frame) + ": the frame ended before its actions inside it");
        // Holds for the coming step and those after it until another line brings a new delta.
        if (f.dt) dt_ = *f.dt;
        for (size_t i = 0; i < f.did.size(); ++i)
            if (int code = apply(f.did, i, frame); code != kExitOk) return code;
        ++cursor_;
        lateDone_ = false;
    }
    // The window quits when its run ends, whatever ended it; a headless replay of it does too.
    if (record_.header.window && frame >= record_.endFrame) app::quit();
    // The caller's own delta is replaced, so the clock advances by the recorded amounts.
    dt = dt_;
    // Comes after the actions, so that lines they log stay out of the hash, as they did in the
    // recording.
    hashes_.enterFrame();
    return kExitOk;
}

void Replayer::afterStep() {
    hashes_.leaveFrame();
    if (diverged_) return;
    const uint64_t frame = engine_.world().time().frameCount;
    if (frame % record_.header.checkEvery != 0) return;
    auto it = checks_.find(frame);
    // The record need not hold a hash for this count; then there is nothing to compare.
    if (it == checks_.end()) return;
    if (hashes_.hash(engine_) != it->second) {
        // Names the last count that agreed, which narrows the search: with a checkpoint each 60
        // frames, agreement at 120 and a difference at 180 put the cause after frame 120. The code
        // diverge() returns is dropped here, and the next beforeStep returns kExitStep because of
        // the flag.
        diverge("after frame " + std::to_string(matched_) + ": its checkpoint at frame " + std::to_string(frame) +
                " differs");
        return;
    }
    matched_ = frame;
}

} // namespace rl::main
