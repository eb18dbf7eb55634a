/*
 * Draws the debug pass's lines, spheres, rings and labels as flat ImGui lines and text over the
 * game view. DebugOverlay::draw has the world fill the shared shape list, builds a Projector from
 * the main camera, and sends the shapes through it to the foreground draw list. The shapes must be
 * read after the pass has run, and the whole draw belongs inside an ImGui frame.
 */
#include "main/window_debug_overlay.h"

#include "main/window_canvas.h"
#include "platform/core/debug_draw.h"
#include "platform/render/render.h"

#include <imgui.h>

#include <cmath>

namespace rl::main {

namespace {

constexpr float kPi = 3.14159265f;

// Projects through the camera, clipping segments at the near plane so a line
// that passes behind the eye is cut, not flipped across the screen.
struct Projector {
    math::Mat4 viewProj;
    const ScreenMap& area;
    float width, height;

    // Divides by w, so callers must pass a positive one; point() and segment() see to that. Screen
    // y grows downwards, so clip y of 1 lands on the area's top edge.
    ImVec2 toScreen(math::Vec4 clip) const {
        const float x = clip.x / clip.w, y = clip.y / clip.w;
        return ImVec2(area.originX + (x * 0.5f + 0.5f) * width, area.originY + (0.5f - y * 0.5f) * height);
    }
    bool point(math::Vec3 p, ImVec2& out) const {
        const math::Vec4 c = viewProj * math::Vec4(p, 1.0f);
        if (c.w <= 0.05f) return false;
        out = toScreen(c);
        return true;
    }
    void segment(ImDrawList& dl, math::Vec3 a, math::Vec3 b, ImU32 color, float thickness = 1.5f) const {
        math::Vec4 ca = viewProj * math::Vec4(a, 1.0f), cb = viewProj * math::Vec4(b, 1.0f);
        constexpr float kNear = 0.05f;
        if (ca.w <= kNear && cb.w <= kNear) return;
        // Clip coordinates are linear along the segment, so the cut is made before the divide.
        // With w of -0.95 and 1.05 the factor is 1.0 / 2.0, halfway, where w is 0.05.
        if (ca.w <= kNear) ca = ca + (cb - ca) * ((kNear - ca.w) / (cb.w - ca.w));
        if (cb.w <= kNear) cb = cb + (ca - cb) * ((kNear - cb.w) / (ca.w - cb.w));
        dl.AddLine(toScreen(ca), toScreen(cb), color, thickness);
    }
    void circle(ImDrawList& dl, math::Vec3 c, float r, math::Vec3 u, math::Vec3 v, int steps, ImU32 color) const {
        math::Vec3 prev = c + u * r;
        for (int i = 1; i <= steps; ++i) {
            const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(steps);
            const math::Vec3 next = c + (u * std::cos(a) + v * std::sin(a)) * r;
            segment(dl, prev, next, color);
            prev = next;
        }
    }
};

} // namespace

void DebugOverlay::draw(app::Engine& engine, const ScreenMap& area) {
    core::World& world = engine.world();
    world.debugDrawPass(full_);
    const core::debug::Shapes& shapes = core::debug::shapes();
    render::Camera* cam = render::mainCamera(world);
    if (!cam || shapes.empty()) return;
    const float width = 1280.0f * area.scale, height = 720.0f * area.scale;
    const Projector proj{cam->projectionMatrix(width / height) * cam->viewMatrix(), area, width, height};
    ImDrawList& dl = *ImGui::GetForegroundDrawList();
    for (const auto& l : shapes.lines)
        proj.segment(dl, l.from, l.to, toU32(l.color));
    const math::Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    for (const auto& s : shapes.spheres) {
        const ImU32 c = toU32(s.color);
        // Three circles, one in each axis plane, stand for the sphere, with 30 degrees to a
        // segment.
        proj.circle(dl, s.center, s.radius, x, z, 12, c);
        proj.circle(dl, s.center, s.radius, x, y, 12, c);
        proj.circle(dl, s.center, s.radius, z, y, 12, c);
    }
    for (const auto& r : shapes.rings)
        proj.circle(dl, r.center, r.radius, x, z, 48, toU32(r.color));
    for (const auto& l : shapes.labels) {
        ImVec2 at;
        if (proj.point(l.at, at)) dl.AddText(at, toU32(l.color), l.text.c_str());
    }
    if (full_) dl.AddText(ImVec2(area.originX + 8, area.originY + height - 22), toU32(core::debug::kWhite), "F2 overlay");
}

} // namespace rl::main
