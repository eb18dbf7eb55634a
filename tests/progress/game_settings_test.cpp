// The player's options and key bindings in the store: damaged values read as
// the default with one error line, writes stay in range, a step, a switch, the
// swap that keeps every action a key, and the reset.
#include "progress/game_settings.h"
#include "support/test_game.h"

#include "platform/store/settings_store.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace rl::test {
namespace {

using game::Setting;

// Checks the rules between the game's option and key calls and the raw integers under them in the
// store. Values are put in either through those calls, which keep them in range, or straight into
// the store to imitate a damaged file, and are then read back from the other side. A key that is
// absent shows up here as -999. Tests that touch the store create a TestGame first, whose log
// collects the errors to be counted; those that only look at the fixed tables and key names do
// without.
int32_t stored(const char* key) { return store::settings().getInt(key, -999); }

// Counts the error lines that contain the text. Each comparison adds 0 or 1, so a line that
// contains it twice still counts once.
size_t errorsNaming(const TestGame& g, const std::string& what) {
    size_t n = 0;
    for (const std::string& e : g.log.errors())
        n += e.find(what) != std::string::npos;
    return n;
}

// Just outside each end reads as the default (told once for that key and value,
// however often it is read); the ends themselves are the player's.
TEST(GameSettings, ADamagedValueReadsAsTheDefaultWithOneErrorPerKeyAndValue) {
    struct Case {
        Setting s;
        int32_t value;
        int32_t reads;
    } cases[] = {
        {Setting::FieldOfView, 54, 65},
        {Setting::FieldOfView, 55, 55},
        {Setting::FieldOfView, 90, 90},
        {Setting::FieldOfView, 91, 65},
        {Setting::InvertY, 2, 0},
        {Setting::InvertY, -1, 0},
        {Setting::InvertY, 1, 1},
        {Setting::LookTouch, 19, 100},
        {Setting::LookTouch, 301, 100},
        {Setting::LookTouch, 20, 20},
        {Setting::MusicVolume, -10, 70},
        {Setting::AimAssist, INT32_MIN, 1},
        {Setting::ResolutionScale, INT32_MAX, 100},
    };
    // One game serves all rows, so what has already been reported carries over from row to row.
    // That works because no key and value pair appears twice in the table.
    TestGame g;
    for (const Case& c : cases) {
        const game::SettingInfo& info = game::settingInfo(c.s);
        SCOPED_TRACE(std::string(info.key) + " = " + std::to_string(c.value));
        // Written straight to the store, because setSetting would clamp the value and nothing
        // damaged would ever be stored.
        store::settings().setInt(info.key, c.value);
        g.log.clear();
        EXPECT_EQ(game::setting(c.s), c.reads);
        // Read a second time on purpose: the count below must still be one.
        EXPECT_EQ(game::setting(c.s), c.reads);
        // Worked out from the option's own range. For FieldOfView, 54 is below the minimum of 55
        // and counts as damaged, while 55 does not.
        const bool damaged = c.value < info.min || c.value > info.max;
        EXPECT_EQ(errorsNaming(g, std::string("'") + info.key + "' holds " + std::to_string(c.value)),
                  damaged ? 1u : 0u);
        // The total is checked besides the matching lines, so an extra error with another wording
        // fails as well.
        EXPECT_EQ(g.log.errors().size(), damaged ? 1u : 0u);
        EXPECT_EQ(stored(info.key), c.value) << "a read never rewrites the player's file";
    }
}

TEST(GameSettings, SetClampsStepMovesByTheStepAndASwitchFlips) {
    TestGame g;
    struct Case {
        Setting s;
        // Wider than the stored 32 bits, so clamping has to come before narrowing. INT64_MAX cut
        // to 32 bits would be -1 and end at the minimum instead of 300.
        int64_t set;
        int32_t reads;
    } sets[] = {
        {Setting::FieldOfView, 10, 55},         {Setting::FieldOfView, 1000, 90},     {Setting::FieldOfView, 70, 70},
        {Setting::MasterVolume, -5, 0},         {Setting::LookMouse, INT64_MAX, 300}, {Setting::InvertY, 7, 1},
        {Setting::TouchOpacity, INT64_MIN, 20},
    };
    for (const auto& c : sets) {
        game::setSetting(c.s, c.set);
        EXPECT_EQ(stored(game::settingInfo(c.s).key), c.reads) << game::settingInfo(c.s).key << " set to " << c.set;
    }
    game::setSetting(Setting::FieldOfView, 65);
    // One step of FieldOfView is 5, so 65 becomes 70.
    game::stepSetting(Setting::FieldOfView, 1);
    EXPECT_EQ(game::setting(Setting::FieldOfView), 70);
    EXPECT_EQ(game::settingText(Setting::FieldOfView), "70 deg");
    // 100 steps would lead to 70 + 500 = 570, far past the maximum of 90.
    game::stepSetting(Setting::FieldOfView, 100);
    EXPECT_EQ(game::setting(Setting::FieldOfView), 90) << "stops at the top";
    game::stepSetting(Setting::FieldOfView, -100);
    EXPECT_EQ(game::setting(Setting::FieldOfView), 55) << "and at the bottom";
    game::setSetting(Setting::LookTouch, 100);
    // Three steps of 10 down from 100 give 70, which the text shows as a percentage and the factor
    // as 0.7.
    game::stepSetting(Setting::LookTouch, -3);
    EXPECT_EQ(game::settingText(Setting::LookTouch), "70%");
    EXPECT_FLOAT_EQ(game::settingFactor(Setting::LookTouch), 0.7f);

    EXPECT_EQ(game::settingText(Setting::BatteryMode), "Off");
    game::stepSetting(Setting::BatteryMode, 1);
    EXPECT_EQ(game::settingText(Setting::BatteryMode), "On");
    game::stepSetting(Setting::BatteryMode, -1);
    EXPECT_EQ(game::setting(Setting::BatteryMode), 0) << "either press flips a switch";
    // Zero steps must leave a switch alone, so flipping depends on there being a press.
    game::stepSetting(Setting::BatteryMode, 0);
    EXPECT_EQ(game::setting(Setting::BatteryMode), 0);
    // Values out of range passed to a setter are clamped quietly; errors are kept for damaged
    // values found in the store.
    EXPECT_TRUE(g.log.errors().empty());
}

TEST(GameSettings, EveryOptionHasItsOwnKeyAndADefaultInsideItsRange) {
    std::set<std::string> keys;
    for (const game::SettingInfo& s : game::settingsTable()) {
        // insert() reports false in second when the key is already there, which is how a duplicate
        // is caught.
        EXPECT_TRUE(keys.insert(s.key).second) << s.key;
        EXPECT_LE(s.min, s.def) << s.key;
        EXPECT_LE(s.def, s.max) << s.key;
        EXPECT_GT(s.step, 0) << s.key;
        // Compares addresses: the lookup must return the row of the table itself, not a copy or
        // another row with equal contents.
        EXPECT_EQ(&game::settingInfo(s.id), &s);
    }
    // Together with the lookup above, this ties the table to the enum: a new Setting placed before
    // Count without a row of its own fails here.
    EXPECT_EQ(game::settingsTable().size(), static_cast<size_t>(Setting::Count));
    std::set<int32_t> defaults;
    for (const game::KeyAction& a : game::keyActions()) {
        // Uses the same set as the options, so a binding's store key cannot collide with an
        // option's either.
        EXPECT_TRUE(keys.insert(std::string("key_") + a.id).second) << a.id;
        EXPECT_TRUE(defaults.insert(a.defaultKey).second) << a.id << ": no two actions share a default key";
        EXPECT_EQ(game::keyAction(a.id), &a);
    }
    EXPECT_EQ(game::keyAction("fly"), nullptr);
}

TEST(KeyBindings, BindingATakenKeySwapsSoEveryActionKeepsOneKey) {
    TestGame g;
    const game::KeyAction& jump = *game::keyAction("jump");
    const game::KeyAction& crouch = *game::keyAction("crouch");
    EXPECT_EQ(game::keyBinding(jump), ' ');
    // 'c' is crouch's key at this point, so this bind has to swap.
    ASSERT_TRUE(game::setKeyBinding(jump, 'c'));
    EXPECT_EQ(game::keyBinding(jump), 'c');
    EXPECT_EQ(game::keyBinding(crouch), ' ') << "crouch took jump's old key";
    EXPECT_EQ(game::actionForKey('c'), &jump);
    EXPECT_EQ(game::actionForKey(' '), &crouch);
    // A free key moves the action alone; binding the key it has changes nothing.
    ASSERT_TRUE(game::setKeyBinding(jump, 'h'));
    EXPECT_EQ(game::keyBinding(crouch), ' ');
    // Nobody took 'c' over when jump left it, so it now belongs to no action.
    EXPECT_EQ(game::actionForKey('c'), nullptr);
    // Binding the key an action already has counts as success. Callers can read false as a
    // refusal.
    EXPECT_TRUE(game::setKeyBinding(jump, 'h'));
    std::set<int32_t> bound;
    for (const game::KeyAction& a : game::keyActions())
        EXPECT_TRUE(bound.insert(game::keyBinding(a)).second) << a.id << " shares its key";
    // isActionCode goes by the default keys and ignores the bindings: jump now sits on 'h', yet '
    // ' is still a code and 'h' is not.
    EXPECT_TRUE(game::isActionCode(' ')) << "the game code stays the default key's";
    EXPECT_FALSE(game::isActionCode('h'));
}

TEST(KeyBindings, EscapeAndKeysOutsideTheKeyboardAreRefusedAndDamagedOnesReadAsTheDefault) {
    TestGame g;
    const game::KeyAction& use = *game::keyAction("use");
    // The bit carried by keys that have no character of their own, such as kScan | 0xE1 for Left
    // Shift.
    constexpr int32_t kScan = 0x40000000;
    // Escape, zero, a negative number, a control code without a key, the first value past 127, the
    // bare flag, the first code past kScan | 0x1FF, and the largest integer.
    for (int32_t key : {27, 0, -5, 1, 128, kScan, kScan | 0x200, INT32_MAX}) {
        EXPECT_FALSE(game::setKeyBinding(use, key)) << key;
        // A refused key must leave the old binding as it was.
        EXPECT_EQ(game::keyBinding(use), 'e') << key;
    }
    // The type is spelled out because the list mixes char and int, from which no single element
    // type can be deduced.
    for (int32_t key : std::initializer_list<int32_t>{'\t', '\r', '\b', ' ', '~', 127, kScan | 0xE1, kScan | 0x1FF})
        EXPECT_TRUE(game::setKeyBinding(use, key)) << key;
    EXPECT_TRUE(g.log.errors().empty());

    // Goes around setKeyBinding, which has just been shown to refuse 27, to put a value in the
    // store that only a damaged file could hold.
    store::settings().setInt("key_use", 27);
    EXPECT_EQ(game::keyBinding(use), 'e');
    EXPECT_EQ(game::keyBinding(use), 'e');
    EXPECT_EQ(errorsNaming(g, "'key_use' holds 27"), 1u);
    EXPECT_NE(g.log.errors()[0].find("the default key, E"), std::string::npos) << g.log.errors()[0];
}

TEST(KeyBindings, KeyNamesReadAsOnTheKeyboard) {
    constexpr int32_t kScan = 0x40000000;
    struct {
        int32_t key;
        const char* name;
    } names[] = {{'w', "W"},
                 {'7', "7"},
                 {' ', "Space"},
                 {'\t', "Tab"},
                 {kScan | 0xE1, "Left Shift"},
                 {kScan | 0x3A, "F1"},
                 {kScan | 0x45, "F12"},
                 {kScan | 0x52, "Up"},
                 {127, "Delete"},
                 {kScan | 0x1F0, "Key 1073742320"}};
    // A code without a known name falls back to its decimal number: 0x40000000 + 0x1F0 is
    // 1073741824 + 496 = 1073742320.
    for (const auto& n : names)
        EXPECT_EQ(game::keyName(n.key), n.name) << n.key;
}

TEST(GameSettings, ResetPutsEveryOptionAndKeyBackAndKeepsProgress) {
    TestGame g;
    store::settings().setInt("_Level", 12);
    store::settings().setInt("gun2", 1);
    for (const game::SettingInfo& s : game::settingsTable())
        game::setSetting(s.id, s.def == s.max ? s.min : s.max);
    // Takes crouch's key, so two bindings differ from their defaults before the reset.
    game::setKeyBinding(*game::keyAction("jump"), 'c');
    game::resetSettings();
    for (const game::SettingInfo& s : game::settingsTable())
        EXPECT_EQ(game::setting(s.id), s.def) << s.key;
    for (const game::KeyAction& a : game::keyActions())
        EXPECT_EQ(game::keyBinding(a), a.defaultKey) << a.id;
    // Progress lives in the same store, so the reset may touch only the keys of options and
    // bindings, unlike a deleteAll.
    EXPECT_EQ(stored("_Level"), 12);
    EXPECT_EQ(stored("gun2"), 1);
}

} // namespace
} // namespace rl::test
