// The soft-lock watchdog in mission 1 (two guards standing at the checkpoint)
// and mission 7 (a zone past the forest camp): standing still is reported
// once after the stall, a pause stops the clock, and kills or walking up on
// the goal count as progress.
#include "mission/progress_watchdog.h"
#include "support/mission_fixture.h"

#include "platform/core/log.h"
#include "platform/shooter/shooter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace rl::test {
namespace {

struct Watchdog : MissionFixture {
    TempDir dir;
    game::ProgressWatchdog* dog = nullptr;

    void begin(float stallSeconds, int mission = 1) {
        ASSERT_TRUE(core::log::openTrace((dir.path / "t.jsonl").string()));
        start(mission);
        dog = game->world().findComponent<game::ProgressWatchdog>();
        ASSERT_NE(dog, nullptr) << "GamePlay carries the watchdog";
        dog->stallSeconds = stallSeconds;
    }
    void TearDown() override { core::log::closeFiles(); }

    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const std::string& e : game->log.errors())
            if (e.find("no progress") != std::string::npos) out.push_back(e);
        return out;
    }
    std::vector<std::string> softlocks() const {
        std::vector<std::string> out;
        std::ifstream in(dir.path / "t.jsonl");
        for (std::string l; std::getline(in, l);)
            if (l.find("\"event\":\"softlock\"") != std::string::npos) out.push_back(l.substr(l.find("\"event\"")));
        return out;
    }
    math::Vec3 playerAt() {
        return game->world().findComponent<shooter::PlayerMotor>()->object().transform().position();
    }
};

TEST_F(Watchdog, StandingStillIsReportedOnceWhenTheStallIsOver) {
    begin(20);
    game->run(19.5);
    EXPECT_TRUE(reports().empty());
    game->run(1);
    ASSERT_EQ(reports(),
              std::vector<std::string>{"mission 1: no progress for 20 s; last progress: the start at 0.0 s"});
    EXPECT_EQ(softlocks(),
              std::vector<std::string>{R"("event":"softlock","mission":1,"seconds":20,"last":"the start at 0.0 s"})"});
    game->run(30);
    EXPECT_EQ(reports().size(), 1u) << "once a stall, not every frame";
}

TEST_F(Watchdog, APausedMissionDoesNotStall) {
    begin(20);
    game->run(1);
    gm->BtnPause();
    game->run(60);
    EXPECT_TRUE(reports().empty()) << reports()[0];
    gm->BtnResume();
    game->run(20);
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(Watchdog, AKillIsProgress) {
    begin(20);
    game->run(10);
    auto* guard = game->at("Levels/L1/Enemy1").getComponent<shooter::DamageReceiver>();
    guard->applyDamage(guard->hitPoints + 1);
    game->run(19);
    EXPECT_TRUE(reports().empty()) << reports()[0];
    game->run(2);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_NE(reports()[0].find("; last progress: kill 1 of 2 at 10.0 s"), std::string::npos) << reports()[0];
}

TEST_F(Watchdog, WalkingUpOnTheGoalIsProgressAndStoppingIsNot) {
    begin(15, 7);
    // The camp's soldiers stand down: this is about the walk, not the fight on the way.
    for (const auto& c : game->at("Levels/L7").children())
        if (c->name.rfind("Enemy", 0) == 0) c->setActive(false);
    game->run(2);
    const math::Vec3 zone = game->at("Levels/L7/Zone").transform().position();
    math::Vec3 from = playerAt();
    math::Vec3 way = zone - from;
    way.y = 0;
    const float far = math::magnitude(way);
    ASSERT_GT(far, 40.0f);
    // 6 m nearer every 8 s: each step beats the 5 m the watchdog asks for, all well inside its stall.
    for (int step = 1; step <= 4; ++step) {
        shooter::teleportPlayer(game->world(), from + way * (6.0f * static_cast<float>(step) / far));
        game->run(8);
    }
    EXPECT_TRUE(reports().empty()) << reports()[0];
    game->run(8);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_NE(reports()[0].find(" m from the zone at 2"), std::string::npos) << reports()[0];
}

} // namespace
} // namespace rl::test
