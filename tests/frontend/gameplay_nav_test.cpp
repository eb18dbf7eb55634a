// The gameplay map's navigation mesh, built behind the loading screen.
#include "support/test_game.h"

#include "platform/nav/nav.h"
#include "platform/scene/scene_data.h"
#include "platform/shooter/vitals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rl::test {
namespace {

using math::Vec3;

// Where soldiers and the player stand, on the ground (y = 0).
Vec3 ground(const core::SceneObject& o) {
    const Vec3 p = o.transform().position();
    return Vec3(p.x, 0, p.z);
}

TEST(GamePlayNavigation, ThroughTheLoadingScreenTheMeshIsUnderEveryStartSlotAndEveryEnemy) {
    TestGame g;
    ASSERT_TRUE(g.engine->scenes().loadNow("Loading"));
    ASSERT_TRUE(g.runUntilScene("GamePlay", 30));
    nav::NavSystem* sys = nav::navSystem();
    ASSERT_NE(sys, nullptr);
    ASSERT_NE(sys->mesh(), nullptr);
    EXPECT_GT(sys->mesh()->polygonCount(), 0);
    EXPECT_FLOAT_EQ(sys->mesh()->settings().agentRadius, 0.35f) << "sized from the player rig";
    EXPECT_FLOAT_EQ(sys->mesh()->settings().agentClimb, 0.35f);
    nav::NavQuery* q = sys->query();
    ASSERT_NE(q, nullptr);

    core::SceneObject* slots = g.world().find("Slots");
    ASSERT_NE(slots, nullptr);
    ASSERT_FALSE(slots->children().empty());
    for (auto& slot : slots->children())
        EXPECT_TRUE(q->isOnMesh(ground(*slot))) << slot->name;

    // Every mission's enemies, whether its level is switched on yet or not.
    core::SceneObject* levels = g.world().find("Levels");
    ASSERT_NE(levels, nullptr);
    size_t enemies = 0;
    for (auto& level : levels->children()) {
        std::vector<shooter::DamageReceiver*> found;
        level->getComponentsInChildren(found, true);
        for (shooter::DamageReceiver* d : found) {
            ++enemies;
            EXPECT_TRUE(q->isOnMesh(ground(d->object()))) << level->name << "/" << d->object().name;
        }
    }
    EXPECT_GT(enemies, 38u);
    for (const std::string& e : g.log.errors())
        EXPECT_EQ(e.find("nav"), std::string::npos) << e;
}

// The mesh is built from the map as the scene is built; the mission's level is
// switched on later, at begin. So no level may carry ground of its own: only
// triggers and characters, which the mesh leaves out anyway. The player rig
// never joins the mesh either.
TEST(GamePlayNavigation, LevelsAndThePlayerRigCarryNoStaticGeometry) {
    TestGame g;
    nav::NavSystem* sys = nav::navSystem();
    ASSERT_NE(sys, nullptr);
    std::vector<std::string> errors;
    auto def = g.engine->scenes().parse("GamePlay", errors);
    ASSERT_NE(def, nullptr) << (errors.empty() ? "" : errors.front());
    std::vector<std::unique_ptr<core::SceneObject>> staged;
    ASSERT_TRUE(scene::instantiate(g.world(), *def, staged, errors));

    size_t levelCount = 0, mapColliders = 0;
    for (auto& root : staged) {
        std::vector<core::SceneObject*> one{root.get()};
        nav::NavMeshDef soup;
        if (root->name == "Levels") {
            for (auto& level : root->children()) {
                ++levelCount;
                level->setActive(true); // staged: no hooks run
                std::vector<core::SceneObject*> l{level.get()};
                EXPECT_EQ(nav::gatherStatic(l, soup, sys->isMover), 0u) << level->name;
            }
        } else if (root->name == "PlayerRig") {
            EXPECT_EQ(nav::gatherStatic(one, soup, sys->isMover), 0u);
        } else {
            mapColliders += nav::gatherStatic(one, soup, sys->isMover);
        }
    }
    EXPECT_EQ(levelCount, 38u);
    EXPECT_GT(mapColliders, 100u) << "the ground, trees, cliffs and buildings";
}

} // namespace
} // namespace rl::test
