// Record and replay through the executable: a recorded run plays back to the
// same trace byte for byte, and a record that is not this build's, that
// drifts from its run, or that is broken is told, never played on silently.
#include "support/run_game.h"
#include "support/test_game.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/wait.h>

namespace rl::test {
namespace {

// Binary mode keeps the bytes as they are for the exact comparisons below. A missing file reads as
// empty, so a test that needs content has to check for it.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs `ridgeline --headless args`; its exit code, and its standard error in `err`.
int runCapturingErrors(const std::string& args, std::string& err) {
    // The order of the redirections matters: 2>&1 first points standard error at the pipe, then
    // >/dev/null moves standard output alone away. The other way round, both would be discarded.
    const std::string cmd = std::string(RL_RIDGELINE_EXE) + " --headless " + args + " 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    err.clear();
    char buf[4096];
    // fread may fill only part of the buffer, so exactly n bytes are appended; the loop ends when
    // it returns 0.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        err.append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A final newline adds no empty entry and an empty text gives no entries, so size() can be
// compared directly with the number of lines a run printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// One recorded run, made once for the tests that tamper with its record.
struct Recorded {
    TempDir dir;
    // Members are initialised in declaration order, so dir has to stay above the two paths built
    // from it.
    fs::path record = dir.path / "run.rec";
    fs::path trace = dir.path / "recorded.jsonl";
    int code = -1;
    // The script runs during construction. gtest's ASSERT macros cannot be used in a constructor,
    // so the exit code is kept and each test asserts it before relying on the files.
    explicit Recorded(const std::string& script) {
        code = runHeadless("--script " + q(repoData() / "scripts" / script) + " --record " + q(record) + " --trace " +
                           q(trace));
    }
};

const Recorded& firefight() {
    // The first caller pays for the run and later callers get the same files, whatever order the
    // tests run in. The folder lives until the process ends, so tests change a copy of the text,
    // never the record itself.
    static Recorded r("firefight.json");
    return r;
}

class ReplayScript : public ::testing::TestWithParam<const char*> {};

// The firefight (aims, fire, teleport, clicks, dumps), the mission road (pause,
// set, call, failure, revive, replay) and the drive (held axes, keys).
TEST_P(ReplayScript, PlaysBackToTheSameTraceByteForByte) {
    // Holds a recording made for this parameter alone and keeps it alive while r refers to it.
    // emplace returns a reference to the stored object, so neither arm of the choice below copies
    // a Recorded.
    std::optional<Recorded> own;
    const Recorded& r = std::string(GetParam()) == "firefight.json" ? firefight() : own.emplace(GetParam());
    ASSERT_EQ(r.code, 0);
    TempDir out;
    ASSERT_EQ(runHeadless("--replay " + q(r.record) + " --trace " + q(out.path / "replayed.jsonl")), 0);
    const std::string recorded = readAll(r.trace), replayed = readAll(out.path / "replayed.jsonl");
    EXPECT_NE(recorded.find(R"("name":"GamePlay")"), std::string::npos) << "the run reaches a mission";
    EXPECT_EQ(recorded, replayed);
    // Quiet frames cost nothing: the lines are the header, the end, the checkpoints and the frames that did something.
    const std::string text = readAll(r.record);
    // Counts the lines that belong to a frame and, separately, the lines that carry actions.
    size_t frameLines = 0, busy = 0;
    for (const std::string& l : lines(text)) {
        frameLines += l.rfind("{\"f\":", 0) == 0;
        busy += l.find("\"do\":") != std::string::npos;
    }
    const auto events = lines(recorded);
    ASSERT_FALSE(events.empty());
    // Nine characters stand before the frame number on a trace line; stoull reads the digits and
    // stops at the first character that is not one.
    const uint64_t lastFrame = std::stoull(events.back().substr(9));
    // With 25 busy lines and a last frame of 600, at most 25 + 10 + 1 = 36 frame lines may exist:
    // the busy ones, a checkpoint every 60 frames and one to spare.
    EXPECT_LE(frameLines, busy + lastFrame / 60 + 1) << text.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(All, ReplayScript, ::testing::Values("firefight.json", "mission_road.json", "drive.json"));

// Rewrites the record's first line by replacing `from` with `to`.
std::string withHeader(const std::string& text, const std::string& from, const std::string& to) {
    // Only the text before the first newline is searched, so the same words further down stay
    // untouched. The newline itself is kept with the remainder.
    const size_t end = text.find('\n');
    std::string header = text.substr(0, end);
    const size_t at = header.find(from);
    // EXPECT notes the failure but carries on, as ASSERT needs a function returning void. The
    // check below then keeps replace from throwing on npos.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) header.replace(at, from.size(), to);
    return header + text.substr(end);
}

TEST(Replay, ARecordOfAnotherBuildIsRefusedAndSaysWhy) {
    const Recorded& r = firefight();
    ASSERT_EQ(r.code, 0);
    const std::string text = readAll(r.record);
    // The searched text is 8 characters long, so this is the index of the value's first character.
    // Replacing 16 characters with 16 keeps the header well-formed and changes only the value.
    const size_t data = text.find("\"data\":\"") + 8;
    std::string otherData = text;
    otherData.replace(data, 16, "0123456789abcdef");
    struct Case {
        const char* what;
        std::string record;
    } cases[] = {{"data", otherData}, {"version", withHeader(text, "\"version\":\"", "\"version\":\"older ")}};
    for (const Case& c : cases) {
        TempDir d;
        writeFile(d.path / "r.rec", c.record);
        std::string err;
        EXPECT_EQ(runCapturingErrors("--replay " + q(d.path / "r.rec") + " --trace " + q(d.path / "t.jsonl"), err), 2)
            << c.what;
        EXPECT_EQ(lines(err).size(), 1u) << err;
        EXPECT_NE(err.find("ridgeline: "), std::string::npos) << err;
        EXPECT_NE(err.find("would not play it the same"), std::string::npos) << err;
        // This holds both when no trace was written, which reads as empty, and when one was
        // written without a scene event.
        EXPECT_EQ(readAll(d.path / "t.jsonl").find("\"scene\""), std::string::npos) << c.what << ": nothing ran";
    }
}

TEST(Replay, ARunThatLeavesItsRecordIsStoppedAtTheCheckpointWhereItDiffers) {
    const Recorded& r = firefight();
    ASSERT_EQ(r.code, 0);
    std::string text = readAll(r.record);
    const std::string mark = "{\"f\":600,\"check\":\"";
    const size_t at = text.find(mark);
    ASSERT_NE(at, std::string::npos) << "a checkpoint every 60 frames";
    // A reference into text, so the assignment edits the record in place. '0' becomes '1' and
    // anything else becomes '0': the character is sure to change, while the line stays valid JSON.
    char& digit = text[at + mark.size()];
    digit = digit == '0' ? '1' : '0';
    TempDir d;
    writeFile(d.path / "r.rec", text);
    std::string err;
    // Code 3 marks a run that started and then went astray, where 2 marks a record refused before
    // it ran.
    EXPECT_EQ(runCapturingErrors("--replay " + q(d.path / "r.rec") + " --trace " + q(d.path / "t.jsonl"), err), 3);
    // Checkpoints are 60 frames apart, so 540 is the last one that still matched before the
    // altered one at 600.
    EXPECT_NE(err.find("left its record after frame 540: its checkpoint at frame 600 differs"), std::string::npos)
        << err;
    // Up to there it is the recorded run; then it stops instead of drifting on.
    const auto replayed = lines(readAll(d.path / "t.jsonl"));
    const auto recorded = lines(readAll(r.trace));
    // At least two lines are needed for the loop below to compare anything, since it leaves out
    // the last.
    ASSERT_GE(replayed.size(), 2u);
    ASSERT_LT(replayed.size(), recorded.size());
    // The last replayed line is the error that stopped the run, which the recording does not have;
    // everything before it must be equal.
    for (size_t i = 0; i + 1 < replayed.size(); ++i)
        ASSERT_EQ(replayed[i], recorded[i]) << i;
    EXPECT_NE(replayed.back().find("\"event\":\"error\""), std::string::npos) << replayed.back();
}

struct Broken {
    const char* name;
    std::string text;  // the whole record
    const char* error; // in the one error line
};

// gtest finds this overload through the argument's namespace and prints the case's short name in
// its messages instead of the struct's raw bytes.
void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

const std::string kHeader =
    R"({"record":"ridgeline","format":1,"version":"v","data":"0000000000000000","seed":1,"dt":0.016666666666666666,)"
    R"("scene":"","devBuild":false,"window":false,"checkEvery":60,"store":{}})"
    "\n";
// Appended to cases whose damage lies elsewhere, so that a missing end line is not what gets
// reported.
const std::string kEnd = "{\"end\":10,\"code\":0}\n";

// deep(3) gives "[[[]]]". The brackets balance, so the text is valid JSON and only its depth is at
// fault.
std::string deep(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

class ReplayBroken : public ::testing::TestWithParam<Broken> {};

// One body serves all the cases: exit code 2, a single error line that opens with the record's
// path, and within it the words the case expects.
TEST_P(ReplayBroken, IsRefusedWithOneClearLineBeforeAnythingRuns) {
    TempDir d;
    writeFile(d.path / "r.rec", GetParam().text);
    std::string err;
    EXPECT_EQ(runCapturingErrors("--replay " + q(d.path / "r.rec") + " --trace " + q(d.path / "t.jsonl"), err), 2);
    EXPECT_EQ(lines(err).size(), 1u) << err;
    EXPECT_EQ(err.rfind("ridgeline: " + (d.path / "r.rec").string() + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(GetParam().error), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(d.path / "t.jsonl") && readAll(d.path / "t.jsonl").find("scene") != std::string::npos);
}

// The number cases sit past type limits: 1e400 exceeds a double's 1.8e308, 1e39 fits a double but
// not a float's 3.4e38, and 1099511627776 is 2 to the 40th, too wide for 32 bits. The header_field
// case cuts the eight characters of "seed":1 out of the header and puts "seed":-1 in their place.
INSTANTIATE_TEST_SUITE_P(
    All, ReplayBroken,
    ::testing::Values(
        Broken{"empty", "", "is empty"}, Broken{"not_json", "hello\n", "line 1: is not valid JSON"},
        Broken{"other_file", "{\"steps\": []}\n" + kEnd, "line 1: is not a Ridgeline record"},
        Broken{"newer_format",
               R"({"record":"ridgeline","format":2})"
               "\n" +
                   kEnd,
               "format 2; this build reads format 1"},
        Broken{"header_field",
               kHeader.substr(0, kHeader.find("\"seed\":1")) + "\"seed\":-1" +
                   kHeader.substr(kHeader.find("\"seed\":1") + 8) + kEnd,
               "line 1: header: seed"},
        Broken{"no_end", kHeader + "{\"f\":3,\"do\":[[\"tap\",105]]}\n", "is truncated: it stops at line 2"},
        Broken{"cut_mid_line", kHeader + "{\"f\":3,\"do\":[[\"ta", "line 2: is cut off"},
        Broken{"frames_back", kHeader + "{\"f\":5,\"do\":[[\"tap\",1]]}\n{\"f\":5,\"do\":[[\"tap\",2]]}\n" + kEnd,
               "line 3: frame 5 comes after frame 5"},
        Broken{"unknown_action", kHeader + "{\"f\":1,\"do\":[[\"jump\"]]}\n" + kEnd, "do[0]: unknown action 'jump'"},
        Broken{"forged_event",
               kHeader + R"({"f":1,"late":[["note","bot","}\n{\"event\":\"quit\""]]})" "\n" + kEnd,
               "expects [\"note\", \"bot\", FIELDS]"},
        Broken{"note_of_another_event", kHeader + R"({"f":1,"late":[["note","scene",",\"name\":\"X\""]]})" "\n" + kEnd,
               "expects [\"note\", \"bot\", FIELDS]"},
        Broken{"input_as_step", kHeader + "{\"f\":1,\"do\":[{\"step\":{\"key\":105}}]}\n" + kEnd, "'key' does not"},
        Broken{"bad_step", kHeader + "{\"f\":1,\"do\":[{\"step\":{\"timescale\":1000}}]}\n" + kEnd, "timescale"},
        Broken{"number_too_big", kHeader + "{\"f\":1,\"dt\":1e400}\n" + kEnd, "outside the range of a double"},
        Broken{"axis_beyond_float", kHeader + "{\"f\":1,\"do\":[[\"axis\",\"Horizontal\",1e39]]}\n" + kEnd,
               "expects [\"axis\", NAME, NUMBER]"},
        Broken{"key_beyond_32_bits", kHeader + "{\"f\":1,\"do\":[[\"tap\",1099511627776]]}\n" + kEnd,
               "expects [\"tap\", KEYCODE]"},
        Broken{"frame_too_far", kHeader + "{\"f\":100000001}\n" + kEnd, "f: expects a frame number"},
        Broken{"deep_nesting", kHeader + "{\"f\":1,\"do\":[" + deep(100000) + "]}\n" + kEnd, "nests deeper than"},
        Broken{"after_the_end", kHeader + kEnd + "{\"f\":11}\n", "line 3: nothing may follow the end line"}));

// The bot plays inside frames (a world system's late tick) and presses the
// menus' buttons itself; the replay does both again at the same point of each
// frame, with no bot, and writes the bot's notes where the bot wrote them.
TEST(Replay, ABotMissionPlaysBackWithoutTheBot) {
    TempDir d;
    ASSERT_EQ(runHeadless("--bot --mission 1 --record " + q(d.path / "bot.rec") + " --trace " + q(d.path / "a.jsonl")),
              0)
        << "the bot wins mission 1";
    ASSERT_EQ(runHeadless("--replay " + q(d.path / "bot.rec") + " --trace " + q(d.path / "b.jsonl")), 0);
    const std::string recorded = readAll(d.path / "a.jsonl");
    // Shows that the run reached the mission, so the final comparison is not between two traces
    // that both ended early.
    EXPECT_NE(recorded.find("******* Level NO : 1"), std::string::npos);
    EXPECT_NE(recorded.find("\"event\":\"bot\""), std::string::npos) << "the bot notes what it does";
    EXPECT_NE(readAll(d.path / "bot.rec").find("\"late\":[[\"press\""), std::string::npos)
        << "the bot's menu presses are kept as done inside a frame";
    EXPECT_EQ(recorded, readAll(d.path / "b.jsonl"));
}

// A run in the window steps by the wall clock; its record keeps each frame's
// delta, so a headless replay plays the same frames. The window's own lines
// ("window: ...") are all the replay lacks.
TEST(Replay, AWindowRunPlaysBackHeadless) {
    VirtualDisplay display(170);
    if (display.pid <= 0) GTEST_SKIP() << "Xvfb is not installed";
    TempDir d;
    writeFile(d.path / "walk.json", R"({"steps": [{"store": {"_Level": 1}},
        {"at": 1.0, "axis": "Vertical", "value": 1, "for": 1.0}, {"at": 2.2, "aim": [30, -2]},
        {"fire": true}, {"at": 2.6, "fire": false}, {"key": 99}, {"at": 3.0, "click": "PauseButton"},
        {"at": 3.4, "click": "Resume"}]})");
    // The ASAN_OPTIONS setting matters only in a build with AddressSanitizer, where a leak report
    // at exit would turn the run's code nonzero and fail the assertion below.
    const std::string cmd = "DISPLAY=" + display.name + " ASAN_OPTIONS=detect_leaks=0 " + RL_RIDGELINE_EXE +
                            " --scene GamePlay --seconds 3.8 --script " + q(d.path / "walk.json") + " --data-dir " +
                            q(d.path / "store") + " --record " + q(d.path / "w.rec") + " --trace " +
                            q(d.path / "a.jsonl") + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string record = readAll(d.path / "w.rec");
    EXPECT_NE(record.find("\"window\":true"), std::string::npos);
    size_t deltas = 0;
    // A header laid out like kHeader above has a "dt" of its own, which this search counts too.
    // Reaching 2 then takes at least one frame line with its own delta.
    for (size_t at = record.find(",\"dt\":"); at != std::string::npos; at = record.find(",\"dt\":", at + 1))
        ++deltas;
    EXPECT_GE(deltas, 2u) << "the window's deltas are kept (a slow one is clamped at 0.1 s)";
    ASSERT_EQ(runHeadless("--replay " + q(d.path / "w.rec") + " --trace " + q(d.path / "b.jsonl")), 0);
    std::string recorded;
    // Filters out the window's own lines and gives each remaining one its newline back, so the
    // result can be compared with the replay's file as a whole.
    for (const std::string& l : lines(readAll(d.path / "a.jsonl")))
        if (l.find("\"text\":\"window: ") == std::string::npos) recorded += l + "\n";
    EXPECT_NE(recorded.find("\"event\":\"timescale\",\"value\":0"), std::string::npos) << "the pause was played";
    EXPECT_NE(recorded.find("\"event\":\"quit\""), std::string::npos) << "the window quits at its limit";
    EXPECT_EQ(recorded, readAll(d.path / "b.jsonl"));
}

// A run that ended on a failing step ends the same way in its replay: the
// same error line at the same frame, the same exit code.
TEST(Replay, ARunEndedByAFailingStepEndsTheSameWay) {
    TempDir d;
    // The key at 0.5 s gives the record an action to replay before the click at 1.0 s finds no
    // button and ends the run.
    writeFile(d.path / "fails.json", R"({"steps": [{"at": 0.5, "key": 105}, {"at": 1.0, "click": "NoSuchButton"}]})");
    ASSERT_EQ(runHeadless("--scene Consent --script " + q(d.path / "fails.json") + " --record " + q(d.path / "f.rec") +
                          " --trace " + q(d.path / "a.jsonl")),
              3);
    // A replay that drifts from its record also exits with 3, so the code alone does not prove the
    // same ending; the comparison of the traces does.
    ASSERT_EQ(runHeadless("--replay " + q(d.path / "f.rec") + " --trace " + q(d.path / "b.jsonl")), 3);
    const std::string recorded = readAll(d.path / "a.jsonl");
    EXPECT_NE(recorded.find("no active button named or labelled 'NoSuchButton'"), std::string::npos) << recorded;
    EXPECT_EQ(recorded, readAll(d.path / "b.jsonl"));
}

// The seed is already in the record's header, so one on the command line could contradict it. The
// option is refused with code 2, and the message names what to drop.
TEST(Replay, TakesTheRunFromItsRecordAlone) {
    const Recorded& r = firefight();
    std::string err;
    EXPECT_EQ(runCapturingErrors("--replay " + q(r.record) + " --seed 5", err), 2);
    EXPECT_NE(err.find("--replay takes the run from its record: drop --seed"), std::string::npos) << err;
}

} // namespace
} // namespace rl::test
