/*
 * Checks the log a run keeps in its state folder, first in-process and then through the game's
 * executable. The in-process tests open or rotate logs in temporary folders and read them back by
 * slot, where slot 0 is the current run and higher numbers are older ones. The executable tests
 * start the game through the shell with a chosen environment, then compare its exit code and
 * captured output with what landed in the state folder. A global environment sets XDG_STATE_HOME
 * before the first test, and child processes inherit it unless a test overrides it.
 */
#include "main/log_file.h"

#include "platform/core/log.h"
#include "support/run_game.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace rl::main {
namespace {

using test::q;
using test::TempDir;
using test::writeFile;
namespace fs = std::filesystem;

// Every game run these tests start keeps its log in a folder of the test
// binary's own, never in the state folder of whoever runs the tests.
class PrivateStateHome : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<TempDir>();
        setenv("XDG_STATE_HOME", dir_->path.c_str(), 1);
    }
    // Releases the folder once the last test has finished, not when the environment object itself
    // goes away.
    void TearDown() override { dir_.reset(); }

private:
    std::unique_ptr<TempDir> dir_;
};
// Registering from a static initializer puts the environment in place before the tests start,
// without a main of our own. gtest takes ownership of the pointer, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kPrivateStateHome =
    ::testing::AddGlobalTestEnvironment(new PrivateStateHome);

// A missing file reads as an empty string, so a comparison with expected text fails instead of
// throwing.
std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Slot 0 is the bare name; an older run appends its number, so n = 2 gives kLogName followed by
// ".2".
fs::path logAt(const fs::path& dir, int n) {
    return n == 0 ? dir / kLogName : dir / (std::string(kLogName) + "." + std::to_string(n));
}

TEST(LogFile, RotationShiftsEachOldRunDownAndDropsThePastTheLast) {
    TempDir d;
    // Fills kKeptLogs + 1 slots, 0 included. After the shift slot n holds what n - 1 held, so slot
    // 3 reads "run 2", and the file that was in slot kKeptLogs has nowhere to go.
    for (int n = 0; n <= kKeptLogs; ++n)
        writeFile(logAt(d.path, n), "run " + std::to_string(n));
    EXPECT_EQ(rotateLogs(d.path), "");
    EXPECT_FALSE(fs::exists(logAt(d.path, 0)));
    for (int n = 1; n <= kKeptLogs; ++n)
        EXPECT_EQ(readAll(logAt(d.path, n)), "run " + std::to_string(n - 1)) << n;
    EXPECT_FALSE(fs::exists(logAt(d.path, kKeptLogs + 1)));

    // Gaps stay gaps; nothing is made up for them.
    TempDir g;
    writeFile(logAt(g.path, 0), "now");
    writeFile(logAt(g.path, 2), "older");
    EXPECT_EQ(rotateLogs(g.path), "");
    EXPECT_EQ(readAll(logAt(g.path, 1)), "now");
    EXPECT_FALSE(fs::exists(logAt(g.path, 2)));
    EXPECT_EQ(readAll(logAt(g.path, 3)), "older");

    TempDir empty;
    // Having nothing to rotate is no error, and no file is created for it.
    EXPECT_EQ(rotateLogs(empty.path), "");
    EXPECT_TRUE(fs::is_empty(empty.path));
}

TEST(LogFile, CopiesLinesAndErrorsOnlyWhileOpen) {
    TempDir d;
    // Written before the log opens, so it must be missing from the text compared at the end.
    core::log::line("before");
    {
        // The inner scope ends the log's life before "after" is written: destroying the LogFile is
        // what stops the copying.
        LogFile log;
        std::string why;
        // The state folder does not exist yet, so open has to create it.
        ASSERT_TRUE(log.open(d.path / "state", "opening", why)) << why;
        EXPECT_EQ(log.path(), d.path / "state" / kLogName);
        std::string again;
        EXPECT_FALSE(log.open(d.path / "state", "twice", again)) << "a second open would rotate its own log away";
        core::log::line("a debug line");
        core::log::error("a fault");
    }
    core::log::line("after");
    // The exact text also shows that errors gain a prefix, plain lines gain none, and the refused
    // second open left no "twice" behind.
    EXPECT_EQ(readAll(d.path / "state" / kLogName), "opening\na debug line\nerror: a fault\n");
}

TEST(LogFile, KeepsTheLastRunsAndStartsEachAfresh) {
    TempDir d;
    // This is one run more than the kKeptLogs + 1 files that can stay, so only run 1 falls off.
    // Each LogFile is destroyed at the end of its pass, before the next one opens and rotates.
    for (int run = 1; run <= kKeptLogs + 2; ++run) {
        LogFile log;
        std::string why;
        ASSERT_TRUE(log.open(d.path, "run " + std::to_string(run), why)) << why;
    }
    const int last = kKeptLogs + 2;
    // Slot n holds run last - n: with kKeptLogs at 4, last is 6, slot 0 reads "run 6" and slot 4
    // "run 2".
    for (int n = 0; n <= kKeptLogs; ++n)
        EXPECT_EQ(readAll(logAt(d.path, n)), "run " + std::to_string(last - n) + "\n") << n;
    EXPECT_FALSE(fs::exists(logAt(d.path, kKeptLogs + 1)));
}

// Runs that start together take turns at the shift: each opens its own
// log, and the files left are five different runs'.
TEST(LogFile, RunsStartingTogetherKeepEachOthersLogs) {
    TempDir d;
    constexpr int kRuns = 8;
    std::vector<std::unique_ptr<LogFile>> logs(kRuns);
    std::vector<std::string> whys(kRuns);
    // Uses char, not bool: vector<bool> packs its elements into shared words, so threads setting
    // neighbouring ones would race.
    std::vector<char> opened(kRuns, 0);
    {
        std::vector<std::thread> runs;
        // i is captured by value because the loop goes on changing it while the threads run. Each
        // thread touches only its own element of the three vectors, which therefore need no lock.
        for (int i = 0; i < kRuns; ++i)
            runs.emplace_back([&, i] {
                logs[i] = std::make_unique<LogFile>();
                opened[i] = logs[i]->open(d.path, "run " + std::to_string(i), whys[i]);
            });
        for (auto& t : runs)
            t.join();
    }
    for (int i = 0; i < kRuns; ++i)
        EXPECT_TRUE(opened[i]) << "run " << i << ": " << whys[i];
    // The set merges equal contents, so it reaches kKeptLogs + 1 entries only if no two slots hold
    // the same run. An empty string would mean a slot that is missing or has nothing in it.
    std::set<std::string> kept;
    for (int n = 0; n <= kKeptLogs; ++n)
        kept.insert(readAll(logAt(d.path, n)));
    EXPECT_EQ(kept.size(), size_t(kKeptLogs + 1));
    EXPECT_EQ(kept.count(""), 0u);
}

TEST(LogFile, AFolderThatCannotBeMadeLeavesTheLogClosed) {
    TempDir d;
    // A regular file stands where a parent folder is needed. That stops the creation even for
    // root, whom permission bits would not stop.
    writeFile(d.path / "file", "not a folder");
    LogFile log;
    std::string why;
    EXPECT_FALSE(log.open(d.path / "file" / "state", "opening", why));
    EXPECT_FALSE(log.isOpen());
    EXPECT_NE(why.find((d.path / "file" / "state").string()), std::string::npos) << why;
    core::log::line("goes nowhere"); // and harms nothing
}

// The executable as a player starts it, with the environment it is given.
struct GameRun {
    int code = -1;
    std::string out, err;
};

GameRun runGame(const TempDir& d, const std::string& env, const std::string& args) {
    // `env` may hold assignments or "-u NAME" options, since both are arguments of the env
    // command. The cd comes first, so the executable's path must also be valid from the temporary
    // folder.
    const std::string cmd = "cd " + q(d.path) + " && env " + env + " " + RL_RIDGELINE_EXE + " " + args + " >" +
                            q(d.path / "out") + " 2>" + q(d.path / "err");
    const int status = std::system(cmd.c_str());
    // system() returns a wait status, not an exit code. A run killed by a signal gives -1, which
    // cannot be mistaken for a real code of 0 to 255.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(d.path / "out"), readAll(d.path / "err")};
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(LogFile, AHeadlessRunKeepsItsLinesButNoSecret) {
    TempDir d;
    const fs::path state = d.path / "state";
    const std::string key(48, 'c');
    const std::string env = "XDG_STATE_HOME=" + q(state) + " RIDGELINE_AD_APP_KEY=" + key;
    GameRun first = runGame(d, env, "--headless --seconds 3");
    ASSERT_EQ(first.code, 0) << first.err;
    const std::string log = readAll(state / "ridgeline" / kLogName);
    EXPECT_EQ(log.rfind("ridgeline: run started ", 0), 0u) << log;
    // Every debug line the run printed, in order, after the opening line.
    EXPECT_FALSE(first.out.empty());
    // Cutting after the first newline removes the opening line, which standard output lacks; the
    // rest must match the captured output exactly.
    EXPECT_EQ(log.substr(log.find('\n') + 1), first.out);
    EXPECT_EQ(log.find(key), std::string::npos);
    EXPECT_EQ(log.find("5e85e3402f85a243"), std::string::npos) << "the configured key";

    // The folder passed as --data holds no game data, so this run fails with code 4, yet it has
    // already opened its log and moved the first one to ".1" unchanged.
    GameRun second = runGame(d, env, "--headless --seconds 0 --data " + q(d.path));
    EXPECT_EQ(second.code, 4);
    EXPECT_EQ(readAll(state / "ridgeline" / (std::string(kLogName) + ".1")), log);
    const std::string failed = readAll(state / "ridgeline" / kLogName);
    EXPECT_NE(failed.find("\nerror: ridgeline: --data " + d.path.string() + " holds no game data"), std::string::npos)
        << failed;
}

TEST(LogFile, ARunWithNowhereToLogSaysSoOnceAndPlays) {
    TempDir d;
    writeFile(d.path / "blocked", "a file where the state folder would be");
    struct Case {
        const char* name;
        std::string env;
    };
    // The first case unsets both variables a state folder could be derived from; the second puts a
    // regular file where the folder should be.
    const Case cases[] = {
        {"NoHome", "-u HOME -u XDG_STATE_HOME"},
        {"Unwritable", "XDG_STATE_HOME=" + q(d.path / "blocked")},
    };
    // Both cases share one folder. The shell truncates out and err for each run, so the count
    // below sees only the current one.
    for (const Case& c : cases) {
        GameRun r = runGame(d, c.env, "--headless --seconds 2.5");
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(count(r.err, "no log file this run"), 1u) << c.name << ": " << r.err;
        EXPECT_NE(r.out.find("banner loaded"), std::string::npos) << c.name << ": the run played on: " << r.out;
    }
}

} // namespace
} // namespace rl::main
