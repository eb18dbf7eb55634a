// The truck prefab on flat ground, and what wears it down: crashes while it
// is driven and NPC rounds at any time (soldiers shoot at it while the player
// drives it), lowering the mission's vehicle health.
#include "mission/game_manager.h"
#include "mission/truck_damage.h"
#include "npc/ai.h"
#include "support/test_game.h"
#include "view/change_controller.h"

#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/physics/vehicle.h"
#include "platform/shooter/npc_gun.h"
#include "platform/shooter/npc_roster.h"
#include "platform/shooter/vitals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

namespace rl::test {
namespace {

using game::GameManager;
using game::TruckDamage;
using math::Vec3;

// A file that cannot be opened gives an empty string and no error here; the trouble would only
// show later, when the scene using the prefab is loaded.
std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Flat ground, a wall across +z 20 m ahead of the truck, a mission controller
// with the panels its failure needs, and the truck parked at the origin.
const char* kScene = R"({"objects": [
  {"name": "ADManager", "components": [{"type": "ADManager"}]},
  {"name": "Floor", "transform": {"position": [0, -0.5, 0]}, "components": [{"type": "BoxCollider", "size": [400, 1, 400]}]},
  {"name": "Wall", "transform": {"position": [0, 2, 25]}, "components": [{"type": "BoxCollider", "size": [20, 4, 1]}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "InPlay", "children": [{"name": "Bar", "components": [{"type": "Image", "fillMethod": 1}]}]},
    {"name": "Failed", "active": false},
    {"name": "Fade", "components": [{"type": "Animator", "stateNames": ["Clear", "FadeScreen"], "stateDurations": [1, 1]}]},
    {"name": "Briefing", "components": [{"type": "RectTransform"}]},
    {"name": "Amount", "components": [{"type": "Text"}]}]},
  {"name": "GM", "components": [{"type": "GameManager", "dailGamePlay": "Canvas/InPlay", "dailGameOver": "Canvas/Failed",
    "pnWait": "Canvas/Fade", "pnWait2": "Canvas/Briefing", "msnPanel": "Canvas/Briefing", "reward_window": "Canvas/Failed",
    "reward_amount": "Canvas/Amount", "reward_button": "Canvas/Failed", "reward_window_mission": "Canvas/Failed", "reward_button_mission": "Canvas/Failed"}]},
  {"prefab": "Truck", "name": "Truck", "components": [{"type": "TruckDamage", "healthBar": "Canvas/InPlay/Bar"}]},
  {"name": "Soldier", "transform": {"position": [-30, 0, 0]}},
  {"name": "Player", "transform": {"position": [-40, 0, 0]}, "components": [{"type": "PlayerVitals"}]}
]})";

struct TruckFixture : ::testing::Test {
    // Uses the repository's own Truck.json, so these tests also cover the prefab's tuning. It is
    // declared before game, so the data root outlives the engine reading from it.
    TestData data{{{"GamePlay", kScene}}, {{"Truck", readText(repoData() / "prefabs" / "Truck.json")}}};
    std::unique_ptr<TestGame> game;
    core::SceneObject* truck = nullptr;
    physics::Rigidbody* body = nullptr;
    physics::Vehicle* car = nullptr;
    TruckDamage* damage = nullptr;
    shooter::DamageReceiver* receiver = nullptr;
    GameManager* gm = nullptr;

    // The components are looked up only after the scene has loaded, and a fatal failure here keeps
    // the test body from running with null pointers. The two frames at the end let the components
    // start before a test touches them.
    void SetUp() override {
        game = std::make_unique<TestGame>(data.root());
        ASSERT_TRUE(game->engine->scenes().loadNow("GamePlay"));
        truck = game->world().find("Truck");
        ASSERT_NE(truck, nullptr);
        body = truck->getComponent<physics::Rigidbody>();
        car = truck->getComponent<physics::Vehicle>();
        damage = truck->getComponent<TruckDamage>();
        receiver = truck->getComponent<shooter::DamageReceiver>();
        gm = GameManager::instance.get();
        ASSERT_TRUE(body && car && damage && receiver && gm);
        game->frames(2);
    }
    // Handed to physics, as the switch does, and settled on its springs.
    void release() {
        // The order matters: the chassis must be dynamic before the two seconds run, or it would
        // stay frozen and never settle.
        body->setKinematic(false);
        game->run(2.0);
    }
    // Full health is 1. Losses are taken off it as fractions, and it can go below zero.
    float health() const { return gm->currentHealth; }
    std::vector<std::string> errors() const { return game->log.errors(); }
};

TEST_F(TruckFixture, ParksFrozenAndDrivesOffOnItsFourWheelsWhenReleased) {
    game->run(2.0);
    EXPECT_TRUE(car->attached());
    EXPECT_TRUE(car->frozen) << "a kinematic chassis is a frozen truck";
    EXPECT_EQ(car->groundedWheels, 4) << "parked with every wheel on the ground";
    EXPECT_NEAR(truck->transform().position().y, 0.0f, 1e-4f);
    release();
    EXPECT_FALSE(car->frozen);
    // The truck was parked at height 0, so its height now, negated, is how far it has sunk.
    EXPECT_EQ(car->groundedWheels, 4);
    // The springs take the weight within a few centimetres, so the tyres barely sink.
    const float sink = -truck->transform().position().y;
    std::cout << "[ measured ] the truck sinks " << sink * 100 << " cm on its springs\n";
    EXPECT_GT(sink, 0.0f);
    EXPECT_LT(sink, 0.08f);
    // The truck's own up axis must still point up: 0.999 allows a lean of about 2.6 degrees.
    EXPECT_GT((truck->transform().rotation() * Vec3(0, 1, 0)).y, 0.999f);

    core::SceneObject* fl = truck->findChild("Wheels")->findChild("FL");
    const math::Quat before = fl->transform().localRotation();
    // Throttle is a held input. It keeps driving the truck until it is set back to 0.
    car->throttle = 1;
    game->run(2.0);
    car->throttle = 0;
    const float speed = car->speedKmh;
    std::cout << "[ measured ] 3500 kg truck after 2 s of full throttle: " << speed << " km/h, "
              << truck->transform().position().z << " m\n";
    EXPECT_GT(speed, 20.0f);
    EXPECT_LT(speed, 60.0f);
    EXPECT_GT(truck->transform().position().z, 5.0f);
    // The absolute value is needed because q and -q are the same rotation. The dot product is the
    // cosine of half the angle turned, so less than 0.999 means more than about 5 degrees.
    EXPECT_LT(std::abs(glm::dot(before, fl->transform().localRotation())), 0.999f) << "the wheel models turn";
    EXPECT_FLOAT_EQ(health(), 1.0f) << "driving off is no crash";
    EXPECT_TRUE(errors().empty()) << errors().front();
}

// Speeds into the wall: below the threshold nothing, above it the speed
// taken away (less the threshold) at crashDamage per m/s.
TEST_F(TruckFixture, ACrashCostsHealthByTheSpeedItTakesAway) {
    release();
    struct Case {
        float speed; // m/s at the wall
        bool damages;
    };
    const Case cases[] = {{2.0f, false}, {8.0f, true}, {14.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("into the wall at " + std::to_string(c.speed) + " m/s");
        // Parked again far enough back to reach the speed on full throttle just before the wall.
        body->setKinematic(true);
        game->frames(1);
        // Run-up from v * v / (2 * a), plus 3 m to spare. At 8 m/s that is 64 / 8.56 + 3, about
        // 10.5 m, so the truck starts near z = 11. At 14 m/s it is about 25.9 m, starting near z =
        // -4.5. The wall's near face is at 24.5: its centre is at 25 and it is 1 m thick.
        const float run = c.speed * c.speed / (2 * 4.28f) + 3.0f;
        truck->transform().setPosition(Vec3(0, 0, 24.5f - 3.05f - run));
        truck->transform().setRotation(math::Quat(1, 0, 0, 0));
        game->frames(2);
        body->setKinematic(false);
        game->run(0.5);
        // Health carries over from case to case, so each one measures its loss from here. It is
        // read after the half second of settling.
        const float before = health();
        car->throttle = 1;
        // speedKmh is in km/h, so 8 m/s becomes 28.8. The frame limit ends the loop if the truck
        // never gets that fast, and the position check below then tells whether it reached the
        // wall.
        for (int f = 0; f < 600 && car->speedKmh < c.speed * 3.6f; ++f)
            game->frames(1);
        // The throttle is released at the target speed, so the truck rolls into the wall at about
        // that speed and does not go on pushing against it.
        car->throttle = 0;
        game->run(3.0);
        EXPECT_GT(truck->transform().position().z, 24.0f - 3.05f - 1.0f)
            << "it reached the wall (and bounced back a little)";
        EXPECT_LT(truck->transform().position().z, 24.5f - 3.0f) << "the wall stopped it";
        const float lost = before - health();
        if (!c.damages) {
            EXPECT_FLOAT_EQ(lost, 0.0f);
            continue;
        }
        std::cout << "[ measured ] impact at " << c.speed << " m/s: " << damage->lastImpact << " m/s taken, health "
                  << lost << " lost\n";
        // The impact is measured, not set, so it only has to be near the nominal speed. The exact
        // health check below works from the measured value and is therefore independent of how
        // well the run-up hit its mark.
        EXPECT_NEAR(damage->lastImpact, c.speed, 1.5f);
        EXPECT_NEAR(lost, (damage->lastImpact - damage->crashThreshold) * damage->crashDamage, 1e-4f);
    }
    // The crashes add up, but together they must not use up the truck's health and end the
    // mission.
    EXPECT_FALSE(gm->isFinished);
}

TEST_F(TruckFixture, HardBrakingAndAParkedTruckPushedAboutAreNoCrash) {
    truck->transform().setPosition(Vec3(0, 0, -60)); // room ahead before the wall
    game->frames(1);
    release();
    car->throttle = 1;
    game->run(4.0);
    car->throttle = 0;
    // Full brake from speed loses all of it, as a crash does, but spread over many frames. Only a
    // sudden loss may cost health.
    car->brake = 1;
    game->run(3.0);
    EXPECT_NEAR(car->speedKmh, 0.0f, 1.0f);
    // Frozen again, a teleport is no impact either.
    body->setKinematic(true);
    // One frame passes between freezing and moving, so the truck is already standing frozen when
    // it jumps 50 m.
    game->frames(1);
    truck->transform().setPosition(Vec3(50, 0, 0));
    game->frames(3);
    EXPECT_FLOAT_EQ(health(), 1.0f);
}

TEST_F(TruckFixture, NpcRoundsCountParkedOrDrivenThePlayersDoNot) {
    core::SceneObject* soldier = game->world().find("Soldier");
    core::SceneObject* player = game->world().find("Player");
    // The second argument is who fired. The loss is taken on a following frame, which is why a
    // frame runs before each health check.
    receiver->applyDamage(25, soldier); // parked
    game->frames(1);
    EXPECT_NEAR(health(), 1.0f - 25 * 0.004f, 1e-5f);
    EXPECT_FLOAT_EQ(receiver->hitPoints, receiver->initialHitPoints) << "the pool is filled again";
    // The health bar must follow the same value, so its fill is 0.9 at this point.
    EXPECT_NEAR(game->world().find("Canvas/InPlay/Bar")->getComponent<ui::Image>()->fillAmount(), health(), 1e-5f);

    // At 0.004 a point this would have cost 0.4, so a player's round counted by mistake could not
    // be missed.
    receiver->applyDamage(100, player);
    game->frames(1);
    EXPECT_NEAR(health(), 0.9f, 1e-5f) << "the player's own rounds";

    release();
    // Two hits before one frame must both count: (50 + 50) * 0.004 = 0.4, taking health from 0.9
    // to 0.5.
    receiver->applyDamage(50, soldier); // driven
    receiver->applyDamage(50, nullptr); // a round from nobody known counts like an NPC's
    game->frames(1);
    EXPECT_NEAR(health(), 0.5f, 1e-5f);
    EXPECT_FALSE(gm->isFinished);

    // A pool emptied in one frame still counts, and the next rounds too: the run fails on "1".
    receiver->applyDamage(20000, soldier);
    game->frames(1);
    // The receiver must not stay dead after its pool is emptied, since it has to go on taking the
    // rounds that follow.
    EXPECT_FALSE(receiver->dead);
    EXPECT_LE(health(), 0.0f);
    EXPECT_TRUE(gm->isFinished);
    EXPECT_EQ(game->log.count("1"), 1u);
    EXPECT_EQ(game->log.count("Game Over"), 1u);
    // A finished run still loses health, with no stop at zero, but the failure must not be
    // announced a second time.
    receiver->applyDamage(25, soldier);
    game->frames(1);
    EXPECT_LT(health(), -0.1f);
    EXPECT_EQ(game->log.count("Game Over"), 1u) << "a run ends once";
}

TEST_F(TruckFixture, FallingOffTheMapWrecksItOnce) {
    // One round first, so health is 0.9 when the truck falls. That shows the fall takes whatever
    // is left and ends at exactly 0, not at a fixed amount below it.
    receiver->applyDamage(25, game->world().find("Soldier"));
    game->frames(1);
    ASSERT_LT(health(), 1.0f);
    release();
    // This is under the floor slab, so nothing is there to land on. One frame hardly moves the
    // truck, while two seconds of falling take it roughly 20 m further down, past the point where
    // it counts as lost.
    truck->transform().setPosition(Vec3(0, -29, 0)); // over the edge: it falls
    game->frames(1);
    EXPECT_FALSE(gm->isFinished) << "not lost yet";
    game->run(2.0);
    EXPECT_FLOAT_EQ(health(), 0.0f) << "what was left goes at once";
    EXPECT_TRUE(gm->isFinished);
    EXPECT_EQ(game->log.count("1"), 1u);
    EXPECT_EQ(game->log.count("sdfsd"), 2u) << "the round, then the fall; nothing more while it falls on";
}

TEST_F(TruckFixture, NothingIsTakenWhileTimeStands) {
    release();
    // 14 m/s is a speed that costs health in the crash test, so a pause mistaken for a sudden stop
    // would show up as a loss.
    body->setVelocity(Vec3(0, 0, 14));
    game->world().setTimeScale(0);
    game->run(1.0);
    game->world().setTimeScale(1);
    // Frames after time runs again matter too: the first one must not compare speeds across the
    // pause and find an impact.
    game->frames(2);
    EXPECT_FLOAT_EQ(health(), 1.0f) << "a pause is no crash";
}

// The truck on the road, a guard 34 m up it facing it, and the player by the
// door with the switch: the mission as a driver meets a checkpoint.
const char* kCheckpoint = R"({"objects": [
  {"name": "ADManager", "components": [{"type": "ADManager"}]},
  {"name": "Floor", "transform": {"position": [0, -0.5, 0]}, "components": [{"type": "BoxCollider", "size": [160, 1, 160]}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "InPlay"}, {"name": "Failed", "active": false},
    {"name": "Fade", "components": [{"type": "Animator", "stateNames": ["Clear", "FadeScreen"], "stateDurations": [1, 1]}]},
    {"name": "Briefing", "components": [{"type": "RectTransform"}]},
    {"name": "Amount", "components": [{"type": "Text"}]},
    {"name": "GetIn", "components": [{"type": "Button"}]}]},
  {"name": "GM", "components": [{"type": "GameManager", "dailGamePlay": "Canvas/InPlay", "dailGameOver": "Canvas/Failed",
    "pnWait": "Canvas/Fade", "pnWait2": "Canvas/Briefing", "msnPanel": "Canvas/Briefing", "reward_window": "Canvas/Failed",
    "reward_amount": "Canvas/Amount", "reward_button": "Canvas/Failed", "reward_window_mission": "Canvas/Failed", "reward_button_mission": "Canvas/Failed"}]},
  {"name": "Map", "components": [{"type": "MinimapView"}]},
  {"name": "Rig", "children": [
    {"name": "Player", "tag": "Player", "transform": {"position": [-3, 1, 0]}, "components": [
      {"type": "CapsuleCollider", "radius": 0.3, "height": 1.8},
      {"type": "InputState", "readFromTouchInput": false},
      {"type": "PlayerMotor", "enabled": false},
      {"type": "PlayerVitals", "weaponObj": "Rig/MainCamera/Weapon", "cameraObj": "Rig/MainCamera"}]},
    {"name": "MainCamera", "tag": "MainCamera", "components": [
      {"type": "CameraControl", "enabled": false, "playerObj": "Rig/Player", "weaponObj": "Rig/MainCamera/Weapon"}],
     "children": [{"name": "Weapon", "components": [{"type": "WeaponRack", "enabled": false}]}]}]},
  {"name": "NPC Manager", "components": [{"type": "NpcRoster"}]},
  {"prefab": "Truck", "name": "Truck"},
  {"name": "Switch", "components": [{"type": "ChangeController", "fpsControls": ["Rig"], "truck": "Truck",
    "fpsPlayer": "Rig/Player", "fpsPos": "Truck/ExitPoint", "changeControllBtn": "Canvas/GetIn", "mc": "Map"}]},
  {"name": "Guard", "layer": 10, "transform": {"position": [0, 0, 34], "rotation": [0, 180, 0]}, "components": [
    {"type": "NavAgent", "stoppingDistance": 0.2},
    {"type": "CapsuleCollider", "radius": 0.3, "height": 1.8, "center": [0, 0.9, 0]},
    {"type": "NpcGun"}, {"type": "DamageReceiver"},
    {"type": "AI", "objectWithAnims": "Guard/Model", "eyeHeight": 1.6, "factionNum": 2}],
   "children": [{"name": "Model", "components": [{"type": "Animator"}]}]}
]})";

// Driving up to a guard: it sees the truck coming at under 30 m, runs in and
// fires, and each round that meets the truck costs hitDamage per hit point.
// Out of the truck, the player is the guard's target again.
TEST(TruckUnderFire, AGuardShootsTheTruckDrivenAtItAndThePlayerOnceOut) {
    TestData data{{{"GamePlay", kCheckpoint}}, {{"Truck", readText(repoData() / "prefabs" / "Truck.json")}}};
    TestGame game(data.root());
    ASSERT_TRUE(game.engine->scenes().loadNow("GamePlay")) << game.log.errors().front();
    core::World& w = game.world();
    // The guard needs a nav mesh to run in on the truck, so one is built here at once if the scene
    // has none yet.
    if (nav::NavSystem* nav = nav::navSystem(); nav && !nav->mesh()) {
        ASSERT_TRUE(nav->buildNow());
    }
    core::SceneObject* truck = w.find("Truck");
    core::SceneObject* player = w.find("Rig/Player");
    auto* guard = w.find("Guard")->getComponent<game::AI>();
    auto* gun = w.find("Guard")->getComponent<shooter::NpcGun>();
    auto* car = truck->getComponent<physics::Vehicle>();
    auto* roster = shooter::rosterOf(w);
    GameManager* gm = GameManager::instance.get();
    game.frames(1);
    // Fetched after the first frame, once the switch has had a chance to start. The assertion
    // below then covers every pointer the test relies on.
    auto* cc = game::ChangeController::instance.get();
    ASSERT_TRUE(guard && gun && car && roster && cc && gm);
    game.run(1.5);
    ASSERT_EQ(guard->target.get(), nullptr) << "34 m off, the player is out of its sight";

    // The same call works both ways: this one puts the player in the truck, and the one near the
    // end lets the player out. The roster's playerVehicle shows which state holds.
    cc->ChangeControll();
    EXPECT_EQ(roster->playerVehicle.get(), truck);
    game.frames(1);
    // A negative distance means the guard has not seen the truck yet, so only the first sighting
    // is recorded.
    float seenAt = -1, seenAtKmh = 0;
    car->throttle = 1;
    // Ends at the third shot or after ten seconds of frames. A guard that never fires therefore
    // fails the shot count below and does not hang the test.
    for (int f = 0; f < 60 * 10 && gun->shotsFired < 3; ++f) {
        if (f == 120) { // two seconds of throttle, then stop
            car->throttle = 0;
            car->brake = 1;
        }
        game.frames(1);
        if (seenAt < 0 && guard->targetVisible) {
            seenAt = math::distance(guard->transform().position(), truck->transform().position());
            seenAtKmh = car->speedKmh;
        }
    }
    std::cout << "[ measured ] the guard saw the truck " << seenAt << " m off at " << seenAtKmh << " km/h\n";
    EXPECT_GT(seenAt, 24.0f);
    // The guard should notice the truck at just under 30 m. The margin allows for the ground it
    // covers before the sighting is recorded.
    EXPECT_LE(seenAt, 31.0f);
    EXPECT_GT(seenAtKmh, 10.0f) << "seen while it drove";
    EXPECT_EQ(guard->target.get(), player) << "the body, which stands for the truck";
    ASSERT_GE(gun->shotsFired, 3);
    // Gives the last shot's damage time to reach the mission's health before it is read.
    game.frames(2);
    const float perRound = gun->damage * truck->getComponent<TruckDamage>()->hitDamage;
    // Turns the health lost back into a number of rounds. If a round did 10 damage at 0.004 a
    // point it would cost 0.04, and a loss of 0.08 would be 2 rounds. Shots may miss, so the
    // result is not compared with shotsFired; it only has to be a whole number of at least 1,
    // because a crash would add a fraction.
    const float rounds = (1.0f - gm->currentHealth) / perRound;
    EXPECT_GE(rounds, 1.0f - 1e-3f) << "rounds met the truck";
    EXPECT_NEAR(rounds, std::round(rounds), 1e-3f) << "only rounds: no crash";
    // While the player drives, rounds must land on the truck and not on the body inside it.
    EXPECT_EQ(gun->hitsOnPlayer, 0);

    car->brake = 0;
    cc->ChangeControll();
    EXPECT_EQ(roster->playerVehicle.get(), nullptr);
    // Only hits made after getting out count, so the tally is taken before the next four seconds
    // run.
    const int before = gun->hitsOnPlayer;
    game.run(4.0);
    EXPECT_EQ(guard->target.get(), player);
    EXPECT_GT(gun->hitsOnPlayer, before) << "the player on foot is shot at again";
    // The guard must now be tracking the player's own position and no longer that of the truck.
    EXPECT_LT(math::distance(guard->lastVisibleTargetPosition, player->transform().position()), 1.0f);
}

// Scene-data faults: a bare TruckDamage says once what it lacks and goes on.
TEST(TruckDamage, MissingPartsAreReportedOnceAndNothingBreaks) {
    // The DamageReceiver sits on a different object on purpose. TruckDamage needs one on its own
    // object, so this one must not satisfy it.
    TestData data{{{"S", R"({"objects": [{"name": "Lone", "components": [{"type": "TruckDamage"}]},
                                         {"name": "R", "components": [{"type": "DamageReceiver"}]}]})"}}};
    TestGame game(data.root());
    ASSERT_TRUE(game.engine->scenes().loadNow("S"));
    // Ten frames, so a fault reported on every frame would give far more than the two expected
    // errors.
    game.frames(10);
    auto errors = game.log.errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Rigidbody"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("DamageReceiver"), std::string::npos) << errors[1];

    // Rounds with no mission controller in the scene: reported once, however many.
    game.log.clear();
    auto* fresh = game.world().createObject("Fresh");
    // The receiver is added before TruckDamage, so this object lacks only the Rigidbody and its
    // rounds get as far as looking for the mission controller.
    auto* r = fresh->addComponent<shooter::DamageReceiver>();
    fresh->addComponent<TruckDamage>();
    game.frames(2);
    for (int i = 0; i < 3; ++i) {
        // A round from nobody counts like an NPC's, so it is not dropped before the controller is
        // needed. Each gets its own frame, giving three chances to repeat the error.
        r->applyDamage(10, nullptr);
        game.frames(1);
    }
    errors = game.log.errors();
    ASSERT_EQ(errors.size(), 2u) << "no Rigidbody, then no controller";
    EXPECT_NE(errors[1].find("GameManager"), std::string::npos) << errors[1];
}

} // namespace
} // namespace rl::test
