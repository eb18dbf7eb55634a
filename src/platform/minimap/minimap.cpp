/*
 * Projects world points onto a square map centred on a target, and registers the view and pin
 * classes with their fields for reflection. project() reads the target's transform afresh on each
 * call and keeps no state.
 */
#include "platform/minimap/minimap.h"

#include <cmath>

namespace rl::minimap {

void MinimapView::describe(core::ClassInfo<MinimapView>& c) {
    c.field("target", &MinimapView::target)
        .field("range", &MinimapView::range)
        .field("size", &MinimapView::size)
        .field("rotateWithTarget", &MinimapView::rotateWithTarget)
        .field("background", &MinimapView::background);
}

void MinimapPin::describe(core::ClassInfo<MinimapPin>& c) {
    c.field("showing", &MinimapPin::showing).field("color", &MinimapPin::color).field("radius", &MinimapPin::radius);
}

bool project(const MinimapView& view, math::Vec3 world, math::Vec2& out) {
    core::SceneObject* t = view.target.get();
    // Rejects before out is written, and before dividing by range.
    if (!t || view.range <= 0) return false;
    math::Vec3 centre = t->transform().position();
    float dx = world.x - centre.x, dz = world.z - centre.z;
    if (view.rotateWithTarget) {
        // Turn the world so the target's heading points up the map.
        float yaw = t->transform().eulerAngles().y * math::kDeg2Rad;
        // At yaw 90, c is 0 and s is 1, so an offset of (1, 0) becomes (0, 1): straight ahead is
        // up.
        float c = std::cos(yaw), s = std::sin(yaw);
        float rx = dx * c - dz * s, rz = dx * s + dz * c;
        dx = rx;
        dz = rz;
    }
    out = math::Vec2(dx / view.range, dz / view.range);
    // Points outside still get coordinates.
    return std::abs(out.x) <= 1 && std::abs(out.y) <= 1;
}

void registerClasses(core::Registry& r) {
    if (!r.once("minimap")) return;
    r.add<MinimapView>("MinimapView");
    r.add<MinimapPin>("MinimapPin");
}

} // namespace rl::minimap
