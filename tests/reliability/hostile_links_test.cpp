// Links against a fake opener: an `xdg-open` first on PATH that records the
// argument vector it gets and the files it was handed open. Only http and
// https addresses may reach it, each as exactly one argument, never through
// a shell, and the game's own files stay with the game.
#include "game/classes.h"
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "reliability/game_process.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace rl::reliability {
namespace {

// One recorded call: its arguments and where its open descriptors point.
struct OpenerCall {
    std::vector<std::string> args;
    std::vector<std::string> openFiles;
};

std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

class FakeOpener {
public:
    explicit FakeOpener(const fs::path& root) : bin_(root / "bin"), calls_(root / "calls") {
        fs::create_directories(bin_);
        fs::create_directories(calls_);
        // Each argument in hex, so newlines or quotes in it cannot blur the record.
        writeText(
            bin_ / "xdg-open",
            "#!/bin/sh\n"
            "out=\"" +
                calls_.string() +
                "/$$\"\n"
                "{\n"
                "  echo \"argc $#\"\n"
                "  for a in \"$@\"; do printf 'arg '; printf '%s' \"$a\" | od -An -v -tx1 | tr -d ' \\n'; echo; done\n"
                "  for fd in /proc/$$/fd/*; do echo \"fd $(readlink \"$fd\")\"; done\n"
                "} > \"$out.tmp\"\n"
                "mv \"$out.tmp\" \"$out\"\n");
        fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
        const char* old = std::getenv("PATH");
        oldPath_ = old ? old : "";
        setenv("PATH", (bin_.string() + ":" + oldPath_).c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", oldPath_.c_str(), 1); }

    // Waits (up to 20 s) for `n` finished calls, then reads every call there is.
    std::vector<OpenerCall> calls(size_t n) const {
        auto finished = [&] {
            size_t k = 0;
            for (auto& e : fs::directory_iterator(calls_))
                k += e.path().extension() != ".tmp";
            return k;
        };
        for (int i = 0; i < 2000 && finished() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<OpenerCall> out;
        for (auto& e : fs::directory_iterator(calls_)) {
            if (e.path().extension() == ".tmp") continue;
            OpenerCall c;
            std::istringstream in(readBytes(e.path()));
            for (std::string l; std::getline(in, l);) {
                if (l.rfind("arg ", 0) == 0) c.args.push_back(unhex(l.substr(4)));
                if (l.rfind("fd ", 0) == 0) c.openFiles.push_back(l.substr(3));
            }
            out.push_back(std::move(c));
        }
        return out;
    }

private:
    fs::path bin_, calls_;
    std::string oldPath_;
};

TEST(HostileLinks, OnlyWebAddressesReachTheOpenerAsOneLiteralArgument) {
    test::TempDir tmp;
    const fs::path gameFiles = tmp.path / "game";
    const fs::path canary = tmp.path / "canary";
    FakeOpener opener(tmp.path / "opener");

    game::registerAllClasses();
    core::log::setStderr(false);
    test::LogRecorder log;
    // A window run opens links; a headless one only records them.
    app::EngineOptions o;
    o.dataRoot = test::repoData();
    o.storeDir = gameFiles;
    o.headless = false;
    app::Engine engine(o);
    ASSERT_TRUE(engine.ok());
    // An open file of the game's, as its trace or log is.
    ASSERT_TRUE(core::log::openTrace((gameFiles / "trace.jsonl").string()));

    struct Case {
        std::string url;
        bool reaches;
    };
    const std::vector<Case> cases = {
        {"https://example.com/privacy", true},
        {"http://example.com", true},
        {"https://example.com/a?b=c&d=e#f", true},
        {"https://example.com/$(touch$IFS" + canary.string() + ")", true}, // legal characters, one argument
        {"https://example.com/%41%2f", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"http://x; rm -rf ~", false},
        {"$(id)", false},
        {"https://example.com/`touch$IFS" + canary.string() + "`", false},
        {"https://example.com/\"quoted\"", false},
        {"https://example.com/a\nrm -rf ~", false},
        {"https://example.com/a\rb", false},
        {"-e https://example.com", false},
        {"--help", false},
        {"https://example.com/" + std::string(100000, 'a'), false},
        {std::string("https://example.com/\0; id", 25), false},
        {"HTTP://example.com", false},
        {" https://example.com", false},
        {"https://example.com ", false},
        {"\thttps://example.com", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"https:example.com", false},
        {"https://example.com/\x7f", false},
        {"https://ex\xc3\xa4mple.com", false},
        {"https://example.com/%zz", false},
        {"https://example.com/a{b}|c\\d^e", false},
        {"", false},
    };
    size_t accepted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 60));
        log.clear();
        EXPECT_EQ(app::openLink(c.url), c.reaches);
        accepted += c.reaches;
        const auto errors = log.errors();
        if (c.reaches) {
            EXPECT_TRUE(errors.empty()) << errors.front();
        } else {
            ASSERT_EQ(errors.size(), 1u);
            // One plain line of bounded length, whatever the address held.
            EXPECT_EQ(errors[0].find_first_of(std::string("\n\r\0", 3)), std::string::npos) << errors[0];
            EXPECT_LT(errors[0].size(), 300u);
        }
    }

    std::vector<OpenerCall> calls = opener.calls(accepted);
    core::log::closeFiles();
    std::vector<std::string> got;
    for (const OpenerCall& c : calls) {
        ASSERT_EQ(c.args.size(), 1u) << "exactly one argument";
        got.push_back(c.args[0]);
        for (const std::string& f : c.openFiles)
            EXPECT_EQ(f.find(gameFiles.string()), std::string::npos) << "the opener was handed " << f;
    }
    std::vector<std::string> want;
    for (const Case& c : cases)
        if (c.reaches) want.push_back(c.url);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_FALSE(fs::exists(canary)) << "an address was run as a command";
}

} // namespace
} // namespace rl::reliability
