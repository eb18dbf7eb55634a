// The window opens and draws under a virtual X server.
#include "support/test_game.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>

namespace rl::test {
namespace {

TEST(Window, OpensAndDrawsTheConsentScreen) {
    VirtualDisplay display(140);
    if (display.pid <= 0) GTEST_SKIP() << "Xvfb is not installed";
    const Screenshot shot = display.shoot();
    ASSERT_TRUE(shot.ran);
    EXPECT_EQ(shot.w, 1280);
    EXPECT_EQ(shot.h, 720);
    // The screen holds more than a background: text and buttons in other colours.
    std::set<int> colours;
    for (int i = 0; i < shot.w * shot.h; i += 97)
        colours.insert(shot.rgb[i * 3] << 16 | shot.rgb[i * 3 + 1] << 8 | shot.rgb[i * 3 + 2]);
    EXPECT_GT(colours.size(), 5u);
}

// Which on-screen controls show: the driving layout while a VehicleDriver is active and
// no InputState is, the on-foot layout while an InputState is, none in other scenes.
TEST(Window, TheDrivingLayoutShowsWhileOnlyAVehicleDriverIsActive) {
    VirtualDisplay display(140);
    if (display.pid <= 0) GTEST_SKIP() << "Xvfb is not installed";
    struct Case {
        const char* name;
        const char* components;
        const char* atGas; // what lies where the GAS pedal is drawn: "green", "red" (FIRE) or "nothing"
    };
    const Case cases[] = {
        {"driving", R"({"type": "VehicleDriver"})", "green"},
        {"on foot wins", R"({"type": "VehicleDriver"}, {"type": "InputState"})", "red"},
        {"a switched-off driver", R"({"type": "VehicleDriver", "enabled": false})", "nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestData data(TestData::Files{
            {"Drive", std::string(R"({"objects": [{"name": "Set", "components": [)") + c.components + "]}]}"}});
        const Screenshot shot = display.shoot("--data '" + data.root().string() + "' --scene Drive");
        ASSERT_TRUE(shot.ran);
        ASSERT_EQ(shot.w, 1280);
        ASSERT_EQ(shot.h, 720);
        const std::array<int, 3> gas = shot.at(1170, 130), brake = shot.at(985, 150), empty = shot.at(640, 400);
        const std::string want = c.atGas;
        if (want == "green") {
            EXPECT_GT(gas[1], gas[0] + 30) << "GAS is green";
            EXPECT_GT(brake[0], brake[1] + 30) << "BRAKE is red";
        } else if (want == "red") {
            EXPECT_GT(gas[0], gas[1] + 30) << "FIRE covers that spot on foot";
        } else {
            EXPECT_EQ(gas, empty);
            EXPECT_EQ(brake, empty);
        }
    }
}

// The line a window run closes with tells the frame cap and the world's
// resolution as the options had them (the rate it measured is the machine's).
TEST(Window, TheClosingLineTellsTheFrameCapAndTheWorldsResolution) {
    VirtualDisplay display(140);
    if (display.pid <= 0) GTEST_SKIP() << "Xvfb is not installed";
    TestData data(TestData::Files{
        {"View", R"({"objects": [{"name": "Eye", "components": [{"type": "Camera", "clearFlags": 1}]}]})"}});
    struct Case {
        const char* store; // what a script stores before the first frame
        const char* cap;
        const char* world;
    } cases[] = {
        {"{}", "(cap 60, ", ", world at 100% of 1280x720"},
        {R"({"opt_battery": 1, "opt_res_scale": 50})", "(cap 30, ", ", world at 50% of 1280x720 (640x360)"},
        {R"({"opt_res_scale": 70})", "(cap 60, ", ", world at 70% of 1280x720 (896x504)"},
        {R"({"opt_battery": 7, "opt_res_scale": 20})", "(cap 60, ", ", world at 100% of 1280x720"}, // damaged: defaults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        TempDir d;
        writeFile(d.path / "options.json", std::string(R"({"steps": [{"store": )") + c.store + "}]}");
        const std::string cmd = "DISPLAY=" + display.name + " ASAN_OPTIONS=detect_leaks=0 " + RL_RIDGELINE_EXE +
                                " --data '" + data.root().string() + "' --scene View --data-dir '" + d.path.string() +
                                "' --script '" + (d.path / "options.json").string() + "' --frames 12 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ASSERT_EQ(pclose(p), 0) << out;
        const size_t at = out.rfind("window: 12 frames in ");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(line.find(c.cap), std::string::npos) << line;
        EXPECT_NE(line.find(" fps "), std::string::npos) << line;
        EXPECT_NE(line.find(", frame p50 "), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - std::string(c.world).size()), c.world) << line;
    }
}

} // namespace
} // namespace rl::test
