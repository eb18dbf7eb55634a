// Canvases with a negative sortOrder (the scope) lie under the on-screen
// controls; the others (HUD, panels) over them. Drawn under a virtual X server.
#include "support/test_game.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <array>
#include <stb/stb_image.h>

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
        TempDir d;
        fs::path shot = d.path / "shot.png";
        std::string cmd = "DISPLAY=" + display.name + " ASAN_OPTIONS=detect_leaks=0 " + RL_RIDGELINE_EXE + " --data '" +
                          data.root().string() + "' --data-dir '" + d.path.string() + "' --scene Cover --screenshot '" +
                          shot.string() + "' --frames 10 > /dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr);
        ASSERT_EQ(w, 1280);
        ASSERT_EQ(h, 720);
        // FIRE's centre (canvas units, y up; the window is the canvas itself).
        const unsigned char* p = px + ((h - 1 - 165) * w + 1150) * 3;
        const std::array<int, 3> fire{p[0], p[1], p[2]};
        stbi_image_free(px);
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
