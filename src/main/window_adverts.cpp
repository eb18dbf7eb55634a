/*
 * Draws the banner and the full-screen advert with ImGui and returns the player's clicks as an
 * AdActions; it never calls the SDK itself. Each clickable area is first submitted as an invisible
 * ImGui item, and the state that comes back picks the colour it is painted in. Submission order
 * decides who gets the pointer and drawing order decides what is seen, so the two differ for the
 * close control. The code keeps no state between frames: what to show comes from the AdScreen
 * passed in.
 */
#include "main/window_adverts.h"

#include "main/window_canvas.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace rl::main {

// ---- Adverts -------------------------------------------------------------------------

namespace {

// The defaults double as the state of an item that was not submitted, so callers can read the
// fields either way.
struct AdButton {
    bool clicked = false;
    bool hovered = false;
    bool held = false;
};

AdButton adItem(const char* id, ImVec2 min, ImVec2 max) {
    AdButton b;
    const ImVec2 size(max.x - min.x, max.y - min.y);
    // Written as negated comparisons so that a NaN size is turned away too. ImGui asserts on an
    // invisible button of zero size, which a tiny window could otherwise produce.
    if (!(size.x >= 1.0f) || !(size.y >= 1.0f)) return b;
    ImGui::SetCursorScreenPos(min);
    b.clicked = ImGui::InvisibleButton(id, size);
    b.hovered = ImGui::IsItemHovered();
    b.held = ImGui::IsItemActive();
    return b;
}

// Held is tested before hovered because a pressed item is normally hovered as well. A channel of
// 0.10 becomes 0.085 when held and 0.208 when hovered.
math::Vec4 stateColour(math::Vec4 c, const AdButton& b) {
    Tint t;
    if (b.held)
        t.multiply = 0.85f;
    else if (b.hovered)
        t.lighten = 0.12f;
    return t.apply(c);
}

} // namespace

AdActions paintAdverts(ImDrawList& list, const FontSet& fonts, const adnetwork::AdScreen& screen, ImVec2 display) {
    AdActions actions;
    const ScreenMap map = ScreenMap::fit(display, math::Vec2(kReferenceWidth, kReferenceHeight));
    const float s = map.scale;
    const bool fullScreen = screen.fullScreen != 0;
    const char* label = screen.testAds ? "Test advert" : "Advert";

    if (screen.bannerTop) {
        // A phone banner's size, at the top of the screen as on the phone (not of the letterboxed canvas).
        auto [min, max] = bannerOnScreen(
            display, math::Vec2(static_cast<float>(screen.bannerWidth), static_cast<float>(screen.bannerHeight)));
        // The second bound keeps the label inside a thin banner. On 1280 x 720 a 50 dp banner is
        // 90 points tall, so the text is min(30, 40.5) = 30.
        const float textSize = std::min(30.0f * s, (max.y - min.y) * 0.45f);
        AdButton b;
        // Under a full-screen advert the banner is still painted but not submitted, so it can
        // neither light up nor report a click.
        if (!fullScreen) b = adItem("##advert-banner", min, max);
        list.AddRectFilled(min, max, toU32(stateColour({0.10f, 0.11f, 0.13f, 0.96f}, b)));
        list.AddRect(min, max, toU32({0.55f, 0.60f, 0.66f, 1.0f}), 0.0f, 0, std::max(1.0f, 2.0f * s));
        drawText(list, fonts, label, textSize, toU32({0.90f, 0.92f, 0.95f, 1.0f}), min, max, 1);
        actions.clickBanner = b.clicked;
    }
    if (!fullScreen) return actions;

    // The overlay covers the letterbox bars too: the advert owns the screen.
    list.AddRectFilled(ImVec2(0, 0), display, toU32({0.0f, 0.0f, 0.0f, 0.85f}));
    const bool video = screen.fullScreen == adnetwork::kRewardedVideo;
    // Only a rewarded video holds the player, and only while time is left; other full-screen
    // adverts can be closed from the first frame.
    const bool closable = !video || !(screen.secondsLeft > 0);

    // The close control sits in the window's top-right corner and goes first,
    // so it wins over the panel where they meet.
    AdButton close;
    // The minimums keep the control usable in small windows. At scale 1 it is 56 points wide with
    // a margin of 16; at scale 0.5 the side would be 28 and is raised to 32.
    const float side = std::max(32.0f, 56.0f * s), margin = std::max(8.0f, 16.0f * s);
    const ImVec2 closeMin(display.x - margin - side, margin), closeMax(display.x - margin, margin + side);
    if (closable) close = adItem("##advert-close", closeMin, closeMax);

    const ui::Rect panel{190.0f, 100.0f, 900.0f, 520.0f};
    auto [pmin, pmax] = map.toScreen(panel);
    // Submitted whether or not the advert can be closed yet, so a click on the advert counts
    // during the countdown too.
    const AdButton body = adItem("##advert-panel", pmin, pmax);
    const float rounding = 12.0f * s;
    list.AddRectFilled(pmin, pmax, toU32(stateColour({0.15f, 0.19f, 0.25f, 1.0f}, body)), rounding);
    list.AddRect(pmin, pmax, toU32({0.50f, 0.58f, 0.68f, 1.0f}), rounding, 0, std::max(1.0f, 2.0f * s));
    const ImU32 light = toU32({0.93f, 0.95f, 0.98f, 1.0f});
    const ImU32 dim = toU32({0.70f, 0.75f, 0.82f, 1.0f});
    auto band = [&](float top, float bottom) {
        // A horizontal band of the panel, in canvas units from its bottom.
        return map.toScreen(ui::Rect{panel.x, panel.y + bottom, panel.w, top - bottom});
    };
    {
        // Canvas y runs up: the panel starts at 100, so this band covers y 340 to 500.
        auto [min, max] = band(400.0f, 240.0f);
        drawText(list, fonts, "Advert", 96.0f * s, light, min, max, 1);
    }
    if (screen.testAds) {
        auto [min, max] = band(240.0f, 190.0f);
        drawText(list, fonts, "Test advert", 28.0f * s, dim, min, max, 1);
    }
    if (video && screen.secondsLeft > 0) {
        // Rounded up, so 0.2 s left reads as 1 and the text never says 0 while closing is still
        // barred.
        const int seconds = static_cast<int>(std::ceil(screen.secondsLeft));
        auto [min, max] = band(140.0f, 70.0f);
        drawText(list, fonts, "Reward in " + std::to_string(seconds) + " s", 40.0f * s, light, min, max, 1);
    }

    if (closable) {
        list.AddRectFilled(closeMin, closeMax, toU32(stateColour({0.22f, 0.24f, 0.28f, 0.95f}, close)), side * 0.2f);
        list.AddRect(closeMin, closeMax, toU32({0.75f, 0.78f, 0.82f, 1.0f}), side * 0.2f, 0, std::max(1.0f, 1.5f * s));
        const float inset = side * 0.3f, thick = std::max(2.0f, side * 0.08f);
        list.AddLine(ImVec2(closeMin.x + inset, closeMin.y + inset), ImVec2(closeMax.x - inset, closeMax.y - inset),
                     light, thick);
        list.AddLine(ImVec2(closeMax.x - inset, closeMin.y + inset), ImVec2(closeMin.x + inset, closeMax.y - inset),
                     light, thick);
    }
    actions.closeFullScreen = close.clicked;
    // A click that lands on the close control is not also a click on the advert.
    actions.clickFullScreen = body.clicked && !close.clicked;
    return actions;
}

} // namespace rl::main
