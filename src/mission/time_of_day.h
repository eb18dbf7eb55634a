// mission: the time of day a mission is played at.
//
// `TimeOfDay` sits on a mission's level object and, as the level begins, sets
// the scene's light for its `time`: "day" keeps the scene as it is built;
// "dusk", "night" and "fog" turn the sun, tint it, and set the ambient light,
// the sky and the fog. Night agrees with MissionAI's night (a sun at 0.1, the
// night sky, a black ambient), so the two may begin in either order.
// docs/lighting.md ("Times of day") has the figures.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"
#include "platform/render/render.h"

#include <optional>
#include <string>
#include <string_view>

namespace rl::game {

class TimeOfDay : public core::Behaviour {
public:
    // How the scene is lit at one time. Unset parts keep the scene's own.
    struct Look {
        std::optional<math::Vec3> sunAngles; // the sun's world Euler angles, degrees
        math::Vec4 sunColor{1.0f};
        float sunIntensity = 1.0f;
        math::Vec4 ambient{0.0f, 0.0f, 0.0f, 1.0f};
        std::string skybox;
        bool fog = false;
        math::Vec4 fogColor{0.0f};
        float fogStart = 0.0f, fogEnd = 0.0f;
    };

    std::string time = "day";      // "day", "dusk", "night" or "fog"
    core::Ref<render::Light> sun;  // the scene's directional light

    // Lights the scene for `time`. An unknown time logs one error and changes nothing;
    // without the sun the rest still lands and the missing reference is logged.
    void onBegin() override;
    // The look of `time`: null for "day" (the scene stays as built) and for unknown names.
    static const Look* look(std::string_view time);
    // Whether `time` is one of the four names.
    static bool known(std::string_view time);
    // Names the fields scene data sets.
    static void describe(core::ClassInfo<TimeOfDay>& c);
};

} // namespace rl::game
