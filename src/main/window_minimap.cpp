// The minimap widget of the canvas painter.
#include "main/window_canvas.h"

#include "platform/minimap/minimap.h"

#include <algorithm>
#include <cmath>

namespace rl::main {

// The map: its ground, every showing pin in range, and the followed object
// as an arrow in the middle (pointing up when the map turns with it).
void CanvasPainter::drawMinimap(ImDrawList& list, const Widget& w, const minimap::MinimapView& view) {
    auto [min, max] = w.map.toScreen(w.rect);
    ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    float half = std::min(max.x - min.x, max.y - min.y) * 0.5f;
    list.AddRectFilled(ImVec2(centre.x - half, centre.y - half), ImVec2(centre.x + half, centre.y + half),
                       toU32(view.background), 6.0f);
    list.AddRect(ImVec2(centre.x - half, centre.y - half), ImVec2(centre.x + half, centre.y + half),
                 IM_COL32(230, 230, 210, 160), 6.0f, 0, 2.0f);
    core::World& world = w.object->world();
    for (minimap::MinimapPin* pin : world.findComponents<minimap::MinimapPin>()) {
        if (!pin->enabled() || !pin->showing) continue;
        math::Vec2 p;
        if (!minimap::project(view, pin->transform().position(), p)) continue;
        list.AddCircleFilled(ImVec2(centre.x + p.x * half, centre.y - p.y * half), pin->radius * w.map.scale,
                             toU32(pin->color));
    }
    if (core::SceneObject* t = view.target.get()) {
        float yaw = view.rotateWithTarget ? 0.0f : t->transform().eulerAngles().y * math::kDeg2Rad;
        auto at = [&](float fx, float fy) {
            float x = fx * std::cos(yaw) + fy * std::sin(yaw), y = -fx * std::sin(yaw) + fy * std::cos(yaw);
            return ImVec2(centre.x + x * 9 * w.map.scale, centre.y - y * 9 * w.map.scale);
        };
        list.AddTriangleFilled(at(0, 1.2f), at(0.8f, -0.8f), at(-0.8f, -0.8f), IM_COL32(90, 200, 255, 255));
    }
}

} // namespace rl::main
