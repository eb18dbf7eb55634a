// The placed touch controls in the settings store: keys, damaged values, round trips.
#include "progress/touch_layout_store.h"
#include "support/test_game.h"

#include "platform/store/settings_store.h"
#include "progress/game_settings.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

using input::TouchLayout;
using input::TouchPad;

// Follows placed touch controls from a TouchLayout into integer store keys and back. A position or
// size has its own key, built from the layout, the button and the value; sizes are kept as
// percentages and centres as whole units. Only buttons that differ from the shipped layout appear
// in a loaded TouchLayout, while opacity and handedness come from the general options, which both
// layouts share.
TEST(TouchLayoutStore, KeysNameTheLayoutTheButtonAndTheValue) {
    EXPECT_EQ(game::touchLayoutKey(TouchPad::Layout::OnFoot, "reload", "x"), "touch_foot_reload_x");
    // The label is lowered and its line break becomes an underscore, so a caption of two lines
    // still gives a usable key.
    EXPECT_EQ(game::touchLayoutKey(TouchPad::Layout::Driving, TouchPad::buttonKey("BRAKE\nREVERSE"), "size"),
              "touch_drive_brake_reverse_size");
}

TEST(TouchLayoutStore, AFreshStoreIsTheShippedLayoutWithTheOptions) {
    TestGame g;
    EXPECT_EQ(game::loadTouchLayout(TouchPad::Layout::OnFoot), TouchLayout{});
    game::setSetting(game::Setting::TouchOpacity, 40);
    game::setSetting(game::Setting::LeftHanded, 1);
    // The options were set without naming a layout, and they show up in the driving one: 40
    // percent becomes an opacity of 0.4.
    const TouchLayout placed = game::loadTouchLayout(TouchPad::Layout::Driving);
    EXPECT_FLOAT_EQ(placed.opacity, 0.4f);
    EXPECT_TRUE(placed.leftHanded);
    EXPECT_TRUE(placed.buttons.empty());
}

TEST(TouchLayoutStore, SavedPlacesLoadBackAndResetPutsTheDefaultsBack) {
    TestGame g;
    TouchLayout placed;
    // Fractions chosen to show rounding to the nearest whole number: 1100.4 is stored as 1100 and
    // 300.6 as 301, not cut to 300. The size 1.25 is stored as 125.
    placed.buttons["gas"] = {math::Vec2(1100.4f, 300.6f), 1.25f};
    // The centre is left unset, which means the button stays at its shipped place.
    placed.buttons["left"].size = 0.8f;
    placed.opacity = 0.9f;
    game::saveTouchLayout(TouchPad::Layout::Driving, placed);
    auto& st = store::settings();
    EXPECT_EQ(st.getInt("touch_drive_gas_x", -1), 1100);
    EXPECT_EQ(st.getInt("touch_drive_gas_y", -1), 301);
    EXPECT_EQ(st.getInt("touch_drive_gas_size", -1), 125);
    EXPECT_EQ(st.getInt("touch_drive_left_x", -1), -1) << "a resized button keeps its default centre";
    EXPECT_EQ(st.getInt("touch_drive_left_size", -1), 80);
    EXPECT_EQ(st.getInt("touch_drive_view_x", -1), -1) << "nothing for a button as shipped";
    EXPECT_EQ(st.getInt("touch_foot_fire_x", -1), -1) << "the other layout is untouched";
    EXPECT_EQ(game::setting(game::Setting::TouchOpacity), 90);

    const TouchLayout back = game::loadTouchLayout(TouchPad::Layout::Driving);
    ASSERT_EQ(back.buttons.size(), 2u);
    // What comes back is the rounded centre, not the one that was saved.
    EXPECT_EQ(back.buttons.at("gas").centre, math::Vec2(1100, 301));
    EXPECT_FLOAT_EQ(back.buttons.at("gas").size, 1.25f);
    EXPECT_FALSE(back.buttons.at("left").centre);
    EXPECT_FLOAT_EQ(back.buttons.at("left").size, 0.8f);

    game::resetTouchLayout(TouchPad::Layout::Driving);
    // Reset writes the shipped values instead of removing the keys, as a missing key would read -1
    // here. Loading then finds them equal to the defaults and lists no buttons.
    EXPECT_EQ(st.getInt("touch_drive_gas_x", -1), 1170);
    EXPECT_EQ(st.getInt("touch_drive_gas_size", -1), 100);
    EXPECT_TRUE(game::loadTouchLayout(TouchPad::Layout::Driving).buttons.empty());
    EXPECT_EQ(game::setting(game::Setting::TouchOpacity), 90) << "the options are not places";
}

TEST(TouchLayoutStore, DamagedValuesReadAsTheDefaultWithOneErrorEach) {
    struct Case {
        const char* key;
        int32_t value;
    };
    // Each value lies outside its range, mostly by one: x runs from 0 to 1280, y from 0 to 720 and
    // size from 60 to 160.
    const Case bad[] = {{"touch_foot_fire_x", -5},   {"touch_foot_fire_y", 721},
                        {"touch_foot_aim_size", 59}, {"touch_foot_aim_size", 161},
                        {"touch_foot_jump_x", 1281}, {"touch_foot_jump_size", -2147483647}};
    for (const Case& c : bad) {
        // A new game for each row, so the damaged key of one row is not reported again in the
        // next.
        TestGame g;
        store::settings().setInt(c.key, c.value);
        LogRecorder log;
        const TouchLayout placed = game::loadTouchLayout(TouchPad::Layout::OnFoot);
        game::loadTouchLayout(TouchPad::Layout::OnFoot); // read every frame: told once
        ASSERT_EQ(log.errors().size(), 1u) << c.key << " = " << c.value;
        EXPECT_NE(log.errors()[0].find(c.key), std::string::npos) << log.errors()[0];
        // A damaged value counts as not placed at all, so the button is left out rather than
        // listed with a default.
        EXPECT_TRUE(placed.buttons.empty()) << c.key << " = " << c.value;
    }
    TestGame g;
    auto& st = store::settings();
    // The edges of each range are values like any other.
    st.setInt("touch_foot_fire_x", 0);
    st.setInt("touch_foot_aim_size", 160);
    const TouchLayout edges = game::loadTouchLayout(TouchPad::Layout::OnFoot);
    // Only x was stored, so y is filled in from the button's default of 165.
    EXPECT_EQ(edges.buttons.at("fire").centre, math::Vec2(0, 165));
    EXPECT_FLOAT_EQ(edges.buttons.at("aim").size, 1.6f);
}

} // namespace
} // namespace rl::test
