// The player camera in first and third person, on a small rig.
#include "support/test_game.h"
#include "view/camera_control.h"

#include "platform/input/input.h"
#include "platform/physics/physics.h"

#include <gtest/gtest.h>

#include <sstream>

namespace rl::test {
namespace {

using game::CameraControl;

// Ground, a player whose motor is switched off (the tests write its published
// state), a camera rig with the main camera, and a weapon with a scoped rifle.
const char* kRig = R"({"objects": [
  {"name": "Ground", "components": [{"type": "BoxCollider", "size": [200, 1, 200], "center": [0, -0.5, 0]}]},
  {"name": "Player", "transform": {"position": [0, 1, 0]}, "layer": 8, "components": [
     {"type": "InputState", "readFromTouchInput": false},
     {"type": "PlayerMotor", "enabled": false},
     {"type": "PlayerVitals", "weaponObj": "Rig/MainCamera/Weapon", "cameraObj": "Rig/MainCamera"},
     {"type": "AimDownSights", "enabled": false},
     {"type": "OriginShifter", "enabled": false}]},
  {"name": "Rig", "components": [{"type": "LookController", "enabled": false, "playerObj": "Player"},
                                 {"type": "ViewAnimRig"}],
   "children": [
     {"name": "MainCamera", "tag": "MainCamera", "components": [
        {"type": "CameraControl", "playerObj": "Player", "offset": [0.4, 1.2], "clipMask": 1}],
      "children": [
        {"name": "Weapon", "components": [{"type": "WeaponSway"}, {"type": "WeaponRack", "weapons": ["Rig/MainCamera/Weapon/Rifle", "Rig/MainCamera/Weapon/Scope"]}],
         "children": [
           {"name": "Rifle", "components": [{"type": "WeaponUnit", "weaponIndex": 0, "owned": true, "readyTime": 0.2}]},
           {"name": "Scope", "components": [{"type": "WeaponUnit", "weaponIndex": 1, "owned": true, "fpViewWhenAiming": true, "readyTime": 0.2}]}]}]}]}
]})";

// Gives each test the small rig in its own game. The motor, the sights and the look controller are
// disabled there and the input does not read the touch controls, so the values a test writes into
// them stay put and the camera's response can be checked frame by frame.
struct PlayerCamera : ::testing::Test {
    // Declared before `game`, so it is destroyed after it and the data folder exists for as long
    // as the engine does.
    TestData data{TestData::Files{{"Rig", kRig}}};
    std::unique_ptr<TestGame> game;
    CameraControl* cam = nullptr;
    shooter::PlayerMotor* motor = nullptr;
    shooter::PlayerVitals* vitals = nullptr;
    shooter::InputState* in = nullptr;
    shooter::AimDownSights* ads = nullptr;
    shooter::WeaponRack* rack = nullptr;
    core::SceneObject* player = nullptr;

    // Fetches every pointer again from the new game, so a test can call this a second time to
    // start over. Pointers a test saved before that call are no longer valid.
    void SetUp() override {
        game = std::make_unique<TestGame>(data.root());
        ASSERT_TRUE(game->engine->ok());
        ASSERT_TRUE(game->engine->scenes().loadNow("Rig")) << (game->log.errors().empty() ? "" : game->log.errors()[0]);
        cam = game->world().findComponent<CameraControl>();
        player = game->world().find("Player");
        motor = player->getComponent<shooter::PlayerMotor>();
        vitals = player->getComponent<shooter::PlayerVitals>();
        in = player->getComponent<shooter::InputState>();
        ads = player->getComponent<shooter::AimDownSights>();
        rack = game->world().find("Rig/MainCamera/Weapon")->getComponent<shooter::WeaponRack>();
        // The disabled motor does not publish an eye height, so the camera gets one from here. The
        // two frames let the components start before a weapon is selected.
        motor->eyeHeightTarget = 0.8f;
        motor->eyeSmoothTime = 0.1f;
        game->frames(2);
        rack->selectWeapon(0);
    }
    // The game clock as a float, the form in which the snap stamps such as `movingTime` are
    // stored.
    float now() { return static_cast<float>(game->time().time); }
    // The rack sets the aiming flag from the aim control every frame.
    void aim(bool on) {
        in->aimHeld = on;
        // Set together with the control so that it already holds before the rack's next tick. Set
        // alone, it would be overwritten from `aimHeld`.
        vitals->zoomed = on;
    }
    // Reads a camera field through the reflection registry, which also reaches fields a test
    // cannot name directly. The field must be registered and `T` must be its exact type, since the
    // value is cast from an untyped pointer.
    template <class T> T field(const char* name) {
        const core::FieldInfo* f = core::registry().of(*cam)->findField(name);
        return *static_cast<T*>(f->access(*cam));
    }
    // The down flag lasts for one frame and the held flag until release(), as with a real button.
    // press() then release() is a tap; frames run between them make it a hold.
    void press() {
        in->cameraToggleDown = true;
        in->cameraToggleHeld = true;
        game->frames(1);
        in->cameraToggleDown = false;
    }
    // Runs a frame so that the camera sees the button go up before the test continues.
    void release() {
        in->cameraToggleHeld = false;
        game->frames(1);
    }
};

// The remainder keeps the sign of the angle: -370 becomes -10, where a floored remainder would
// give 350. Clamping comes second, so 100 is left whole by the remainder and then cut to 85.
TEST(CameraClampAngle, ReducesByTruncatedRemainderThenClamps) {
    struct {
        float angle, min, max, out;
    } cases[] = {{370, -360, 360, 10}, {-370, -360, 360, -10}, {100, -25, 85, 85},
                 {-30, -25, 85, -25},  {720, -360, 360, 0},    {45, -25, 85, 45}};
    for (auto& c : cases)
        EXPECT_FLOAT_EQ(CameraControl::ClampAngle(c.angle, c.min, c.max), c.out) << c.angle;
}

TEST_F(PlayerCamera, PauseGateFreezesTheCameraButTheDipStays) {
    game->frames(30);
    math::Vec3 before = cam->transform().position();
    player->transform().setPosition({5, 1, 5});
    // The player has already moved when time stops, so a camera that still followed would leave
    // `before` during the 20 frames. The comparison is exact because no drift at all is allowed.
    game->world().setTimeScale(0);
    float dip = field<float>("landValue");
    game->frames(20);
    EXPECT_EQ(cam->transform().position(), before);
    EXPECT_EQ(field<float>("landValue"), dip);
}

TEST_F(PlayerCamera, FollowSnapsForThreeQuartersOfASecondAfterATeleport) {
    // Sixty frames are one second, which takes the clock past the 0.75 s window counted from the
    // default stamp of 0. The snap below therefore comes from the new stamp alone.
    game->frames(60);
    cam->movingTime = now();
    player->transform().setPosition({20, 1, 0});
    game->frames(1);
    EXPECT_EQ(cam->tempLerpPos, cam->targetPos) << "a smoothing time of 0 reaches the target at once";
    EXPECT_EQ(ads->jumpAmt, 0.0f);
    EXPECT_EQ(cam->lerpSpeedAmt, 0.0f);
    // Together with the frame before it this passes 0.75 s, so the next ten-unit jump is followed
    // gradually and cannot be covered in one frame.
    game->run(0.8);
    player->transform().setPosition({30, 1, 0});
    game->frames(1);
    EXPECT_NE(cam->tempLerpPos, cam->targetPos) << "smoothing again after 0.75 s";
}

TEST_F(PlayerCamera, FollowSnapsToThePlayerRightAfterARecentring) {
    game->frames(60);
    auto* shifter = player->getComponent<shooter::OriginShifter>();
    // The shifter is disabled in the rig, so the test writes its stamp. `movingTime` is left
    // alone, which makes this a second, separate cause for snapping.
    shifter->lastShiftTime = now();
    player->transform().setPosition({-7, 1, 3});
    game->frames(1);
    // Snapped to the player, then smoothed one step toward the (same) target.
    EXPECT_NEAR(math::distance(cam->tempLerpPos, player->transform().position()), 0.0f, 1e-4f);
}

TEST_F(PlayerCamera, SmoothingTimeDriftsTowardOneHundredthWhenThePlayerIsReparented) {
    // The smoothing time is held at 0 while the camera snaps and climbs afterwards, so a full
    // second is needed before it rests at `camSmoothSpeed`.
    game->run(1.0);
    EXPECT_FLOAT_EQ(cam->lerpSpeedAmt, cam->camSmoothSpeed);
    core::SceneObject* lift = game->world().createObject("Lift");
    player->setParent(lift);
    game->frames(1);
    // From 0.075 one frame of 1/60 s takes off about 0.0167, leaving 0.0583. The whole way down to
    // 0.01 is 0.065, about four frames, so the 0.2 s below is ample in either direction.
    EXPECT_NEAR(cam->lerpSpeedAmt, cam->camSmoothSpeed - game->time().deltaTime, 1e-5f) << "one unit per second";
    game->run(0.2);
    EXPECT_FLOAT_EQ(cam->lerpSpeedAmt, 0.01f);
    player->setParent(nullptr);
    game->run(0.2);
    EXPECT_FLOAT_EQ(cam->lerpSpeedAmt, cam->camSmoothSpeed);
}

// The factors scale 1.2, the y of the rig's `offset`: crouched and moving gives 0.6, prone -0.84,
// swimming while aiming -0.36. Swimming without aiming gives 0, so the last two cases differ by
// the aim alone.
TEST_F(PlayerCamera, StanceOffsetsFollowTheMotorsStance) {
    struct {
        bool crouched, moving, prone, swimming, aiming;
        float factor;
    } cases[] = {{true, false, false, false, false, 0.0f},
                 {true, true, false, false, false, 0.5f},
                 {false, false, true, false, false, -0.7f},
                 {false, false, false, true, true, -0.3f},
                 {false, false, false, true, false, 0.0f}};
    for (auto& c : cases) {
        // Every case writes all five flags, so nothing carries over from the one before. Three
        // seconds let the smoothed amount come within the 0.001 tolerance.
        motor->crouched = c.crouched;
        motor->moving = c.moving;
        motor->prone = c.prone;
        motor->swimming = c.swimming;
        aim(c.aiming);
        game->run(3.0);
        EXPECT_NEAR(field<float>("stancePosAmt"), c.factor * 1.2f, 1e-3f) << c.factor;
    }
}

TEST_F(PlayerCamera, LandingWhileAimingDipsAThirdAsDeep) {
    // Keeps the motor in the air for a second, then clears the jump to make a landing, and returns
    // the lowest `jumpAmt` over the next 40 frames. Starting from 0 means that only a downward dip
    // counts.
    auto deepest = [&](bool aiming) {
        aim(aiming);
        motor->jumping = true;
        motor->fallingDistance = 3;
        game->run(1.0);
        motor->jumping = false;
        motor->fallingDistance = 0;
        float low = 0;
        for (int i = 0; i < 40; ++i) {
            game->frames(1);
            low = std::min(low, ads->jumpAmt);
        }
        return low;
    };
    float plain = deepest(false), aimed = deepest(true);
    // Makes sure there was a dip at all, which also keeps the ratio below from dividing by zero.
    ASSERT_LT(plain, 0.0f);
    EXPECT_NEAR(aimed / plain, 1.0f / 3.0f, 1e-3f);
}

TEST_F(PlayerCamera, ThirdPersonStartsCloseAndGlidesOut) {
    for (bool sprinting : {false, true}) {
        // A new game for each pass, because the first one ends in third person and the start
        // distance shows only on entering it.
        SetUp();
        motor->sprinting = sprinting;
        press();
        EXPECT_TRUE(cam->thirdPersonActive);
        EXPECT_FLOAT_EQ(cam->zoomDistance, 6.5f);
        // The first third-person frame already lerped once from the start distance.
        float start = sprinting ? 0.3f : 0.45f;
        float sdt = game->time().smoothDeltaTime;
        // One step of the lerp, with a weight of nine times the smoothed frame time. At 1/60 s
        // that is 0.15, so standing gives 0.45 + 6.05 * 0.15 = 1.3575 and sprinting 0.3 + 6.2 *
        // 0.15 = 1.23.
        EXPECT_NEAR(field<float>("smoothedDistance"), start + (6.5f - start) * sdt * 9, 1e-4f);
        release();
        EXPECT_TRUE(cam->thirdPersonActive) << "releasing the first press does not switch back";
    }
}

TEST_F(PlayerCamera, ATapInThirdPersonGlidesBackOnlyWhenAllowed) {
    press();
    release();
    game->run(1.0);
    cam->allowFirstPerson = false;
    // The same tap as below, but with first person forbidden it must not even start the glide.
    press();
    release();
    EXPECT_FALSE(field<bool>("tpSwitching"));
    cam->allowFirstPerson = true;
    press();
    game->frames(20); // within 30 frame deltas
    release();
    EXPECT_TRUE(field<bool>("tpSwitching"));
    // The release only starts the glide, and the camera remains in third person until it ends. Two
    // seconds cover it.
    game->run(2.0);
    EXPECT_FALSE(cam->thirdPersonActive);
    EXPECT_FALSE(field<bool>("tpState")) << "the return to first person ran";
}

TEST_F(PlayerCamera, HoldingTheButtonOrbitsAndTheScrollZoomsOnlyThen) {
    press();
    release();
    game->run(1.0);
    // This second press is kept down: the first one entered third person, and holding it now is
    // what turns orbiting on.
    press();
    game->run(0.3);
    EXPECT_TRUE(cam->rotating);
    float before = cam->zoomDistance;
    input::TouchInput::setAxis("Mouse Scroll Wheel", 1);
    game->frames(1);
    // One unit of scroll moves the zoom by 5. From 6.5 that gives 1.5, just above the default
    // `minZoom` of 1.45, and a closer start would stop at the limit.
    EXPECT_FLOAT_EQ(cam->zoomDistance, std::max(cam->minZoom, before - 5));
    // Far more than the range allows in the other direction, so the result must be `maxZoom`
    // exactly.
    input::TouchInput::setAxis("Mouse Scroll Wheel", -100);
    game->frames(1);
    EXPECT_FLOAT_EQ(cam->zoomDistance, cam->maxZoom);
    release();
    EXPECT_FALSE(cam->rotating);
    float held = cam->zoomDistance;
    game->frames(3);
    EXPECT_FLOAT_EQ(cam->zoomDistance, held) << "the scroll only zooms while orbiting";
    // The axis is static state shared by the tests, so it has to be put back to 0 by hand.
    input::TouchInput::setAxis("Mouse Scroll Wheel", 0);
}

TEST_F(PlayerCamera, StandingStillOrbitsAndMovementRidesTheRig) {
    press();
    release();
    game->run(1.0);
    EXPECT_FALSE(field<bool>("angleState")) << "no input: orbit mode";
    // A single frame of movement input is enough to leave orbit mode, and the camera must reach
    // the rig in that same frame without gliding.
    in->moveY = 1;
    game->frames(1);
    EXPECT_TRUE(field<bool>("angleState"));
    core::Transform& rig = game->world().find("Rig")->transform();
    EXPECT_NEAR(math::distance(cam->transform().position(), rig.position()), 0.0f, 1e-4f) << "snapped onto the rig";
}

TEST_F(PlayerCamera, AScopeDropsToFirstPersonWhileAimingOnceReady) {
    press();
    release();
    // The switch restarts the weapon's `readyTime` of 0.2 s. One frame later it is not ready, and
    // after 0.3 s more it is, so the same held aim first leaves third person alone and then ends
    // it.
    rack->selectWeapon(1);
    aim(true);
    game->frames(1);
    EXPECT_TRUE(cam->thirdPersonActive) << "not ready right after the switch";
    game->run(0.3);
    EXPECT_FALSE(cam->thirdPersonActive);
    aim(false);
    game->frames(1);
    EXPECT_TRUE(cam->thirdPersonActive);
}

// The rack turns the aim control into the aiming flag in its own tick, after
// the camera's object was created: the camera still sees the flag of the frame.
TEST_F(PlayerCamera, TheCameraSeesThisFramesAimingFlag) {
    press();
    release();
    game->run(1.0);
    // Writes only the control, not the flag as aim() does, so the rack has to derive `zoomed`
    // within this frame. If the camera ran before the rack, the checks after the single frame
    // would see the old state.
    in->aimHeld = true;
    game->frames(1);
    ASSERT_TRUE(vitals->zoomed);
    EXPECT_FLOAT_EQ(cam->zoomDistance, cam->minZoom) << "zoomed in the frame the aim began";
    in->aimHeld = false;
    game->frames(1);
    EXPECT_FLOAT_EQ(cam->zoomDistance, 6.5f) << "and back out in the frame it ended";

    rack->selectWeapon(1);
    // Longer than the scope's 0.2 s ready time, so readiness cannot delay the drop to first
    // person.
    game->run(0.3);
    in->aimHeld = true;
    game->frames(1);
    EXPECT_FALSE(cam->thirdPersonActive) << "a scope drops to first person in the frame the aim began";
    in->aimHeld = false;
    game->frames(1);
    EXPECT_TRUE(cam->thirdPersonActive);
}

// The player side publishes plain fields; the camera takes them each frame and hands back its mode.
TEST_F(PlayerCamera, ThePlayerSideAndTheCameraHandEachOtherTheirState) {
    // The rig has no body, so this one is added after the camera has started, with its model
    // hidden to show that the camera turns it on.
    core::SceneObject* model = game->world().createObject("Body", player);
    model->setActive(false);
    auto* body = player->addComponent<shooter::PlayerBody>();
    body->model = model;
    game->frames(1);
    EXPECT_EQ(cam->PlayerBodyComponent.get(), body) << "a body that comes late is still found";
    EXPECT_EQ(cam->PlayerBodyObj.get(), model);

    press();
    release();
    EXPECT_TRUE(body->thirdPersonActive);
    EXPECT_TRUE(model->activeSelf());
    aim(true);
    game->frames(2);
    EXPECT_TRUE(cam->constantLooking);
    aim(false);
    game->frames(2);
    EXPECT_FALSE(cam->constantLooking);

    // A teleport's stamp is taken once: the camera's own movingTime may change after it.
    game->frames(30);
    shooter::teleportPlayer(game->world(), {20, 1, 0});
    game->frames(1);
    // The camera has copied the motor's stamp, and a smoothing time of 0 shows that it acts on it.
    EXPECT_EQ(cam->movingTime, motor->teleportTime);
    EXPECT_EQ(cam->lerpSpeedAmt, 0.0f) << "snapping";
    // If the stamp were copied every frame, this 0 would be replaced by `teleportTime` in the next
    // one.
    cam->movingTime = 0;
    game->frames(1);
    EXPECT_EQ(cam->movingTime, 0.0f);

    // Checked in both directions, because a camera that only ever raised its own flag would pass
    // the first half.
    motor->cameraUnderwater = true;
    game->frames(1);
    EXPECT_TRUE(cam->viewUnderwater);
    motor->cameraUnderwater = false;
    game->frames(1);
    EXPECT_FALSE(cam->viewUnderwater);
}

// Every public field is scene data, with its default at construction.
TEST(CameraControlData, EveryPublicFieldIsRegisteredWithItsDefault) {
    // No TestGame is built here, so the classes have to be registered before the lookup.
    game::registerAllClasses();
    const core::ClassInfoBase* cls = core::registry().find("CameraControl");
    ASSERT_NE(cls, nullptr);
    std::istringstream publicFields(
        "gun playerObj weaponObj PlayerMotorComponent MouseLookComponent PlayerVitalsComponent "
        "WeaponSwayComponent ViewAnimRigComponent PlayerBodyObj PlayerBodyComponent constantLooking "
        "CameraAnglesAnim bobAngles dampOriginX dampOriginY allowThirdPerson allowFirstPerson "
        "thirdPersonActive camSmoothSpeed lerpSpeedAmt mainCameraTransform movingTime targetPos camPos "
        "tempLerpPos horizontalRotateSpeed verticalRotateSpeed offset minZoom maxZoom verticalMin "
        "verticalMax tpPressTime rotating zoomDistance sphereSizeTpCol rayTestPadding currentDistance "
        "fpZoomHeadHeight tpModeSwitchZoomDist viewUnderwater clipMask baseFieldOfView fieldOfView scopeAt");
    for (std::string name; publicFields >> name;)
        EXPECT_NE(cls->findField(name), nullptr) << name;

    // Created straight from the registry, without an object or a scene, so the values read below
    // are those of construction alone.
    std::unique_ptr<core::Component> fresh = cls->create();
    // Returns bools as 1 or 0 and reads everything else as a float, so the table may list only
    // these two types. An unknown name gives NAN, which equals nothing and so fails its row.
    auto read = [&](const char* name) -> float {
        const core::FieldInfo* f = cls->findField(name);
        if (!f) return NAN;
        if (f->type == core::FieldTypeOf<bool>::get()) return *static_cast<bool*>(f->access(*fresh)) ? 1.0f : 0.0f;
        return *static_cast<float*>(f->access(*fresh));
    };
    struct {
        const char* name;
        float value;
    } defaults[] = {{"camSmoothSpeed", 0.075f},
                    {"lerpSpeedAmt", 0},
                    {"movingTime", 0},
                    {"dampOriginX", 0},
                    {"dampOriginY", 0},
                    {"horizontalRotateSpeed", 5},
                    {"verticalRotateSpeed", 5},
                    {"minZoom", 1.45f},
                    {"maxZoom", 10},
                    {"verticalMin", -25},
                    {"verticalMax", 85},
                    {"tpPressTime", 0},
                    {"zoomDistance", 0},
                    {"sphereSizeTpCol", 0.3f},
                    {"rayTestPadding", -0.5f},
                    {"currentDistance", 0},
                    {"fpZoomHeadHeight", 1.27f},
                    {"tpModeSwitchZoomDist", 0.65f},
                    {"constantLooking", 0},
                    {"allowThirdPerson", 1},
                    {"allowFirstPerson", 1},
                    {"thirdPersonActive", 0},
                    {"rotating", 0},
                    {"viewUnderwater", 0},
                    {"baseFieldOfView", 0},
                    {"scopeAt", 0.8f}};
    for (const auto& d : defaults)
        EXPECT_FLOAT_EQ(read(d.name), d.value) << d.name;
    // Vectors and the mask do not fit the float reader, so they are compared through the class
    // itself.
    auto& c = static_cast<CameraControl&>(*fresh);
    EXPECT_EQ(c.targetPos, math::Vec3(1.0f));
    EXPECT_EQ(c.tempLerpPos, math::Vec3(1.0f));
    EXPECT_EQ(c.bobAngles, math::Vec3(0.0f));
    EXPECT_EQ(c.offset, math::Vec2(0.0f));
    EXPECT_EQ(c.clipMask, 0);
}

// A scene sets values, and a part its rig does not have: the motor here hangs
// on a child of the player, and the camera takes its eye from it.
TEST(CameraControlData, ASceneSetsItsFieldsAndAPartTheRigLacks) {
    std::string scene = kRig;
    // Changes the first match only, and the text must match exactly, so an edit to the rig's
    // wording or spacing can break it. The assert leaves just the lambda; the test itself goes on.
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = scene.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        scene.replace(at, from.size(), to);
    };
    // Takes the motor off the player, so the camera can get one only through the reference set in
    // the next replacement.
    replace(R"({"type": "PlayerMotor", "enabled": false},)", "");
    replace(R"("offset": [0.4, 1.2], "clipMask": 1})",
            R"("offset": [0.4, 1.2], "clipMask": 1, "bobAngles": [1, 2, 3], "dampOriginX": 0.5, "dampOriginY": -0.25,
               "horizontalRotateSpeed": 7, "verticalRotateSpeed": 3, "fpZoomHeadHeight": 1.6, "camSmoothSpeed": 0.2,
               "PlayerMotorComponent": "Legs"})");
    // Puts Legs in front of Rig as an object of its own, holding the motor that the camera names.
    replace(R"({"name": "Rig",)",
            R"({"name": "Legs", "components": [{"type": "PlayerMotor", "enabled": false}]},
               {"name": "Rig",)");
    TestData data{TestData::Files{{"Rig", scene}}};
    TestGame game(data.root());
    ASSERT_TRUE(game.engine->scenes().loadNow("Rig"));
    auto* cam = game.world().findComponent<CameraControl>();
    auto* legs = game.world().find("Legs")->getComponent<shooter::PlayerMotor>();
    legs->eyeHeightTarget = 1.5f;
    legs->eyeSmoothTime = 0;
    // Snapping lasts 0.75 s, then the smoothing time climbs from 0 to 0.2 at one unit per second,
    // arriving after about 0.95 s. A larger `camSmoothSpeed` would need a longer run.
    game.run(1.0);
    // The message is evaluated only when the check fails, and then there is a first error to
    // quote.
    EXPECT_TRUE(game.log.errors().empty()) << game.log.errors()[0];
    EXPECT_EQ(cam->bobAngles, math::Vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(cam->dampOriginX, 0.5f);
    EXPECT_FLOAT_EQ(cam->dampOriginY, -0.25f);
    EXPECT_FLOAT_EQ(cam->horizontalRotateSpeed, 7);
    EXPECT_FLOAT_EQ(cam->verticalRotateSpeed, 3);
    EXPECT_FLOAT_EQ(cam->fpZoomHeadHeight, 1.6f);
    EXPECT_FLOAT_EQ(cam->lerpSpeedAmt, 0.2f) << "the follow smoothing drifted to the scene's camSmoothSpeed";
    EXPECT_EQ(cam->PlayerMotorComponent.get(), legs);
    float playerY = game.world().find("Player")->transform().position().y;
    // The height above the player equals the `eyeHeightTarget` written to the motor on Legs, which
    // shows that the reference is really used and not just stored.
    EXPECT_NEAR(cam->transform().position().y - playerY, 1.5f, 1e-3f);
}

// One obstacle tag and whether a wall carrying it should bring the camera closer.
struct ObstacleCase {
    const char* tag;
    bool pulls;
};

// The case's name, not its bytes, in test listings.
void PrintTo(const ObstacleCase& c, std::ostream* os) { *os << c.tag; }

// Adds the parameter to the camera fixture, so each case gets the whole rig in a new game.
class CameraObstacles : public PlayerCamera, public ::testing::WithParamInterface<ObstacleCase> {};

TEST_P(CameraObstacles, OnlyOrdinaryObstaclesPullTheCameraIn) {
    // A wall 3 units behind the pivot, across the orbit line.
    core::SceneObject* wall = game->world().createObject("Wall");
    wall->tag = GetParam().tag;
    wall->transform().setPosition({0, 2, -3});
    // The wall is 0.2 thick and so spans z from -3.1 to -2.9, well inside the 6.5 zoom distance.
    // It is wide and tall enough that the camera cannot pass beside or over it.
    wall->addComponent<physics::BoxCollider>()->size = {20, 20, 0.2f};
    press();
    release();
    // Third person starts close to the player, so the camera needs time to glide out before its
    // distance says anything about the wall.
    game->run(4.0);
    // Measured from the pivot, which is `camPos` raised by the rig's `offset` y of 1.2. A pulled
    // camera stops short of the wall at 3, and one that ignores it gets near 6.5, so the limits 3
    // and 6 leave a wide gap.
    float pivotToCamera = math::distance(cam->transform().position(), cam->camPos + math::Vec3(0, 1.2f, 0));
    if (GetParam().pulls)
        EXPECT_LT(pivotToCamera, 3.0f);
    else
        EXPECT_GT(pivotToCamera, 6.0f);
}

// The tag becomes the test's name, so tags must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(All, CameraObstacles,
                         ::testing::Values(ObstacleCase{"Untagged", true}, ObstacleCase{"Usable", false},
                                           ObstacleCase{"NoHitMark", false}),
                         [](const auto& tc) { return std::string(tc.param.tag); });

} // namespace
} // namespace rl::test
