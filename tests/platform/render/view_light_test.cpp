// The light a view is drawn with: daylit scenes exactly as set, nights adapted.
#include "platform/render/render.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rl::test {
namespace {

using math::Vec3;
using math::Vec4;

// Checks how viewLight turns a scene's lighting, an optional sky material and an optional sun into
// the values a view is drawn with. By day the result must equal the settings, with exposure 1 and
// night 0; in the dark night reaches 1, exposure rises up to kMaxExposure and the fog dims. The
// fixture loads the repository's materials before each of its tests, so the night case depends on
// the values in that file. The last test stands outside the fixture and parses skyLight from its
// own text.
struct ViewLightTest : ::testing::Test {
    render::MaterialLibrary lib;
    void SetUp() override { ASSERT_TRUE(lib.loadFile(repoData() / "materials" / "materials.json")); }
};

struct Lit {
    const char* name;
    Vec4 ambient;
    const char* sky; // "" for none
    Vec4 sunColor;
    float sunIntensity;
};

TEST_F(ViewLightTest, DaylitScenesAreDrawnExactlyAsTheirSettingsSay) {
    const Lit cases[] = {
        {"the field by day", Vec4(0.541f, 0.6f, 0.659f, 1), "sky-day", Vec4(1.0f, 0.96f, 0.88f, 1), 1.1f},
        {"the weapon shop", Vec4(0.29f, 0.302f, 0.333f, 1), "", Vec4(1.0f, 0.945f, 0.863f, 1), 1.35f},
        {"engine defaults", render::SceneLighting{}.ambientSkyColor, "sky-day", render::Light{}.color, 1.0f},
    };
    for (const Lit& c : cases) {
        SCOPED_TRACE(c.name);
        render::SceneLighting scene;
        scene.ambientSkyColor = c.ambient;
        scene.fogColor = Vec4(0.72f, 0.77f, 0.8f, 1);
        render::Light sun;
        sun.color = c.sunColor;
        sun.intensity = c.sunIntensity;
        // The first character decides: a name that ends at once passes a null sky instead of
        // looking one up.
        const render::ViewLight v = render::viewLight(scene, *c.sky ? lib.find(c.sky) : nullptr, &sun);
        EXPECT_EQ(v.exposure, 1.0f);
        EXPECT_EQ(v.night, 0.0f);
        EXPECT_EQ(v.ambient, Vec3(c.ambient));
        // Compared exactly, so no adaptation may touch a daylit value. For the field, (1.0, 0.96,
        // 0.88) times 1.1 gives about (1.1, 1.056, 0.968).
        EXPECT_EQ(v.sun, Vec3(c.sunColor) * c.sunIntensity);
        EXPECT_EQ(v.fogColor, Vec3(scene.fogColor));
    }
}

// What MissionAI leaves at night: the sun at 0.1, the night sky, a black ambient.
TEST_F(ViewLightTest, TheMoonlitSkyAndTheEyesAdaptationLightTheNight) {
    render::SceneLighting scene;
    scene.ambientSkyColor = Vec4(0, 0, 0, 1);
    scene.fogColor = Vec4(0.72f, 0.77f, 0.8f, 1);
    render::Light sun;
    sun.intensity = 0.1f;
    const render::Material* sky = lib.find("sky-night");
    ASSERT_NE(sky, nullptr);
    const render::ViewLight v = render::viewLight(scene, sky, &sun);
    EXPECT_EQ(v.ambient, Vec3(sky->skyLight)) << "the sky's light, nothing of the black ambient";
    EXPECT_GT(v.ambient.b, v.ambient.r) << "moonlight is bluish";
    EXPECT_EQ(v.night, 1.0f);
    EXPECT_GT(v.exposure, 2.0f);
    EXPECT_LE(v.exposure, render::ViewLight::kMaxExposure);
    // A soldier's side facing away from the moon, as drawn, against a day's.
    const float seen = v.exposure * (v.ambient.r + v.ambient.g + v.ambient.b) / 3.0f;
    // With exposure above 2, staying under the 0.4 limit below also means the sky's mean light is
    // under 0.2.
    EXPECT_GT(seen, 0.15f) << "enough for a figure at 30 m";
    EXPECT_LT(seen, 0.4f) << "still a night";
    EXPECT_LT(v.fogColor.g, 0.3f * scene.fogColor.g) << "the haze dims with the scene";
}

TEST_F(ViewLightTest, ASceneWithNoLightAtAllGetsTheFullAdaptationAndNoNumbersGoWrong) {
    render::SceneLighting scene;
    scene.ambientSkyColor = Vec4(0, 0, 0, 1);
    render::Light off;
    off.intensity = 0;
    const render::Light* none = nullptr;
    // No sun and a sun of zero intensity must give the same result. The braced list needs one type
    // for both entries, hence the typed null and the cast.
    for (const render::Light* sun : {none, static_cast<const render::Light*>(&off)}) {
        const render::ViewLight v = render::viewLight(scene, nullptr, sun);
        EXPECT_EQ(v.exposure, render::ViewLight::kMaxExposure);
        EXPECT_EQ(v.night, 1.0f);
        EXPECT_EQ(v.fogColor, Vec3(0.0f));
        EXPECT_TRUE(std::isfinite(v.level));
    }
}

TEST(MaterialSkyLight, IsReadAsAColourAndAFaultyOneIsNamed) {
    LogRecorder log;
    render::MaterialLibrary lib;
    // The load returns false for the one bad value, yet both materials stay in the library and can
    // be looked up.
    EXPECT_FALSE(lib.loadText(R"({"materials": [{"name": "moon", "skyLight": "#10203040"},
                                                {"name": "bad", "skyLight": 2}]})",
                              "m.json"));
    ASSERT_NE(lib.find("moon"), nullptr);
    // The third pair of hex digits is blue: 0x30 is 48, and 48 / 255 is about 0.188.
    EXPECT_NEAR(lib.find("moon")->skyLight.b, 0x30 / 255.0f, 1e-6f);
    EXPECT_EQ(lib.find("bad")->skyLight, Vec4(0, 0, 0, 1)) << "a bad value keeps the default: no light";
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("m.json: $.materials[1].skyLight"), std::string::npos) << log.errors()[0];
}

} // namespace
} // namespace rl::test
