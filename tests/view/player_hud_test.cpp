// The HUD's fight feedback: hit and kill markers, damage arcs and the red edge.
#include "platform/shooter/player_rig_fixture.h"

#include "view/player_hud.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

// Adds a PlayerHud to the player rig, wired to the rig's own vitals and rack, so real shots and
// real damage drive the markers, arcs and edge.
struct Hud : PlayerRig {
    game::PlayerHud* hud = nullptr;
    void SetUp() override {
        PlayerRig::SetUp();
        // Created without waking it, so that vitals and rack are set before awaken() starts the
        // HUD.
        core::SceneObject* o = world.createObject("HUD", nullptr, false);
        o->addComponent<ui::Canvas>();
        hud = o->addComponent<game::PlayerHud>();
        hud->vitals = vitals;
        hud->rack = rack;
        world.awaken(*o);
        frames(2);
    }
    DamageReceiver* target(float hitPoints) {
        core::SceneObject* t = box("Target", Vec3(0, 1.7f, 10), Vec3(2, 2, 0.2f));
        auto* dr = t->addComponent<DamageReceiver>();
        dr->hitPoints = hitPoints;
        return dr;
    }
    void shoot() {
        // The wait lets the rifle get ready again after an earlier round, as fire() has to
        // succeed. The frame after the shot lets the HUD show its result.
        frames(7);
        ASSERT_TRUE(rifle->fire());
        frames(1);
    }
    core::SceneObject* widget(const char* name) const { return hud->object().findChild(name); }
};

TEST_F(Hud, AHitRaisesTheHitMarkerAndAKillTheKillMarkerInstead) {
    ASSERT_NE(widget("HitMarker"), nullptr);
    EXPECT_FALSE(widget("HitMarker")->activeSelf());
    target(50); // two rounds
    shoot();
    EXPECT_GT(hud->hitMarker, 0.9f);
    EXPECT_EQ(hud->killMarker, 0);
    EXPECT_EQ(hud->hitMarkersShown, 1);
    EXPECT_TRUE(widget("HitMarker")->activeSelf());
    frames(20); // 0.33 s: faded and hidden
    EXPECT_EQ(hud->hitMarker, 0);
    EXPECT_FALSE(widget("HitMarker")->activeSelf());

    shoot(); // the kill
    EXPECT_GT(hud->killMarker, 0.9f);
    // The killing round raises no hit marker beside the kill marker, and the count below stays at
    // the 1 from the first round.
    EXPECT_EQ(hud->hitMarker, 0);
    EXPECT_EQ(hud->killMarkersShown, 1);
    EXPECT_EQ(hud->hitMarkersShown, 1);
    EXPECT_TRUE(widget("KillMarker")->activeSelf());

    // A round into nothing that takes damage raises no marker.
    frames(60);
    shoot();
    EXPECT_EQ(hud->hitMarkersShown, 1);
    EXPECT_EQ(hud->killMarkersShown, 1);
    // The markers never take the pointer from the controls under them.
    for (const auto& dot : widget("KillMarker")->children())
        EXPECT_FALSE(dot->getComponent<ui::Image>()->raycastTarget);
}

TEST_F(Hud, AHitTakenPointsAnArcAtItsSourceAndTheEdgeStaysRedAtLowHealth) {
    // Angles are measured from straight ahead, which is +z here: right is positive, left negative
    // and behind 180.
    struct Case {
        Vec3 from;
        float angle;
    } cases[] = {{Vec3(10, 1.7f, 0), 90}, {Vec3(-10, 1.7f, 0), -90}, {Vec3(0, 1.7f, 10), 0}, {Vec3(0, 1.7f, -10), 180}};
    for (const Case& c : cases) {
        vitals->applyDamageFrom(1, c.from);
        frames(1);
        const auto& arcs = hud->damageArcs();
        // The latest hit is found by its time, so the test does not depend on which slot the HUD
        // reuses.
        const auto newest =
            std::max_element(arcs.begin(), arcs.end(), [](const auto& a, const auto& b) { return a.hit < b.hit; });
        ASSERT_TRUE(newest->known);
        // Compares sizes only, because straight behind may come out as 180 or -180.
        EXPECT_NEAR(std::fabs(newest->angle), std::fabs(c.angle), 0.5f) << c.from.x << "," << c.from.z;
        // The sides need their sign too: -90 times -90 is positive, while an arc on the wrong side
        // gives a negative product.
        if (c.angle == 90 || c.angle == -90) {
            EXPECT_GT(newest->angle * c.angle, 0);
        }
    }
    EXPECT_GT(hud->edge, 0.5f); // the flash of the hit
    frames(120);
    for (const auto& a : hud->damageArcs())
        EXPECT_EQ(a.strength, 0);
    EXPECT_EQ(hud->edge, 0); // healthy: the flash is over

    // Set directly rather than by a hit, so no flash is involved and any red comes from low health
    // alone.
    vitals->hitPoints = 20; // below 35 %
    frames(2);
    EXPECT_GT(hud->edge, 0.3f);
    // Far longer than the 120 frames in which the flash was gone above.
    frames(300);
    EXPECT_GT(hud->edge, 0.3f); // it stays while health is low
    vitals->healPlayer(50);
    frames(1);
    EXPECT_EQ(hud->edge, 0);
}

TEST_F(Hud, AHitWithASourcePointsItsArcThatWay) {
    frames(1);
    vitals->applyDamageFrom(5, Vec3(-8, 1.5f, 0));
    frames(2);
    bool left = false;
    // Arcs without a known source or already faded are passed over. A source straight to the left
    // lies near -90, so -80 leaves some room.
    for (const auto& a : hud->damageArcs())
        if (a.known && a.strength > 0) left = a.angle < -80;
    EXPECT_TRUE(left);
}

} // namespace
} // namespace rl::test
