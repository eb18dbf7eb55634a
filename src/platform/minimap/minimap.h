// minimap: a small top-down map that follows a transform and shows pins.
//
// `MinimapView` names what the map centres on (the player, or the truck
// while driving) and how much ground it shows; `MinimapPin` marks an object
// on the map while its `showing` flag is set and its object is active. The
// window client draws the first active view in the corner of the screen;
// headless runs only keep the data.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace rl::minimap {

class MinimapView : public core::Behaviour {
public:
    core::Ref<core::SceneObject> target; // what the map follows
    float range = 60;                    // world units from the centre to the map's edge
    float size = 220;                    // canvas units across
    bool rotateWithTarget = true;        // the target's heading points up
    math::Vec4 background{0.08f, 0.12f, 0.09f, 0.75f};
    // The map centres on `object` from now on (null: on nothing).
    void follow(core::SceneObject* object) { target = object; }
    static void describe(core::ClassInfo<MinimapView>& c);
};

class MinimapPin : public core::Behaviour {
public:
    bool showing = true; // the pin's own flag
    math::Vec4 color{1.0f, 0.8f, 0.2f, 1.0f};
    float radius = 6; // canvas units
    static void describe(core::ClassInfo<MinimapPin>& c);
};

// Where a world point lands on the map, in [-1, 1]² from the centre (+y up
// the map), and whether it is inside the map's range.
bool project(const MinimapView& view, math::Vec3 world, math::Vec2& out);

// Registers MinimapView and MinimapPin.
void registerClasses(core::Registry& r);

} // namespace rl::minimap
