// Shot feedback: what a hit throws up, the effects of a shot and a blast, the
// hits the rack counts, the view model's kick and reload dip, the camera shake.
#include "player_rig_fixture.h"

#include "platform/render/particles.h"
#include "platform/render/render.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

using render::ParticleFacing;
using render::ParticleShape;

struct Feedback : PlayerRig {
    render::ParticleSystem* ps = nullptr;
    render::Camera* cam = nullptr;
    WeaponFeedback* fb = nullptr;
    std::unique_ptr<render::ParticleSystem> owned;

    void SetUp() override {
        owned = std::make_unique<render::ParticleSystem>(world, 3);
        ps = owned.get();
        PlayerRig::SetUp();
        cam = camera->addComponent<render::Camera>();
        fb = weapon->getComponent<WeaponFeedback>();
        ASSERT_NE(fb, nullptr) << "the rack adds its feedback";
    }
    void TearDown() override {
        PlayerRig::TearDown();
        owned.reset();
    }
    // A box in front of the camera at `z`, drawn with `material`.
    core::SceneObject* wall(float z, const char* material) {
        core::SceneObject* w = box("Wall", Vec3(0, 1.7f, z), Vec3(4, 4, 0.2f));
        auto* mr = w->addComponent<render::MeshRenderer>();
        mr->mesh = "box";
        mr->materials = {material};
        return w;
    }
    int count(ParticleShape shape, ParticleFacing facing) const {
        int n = 0;
        for (const render::Particle& p : ps->particles())
            if (p.shape == shape && p.facing == facing) ++n;
        return n;
    }
    void shoot() {
        frames(7); // past the fire interval
        ASSERT_TRUE(rifle->fire());
    }
};

TEST_F(Feedback, WhatARoundHitsDecidesItsImpact) {
    core::SceneObject* dirt = wall(10, "dirt");
    core::SceneObject* steel = wall(12, "metal");
    core::SceneObject* truck = world.createObject("Truck");
    auto* paint = truck->addComponent<render::MeshRenderer>();
    paint->mesh = "box";
    paint->materials = {"truck_body"};
    core::SceneObject* door = world.createObject("Door", truck); // a collider below the painted body
    core::SceneObject* decoy = wall(14, "target_face");
    decoy->tag = "Flesh";
    struct Case {
        core::SceneObject* hit;
        ImpactKind kind;
    } cases[] = {{dirt, ImpactKind::Dust},   {steel, ImpactKind::Metal},  {door, ImpactKind::Metal},
                 {decoy, ImpactKind::Flesh}, {player, ImpactKind::Flesh}, {nullptr, ImpactKind::Dust}};
    for (const Case& c : cases)
        EXPECT_EQ(impactKindOf(c.hit), c.kind) << (c.hit ? c.hit->name : "nothing");
}

TEST_F(Feedback, AShotFlashesAtTheMuzzleAndMarksTheWallItHits) {
    wall(10, "metal");
    shoot();
    EXPECT_EQ(count(ParticleShape::Flash, ParticleFacing::Billboard), 1);
    EXPECT_GT(count(ParticleShape::Spark, ParticleFacing::Stretched), 4); // the barrel's and the wall's sparks
    EXPECT_EQ(count(ParticleShape::Mark, ParticleFacing::Surface), 1);
    ASSERT_GE(ps->flashes().size(), 2u); // the muzzle's light and the sparks'
    // The mark lies on the wall's face, toward the shooter.
    for (const render::Particle& p : ps->particles())
        if (p.facing == ParticleFacing::Surface) {
            EXPECT_NEAR(p.position.z, 9.9f, 1e-3f);
            EXPECT_NEAR(p.normal.z, -1.0f, 1e-3f);
        }
    frames(60); // the flash is gone, the mark stays
    EXPECT_EQ(count(ParticleShape::Flash, ParticleFacing::Billboard), 0);
    EXPECT_EQ(count(ParticleShape::Mark, ParticleFacing::Surface), 1);
}

TEST_F(Feedback, TheFlashLeavesTheViewModelsBarrelOrTheBodyWhenTheModelIsHidden) {
    auto* model = rifle->object().addComponent<render::MeshRenderer>();
    model->mesh = "box"; // a unit box about the weapon: its front is 0.5 ahead of the camera
    auto flashAt = [&] {
        for (const render::Particle& p : ps->particles())
            if (p.shape == ParticleShape::Flash) return p.position;
        return Vec3(NAN);
    };
    shoot();
    EXPECT_NEAR(flashAt().z, camera->transform().position().z + 0.52f, 0.06f);
    frames(30);
    model->setEnabled(false); // third person: the body's rifle fires
    shoot();
    EXPECT_NEAR(flashAt().y, pos().y + 1.35f, 1e-3f);
    EXPECT_NEAR(flashAt().z, pos().z + 0.7f, 1e-3f);
}

TEST_F(Feedback, EveryThirdRoundShowsATracerAndFallingTargetsTakeNoMarks) {
    core::SceneObject* target = wall(30, "dirt");
    auto* dr = target->addComponent<DamageReceiver>();
    dr->hitPoints = 1000;
    int tracers = 0;
    for (int i = 0; i < 3; ++i) {
        shoot();
        for (const render::Particle& p : ps->particles())
            if (p.facing == ParticleFacing::Stretched && glm::length(p.velocity) > 100) ++tracers;
    }
    EXPECT_EQ(tracers, 1); // the third round's, in the frame it was fired
    EXPECT_EQ(count(ParticleShape::Mark, ParticleFacing::Surface), 0);
    EXPECT_EQ(rack->hitsLanded, 3);
    EXPECT_EQ(rack->kills, 0);
}

TEST_F(Feedback, HitsAndKillsCountOnlyForThePlayersRoundsOnTheLiving) {
    core::SceneObject* target = wall(10, "dirt");
    auto* dr = target->addComponent<DamageReceiver>();
    dr->hitPoints = 50; // two rounds of 25
    shoot();
    EXPECT_EQ(rack->hitsLanded, 1);
    EXPECT_EQ(rack->kills, 0);
    EXPECT_FLOAT_EQ(rack->lastHitTime, static_cast<float>(world.time().time));
    shoot();
    EXPECT_EQ(rack->hitsLanded, 2);
    EXPECT_EQ(rack->kills, 1);
    shoot(); // the dead take no more hits
    EXPECT_EQ(rack->hitsLanded, 2);
    creditHit(target, true); // not the player: nothing
    creditHit(nullptr, true);
    EXPECT_EQ(rack->kills, 1);
}

TEST_F(Feedback, TheWeaponKicksAndSettlesBackExactlyAtRest) {
    frames(2);
    const Vec3 rest = rifle->transform().localPosition();
    const math::Quat restRot = rifle->transform().localRotation();
    shoot();
    frames(1);
    EXPECT_GT(fb->kick, 0.5f);
    EXPECT_LT(rifle->transform().localPosition().z, rest.z - 0.02f); // back
    EXPECT_GT(look->recoilX, 0);                                     // and the view kicked up
    frames(60);
    EXPECT_EQ(fb->kick, 0);
    EXPECT_EQ(rifle->transform().localPosition(), rest);
    EXPECT_EQ(rifle->transform().localRotation(), restRot);
    EXPECT_NEAR(look->recoilX, 0, 1e-3f);

    // A switch mid-kick leaves the old weapon at its rest.
    shoot();
    frames(1);
    rack->giveWeapon(1);
    rack->selectWeapon(1);
    frames(1);
    EXPECT_EQ(rifle->transform().localPosition(), rest);
}

TEST_F(Feedback, AReloadDipsTheWeaponAndEndsAtRest) {
    struct Point {
        float p, dip;
    } curve[] = {{0, 0}, {0.125f, 0.5f}, {0.25f, 1}, {0.5f, 1}, {0.875f, 0.5f}, {1, 0}, {-1, 0}, {2, 0}};
    for (const Point& c : curve)
        EXPECT_NEAR(WeaponFeedback::reloadCurve(c.p), c.dip, 1e-5f) << c.p;

    frames(2);
    const Vec3 rest = rifle->transform().localPosition();
    rifle->roundsLeft = 1;
    rifle->reload();
    frames(static_cast<int>(rifle->reloadTime * 60 / 2)); // half way
    EXPECT_NEAR(fb->reloadDip, 1, 1e-3f);
    EXPECT_LT(rifle->transform().localPosition().y, rest.y - 0.1f);
    frames(static_cast<int>(rifle->reloadTime * 60 / 2) + 2);
    EXPECT_FALSE(rifle->reloading);
    EXPECT_EQ(fb->reloadDip, 0);
    EXPECT_EQ(rifle->transform().localPosition(), rest);
}

TEST_F(Feedback, HitsTakenAndNearbyBlastsShakeTheDrawnViewOnly) {
    frames(2);
    const math::Quat aim = camera->transform().rotation();
    vitals->applyDamageFrom(20, Vec3(5, 1, 0));
    EXPECT_EQ(vitals->hitsTaken, 1);
    EXPECT_TRUE(vitals->lastHitHasSource);
    frames(1);
    EXPECT_GT(fb->trauma, 0.3f);
    EXPECT_NE(cam->shakeAngles, Vec3(0.0f));
    EXPECT_EQ(camera->transform().rotation(), aim); // shots still go where the player aims
    frames(120);
    EXPECT_EQ(fb->trauma, 0);
    EXPECT_EQ(cam->shakeAngles, Vec3(0.0f));
    EXPECT_EQ(cam->shakeOffset, Vec3(0.0f));

    // A blast shakes with its nearness; far off it does not.
    explosionEffects(world, pos() + Vec3(200, 0, 0), 6);
    EXPECT_EQ(fb->trauma, 0);
    explosionEffects(world, pos() + Vec3(4, 0, 0), 6);
    EXPECT_GT(fb->trauma, 0.8f);
    EXPECT_GT(ps->liveCount(), 60u);
    EXPECT_EQ(count(ParticleShape::Mark, ParticleFacing::Surface),
              1); // a scorch under the near one (the far one is off the ground)
}

TEST_F(Feedback, AGrenadeBlastsWithParticlesAndCreditsItsKills) {
    core::SceneObject* target = box("Target", pos() + Vec3(0, 0, 3), Vec3(1, 1.8f, 0.2f));
    target->addComponent<DamageReceiver>()->hitPoints = 30;
    core::SceneObject* g = world.createObject("Grenade", nullptr, false);
    g->transform().setPosition(pos() + Vec3(0, 0, 2.5f));
    auto* gr = g->addComponent<Grenade>();
    gr->fuse = 0.1f;
    gr->thrower = player;
    world.awaken(*g);
    frames(10);
    EXPECT_EQ(rack->kills, 1);
    EXPECT_EQ(rack->hitsLanded, 1);
    EXPECT_TRUE(vitals->lastHitHasSource); // the blast hurt the player too, from its centre
    EXPECT_NEAR(vitals->lastHitFrom.z, pos().z + 2.5f, 0.01f);
    EXPECT_GT(count(ParticleShape::Puff, ParticleFacing::Billboard), 30);
}

} // namespace
} // namespace rl::test
