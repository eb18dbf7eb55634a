// Objectives and failure triggers ending runs through the mission controller.
#include "mission/game_manager.h"
#include "mission/objectives.h"
#include "support/test_game.h"

#include "platform/audio/audio.h"
#include "platform/minimap/minimap.h"
#include "platform/shooter/shooter.h"
#include "platform/store/settings_store.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

using game::GameManager;

// Puts every objective and failure trigger into one scene, so each test can set off one of them
// and watch the single mission controller. Tests report deaths to the counter, move the player
// into trigger boxes or set his hit points, then let game time pass and read isLC for success or
// isFinished for failure. Most outcomes come after a delay, so the checks stand just before and
// just after the moment they are due. The fixture loads the scene anew for each test, and
// component pointers taken before a restart must not be used after it.
const char* kScene = R"({"objects": [
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "InPlay"}, {"name": "Failed", "active": false}, {"name": "Success", "active": false},
    {"name": "Fade", "components": [{"type": "Animator", "stateNames": ["Clear", "FadeScreen"], "stateDurations": [1, 1]}]},
    {"name": "Bar", "components": [{"type": "Image"}, {"type": "RectTransform"}, {"type": "Text"}]},
    {"name": "Panel"}, {"name": "Notice"}]},
  {"name": "GM", "components": [{"type": "GameManager", "dailGamePlay": "Canvas/InPlay", "dailGameOver": "Canvas/Failed",
    "dialLevelComplete": "Canvas/Success", "pnWait": "Canvas/Fade", "pnWait2": "Canvas/Panel", "msnPanel": "Canvas/Bar",
    "reward_window": "Canvas/Panel", "reward_button": "Canvas/Panel", "reward_window_mission": "Canvas/Panel",
    "reward_button_mission": "Canvas/Panel", "reward_amount": "Canvas/Bar"}]},
  {"name": "Counter", "components": [{"type": "LevelComplete", "levelEnemyDeadTarget": [5, 5, 5]}]},
  {"name": "Bomb", "components": [{"type": "Place_Bomb", "bombPlacerObjects": ["Point"], "missionPanel": "Canvas/Panel"}]},
  {"name": "Point", "transform": {"position": [20, 0, 0]}, "components": [
     {"type": "BoxCollider", "isTrigger": true, "size": [2, 4, 2]}, {"type": "MinimapPin"}, {"type": "Trigger_BommPlace", "safePoint": "Safe"}]},
  {"name": "Safe", "active": false},
  {"name": "Zone", "transform": {"position": [-20, 0, 0]}, "components": [
     {"type": "BoxCollider", "isTrigger": true, "size": [2, 4, 2]}, {"type": "AudioSource"},
     {"type": "LevelCompleteTrigger", "exp": "explosion", "expScene": "Boom"}]},
  {"name": "Boom", "active": false},
  {"name": "Pit", "transform": {"position": [0, 0, 20]}, "components": [
     {"type": "BoxCollider", "isTrigger": true, "size": [2, 4, 2]}, {"type": "PlayerFall"}]},
  {"name": "Player", "tag": "Player", "transform": {"position": [0, 1, -20]}, "components": [
     {"type": "CapsuleCollider", "radius": 0.4, "height": 1.8}, {"type": "PlayerVitals"},
     {"type": "Player_Health", "health": "Canvas/Bar"}]},
  {"name": "Crate", "tag": "Untagged", "transform": {"position": [0, 1, -30]}, "components": [{"type": "BoxCollider"}]},
  {"name": "Enemy", "components": [{"type": "DamageReceiver", "hitPoints": 10}, {"type": "Give_Reward_Ak47", "ak47_Unlock_Txt": "Canvas/Notice"}]}
]})";

struct Objectives : ::testing::Test {
    // Declared before the game so that it is destroyed after it; the same files serve every
    // restart within a test.
    TestData data{TestData::Files{{"GamePlay", kScene}}};
    std::unique_ptr<TestGame> game;
    GameManager* gm = nullptr;
    void SetUp() override { restart(); }
    void restart() {
        // Destroys the old game before the new one is built. Assignment alone would construct the
        // second while the first was still alive.
        game.reset();
        game = std::make_unique<TestGame>(data.root());
        store::settings().setInt("_Level", 2);
        ASSERT_TRUE(game->engine->scenes().loadNow("GamePlay")) << game->log.errors()[0];
        // The controller belongs to the scene just loaded, so this pointer has to be fetched again
        // after each load.
        gm = GameManager::instance.get();
        game->frames(1);
    }
    template <class T> T* get(const char* path) { return game->world().find(path)->getComponent<T>(); }
    // Sets the position directly, without walking the path between. The two frames let the trigger
    // notice the overlap and act before the test looks.
    void moveTo(const char* path, math::Vec3 p) {
        game->world().find(path)->transform().setPosition(p);
        game->frames(2);
    }
    shooter::PlayerVitals* vitals() { return get<shooter::PlayerVitals>("Player"); }
};

TEST_F(Objectives, TheKillTargetCompletesThreeSecondsAfterItIsReached) {
    auto* counter = get<game::LevelComplete>("Counter");
    // The target list holds 5 in every entry, so four deaths fall one short whichever entry
    // applies.
    for (int i = 0; i < 4; ++i)
        counter->OnDieEnemy();
    game->run(4);
    EXPECT_FALSE(gm->isLC);
    counter->OnDieEnemy();
    game->run(1);
    counter->OnDieEnemy(); // a sixth death in between changes nothing more
    // This makes 2.9 seconds since the fifth death, and the next step makes 3.1. Had the sixth
    // death restarted the wait, success would come only at 4 seconds.
    game->run(1.9);
    EXPECT_FALSE(gm->isLC);
    game->run(0.2);
    EXPECT_TRUE(gm->isLC);
    restart();
    // The count is a static member, so destroying the game does not clear it by itself; it has to
    // be reset when the scene starts again.
    EXPECT_EQ(game::LevelComplete::enemyDeadCount, 0) << "a replay counts from 0 again";
}

TEST_F(Objectives, TheBombObjectiveOpensAfterFourDeathsAndEachPointActsOnce) {
    // The scene text leaves the point active, so it is the set-up that hides it before the first
    // check.
    EXPECT_FALSE(game->world().find("Point")->activeSelf());
    auto* counter = get<game::LevelComplete>("Counter");
    auto* bomb = get<game::Place_Bomb>("Bomb");
    for (int i = 0; i < 3; ++i)
        counter->OnDieEnemy();
    // The call alone is not enough: with three deaths counted the point stays shut. The death must
    // be counted before this call, as it is the second time.
    bomb->OnDieLastEnemy();
    EXPECT_FALSE(game->world().find("Point")->activeSelf());
    counter->OnDieEnemy();
    bomb->OnDieLastEnemy();
    EXPECT_TRUE(game->world().find("Point")->activeSelf());
    EXPECT_TRUE(game->world().find("Canvas/Panel")->activeSelf());
    auto* pin = get<minimap::MinimapPin>("Point");
    moveTo("Player", {20, 1, 0});
    // The point switches itself off on entry, which is what keeps it from acting twice, and it
    // hands over to the safe point.
    EXPECT_FALSE(pin->showing);
    EXPECT_FALSE(game->world().find("Point")->activeSelf());
    EXPECT_TRUE(game->world().find("Safe")->activeSelf());
}

TEST_F(Objectives, TheObjectiveZoneSucceedsOnceSevenSecondsAfterTheFirstEntry) {
    moveTo("Player", {-20, 1, 0});
    EXPECT_TRUE(game->world().find("Boom")->activeSelf());
    moveTo("Player", {0, 1, -20});
    game->run(2);
    moveTo("Player", {-20, 1, 0}); // a second entry: another explosion, no second success
    EXPECT_TRUE(get<audio::AudioSource>("Zone")->isPlaying());
    // About 6.8 seconds after the first entry, plus the few frames moveTo ran. A wait restarted by
    // the second entry would end near 9 seconds, and the last check would fail.
    game->run(4.8);
    EXPECT_FALSE(gm->isLC);
    game->run(0.3);
    EXPECT_TRUE(gm->isLC);
}

TEST_F(Objectives, OnlyThePlayerFallingFailsTheRun) {
    // The crate has a collider but not the Player tag, so it shows that the pit looks at who falls
    // in.
    moveTo("Crate", {0, 1, 20});
    EXPECT_FALSE(gm->isFinished);
    moveTo("Player", {0, 1, 20});
    EXPECT_TRUE(gm->isFinished);
    // One copy is kept so that both iterators below belong to the same vector, and the size check
    // keeps end() - 2 within it.
    auto lines = game->log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), (std::vector<std::string>{"4", "Game Over"}));
}

TEST_F(Objectives, TheHealthBarFailsAtPointEightThreeSecondsLater) {
    vitals()->hitPoints = 81; // 81 / 101: about 0.802
    game->run(5);
    EXPECT_FALSE(gm->isFinished);
    vitals()->hitPoints = 80; // about 0.792
    game->run(2.9);
    EXPECT_FALSE(gm->isFinished);
    game->run(0.2);
    EXPECT_TRUE(gm->isFinished);
    // Health stays under the limit for the whole wait, yet the failure is logged once, not once
    // per frame.
    EXPECT_EQ(game->log.count("3"), 1u);
}

TEST_F(Objectives, OneFailureCallWaitsAtATimeAndARevivePutsTheRunBackInPlay) {
    vitals()->hitPoints = 50;
    game->run(3.5);
    EXPECT_TRUE(gm->isFinished);
    game->run(2.5); // time stops two seconds after the end
    EXPECT_EQ(game->world().timeScale(), 0.0f);
    // Game time stands still here, so a delayed call could not run out. If low health queued one
    // each frame, 600 would be waiting.
    game->frames(600);
    EXPECT_LE(game->world().pendingInvokeCount(), 1u) << "no pile-up while the game is paused";
    get<game::Player_Health>("Player")->RRR();
    EXPECT_EQ(game->world().timeScale(), 1.0f);
    // Twice the three-second wait, long enough for a failure queued again after the revive to show
    // itself.
    game->run(6);
    EXPECT_FALSE(gm->isFinished) << "the revived run stays in play";
    EXPECT_TRUE(game->world().find("Canvas/InPlay")->activeSelf());

    // A revive while the failure still waits cancels it.
    restart();
    vitals()->hitPoints = 50;
    game->run(1);
    get<game::Player_Health>("Player")->RRR();
    // Six seconds after the health dropped, well past the third, when the cancelled failure would
    // have struck. The missing log line shows that it never fired.
    game->run(5);
    EXPECT_FALSE(gm->isFinished);
    EXPECT_EQ(game->log.count("3"), 0u);
}

TEST_F(Objectives, TheKillNoticeShowsOnceForThreeSeconds) {
    auto* dr = get<shooter::DamageReceiver>("Enemy");
    EXPECT_FALSE(game->world().find("Canvas/Notice")->activeSelf());
    // 20 damage against 10 hit points kills in one blow.
    dr->applyDamage(20);
    game->frames(1);
    EXPECT_TRUE(game->world().find("Canvas/Notice")->activeSelf());
    game->run(3.1);
    EXPECT_FALSE(game->world().find("Canvas/Notice")->activeSelf());
    // The enemy is still dead, so a notice that merely followed his state would come back in this
    // time.
    game->run(3);
    EXPECT_FALSE(game->world().find("Canvas/Notice")->activeSelf());
}

} // namespace
} // namespace rl::test
