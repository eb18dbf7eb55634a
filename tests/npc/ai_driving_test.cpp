// Soldiers and the truck the player drives: while the player is in it (the
// roster's playerVehicle set, the on-foot body switched off) the truck is the
// body enemies see and shoot at, friends leave it alone, and losing it is
// losing the player.
#include "npc/ai_fixture.h"

namespace rl::test {
namespace {

struct SoldiersAndTruck : NpcLevel {
    core::SceneObject* truck = nullptr;
    shooter::DamageReceiver* hull = nullptr;

    void SetUp() override {
        NpcLevel::SetUp();
        // The truck's shape: a hull over the axles on layer 13, parked (kinematic) at the origin.
        truck = world().createObject("Truck");
        truck->layer = 13;
        auto* body = truck->addComponent<physics::Rigidbody>();
        body->setKinematic(true);
        auto* box = truck->addComponent<physics::BoxCollider>();
        box->size = Vec3(2.3f, 1.0f, 6.3f);
        box->center = Vec3(0, 1.3f, 0);
        hull = truck->addComponent<shooter::DamageReceiver>();
        hull->initialHitPoints = hull->hitPoints = 10000;
        getIn();
    }
    // What the control switch does: the rig off, the roster told.
    void getIn() {
        player->setActive(false);
        roster->playerVehicle = truck;
        frames(1);
    }
    void getOut(Vec3 feet) {
        player->setActive(true);
        roster->playerVehicle = nullptr;
        placePlayer(feet);
    }
    void moveTruck(Vec3 to) {
        truck->transform().setPosition(to);
        frames(1);
    }
    Vec3 hullCentre() { return truck->transform().position() + Vec3(0, 1.3f, 0); }
    float hullLost() { return hull->initialHitPoints - hull->hitPoints; }
    std::vector<std::string> lostReasons(const std::string& npc) {
        std::vector<std::string> out;
        for (auto& e : events("lost"))
            if (e["npc"] == npc) out.push_back(e["reason"]);
        return out;
    }
};

// An enemy with its back to the parked truck still sees it (a calm guard
// would not see the on-foot player creeping up there), turns and shoots the
// hull; a friend in range never takes the truck for a target. Once the player
// is out, the enemy aims at the player again.
TEST_F(SoldiersAndTruck, EnemiesShootTheTruckFriendsDoNotAndThePlayerIsTheTargetAgainOnceOut) {
    AI* enemy = npc("Enemy", Vec3(6, 0, 12), 0, [](AI& a) { a.factionNum = 2; });
    auto* enemyGun = enemy->NpcGunComponent.get();
    enemyGun->spread = 0;
    // Out of the enemy's range, so neither takes the other for a target.
    AI* friendly = npc("Friend", Vec3(-20, 0, -8), 68, [](AI& a) { a.factionNum = 1; });
    run(5);

    EXPECT_EQ(enemy->target.get(), player) << "the body, which stands for the truck";
    EXPECT_TRUE(enemy->targetVisible);
    EXPECT_LT(math::distance(enemy->lastVisibleTargetPosition, hullCentre()), 0.05f) << "aimed at the hull's middle";
    EXPECT_GT(enemyGun->shotsFired, 0);
    EXPECT_NEAR(hullLost(), enemyGun->shotsFired * enemyGun->damage, 1e-3f) << "every round in the hull";
    EXPECT_EQ(enemyGun->hitsOnPlayer, 0);

    EXPECT_NE(friendly->target.get(), player);
    EXPECT_EQ(friendly->NpcGunComponent->shotsFired, 0);

    getOut(Vec3(-3, 0, 5)); // before the bonnet, in the enemy's sight
    run(2);
    EXPECT_EQ(enemy->target.get(), player);
    EXPECT_TRUE(enemy->targetVisible);
    const Vec3 chest = player->transform().position() + Vec3(0, 1.8f * 0.25f, 0);
    EXPECT_LT(math::distance(enemy->lastVisibleTargetPosition, chest), 0.05f);
    const int before = enemyGun->shotsFired;
    run(3);
    EXPECT_GT(enemyGun->shotsFired, before);
    EXPECT_GT(enemyGun->hitsOnPlayer, 0);
    EXPECT_EQ(friendly->NpcGunComponent->shotsFired, 0);
}

// Driven out of range the truck is dropped at once; hidden behind a wall it
// is searched for over the alert time, then forgotten: as with the player.
TEST_F(SoldiersAndTruck, ATruckOutOfRangeOrOutOfSightIsLostAsThePlayerWouldBe) {
    AI* a = npc("Enemy", Vec3(0, 0, 12), 180, [](AI& ai) { ai.factionNum = 2; });
    a->shootRange = 0; // watching only
    a->runSpeed = 0;   // no chase round the wall
    run(2);
    ASSERT_EQ(a->target.get(), player);
    ASSERT_TRUE(a->targetVisible);

    moveTruck(Vec3(0, 0, -40));
    run(1);
    EXPECT_EQ(a->target.get(), nullptr);

    moveTruck(Vec3(0, 0, 0));
    run(2);
    ASSERT_EQ(a->target.get(), player) << "found again by the roster's search";
    wall(Vec3(0, 2, 5), Vec3(10, 4, 0.5f));
    const float hid = now();
    while (a->target && now() < hid + 10)
        frames(1);
    EXPECT_EQ(a->target.get(), nullptr);
    EXPECT_GT(now() - hid, 5.7f);
    EXPECT_LT(now() - hid, 6.7f);
    EXPECT_EQ(lostReasons("Enemy"), (std::vector<std::string>{"range", "unseen"}));
}

} // namespace
} // namespace rl::test
