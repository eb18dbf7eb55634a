// Weapons: shots and their damage, fire interval, rounds and reload, the rack.
#include "player_rig_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rl::test {
namespace {

// ---- Weapons -------------------------------------------------------------------------

TEST_F(PlayerRig, ShotsDamageAReceiverWhoseDeathFiresOnceAndTipsIt) {
    core::SceneObject* target = box("Target", Vec3(0, 1.7f, 10), Vec3(1, 1, 0.2f));
    auto* dr = target->addComponent<DamageReceiver>();
    dr->hitPoints = 60;
    int deaths = 0;
    dr->onDeath.addListener([&] { ++deaths; });
    frames(2);

    in->fireHeld = in->firePressed = true;
    frames(1);
    in->firePressed = false;
    EXPECT_EQ(rifle->shotsFired, 1);
    EXPECT_FLOAT_EQ(dr->hitPoints, 35); // the player's own capsule around the camera is not hit
    EXPECT_EQ(dr->lastAttacker.get(), player);
    EXPECT_GT(look->recoilX, 0); // kicked up
    frames(30);                  // the magazine runs dry
    in->fireHeld = false;
    frames(1);
    EXPECT_EQ(rifle->shotsFired, 5);
    EXPECT_EQ(dr->hitPoints, 0);
    EXPECT_TRUE(dr->dead);
    EXPECT_EQ(deaths, 1);
    dr->applyDamage(10);
    EXPECT_EQ(deaths, 1);

    frames(40); // tipped over backwards about its right axis
    EXPECT_NEAR(target->transform().up().z, -1, 0.02f);
}

TEST_F(PlayerRig, FireRespectsIntervalRoundsAndReload) {
    frames(1);
    EXPECT_TRUE(rifle->fire());
    EXPECT_FALSE(rifle->fire()); // within the interval
    EXPECT_EQ(rifle->lastFireStart, static_cast<float>(world.time().time));
    frames(6);
    float burst = rifle->lastFireStart;
    EXPECT_TRUE(rifle->fire());
    EXPECT_EQ(rifle->lastFireStart, burst); // the same burst: the trigger never came up
    EXPECT_EQ(rifle->roundsLeft, 3);
    for (int i = 0; i < 3; ++i) {
        frames(6);
        EXPECT_TRUE(rifle->fire());
    }
    EXPECT_EQ(rifle->roundsLeft, 0);
    frames(1); // the rack starts the reload of an empty magazine
    EXPECT_TRUE(rifle->reloading);
    EXPECT_FALSE(rifle->fire());
    frames(static_cast<int>(rifle->reloadTime * 60) - 3);
    EXPECT_TRUE(rifle->reloading);
    frames(3);
    EXPECT_FALSE(rifle->reloading);
    EXPECT_EQ(rifle->roundsLeft, 5);
    EXPECT_EQ(rifle->ammo, 2);

    // Semi-automatic: one shot per press, however long it is held.
    rack->giveWeapon(1);
    rack->selectWeapon(1);
    frames(static_cast<int>(pistol->readyTime * 60) + 2);
    int before = pistol->shotsFired;
    in->fireHeld = in->firePressed = true;
    frames(1);
    in->firePressed = false;
    frames(30);
    in->fireHeld = false;
    frames(1);
    EXPECT_EQ(pistol->shotsFired, before + 1);
    EXPECT_EQ(pistol->releaseTime, static_cast<float>(world.time().time));
}

TEST_F(PlayerRig, KeepOnlyLeavesOneOwnedWeaponWithItsRounds) {
    rack->giveWeapon(1);
    EXPECT_EQ(rack->currentWeapon.get(), rifle); // something was held: no switch
    rack->keepOnly(1, 7);
    EXPECT_FALSE(rifle->owned);
    EXPECT_TRUE(pistol->owned);
    EXPECT_EQ(pistol->roundsLeft, 7);
    EXPECT_EQ(rack->currentWeapon.get(), pistol);
    EXPECT_FALSE(rifle->object().activeSelf());
    EXPECT_TRUE(pistol->object().activeSelf());
    EXPECT_EQ(rack->lastSwitchTime, static_cast<float>(world.time().time));

    // Number keys and "next" only reach owned weapons.
    in->selectWeapon = 0;
    frames(1);
    in->selectWeapon = -1;
    EXPECT_EQ(rack->currentIndex(), 1);
    rack->nextWeapon();
    EXPECT_EQ(rack->currentIndex(), 1);

    log.clear();
    rack->keepOnly(5, 1);
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_TRUE(pistol->owned);
}

} // namespace
} // namespace rl::test
