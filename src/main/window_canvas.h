// main/window_canvas: paints the game's widget trees with Dear ImGui.
//
// Canvas units (a reference screen, origin bottom-left, +y up) map to the
// window with one uniform scale, centred, so the game keeps its shape and
// the rest of the window stays black. Everything here runs on the main
// thread between ImGui::NewFrame and ImGui::Render, with a GL context current.
#pragma once

#include "main/window_imgui.h"
#include "main/window_sprites.h"
#include "main/window_text.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace rl::minimap {
class MinimapView;
}

namespace rl::main {

// The reference screen the game is laid out on (canvas units).
constexpr float kReferenceWidth = 1280.0f;
constexpr float kReferenceHeight = 720.0f;

// ---- Screen mapping ----

// Canvas units to window points for one reference size.
struct ScreenMap {
    float scale = 1;   // window points per canvas unit
    float originX = 0; // window x of canvas x = 0
    float originY = 0; // window y of the canvas top edge
    float referenceHeight = 720;

    // `display` is the window size in points; a reference axis <= 0 counts as 1280 x 720.
    // Inline, so layout tests map the canvas exactly as the window does.
    static ScreenMap fit(ImVec2 display, math::Vec2 reference) {
        if (!(reference.x > 0) || !(reference.y > 0)) reference = math::Vec2(kReferenceWidth, kReferenceHeight);
        ScreenMap m;
        m.referenceHeight = reference.y;
        m.scale = std::max(0.0f, std::min(display.x / reference.x, display.y / reference.y));
        m.originX = (display.x - reference.x * m.scale) * 0.5f;
        m.originY = (display.y - reference.y * m.scale) * 0.5f;
        return m;
    }
    // The window point of canvas point (x, y).
    ImVec2 toScreen(float x, float y) const {
        return ImVec2(originX + x * scale, originY + (referenceHeight - y) * scale);
    }
    // The window rectangle (min top-left, max bottom-right) of a canvas rectangle.
    std::pair<ImVec2, ImVec2> toScreen(const ui::Rect& r) const {
        return {toScreen(r.x, r.y + r.h), toScreen(r.x + r.w, r.y)};
    }
};

// ---- Colours ----

// A colour in 0..1 (NaN counts as 0) as ImGui's packed RGBA.
ImU32 toU32(math::Vec4 c);

// How a button's state changes the colours of what it owns.
struct Tint {
    float multiply = 1; // rgb factor
    float alpha = 1;    // alpha factor
    float lighten = 0;  // share of the way to white, after multiply
    // `c` with the tint applied.
    math::Vec4 apply(math::Vec4 c) const {
        math::Vec3 rgb = math::Vec3(c) * multiply;
        rgb += (math::Vec3(1.0f) - rgb) * lighten;
        return math::Vec4(rgb, c.a * alpha);
    }
};

// ---- Canvases ----

// Every enabled canvas active in the scene, in drawing order (sort order, then scene order).
std::vector<ui::Canvas*> activeCanvases(core::World& world);

// Paints every active canvas of a world and turns its buttons into ImGui items.
class CanvasPainter {
public:
    // Both must outlive the painter.
    CanvasPainter(const FontSet& fonts, SpriteCache& sprites) : fonts_(fonts), sprites_(sprites) {}

    // Paints the canvases of `world` into `list` (inside the current ImGui
    // window). With `interactive`, buttons take hover and clicks; a click is
    // only collected, for pressPending() to run after the frame is drawn.
    // `underUi` (the touch controls) draws after the canvases with a sortOrder
    // below `underSortOrder` (by default the negative ones: pictures on the
    // world, such as the scope) and before the rest.
    void paint(core::World& world, ImDrawList& list, bool interactive, const std::function<void()>& underUi = {},
               int underSortOrder = 0);
    // Presses the buttons clicked in the last paint() that are still alive;
    // returns how many took the press.
    int pressPending();

private:
    struct Widget {
        core::SceneObject* object = nullptr;
        ui::Rect rect; // canvas units
        ScreenMap map;
        ui::Image* image = nullptr;
        ui::Text* text = nullptr;
        ui::Button* owner = nullptr; // the button this widget belongs to (itself or an ancestor's)
        bool hitTarget = false;      // takes the pointer (an image or a button)
    };
    struct ButtonState {
        bool hovered = false;
        bool held = false;
    };

    void collect(core::SceneObject& object, const ui::Rect& parentRect, const ScreenMap& map, ui::Button* owner);
    void submitHitTargets();
    void drawWidget(ImDrawList& list, const Widget& w);
    void drawImage(ImDrawList& list, const Widget& w, const ui::Image& image, ImU32 colour);
    // In window_minimap.cpp.
    void drawMinimap(ImDrawList& list, const Widget& w, const minimap::MinimapView& view);

    const FontSet& fonts_;
    SpriteCache& sprites_;
    std::vector<Widget> widgets_;
    std::map<const ui::Button*, ButtonState> buttons_;
    std::vector<core::Ref<ui::Button>> pending_;
};

// The points of a pie over `rect`, from 12 o'clock clockwise through
// `amount` (0..1) of a turn, clipped to the rectangle: the centre first,
// then the boundary, as a triangle fan. Empty for amount <= 0.
std::vector<math::Vec2> radialFan(const ui::Rect& rect, float amount);

} // namespace rl::main
