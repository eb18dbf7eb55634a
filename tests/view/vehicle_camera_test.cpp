// The truck's camera: the follow view, the fixed views on the truck, the keys and scene-data faults.
#include "support/test_game.h"
#include "view/vehicle_camera.h"

#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/physics/vehicle.h"
#include "platform/store/settings_store.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rl::test {
namespace {

using game::VehicleCamera;
using input::TouchInput;
using math::Quat;
using math::Vec3;

// The mask cases build their mask as 1 << 20 from this number, so a wall put on layer 10 has no
// bit in common with it.
constexpr int kObstacleLayer = 20;

// A truck whose child 1 carries three views, and the camera on its own object.
// `views` sets how many entries the camera expects.
std::string driveScene(int views = 3, const char* target = "\"Truck\"") {
    // The entries are all null on purpose: the camera has to fill them itself. Three views give
    // "null, null, null", and zero views give an empty array.
    std::string list;
    for (int i = 0; i < views; ++i)
        list += i ? ", null" : "null";
    // `target` is pasted in as raw JSON, so a path must bring its own quotes, while a bare null
    // means that the camera has no target.
    return std::string(R"({"objects": [
  {"name": "Ground", "components": [{"type": "BoxCollider", "size": [200, 1, 200], "center": [0, -0.5, 0]}]},
  {"name": "Truck", "transform": {"position": [0, 0.5, 0]}, "children": [
     {"name": "Body"},
     {"name": "Views", "children": [
        {"name": "V1", "transform": {"position": [1, 2, 3]}},
        {"name": "V2", "transform": {"position": [-2, 3, 1], "rotation": [0, 90, 0]}},
        {"name": "V3", "transform": {"position": [0, 4, -6], "rotation": [30, 0, 0]}}]}]},
  {"name": "Cam", "components": [{"type": "VehicleCamera", "target": )") +
           target + R"(, "cameraSwitchView": [)" + list + R"(]}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
     {"name": "Next", "components": [{"type": "Button",
        "onClick": [{"target": "Cam", "type": "VehicleCamera", "method": "CameraSwitch"}]}]},
     {"name": "Two", "components": [{"type": "Button",
        "onClick": [{"target": "Cam", "type": "VehicleCamera", "method": "CameraSwitchTo", "arg": 2}]}]}]}
]})";
}

// The engine's Lerp of rotations: the normalized blend, the shorter way.
Quat blend(Quat a, Quat b, float t) {
    // q and -q are the same rotation, but blending towards the one with a negative dot product
    // would turn the long way round.
    if (glm::dot(a, b) < 0) b = -b;
    return glm::normalize(
        Quat(a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t));
}

// Heading of a direction in degrees, from +z toward +x.
float heading(Vec3 v) { return std::atan2(v.x, v.z) * math::kRad2Deg; }

// Loads a fresh engine and driving scene for every test. `cam` and `truck` are plain pointers into
// the loaded world, so they hold only until the next load() or until their object is destroyed.
struct DriveCamera : ::testing::Test {
    std::unique_ptr<TestData> data;
    std::unique_ptr<TestGame> game;
    VehicleCamera* cam = nullptr;
    core::SceneObject* truck = nullptr;

    void SetUp() override { load(driveScene()); }
    // "Other" first, so the driving scene has build index 1.
    void load(const std::string& scene, int vehicleNo = 0) {
        // The old game goes first, because it was built on the root of the data that the next line
        // replaces.
        game.reset();
        data = std::make_unique<TestData>(TestData::Files{{"Other", R"({"objects": []})"}, {"Drive", scene}});
        game = std::make_unique<TestGame>(data->root());
        ASSERT_TRUE(game->engine->ok());
        // Written before the scene loads, so the camera sees the number from its start. Every load
        // writes it, so a number set by an earlier test does not carry over.
        store::settings().setInt("VehicleNo", vehicleNo);
        ASSERT_TRUE(game->engine->scenes().loadNow("Drive"))
            << (game->log.errors().empty() ? "" : game->log.errors()[0]);
        cam = game->world().findComponent<VehicleCamera>();
        truck = game->world().find("Truck");
        game->frames(1);
    }
    // Reads a field through the registry by its registered name. The name must exist and T must be
    // the field's exact type, since the pointer is cast without a check.
    template <class T> T field(const char* name) {
        const core::FieldInfo* f = core::registry().of(*cam)->findField(name);
        return *static_cast<T*>(f->access(*cam));
    }
    // 0 means following; 1 and up are the fixed views, so view n is entry n - 1 of
    // cameraSwitchView.
    int view() { return field<int32_t>("Switch"); }
    core::Transform& camera() { return cam->transform(); }
    // The height is added along the world's y axis, not the truck's, so a tilted truck does not
    // shift the pivot sideways.
    Vec3 pivot() { return truck->transform().position() + Vec3(0, cam->height, 0); }
    // A tap: down in the next frame, up in the one after.
    void key(int code) {
        TouchInput::pressKey(code);
        // The second frame releases the key, which lets the next call with the same code count as
        // a new press.
        game->frames(2);
    }
};

TEST_F(DriveCamera, TheFixedViewsAreTheChildrenOfTheTargetsSecondChild) {
    ASSERT_EQ(cam->cameraSwitchView.size(), 3u);
    // The scene lists only nulls and "Body" is child 0, so a match here shows that the camera took
    // the children of child 1, in order.
    const char* names[] = {"Truck/Views/V1", "Truck/Views/V2", "Truck/Views/V3"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cam->cameraSwitchView[i].get(), game->world().find(names[i])) << i;
    EXPECT_TRUE(game->log.errors().empty());
}

TEST_F(DriveCamera, TheKeyAndTheButtonCycleOneTwoThreeThenFollow) {
    // 2.0 is neither of the rates that the switch methods set (1.4 and 3.0), so any write by the
    // key would show.
    cam->rotationSmooth = 2.0f;
    for (int expected : {1, 2, 3, 0, 1}) {
        key(99);
        EXPECT_EQ(view(), expected);
    }
    EXPECT_EQ(cam->rotationSmooth, 2.0f) << "the key leaves the rotation smoothing alone";

    // The button's cycle is the same, and it applies the smoothing rule on every step.
    key(99);
    key(99);
    key(99);
    // The loop above ended on view 1, so three more taps give 2, 3, 0 and the button's cycle
    // starts from following.
    ASSERT_EQ(view(), 0);
    struct {
        int view;
        float smooth;
    } steps[] = {{1, 1.4f}, {2, 3.0f}, {3, 1.4f}, {0, 1.4f}};
    for (auto& s : steps) {
        cam->CameraSwitch();
        EXPECT_EQ(view(), s.view);
        EXPECT_EQ(cam->rotationSmooth, s.smooth) << s.view;
    }
}

TEST_F(DriveCamera, OnScreenButtonsReachBothSwitches) {
    // Goes through the onClick entries of the scene data, so the method names and the argument 2
    // are tested too. No frame is run: the switch takes effect within the press.
    auto press = [&](const char* path) { game->world().find(path)->getComponent<ui::Button>()->press(); };
    press("Canvas/Two");
    EXPECT_EQ(view(), 2);
    EXPECT_EQ(cam->rotationSmooth, 3.0f);
    press("Canvas/Next");
    EXPECT_EQ(view(), 3);
    EXPECT_EQ(cam->rotationSmooth, 1.4f);
}

TEST_F(DriveCamera, ViewTwoBlendsAtThreePerSecondOnlyForVehicleZero) {
    // The rate of 3.0 needs both vehicle 0 and view 2. The other rows change one of the two and
    // must get 1.4.
    struct {
        int vehicleNo, view;
        float rate;
    } cases[] = {{0, 2, 3.0f}, {0, 1, 1.4f}, {0, 3, 1.4f}, {4, 2, 1.4f}};
    for (auto& c : cases) {
        load(driveScene(), c.vehicleNo);
        cam->CameraSwitch(c.view);
        EXPECT_EQ(cam->rotationSmooth, c.rate);
        const core::Transform& to = cam->cameraSwitchView[static_cast<size_t>(c.view - 1)]->transform();
        Quat startRot = math::euler(0, -60, 0);
        // Ten metres is far more than one frame's travel, about 0.09 m at 5.2 m/s and 60 frames a
        // second, so the camera cannot arrive and cut the measured step short.
        Vec3 startPos = to.position() + Vec3(10, 0, 0);
        camera().setRotation(startRot);
        camera().setPosition(startPos);
        game->frames(1);
        // Read after the frame, because it is that frame's own time step that the camera moved and
        // turned by.
        float dt = game->time().deltaTime;
        EXPECT_LT(math::angle(camera().rotation(), blend(startRot, to.rotation(), dt * c.rate)), 0.01f)
            << "vehicle " << c.vehicleNo << " view " << c.view;
        EXPECT_NEAR(math::distance(camera().position(), startPos), dt * 5.2f, 1e-4f) << "moves at 5.2 m/s";
    }
    // Reached by the key only, view 2 keeps whatever rate was set before.
    load(driveScene());
    // Again a value that no switch method sets. The two taps pass through view 1 to view 2.
    cam->rotationSmooth = 0.5f;
    key(99);
    key(99);
    EXPECT_EQ(view(), 2);
    EXPECT_EQ(cam->rotationSmooth, 0.5f);
}

TEST_F(DriveCamera, TheCameraStopsAtWhatLiesOnTheMaskBehindThePivot) {
    // The unobstructed distance is 5, so a wall at 2 shortens it and one at 7 does not. The last
    // row sets every mask bit, which includes the ground's layer, yet the line of sight does not
    // meet the ground.
    struct {
        const char* what;
        int wallLayer;
        int32_t mask;
        float wallAt; // metres behind the pivot; 0: no wall
        float expected;
    } cases[] = {{"a wall on the mask", kObstacleLayer, 1 << kObstacleLayer, 2.0f, 2.0f},
                 {"a wall off the mask", 10, 1 << kObstacleLayer, 2.0f, 5.0f},
                 {"the empty default mask", kObstacleLayer, 0, 2.0f, 5.0f},
                 {"a wall beyond the distance", kObstacleLayer, 1 << kObstacleLayer, 7.0f, 5.0f},
                 {"nothing in the way", 0, -1, 0.0f, 5.0f}};
    for (auto& c : cases) {
        load(driveScene());
        cam->lineOfSightMask = c.mask;
        // The truck is not turned in this scene, so the pitch alone gives the direction from the
        // pivot to the camera.
        Quat pitch = math::euler(cam->Angle, 0, 0);
        Vec3 back = pitch * Vec3(0, 0, -1);
        if (c.wallAt > 0) {
            // A slab square to the line of sight, its near face c.wallAt behind the pivot.
            core::SceneObject* wall = game->world().createObject("Wall");
            wall->layer = c.wallLayer;
            wall->transform().setRotation(pitch);
            // The slab is 0.1 thick and placed by its centre, so half of that is added: for a wall
            // at 2.0 the centre lies at 2.05 and the near face at 2.0.
            wall->transform().setPosition(pivot() + back * (c.wallAt + 0.05f));
            wall->addComponent<physics::BoxCollider>()->size = Vec3(10, 10, 0.1f);
        }
        game->frames(2);
        EXPECT_NEAR(math::distance(camera().position(), pivot()), c.expected, 1e-3f) << c.what;
        // The distance alone would also accept a camera pushed sideways; this checks that it only
        // slides along the line of sight.
        EXPECT_LT(math::distance(math::normalized(camera().position() - pivot()), back), 1e-4f) << c.what;
    }
}

TEST_F(DriveCamera, ASlopeTiltsTheTruckButNotTheCamera) {
    cam->yRotation = 15;
    truck->transform().setRotation(math::euler(-15, 40, 10)); // nose up, rolled, heading 40
    game->frames(1);
    float first = heading(camera().forward());
    EXPECT_GT(first, 0.0f);
    EXPECT_LT(first, 55.0f) << "the yaw eases toward the heading";
    // Long enough for the easing to settle on 40 + 15 = 55 degrees within the tolerance below.
    game->run(4.0);
    Vec3 e = camera().eulerAngles();
    EXPECT_NEAR(e.x, cam->Angle, 1e-3f);
    // Euler angles may come back as 359.999 instead of -0.001; the remainder brings both close to
    // zero.
    EXPECT_NEAR(std::remainder(e.z, 360.0f), 0.0f, 1e-3f);
    EXPECT_NEAR(heading(camera().forward()), 55.0f, 0.05f) << "the truck's heading plus yRotation";
    // Taken from the camera's actual rotation, so the small yaw error still allowed above does not
    // count against the position.
    Vec3 back = camera().rotation() * Vec3(0, 0, -1);
    EXPECT_LT(math::distance(camera().position(), pivot() + back * cam->distance), 1e-3f);
}

TEST_F(DriveCamera, RRestartsTheSceneByItsBuildIndexAndTheFrameStillRuns) {
    // Kept across the load, so the frame it ran in can be seen afterwards.
    cam->object().markPersistent();
    // The raw pointer cannot tell whether its object still exists after the load; the Ref can.
    core::Ref<core::SceneObject> oldTruck(truck);
    Vec3 before = camera().position();
    // Both keys go down in the same frame, so the camera handles the restart and the view switch
    // in one update.
    TouchInput::pressKey(114);
    TouchInput::pressKey(99);
    game->frames(1);
    // "Other" has index 0, so a restart with the wrong index would show up here.
    EXPECT_EQ(game->engine->scenes().activeName(), "Drive");
    EXPECT_TRUE(oldTruck.stale()) << "the scene was loaded again";
    // The persistent camera and the one that came with the reloaded scene.
    EXPECT_EQ(game->world().findComponents<VehicleCamera>().size(), 2u);
    EXPECT_EQ(view(), 1) << "the C key after R still counted";
    EXPECT_NE(camera().position(), before) << "and the camera still moved";
    game->world().destroy(cam->object());
}

TEST_F(DriveCamera, SceneDataFaultsAreOneErrorEachAndTheCameraFollowsInstead) {
    struct {
        const char* what;
        int views;
        const char* target;
        bool follows; // there is something to follow
    } cases[] = {{"four entries, three views", 4, "\"Truck\"", true},
                 {"a target without a child 1", 2, "\"Truck/Body\"", true},
                 {"no target", 3, "null", false}};
    for (auto& c : cases) {
        load(driveScene(c.views, c.target));
        EXPECT_EQ(game->log.errors().size(), 1u) << c.what;
        // Through every view and back: nothing more is logged.
        for (int i = 0; i <= c.views; ++i) {
            key(99);
            // Ten frames in each view would expose an error that is logged every frame.
            game->frames(10);
        }
        EXPECT_EQ(game->log.errors().size(), 1u) << c.what;
        if (c.follows) {
            // The last view is missing in both of these rows: entry 4 has no fourth child, and
            // "Truck/Body" has no children at all. The camera must therefore sit at its follow
            // distance.
            cam->CameraSwitch(c.views);
            game->frames(10);
            Vec3 at = cam->target->transform().position() + Vec3(0, cam->height, 0);
            EXPECT_NEAR(math::distance(camera().position(), at), cam->distance, 1e-3f) << c.what << ": following";
        }
    }
}

TEST_F(DriveCamera, AViewNumberOutOfRangeOrAViewGoneIsLoggedOnce) {
    cam->CameraSwitch(3);
    // 4 is one past the last view and comes twice, so three bad calls make two errors, and the
    // view stays at 3.
    for (int bad : {4, -1, 4}) {
        cam->CameraSwitch(bad);
        EXPECT_EQ(view(), 3) << bad;
    }
    EXPECT_EQ(game->log.errors().size(), 2u) << "once for each bad number";

    // View 3 is still selected when its object goes. Ten frames add a single error, which makes
    // three in all.
    game->world().destroy(*game->world().find("Truck/Views/V3"));
    game->frames(10);
    EXPECT_EQ(game->log.errors().size(), 3u);
    EXPECT_NEAR(math::distance(camera().position(), pivot()), cam->distance, 1e-3f) << "following instead";
}

// Two trucks: "VehicleNo" picks one, and any but the first is handed to physics.
TEST_F(DriveCamera, SetTargetPointsAtTheNumberedVehicle) {
    // The wheel paths are relative to the truck, so the same text serves both trucks. "Views" has
    // to stay the second child, which is why the wheels are listed after it.
    auto truckJson = [](const char* name, float x) {
        return std::string(R"({"name": ")") + name + R"(", "transform": {"position": [)" + std::to_string(x) +
               R"(, 1, 0]}, "components": [{"type": "Rigidbody", "mass": 1500, "isKinematic": true},
           {"type": "BoxCollider", "size": [2, 1, 4]},
           {"type": "Vehicle", "wheelFrontLeft": "./FL", "wheelFrontRight": "./FR", "wheelRearLeft": "./RL", "wheelRearRight": "./RR"}],
         "children": [{"name": "Body"}, {"name": "Views", "children": [{"name": "V1", "transform": {"position": [0, 3, -4]}}]},
           {"name": "FL", "transform": {"position": [-1, -0.3, 1.5]}}, {"name": "FR", "transform": {"position": [1, -0.3, 1.5]}},
           {"name": "RL", "transform": {"position": [-1, -0.3, -1.5]}}, {"name": "RR", "transform": {"position": [1, -0.3, -1.5]}}]})";
    };
    std::string scene =
        R"({"objects": [)" + truckJson("Truck", 0) + ", " + truckJson("Truck2", 10) +
        R"(, {"name": "Cam", "components": [{"type": "VehicleCamera", "target": "Truck", "cameraSwitchView": [null]}]}]})";
    load(scene);
    ASSERT_TRUE(game->log.errors().empty()) << game->log.errors()[0];
    core::SceneObject* second = game->world().find("Truck2");
    store::settings().setInt("VehicleNo", 1);
    // Takes the new number without a reload. Both bodies start kinematic, so the false below can
    // only come from this call, and the view list is refilled from the new target.
    cam->SetTarget();
    EXPECT_EQ(cam->target.get(), second);
    EXPECT_FALSE(second->getComponent<physics::Rigidbody>()->isKinematic);
    EXPECT_EQ(cam->cameraSwitchView[0].get(), game->world().find("Truck2/Views/V1"));
    EXPECT_EQ(field<int32_t>("vehicleNo"), 1);

    store::settings().setInt("VehicleNo", 0);
    cam->SetTarget();
    EXPECT_EQ(cam->target.get(), truck);
    EXPECT_TRUE(truck->getComponent<physics::Rigidbody>()->isKinematic) << "the first vehicle's body is left alone";
    EXPECT_TRUE(game->log.errors().empty());

    store::settings().setInt("VehicleNo", 2);
    cam->SetTarget();
    EXPECT_EQ(cam->target.get(), truck) << "no third vehicle: the camera keeps its target";
    EXPECT_EQ(game->log.errors().size(), 1u);
}

} // namespace
} // namespace rl::test
