// The window opens and draws under a virtual X server.
#include "support/test_game.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <stb/stb_image.h>

namespace rl::test {
namespace {

TEST(Window, OpensAndDrawsTheConsentScreen) {
    VirtualDisplay display(140);
    if (display.pid <= 0) GTEST_SKIP() << "Xvfb is not installed";
    TempDir d;
    fs::path shot = d.path / "shot.png";
    // The X, D-Bus and GL driver libraries keep allocations past exit; those are not ours to find.
    std::string cmd = "DISPLAY=" + display.name + " ASAN_OPTIONS=detect_leaks=0 " + RL_RIDGELINE_EXE + " --data-dir '" +
                      d.path.string() + "' --screenshot '" + shot.string() + "' --frames 10 > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    // The screen holds more than a background: text and buttons in other colours.
    std::set<int> colours;
    for (int i = 0; i < w * h; i += 97)
        colours.insert(px[i * 3] << 16 | px[i * 3 + 1] << 8 | px[i * 3 + 2]);
    stbi_image_free(px);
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
        TempDir d;
        fs::path shot = d.path / "shot.png";
        std::string cmd = "DISPLAY=" + display.name + " ASAN_OPTIONS=detect_leaks=0 " + RL_RIDGELINE_EXE + " --data '" +
                          data.root().string() + "' --data-dir '" + d.path.string() + "' --scene Drive --screenshot '" +
                          shot.string() + "' --frames 10 > /dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr);
        ASSERT_EQ(w, 1280);
        ASSERT_EQ(h, 720);
        // Canvas points (y up) to pixels; the window is the 1280 x 720 canvas itself.
        auto colour = [&](int x, int y) {
            const unsigned char* p = px + ((h - 1 - y) * w + x) * 3;
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        const std::array<int, 3> gas = colour(1170, 130), brake = colour(985, 150), empty = colour(640, 400);
        stbi_image_free(px);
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

} // namespace
} // namespace rl::test
