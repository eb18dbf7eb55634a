#include "view/scope_overlay.h"

#include <cmath>

namespace rl::game {

namespace {

constexpr float kStep = 3.0f; // canvas units per strip of the lens edge

} // namespace

void ScopeOverlay::rect(float x, float y, float w, float h, math::Vec4 colour) {
    if (w <= 0 || h <= 0) return;
    core::SceneObject* o = world().createObject("Piece", group_.get());
    o->layer = object().layer;
    auto* rt = o->addComponent<ui::RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = math::Vec2(0, 0);
    rt->anchoredPosition = math::Vec2(x, y);
    rt->sizeDelta = math::Vec2(w, h);
    auto* img = o->addComponent<ui::Image>();
    img->color = colour;
    img->raycastTarget = false;
}

void ScopeOverlay::onBegin() {
    if (!aim) aim = world().findComponent<shooter::AimDownSights>();
    if (group_) return;
    const ui::Canvas* canvas = object().getComponent<ui::Canvas>();
    math::Vec2 size = canvas && canvas->referenceSize.x > 0 && canvas->referenceSize.y > 0 ? canvas->referenceSize
                                                                                          : math::Vec2(1280, 720);
    core::SceneObject* g = world().createObject("Scope", &object());
    g->layer = object().layer;
    auto* rt = g->addComponent<ui::RectTransform>();
    rt->anchorMin = math::Vec2(0, 0);
    rt->anchorMax = math::Vec2(1, 1);
    rt->sizeDelta = math::Vec2(0, 0);
    group_ = g;

    const float cx = size.x * 0.5f, cy = size.y * 0.5f;
    const float r = std::max(10.0f, std::min(lensRadius, std::min(cx, cy)));
    const float a = r / std::sqrt(2.0f); // beyond it the edge runs steeper than 45 degrees
    // Round the lens: the sides, the strips above and below its box, and the
    // box's corners, which lie wholly outside the circle.
    rect(0, 0, cx - r, size.y, maskColor);
    rect(cx + r, 0, size.x - cx - r, size.y, maskColor);
    rect(cx - r, cy + r, 2 * r, size.y - cy - r, maskColor);
    rect(cx - r, 0, 2 * r, cy - r, maskColor);
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f})
            rect(sx < 0 ? cx - r : cx + a, sy < 0 ? cy - r : cy + a, r - a, r - a, maskColor);
    // The edge itself: rows where it is steep, columns where it is flat, so
    // no step is coarser than one strip.
    const int n = static_cast<int>(std::ceil(2 * a / kStep));
    const float step = 2 * a / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        float mid = -a + (static_cast<float>(i) + 0.5f) * step;
        float chord = std::sqrt(std::max(0.0f, r * r - mid * mid));
        float at = -a + static_cast<float>(i) * step;
        rect(cx - r, cy + at, r - chord, step, maskColor);         // left
        rect(cx + chord, cy + at, r - chord, step, maskColor);     // right
        rect(cx + at, cy + chord, step, r - chord, maskColor);     // top
        rect(cx + at, cy - r, step, r - chord, maskColor);         // bottom
    }
    // Duplex reticle: thick posts from the rim to a third of the way in, thin lines between.
    const float post = 7, line = 1.6f, inner = r * 0.33f;
    rect(cx - r, cy - post / 2, r - inner, post, reticleColor);
    rect(cx + inner, cy - post / 2, r - inner, post, reticleColor);
    rect(cx - post / 2, cy - r, post, r - inner, reticleColor);
    rect(cx - post / 2, cy + inner, post, r - inner, reticleColor);
    rect(cx - inner, cy - line / 2, 2 * inner, line, reticleColor);
    rect(cx - line / 2, cy - inner, line, 2 * inner, reticleColor);
    rect(cx - 2.5f, cy - 2.5f, 5, 5, dotColor);
    g->setActive(false);
    shown = false;
}

void ScopeOverlay::onLateTick() {
    const shooter::AimDownSights* a = aim.get();
    bool show = a && a->scoped;
    if (core::SceneObject* g = group_.get(); g && g->activeSelf() != show) g->setActive(show);
    shown = show;
}

void ScopeOverlay::describe(core::ClassInfo<ScopeOverlay>& c) {
    using C = ScopeOverlay;
    c.field("aim", &C::aim)
        .field("lensRadius", &C::lensRadius)
        .field("maskColor", &C::maskColor)
        .field("reticleColor", &C::reticleColor)
        .field("dotColor", &C::dotColor)
        .field("shown", &C::shown);
}

} // namespace rl::game
