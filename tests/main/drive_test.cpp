// The scripted drive of data/scripts/drive.json: in mission 2 the player goes
// from the menu through the shop, stands by the truck's door, gets in with the
// switch button, drives it some way along the road, looks through a fixed
// view, brakes and gets out again, and the trace tells where everything was.
#include "support/test_game.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sys/wait.h>

namespace rl::test {
namespace {

using nlohmann::json;

const fs::path kScript = repoData() / "scripts" / "drive.json";

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

std::vector<json> events(const fs::path& trace) {
    std::vector<json> out;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        json e = json::parse(line, nullptr, false);
        if (!e.is_discarded()) out.push_back(e);
    }
    return out;
}

math::Vec3 vec(const json& v) { return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()}; }

TEST(Drive, ThePlayerGetsInDrivesAlongTheRoadAndGetsOutBesideTheTruck) {
    TempDir d;
    const fs::path trace = d.path / "t.jsonl";
    const std::string cmd = std::string(RL_RIDGELINE_EXE) + " --headless --script " + q(kScript) + " --data-dir " +
                            q(d.path) + " --trace " + q(trace) + " > /dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "a step of the script failed (a button was not there to press)";

    // Every dump and list of the run, in order, by what they are about.
    std::vector<json> dumps, lists;
    for (const json& e : events(trace)) {
        const std::string ev = e.value("event", "");
        EXPECT_NE(ev, "error") << e.dump();
        if (ev == "dump") dumps.push_back(e);
        if (ev == "list" && e.value("type", "") == "Camera") lists.push_back(e);
    }
    auto all = [&](const std::string& type, const std::string& target) {
        std::vector<json> out;
        for (const json& e : dumps)
            if (e.value("type", "") == type && e.value("target", "") == target) out.push_back(e["fields"]);
        return out;
    };
    const auto button = all("Button", "Levels/L2/TruckHud/GetIn");
    const auto truck = all("Transform", "Levels/L2/Truck");
    const auto camera = all("Transform", "Levels/L2/TruckCamera");
    const auto vehicle = all("Vehicle", "Levels/L2/Truck");
    const auto side = all("Transform", "Levels/L2/Truck/Views/Side");
    const auto player = all("Transform", "PlayerRig/Player");
    const auto exitPoint = all("Transform", "Levels/L2/Truck/ExitPoint");
    const auto body = all("Rigidbody", "Levels/L2/Truck");
    const auto manager = all("GameManager", "GameManager");
    const auto minimap = all("MinimapView", "HUD/InPlay/Minimap");
    ASSERT_EQ(button.size(), 3u);
    ASSERT_EQ(truck.size(), 3u);
    ASSERT_EQ(camera.size(), 2u);
    ASSERT_EQ(vehicle.size(), 3u);
    ASSERT_EQ(side.size(), 1u);
    ASSERT_EQ(player.size(), 1u);
    ASSERT_EQ(exitPoint.size(), 1u);
    ASSERT_EQ(body.size(), 1u);
    ASSERT_EQ(manager.size(), 1u);
    ASSERT_EQ(minimap.size(), 2u);
    ASSERT_EQ(lists.size(), 2u);

    // The button is grey until the player stands by the door.
    EXPECT_FALSE(button[0]["interactable"].get<bool>());
    EXPECT_TRUE(button[1]["interactable"].get<bool>());

    // Driven some dozens of metres east along the road (z = -125, 8 m wide), the camera behind it.
    const math::Vec3 parked = vec(truck[0]["position"]), driven = vec(truck[1]["position"]);
    EXPECT_GT(driven.x - parked.x, 30.0f);
    EXPECT_NEAR(driven.z, -125.0f, 3.5f) << "still on the road";
    EXPECT_GT(vehicle[0]["speedKmh"].get<float>(), 30.0f);
    EXPECT_FALSE(vehicle[0]["frozen"].get<bool>());
    const math::Vec3 cam = vec(camera[0]["position"]);
    EXPECT_LT(cam.x, driven.x - 4.0f) << "the follow view sits behind the truck";
    EXPECT_LT(math::distance(cam, driven), 14.0f) << "and kept up with it";
    EXPECT_GT(cam.y, driven.y + 2.0f);
    EXPECT_EQ(minimap[0]["target"], "Levels/L2/Truck") << "the minimap follows the truck while driving";
    ASSERT_EQ(lists[0]["paths"].size(), 1u) << "one camera renders while driving";
    EXPECT_EQ(lists[0]["paths"][0], "Levels/L2/TruckCamera");

    // Braked to a stop; four presses of C put the camera on the fourth fixed view, beside the truck.
    EXPECT_NEAR(vehicle[1]["speedKmh"].get<float>(), 0.0f, 1.0f);
    EXPECT_LT(math::distance(vec(camera[1]["position"]), vec(side[0]["position"])), 0.5f);
    EXPECT_GE(manager[0]["currentHealth"].get<float>(), 1.0f) << "no crash on the way";

    // Out beside the driver's door, wherever the truck now stands; the truck frozen there.
    const math::Vec3 out = vec(player[0]["position"]), exit = vec(exitPoint[0]["position"]);
    EXPECT_LT(std::hypot(out.x - exit.x, out.z - exit.z), 0.3f);
    EXPECT_GT(exit.x - parked.x, 30.0f);
    EXPECT_TRUE(body[0]["isKinematic"].get<bool>());
    EXPECT_TRUE(vehicle[2]["frozen"].get<bool>());
    EXPECT_FLOAT_EQ(vehicle[2]["speedKmh"].get<float>(), 0.0f);
    EXPECT_TRUE(button[2]["interactable"].get<bool>()) << "standing in the door volume again";
    EXPECT_EQ(minimap[1]["target"], "PlayerRig/Player");
    ASSERT_EQ(lists[1]["paths"].size(), 1u) << "one camera renders on foot";
    EXPECT_EQ(lists[1]["paths"][0], "PlayerRig/CameraRig/MainCamera");
}

} // namespace
} // namespace rl::test
