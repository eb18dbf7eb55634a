// The player rig: movement against real colliders, the view, weapons, damage, use and teleport.
#include "game/classes.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/shooter/shooter.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rl::test {
namespace {

using math::Vec3;
using namespace rl::shooter;

// Drives a complete player through a stepped world and checks what its components publish. The
// fixture builds the scene anew for each test, lets the player land, and then hands over to the
// test body. A test writes input fields, advances the world in steps of a sixtieth of a second,
// and reads positions and component state back. Inputs written by hand stay set until the test
// clears them, so a press or a look movement has to be taken back after its frame.
constexpr double kDt = 1.0 / 60.0;

// Something to use: counts its OnUse calls.
class UseProbe : public core::Behaviour {
public:
    int uses = 0;
    void OnUse() { ++uses; }
    // The platform code cannot know a class local to this test, so the name given here is what
    // lets a use reach OnUse.
    static void describe(core::ClassInfo<UseProbe>& c) { c.method("OnUse", &UseProbe::OnUse); }
};

// Called from SetUp, so once per test, while the registry is shared by the whole process. The
// lookup by name keeps a later test from adding UseProbe a second time.
void registerOnce() {
    game::registerAllClasses();
    if (!core::registry().find("UseProbe")) core::registry().add<UseProbe>("UseProbe");
}

// A ground plane, a player with capsule, motor, vitals and aim, a detached
// camera rig, and a weapon rack with an automatic rifle and a pistol.
struct PlayerRig : ::testing::Test {
    LogRecorder log;
    core::World world;
    // Must stay declared after world, which it is built on. Members are destroyed in reverse
    // order, so the physics goes first, and the world's objects have to be unloaded before that.
    physics::PhysicsWorld phys{world};
    input::TouchInput touch{world};
    core::SceneObject *ground = nullptr, *player = nullptr, *rig = nullptr, *camera = nullptr, *weapon = nullptr;
    // This and the other raw pointers here refer to objects and components that live in the world.
    // SetUp fills them in, and none may be used after TearDown has unloaded the scene.
    InputState* in = nullptr;
    physics::CapsuleCollider* capsule = nullptr;
    PlayerMotor* motor = nullptr;
    PlayerVitals* vitals = nullptr;
    LookController* look = nullptr;
    WeaponRack* rack = nullptr;
    WeaponUnit *rifle = nullptr, *pistol = nullptr;

    void SetUp() override {
        registerOnce();
        core::log::setStderr(false);
        // One unit thick and centred at -0.5, so its top lies at y 0.
        ground = box("Ground", Vec3(0, -0.5f, 0), Vec3(200, 1, 200));

        // Built staged and woken at the end, as a scene load does: the
        // colliders' sizes are set before physics sees them.
        player = world.createObject("Player", nullptr, false);
        // With the capsule centred on the object, half its 1.8 height puts the feet at 0.05, just
        // clear of the ground. The player starts with a short drop instead of an overlap.
        player->transform().setPosition(Vec3(0, 0.95f, 0));
        in = player->addComponent<InputState>();
        // With this on, the fields are refilled from TouchInput while the world steps, and values
        // that a test writes straight into them would be lost.
        in->readFromTouchInput = false;
        capsule = player->addComponent<physics::CapsuleCollider>();
        capsule->radius = 0.3f;
        capsule->height = 1.8f;
        motor = player->addComponent<PlayerMotor>();
        vitals = player->addComponent<PlayerVitals>();
        player->addComponent<AimDownSights>();

        rig = world.createObject("Rig", nullptr, false);
        rig->transform().setPosition(Vec3(0, 1.7f, 0));
        look = rig->addComponent<LookController>();
        look->playerObj = player;
        camera = world.createObject("Camera", rig, false);
        // The body and the water volume find the camera by this tag. Without it their tests would
        // have no camera to follow.
        camera->tag = "MainCamera";

        weapon = world.createObject("Weapon", camera, false);
        weapon->addComponent<WeaponSway>();
        rack = weapon->addComponent<WeaponRack>();
        rifle = world.createObject("Rifle", weapon, false)->addComponent<WeaponUnit>();
        rifle->owned = true;
        // Five loaded and seven spare rounds make one full reload possible and leave two over.
        rifle->magazineSize = rifle->roundsLeft = 5;
        rifle->ammo = 7;
        // No spread keeps the shots on the line of sight, so tests can count on hitting a target
        // straight ahead.
        rifle->spread = 0;
        rifle->damage = 25;
        pistol = world.createObject("Pistol", weapon, false)->addComponent<WeaponUnit>();
        pistol->automatic = false;
        pistol->spread = 0;
        vitals->weaponObj = weapon;
        vitals->cameraObj = camera;
        world.awaken(*player);
        world.awaken(*rig);
        settle();
    }
    void TearDown() override {
        world.unloadScene(); // colliders go while their physics is still there
        core::log::setStderr(true);
    }

    // Position is the centre and size the full extent: a box at y 1.5 with height 3 reaches from 0
    // to 3. The object is created staged, so that size and trigger flag are set before awaken.
    core::SceneObject* box(const char* name, Vec3 at, Vec3 size, bool trigger = false) {
        core::SceneObject* o = world.createObject(name, nullptr, false);
        o->transform().setPosition(at);
        auto* b = o->addComponent<physics::BoxCollider>();
        b->size = size;
        b->isTrigger = trigger;
        world.awaken(*o);
        return o;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            world.step(kDt);
    }
    // Lets the player land and stand.
    void settle() {
        frames(30);
        // A fatal assertion leaves just this function. Called from SetUp it makes the test
        // framework skip the test body, but called within a test the lines after the call still
        // run.
        ASSERT_TRUE(motor->grounded);
    }
    // One frame with a button pressed.
    void press(bool InputState::*button) {
        // The flag is held for exactly one step. Nothing else clears it while touch input is off,
        // and left set it would count as a new press in the next frame.
        in->*button = true;
        frames(1);
        in->*button = false;
    }
    Vec3 pos() const { return player->transform().position(); }
};

// ---- Controls ------------------------------------------------------------------------

TEST_F(PlayerRig, InputStateCopiesTouchInputPressesForOneFrameAndAimOnChange) {
    using input::TouchInput;
    in->readFromTouchInput = true;
    TouchInput::setAxis("Vertical", 1);
    TouchInput::setButton("Fire", true);
    TouchInput::setButton("LeanLeft", true);
    TouchInput::pressKey(50); // "2"
    // An absolute angle, not a movement. It must raise aimChanged just in the frame where the
    // value differs from the last one, or a held axis would keep overriding the view.
    TouchInput::setAxis("Aim Yaw", 30);
    frames(1);
    EXPECT_EQ(in->moveY, 1);
    EXPECT_TRUE(in->fireHeld);
    EXPECT_TRUE(in->firePressed);
    // Left is -1 and right is +1. In selectWeapon below, indices start at 0, so the second key
    // gives 1, and -1 means that no weapon was chosen.
    EXPECT_EQ(in->leanInput, -1);
    EXPECT_EQ(in->selectWeapon, 1);
    EXPECT_TRUE(in->aimChanged);
    EXPECT_EQ(look->yaw, 30);
    frames(1);
    EXPECT_TRUE(in->fireHeld);
    EXPECT_FALSE(in->firePressed);
    EXPECT_EQ(in->selectWeapon, -1);
    EXPECT_FALSE(in->aimChanged); // the axis holds its value: no new aim
    TouchInput::setButton("Fire", false);
    TouchInput::setAxis("Vertical", 0);
    frames(1);
    EXPECT_FALSE(in->fireHeld);
    EXPECT_EQ(in->moveY, 0);
}

// ---- Movement ------------------------------------------------------------------------

TEST_F(PlayerRig, WalkingFollowsTheYawAtTheGaitsSpeed) {
    // Directions are in world space: yaw 0 faces +z and yaw 90 faces +x. At yaw 90 the player's
    // right is therefore -z, which is why moveX -1 has to lead towards +z.
    struct Case {
        float yaw, moveX, moveY;
        bool sprint;
        Vec3 direction;
        float speed;
    } cases[] = {
        {0, 0, 1, false, {0, 0, 1}, 4},  {90, 0, 1, false, {1, 0, 0}, 4},  {180, 0, 1, false, {0, 0, -1}, 4},
        {0, 1, 0, false, {1, 0, 0}, 4},  {90, -1, 0, false, {0, 0, 1}, 4}, {0, 0, 1, true, {0, 0, 1}, 7},
        {0, 0, -1, true, {0, 0, -1}, 4}, // sprinting only forward
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " move " << c.moveX << "," << c.moveY);
        look->yaw = c.yaw;
        in->sprintHeld = c.sprint;
        // Lets the new yaw take effect before the start position is read, so that the measured
        // second holds nothing but the walk.
        frames(1);
        Vec3 start = pos();
        in->moveX = c.moveX;
        in->moveY = c.moveY;
        frames(60);
        in->moveX = in->moveY = 0;
        Vec3 d = pos() - start;
        // Sixty frames make one second, so the distance covered equals the speed, 4 or 7. The
        // tolerance leaves room for getting under way.
        EXPECT_NEAR(d.x, c.direction.x * c.speed, 0.25f);
        EXPECT_NEAR(d.z, c.direction.z * c.speed, 0.25f);
        EXPECT_NEAR(d.y, 0, 0.05f);
        EXPECT_TRUE(motor->moving);
        EXPECT_EQ(motor->sprinting, c.sprint && c.moveY > 0);
        frames(2);
        EXPECT_FALSE(motor->moving);
        in->sprintHeld = false;
    }
}

TEST_F(PlayerRig, AWallStopsTheWalk) {
    box("Wall", Vec3(0, 1, 2), Vec3(10, 2, 0.2f));
    in->moveY = 1;
    frames(120);
    // The wall's near face is at 2 - 0.1 = 1.9, and the capsule's radius keeps its centre 0.3
    // before that, at 1.6. Two seconds at speed 4 would otherwise carry the player to about 8. The
    // lower bound shows that it did reach the wall.
    EXPECT_LT(pos().z, 2 - 0.1f - 0.3f + 0.02f);
    EXPECT_GT(pos().z, 1.3f);
    EXPECT_FALSE(motor->moving); // pressing into the wall is not moving
    EXPECT_TRUE(motor->grounded);
}

TEST_F(PlayerRig, JumpIsJumpingUntilGroundedAgain) {
    float y0 = pos().y;
    press(&InputState::jumpPressed);
    EXPECT_TRUE(motor->jumping);
    EXPECT_FALSE(motor->grounded);
    float top = y0;
    int airFrames = 0;
    // The cap of 120 frames, two seconds, ends the loop if the player never lands. The grounded
    // check after it then reports the failure.
    while (!motor->grounded && airFrames < 120) {
        EXPECT_TRUE(motor->jumping);
        top = std::max(top, pos().y);
        frames(1);
        ++airFrames;
    }
    EXPECT_TRUE(motor->grounded);
    EXPECT_FALSE(motor->jumping);
    // v^2 / 2g and 2v / g for the defaults.
    EXPECT_NEAR(top - y0, 5.0f * 5.0f / (2 * 18.0f), 0.08f);
    EXPECT_NEAR(airFrames * kDt, 2 * 5.0f / 18.0f, 0.1f);
    EXPECT_NEAR(pos().y, y0, 0.03f);
}

TEST_F(PlayerRig, FallingDistanceGrowsOffALedgeIsReadOnLandingAndClearedAfter) {
    box("Ledge", Vec3(0, 1.5f, 0), Vec3(2, 3, 2)); // top at 3
    motor->warp(Vec3(0, 3.95f, 0));
    settle();
    in->moveY = 1;
    float last = 0;
    int frame = 0;
    bool fell = false;
    // The player starts out grounded on the ledge, so grounded alone would end the loop at once.
    // Once fell is set, the next grounded frame is the landing, and the loop stops there before
    // another step can clear the distance.
    while (!(fell && motor->grounded) && frame++ < 300) {
        frames(1);
        if (!motor->grounded) {
            fell = true;
            EXPECT_FALSE(motor->jumping); // walked off, did not jump
            EXPECT_GE(motor->fallingDistance, last);
            last = motor->fallingDistance;
        }
    }
    in->moveY = 0;
    ASSERT_TRUE(fell);
    ASSERT_TRUE(motor->grounded);
    // The landing frame still holds the fall: the ledge's height, less what
    // the round foot slid down over its edge before it left it.
    EXPECT_GT(motor->fallingDistance, 3.0f - capsule->radius);
    EXPECT_LT(motor->fallingDistance, 3.05f);
    frames(1);
    EXPECT_EQ(motor->fallingDistance, 0);
}

TEST_F(PlayerRig, CrouchLowersEyeAndCapsuleAndWaitsForHeadroomToStand) {
    // Worked out from the capsule's centre and height, because crouching changes both the shape
    // and where it sits. The height of the feet is what has to stay the same.
    float feet = pos().y + capsule->center.y - capsule->height / 2;
    press(&InputState::crouchPressed);
    EXPECT_TRUE(motor->crouched);
    EXPECT_EQ(motor->eyeHeightTarget, motor->crouchEyeHeight);
    EXPECT_EQ(motor->eyeSmoothTime, motor->crouchEyeSmooth);
    EXPECT_FLOAT_EQ(capsule->height, motor->crouchHeight);
    EXPECT_NEAR(pos().y + capsule->center.y - capsule->height / 2, feet, 1e-4f); // the feet stay
    EXPECT_FLOAT_EQ(motor->capsuleHeight(), motor->crouchHeight);

    // A ceiling at 1.4: too low to stand.
    core::SceneObject* ceiling = box("Ceiling", Vec3(0, 1.5f, 0), Vec3(4, 0.2f, 4));
    frames(2);
    press(&InputState::crouchPressed);
    EXPECT_TRUE(motor->crouched);
    // Jumping while crouched under the ceiling does nothing: the player neither stands up nor
    // leaves the ground.
    press(&InputState::jumpPressed);
    EXPECT_TRUE(motor->crouched);
    EXPECT_FALSE(motor->jumping);

    world.destroyNow(*ceiling);
    frames(2);
    press(&InputState::crouchPressed);
    EXPECT_FALSE(motor->crouched);
    EXPECT_EQ(motor->eyeHeightTarget, motor->standEyeHeight);
    EXPECT_FLOAT_EQ(capsule->height, motor->standHeight);

    // Prone is reached straight from standing, with no crouch in between.
    press(&InputState::pronePressed);
    EXPECT_TRUE(motor->prone);
    EXPECT_EQ(motor->eyeHeightTarget, motor->proneEyeHeight);
    EXPECT_LT(capsule->height, motor->crouchHeight);
}

TEST_F(PlayerRig, TimeScaleZeroFreezesMotorAndView) {
    world.setTimeScale(0);
    Vec3 start = pos();
    float yaw = look->yaw;
    in->moveY = 1;
    in->lookX = 5;
    in->jumpPressed = true;
    frames(30);
    EXPECT_EQ(pos(), start);
    EXPECT_EQ(look->yaw, yaw);
    EXPECT_FALSE(motor->jumping);
    // Jump and look are cleared before time runs again, or the player would jump and turn away
    // from +z. moveY stays set on purpose: half a second at speed 4 gives about 2, well over the 1
    // asked for.
    in->jumpPressed = false;
    in->lookX = 0;
    world.setTimeScale(1);
    frames(30);
    EXPECT_GT(pos().z, start.z + 1);
}

TEST_F(PlayerRig, LeanEasesToTheInputOnlyStandingAndAWallCutsItShort) {
    core::SceneObject* leanPoint = world.createObject("LeanPoint", player);
    leanPoint->transform().setLocalPosition(Vec3(0, 0.8f, 0));
    motor->leanObj = leanPoint;
    in->leanInput = 1;
    frames(90);
    // leanAmt is the eased input from -1 to 1, while leanOffset is the sideways distance that
    // results. With nothing in the way a full lean reaches leanDistance, and the lean point keeps
    // its own height.
    EXPECT_FLOAT_EQ(motor->leanAmt, 1);
    EXPECT_FLOAT_EQ(motor->leanOffset, motor->leanDistance);
    EXPECT_NEAR(leanPoint->transform().localPosition().x, motor->leanDistance, 1e-5f);
    EXPECT_NEAR(leanPoint->transform().localPosition().y, 0.8f, 1e-5f);

    in->sprintHeld = true; // no lean while sprinting
    in->moveY = 1;
    frames(90);
    EXPECT_EQ(motor->leanAmt, 0);
    in->sprintHeld = false;
    in->moveY = 0;
    // The sprint has carried the player far from the origin. It has to come to rest first, because
    // the wall is then placed relative to where it stands.
    frames(10);

    // A wall 0.4 to the right leaves 0.15 for the head.
    box("Wall", pos() + Vec3(0.5f, 0, 0), Vec3(0.2f, 4, 4));
    frames(90);
    // The wall's near face is 0.5 - 0.1 = 0.4 away, which is still outside the capsule's radius of
    // 0.3. It therefore shortens the lean without pushing the player.
    EXPECT_NEAR(motor->leanOffset, 0.4f - PlayerMotor::kLeanClearance, 0.02f);
    in->leanInput = -1; // the other side is open
    frames(90);
    EXPECT_FLOAT_EQ(motor->leanAmt, -1);
}

TEST_F(PlayerRig, BobSwingsWithTheGaitSettlesStandingAndTheDipMovesTheWeapon) {
    auto* ads = player->getComponent<AimDownSights>();
    auto swing = [&](bool sprint) {
        in->sprintHeld = sprint;
        in->moveY = 1;
        // Half a second for gait and bob to build up before measuring. The bob swings through
        // zero, so a single sample proves little and the largest value over a second is taken.
        frames(30);
        float most = 0;
        for (int i = 0; i < 60; ++i) {
            frames(1);
            most = std::max(most, std::abs(ads->camPositionBob.x));
        }
        return most;
    };
    float walk = swing(false), sprint = swing(true);
    EXPECT_GT(walk, ads->bobAmount * 0.8f);
    EXPECT_GT(sprint, walk * 1.5f);
    in->sprintHeld = false;
    in->moveY = 0;
    frames(60);
    EXPECT_EQ(ads->camPositionBob, math::Vec2(0.0f));
    EXPECT_EQ(ads->camAngleBob, Vec3(0.0f));

    // Read after the bob has died down, so that the dip is the sole difference between this height
    // and the later ones.
    float rest = weapon->transform().localPosition().y;
    ads->jumpAmt = -0.05f; // the camera's landing dip
    frames(1);
    EXPECT_NEAR(weapon->transform().localPosition().y, rest - 0.05f, 1e-5f);
    ads->jumpAmt = 0;
    frames(1);
    EXPECT_NEAR(weapon->transform().localPosition().y, rest, 1e-5f);
}

// ---- View ----------------------------------------------------------------------------

TEST_F(PlayerRig, LookInputTurnsPlayerAndRigAndMouseUpLooksUp) {
    in->lookX = 10;
    in->lookY = 5;
    frames(1);
    in->lookX = in->lookY = 0;
    // Sensitivity 2 doubles the input: 10 becomes 20 degrees of yaw, and 5 becomes 10 of pitch.
    EXPECT_FLOAT_EQ(look->lookDeltaX, 20);
    EXPECT_FLOAT_EQ(look->pitch, 10); // sensitivity 2, up is positive pitch
    EXPECT_NEAR(player->transform().eulerAngles().y, 20, 1e-3f);
    Vec3 f = rig->transform().forward();
    EXPECT_GT(f.y, 0.1f);
    EXPECT_GT(f.x, 0.1f);

    in->lookY = 1000;
    frames(1);
    in->lookY = 0;
    EXPECT_EQ(look->pitch, look->maxPitch);

    // The runner's absolute aim, once per change; and look input is ignored
    // just after the camera moved the player.
    in->aimYaw = 45;
    in->aimPitch = 10;
    in->aimChanged = true;
    frames(1);
    in->aimChanged = false;
    EXPECT_EQ(look->yaw, 45);
    EXPECT_EQ(look->pitch, 10);
    // Sets the stamp to the current time, as if the camera had just moved the player. Three frames
    // later, at 0.05 seconds, look input is still ignored, and by the eighth, at about 0.13, it
    // counts again.
    look->movedStamp = static_cast<float>(world.time().time);
    in->lookX = 10;
    frames(3);
    EXPECT_EQ(look->yaw, 45);
    frames(5);
    EXPECT_GT(look->yaw, 45);
}

// ---- Weapons -------------------------------------------------------------------------

TEST_F(PlayerRig, ShotsDamageAReceiverWhoseDeathFiresOnceAndTipsIt) {
    core::SceneObject* target = box("Target", Vec3(0, 1.7f, 10), Vec3(1, 1, 0.2f));
    auto* dr = target->addComponent<DamageReceiver>();
    // At 25 damage a shot, 60 goes to 35, then 10, then 0. The third shot kills, and the two left
    // in the magazine must not fire onDeath again.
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
    dr->ApplyDamage(10);
    EXPECT_EQ(deaths, 1);

    frames(40); // tipped over backwards about its right axis
    EXPECT_NEAR(target->transform().up().z, -1, 0.02f);
}

TEST_F(PlayerRig, FireRespectsIntervalRoundsAndReload) {
    frames(1);
    EXPECT_TRUE(rifle->Fire());
    EXPECT_FALSE(rifle->Fire()); // within the interval
    // An exact comparison works because no step has run since the shot, so both sides are the same
    // world time rounded to float.
    EXPECT_EQ(rifle->lastFireStart, static_cast<float>(world.time().time));
    frames(6);
    float burst = rifle->lastFireStart;
    EXPECT_TRUE(rifle->Fire());
    EXPECT_EQ(rifle->lastFireStart, burst); // the same burst: the trigger never came up
    EXPECT_EQ(rifle->roundsLeft, 3);
    for (int i = 0; i < 3; ++i) {
        frames(6);
        EXPECT_TRUE(rifle->Fire());
    }
    EXPECT_EQ(rifle->roundsLeft, 0);
    frames(1); // the rack starts the reload of an empty magazine
    EXPECT_TRUE(rifle->reloading);
    EXPECT_FALSE(rifle->Fire());
    // Stops three frames short to show that the reload takes its whole time, then runs those
    // three. Filling the empty magazine takes 5 of the 7 spare rounds and leaves 2.
    frames(static_cast<int>(rifle->reloadTime * 60) - 3);
    EXPECT_TRUE(rifle->reloading);
    frames(3);
    EXPECT_FALSE(rifle->reloading);
    EXPECT_EQ(rifle->roundsLeft, 5);
    EXPECT_EQ(rifle->ammo, 2);

    // Semi-automatic: one shot per press, however long it is held.
    rack->GiveWeapon(1);
    rack->SelectWeapon(1);
    // A newly selected weapon cannot fire until its ready time is over. The cast drops any
    // fraction of a frame, and the two extra frames make up for that.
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
    // Indices follow the order in which the weapons were created under the rack: 0 is the rifle
    // and 1 the pistol.
    rack->GiveWeapon(1);
    EXPECT_EQ(rack->currentWeapon.get(), rifle); // something was held: no switch
    rack->KeepOnly(1, 7);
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
    rack->NextWeapon();
    EXPECT_EQ(rack->currentIndex(), 1);

    // Clears earlier entries so that the count covers just the bad call. An index beyond the rack
    // logs one error and leaves ownership as it was.
    log.clear();
    rack->KeepOnly(5, 1);
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_TRUE(pistol->owned);
}

// ---- Vitals, use, body ---------------------------------------------------------------

TEST_F(PlayerRig, PlayerDamageClampsAtZeroAndDiesOnce) {
    int deaths = 0;
    vitals->onDeath.addListener([&] { ++deaths; });
    vitals->ApplyDamage(30);
    vitals->HealPlayer(500);
    EXPECT_EQ(vitals->hitPoints, vitals->maxHitPoints);
    // More than the full health, so hit points stop at 0 instead of going negative. The further
    // hit lands on a dead player and must not fire onDeath again.
    vitals->ApplyDamage(250);
    vitals->ApplyDamage(5);
    EXPECT_EQ(vitals->hitPoints, 0);
    EXPECT_TRUE(vitals->dead);
    EXPECT_EQ(deaths, 1);
    log.clear();
    vitals->ApplyDamage(-3);
    EXPECT_EQ(log.errors().size(), 1u);
}

TEST_F(PlayerRig, UseCallsOnUseOnTheHitObjectsAncestor) {
    core::SceneObject* door = world.createObject("Door", nullptr, false);
    door->transform().setPosition(Vec3(0, 1.7f, 1.5f));
    auto* probe = door->addComponent<UseProbe>();
    // The collider sits on the child and the probe on its parent. The use ray hits the panel, the
    // call climbs to the door, and lastUsed keeps the object that was hit, not the one that
    // answered.
    core::SceneObject* panel = world.createObject("Panel", door, false);
    panel->addComponent<physics::BoxCollider>()->size = Vec3(1, 1, 0.1f);
    world.awaken(*door);
    frames(2);
    press(&InputState::usePressed);
    EXPECT_EQ(probe->uses, 1);
    EXPECT_EQ(vitals->lastUsed.get(), panel);

    door->transform().setPosition(Vec3(0, 1.7f, vitals->useDistance + 1)); // out of reach
    frames(2);
    press(&InputState::usePressed);
    EXPECT_EQ(probe->uses, 1);
    EXPECT_EQ(vitals->lastUsed.get(), nullptr);
}

// The camera writes thirdPersonActive; the body follows it and publishes constantLooking.
TEST_F(PlayerRig, BodyShowsWhileInThirdPersonInPlaceOfTheFirstPersonWeapons) {
    core::SceneObject* model = world.createObject("Body", player);
    auto* body = player->addComponent<PlayerBody>();
    body->model = model;
    // The fixture's weapons carry no renderer, so one is added here to show that third person
    // hides the rifle by switching off its drawing.
    auto* rifleView = rifle->object().addComponent<render::MeshRenderer>();
    frames(1);
    EXPECT_FALSE(model->activeSelf());
    EXPECT_EQ(body->cameraObj.get(), camera) << "found by its tag";

    body->thirdPersonActive = true;
    frames(1);
    EXPECT_TRUE(model->activeSelf());
    EXPECT_TRUE(body->shown);
    EXPECT_FALSE(rifleView->enabled()) << "the body carries its own rifle";

    body->thirdPersonActive = false;
    frames(1);
    EXPECT_FALSE(model->activeSelf());
    EXPECT_FALSE(body->shown);
    EXPECT_TRUE(rifleView->enabled());

    // constantLooking is true when aiming or firing or both. These cases run after the return to
    // first person, so the flag does not depend on the body being shown.
    struct {
        bool aim, fire, looking;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (auto& c : cases) {
        in->aimHeld = c.aim;
        in->fireHeld = c.fire;
        frames(1);
        EXPECT_EQ(body->constantLooking, c.looking) << "aim " << c.aim << " fire " << c.fire;
    }
}

// ---- Water, teleport, origin ---------------------------------------------------------

TEST_F(PlayerRig, WaterMakesThePlayerSwimWithoutGravity) {
    core::SceneObject* water = box("Water", Vec3(0, 5, 20), Vec3(10, 10, 10), true);
    water->addComponent<WaterVolume>();
    motor->warp(Vec3(0, 5, 20));
    // The rig is a root object of its own and warp moves the player, so the camera is brought into
    // the water separately.
    rig->transform().setPosition(Vec3(0, 5.5f, 20));
    // Half a second of free fall at gravity 18 would cost more than 2 units of height, so staying
    // within 0.05 of 5 shows that gravity is off.
    frames(30);
    EXPECT_EQ(motor->waterVolumes, 1);
    EXPECT_TRUE(motor->swimming);
    EXPECT_NEAR(pos().y, 5, 0.05f);
    EXPECT_EQ(motor->eyeHeightTarget, motor->swimEyeHeight);
    EXPECT_TRUE(motor->cameraUnderwater);

    // Switching the volume off must count as leaving it, although the player has not moved.
    // Otherwise the count would stay at 1 and the player would go on swimming.
    water->setActive(false);
    frames(20);
    EXPECT_EQ(motor->waterVolumes, 0);
    EXPECT_FALSE(motor->cameraUnderwater);
    EXPECT_LT(pos().y, 4.9f); // falling again
}

// The volume keeps the camera it found: switched off it is out of the water,
// destroyed it is replaced by the next camera with the tag.
TEST_F(PlayerRig, WaterFollowsTheMainCameraThroughDeactivationAndReplacement) {
    core::SceneObject* water = box("Water", Vec3(0, 5, 20), Vec3(10, 10, 10), true);
    auto* volume = water->addComponent<WaterVolume>();
    // Just the camera enters the water here while the player stays on dry ground, so
    // cameraUnderwater has to follow the camera and not the player's own swimming.
    rig->transform().setPosition(Vec3(0, 5.5f, 20));
    frames(2);
    ASSERT_TRUE(volume->cameraInside);

    camera->setActive(false);
    frames(2);
    EXPECT_FALSE(volume->cameraInside);
    EXPECT_FALSE(motor->cameraUnderwater);
    camera->setActive(true);
    frames(2);
    EXPECT_TRUE(motor->cameraUnderwater);

    world.destroy(*camera);
    core::SceneObject* dry = world.createObject("DryCamera");
    dry->tag = "MainCamera";
    // The water spans z 15 to 25, so z 0 is outside it.
    dry->transform().setPosition(Vec3(0, 1.7f, 0));
    frames(2);
    EXPECT_FALSE(volume->cameraInside) << "the new camera is out of the water";
    EXPECT_FALSE(motor->cameraUnderwater);
    dry->transform().setPosition(Vec3(0, 5, 20));
    frames(2);
    EXPECT_TRUE(motor->cameraUnderwater);
}

TEST_F(PlayerRig, TeleportMovesPlayerAndRigTogetherAndStampsTheTime) {
    frames(10);
    // Taken before the move, so that the same offset can be checked afterwards. If the rig were
    // left behind, the view would be separated from the player.
    Vec3 rigFromPlayer = rig->transform().position() - pos();
    ASSERT_TRUE(teleportPlayer(world, Vec3(30, 0.95f, -12)));
    EXPECT_EQ(pos(), Vec3(30, 0.95f, -12));
    Vec3 d = rig->transform().position() - pos() - rigFromPlayer;
    EXPECT_NEAR(glm::length(d), 0, 1e-4f);
    EXPECT_EQ(motor->teleportTime, static_cast<float>(world.time().time));
    frames(30);
    EXPECT_TRUE(motor->grounded);
    EXPECT_NEAR(pos().x, 30, 0.01f);

    // An inactive player cannot be teleported: the call returns false and logs one error.
    player->setActive(false);
    log.clear();
    EXPECT_FALSE(teleportPlayer(world, Vec3(0)));
    EXPECT_EQ(log.errors().size(), 1u);
}

TEST_F(PlayerRig, OriginShifterRecentresEveryRootAroundThePlayer) {
    auto* shifter = player->addComponent<OriginShifter>();
    shifter->threshold = 50;
    frames(1);
    motor->warp(Vec3(40, 0.95f, 0));
    frames(2);
    EXPECT_EQ(shifter->shiftCount, 0);
    // The first warp, to 40, stays under the threshold of 50. This one is about 61 from the
    // origin, so the world moves by -60 in x and -10 in z, which brings the player back to the
    // middle and takes the ground along.
    motor->warp(Vec3(60, 0.95f, 10));
    frames(1);
    EXPECT_EQ(shifter->shiftCount, 1);
    EXPECT_NEAR(pos().x, 0, 0.2f);
    EXPECT_NEAR(pos().z, 0, 0.2f);
    EXPECT_NEAR(ground->transform().position().x, -60, 0.2f);
    EXPECT_NEAR(ground->transform().position().z, -10, 0.2f);
    EXPECT_EQ(shifter->lastShiftTime, static_cast<float>(world.time().time));
    frames(10);
    // The ground is 200 wide and now centred at x -60, so it reaches to 40 and still lies beneath
    // the player.
    EXPECT_TRUE(motor->grounded); // the ground's collider followed
}

} // namespace
} // namespace rl::test
