// The executable: exit codes, repeatable traces, durable writes.
#include "main/runner.h"
#include "support/recorder.h"
#include "support/run_game.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rl::test {
namespace {

using nlohmann::json;

// Gives an empty string when the file is missing or cannot be opened; nothing is thrown. The
// waiting loops further down rely on this, because they poll a trace the child may not have
// created yet.
std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int run(const std::string& args, std::string* out = nullptr) { return runHeadless(args, out); }

TEST(Runner, SameSeedScriptAndDataGiveTheSameTraceByteForByte) {
    TempDir a, b;
    fs::path demo = repoData() / "scripts" / "demo.json";
    ASSERT_EQ(run("--script " + q(demo) + " --data-dir " + q(a.path) + " --trace " + q(a.path / "t.jsonl")), 0);
    ASSERT_EQ(run("--script " + q(demo) + " --data-dir " + q(b.path) + " --trace " + q(b.path / "t.jsonl")), 0);
    std::string ta = readAll(a.path / "t.jsonl");
    // These two checks also give the comparison below its worth: readAll returns the same empty
    // text for two missing traces, and those would compare equal.
    EXPECT_NE(ta.find("\"event\":\"scene\",\"name\":\"GamePlay\""), std::string::npos) << "the demo reaches the game";
    EXPECT_NE(ta.find("banner loaded"), std::string::npos) << "callbacks from the SDK thread are in the trace";
    EXPECT_EQ(ta, readAll(b.path / "t.jsonl"));
}

TEST(Runner, TheMissionRoadScriptPlaysPauseFailureReviveAndReplay) {
    TempDir d;
    fs::path road = repoData() / "scripts" / "mission_road.json";
    std::string out;
    ASSERT_EQ(run("--script " + q(road) + " --data-dir " + q(d.path) + " --trace " + q(d.path / "t.jsonl"), &out), 0);
    std::string trace = readAll(d.path / "t.jsonl");
    // Mission 21 runs on the two-minute clock; health fails it ("3"), the
    // revive takes it back, vehicle damage ("1") ends it again, replay reloads.
    EXPECT_NE(out.find("******* Level NO : 21\n"), std::string::npos);
    EXPECT_NE(out.find("3\nGame Over\n"), std::string::npos);
    // The needle spans three log lines, so they must follow each other directly. A new log line
    // between them in the game breaks this test.
    EXPECT_NE(out.find("sdfsd\n1\nGame Over\n"), std::string::npos);
    EXPECT_NE(trace.find(R"("event":"ad","op":"show","code":3)"), std::string::npos)
        << "the end asks for an interstitial";
    EXPECT_NE(trace.find(R"("event":"timescale","value":0)"), std::string::npos);
    size_t first = trace.find(R"("name":"GamePlay")");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(trace.find(R"("name":"GamePlay")", first + 1), std::string::npos) << "replay loads the mission again";
}

TEST(Runner, StdoutHoldsExactlyTheDebugLogLines) {
    TempDir d;
    std::string out;
    ASSERT_EQ(run("--scene Consent --seconds 3.5 --data-dir " + q(d.path), &out), 0);
    // Equality rather than a search, so an extra, missing or reordered line fails. The 3.5 seconds
    // belong to the expectation, since the run length decides which callbacks have had time to
    // log.
    EXPECT_EQ(out, "banner loaded\nInterstitial loaded\nbanner opened\n");
}

// One run and the exit code it must give. The table pins down three codes: 0 for a script that
// quits, 3 for a script that is malformed or has a failing step, and 2 for a refused command line.
struct ExitCase {
    const char* name;
    const char* script; // written to a file; empty: no script
    const char* extra;  // more arguments
    int code;
};

// The case's name, not its bytes, in test listings.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class RunnerExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(RunnerExit, GivesItsCode) {
    const ExitCase& c = GetParam();
    TempDir d;
    std::string args = std::string("--data-dir ") + q(d.path) + " " + c.extra;
    // Looks at the first character, so an empty script means no --script at all and the case tests
    // the command line alone.
    if (*c.script) {
        writeFile(d.path / "s.json", c.script);
        args += " --script " + q(d.path / "s.json");
    }
    EXPECT_EQ(run(args), c.code);
}

// The lambda turns the name field into the last part of the test's name, so names must be unique
// in the table and keep to letters, digits and underscores, as GoogleTest requires. UntilTimesOut
// shows that a wait which runs out is a failure, not a quiet end.
INSTANTIATE_TEST_SUITE_P(
    All, RunnerExit,
    ::testing::Values(
        ExitCase{"QuitStep", R"({"steps": [{"at": 0.5, "quit": true}]})", "", 0},
        ExitCase{"MissingButton", R"({"steps": [{"click": "No Such Button"}]})", "", 3},
        ExitCase{"UnknownStep", R"({"steps": [{"jump": true}]})", "", 3},
        ExitCase{"BadCallTarget", R"({"steps": [{"call": "Nope.Method"}]})", "", 3},
        ExitCase{"WrongArgument", R"({"steps": [{"call": "ADManager.onBannerLoaded", "args": ["x", 1]}]})", "", 3},
        ExitCase{"UntilTimesOut", R"({"steps": [{"until": {"scene": "GamePlay"}, "timeout": 2}]})", "", 3},
        ExitCase{"AbsurdTimeScale", R"({"steps": [{"timescale": 1e308}]})", "", 3},
        ExitCase{"NotJson", "{steps", "", 3}, ExitCase{"UnknownOption", "", "--bogus", 2},
        ExitCase{"UnknownScene", "", "--scene Nowhere", 2}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A run as a user types it: from the source folder, arguments as given, the
// temp folder and the player's data home inside `home`, the two streams apart.
struct Outcome {
    int code = -1;
    std::string out, err;
};

// Members are initialised in declaration order, so dir has to stay first: tmp and dataHome are
// built from its path. Traces and scripts go directly in dir, beside the two folders, where
// clean() does not count them.
struct UserHome {
    TempDir dir;
    fs::path tmp = dir.path / "tmp", dataHome = dir.path / "data-home";
    UserHome() {
        fs::create_directories(tmp);
        fs::create_directories(dataHome);
    }
    // Nothing left in the temp folder and the player's own save untouched.
    bool clean() const { return fs::is_empty(tmp) && fs::is_empty(dataHome); }
    // Runs one shell command and waits for it. args is pasted in unquoted so that the shell splits
    // it like a typed line: '' arrives as an empty argument and ' 1' keeps its space. env goes
    // before the assignments because the env tool takes options such as -u only there.
    Outcome run(const std::string& args, const std::string& env = "") const {
        // Starting in the source folder is what makes relative paths such as
        // data/scripts/demo.json and README.md resolve.
        std::string cmd = "cd " + q(RL_SOURCE_DIR) + " && env " + env + " TMPDIR=" + q(tmp) +
                          " XDG_DATA_HOME=" + q(dataHome) + " " + RL_RIDGELINE_EXE + " " + args + " >" +
                          q(dir.path / "out") + " 2>" + q(dir.path / "err");
        int status = std::system(cmd.c_str());
        // system gives a wait status, not an exit code. WEXITSTATUS has a meaning only when
        // WIFEXITED holds, and -1, which no real exit code equals, stands for the rest.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(dir.path / "out"), readAll(dir.path / "err")};
    }
};

TEST(Runner, TheReadmeDemoCommandWorksEveryTimeAndKeepsThePlayersSave) {
    UserHome home;
    std::string trace = q(home.dir.path / "out.jsonl");
    // Two passes in the same home and onto the same trace path, so leftovers of the first run that
    // trip the second one show up.
    for (int i = 0; i < 2; ++i) {
        Outcome r = home.run("--headless --script data/scripts/demo.json --trace " + trace);
        EXPECT_EQ(r.code, 0) << "run " << i + 1 << ": " << r.err;
        EXPECT_NE(readAll(home.dir.path / "out.jsonl").find(R"("name":"GamePlay")"), std::string::npos);
        EXPECT_TRUE(home.clean()) << "run " << i + 1;
    }
}

TEST(Runner, NothingAskedForPlaysTheDemo) {
    struct Case {
        const char* args;
        const char* env;
        const char* notice;
    };
    // The second case removes both display variables, so it takes the no-display path even when
    // the tests run inside a desktop session.
    for (const Case& c :
         {Case{"--headless", "", "ridgeline: playing the headless demo "},
          Case{"", "-u DISPLAY -u WAYLAND_DISPLAY", "ridgeline: no display; playing the headless demo "}}) {
        UserHome home;
        Outcome r = home.run(std::string(c.args) + " --trace " + q(home.dir.path / "t.jsonl"), c.env);
        EXPECT_EQ(r.code, 0) << c.args << ": " << r.err;
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(r.out.rfind(c.notice, 0), 0u) << "the notice opens standard output: " << r.out;
        EXPECT_NE(r.out.find("\nbanner loaded\n"), std::string::npos) << r.out;
        EXPECT_NE(readAll(home.dir.path / "t.jsonl").find(R"("name":"GamePlay")"), std::string::npos) << c.args;
        EXPECT_TRUE(home.clean()) << c.args;
    }
}

struct CommandCase {
    const char* name;
    const char* args;
    int code;
    const char* text; // in the one stream that has anything
    bool onStdout;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << "ridgeline " << c.args; }

class RunnerCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(RunnerCommandLine, AnswersOnTheRightStream) {
    const CommandCase& c = GetParam();
    UserHome home;
    Outcome r = home.run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE((c.onStdout ? r.out : r.err).find(c.text), std::string::npos) << r.out << r.err;
    EXPECT_EQ(c.onStdout ? r.err : r.out, "");
    // Even a refused command must leave no temporary store behind and must not touch the player's
    // data.
    EXPECT_TRUE(home.clean());
}

// Some values would be in range if read loosely and are refused for their spelling: 0x1p-6 is
// 1/64, or 0.015625, and ' 1' is 1 after a space. 1e308 fits a double but not the limit, while
// 1e999 does not even fit a double. ValueMissing checks that --seconds is not swallowed as the
// scene's name. A script that cannot be read gives 2, unlike a readable one with bad contents,
// which gives 3 in the table above.
INSTANTIATE_TEST_SUITE_P(
    All, RunnerCommandLine,
    ::testing::Values(
        CommandCase{"Help", "--help", 0, "usage: ridgeline", true},
        CommandCase{"UnknownOption", "--bogus", 2, "ridgeline: unknown option '--bogus'", false},
        CommandCase{"ScreenshotWithoutAWindow", "--headless --screenshot shot.png", 2, "--screenshot needs a window",
                    false},
        CommandCase{"UnknownSceneListsTheScenes", "--headless --scene Nope", 2,
                    "scene 'Nope' is not in the build order (data/config/game.json); the scenes are Consent, "
                    "SplashScene, MainMenu",
                    false},
        CommandCase{"MissingScript", "--headless --script missing.json", 2,
                    "cannot read the script missing.json: No such file or directory", false},
        CommandCase{"ScriptIsAFolder", "--headless --script data", 2, "cannot read the script data: it is a folder",
                    false},
        CommandCase{"EmptyDataDir", "--headless --data-dir ''", 2, "--data-dir needs a value", false},
        CommandCase{"DataDirIsAFile", "--headless --data-dir README.md", 2, "README.md is a file", false},
        CommandCase{"ValueMissing", "--headless --scene --seconds 1", 2, "--scene needs a value", false},
        CommandCase{"TraceUnwritable", "--headless --seconds 0 --trace /nonexistent/t.jsonl", 2,
                    "cannot write the trace file /nonexistent/t.jsonl", false},
        CommandCase{"DtNan", "--headless --dt nan", 2, "--dt expects seconds from 0.0001 to 1", false},
        CommandCase{"DtInfinite", "--headless --dt inf", 2, "--dt expects seconds", false},
        CommandCase{"DtHuge", "--headless --dt 1e308", 2, "--dt expects seconds", false},
        CommandCase{"DtZero", "--headless --dt 0", 2, "--dt expects seconds", false},
        CommandCase{"DtHex", "--headless --dt 0x1p-6", 2, "--dt expects seconds", false},
        CommandCase{"SecondsNan", "--headless --seconds nan", 2, "--seconds expects seconds from 0 to 86400", false},
        CommandCase{"SecondsHuge", "--headless --seconds 1e308", 2, "--seconds expects seconds", false},
        CommandCase{"SecondsOverflow", "--headless --seconds 1e999", 2, "--seconds expects seconds", false},
        CommandCase{"SecondsNegative", "--headless --seconds -1", 2, "--seconds expects seconds", false},
        CommandCase{"SecondsWithASpace", "--headless --seconds ' 1'", 2, "--seconds expects seconds", false},
        CommandCase{"FramesNegative", "--headless --frames -5", 2, "--frames expects a whole number", false},
        CommandCase{"FramesHuge", "--headless --frames 18446744073709551615", 2, "--frames expects a whole number",
                    false},
        CommandCase{"SeedNotANumber", "--headless --seed 1.5", 2, "--seed expects a whole number", false}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(Runner, AFailedOrStoppedRunStillRemovesItsTemporaryStore) {
    UserHome home;
    writeFile(home.dir.path / "fail.json", R"({"steps": [{"click": "No Such Button"}]})");
    EXPECT_EQ(home.run("--headless --script " + q(home.dir.path / "fail.json")).code, 3);
    EXPECT_TRUE(home.clean()) << "after a failing step";

    // The timeout is far longer than the test and the awaited text is not expected, so the signal
    // below is what ends the run.
    writeFile(home.dir.path / "wait.json", R"({"steps": [{"until": {"log": "never"}, "timeout": 100000}]})");
    fs::path trace = home.dir.path / "t.jsonl";
    // fork and exec instead of home.run, which blocks until the program ends and gives no pid to
    // signal.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child is a copy of the test process and must leave through execl or _exit. Falling out
    // of this block would run the rest of the test in two processes.
    if (pid == 0) {
        setenv("TMPDIR", home.tmp.c_str(), 1);
        setenv("XDG_DATA_HOME", home.dataHome.c_str(), 1);
        std::string script = (home.dir.path / "wait.json").string();
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl(RL_RIDGELINE_EXE, RL_RIDGELINE_EXE, "--headless", "--script", script.c_str(), "--trace", trace.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers copied from the parent, and
        // 127 does not match the code expected below.
        _exit(127);
    }
    // Stopped once it is running frames on the first scene.
    for (int i = 0; i < 400 && readAll(trace).find(R"("name":"Consent")") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The wait above gives up after 400 rounds of 25 ms, about 10 seconds, without failing. Seeing
    // a store here proves that the empty folder after the signal is the result of a removal.
    EXPECT_FALSE(fs::is_empty(home.tmp)) << "the run keeps its store in the temp folder";
    kill(pid, SIGTERM);
    int status = 0;
    // Has to come before clean(), because the child may still be removing its store until waitpid
    // returns.
    waitpid(pid, &status, 0);
    // An ordinary exit means the program handled the signal and left by itself; death by the
    // default action would show as WIFSIGNALED. SIGTERM is 15, so the code is 143.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_TRUE(home.clean()) << "after SIGTERM";
}

TEST(Runner, ABrokenSceneFileIsADataError) {
    TempDir d;
    fs::copy(repoData(), d.path / "data", fs::copy_options::recursive);
    writeFile(d.path / "data" / "scenes" / "SplashScene.json",
              R"({"objects": [{"name": "S", "components": [{"type": "Ghost"}]}]})");
    writeFile(d.path / "s.json",
              R"({"steps": [{"store": {"PolicyAgreed": 1}}, {"until": {"scene": "MainMenu"}, "timeout": 5}]})");
    // A wait that runs out gives 3, as in UntilTimesOut, so 4 shows that the broken scene itself
    // ended the run.
    EXPECT_EQ(run("--data " + q(d.path / "data") + " --data-dir " + q(d.path / "store") + " --script " +
                  q(d.path / "s.json")),
              4);
}

TEST(Runner, ANumberBeyondDoubleInABackgroundLoadIsADataErrorNotACrash) {
    TempDir d;
    fs::copy(repoData(), d.path / "data", fs::copy_options::recursive);
    // The demo reaches GamePlay through the loading screen's background load.
    writeFile(d.path / "data" / "scenes" / "GamePlay.json",
              R"({"objects": [{"name": "S", "transform": {"position": [0, 1e400, 0]}}]})");
    // 1e400 lies above the largest double, about 1.8e308. An exception that escapes a thread ends
    // the process through std::terminate, so code 4 also shows that the error got out of the
    // background load in an orderly way.
    EXPECT_EQ(run("--data " + q(d.path / "data") + " --data-dir " + q(d.path / "store") + " --script " +
                  q(repoData() / "scripts" / "demo.json")),
              4);
}

TEST(Runner, ListStepNamesTheActiveCarriersOfATypeInSceneOrder) {
    // Comes before loadNow because the scene names the Recorder type.
    Recorder::ensureRegistered();
    // B is inactive and left out. C carries nothing itself, but its child is reported by full
    // path, and once despite its two Recorders. D's component is disabled yet still listed, since
    // the object is active. That leaves A, C/C1 and D.
    TestData data(TestData::Files{{"S", R"({"objects": [
        {"name": "A", "components": [{"type": "Recorder"}]},
        {"name": "B", "active": false, "components": [{"type": "Recorder"}]},
        {"name": "C", "children": [{"name": "C1", "components": [{"type": "Recorder"}, {"type": "Recorder"}]}]},
        {"name": "D", "components": [{"type": "Recorder", "enabled": false}]}]})"}});
    TempDir d;
    TestGame g(data.root());
    ASSERT_TRUE(g.engine->scenes().loadNow("S"));
    ASSERT_TRUE(core::log::openTrace((d.path / "t.jsonl").string()));
    // runStep returns an empty string on success and an error text otherwise. The double braces
    // build the object {"list": "Recorder"}; single braces would build an array.
    EXPECT_EQ(main::runStep(*g.engine, json{{"list", "Recorder"}}), "");
    EXPECT_EQ(main::runStep(*g.engine, json{{"list", "Image"}}), "");
    EXPECT_NE(main::runStep(*g.engine, json{{"list", "Nope"}}), "");
    // Close before reading, or lines still held in a buffer could be missing from the file.
    core::log::closeFiles();
    std::string trace = readAll(d.path / "t.jsonl");
    EXPECT_NE(trace.find(R"("event":"list","type":"Recorder","paths":["A","C/C1","D"]})"), std::string::npos) << trace;
    EXPECT_NE(trace.find(R"("event":"list","type":"Image","paths":[]})"), std::string::npos) << trace;
}

TEST(Runner, TransformDumpWritesWorldPlacementAndRefusesWhatItCannotName) {
    // P stands at (1, 2, 3) and is turned 90 degrees about y, which carries C's offset (0, 0, 2)
    // to (2, 0, 0). The sum (3, 2, 3) is the expected dump; a local position would read (0, 0, 2).
    TestData data(TestData::Files{{"S", R"({"objects": [
        {"name": "P", "transform": {"position": [1, 2, 3], "rotation": [0, 90, 0]},
         "children": [{"name": "C", "transform": {"position": [0, 0, 2]}}]}]})"}});
    TempDir d;
    TestGame g(data.root());
    ASSERT_TRUE(g.engine->scenes().loadNow("S"));
    ASSERT_TRUE(core::log::openTrace((d.path / "t.jsonl").string()));
    EXPECT_EQ(main::runStep(*g.engine, json{{"dump", "Transform"}, {"on", "P/C"}, {"fields", {"position"}}}), "");
    EXPECT_NE(main::runStep(*g.engine, json{{"dump", "Transform"}}), "");                  // no object named
    EXPECT_NE(main::runStep(*g.engine, json{{"dump", "Transform"}, {"on", "Nope"}}), ""); // no such object
    EXPECT_NE(main::runStep(*g.engine, json{{"dump", "Transform"}, {"on", "P"}, {"fields", {"scale"}}}), "");
    core::log::closeFiles();
    std::string trace = readAll(d.path / "t.jsonl");
    // The child's world position: the parent's turn carries its local +z onto +x.
    EXPECT_NE(trace.find(R"("event":"dump","target":"P/C","type":"Transform","fields":{"position":[3.0,2.0,3.0]})"),
              std::string::npos)
        << trace;
}

TEST(Runner, StoreAndCallStepsReachTheGame) {
    TempDir d;
    // Order matters here: set has to come before click, so that the link event carries the new
    // value.
    writeFile(d.path / "s.json", R"({"steps": [
        {"store": {"Total_Cash": 250}},
        {"call": "ADManager.onRewardedVideoFinished", "args": [2.5, "gems"]},
        {"set": "PrivacyPolicyController.PrivacyPolicyLink", "value": "https://example.com/p"},
        {"click": "Privacy policy"},
        {"dump": "ADManager", "fields": ["TestAD"]},
        {"quit": true}]})");
    std::string out;
    ASSERT_EQ(run("--data-dir " + q(d.path) + " --script " + q(d.path / "s.json") + " --trace " + q(d.path / "t.jsonl"),
                  &out),
              0);
    EXPECT_NE(out.find("Reward: 2.5 gems\n"), std::string::npos);
    std::string trace = readAll(d.path / "t.jsonl");
    EXPECT_NE(trace.find(R"("event":"link","url":"https://example.com/p")"), std::string::npos);
    EXPECT_NE(trace.find(R"("event":"dump","target":"ADManager","type":"ADManager","fields":{"TestAD":true})"),
              std::string::npos);
    std::string dump;
    // A second process on the same data folder, so the value must have reached the disk and not
    // just the first run's memory.
    ASSERT_EQ(run("--dump-store --data-dir " + q(d.path), &dump), 0);
    EXPECT_NE(dump.find("Total_Cash=250\n"), std::string::npos);
}

TEST(Runner, AValueWrittenBeforeAKillIsThereInTheNextRun) {
    TempDir d;
    writeFile(d.path / "s.json",
              R"({"steps": [{"store": {"PolicyAgreed": 1}}, {"until": {"log": "never"}, "timeout": 100000}]})");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string store = d.path.string(), script = (d.path / "s.json").string(),
                    trace = (d.path / "t.jsonl").string();
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl(RL_RIDGELINE_EXE, RL_RIDGELINE_EXE, "--headless", "--data-dir", store.c_str(), "--script", script.c_str(),
              "--trace", trace.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until the game is well into its frames, then kill it without warning.
    for (int i = 0; i < 400 && readAll(d.path / "t.jsonl").find("SplashScene") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // SIGKILL cannot be caught, so no shutdown code gets to save anything. What the next run reads
    // was written while the game was still running.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Rules out a child that ended by itself, for example with 127 after a failed execl; the dump
    // would then say nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string dump;
    ASSERT_EQ(run("--dump-store --data-dir " + q(d.path), &dump), 0);
    // The whole dump is compared, so the kill must leave neither a damaged value nor an extra key.
    EXPECT_EQ(dump, "PolicyAgreed=1\n");
}

} // namespace
} // namespace rl::test
