/*
 * Collects debug shapes into one static store between beginPass and endPass, and drops whatever
 * arrives outside that span. Ending a pass only lowers the flags, so the shapes can still be read
 * through shapes() until the next beginPass empties the store.
 */
#include "platform/core/debug_draw.h"

#include <cmath>

namespace rl::core::debug {

namespace {
bool gathering_ = false;
bool everything_ = false;
Shapes& store() {
    static Shapes s;
    return s;
}
bool finite(math::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
} // namespace

void Shapes::clear() {
    lines.clear();
    spheres.clear();
    rings.clear();
    labels.clear();
}

bool gathering() { return gathering_; }

// False outside a pass, even though beginPass alone sets the flag.
bool everything() { return gathering_ && everything_; }

void beginPass(bool everything) {
    store().clear();
    gathering_ = true;
    everything_ = everything;
}

void endPass() {
    gathering_ = false;
    everything_ = false;
}

const Shapes& shapes() { return store(); }

void line(math::Vec3 from, math::Vec3 to, math::Vec4 color) {
    if (!gathering_ || !finite(from) || !finite(to)) return;
    store().lines.push_back({from, to, color});
}

void sphere(math::Vec3 center, float radius, math::Vec4 color) {
    // Written as !(radius > 0) so that NaN, which fails every comparison, is refused too; infinity
    // passes that test and needs isfinite.
    if (!gathering_ || !finite(center) || !(radius > 0) || !std::isfinite(radius)) return;
    store().spheres.push_back({center, radius, color});
}

void ring(math::Vec3 center, float radius, math::Vec4 color) {
    if (!gathering_ || !finite(center) || !(radius > 0) || !std::isfinite(radius)) return;
    store().rings.push_back({center, radius, color});
}

void label(math::Vec3 at, std::string text, math::Vec4 color) {
    if (!gathering_ || !finite(at)) return;
    store().labels.push_back({at, std::move(text), color});
}

} // namespace rl::core::debug
