// Player vitals: damage and healing, the use action.
#include "player_rig_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rl::test {
namespace {

// Something to use: counts its OnUse calls.
class UseProbe : public core::Behaviour {
public:
    int uses = 0;
    void onUse() { ++uses; }
    static void describe(core::ClassInfo<UseProbe>& c) { c.method("OnUse", &UseProbe::onUse); }
};

// The lookup makes repeated calls harmless: a second test in the same process finds the class and
// does not add it again.
void registerProbe() {
    if (!core::registry().find("UseProbe")) core::registry().add<UseProbe>("UseProbe");
}

// ---- Vitals, use ---------------------------------------------------------------

TEST_F(PlayerRig, PlayerDamageClampsAtZeroAndDiesOnce) {
    int deaths = 0;
    vitals->onDeath.addListener([&] { ++deaths; });
    vitals->applyDamage(30);
    // Far more than was lost, so the result shows the cap at the maximum.
    vitals->healPlayer(500);
    EXPECT_EQ(vitals->hitPoints, vitals->maxHitPoints);
    vitals->applyDamage(250);
    // Damage beyond zero must neither take the hit points negative nor fire onDeath a second time.
    vitals->applyDamage(5);
    EXPECT_EQ(vitals->hitPoints, 0);
    EXPECT_TRUE(vitals->dead);
    EXPECT_EQ(deaths, 1);
    // Cleared so that the one error counted below comes from the negative damage.
    log.clear();
    vitals->applyDamage(-3);
    EXPECT_EQ(log.errors().size(), 1u);
}

TEST_F(PlayerRig, UseCallsOnUseOnTheHitObjectsAncestor) {
    registerProbe();
    core::SceneObject* door = world.createObject("Door", nullptr, false);
    door->transform().setPosition(Vec3(0, 1.7f, 1.5f));
    auto* probe = door->addComponent<UseProbe>();
    core::SceneObject* panel = world.createObject("Panel", door, false);
    // The collider is on the child and the handler on its parent: the use ray hits the panel, then
    // the search climbs to the door. lastUsed names the object hit, not the one that handled it.
    panel->addComponent<physics::BoxCollider>()->size = Vec3(1, 1, 0.1f);
    world.awaken(*door);
    frames(2);
    press(&InputState::usePressed);
    EXPECT_EQ(probe->uses, 1);
    EXPECT_EQ(vitals->lastUsed.get(), panel);

    // The panel is 0.1 thick, so its near face is still useDistance + 0.95 away. A miss also
    // clears lastUsed; it does not keep the previous panel.
    door->transform().setPosition(Vec3(0, 1.7f, vitals->useDistance + 1)); // out of reach
    frames(2);
    press(&InputState::usePressed);
    EXPECT_EQ(probe->uses, 1);
    EXPECT_EQ(vitals->lastUsed.get(), nullptr);
}

} // namespace
} // namespace rl::test
