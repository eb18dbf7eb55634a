#include "mission/time_of_day.h"

#include "mission/level_setup.h"
#include "platform/core/log.h"

#include <array>

namespace rl::game {

namespace {

using math::Vec3;
using math::Vec4;

struct Named {
    std::string_view name;
    TimeOfDay::Look look;
};

// Tuned for a phone screen: every look keeps the scene's light level at or over
// the view's daylight (0.8) except night, so only night pales and turns blue.
const std::array<Named, 3>& looks() {
    static const std::array<Named, 3> table{{
        // A low sun from the west (travelling +x) throws shadows three times a soldier's
        // height; a cool sky light fills the side away from it, so the east faces still read.
        {"dusk",
         {Vec3(18.0f, 96.0f, 0.0f), Vec4(1.0f, 0.64f, 0.4f, 1.0f), 1.4f, Vec4(0.52f, 0.52f, 0.64f, 1.0f), "sky-dusk",
          true, Vec4(0.82f, 0.64f, 0.58f, 1.0f), 90.0f, 480.0f}},
        // MissionAI's night, with a moon-white light and a blue haze the view dims with the scene.
        {"night",
         {std::nullopt, Vec4(0.78f, 0.86f, 1.0f, 1.0f), MissionAI::kNightSunIntensity, MissionAI::kNightAmbient,
          "sky-night", true,
          Vec4(0.5f, 0.58f, 0.72f, 1.0f), 50.0f, 350.0f}},
        // Overcast: a weak sun high up gives soft, faint shadows; most light comes from
        // everywhere. A soldier at 40 m is a fifth of the way into the fog: a clear shape.
        {"fog",
         {Vec3(65.0f, 20.0f, 0.0f), Vec4(0.86f, 0.89f, 0.93f, 1.0f), 0.45f, Vec4(0.6f, 0.63f, 0.67f, 1.0f), "sky-fog",
          true, Vec4(0.7f, 0.73f, 0.76f, 1.0f), 15.0f, 140.0f}},
    }};
    return table;
}

} // namespace

const TimeOfDay::Look* TimeOfDay::look(std::string_view time) {
    for (const Named& n : looks())
        if (n.name == time) return &n.look;
    return nullptr;
}

bool TimeOfDay::known(std::string_view time) { return time == "day" || look(time) != nullptr; }

void TimeOfDay::onBegin() {
    if (!known(time)) {
        core::log::error(describeSelf() + ": time '" + time +
                         "' is not one of day, dusk, night, fog; the scene keeps its lighting");
        return;
    }
    const Look* l = look(time);
    if (!l) return;
    if (render::Light* light = need(sun, "sun")) {
        if (l->sunAngles) light->transform().setEulerAngles(*l->sunAngles);
        light->color = l->sunColor;
        light->intensity = l->sunIntensity;
    }
    render::SceneLighting& scene = render::lighting(world());
    scene.ambientSkyColor = l->ambient;
    scene.skybox = l->skybox;
    scene.fog = l->fog;
    scene.fogColor = l->fogColor;
    scene.fogStart = l->fogStart;
    scene.fogEnd = l->fogEnd;
}

void TimeOfDay::describe(core::ClassInfo<TimeOfDay>& c) {
    c.field("time", &TimeOfDay::time).field("sun", &TimeOfDay::sun);
}

} // namespace rl::game
