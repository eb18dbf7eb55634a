// The on-screen controls placed by the player: layouts over the defaults, the
// mirror, the clamps, and the editing mode that drags and sizes buttons.
#include "platform/input/input.h"

#include <gtest/gtest.h>

#include <string>

namespace rl::test {
namespace {

using input::TouchLayout;
using input::TouchPad;

// Matches the drawn label, line breaks included, and returns -1 if there is none.
int indexOf(const TouchPad& pad, const std::string& label) {
    for (size_t i = 0; i < pad.buttons().size(); ++i)
        if (pad.buttons()[i].label == label) return static_cast<int>(i);
    return -1;
}

// Returns a reference into the pad's own list, so fetch it again after changing the pad. An
// unknown label is reported as a failure and falls back to button 0, which keeps the index in
// range.
const TouchPad::Button& button(const TouchPad& pad, const std::string& label) {
    const int i = indexOf(pad, label);
    EXPECT_GE(i, 0) << label;
    return pad.buttons()[static_cast<size_t>(i < 0 ? 0 : i)];
}

// Half extents of either shape: a positive size means a rectangle, otherwise the radius counts on
// both axes.
math::Vec2 half(const TouchPad::Button& b) { return b.size.x > 0 ? b.size * 0.5f : math::Vec2(b.radius); }

// Tests the true shapes rather than their bounding boxes, so two circles may sit closer diagonally
// than their boxes would allow.
bool overlap(const TouchPad::Button& a, const TouchPad::Button& b) {
    // Buttons that just touch do not count as overlapping. Without this margin, rounding could
    // fail a button pushed flush against its neighbour.
    const float eps = 0.01f;
    const bool boxA = a.size.x > 0, boxB = b.size.x > 0;
    if (!boxA && !boxB) return glm::length(a.centre - b.centre) < a.radius + b.radius - eps;
    if (boxA && boxB) {
        const math::Vec2 d = glm::abs(a.centre - b.centre);
        // Rectangles overlap only if they do so on both axes at once.
        return d.x < half(a).x + half(b).x - eps && d.y < half(a).y + half(b).y - eps;
    }
    const TouchPad::Button& circle = boxA ? b : a;
    const TouchPad::Button& box = boxA ? a : b;
    // Clamping the circle's centre into the box gives the box point nearest to it. A centre inside
    // the box is its own nearest point, so the distance is 0 and it counts as overlapping.
    const math::Vec2 nearest = glm::clamp(circle.centre, box.centre - half(box), box.centre + half(box));
    return glm::length(nearest - circle.centre) < circle.radius - eps;
}

// Whether every button lies inside the canvas below the banner, and none overlaps another.
::testing::AssertionResult wellPlaced(const TouchPad& pad) {
    const auto& bs = pad.buttons();
    for (size_t i = 0; i < bs.size(); ++i) {
        const math::Vec2 h = half(bs[i]);
        const math::Vec2 lo = bs[i].centre - h, hi = bs[i].centre + h;
        // The same small tolerance applies at the canvas edges, since clamped buttons end up
        // exactly on them.
        if (lo.x < -0.01f || lo.y < -0.01f || hi.x > TouchPad::kWidth + 0.01f ||
            hi.y > TouchPad::kHeight - TouchPad::kBannerBand + 0.01f)
            return ::testing::AssertionFailure()
                   << bs[i].label << " leaves the free canvas at (" << bs[i].centre.x << ", " << bs[i].centre.y << ")";
        // Starting at i + 1 visits each pair once and keeps a button from being compared with
        // itself.
        for (size_t j = i + 1; j < bs.size(); ++j)
            if (overlap(bs[i], bs[j]))
                return ::testing::AssertionFailure() << bs[i].label << " overlaps " << bs[j].label;
        // The HUD's corners are dressed up as buttons so overlap() can judge them. The radius is 0
        // because the size set next makes them rectangles, and the label serves the failure
        // message.
        TouchPad::Button minimap{"", "minimap", TouchPad::kMinimapCentre, 0};
        minimap.size = TouchPad::kMinimapHalf * 2.0f;
        TouchPad::Button pause{"", "pause", TouchPad::kPauseCentre, 0};
        pause.size = TouchPad::kPauseHalf * 2.0f;
        for (const auto& corner : {minimap, pause})
            if (overlap(bs[i], corner))
                return ::testing::AssertionFailure() << bs[i].label << " lies on the HUD's " << corner.label;
    }
    return ::testing::AssertionSuccess();
}

TEST(TouchLayout, ButtonKeysAreLowerCaseWithUnderscores) {
    // Letters go to lower case and digits stay, while a line break, a hyphen and a space each turn
    // into an underscore. Saved places are filed under these keys.
    EXPECT_EQ(TouchPad::buttonKey("FIRE"), "fire");
    EXPECT_EQ(TouchPad::buttonKey("BRAKE\nREVERSE"), "brake_reverse");
    EXPECT_EQ(TouchPad::buttonKey("Hand-Brake 2"), "hand_brake_2");
    const TouchPad driving(TouchPad::Layout::Driving);
    EXPECT_EQ(driving.keyOf(static_cast<size_t>(indexOf(driving, "HAND\nBRAKE"))), "hand_brake");
    // An index past the end gives an empty key instead of reading outside the list.
    EXPECT_EQ(driving.keyOf(99), "");
}

TEST(TouchLayout, TheDefaultsAreWellPlacedAndApplyingNothingChangesNothing) {
    for (TouchPad::Layout l : {TouchPad::Layout::OnFoot, TouchPad::Layout::Driving}) {
        TouchPad pad(l);
        EXPECT_TRUE(wellPlaced(pad));
        pad.applyLayout(TouchLayout{});
        EXPECT_EQ(pad.touchLayout(), TouchLayout{});
        const auto shipped = TouchPad::defaultButtons(l);
        // Fatal on purpose: the loop below indexes both lists with the same i.
        ASSERT_EQ(pad.buttons().size(), shipped.size());
        for (size_t i = 0; i < shipped.size(); ++i) {
            // Compared exactly, so applying an empty layout may not shift a button even by
            // rounding.
            EXPECT_EQ(pad.buttons()[i].centre, shipped[i].centre) << shipped[i].label;
            EXPECT_EQ(pad.buttons()[i].radius, shipped[i].radius) << shipped[i].label;
        }
    }
}

TEST(TouchLayout, AppliedPlacesMoveAndSizeAndResetRestoresTheDefaults) {
    TouchPad pad;
    TouchLayout placed;
    // An entry is a centre in canvas units and a factor on the default size.
    placed.buttons["reload"] = {math::Vec2(700, 300), 1.5f};
    // Naming just the size creates an entry with no centre given, so this tests growing a button
    // that was not placed.
    placed.buttons["jump"].size = 9.0f; // beyond the largest
    placed.buttons["nosuchbutton"] = {math::Vec2(1, 1), 1.0f};
    placed.opacity = 0.05f;
    pad.applyLayout(placed);

    const auto& reload = button(pad, "RELOAD");
    EXPECT_EQ(reload.centre, math::Vec2(700, 300));
    // The factor multiplies the default radius of 40, giving 60.
    EXPECT_FLOAT_EQ(reload.radius, 40.0f * 1.5f);
    // The stored size is clamped too, not just the drawn one, so what is read back is what is in
    // force.
    EXPECT_FLOAT_EQ(pad.touchLayout().buttons.at("jump").size, TouchLayout::kMaxSize);
    EXPECT_FALSE(pad.touchLayout().buttons.count("nosuchbutton"));
    EXPECT_FLOAT_EQ(pad.opacity(), TouchLayout::kMinOpacity);
    EXPECT_TRUE(wellPlaced(pad)); // the grown JUMP gave way to its neighbours

    // A press on the moved button holds it, where the default spot no longer does.
    EXPECT_EQ(pad.press(1, {700, 300}), TouchPad::Role::Button);
    EXPECT_TRUE(pad.held("Reload"));
    // (985, 225) is RELOAD's default centre; the hit area has to move along with the button.
    EXPECT_NE(pad.roleAt({985, 225}), TouchPad::Role::Button);

    pad.resetLayout();
    EXPECT_FALSE(pad.held("Reload")); // every finger lifted
    // Both the place and the size go back, and the entries are emptied rather than filled with
    // default values.
    EXPECT_EQ(button(pad, "RELOAD").centre, math::Vec2(985, 225));
    EXPECT_FLOAT_EQ(button(pad, "JUMP").radius, 44.0f);
    EXPECT_TRUE(pad.touchLayout().buttons.empty());
    EXPECT_FLOAT_EQ(pad.opacity(), TouchLayout::kMinOpacity); // the opacity is not a place
}

TEST(TouchLayout, PlacesAreClampedToTheCanvasBelowTheBannerAndOffOtherButtons) {
    struct Case {
        const char* what;
        math::Vec2 asked;
        // Where the outcome is known it follows from the radius: asking for x = -500 gives 40, so
        // that the rim touches the edge.
        math::Vec2 expected; // -1: only checked by wellPlaced
    };
    const float r = 40.0f; // RELOAD's radius
    // One bad coordinate voids the whole place: {NAN, 300} returns to the default (985, 225) and
    // does not keep the 300.
    const Case cases[] = {
        {"left edge", {-500, 300}, {r, 300}},
        {"right edge", {5000, 40}, {TouchPad::kWidth - r, 40}},
        {"bottom", {700, -20}, {700, r}},
        {"into the banner", {640, 700}, {640, TouchPad::kHeight - TouchPad::kBannerBand - r}},
        {"just under the banner", {640, 590}, {640, 590}},
        {"on top of FIRE", {1150, 165}, {-1, -1}},
        {"not a number", {NAN, 300}, {985, 225}},
    };
    for (const Case& c : cases) {
        // A fresh pad for each case, so one case's displaced buttons cannot affect the next.
        TouchPad pad;
        TouchLayout placed;
        placed.buttons["reload"].centre = c.asked;
        pad.applyLayout(placed);
        const math::Vec2 at = button(pad, "RELOAD").centre;
        if (c.expected.x >= 0) {
            EXPECT_NEAR(at.x, c.expected.x, 0.01f) << c.what;
            EXPECT_NEAR(at.y, c.expected.y, 0.01f) << c.what;
        } else {
            // 70 is FIRE's radius, so the centres must be more than 110 apart.
            EXPECT_GT(glm::length(at - button(pad, "FIRE").centre), 70.0f + r) << c.what;
        }
        EXPECT_TRUE(wellPlaced(pad)) << c.what;
        // The button that was placed gives way, not the one it was put on.
        EXPECT_EQ(button(pad, "FIRE").centre, math::Vec2(1150, 165)) << c.what << ": FIRE stays put";
    }
}

TEST(TouchLayout, TheMirrorSwapsSidesAndKeepsPlacesRightHanded) {
    TouchPad pad;
    TouchLayout placed;
    placed.leftHanded = true;
    // Places are given right-handed even when the mirror is on; the pad flips them for the screen.
    placed.buttons["aim"].centre = math::Vec2(800, 300);
    pad.applyLayout(placed);

    // The right thumb's fire button goes left, and so does a moved one.
    EXPECT_EQ(button(pad, "FIRE").centre, math::Vec2(TouchPad::kWidth - 1150, 165));
    // 1280 - 800 = 480 on screen, while the stored place below still says 800.
    EXPECT_EQ(button(pad, "AIM").centre, math::Vec2(480, 300));
    EXPECT_EQ(pad.touchLayout().buttons.at("aim").centre, math::Vec2(800, 300));
    EXPECT_TRUE(wellPlaced(pad)) << "VIEW, mirrored under the minimap, moves off it";
    EXPECT_FALSE(pad.touchLayout().buttons.count("view")) << "that is not a place of the player's";
    // The stick and look halves swap.
    EXPECT_FALSE(pad.stickOnLeft());
    EXPECT_EQ(pad.roleAt({900, 400}), TouchPad::Role::Stick);
    EXPECT_EQ(pad.roleAt({600, 400}), TouchPad::Role::Look);
    EXPECT_EQ(pad.press(1, {900, 400}), TouchPad::Role::Stick);
    pad.move(1, {800, 400});
    // The halves swap but directions do not: a thumb moved 100 units left still pushes the stick
    // left.
    EXPECT_LT(pad.stick().x, -0.5f);

    // A drag while mirrored is stored right-handed: back to right-handed, it stands mirrored.
    pad.moveButton(static_cast<size_t>(indexOf(pad, "AIM")), {300, 400});
    // The button is dropped at x = 300 on the mirrored screen, which is stored as 1280 - 300 =
    // 980.
    EXPECT_EQ(pad.touchLayout().buttons.at("aim").centre, math::Vec2(980, 400));
    // A copy with just the hand changed, so the stored 980 is now used as it is.
    TouchLayout right = pad.touchLayout();
    right.leftHanded = false;
    pad.applyLayout(right);
    EXPECT_EQ(button(pad, "AIM").centre, math::Vec2(980, 400));
    EXPECT_TRUE(pad.stickOnLeft());
}

TEST(TouchLayout, MirroredSteeringStillSteersTheWayItsPadPoints) {
    TouchPad pad(TouchPad::Layout::Driving);
    TouchLayout placed;
    placed.leftHanded = true;
    pad.applyLayout(placed);
    // The pads sit on the right now; the one further left is LEFT and steers left.
    const auto& left = button(pad, "LEFT");
    const auto& right = button(pad, "RIGHT");
    EXPECT_GT(left.centre.x, TouchPad::kWidth / 2);
    // Flipping x alone would put LEFT to the right of RIGHT, so the pair has to keep its order
    // when it changes sides.
    EXPECT_LT(left.centre.x, right.centre.x);
    ASSERT_EQ(pad.press(1, left.centre), TouchPad::Role::Button);
    EXPECT_FLOAT_EQ(pad.axis("Horizontal"), -1.0f);
    EXPECT_LT(button(pad, "GAS").centre.x, TouchPad::kWidth / 2);
    EXPECT_TRUE(wellPlaced(pad));
}

TEST(TouchLayout, EditingSelectsAndDragsWithoutPressingAnything) {
    TouchPad pad;
    pad.setEditing(true);
    const int reload = indexOf(pad, "RELOAD");
    // Grabbed off its centre: the button keeps that offset under the finger.
    EXPECT_EQ(pad.press(1, {995, 225}), TouchPad::Role::Button);
    // In the editor a press picks the button by index and must not hold its input as well.
    EXPECT_EQ(pad.selected(), reload);
    EXPECT_FALSE(pad.held("Reload"));
    // Noted before the drag, to check that moving a button raises the counter.
    const uint64_t before = pad.revision();
    pad.move(1, {610, 410});
    // The grab was 10 units right of the centre at 985, so a finger at 610 puts the centre at 600.
    EXPECT_EQ(button(pad, "RELOAD").centre, math::Vec2(600, 410));
    EXPECT_GT(pad.revision(), before);
    // Dragged into the banner, then off the screen: held at the edges.
    pad.move(1, {650, 900});
    // The grab offset still counts, giving x = 650 - 10 = 640, while y stops one radius below the
    // banner.
    EXPECT_EQ(button(pad, "RELOAD").centre, math::Vec2(640, TouchPad::kHeight - TouchPad::kBannerBand - 40));
    pad.move(1, {-300, 300});
    EXPECT_EQ(button(pad, "RELOAD").centre, math::Vec2(40, 300));
    // Into the top-left corner: beside the minimap, not on it.
    pad.move(1, {-300, 900});
    EXPECT_TRUE(wellPlaced(pad));
    // (40, 590) is where the edges alone would put it, but the minimap covers that corner. The
    // bound requires a free spot nearby rather than a jump across the canvas.
    EXPECT_LT(glm::length(button(pad, "RELOAD").centre - math::Vec2(40, 590)), 260.0f);
    pad.release(1);
    // Without the mirror, the stored place and the one on screen are the same.
    EXPECT_EQ(pad.touchLayout().buttons.at("reload").centre, button(pad, "RELOAD").centre);
    EXPECT_FALSE(pad.held("Reload"));
    // Dragging over the stick and look areas must leave no movement or turn behind for play.
    EXPECT_EQ(pad.stick(), math::Vec2(0.0f));
    EXPECT_EQ(pad.takeLook(), math::Vec2(0.0f));

    // Open ground is neither stick nor look, and a tap there lets go of the selection.
    EXPECT_EQ(pad.roleAt({200, 200}), TouchPad::Role::None);
    EXPECT_EQ(pad.press(2, {640, 300}), TouchPad::Role::None);
    EXPECT_EQ(pad.selected(), -1);

    // Leaving the editor keeps the places and plays again.
    pad.setEditing(false);
    EXPECT_EQ(pad.press(3, button(pad, "RELOAD").centre), TouchPad::Role::Button);
    EXPECT_TRUE(pad.held("Reload"));
}

TEST(TouchLayout, SizesStayWithinTheirRangeAndPinchSizesTheSelection) {
    TouchPad pad;
    pad.setEditing(true);
    // The return value tells whether the size changed, so it is false with no selection, at the
    // limit, or for a bad factor.
    EXPECT_FALSE(pad.resizeSelected(1.2f)); // nothing selected
    pad.select(indexOf(pad, "AIM"));
    EXPECT_TRUE(pad.resizeSelected(1.25f));
    EXPECT_FLOAT_EQ(button(pad, "AIM").radius, 44.0f * 1.25f);
    // Ten more steps of 1.25 on top of the first would come to over 11 times the default, so the
    // clamp has to act.
    for (int i = 0; i < 10; ++i)
        pad.resizeSelected(1.25f);
    EXPECT_FLOAT_EQ(pad.touchLayout().buttons.at("aim").size, TouchLayout::kMaxSize);
    EXPECT_FALSE(pad.resizeSelected(1.25f)); // already the largest
    // 0.8 to the 20th is about 0.01, enough to get from the largest size down to the smallest.
    for (int i = 0; i < 20; ++i)
        pad.resizeSelected(0.8f);
    EXPECT_FLOAT_EQ(button(pad, "AIM").radius, 44.0f * TouchLayout::kMinSize);
    // A factor that is not a number or is negative is refused and leaves the size as it was.
    EXPECT_FALSE(pad.resizeSelected(NAN));
    EXPECT_FALSE(pad.resizeSelected(-2.0f));
    EXPECT_TRUE(wellPlaced(pad));

    // A finger on USE and a second spreading away from it: USE grows by the spread, and stays put meanwhile.
    TouchPad spread;
    spread.setEditing(true);
    const math::Vec2 use = button(spread, "USE").centre;
    ASSERT_EQ(spread.press(1, use), TouchPad::Role::Button);
    // Open ground answers None to a lone finger in the editor, but with a button already held it
    // takes the second finger for a pinch.
    ASSERT_EQ(spread.press(2, use + math::Vec2(-100, 0)), TouchPad::Role::Look);
    spread.move(2, use + math::Vec2(-120, 0));
    // The gap grew from 100 to 120, so the size is 120 / 100 = 1.2. It is read before finger 1
    // moves, as that changes the gap too.
    EXPECT_FLOAT_EQ(spread.touchLayout().buttons.at("use").size, 1.2f);
    // While two fingers pinch, the one on the button sizes it and does not drag it.
    spread.move(1, use + math::Vec2(10, -5));
    EXPECT_EQ(button(spread, "USE").centre, use);
    EXPECT_TRUE(wellPlaced(spread));
}

TEST(TouchLayout, SwitchingLayoutKeepsTheMirrorAndOpacityButNotThePlaces) {
    TouchPad pad;
    TouchLayout placed;
    placed.leftHanded = true;
    placed.opacity = 0.4f;
    placed.buttons["fire"].centre = math::Vec2(900, 300);
    pad.applyLayout(placed);
    pad.setLayout(TouchPad::Layout::Driving);
    // FIRE's place belongs to the layout being left, so it is dropped, while the hand and the
    // opacity carry over.
    EXPECT_TRUE(pad.touchLayout().buttons.empty());
    EXPECT_FALSE(pad.stickOnLeft());
    EXPECT_FLOAT_EQ(pad.opacity(), 0.4f);
    // GAS on the left half shows that the new layout's buttons are mirrored too, not just the flag
    // kept.
    EXPECT_LT(button(pad, "GAS").centre.x, TouchPad::kWidth / 2);
}

} // namespace
} // namespace rl::test
