// Getting into the truck and out again: the two sets, the truck's body, the
// player's return point, the minimap, the fades and the switch button's volume.
#include "mission/game_manager.h"
#include "support/test_game.h"
#include "view/change_controller.h"

#include "platform/anim/anim.h"
#include "platform/input/input.h"
#include "platform/minimap/minimap.h"
#include "platform/physics/physics.h"
#include "platform/physics/vehicle.h"
#include "platform/shooter/shooter.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

using game::ChangeController;
using math::Vec3;

// The switch's volume is 6 m across around the origin; the player starts 10 m
// away, and the return point lies inside the volume. The switch button calls
// ChangeControll through its scene binding.
std::string switchScene(bool withMissionController) {
    // Several GameManager references share the one Panel object, and the two that show text or a
    // bar point at Canvas/Bar. pnWait names the object whose Animator the fade checks read. The
    // text ends in its own comma, so the object list stays valid JSON with this entry or without
    // it.
    std::string gm = R"(
  {"name": "GM", "components": [{"type": "GameManager", "dailGamePlay": "Canvas/InPlay", "pnWait": "Canvas/Fade",
    "pnWait2": "Canvas/Panel", "msnPanel": "Canvas/Bar", "reward_window": "Canvas/Panel", "reward_button": "Canvas/Panel",
    "reward_window_mission": "Canvas/Panel", "reward_button_mission": "Canvas/Panel", "reward_amount": "Canvas/Bar"}]},)";
    return std::string(R"({"objects": [
  {"name": "Ground", "components": [{"type": "BoxCollider", "size": [200, 1, 200], "center": [0, -0.5, 0]}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "InPlay"}, {"name": "Panel"},
    {"name": "Fade", "components": [{"type": "Animator", "stateNames": ["Clear", "FadeScreen"], "stateDurations": [1, 1]}]},
    {"name": "Bar", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
    {"name": "SwitchBtn", "components": [{"type": "Button", "interactable": false,
       "onClick": [{"target": "Switch", "type": "ChangeController", "method": "ChangeControll"}]}]}]},)") +
           (withMissionController ? gm : "") + R"(
  {"name": "Map", "components": [{"type": "MinimapView"}]},
  {"name": "Player", "tag": "Player", "transform": {"position": [0, 1, -10]}, "components": [
     {"type": "CapsuleCollider", "radius": 0.4, "height": 1.8},
     {"type": "InputState", "readFromTouchInput": false}, {"type": "PlayerMotor"}]},
  {"name": "FootHud"},
  {"name": "DriveCam", "components": [{"type": "VehicleCamera", "target": "Truck"}]},
  {"name": "DriveHud"},
  {"name": "Truck", "transform": {"position": [0, 1, 3]}, "components": [
     {"type": "Rigidbody", "mass": 1500, "isKinematic": true}, {"type": "BoxCollider", "size": [2, 1, 4]},
     {"type": "Vehicle", "wheelFrontLeft": "./FL", "wheelFrontRight": "./FR", "wheelRearLeft": "./RL", "wheelRearRight": "./RR"}],
   "children": [{"name": "Body"}, {"name": "Views"},
     {"name": "FL", "transform": {"position": [-1, -0.3, 1.5]}}, {"name": "FR", "transform": {"position": [1, -0.3, 1.5]}},
     {"name": "RL", "transform": {"position": [-1, -0.3, -1.5]}}, {"name": "RR", "transform": {"position": [1, -0.3, -1.5]}}]},
  {"name": "Volume", "transform": {"position": [0, 1, 0]}, "components": [
     {"type": "BoxCollider", "isTrigger": true, "size": [6, 4, 6]}, {"type": "ChangeControll_Trigger"}]},
  {"name": "GetOut", "transform": {"position": [-2, 1, 0]}},
  {"name": "Crate", "transform": {"position": [20, 1, 0]}, "components": [{"type": "BoxCollider"}]},
  {"name": "Switch", "components": [{"type": "ChangeController", "fpsControls": ["Player", "FootHud"],
     "rccControls": ["DriveCam", "DriveHud"], "truck": "Truck", "fpsPlayer": "Player", "fpsPos": "GetOut",
     "changeControllBtn": "Canvas/SwitchBtn", "mc": "Map"}]}
]})";
}

// Loads a small scene around one ChangeController and drives it by key, by button or by direct
// call. Tests work on the scene from load(true) unless they call load() again with other contents.
struct ControlSwitch : ::testing::Test {
    // Declared before game, so game is destroyed first and the data it was built on outlives it.
    std::unique_ptr<TestData> data;
    std::unique_ptr<TestGame> game;
    // These three point into the current game's world. They dangle once game is reset, so load()
    // looks them up again each time.
    ChangeController* cc = nullptr;
    ui::Button* button = nullptr;
    anim::Animator* fadeAnim = nullptr;

    void SetUp() override { load(true); }
    void load(bool withMissionController) {
        // The old game has to go before the next line replaces the data under it.
        game.reset();
        data = std::make_unique<TestData>(TestData::Files{{"GamePlay", switchScene(withMissionController)}});
        game = std::make_unique<TestGame>(data->root());
        // A failure here returns from load() only. When SetUp made the call, gtest then skips the
        // test body.
        ASSERT_TRUE(game->engine->scenes().loadNow("GamePlay")) << game->log.errors()[0];
        cc = game->world().findComponent<ChangeController>();
        button = obj("Canvas/SwitchBtn")->getComponent<ui::Button>();
        fadeAnim = obj("Canvas/Fade")->getComponent<anim::Animator>();
        game->frames(2);
    }
    core::SceneObject* obj(const char* path) { return game->world().find(path); }
    bool active(const char* path) { return obj(path)->activeSelf(); }
    bool truckKinematic() { return obj("Truck")->getComponent<physics::Rigidbody>()->isKinematic; }
    core::SceneObject* mapTarget() { return obj("Map")->getComponent<minimap::MinimapView>()->target.get(); }
    // Setting the transform alone tells the trigger nothing. The three frames let physics take up
    // the new position and the volume report an enter or a leave.
    void moveTo(const char* path, Vec3 p) {
        obj(path)->transform().setPosition(p);
        game->frames(3);
    }
    // Runs `action` and says whether it played the fade once more.
    template <class F> bool fades(F action) {
        // Going back to Clear first keeps a FadeScreen state left by an earlier switch from
        // counting. The state is read right after the action, so the only frames in between are
        // those the action runs itself.
        fadeAnim->play("Clear");
        action();
        return fadeAnim->currentState() == "FadeScreen";
    }
    void pressSwitchKey() {
        input::TouchInput::pressKey(105);
        game->frames(2);
    }
    // The on-foot set on and the driving set off, or the reverse.
    void expectOnFoot(bool onFoot) {
        // Looks at the objects and the truck's body, not at cc->onFoot(), because Set_RCC_Controll
        // changes these without changing the mode.
        EXPECT_EQ(active("Player"), onFoot);
        EXPECT_EQ(active("FootHud"), onFoot);
        EXPECT_EQ(active("DriveCam"), !onFoot);
        EXPECT_EQ(active("DriveHud"), !onFoot);
        EXPECT_EQ(truckKinematic(), onFoot) << "frozen on foot, simulated while driving";
    }
};

// The scene text sets no active flag on any of the four objects, so the difference between the two
// sets comes from the controller's start.
TEST_F(ControlSwitch, TheSceneStartsOnFootWithTheMinimapOnThePlayer) {
    EXPECT_EQ(ChangeController::instance.get(), cc);
    EXPECT_TRUE(cc->onFoot());
    EXPECT_TRUE(active("Player"));
    EXPECT_TRUE(active("FootHud"));
    EXPECT_FALSE(active("DriveCam"));
    EXPECT_FALSE(active("DriveHud"));
    EXPECT_TRUE(truckKinematic()) << "as the scene set it";
    EXPECT_EQ(mapTarget(), obj("Player"));
    // The message after << is evaluated only when the check fails, that is, when errors() has a
    // first entry to show.
    EXPECT_TRUE(game->log.errors().empty()) << game->log.errors()[0];
}

TEST_F(ControlSwitch, OnlyThePlayerInTheVolumeMakesTheButtonUsable) {
    moveTo("Crate", {0, 1, 0});
    EXPECT_FALSE(button->interactable) << "not tagged Player";
    // Set by hand, so that a leave which greyed the button would show up in the next check.
    button->interactable = true;
    moveTo("Crate", {20, 1, 0});
    EXPECT_TRUE(button->interactable) << "its leaving changes nothing either";
    button->interactable = false;

    // The volume reaches 3 m from the origin in x and z, so x = 1 is inside, and z = -10 below is
    // 7 m beyond its edge.
    moveTo("Player", {1, 1, 0});
    EXPECT_TRUE(button->interactable);
    moveTo("Player", {0, 1, -10});
    EXPECT_FALSE(button->interactable);
}

TEST_F(ControlSwitch, TheKeySwitchesOutsideTheVolumeToo) {
    // The player is still at the starting point, outside the volume, so nothing but the key can
    // have caused the switch.
    EXPECT_TRUE(fades([&] { pressSwitchKey(); }));
    EXPECT_FALSE(cc->onFoot());
    expectOnFoot(false);
    EXPECT_EQ(mapTarget(), obj("Truck"));
    EXPECT_FALSE(button->interactable) << "the key does not touch the button";
}

TEST_F(ControlSwitch, TheButtonInTheVolumeGetsInAndStaysUsableForGettingOut) {
    moveTo("Player", {1, 1, -1});
    ASSERT_TRUE(button->interactable);
    EXPECT_TRUE(fades([&] { EXPECT_TRUE(button->press()); }));
    // Gives the volume time to notice that the player's collider is gone, so a leave would have
    // reached the button before the checks below.
    game->frames(3);
    expectOnFoot(false);
    // The player's collider went off inside the volume; that is no leave for the button.
    EXPECT_TRUE(button->interactable);

    // Drive off, then get out with the button: the player is back at the return point.
    obj("Truck")->transform().setPosition({40, 1, 40});
    game->frames(3);
    // The truck is now far from the volume. The press works because the button was left usable,
    // not because anything is inside.
    EXPECT_TRUE(fades([&] { EXPECT_TRUE(button->press()); }));
    expectOnFoot(true);
    EXPECT_EQ(mapTarget(), obj("Player"));
    // Checked before any frame runs. The return point at x = -2 lies inside the volume, so the
    // coming physics steps make the button usable again.
    EXPECT_FALSE(button->interactable) << "greyed on getting out";
    EXPECT_EQ(obj("Player")->transform().position(), obj("GetOut")->transform().position());
    // The volume sees the player at the return point from the next physics steps on.
    game->frames(3);
    EXPECT_TRUE(button->interactable);
}

TEST_F(ControlSwitch, GettingOutMovesThePlayersBodyAndItStaysThere) {
    auto* motor = obj("Player")->getComponent<shooter::PlayerMotor>();
    // At 12 m the player cannot enter the volume on getting out, so nothing turns the greyed
    // button back on.
    obj("GetOut")->transform().setPosition({12, 1, 12}); // outside the volume
    // The first press gets in, the second gets out. The ten frames between them let physics run
    // with the player's set switched off.
    pressSwitchKey();
    game->frames(10);
    pressSwitchKey();
    // Read after the two frames pressSwitchKey() runs, so the switch itself happened slightly
    // earlier. The 0.05 s tolerance covers that gap.
    double outAt = game->time().time;
    EXPECT_NEAR(motor->teleportTime, outAt, 0.05) << "placed as a teleport: the view snaps, no fall is counted";
    EXPECT_FALSE(button->interactable);

    // If only the transform had moved, a second of motor updates would show the player pulled back
    // to where the body was left.
    game->run(1.0);
    Vec3 p = obj("Player")->transform().position();
    // Height is left out, so settling onto the ground does not count as drift.
    EXPECT_LT(math::distance(Vec3(p.x, 0, p.z), Vec3(12, 0, 12)), 0.05f) << "the capsule walks on from there";
    std::vector<physics::Collider*> found;
    // Asks the physics world itself, which finds the capsule here only if its body moved as well.
    physics::physicsWorld()->overlapSphere({12, 1, 12}, 0.3f, found);
    EXPECT_NE(std::find(found.begin(), found.end(), obj("Player")->getComponent<physics::CapsuleCollider>()),
              found.end())
        << "the physics body is there, not only the transform";
    EXPECT_FALSE(button->interactable) << "outside the volume the button stays greyed";
}

TEST_F(ControlSwitch, TwoSwitchesReturnWithTwoFadesAndTheTruckFollowsItsBody) {
    auto* car = obj("Truck")->getComponent<physics::Vehicle>();
    ASSERT_TRUE(car->frozen) << "a kinematic chassis is a frozen truck";
    EXPECT_TRUE(fades([&] { cc->ChangeControll(); }));
    // Switching changes the rigidbody's isKinematic, and the vehicle takes its frozen flag from
    // that when a frame runs. Without this frame the check would read the old value.
    game->frames(1);
    EXPECT_FALSE(car->frozen);
    EXPECT_TRUE(fades([&] { cc->ChangeControll(); }));
    game->frames(1);
    EXPECT_TRUE(car->frozen);
    EXPECT_TRUE(cc->onFoot());
    expectOnFoot(true);
    EXPECT_EQ(mapTarget(), obj("Player"));
}

TEST_F(ControlSwitch, SetRccDirectlyDrivesButKeepsTheModeAndTheMinimap) {
    // Called directly, this swaps the sets, frees the truck and fades, but leaves to
    // ChangeControll the mode and the minimap target.
    EXPECT_TRUE(fades([&] { cc->Set_RCC_Controll(); }));
    expectOnFoot(false);
    EXPECT_TRUE(cc->onFoot());
    EXPECT_EQ(mapTarget(), obj("Player"));
    // So the next switch goes into the truck again.
    cc->ChangeControll();
    expectOnFoot(false);
    EXPECT_FALSE(cc->onFoot());
    EXPECT_EQ(mapTarget(), obj("Truck"));
    EXPECT_TRUE(game->log.errors().empty());
}

TEST_F(ControlSwitch, WithoutAMissionControllerItSwitchesUnfadedWithOneError) {
    // Replaces the scene SetUp loaded with one that has no GameManager.
    load(false);
    // Loading alone reports nothing, so the one error counted below comes from switching.
    ASSERT_TRUE(game->log.errors().empty());
    // An odd number of switches goes truck, foot, truck and so ends driving. Three also show that
    // the error is logged once rather than at each switch.
    for (int i = 0; i < 3; ++i)
        cc->ChangeControll();
    expectOnFoot(false);
    // Fatal on purpose, since the next line reads the first entry.
    ASSERT_EQ(game->log.errors().size(), 1u);
    EXPECT_NE(game->log.errors()[0].find("GameManager"), std::string::npos) << game->log.errors()[0];
    // Nothing has called fades() on this scene, so Clear is the state the animator has kept since
    // loading.
    EXPECT_EQ(fadeAnim->currentState(), "Clear");
}

} // namespace
} // namespace rl::test
