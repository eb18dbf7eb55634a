// main/window_adverts: the simulated SDK's adverts drawn over the game.
#pragma once

#include "main/window_canvas.h"
#include "main/window_imgui.h"
#include "main/window_text.h"
#include "platform/adnetwork/ad_network.h"

#include <algorithm>
#include <utility>

namespace rl::main {

// What the player did to the adverts this frame.
struct AdActions {
    bool clickBanner = false;
    bool clickFullScreen = false;
    bool closeFullScreen = false;
};

// The phone a window stands for, in the adverts' sizes: its short side is
// this many dp, so a 320 x 50 dp banner is 0.8 by 0.125 of a landscape
// screen's height: 576 x 90 on 1280 x 720 and on 1440 x 720 alike (a 2:1
// screen letterboxes the canvas at the sides, so the canvas keeps the same
// band under the banner). Phones of 360 to 412 dp make it 87 to 100 tall.
constexpr float kPhoneShortSideDp = 400.0f;

// The top banner on a window of `display` points, for a banner of `sizeDp`
// (the SDK's size): top centre, at the phone's scale, never wider than the
// window. Min is top-left, max bottom-right; empty for an empty size.
inline std::pair<ImVec2, ImVec2> bannerOnScreen(ImVec2 display, math::Vec2 sizeDp) {
    const float perDp = std::max(0.0f, std::min(display.x, display.y)) / kPhoneShortSideDp;
    const float w = std::min(display.x, std::max(0.0f, sizeDp.x) * perDp);
    const float h = std::max(0.0f, sizeDp.y) * perDp;
    const float left = (display.x - w) * 0.5f;
    return {ImVec2(left, 0.0f), ImVec2(left + w, h)};
}

// The same rectangle in canvas units, as the window maps the canvas (for
// layouts that must keep clear of it).
inline ui::Rect bannerOnCanvas(ImVec2 display, math::Vec2 sizeDp) {
    const ScreenMap map = ScreenMap::fit(display, math::Vec2(kReferenceWidth, kReferenceHeight));
    auto [min, max] = bannerOnScreen(display, sizeDp);
    if (!(map.scale > 0)) return {};
    const float x0 = (min.x - map.originX) / map.scale, x1 = (max.x - map.originX) / map.scale;
    const float top = map.referenceHeight - (min.y - map.originY) / map.scale;
    const float bottom = map.referenceHeight - (max.y - map.originY) / map.scale;
    return ui::Rect{x0, bottom, x1 - x0, top - bottom};
}

// Paints the adverts on `screen` over the game and takes their clicks.
// Returns the actions, to be sent to the SDK after the frame is drawn.
AdActions paintAdverts(ImDrawList& list, const FontSet& fonts, const adnetwork::AdScreen& screen, ImVec2 display);

} // namespace rl::main
