// Owned weapons in play: the shop's "gun" keys decide what the player carries
// in GamePlay, the rack starts on and switches between owned weapons only, and
// broken weapon lists are one error each.
#include "frontend/unlok_wepons.h"
#include "support/test_game.h"

#include "platform/shooter/shooter.h"
#include "platform/store/settings_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rl::test {
namespace {

// Gives the weapons' own weaponIndex values in rack order, not their positions in the rack. Empty
// rack slots are skipped.
std::vector<int32_t> ownedIndices(const shooter::WeaponRack& rack) {
    std::vector<int32_t> out;
    for (auto& w : rack.weapons)
        if (w && w->owned) out.push_back(w->weaponIndex);
    return out;
}

// The game's own GamePlay scene over a store with `keys` set.
struct Play {
    TestGame g;
    shooter::WeaponRack* rack = nullptr;
    Play(int mission, const std::vector<std::pair<std::string, int>>& keys) {
        // The mission and the keys must be in the store before the scene loads, as the weapons are
        // handed out from them during loading and the first frame.
        store::settings().setInt("_Level", mission);
        for (auto& [k, v] : keys)
            store::settings().setInt(k, v);
        EXPECT_TRUE(g.engine->scenes().loadNow("GamePlay"));
        g.frames(1);
        rack = g.world().findComponent<shooter::WeaponRack>();
        // A constructor cannot use ASSERT, which returns a value-less return, so a missing rack is
        // only recorded here. Each test therefore checks p.rack before using it.
        EXPECT_NE(rack, nullptr);
    }
};

TEST(UnlokWepons, TheStoredKeysDecideTheWeaponsCarriedAndSwitchingSkipsTheRest) {
    // Weapon 0 is the free one; 2 reads 2, which is not owned; 4 was never bought.
    Play p(1, {{"gun1", 1}, {"gun2", 2}, {"gun3", 1}});
    ASSERT_TRUE(p.rack);
    ASSERT_EQ(p.rack->weapons.size(), 5u) << "the rack and the shop list the same five weapons";
    for (size_t i = 0; i < p.rack->weapons.size(); ++i)
        EXPECT_EQ(p.rack->weapons[i]->weaponIndex, static_cast<int32_t>(i)) << "the rack's order is the keys' order";
    EXPECT_EQ(ownedIndices(*p.rack), (std::vector<int32_t>{0, 1, 3}));
    // The log shows the stored number, not the ownership: weapon 0 is owned but reads 0, and
    // weapon 2 reads 2 without being owned.
    for (const char* line : {"gun 0 : 0", "gun 1 : 1", "gun 2 : 2", "gun 3 : 1", "gun 4 : 0"})
        EXPECT_EQ(p.g.log.count(line), 1u) << line;
    auto lines = p.g.log.lines();
    // Gives a line's position in the log, or the log's length when it is absent. The counts above
    // have already shown that both lines are there.
    auto at = [&](const char* l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    EXPECT_LT(at("gun 0 : 0"), at("gun 4 : 0")) << "one line per index, in order";

    ASSERT_TRUE(p.rack->currentWeapon);
    EXPECT_EQ(p.rack->currentWeapon->weaponIndex, 0);
    std::vector<int32_t> visited;
    // Four steps from weapon 0 go 1, 3, back round to 0, then 1, so the wrap at the end is covered
    // as well.
    for (int k = 0; k < 4; ++k) {
        p.rack->nextWeapon();
        visited.push_back(p.rack->currentIndex());
    }
    EXPECT_EQ(visited, (std::vector<int32_t>{1, 3, 0, 1})) << "next skips the weapons not owned";
    // The loop ended on weapon 1, and the refused pick must leave that one in hand, with its
    // object the active one.
    p.rack->selectWeapon(4);
    EXPECT_EQ(p.rack->currentIndex(), 1) << "a weapon not owned cannot be picked";
    EXPECT_TRUE(p.rack->weapons[1]->object().activeSelf());
    EXPECT_FALSE(p.rack->weapons[4]->object().activeSelf());
    EXPECT_EQ(p.g.log.errors(), std::vector<std::string>{});
}

TEST(UnlokWepons, AFreshInstallCarriesTheRifleAndSniperMissionsStillStripToTheScope) {
    {
        // The inner block ends this game before the next one is built, so the two never exist
        // together.
        Play p(1, {});
        ASSERT_TRUE(p.rack);
        EXPECT_EQ(ownedIndices(*p.rack), std::vector<int32_t>{0});
        ASSERT_TRUE(p.rack->currentWeapon);
        EXPECT_EQ(p.rack->currentWeapon->weaponIndex, 0);
        p.rack->nextWeapon();
        EXPECT_EQ(p.rack->currentIndex(), 0) << "nothing else to switch to";
    }
    // Everything bought: mission 3 still hands over the sniper rifle alone, with its 6 rounds.
    Play p(3, {{"gun1", 1}, {"gun2", 1}, {"gun3", 1}, {"gun4", 1}});
    ASSERT_TRUE(p.rack);
    // The mission's choice overrides the purchases: weapons 1, 3 and 4 were bought and free weapon
    // 0 is gone too. The log line below shows the keys were still read.
    EXPECT_EQ(ownedIndices(*p.rack), std::vector<int32_t>{2});
    ASSERT_TRUE(p.rack->currentWeapon);
    EXPECT_EQ(p.rack->currentWeapon->weaponIndex, 2);
    EXPECT_EQ(p.rack->currentWeapon->roundsLeft, 6);
    EXPECT_EQ(p.g.log.count("gun 4 : 1"), 1u);
}

TEST(UnlokWepons, AFlagTheSceneSetStaysAndBrokenEntriesAreOneErrorEach) {
    // Entry 0 owned by the scene with no key; 1 has no WeaponUnit; 2 refers to nothing; 3 is fine.
    TestData data(TestData::Files{{"Play", R"({"name": "Play", "objects": [
        {"name": "Weapons", "children": [
          {"name": "A", "components": [{"type": "WeaponUnit", "weaponIndex": 0, "owned": true}]},
          {"name": "B"},
          {"name": "D", "components": [{"type": "WeaponUnit", "weaponIndex": 3}]}]},
        {"name": "Setup", "components": [
          {"type": "Unlok_Wepons", "wapons": ["Weapons/A", "Weapons/B", null, "Weapons/D"]}]}]})"}});
    // data is declared before the game, so its files outlast the game that reads them.
    TestGame g(data.root());
    // gun0 is left unset on purpose: A can then be owned only through the flag in the scene.
    for (int i = 1; i <= 3; ++i)
        store::settings().setInt("gun" + std::to_string(i), 1);
    ASSERT_TRUE(g.engine->scenes().loadNow("Play"));
    g.frames(2);
    EXPECT_TRUE(g.world().find("Weapons/A")->getComponent<shooter::WeaponUnit>()->owned)
        << "an owned flag is never cleared";
    // D comes after both broken entries, so this shows that an error does not stop the rest of the
    // list.
    EXPECT_TRUE(g.world().find("Weapons/D")->getComponent<shooter::WeaponUnit>()->owned);
    auto errors = g.log.errors();
    // The errors come in list order and name the entry by its index. Entry 1 exists but lacks the
    // component, so its message says which one; entry 2 is null.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("wapons[1] (its WeaponUnit)"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("wapons[2]"), std::string::npos) << errors[1];
    // Weapon 0 logs 0 although it is owned, because the line reports the key and not the flag.
    for (const char* line : {"gun 0 : 0", "gun 1 : 1", "gun 2 : 1", "gun 3 : 1"})
        EXPECT_EQ(g.log.count(line), 1u) << "every index is logged, broken or not: " << line;
}

} // namespace
} // namespace rl::test
