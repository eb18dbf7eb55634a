// Cash and mission numbers at the 32-bit limits: they saturate, never wrap
// (run under the sanitizer build, a wrap is undefined behaviour and halts).
#include "mission/game_manager.h"
#include "support/test_game.h"

#include "platform/store/settings_store.h"
#include "progress/preferences.h"

#include <gtest/gtest.h>

#include <limits>

namespace rl::test {
namespace {

using game::GameManager;

// Puts extreme mission numbers, cash and rewards into the store or the GameManager, calls the
// method that does the sum, and reads the result back from the store. Every case gets a new game
// through start, so no total carries over into the next. No frames are run: the sums are done by
// the time LevelComplete, Ok_Reward and NextBtn return.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

const char* kScene = R"({"objects": [
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "InPlay"}, {"name": "Success", "active": false, "children": [{"name": "Next"}]},
    {"name": "Fade", "components": [{"type": "Animator", "stateNames": ["Clear", "FadeScreen"], "stateDurations": [1, 1]}]},
    {"name": "Reward", "children": [{"name": "Amount", "components": [{"type": "Text"}]}]}, {"name": "RewardButton"}
  ]},
  {"name": "GM", "components": [{"type": "GameManager",
    "dailGamePlay": "Canvas/InPlay", "dialLevelComplete": "Canvas/Success", "nextBtn": "Canvas/Success/Next",
    "pnWait": "Canvas/Fade", "reward_window": "Canvas/Reward", "reward_amount": "Canvas/Reward/Amount",
    "reward_button": "Canvas/RewardButton"}]}
]})";

struct CashLimits : ::testing::Test {
    TestData data{TestData::Files{{"GamePlay", kScene}, {"Loading", R"({"objects": []})"}}};
    std::unique_ptr<TestGame> game;
    // The store is filled before the scene loads, so the GameManager finds this mission and cash
    // when it starts. The pointer belongs to the current game and is stale after the next start.
    GameManager* start(int32_t mission, int32_t cash) {
        game = std::make_unique<TestGame>(data.root());
        store::settings().setInt("_Level", mission);
        store::settings().setInt("Total_Cash", cash);
        EXPECT_TRUE(game->engine->scenes().loadNow("GamePlay"));
        return GameManager::instance.get();
    }
    int32_t cash() { return store::settings().getInt("Total_Cash", 0); }
};

TEST_F(CashLimits, TheMissionAwardSaturates) {
    // The award is 70 * mission + 100, so mission 38 pays 70 * 38 + 100 = 2760. Starting from kMax
    // - 2760 lands exactly on the limit, and one more would pass it by one. With mission kMax or
    // kMin the award itself leaves the 32-bit range before any cash is added.
    struct Case {
        int32_t mission, cash, after;
    } cases[] = {
        {38, 1000, 1000 + 2760}, {38, kMax - 2760, kMax}, {38, kMax - 2759, kMax},
        {1, kMax, kMax},         {38, kMin, kMin + 2760}, {kMax, 0, kMax},
        {kMin, 0, kMin},         {kMin, kMin, kMin},      {-1, 0, 30} /* 70 * -1 + 100 */,
    };
    for (const Case& c : cases) {
        GameManager* gm = start(c.mission, c.cash);
        ASSERT_NE(gm, nullptr);
        gm->LevelComplete();
        EXPECT_EQ(cash(), c.after) << "mission " << c.mission << ", cash " << c.cash;
    }
}

TEST_F(CashLimits, TheRewardAndTheNextMissionSaturate) {
    for (auto [cash, reward, after] : std::vector<std::tuple<int32_t, int32_t, int32_t>>{
             {5, 4, 9}, {kMax - 1, 4, kMax}, {kMax, kMax, kMax}, {kMin, -1, kMin}}) {
        GameManager* gm = start(3, cash);
        ASSERT_NE(gm, nullptr);
        gm->Show_RewardWindow();
        // Set after Show_RewardWindow, which draws a cur_reward of its own and would overwrite an
        // earlier value.
        gm->cur_reward = reward; // a scene or script may set any value
        gm->Ok_Reward();
        // The loop's cash hides the fixture's method of that name, hence this->.
        EXPECT_EQ(this->cash(), after) << cash << " + " << reward;
    }
    GameManager* gm = start(kMax, 0);
    // NextBtn adds one to the mission and one to the unlock value, so both must start at the
    // limit.
    store::settings().setInt("_LevelUnlock", kMax);
    gm->NextBtn();
    EXPECT_EQ(game::Preferences::Instance()->Level(), kMax);
    EXPECT_EQ(game::Preferences::Instance()->UnlockLevel(), kMax);
}

} // namespace
} // namespace rl::test
