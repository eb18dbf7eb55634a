// Canvases with a negative sortOrder (the scope) lie under the on-screen
// controls; the others (HUD, panels) over them. Drawn under a virtual X server.
#include "support/test_game.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <array>

namespace rl::test {
namespace {

TEST(Window, TheControlsDrawOverNegativeSortOrdersAndUnderTheRest) {
    VirtualDisplay display(700);
    if (display.pid <= 0) GTEST_SKIP() << "Xvfb is not installed";
    for (int order : {-1, 0}) {
        SCOPED_TRACE("sortOrder " + std::to_string(order));
        // The on-foot controls and an opaque black canvas over the whole screen.
        const std::string scene =
            R"({"objects": [{"name": "Player", "components": [{"type": "InputState"}]},
                {"name": "Cover", "components": [{"type": "Canvas", "sortOrder": )" +
            std::to_string(order) + R"(}], "children": [{"name": "Black", "components": [
                    {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                    {"type": "Image", "color": [0, 0, 0, 1], "raycastTarget": false}]}]}]})";
        TestData data(TestData::Files{{"Cover", scene}});
        const Screenshot shot = display.shoot("--data '" + data.root().string() + "' --scene Cover");
        ASSERT_TRUE(shot.ran);
        ASSERT_EQ(shot.w, 1280);
        ASSERT_EQ(shot.h, 720);
        const std::array<int, 3> fire = shot.at(1150, 165); // FIRE's centre
        if (order < 0) {
            EXPECT_GT(fire[0], 80) << "FIRE shows red over the cover";
            EXPECT_GT(fire[0], fire[1] + 40);
        } else {
            EXPECT_LT(fire[0] + fire[1] + fire[2], 30) << "the cover hides FIRE";
        }
    }
}

} // namespace
} // namespace rl::test
