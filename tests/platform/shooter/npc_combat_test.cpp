// A soldier's health and death, its rifle, and the player's use action on soldiers.
#include "npc_fixture.h"
#include "platform/anim/anim.h"
#include "platform/minimap/minimap.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

// Stands in for the navigation agent: something the death must switch off.
class FakeNav : public core::Behaviour {};

// The rifle and the damage receiver are the real components; only the brain and the navigation
// agent are fakes. A test can therefore hit or fire through `health` and `gun` and read the
// outcome from plain fields of the brain.
struct NpcCombat : NpcWorld {
    // A soldier with a capsule, health, rifle, agent, voice and minimap pin.
    FakeBrain* armed(const std::string& name, Vec3 at, int32_t faction) {
        // The last argument asks for the capsule collider, which a round needs in order to meet
        // the soldier. The soldier is awake and in the roster before the other parts are added.
        FakeBrain* b = soldier(name, at, faction, true);
        core::SceneObject& o = b->object();
        o.addComponent<shooter::DamageReceiver>();
        auto* gun = o.addComponent<shooter::NpcGun>();
        // With no spread a round goes exactly where it is aimed, so the tests can expect exact
        // damage and tracer length.
        gun->spread = 0;
        gun->shotSound.clear();
        b->nav = o.addComponent<FakeNav>();
        b->vocalFx = o.addComponent<audio::AudioSource>();
        o.addComponent<minimap::MinimapPin>();
        return b;
    }
    // Dereferences without a check, so pass only soldiers made by `armed`; the same holds for
    // `gun`.
    static shooter::DamageReceiver& health(FakeBrain* b) { return *b->object().getComponent<shooter::DamageReceiver>(); }
    static shooter::NpcGun& gun(FakeBrain* b) { return *b->object().getComponent<shooter::NpcGun>(); }
    float nowS() const { return static_cast<float>(world.time().time); }
};

// Hits add up from 100: 30, 5 and 1 leave 70, 65 and 64, and only the last is below the limit. The
// turn also needs a hostile attacker or the player, and a soldier that neither hunts nor was
// damaged before.
TEST_F(NpcCombat, AHitBelowSixtyFivePercentTurnsTheSoldierOnItsAttacker) {
    enum By { Enemy, Comrade, Player, PlayersChild, Nobody };
    enum Turn { No, ToEnemy, ToPlayer };
    struct Case {
        const char* what;
        By by;
        std::vector<float> hits;
        bool hunts = false, alreadyDamaged = false, ignoreFriendlyFire = false;
        // Rows that leave out the flags and this field expect the soldier to keep its old target.
        Turn expect = No;
    };
    const Case cases[] = {
        {"enemy, still at 70", Enemy, {30}},
        {"enemy, at exactly 65", Enemy, {30, 5}},
        {"enemy, below 65", Enemy, {30, 5, 1}, false, false, false, ToEnemy},
        {"comrade", Comrade, {40}},
        {"player", Player, {40}, false, false, false, ToPlayer},
        {"player's child object", PlayersChild, {40}, false, false, false, ToPlayer},
        {"player, friendly fire ignored", Player, {40}, false, false, true, No},
        {"hunter", Enemy, {40}, true},
        {"already damaged", Enemy, {40}, false, true},
        {"no attacker", Nobody, {40}},
    };
    // A hit credited to a child of the player must count as the player's: its row expects the
    // player as target, not this object.
    core::SceneObject* hand = world.createObject("Hand", player);
    // A target that no hit could choose, so a soldier that ignores its attacker still points here.
    core::SceneObject* sentinel = world.createObject("Sentinel");
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Soldiers of earlier rows stay in the world, so each row stands 5 m further along x, from
        // 40 for the first to 85 for the tenth.
        FakeBrain* me = armed("Me" + std::to_string(row), Vec3(40 + 5 * row, 0, 40), 2);
        FakeBrain* enemy = armed("Enemy" + std::to_string(row), Vec3(40 + 5 * row, 0, 50), 1);
        FakeBrain* comrade = armed("Comrade" + std::to_string(row), Vec3(40 + 5 * row, 0, 30), 2);
        ++row;
        // Set apart from the player's value, a quarter of the capsule's height, so the check shows
        // whose eye height was copied.
        enemy->eyeHeight = 0.6f;
        // Must come before the fields are set. No frame runs between here and the checks, so a
        // change in those fields comes from the hits, and the clock still shows the moment of the
        // hit.
        frames(1);
        me->huntPlayer = c.hunts;
        me->damaged = c.alreadyDamaged;
        me->ignoreFriendlyFire = c.ignoreFriendlyFire;
        me->target = sentinel;
        // A time the clock does not show, so the check below proves that the hit wrote a new one.
        me->attackedTime = -16;
        core::SceneObject* by = c.by == Enemy     ? &enemy->object()
                                : c.by == Comrade ? &comrade->object()
                                : c.by == Player  ? player
                                : c.by == Nobody  ? nullptr
                                                  : hand;
        for (float h : c.hits)
            health(me).applyDamage(h, by);
        // The time is stamped in every row, also for a comrade's hit, a hit with no attacker and
        // one that turns nobody.
        EXPECT_FLOAT_EQ(me->attackedTime, nowS());
        switch (c.expect) {
        case No:
            EXPECT_EQ(me->target.get(), sentinel);
            // Only the "already damaged" row expects true here; in the others an ignored hit must
            // leave the flag down.
            EXPECT_EQ(me->damaged, c.alreadyDamaged);
            EXPECT_FALSE(me->playerAttacked);
            break;
        case ToEnemy:
            EXPECT_EQ(me->target.get(), &enemy->object());
            EXPECT_EQ(me->targetAI.get(), enemy);
            EXPECT_FLOAT_EQ(me->targetEyeHeight, 0.6f);
            EXPECT_TRUE(me->damaged);
            EXPECT_FALSE(me->playerAttacked);
            break;
        case ToPlayer:
            EXPECT_EQ(me->target.get(), player);
            // The player has no soldier brain, so this must be null while `target` is set.
            EXPECT_EQ(me->targetAI.get(), nullptr);
            EXPECT_FLOAT_EQ(me->targetEyeHeight, capsule->height * 0.25f);
            EXPECT_TRUE(me->damaged);
            EXPECT_TRUE(me->playerAttacked);
            break;
        }
    }
}

// Traced from 100: the enemy's 10 counts once although the flag is up (90), the player's 10 counts
// four times (50), and with the flag down it counts once again (40).
TEST_F(NpcCombat, StealthHitMultipliesOnlyThePlayersDamageFromBehind) {
    FakeBrain* me = armed("Me", Vec3(40, 0, 40), 2);
    FakeBrain* enemy = armed("Enemy", Vec3(40, 0, 50), 1);
    frames(1);
    // Set by hand after the frame; no further frame runs, so nothing recomputes it before the
    // hits.
    me->playerIsBehind = true;
    health(me).applyDamage(10, &enemy->object());
    EXPECT_FLOAT_EQ(health(me).hitPoints, 90);
    health(me).applyDamage(10, player);
    EXPECT_FLOAT_EQ(health(me).hitPoints, 50);
    me->playerIsBehind = false;
    health(me).applyDamage(10, player);
    EXPECT_FLOAT_EQ(health(me).hitPoints, 40);
}

TEST_F(NpcCombat, DeathRunsOnceAndSwitchesTheSoldierOff) {
    FakeBrain* me = armed("Me", Vec3(40, 0, 40), 2);
    auto* anim = me->object().addComponent<anim::Animator>();
    anim->addState("Idle", 1, true);
    anim->addState("Hit", 0.3f, false);
    // This state decides how the body falls: with it the clip plays and the transform keeps its
    // rotation, without it the soldier is tipped over, as the next test shows.
    anim->addState("Die", 1.2f, false);
    frames(2);
    ASSERT_TRUE(roster->contains(*me));
    // Without a pass before death, the later check that passes have stopped would prove nothing.
    ASSERT_GT(me->passes, 0);
    int deaths = 0;
    health(me).onDeath.addListener([&] {
        ++deaths;
        // Listeners see the soldier already out of the roster.
        EXPECT_FALSE(roster->contains(*me));
    });
    const math::Quat standing = me->transform().rotation();

    // Leaves the soldier alive, so this hit sets only the hurt trigger. The next one kills, and
    // the third lands on a dead soldier and must not raise `onDeath` again.
    health(me).applyDamage(30, player);
    EXPECT_TRUE(anim->isTriggerSet("Hit"));
    health(me).applyDamage(200, player);
    health(me).applyDamage(200, player);
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(health(me).dead);
    // Health stops at zero, however far the damage goes beyond what was left.
    EXPECT_EQ(health(me).hitPoints, 0);
    EXPECT_FALSE(roster->contains(*me));
    EXPECT_FALSE(me->enabled());
    EXPECT_FALSE(gun(me).enabled());
    EXPECT_FALSE(me->nav->enabled());
    EXPECT_FALSE(me->object().getComponent<minimap::MinimapPin>()->showing);
    EXPECT_EQ(anim->currentState(), "Die");
    const int passes = me->passes;
    frames(60);
    EXPECT_EQ(me->passes, passes); // its routines ended
    EXPECT_EQ(me->transform().rotation(), standing); // the clip falls, not the tip-over
}

TEST_F(NpcCombat, ASoldierWithoutADeathClipTipsOver) {
    FakeBrain* me = armed("Me", Vec3(40, 0, 40), 2);
    frames(1);
    health(me).applyDamage(500, player);
    frames(60);
    // Upright gives 1. Below 0.1 the body leans more than about 84 degrees from the vertical.
    EXPECT_LT(me->transform().up().y, 0.1f);
}

TEST_F(NpcCombat, GunHurtsThePlayerOnlyOncePerRefireInterval) {
    FakeBrain* me = armed("Shooter", Vec3(0, 0, 10), 2);
    // Turned to face the player, who is on the -z side of the shooter.
    me->transform().setEulerAngles(Vec3(0, 180, 0));
    // Its own shield in the line of fire never stops its rounds.
    core::SceneObject* shield = world.createObject("Shield", &me->object(), false);
    shield->transform().setLocalPosition(Vec3(0, 0.6f, 0.8f));
    shield->addComponent<physics::BoxCollider>()->size = Vec3(1, 1, 0.1f);
    world.awaken(*shield);
    core::SceneObject* flash = world.createObject("Flash", &me->object());
    // Both effects start switched off, so finding them active later shows that the shot did it.
    flash->setActive(false);
    core::SceneObject* tracer = world.createObject("Tracer");
    tracer->setActive(false);
    shooter::NpcGun& g = gun(me);
    g.refireInterval = 0.5f;
    g.damage = 8;
    g.muzzleFlash = flash;
    g.tracer = tracer;
    frames(2);
    // The gun aims at this remembered point, so the test fills it in by hand before firing.
    me->lastVisibleTargetPosition = player->transform().position();

    EXPECT_TRUE(g.fire(*me));
    EXPECT_FLOAT_EQ(vitals->hitPoints, 92);
    EXPECT_EQ(g.hitsOnPlayer, 1);
    // The round says where it came from, for the damage arc.
    ASSERT_TRUE(vitals->lastHitHasSource);
    EXPECT_NEAR(vitals->lastHitFrom.z, 10, 1e-3f);
    EXPECT_TRUE(flash->activeSelf());
    EXPECT_TRUE(tracer->activeSelf());
    // Stretched from the muzzle (the eye) to the capsule's near side.
    EXPECT_NEAR(tracer->transform().localScale().z, 10 - 0.3f, 0.1f);
    // Still the same frame as the first shot, so the interval of 0.5 s has not passed.
    EXPECT_FALSE(g.fire(*me));
    frames(24); // 0.4 s
    EXPECT_FALSE(flash->activeSelf());
    EXPECT_FALSE(tracer->activeSelf());
    EXPECT_FALSE(g.fire(*me));
    // 31 frames since the first shot, about 0.517 s, just over the interval. The second hit brings
    // the player from 92 to 84, and the two refused calls are not counted as shots.
    frames(7);
    EXPECT_TRUE(g.fire(*me));
    EXPECT_FLOAT_EQ(vitals->hitPoints, 84);
    EXPECT_EQ(g.shotsFired, 2);

    g.setEnabled(false); // a dead soldier's rifle
    // A full second is longer than the interval, so the refusal can only come from the gun being
    // disabled.
    frames(60);
    EXPECT_FALSE(g.fire(*me));
}

TEST_F(NpcCombat, GunHurtsAnNpcAsItsShooterButNotThroughAWall) {
    FakeBrain* me = armed("Shooter", Vec3(40, 0, 40), 2);
    FakeBrain* enemy = armed("Enemy", Vec3(40, 0, 50), 1);
    frames(2);
    // A soldier's position is at its feet; 0.9 m up is the middle of its 1.8 m capsule.
    me->lastVisibleTargetPosition = enemy->transform().position() + Vec3(0, 0.9f, 0);
    ASSERT_TRUE(gun(me).fire(*me));
    EXPECT_FLOAT_EQ(health(enemy).hitPoints, 100 - gun(me).damage);
    EXPECT_EQ(health(enemy).lastAttacker.get(), &me->object());
    EXPECT_EQ(gun(me).hitsOnNpcs, 1);

    // Halfway between shooter and enemy, across the line of fire.
    box("Wall", Vec3(40, 1, 45), Vec3(4, 3, 0.3f));
    // Lets the refire interval pass. The assertion that the gun did fire matters: otherwise
    // unchanged health could mean a refused shot instead of a stopped round.
    frames(40);
    ASSERT_TRUE(gun(me).fire(*me));
    EXPECT_FLOAT_EQ(health(enemy).hitPoints, 100 - gun(me).damage);
}

// Each row after the first breaks one condition, so a failure names the condition that was not
// respected.
TEST_F(NpcCombat, UseCommandsOnlyThinkingFactionOneFollowOnUseSoldiers) {
    struct Case {
        const char* what;
        int32_t faction;
        bool followOnUse, enabled;
        int commands;
    };
    const Case cases[] = {
        {"friendly follower", 1, true, true, 1},
        {"enemy", 2, true, true, 0},
        {"not on use", 1, false, true, 0},
        {"switched off", 1, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made without its own capsule, so the ray can meet only the chest added below.
        FakeBrain* b = soldier("Buddy", Vec3(0, 1.2f, 1.5f), c.faction);
        b->followOnUse = c.followOnUse;
        b->setEnabled(c.enabled);
        // The ray meets a child's collider: the brain above it is commanded.
        core::SceneObject* chest = world.createObject("Chest", &b->object(), false);
        chest->transform().setLocalPosition(Vec3(0, 0.5f, 0));
        chest->addComponent<physics::BoxCollider>()->size = Vec3(1, 1, 0.1f);
        world.awaken(*chest);
        frames(2);
        press(&InputState::usePressed);
        EXPECT_EQ(b->commands, c.commands);
        // What is remembered is the object the ray met, not the soldier above it. After a refused
        // use it must be null.
        EXPECT_EQ(vitals->lastUsed.get(), c.commands ? chest : nullptr);
        // The next row's soldier stands on the same spot, so this one has to leave the roster and
        // the world first.
        roster->remove(*b);
        world.destroyNow(b->object());
    }
}

} // namespace
} // namespace rl::test
