// The bot: it wins missions from a fresh store through the menus, and it acts
// on the game through the player's inputs alone.
#include "bot/bot.h"
#include "mission/game_manager.h"
#include "mission/progress_watchdog.h"
#include "platform/shooter/shooter.h"
#include "support/run_game.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <string>

namespace rl::test {
namespace {

// The summary line of a run's standard output.
std::string summaryOf(const std::string& out) {
    size_t at = out.rfind("bot: mission ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

TEST(Bot, WinsAKillsAndAZoneMissionFromAFreshStore) {
    // Mission 1 (kills, day) is the only one a fresh store unlocks; mission 7 (a zone, at night)
    // needs the unlock value the six before it earn, and the menu's own mission button.
    for (int mission : {1, 7}) {
        std::string out;
        const int code = runHeadless("--bot --mission " + std::to_string(mission), &out);
        const std::string line = summaryOf(out);
        EXPECT_EQ(code, 0) << line;
        EXPECT_EQ(line.rfind("bot: mission " + std::to_string(mission) + " won game ", 0), 0u) << out.substr(0, 2000);
        EXPECT_NE(out.find("******* Level NO : " + std::to_string(mission)), std::string::npos)
            << "the menu road did not reach the mission";
    }
}

TEST(Bot, ARunCutShortTimesOutAndBadOptionsAreRefused) {
    std::string out;
    EXPECT_EQ(runHeadless("--bot --mission 5 --seconds 4", &out), bot::kExitTimedOut);
    EXPECT_NE(summaryOf(out).find(" timeout game "), std::string::npos) << summaryOf(out);
    for (const char* bad : {"--bot --mission 39", "--bot --mission 0", "--bot --mission x", "--mission 3", "--soak",
                            "--bot --scene GamePlay", "--bot --script data/scripts/demo.json"})
        EXPECT_EQ(runHeadless(bad, &out), 2) << bad;
}

// A soak goes from the last mission's end panel through the main menu to the
// next, wrapping after 38, and ends on its time limit without failing.
TEST(Bot, ASoakPlaysMissionAfterMissionThroughTheMenu) {
    std::string out;
    EXPECT_EQ(runHeadless("--bot --soak --mission 37 --seconds 150", &out), 0) << out.substr(0, 2000);
    for (const char* line : {"bot: mission 37 won ", "bot: mission 38 won ", "bot: mission 1 won "})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    EXPECT_LT(out.find("bot: mission 37 won "), out.find("bot: mission 1 won "));
    EXPECT_NE(out.find("bot: soak won "), std::string::npos);
    EXPECT_NE(out.find(" ended timeout"), std::string::npos);
}

// With the player's controls cut off from TouchInput, nothing the bot does may
// move the player, fire a round or end the mission: it has no other way in.
TEST(Bot, ActsThroughThePlayersInputsAlone) {
    TestGame game;
    bot::Config config;
    config.mission = 2; // a zone 48 m up a hill: only walking wins it
    bot::Bot player(*game.engine, config);
    ASSERT_TRUE(game.engine->scenes().loadNow("Consent"));
    ASSERT_TRUE(game.runUntilScene("GamePlay", 60))
        << "the menu road stopped at " << game.engine->scenes().activeName();
    // Cut before the mission's first frame: the controls hold what TouchInput gave them last.
    auto* in = game.world().findComponent<shooter::InputState>();
    auto* motor = game.world().findComponent<shooter::PlayerMotor>();
    auto* look = game.world().findComponent<shooter::LookController>();
    ASSERT_TRUE(in && motor && look);
    in->readFromTouchInput = false;
    auto* dog = game.world().findComponent<game::ProgressWatchdog>();
    ASSERT_NE(dog, nullptr);
    dog->stallSeconds = 20;
    const math::Vec3 start = motor->object().transform().position();
    const float yaw = look->yaw;
    std::vector<shooter::DamageReceiver*> bodies = game.world().findComponents<shooter::DamageReceiver>();
    for (int frame = 0; frame < 60 * 60 && !player.finished(); ++frame)
        game.frames(1);
    EXPECT_EQ(player.outcome(), bot::Outcome::SoftLock) << bot::summaryLine(player.summary());
    EXPECT_NE(player.summary().reason.find("watchdog"), std::string::npos) << player.summary().reason;
    EXPECT_LT(math::distance(motor->object().transform().position(), start), 0.1f);
    EXPECT_EQ(look->yaw, yaw);
    EXPECT_EQ(player.summary().shots, 0);
    for (shooter::DamageReceiver* b : bodies)
        EXPECT_FALSE(b->dead) << b->object().path();
    ASSERT_NE(game::GameManager::instance.get(), nullptr);
    EXPECT_FALSE(game::GameManager::instance->isFinished);
}

// A mission paused under it (the window lost focus) is resumed with the pause
// panel's own button, and played on to its end.
TEST(Bot, ResumesAPausedMissionAndPlaysOn) {
    TestGame game;
    bot::Bot player(*game.engine, bot::Config{});
    ASSERT_TRUE(game.engine->scenes().loadNow("Consent"));
    ASSERT_TRUE(game.runUntilScene("GamePlay", 60));
    game.run(2);
    game::GameManager* gm = game::GameManager::instance.get();
    ASSERT_NE(gm, nullptr);
    gm->PauseInBackground();
    game.frames(1);
    ASSERT_EQ(game.world().timeScale(), 0.0f);
    for (int frame = 0; frame < 60 * 60 && !player.finished(); ++frame)
        game.frames(1);
    EXPECT_EQ(player.outcome(), bot::Outcome::Won) << bot::summaryLine(player.summary());
}

} // namespace
} // namespace rl::test
