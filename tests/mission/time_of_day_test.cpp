// Times of day on a mission's level object, and the mission's brief line.
// The drawing cases need GL (under xvfb-run; skipped without a display):
//   xvfb-run -a -s "-screen 0 1280x720x24" rl_tests --gtest_filter='TimeOfDay*:MissionBrief*'
#include "mission/level_setup.h"
#include "mission/mission_brief.h"
#include "mission/time_of_day.h"
#include "support/gl_fixture.h"
#include "support/test_game.h"

#include "platform/render/render.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace rl::test {
namespace {

// The field's day as GamePlay builds it: sun, lighting, and a level object to carry the time.
struct Field {
    // The pointers below refer to objects made in this game's world, so they are good only while
    // game lives. Each Field has its own TestGame, which lets a test hold several side by side.
    TestGame game;
    render::Light* sun = nullptr;
    render::RenderSettings* settings = nullptr;
    core::SceneObject* level = nullptr;

    // These values are the baseline that "day" must leave alone and that a rejected time must not
    // disturb. No time is added here, so a test can take a state() snapshot of the untouched scene
    // first.
    Field() {
        core::World& w = game.world();
        settings = w.createObject("Lighting")->addComponent<render::RenderSettings>();
        settings->ambientSkyColor = math::Vec4(0.54f, 0.6f, 0.66f, 1.0f);
        settings->fog = true;
        settings->fogColor = math::Vec4(0.72f, 0.77f, 0.8f, 1.0f);
        settings->fogStart = 80;
        settings->fogEnd = 420;
        core::SceneObject* s = w.createObject("Sun");
        s->transform().setEulerAngles(math::Vec3(50, -30, 0));
        sun = s->addComponent<render::Light>();
        sun->intensity = 1.1f;
        level = w.createObject("L7");
    }
    // The fields are filled in after the component is added, so a test has to run at least one
    // frame before it looks at the result. Passing withSun as false leaves the component's sun
    // unset, while the light itself stays in the scene.
    game::TimeOfDay* addTime(const std::string& time, bool withSun = true) {
        auto* t = level->addComponent<game::TimeOfDay>();
        t->time = time;
        if (withSun) t->sun = sun;
        return t;
    }
    // MissionAI goes on the same level object and is given the same sun as addTime uses, so with
    // both present they write to one light and one set of lighting.
    game::MissionAI* addNight() {
        auto* m = level->addComponent<game::MissionAI>();
        m->mission = game::Mission::Mission3;
        m->dirLight = sun;
        m->nightMode = "sky-night";
        return m;
    }
    // Works out the light as a view would get it, from the lighting as it stands now and the
    // material named by its skybox. It needs no GL, so the plain tests can check night, exposure
    // and fog colour. It uses the fixture's sun even when the time was not given one.
    render::ViewLight view() {
        const render::SceneLighting& l = render::lighting(game.world());
        return render::viewLight(l, render::materials().find(l.skybox), sun);
    }
    // Everything a time may set, to compare whole states.
    struct State {
        math::Vec3 direction;
        math::Vec4 sunColor, ambient, fogColor;
        float intensity, fogStart, fogEnd;
        std::string skybox;
        bool fog;
    };
    // The values are copied out, so a snapshot keeps the old look while later frames change the
    // lighting. The list is positional: its order must follow the fields of State, or floats such
    // as fogStart and intensity would swap without a compile error.
    State state() {
        const render::SceneLighting& l = render::lighting(game.world());
        return {sun->direction(), sun->color, l.ambientSkyColor, l.fogColor, sun->intensity, l.fogStart, l.fogEnd,
                l.skybox, l.fog};
    }
};

// The direction comes out of a rotation, so it gets a small tolerance. The rest are plain stored
// values and must match exactly.
void expectSame(const Field::State& a, const Field::State& b, const std::string& what) {
    EXPECT_LT(glm::length(a.direction - b.direction), 1e-5f) << what;
    EXPECT_EQ(a.sunColor, b.sunColor) << what;
    EXPECT_EQ(a.intensity, b.intensity) << what;
    EXPECT_EQ(a.ambient, b.ambient) << what;
    EXPECT_EQ(a.skybox, b.skybox) << what;
    EXPECT_EQ(a.fog, b.fog) << what;
    EXPECT_EQ(a.fogColor, b.fogColor) << what;
    EXPECT_EQ(a.fogStart, b.fogStart) << what;
    EXPECT_EQ(a.fogEnd, b.fogEnd) << what;
}

// Takes the way the light travels, as a unit vector. A sun above the horizon shines downwards, so
// y is negated: y = -0.5 gives asin(0.5), a sun 30 degrees up.
float degreesAboveHorizon(math::Vec3 lightTravel) { return std::asin(-lightTravel.y) * 180.0f / 3.14159265f; }

// Linear fog: 0 up to fogStart, 1 from fogEnd on. With the fixture's 80 and 420, a point 100 m off
// gets 20 / 340, about 0.06. The two distances must differ, or this divides by zero.
float fogAt(const render::SceneLighting& l, float metres) {
    return std::clamp((metres - l.fogStart) / (l.fogEnd - l.fogStart), 0.0f, 1.0f);
}

TEST(TimeOfDay, EachTimeLightsTheFieldAsItShould) {
    struct Case {
        const char* time;
        // The snapshot is for the times defined relative to the scene, day and night. Dusk and fog
        // are checked against fixed bounds and ignore it.
        std::function<void(Field&, const Field::State& before)> check;
    };
    const Case cases[] = {
        {"day", [](Field& f, const Field::State& before) { expectSame(f.state(), before, "day keeps the scene"); }},
        {"dusk",
         [](Field& f, const Field::State&) {
             const math::Vec3 d = f.sun->direction();
             EXPECT_GT(degreesAboveHorizon(d), 5.0f);
             EXPECT_LT(degreesAboveHorizon(d), 20.0f) << "a low sun throws long shadows";
             // Below 20 degrees the level part of the direction is at least cos 20, about 0.94, so
             // x above 0.9 leaves little room for a swing to north or south.
             EXPECT_GT(d.x, 0.9f) << "it sets in the west, so its light travels east";
             EXPECT_LT(std::abs(d.z), 0.2f);
             EXPECT_GT(f.sun->color.r, f.sun->color.g);
             EXPECT_GT(f.sun->color.g, f.sun->color.b);
             const render::SceneLighting& l = render::lighting(f.game.world());
             EXPECT_GT(l.ambientSkyColor.b, l.ambientSkyColor.r) << "the sky's light is cooler than the sun's";
             EXPECT_GT(l.fogColor.r, l.fogColor.b) << "a warm horizon";
             EXPECT_LT(fogAt(l, 100), 0.2f) << "light fog";
         }},
        {"night",
         [](Field& f, const Field::State& before) {
             const render::SceneLighting& l = render::lighting(f.game.world());
             EXPECT_FLOAT_EQ(f.sun->intensity, 0.1f);
             EXPECT_EQ(l.skybox, "sky-night");
             EXPECT_EQ(l.ambientSkyColor, math::Vec4(0, 0, 0, 1));
             // Night takes its direction from the scene, so this is compared with the snapshot and
             // not with fixed angles.
             EXPECT_LT(glm::length(f.sun->direction() - before.direction), 1e-5f) << "the moon stands where the sun was";
             EXPECT_GT(f.sun->color.b, f.sun->color.r) << "moonlight";
             EXPECT_EQ(f.view().night, 1.0f);
         }},
        {"fog",
         [](Field& f, const Field::State&) {
             const render::SceneLighting& l = render::lighting(f.game.world());
             EXPECT_NEAR(l.fogStart, 15.0f, 5.0f);
             EXPECT_NEAR(l.fogEnd, 140.0f, 20.0f);
             // At the middle of the allowed ranges, 15 and 140, the fog at 40 m is 25 / 125 = 0.2
             // and at 120 m it is 105 / 125 = 0.84, so both bounds hold with some room for tuning.
             EXPECT_LT(fogAt(l, 40), 0.35f) << "a soldier at 40 m still shows";
             EXPECT_GT(fogAt(l, 120), 0.7f) << "and the far field is gone";
             EXPECT_GT(degreesAboveHorizon(f.sun->direction()), 45.0f) << "overcast light comes from above";
             EXPECT_LT(0.5f * f.view().sun.y, f.view().ambient.y) << "flat: most light comes from everywhere";
         }},
    };
    for (const Case& c : cases) {
        // A fresh field for each time, so nothing one time sets can leak into the next. The
        // snapshot has to come before addTime and the frame that applies it.
        Field f;
        const Field::State before = f.state();
        f.addTime(c.time);
        f.game.frames(1);
        // The message after << is evaluated only when the check fails, so errors()[0] is never
        // read from an empty list.
        EXPECT_TRUE(f.game.log.errors().empty()) << c.time << ": " << f.game.log.errors()[0];
        c.check(f, before);
        const render::SceneLighting& l = render::lighting(f.game.world());
        const render::Material* sky = render::materials().find(l.skybox);
        // A missing material ends the whole test here, since the next line reads through the
        // pointer.
        ASSERT_NE(sky, nullptr) << c.time << ": the sky '" << l.skybox << "' is a shipped material";
        EXPECT_TRUE(sky->unlit) << c.time;
        if (std::string(c.time) != "night") {
            EXPECT_EQ(f.view().night, 0.0f) << c.time << ": colours are drawn as set, not paled as under the moon";
            EXPECT_EQ(f.view().exposure, 1.0f) << c.time;
        }
    }
}

TEST(TimeOfDay, AnUnknownTimeIsOneErrorNamingItAndTheScene) {
    // "Dusk" is in the list because names match by exact case: only "dusk" is a time.
    for (const char* bad : {"noon", "", "Dusk"}) {
        Field f;
        const Field::State before = f.state();
        f.addTime(bad);
        // Three frames, so an error repeated every frame would show up as three entries and not
        // one.
        f.game.frames(3);
        ASSERT_EQ(f.game.log.errors().size(), 1u) << bad;
        const std::string e = f.game.log.errors()[0];
        EXPECT_NE(e.find("L7"), std::string::npos) << e;
        EXPECT_NE(e.find(std::string("'") + bad + "'"), std::string::npos) << e;
        // A rejected time must leave the lighting whole, not half changed.
        expectSame(f.state(), before, bad);
    }
}

TEST(TimeOfDay, WithoutItsSunTheSkyAndFogStillChangeAndTheLossIsLogged) {
    Field f;
    // The sun is in the scene but not handed over. The component has to report the empty reference
    // and must not go looking for a light by itself.
    f.addTime("fog", false);
    f.game.frames(3);
    ASSERT_EQ(f.game.log.errors().size(), 1u);
    EXPECT_NE(f.game.log.errors()[0].find("'sun'"), std::string::npos) << f.game.log.errors()[0];
    EXPECT_EQ(render::lighting(f.game.world()).skybox, "sky-fog");
    EXPECT_FLOAT_EQ(f.sun->intensity, 1.1f) << "the light it was not given is not touched";
}

TEST(TimeOfDay, NightAgreesWithMissionAIInEitherOrder) {
    // Three separate worlds: both components in each order, and MissionAI alone as the reference
    // for what night looked like without a time.
    Field aiFirst, timeFirst, aiAlone;
    aiFirst.addNight();
    aiFirst.addTime("night");
    timeFirst.addTime("night");
    timeFirst.addNight();
    aiAlone.addNight();
    for (Field* f : {&aiFirst, &timeFirst, &aiAlone})
        f->game.frames(1);
    expectSame(aiFirst.state(), timeFirst.state(), "either order");
    // What MissionAI alone makes of the night still holds with the time on top.
    const Field::State alone = aiAlone.state(), both = aiFirst.state();
    // Sun colour is left out of this comparison, because the time adds a moonlight tint. The check
    // on level below bounds how much brightness that tint may cost.
    EXPECT_EQ(both.intensity, alone.intensity);
    EXPECT_EQ(both.skybox, alone.skybox);
    EXPECT_EQ(both.ambient, alone.ambient);
    EXPECT_GT(aiFirst.view().level, 0.5f * aiAlone.view().level) << "the moon's tint takes little of the light";
}

TEST(MissionBrief, WritesItsLineAndAMissingLabelIsLoggedOnce) {
    TestGame g;
    core::World& w = g.world();
    auto* label = w.createObject("MissionInfo")->addComponent<ui::Text>();
    label->text = "old";
    auto* brief = w.createObject("L4")->addComponent<game::MissionBrief>();
    brief->label = label;
    brief->text = "Dusk. Four guards hold the farm 120 m north; clear it.";
    // This brief has no label. It must log its own error, naming the object and the field, without
    // stopping the other brief from writing its line.
    auto* lost = w.createObject("L5")->addComponent<game::MissionBrief>();
    lost->text = "never shown";
    g.frames(3);
    EXPECT_EQ(label->text, "Dusk. Four guards hold the farm 120 m north; clear it.");
    ASSERT_EQ(g.log.errors().size(), 1u);
    EXPECT_NE(g.log.errors()[0].find("L5"), std::string::npos) << g.log.errors()[0];
    EXPECT_NE(g.log.errors()[0].find("'label'"), std::string::npos) << g.log.errors()[0];
}

// ---- Drawn -------------------------------------------------------------------

constexpr int kSize = 96;

struct Drawn : Field {
    // The renderer is declared after gl, so it is destroyed before it, and the world in the Field
    // base outlives both.
    GlTarget gl{kSize};
    render::Camera* cam = nullptr;
    std::unique_ptr<render::Renderer> renderer;

    Drawn() {
        core::SceneObject* c = game.world().createObject("Camera");
        cam = c->addComponent<render::Camera>();
        cam->fieldOfView = 30;
        // Far enough that the box at 150 m is hidden by fog and not by the clip plane.
        cam->farClip = 1000;
        // Starts from the blue day sky, so a time that failed to change the skybox would show in
        // the overhead pixels.
        settings->skybox = "sky-day";
    }
    // Must be called before look(), because it creates the renderer that look() draws with. A
    // false result means no usable GL, and the tests skip.
    bool ready() {
        if (!gl.ok()) return false;
        renderer = std::make_unique<render::Renderer>();
        return renderer->ok();
    }
    void box(const char* name, math::Vec3 at, float side) { addBox(game.world(), name, at, math::Vec3(side)); }
    // The centre pixel looking along Euler angles `look` from 1.7 m up.
    std::array<int, 3> look(math::Vec3 angles) {
        // The camera is placed anew on each call, so shots do not depend on one another. Boxes are
        // put at the same 1.7 m height to sit on the centre ray.
        cam->transform().setPosition(math::Vec3(0, 1.7f, 0));
        cam->transform().setEulerAngles(angles);
        glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        renderer->draw(game.world(), 0, 0, kSize, kSize);
        return gl.centre();
    }
};

// The largest difference in any one channel, so a limit of 6 bounds red, green and blue
// separately. For example {10, 20, 30} against {12, 15, 30} gives 5.
int distance(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    int d = 0;
    for (size_t i = 0; i < 3; ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

TEST(TimeOfDayDrawn, FogSwallowsAFarBoxAndLeavesANearOneClear) {
    Drawn d;
    if (!d.ready()) GTEST_SKIP() << "no GL window here (run under xvfb-run): " << d.gl.error;
    d.addTime("fog");
    d.game.frames(1);
    const math::Vec3 fog = d.view().fogColor;
    // The expected pixel comes from the view's own fog colour, so the test follows a retuned
    // preset. Adding 0.5 rounds to nearest: 0.5 becomes 128, not 127.
    const std::array<int, 3> fogPx{int(fog.r * 255 + 0.5f), int(fog.g * 255 + 0.5f), int(fog.b * 255 + 0.5f)};
    d.box("Far", math::Vec3(0, 1.7f, 150), 8);
    const std::array<int, 3> far = d.look(math::Vec3(0, 0, 0));
    EXPECT_LE(distance(far, fogPx), 6) << "a box 150 m off is the fog's colour";
    // Taken out of the scene so that only the near box can supply the next centre pixel.
    d.game.world().find("Far")->setActive(false);
    d.box("Near", math::Vec3(0, 1.7f, 8), 2);
    const std::array<int, 3> near = d.look(math::Vec3(0, 0, 0));
    EXPECT_GE(distance(near, fogPx), 40) << "a box 8 m off stands out of it";
    // Overhead, the overcast sky is close to the fog too: no blue day sky over a fogged field.
    const std::array<int, 3> up = d.look(math::Vec3(-80, 0, 0));
    EXPECT_LE(distance(up, fogPx), 40);
    EXPECT_LT(up[2] - up[0], 25) << "grey, not blue";
}

TEST(TimeOfDayDrawn, TheDuskHorizonIsWarmerThanItsZenith) {
    Drawn d;
    if (!d.ready()) GTEST_SKIP() << "no GL window here (run under xvfb-run): " << d.gl.error;
    d.addTime("dusk");
    d.game.frames(1);
    // Towards the setting sun (west, -x), a little over the horizon, and straight up.
    const std::array<int, 3> horizon = d.look(math::Vec3(-4, -90, 0));
    // Negative pitch looks up, so this is five degrees short of straight overhead with the same
    // heading as the horizon shot.
    const std::array<int, 3> zenith = d.look(math::Vec3(-85, -90, 0));
    const std::array<int, 3> east = d.look(math::Vec3(-4, 90, 0));
    // Red minus blue serves as the measure of warmth here and below. The east shot has the same 4
    // degree elevation, so only the side of the sky differs.
    EXPECT_GT(horizon[0] - horizon[2], 40) << "the horizon glows orange";
    EXPECT_LT(zenith[0] - zenith[2], 0) << "overhead the sky is already blue";
    EXPECT_GT(horizon[0] + horizon[1], zenith[0] + zenith[1]);
    EXPECT_GT(horizon[0] - horizon[2], east[0] - east[2]) << "warmest on the sun's side";
}

} // namespace
} // namespace rl::test
