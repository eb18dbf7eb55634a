// The shipped night missions: MissionAI darkens them as it must, and the view
// still gets the moonlight a player needs; day missions stay as they are set.
#include "mission/level_setup.h"
#include "support/test_game.h"

#include "platform/render/render.h"
#include "platform/store/settings_store.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

render::ViewLight viewOf(core::World& w) {
    const render::SceneLighting& scene = render::lighting(w);
    return render::viewLight(scene, render::materials().find(scene.skybox), render::mainLight(w));
}

TEST(NightMission, MissionAIDarkensItAndTheViewAdaptsToTheMoon) {
    TestGame game;
    store::settings().setInt("_Level", 21);
    ASSERT_TRUE(game.engine->scenes().loadNow("GamePlay"));
    game.frames(1);
    core::World& w = game.world();
    ASSERT_NE(render::mainLight(w), nullptr);
    EXPECT_FLOAT_EQ(render::mainLight(w)->intensity, 0.1f);
    EXPECT_EQ(render::lighting(w).skybox, "sky-night");
    EXPECT_EQ(render::lighting(w).ambientSkyColor, math::Vec4(0, 0, 0, 1));
    const render::ViewLight night = viewOf(w);
    EXPECT_EQ(night.night, 1.0f);
    EXPECT_GT(night.exposure, 1.0f);
    EXPECT_GT(night.ambient.b, 0.05f) << "the night sky sheds light";

    store::settings().setInt("_Level", 9);
    ASSERT_TRUE(game.engine->scenes().loadNow("GamePlay"));
    game.frames(1);
    const render::ViewLight day = viewOf(game.world());
    EXPECT_EQ(day.exposure, 1.0f);
    EXPECT_EQ(day.night, 0.0f);
    EXPECT_EQ(day.ambient, math::Vec3(render::lighting(game.world()).ambientSkyColor));
}

} // namespace
} // namespace rl::test
