// core/debug_draw: shapes the behaviours' debug pass draws over the scene.
//
// `onDebugDraw` hooks call these while the window client runs its debug pass
// (the dev-build overlay); the client draws what was gathered over the frame
// and clears it. Outside that pass (headless, overlay off) the calls cost a
// branch and gather nothing. Colours are RGBA 0..1; positions world metres.
// Main thread only.
#pragma once

#include "platform/math/math.h"

#include <string>
#include <vector>

namespace rl::core::debug {

struct Line {
    math::Vec3 from, to;
    math::Vec4 color;
};
struct Sphere {
    math::Vec3 center;
    float radius;
    math::Vec4 color;
};
// A horizontal ring (a hearing radius, an arrival radius).
struct Ring {
    math::Vec3 center;
    float radius;
    math::Vec4 color;
};
struct Label {
    math::Vec3 at;
    std::string text;
    math::Vec4 color;
};
// What one debug pass gathered.
struct Shapes {
    std::vector<Line> lines;
    std::vector<Sphere> spheres;
    std::vector<Ring> rings;
    std::vector<Label> labels;
    void clear();
    bool empty() const { return lines.empty() && spheres.empty() && rings.empty() && labels.empty(); }
};

inline constexpr math::Vec4 kRed{1, 0.15f, 0.1f, 1}, kGreen{0.2f, 1, 0.3f, 1}, kYellow{1, 0.9f, 0.1f, 1},
    kBlue{0.2f, 0.5f, 1, 1}, kWhite{1, 1, 1, 1};

// Whether a debug pass is gathering now (shapes are kept only then).
bool gathering();
// Whether the pass is the full overlay (F2): behaviours draw all they can
// show, not only the shapes their own debug switch asks for.
bool everything();
// Starts gathering (clearing what a previous pass left); the window client's debug pass.
void beginPass(bool everything = false);
// Stops gathering; the shapes stay readable until the next beginPass.
void endPass();
// What the last or current pass gathered.
const Shapes& shapes();

// A line from `from` to `to`.
void line(math::Vec3 from, math::Vec3 to, math::Vec4 color);
// A wire sphere of `radius` metres (non-positive or non-finite: skipped).
void sphere(math::Vec3 center, float radius, math::Vec4 color);
// A horizontal ring of `radius` metres around `center`.
void ring(math::Vec3 center, float radius, math::Vec4 color);
// A short text at a world point.
void label(math::Vec3 at, std::string text, math::Vec4 color = kWhite);

} // namespace rl::core::debug
