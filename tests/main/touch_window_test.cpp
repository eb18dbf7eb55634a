// The window draws the on-screen controls as the store places them, and the
// layout being edited while a TouchLayoutEditor is open.
#include "support/test_game.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <array>

namespace rl::test {
namespace {

// Starts the program afresh for each stored setting and judges the picture by the colour of a few
// pixels. The spots are FIRE's usual place, its mirror image and the place the store moves it to.
// redness and brightness reduce a pixel to one number, so the checks need only rough thresholds:
// the bare canvas scores -4 and 98.
int redness(const std::array<int, 3>& c) { return c[0] - c[1]; }
int brightness(const std::array<int, 3>& c) { return c[0] + c[1] + c[2]; }

TEST(TouchWindow, TheControlsStandAsStoredAndTheEditorDrawsItsLayoutOverTheRest) {
    VirtualDisplay display(300);
    if (display.pid <= 0) GTEST_SKIP() << "Xvfb is not installed";
    // The Editor starts inactive and only the last run's script calls it, so the earlier pictures
    // show the controls as they are in play.
    TestData data(TestData::Files{{"Play", R"({"objects": [
        {"name": "Set", "components": [{"type": "InputState"}]},
        {"name": "Editor", "active": false,
         "components": [{"type": "Canvas", "sortOrder": 100}, {"type": "TouchLayoutEditor"}]}]})"}});
    auto run = [&](const std::string& steps) {
        writeFile(data.root() / "script.json", R"({"steps": [)" + steps + "]}");
        const Screenshot shot = display.shoot("--data '" + data.root().string() + "' --scene Play --script '" +
                                              (data.root() / "script.json").string() + "'");
        // An ASSERT cannot stand in a lambda that returns a value, so a failed run is recorded
        // here and the caller still gets its Screenshot.
        EXPECT_TRUE(shot.ran);
        return shot;
    };
    const std::array<int, 3> nothing{28, 32, 38}; // the canvas with no camera
    const Screenshot plain = run(R"({"store": {"opt_touch_opacity": 70}})");
    ASSERT_TRUE(plain.ran);
    EXPECT_GT(redness(plain.at(1150, 165)), 30) << "FIRE where it ships";
    EXPECT_EQ(plain.at(130, 165), nothing);

    const Screenshot mirrored = run(R"({"store": {"opt_left_handed": 1}})");
    // Left-handed mirrors x across the 1280-wide picture: 1280 - 1150 = 130.
    EXPECT_GT(redness(mirrored.at(130, 165)), 30) << "FIRE under the left thumb";
    EXPECT_EQ(mirrored.at(1150, 165), nothing);

    const Screenshot moved = run(R"({"store": {"touch_foot_fire_x": 640, "touch_foot_fire_y": 300}})");
    EXPECT_GT(redness(moved.at(640, 300)), 30);
    EXPECT_EQ(moved.at(1150, 165), nothing);

    const Screenshot faint = run(R"({"store": {"opt_touch_opacity": 20}})");
    const Screenshot firm = run(R"({"store": {"opt_touch_opacity": 100}})");
    EXPECT_LT(redness(faint.at(1150, 165)) + 20, redness(plain.at(1150, 165)));
    EXPECT_GT(redness(firm.at(1150, 165)), redness(plain.at(1150, 165)) + 10);

    // Open, FIRE selected: the screen dims, FIRE wears the selection's yellow ring.
    const Screenshot editing = run(
        R"({"call": "TouchLayoutEditor.Open", "on": "Editor"}, {"call": "TouchLayoutEditor.Select", "args": ["FIRE"]})");
    // The bare canvas sums to 98, so the dimmed one must come out below 78.
    EXPECT_LT(brightness(editing.at(640, 400)), brightness(nothing) - 20);
    // 77 to the right of FIRE's place lies on the ring; yellow means high red and green with low
    // blue.
    const std::array<int, 3> ring = editing.at(1150 + 70 + 7, 165);
    EXPECT_GT(ring[0], 200);
    EXPECT_GT(ring[1], 150);
    EXPECT_LT(ring[2], 120);
    EXPECT_GT(redness(editing.at(1150, 165)), 30);
}

} // namespace
} // namespace rl::test
