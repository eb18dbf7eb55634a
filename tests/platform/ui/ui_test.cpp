// Widgets and the fill tween.
#include "support/test_game.h"

#include "platform/tween/tween.h"
#include "platform/ui/ui.h"

#include <cmath>
#include <gtest/gtest.h>

namespace rl::test {
namespace {

// Exercises the fill amount of an image, the layout arithmetic of nested rectangles, and the tween
// that drives a fill over time. Each test builds its own TestGame and adds components to objects
// in its world. Layout is read back directly, while a tween moves only as frames are run, so those
// tests count frames to reach exact points in time.
TEST(Image, FillAmountStaysWithinZeroAndOne) {
    TestGame g;
    auto* img = g.world().createObject("I")->addComponent<ui::Image>();
    // NAN has its own row because every ordered comparison with it is false, so a clamp made of
    // plain comparisons could let it through.
    for (auto [in, out] : std::vector<std::pair<float, float>>{{0.5f, 0.5f}, {-1, 0}, {1.5f, 1}, {NAN, 0}, {1, 1}}) {
        img->setFillAmount(in);
        EXPECT_FLOAT_EQ(img->fillAmount(), out) << in;
    }
}

TEST(RectTransform, AnchorsStretchAndOffsetsMove) {
    TestGame g;
    core::SceneObject* canvas = g.world().createObject("Canvas");
    canvas->addComponent<ui::Canvas>();
    core::SceneObject* panel = g.world().createObject("Panel", canvas);
    auto* p = panel->addComponent<ui::RectTransform>();
    p->anchorMin = {0, 0};
    p->anchorMax = {1, 1};
    // With the anchors at the canvas edges, the size is the canvas size plus this delta: 1280 - 40
    // = 1240 wide and 720 - 20 = 700 high. The margin is shared by both sides, which puts the
    // corner at 20, 10.
    p->sizeDelta = {-40, -20};
    core::SceneObject* child = g.world().createObject("Child", panel);
    auto* c = child->addComponent<ui::RectTransform>();
    c->sizeDelta = {100, 50};
    c->anchoredPosition = {10, -5};
    ui::Rect pr = p->canvasRect(), cr = c->canvasRect();
    EXPECT_FLOAT_EQ(pr.x, 20);
    EXPECT_FLOAT_EQ(pr.w, 1240);
    EXPECT_FLOAT_EQ(pr.y, 10);
    EXPECT_FLOAT_EQ(pr.h, 700);
    // The child hangs from the panel's centre at 640, 360: half its own size is taken off to get
    // the corner, then the offset is added.
    EXPECT_FLOAT_EQ(cr.x, 640 - 50 + 10);
    EXPECT_FLOAT_EQ(cr.y, 360 - 25 - 5);
}

TEST(FillTween, RunsOnScaledTimeFromTheCurrentAmountAndCompletesOnce) {
    TestGame g;
    auto* img = g.world().createObject("Bar")->addComponent<ui::Image>();
    img->setFillAmount(0.2f);
    int done = 0;
    tween::FillTween::start(*img, 1.0f, 1.0f, [&] { ++done; });
    // 30 frames are half of the one-second tween, so the fill is 0.2 + 0.8 * 0.5 = 0.6.
    g.frames(30);
    EXPECT_NEAR(img->fillAmount(), 0.6f, 1e-4f);
    g.world().setTimeScale(0);
    g.frames(100);
    EXPECT_NEAR(img->fillAmount(), 0.6f, 1e-4f) << "no scaled time, no progress";
    g.world().setTimeScale(1);
    // One frame short of the end: 30 + 29 = 59 of 60, as the 100 frames at time scale 0 do not
    // count.
    g.frames(29);
    EXPECT_EQ(done, 0);
    g.frames(1);
    EXPECT_EQ(done, 1);
    EXPECT_FLOAT_EQ(img->fillAmount(), 1.0f);
    g.frames(60);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(tween::FillTween::running(), 0u);
}

TEST(FillTween, EndsSilentlyWithItsImageAndSkipsTheCompletionOfAGoneOwner) {
    TestGame g;
    auto* img = g.world().createObject("Bar")->addComponent<ui::Image>();
    core::SceneObject* owner = g.world().createObject("Owner");
    int done = 0;
    tween::FillTween::start(
        *img, 1.0f, 0.5f, [&] { ++done; }, core::Ref<core::Object>(owner));
    // The image is still there, so only the missing owner can keep the callback from running.
    g.world().destroy(*owner);
    g.frames(60);
    EXPECT_EQ(done, 0);
    // This one has no owner. Its callback stays silent because the image itself is destroyed
    // before the end.
    tween::FillTween::start(*img, 0.0f, 0.5f, [&] { ++done; });
    g.world().destroy(img->object());
    g.frames(60);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(tween::FillTween::running(), 0u);
}

} // namespace
} // namespace rl::test
