// The window opens and draws under a virtual X server.
#include "support/test_game.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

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

} // namespace
} // namespace rl::test
