// The window's keys follow the player's bindings; the look speed follows its device's option.
#include "main/key_map.h"
#include "support/test_game.h"

#include "progress/game_settings.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

using main::KeyHold;
using main::translateKey;

KeyHold hold(std::string button, int32_t code, int x = 0, int y = 0) { return KeyHold{std::move(button), code, x, y}; }

const game::KeyAction& action(const char* id) {
    const game::KeyAction* a = game::keyAction(id);
    EXPECT_NE(a, nullptr) << id;
    return *a;
}

TEST(KeyMap, TheDefaultKeysHoldTheirButtonsAndCodes) {
    TestGame g;
    struct Case {
        int32_t key;
        KeyHold expected;
    };
    const Case cases[] = {
        {'w', hold("", 'w', 0, 1)},
        {'s', hold("", 's', 0, -1)},
        {'a', hold("", 'a', -1, 0)},
        {'d', hold("", 'd', 1, 0)},
        {' ', hold("Jump", ' ')},
        {'c', hold("Crouch", 'c')},
        {'i', hold("", 'i')},
        {0x400000E1, hold("Sprint", 0x400000E1)},
        {'\t', hold("Weapon", '\t')},
        {27, hold("Pause", 27)},
        {main::kKeyUp, hold("", main::kKeyUp, 0, 1)},
        {main::kKeyLeft, hold("", main::kKeyLeft, -1, 0)},
        {'f', hold("Use", 'f')},
        {main::kKeyRightShift, hold("Sprint", main::kKeyRightShift)},
        {'3', hold("", '3')},
        {'k', hold("", 'k')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translateKey(c.key), c.expected) << game::keyName(c.key);
}

TEST(KeyMap, AReboundKeyFollowsItsActionAndTheOldKeyFallsSilent) {
    TestGame g;
    // The truck on T: T sends the truck's 105, I sends nothing at all.
    ASSERT_TRUE(game::setKeyBinding(action("truck"), 't'));
    EXPECT_EQ(translateKey('t'), hold("", 'i'));
    EXPECT_EQ(translateKey('i'), KeyHold{});
    // Forward on the up arrow: it walks under W's code, and W is silent.
    ASSERT_TRUE(game::setKeyBinding(action("forward"), main::kKeyUp));
    EXPECT_EQ(translateKey(main::kKeyUp), hold("", 'w', 0, 1));
    EXPECT_EQ(translateKey('w'), KeyHold{});
    // Use on F: the alternate gives way to the binding, and E is silent.
    ASSERT_TRUE(game::setKeyBinding(action("use"), 'f'));
    EXPECT_EQ(translateKey('f'), hold("Use", 'e'));
    EXPECT_EQ(translateKey('e'), KeyHold{});
    // F taken by something else is that and no longer Use.
    ASSERT_TRUE(game::setKeyBinding(action("grenade"), 'f'));
    EXPECT_EQ(translateKey('f'), hold("Grenade", 'g'));
    // Escape cannot be bound away from pausing.
    EXPECT_FALSE(game::setKeyBinding(action("jump"), 27));
    EXPECT_EQ(translateKey(27), hold("Pause", 27));
}

TEST(KeyMap, ASwapTradesBothMeanings) {
    TestGame g;
    ASSERT_TRUE(game::setKeyBinding(action("jump"), 'c')); // C was Crouch: Crouch takes Space
    EXPECT_EQ(translateKey('c'), hold("Jump", ' '));
    EXPECT_EQ(translateKey(' '), hold("Crouch", 'c'));
    ASSERT_TRUE(game::setKeyBinding(action("left"), 'd'));
    EXPECT_EQ(translateKey('d'), hold("", 'a', -1, 0));
    EXPECT_EQ(translateKey('a'), hold("", 'd', 1, 0));
    game::resetSettings();
    EXPECT_EQ(translateKey('c'), hold("Crouch", 'c'));
}

TEST(KeyMap, EachDeviceLooksAtItsOwnSpeedAndInvertFlipsY) {
    TestGame g;
    game::setSetting(game::Setting::LookMouse, 50);
    game::setSetting(game::Setting::LookTouch, 200);
    const math::Vec2 in(2.0f, 1.0f);
    EXPECT_EQ(main::scaleLook(main::LookSource::Mouse, in), math::Vec2(1.0f, 0.5f));
    EXPECT_EQ(main::scaleLook(main::LookSource::Touch, in), math::Vec2(4.0f, 2.0f));
    EXPECT_EQ(main::scaleLook(main::LookSource::Gamepad, in), in) << "its default, 100 %";
    game::setSetting(game::Setting::InvertY, 1);
    EXPECT_EQ(main::scaleLook(main::LookSource::Mouse, in), math::Vec2(1.0f, -0.5f));
    EXPECT_EQ(main::scaleLook(main::LookSource::Gamepad, in), math::Vec2(2.0f, -1.0f));
}

} // namespace
} // namespace rl::test
