// The progress record over the settings store.
#include "progress/preferences.h"
#include "support/test_game.h"

#include "platform/store/settings_store.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

using game::Preferences;

// Checks that the progress record and the settings store agree. Each access through Instance()
// reads the record afresh from the store, and each setter writes the whole record back, so the
// tests change one side and look at the other. A TestGame has to exist first, as it provides the
// store.
TEST(Preferences, FreshInstallReadsZeroEverywhere) {
    TestGame g;
    auto p = Preferences::Instance();
    EXPECT_EQ(p->Sound(), 0) << "construction defaults are overwritten by the load";
    EXPECT_EQ(p->Level(), 0);
    EXPECT_EQ(p->UnlockLevel(), 0);
    EXPECT_EQ(p->Score(), 0);
    for (const char* key : {"PolicyAgreed", "ChNo", "Total_Cash", "gun0", "gun1", "VehicleNo"})
        EXPECT_EQ(store::settings().getInt(key, 0), 0) << key;
}

TEST(Preferences, EverySetterWritesAllFourKeysAndANewAccessReadsThemBack) {
    TestGame g;
    // These two are placed behind the record's back. The setter for the level must load them
    // first, or writing all four keys would overwrite them.
    store::settings().setInt("_LevelUnlock", 3);
    store::settings().setInt("_score", 42);
    Preferences::Instance()->Level(5);
    auto again = Preferences::Instance();
    EXPECT_EQ(again->Level(), 5);
    EXPECT_EQ(again->UnlockLevel(), 3);
    EXPECT_EQ(again->Score(), 42);
    EXPECT_EQ(store::settings().getInt("_sound", -1), 0) << "the loaded sound value is written back too";
    // The usual read-then-write of a caller: two accesses in one expression.
    Preferences::Instance()->Level(Preferences::Instance()->Level() + 1);
    EXPECT_EQ(Preferences::Instance()->Level(), 6);
}

TEST(Preferences, ResetClearsEveryKeyOfTheGame) {
    TestGame g;
    auto& s = store::settings();
    s.setInt("PolicyAgreed", 1);
    s.setInt("Total_Cash", 900);
    s.setInt("gun3", 1);
    Preferences::Instance()->UnlockLevel(7);
    Preferences::Instance()->Reset();
    // gun3 and Total_Cash are not fields of the record, so an empty store shows that the reset
    // clears everything and not just its own four keys.
    EXPECT_TRUE(s.entries().empty());
    EXPECT_EQ(Preferences::Instance()->UnlockLevel(), 0);
    EXPECT_EQ(s.getInt("PolicyAgreed", 0), 0);
}

TEST(Preferences, ValuesPersistAcrossRuns) {
    // Declared before both games so that the folder outlives them.
    TempDir store;
    {
        // The inner block ends the first run, and with it its store, before the second run opens
        // the same folder.
        TestGame g(repoData(), store.path);
        Preferences::Instance()->Level(12);
    }
    TestGame g(repoData(), store.path);
    EXPECT_EQ(Preferences::Instance()->Level(), 12);
}

} // namespace
} // namespace rl::test
