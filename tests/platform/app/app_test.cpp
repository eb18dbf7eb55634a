// Configuration, links and quitting.
#include "support/test_game.h"

#include "platform/adnetwork/ad_network.h"
#include "platform/app/app.h"
#include "platform/store/settings_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace rl::test {
namespace {

// Loads the real game.json from the repository, so an edit that breaks it fails here. On failure
// the first error is printed, which relies on loadConfig reporting at least one.
TEST(Config, TheShippedConfigurationIsSound) {
    app::Config c;
    std::vector<std::string> errors;
    ASSERT_TRUE(app::loadConfig(repoData() / "config" / "game.json", c, errors)) << errors.front();
    EXPECT_EQ(c.buildOrder.front(), "Consent");
    EXPECT_EQ(c.adAppKey.size(), 48u);
    EXPECT_TRUE(app::isWebAddress(c.privacyPolicyUrl));
}

// One broken configuration: json is the whole file, and expected is a piece of the first error it
// must cause.
struct ConfigFault {
    const char* name;
    const char* json;
    const char* expected;
};

// The case's name, not its bytes, in test listings.
void PrintTo(const ConfigFault& c, std::ostream* os) { *os << c.name; }

class ConfigFaults : public ::testing::TestWithParam<ConfigFault> {};

// The text goes through a real file, because loadConfig takes a path and its messages start with
// the file's name. Just errors[0] is compared, so a case's intended fault must be the first one
// reported.
TEST_P(ConfigFaults, AreReportedWithThePath) {
    TempDir d;
    writeFile(d.path / "game.json", GetParam().json);
    app::Config c;
    std::vector<std::string> errors;
    EXPECT_FALSE(app::loadConfig(d.path / "game.json", c, errors));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find(GetParam().expected), std::string::npos) << errors[0];
}

// The upper-case key has the full 48 characters, so it fails on its letters and not on its length.
// 1e400 and -1e999 lie beyond the range of a double. The deep nesting also leaves its brackets
// open, yet the depth limit must be what is reported. The last argument turns each case's name
// into the test's suffix, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    All, ConfigFaults,
    ::testing::Values(
        ConfigFault{"NoBuildOrder", R"({})", "game.json: $.buildOrder: expects a non-empty array"},
        ConfigFault{"DuplicateScene", R"({"buildOrder": ["A", "A"]})", "$.buildOrder[1]: scene 'A' is listed twice"},
        ConfigFault{"ShortKey", R"({"buildOrder": ["A"], "ads": {"appKey": "abc"}})",
                    "$.ads.appKey: expects 48 lowercase"},
        ConfigFault{"UpperCaseKey",
                    R"({"buildOrder": ["A"], "ads": {"appKey": "0123456789ABCDEF0123456789abcdef0123456789abcdef"}})",
                    "$.ads.appKey"},
        ConfigFault{"FillRateAboveOne", R"({"buildOrder": ["A"], "ads": {"banner": {"fillRate": 2}}})",
                    "$.ads.banner.fillRate"},
        ConfigFault{"ZeroLoadDelay", R"({"buildOrder": ["A"], "ads": {"video": {"loadDelay": 0}}})",
                    "$.ads.video.loadDelay"},
        ConfigFault{
            "NotAWebLink",
            R"({"buildOrder": ["A"], "links": {"privacyPolicy": "file:///etc/passwd", "storePage": "https://a.b", "makerStorePage": "https://a.b"}})",
            "not an http or https address"},
        ConfigFault{"UnknownKey", R"({"buildOrder": ["A"], "colour": 1})", "$.colour: unknown key"},
        ConfigFault{"NotJson", R"({"buildOrder": )", "$: is not a JSON object"},
        ConfigFault{"NumberOverflow", R"({"buildOrder": ["A"], "ads": {"banner": {"loadDelay": 1e400}}})",
                    "game.json: $.ads.banner.loadDelay: number overflow"},
        ConfigFault{"OverflowInAnArray", R"({"buildOrder": ["A"], "layers": ["a", "b", -1e999]})",
                    "game.json: $.layers[2]: number overflow"},
        ConfigFault{
            "DeepNesting",
            R"({"buildOrder": ["A"], "ads": )"
            R"([[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[)",
            "game.json: $.ads[0][0][0][0][0][0][0]...: nests deeper than 64 levels"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(Links, OnlyHttpAndHttpsAddressesAreOpened) {
    TestGame g;
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {{"https://example.com/privacy", true},
                 {"http://example.com", true},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"https://", false},
                 {"https://example.com/a b", false},
                 {"https://example.com/$(reboot);x", true}, // one argument to the opener, never a shell
                 {"", false},
                 {"HTTPS://example.com", false}};
    for (const Case& c : cases) {
        g.log.clear();
        EXPECT_EQ(app::openLink(c.url), c.ok) << c.url;
        // A refused address logs an error and an opened one logs none; clearing the log first
        // keeps each case apart.
        EXPECT_EQ(g.log.errors().empty(), c.ok) << c.url;
    }
}

// The inner block ends the first engine before the development one starts. The third constructor
// argument is what turns the development flag on.
TEST(App, QuitAndDevelopmentBuildFlag) {
    {
        TestGame g;
        EXPECT_FALSE(app::isDevelopmentBuild());
        EXPECT_FALSE(app::quitRequested());
        app::quit();
        EXPECT_TRUE(app::quitRequested());
    }
    TestGame dev(repoData(), {}, true);
    EXPECT_TRUE(app::isDevelopmentBuild());
}

// The store and the SDK are reached through the engine that runs, the newest
// first, and whatever order engines end in.
TEST(App, TheRunningEngineBindsItsStoreAndSdk) {
    // Engines start in the order first, second, third and end in the order first, third, second.
    // Addresses are compared, so an equal value in another engine's store cannot pass for the
    // right one.
    auto first = std::make_unique<TestGame>();
    store::settings().setInt("PolicyAgreed", 1);
    EXPECT_EQ(&store::settings(), &first->engine->settings());
    EXPECT_EQ(&adnetwork::sdk(), &first->engine->ads());
    {
        TestGame second;
        EXPECT_EQ(&store::settings(), &second.engine->settings());
        EXPECT_EQ(&adnetwork::sdk(), &second.engine->ads());
        // Reads the default, since the 1 was written to the first engine's store and the second
        // has its own.
        EXPECT_EQ(store::settings().getInt("PolicyAgreed", 0), 0);
        auto third = std::make_unique<TestGame>();
        first.reset(); // an older engine ends first: the newest stays
        EXPECT_EQ(&store::settings(), &third->engine->settings());
        third.reset();
        EXPECT_EQ(&store::settings(), &second.engine->settings());
        EXPECT_EQ(&adnetwork::sdk(), &second.engine->ads());
    }
    // With no engine at all: a clear error and a throwaway, never a crash.
    store::settings().setInt("x", 1);
    // With every engine gone, sdk() still returns an object, one that was not initialized.
    EXPECT_FALSE(adnetwork::sdk().isInitialized());
}

// A write another process kept from committing is saved by a later frame, not by a later write.
TEST(App, TheFrameRetriesStoreWritesALockKeptWaiting) {
    // Declared before the game, so the folder outlives the engine that keeps settings.db in it.
    TempDir dir;
    TestGame g(repoData(), dir.path);
    store::settings().setInt("_Level", 3);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path / "settings.db").c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until its first write,
    // and the store could still commit.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    store::settings().setInt("_Level", 4);
    g.frames(1);
    // This frame's retry meets the lock as well, so the 4 is still waiting.
    EXPECT_FALSE(store::settings().durable());
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // No setInt comes between the COMMIT and this frame, so the frame itself must do the saving.
    g.frames(1);
    EXPECT_TRUE(store::settings().durable());
    // The notice of the late save counts among the errors too, and the failed retry adds no line
    // of its own.
    EXPECT_EQ(g.log.errors().size(), 2u) << "one line when it began to wait, one when it was saved";
}

} // namespace
} // namespace rl::test
