/*
 * Turns the world's widget trees into ImGui draw commands and button presses. A paint flattens the
 * active canvases into one list in drawing order, walks it backwards to submit pointer targets,
 * then forwards to draw, so hover and held states are known before a button is tinted. Clicks are
 * only queued during the paint; pressPending() runs them afterwards, because a press may destroy
 * objects. The widget list holds raw pointers, so nothing in the scene may be destroyed between
 * collecting and drawing. Shapes stay in canvas units, y up, until the vertices are written.
 */
#include "main/window_canvas.h"

#include "platform/minimap/minimap.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace rl::main {

ImU32 toU32(math::Vec4 c) {
    // std::clamp hands a NaN back unchanged, and converting that to an integer is undefined, hence
    // the separate test.
    auto clamp01 = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
    return ImGui::ColorConvertFloat4ToU32(ImVec4(clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(c.a)));
}

namespace {

// Triangle fan over `fan` (hub first) in canvas units, with texture
// coordinates spanning `rect` so that a partial fill crops the sprite.
void fillFan(ImDrawList& list, const ScreenMap& map, const ui::Rect& rect, const std::vector<math::Vec2>& fan,
             unsigned int texture, ImU32 colour) {
    // The width and height are divisors in the texture coordinates below, so an empty rectangle
    // must stop here.
    if (fan.size() < 3 || rect.w <= 0 || rect.h <= 0) return;
    const int triangles = static_cast<int>(fan.size()) - 2;
    // Without a sprite, the vertices sample the font atlas's white pixel, which leaves the plain
    // colour.
    const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
    if (texture) list.PushTextureID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)));
    // The writes below must match these counts exactly. A rectangle of 4 points reserves 2
    // triangles: 6 indices and 4 vertices.
    list.PrimReserve(triangles * 3, static_cast<int>(fan.size()));
    // Read after PrimReserve: it may start a new vertex block past 64k vertices.
    const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (const math::Vec2& p : fan) {
        ImVec2 uv = white;
        // Texture v runs down while canvas y runs up, so the rectangle's top edge gets v = 0.
        if (texture) uv = ImVec2((p.x - rect.x) / rect.w, 1.0f - (p.y - rect.y) / rect.h);
        list.PrimWriteVtx(map.toScreen(p.x, p.y), uv, colour);
    }
    for (int i = 0; i < triangles; ++i) {
        list.PrimWriteIdx(base);
        list.PrimWriteIdx(static_cast<ImDrawIdx>(base + i + 1));
        list.PrimWriteIdx(static_cast<ImDrawIdx>(base + i + 2));
    }
    if (texture) list.PopTextureID();
}

// Non-interactable buttons are dimmed; hover lightens, holding darkens.
Tint buttonTint(const ui::Button& b, bool hovered, bool held) {
    // The disabled case comes first, so a button that can't be pressed shows no reaction to the
    // pointer.
    Tint t;
    if (!b.interactable) {
        t.multiply = 0.6f;
        t.alpha = 0.75f;
    } else if (held) {
        t.multiply = 0.82f;
    } else if (hovered) {
        t.lighten = 0.18f;
    }
    return t;
}

// The first corner serves as the hub; that works because a rectangle is convex.
std::vector<math::Vec2> rectFan(const ui::Rect& r) {
    return {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
}

} // namespace

// ---- Geometry ------------------------------------------------------------------------

std::vector<math::Vec2> radialFan(const ui::Rect& r, float amount) {
    // The negated test also returns an empty fan for a NaN amount.
    if (!(amount > 0) || r.w <= 0 || r.h <= 0) return {};
    amount = std::min(amount, 1.0f);
    const float hw = r.w * 0.5f, hh = r.h * 0.5f;
    const math::Vec2 c(r.x + hw, r.y + hh);
    // Where the ray at `a` radians clockwise from 12 o'clock leaves the rectangle.
    auto edge = [&](float a) {
        // Sine gives x and cosine gives y because the angle starts at +y and runs clockwise.
        const math::Vec2 d(std::sin(a), std::cos(a));
        float t = FLT_MAX;
        // A ray almost parallel to a pair of sides never meets them, so that division is skipped.
        // The smaller remaining distance is the side hit first.
        if (std::fabs(d.x) > 1e-7f) t = std::min(t, hw / std::fabs(d.x));
        if (std::fabs(d.y) > 1e-7f) t = std::min(t, hh / std::fabs(d.y));
        return c + d * t;
    };
    const float end = amount * 2.0f * math::kPi;
    // The angle from 12 o'clock to the top-right corner: for a 200 x 100 rectangle atan2(100, 50),
    // about 63 degrees. The other three follow by symmetry.
    const float corner = std::atan2(hw, hh);
    // Corners are vertices of the fan, so straight edges between them are exact.
    const float corners[] = {corner, math::kPi - corner, math::kPi + corner, 2.0f * math::kPi - corner};
    // Must stay in the same order as the angles above: top right, bottom right, bottom left, top
    // left.
    const math::Vec2 cornerPoints[] = {{r.x + r.w, r.y + r.h}, {r.x + r.w, r.y}, {r.x, r.y}, {r.x, r.y + r.h}};
    std::vector<math::Vec2> fan{c, math::Vec2(c.x, r.y + r.h)};
    // On a square with amount 0.25 the end is at 90 degrees, so only the 45-degree corner is
    // added. The fan is then centre, top middle, top-right corner and right middle: two triangles.
    for (int i = 0; i < 4; ++i)
        if (corners[i] < end) fan.push_back(cornerPoints[i]);
    // A full turn reuses the exact starting point, so rounding in the sine leaves no sliver open.
    fan.push_back(amount >= 1.0f ? math::Vec2(c.x, r.y + r.h) : edge(end));
    return fan;
}

// ---- Canvases ------------------------------------------------------------------------

std::vector<ui::Canvas*> activeCanvases(core::World& world) {
    std::vector<ui::Canvas*> canvases;
    // The lambda receives itself as a parameter because it can't name itself to recurse.
    auto gather = [&](auto& self, const core::SceneObject& o) -> void {
        if (!o.activeInHierarchy() || o.destroyPending()) return;
        if (auto* c = o.getComponent<ui::Canvas>(); c && c->enabled()) canvases.push_back(c);
        // The search goes on below a canvas, so nested ones are listed in their own right.
        // collect() skips them in the outer walk, which keeps them from being drawn twice.
        for (const auto& child : o.children())
            self(self, *child);
    };
    for (const auto& root : world.roots())
        gather(gather, *root);
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const ui::Canvas* a, const ui::Canvas* b) { return a->sortOrder < b->sortOrder; });
    return canvases;
}

void CanvasPainter::paint(core::World& world, ImDrawList& list, bool interactive, const std::function<void()>& underUi,
                          int underSortOrder) {
    // Clicks not yet taken by pressPending() are dropped here, so it has to run between two
    // paints.
    widgets_.clear();
    buttons_.clear();
    pending_.clear();

    const std::vector<ui::Canvas*> canvases = activeCanvases(world);

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    size_t underEnd = 0; // canvases come sorted, so the lower orders' widgets lead
    for (ui::Canvas* canvas : canvases) {
        const ScreenMap map = ScreenMap::fit(display, canvas->referenceSize);
        const float h = map.referenceHeight;
        // Follows the fallback in ScreenMap::fit: if either axis is not positive, the whole
        // reference size counts as 1280 x 720.
        const float w =
            canvas->referenceSize.x > 0 && canvas->referenceSize.y > 0 ? canvas->referenceSize.x : kReferenceWidth;
        collect(canvas->object(), ui::Rect{0, 0, w, h}, map, nullptr);
        // With canvases of order -1, 0 and 5 and a limit of 0, this stops at the widget count
        // after the first canvas.
        if (canvas->sortOrder < underSortOrder) underEnd = widgets_.size();
    }
    if (interactive) submitHitTargets();
    for (size_t i = 0; i < widgets_.size(); ++i) {
        if (i == underEnd && underUi) underUi();
        drawWidget(list, widgets_[i]);
    }
    // Covers the case where no widget follows the split, an empty list included. Together with the
    // check in the loop, underUi runs exactly once per paint.
    if (underEnd == widgets_.size() && underUi) underUi();
}

// A parent is added before its children, so children draw over it and are offered the pointer
// before it. The owner passed down lets a label or icon inside a button share its tint and its
// presses.
void CanvasPainter::collect(core::SceneObject& o, const ui::Rect& parentRect, const ScreenMap& map, ui::Button* owner) {
    if (!o.activeInHierarchy() || o.destroyPending()) return;
    Widget w;
    w.object = &o;
    w.map = map;
    // The canvas object itself spans the whole reference screen.
    auto* rt = o.getComponent<ui::RectTransform>();
    w.rect = (rt && !o.getComponent<ui::Canvas>()) ? rt->rectIn(parentRect) : parentRect;
    ui::Button* own = o.getComponent<ui::Button>();
    // A disabled button component is treated as absent, so its widgets belong to the next enabled
    // button above, if there is one.
    if (own && !own->enabled()) own = nullptr;
    if (own) owner = own;
    w.owner = owner;
    if (auto* img = o.getComponent<ui::Image>(); img && img->enabled()) w.image = img;
    if (auto* txt = o.getComponent<ui::Text>(); txt && txt->enabled()) w.text = txt;
    // Images catch the pointer like buttons do, so a panel shields what lies under it.
    w.hitTarget = (w.image && w.image->raycastTarget) || own;
    // An object with nothing to show or hit is left out, but its rectangle still places its
    // children.
    if (w.image || w.text || w.hitTarget || o.getComponent<minimap::MinimapView>()) widgets_.push_back(w);
    for (const auto& child : o.children()) {
        if (child->getComponent<ui::Canvas>()) continue; // drawn in its own sort order
        collect(*child, w.rect, map, owner);
    }
}

void CanvasPainter::submitHitTargets() {
    // ImGui gives the pointer to the first item submitted under it, so the
    // topmost widget (drawn last) goes first.
    bool hoverTaken = false;
    for (auto it = widgets_.rbegin(); it != widgets_.rend(); ++it) {
        const Widget& w = *it;
        if (!w.hitTarget) continue;
        auto [min, max] = w.map.toScreen(w.rect);
        const ImVec2 size(max.x - min.x, max.y - min.y);
        if (!(size.x >= 1.0f) || !(size.y >= 1.0f)) continue;
        ImGui::SetCursorScreenPos(min);
        // Every target uses the label "w", so the object's instance id is what keeps the ImGui ids
        // apart.
        ImGui::PushID(reinterpret_cast<void*>(static_cast<uintptr_t>(w.object->instanceId())));
        const bool clicked = ImGui::InvisibleButton("w", size);
        // Only the topmost hovered target counts, even if ImGui were to report a second one.
        const bool hovered = !hoverTaken && ImGui::IsItemHovered();
        const bool held = ImGui::IsItemActive();
        ImGui::PopID();
        if (hovered) hoverTaken = true;
        // A raycast image outside any button still took the pointer above, which is how it shields
        // what lies below; it has no state to record.
        if (!w.owner) continue;
        // Several widgets can share one button, so their states are merged: hovering the label
        // lights the whole button.
        ButtonState& st = buttons_[w.owner];
        st.hovered = st.hovered || hovered;
        st.held = st.held || held;
        if (clicked) pending_.emplace_back(w.owner);
    }
}

void CanvasPainter::drawWidget(ImDrawList& list, const Widget& w) {
    Tint tint;
    if (w.owner) {
        // Looked up without inserting: after a paint that is not interactive there are no entries,
        // and the button draws as neither hovered nor held.
        auto it = buttons_.find(w.owner);
        tint =
            buttonTint(*w.owner, it != buttons_.end() && it->second.hovered, it != buttons_.end() && it->second.held);
    }
    if (w.image) drawImage(list, w, *w.image, toU32(tint.apply(w.image->color)));
    if (auto* view = w.object->getComponent<minimap::MinimapView>(); view && view->enabled())
        drawMinimap(list, w, *view);
    if (w.text && !w.text->text.empty()) {
        auto [min, max] = w.map.toScreen(w.rect);
        drawText(list, fonts_, w.text->text, w.text->fontSize * w.map.scale, toU32(tint.apply(w.text->color)), min, max,
                 w.text->alignment);
    }
}

void CanvasPainter::drawImage(ImDrawList& list, const Widget& w, const ui::Image& image, ImU32 colour) {
    const ui::Rect& r = w.rect;
    // The colour already carries the tint, so this also skips images faded to nothing.
    if (r.w <= 0 || r.h <= 0 || (colour & IM_COL32_A_MASK) == 0) return;
    const float f = image.fillAmount();
    std::vector<math::Vec2> fan;
    switch (image.fillMethod) {
    case ui::Image::Fill::None:
        fan = rectFan(r);
        break;
    case ui::Image::Fill::Horizontal:
        // Fills from the left: a 200-wide bar at 0.25 draws 50 units.
        if (f > 0) fan = rectFan(ui::Rect{r.x, r.y, r.w * f, r.h});
        break;
    case ui::Image::Fill::Vertical:
        if (f > 0) fan = rectFan(ui::Rect{r.x, r.y, r.w, r.h * f});
        break;
    case ui::Image::Fill::Radial:
        fan = radialFan(r, f);
        break;
    default:
        fan = rectFan(r);
        break; // an out-of-range value from data draws whole
    }
    if (fan.empty()) return;
    unsigned int texture = 0;
    // If the cache has no such sprite, the texture stays 0 and the image draws as a plain coloured
    // shape.
    if (!image.sprite.empty())
        if (const SpriteCache::Sprite* s = sprites_.get(image.sprite)) texture = s->texture;
    // Passes the full rectangle, not the filled part, so a partial fill crops the sprite instead
    // of squeezing it.
    fillFan(list, w.map, r, fan, texture, colour);
}

int CanvasPainter::pressPending() {
    std::vector<core::Ref<ui::Button>> presses;
    // The queue is emptied before any press runs, so a handler can't change the list being walked
    // and a second call presses nothing twice.
    presses.swap(pending_);
    int taken = 0;
    // Each reference is resolved just before its press, since an earlier press may have destroyed
    // that button.
    for (const auto& ref : presses)
        if (ui::Button* b = ref.get())
            if (b->press()) ++taken;
    return taken;
}

} // namespace rl::main
