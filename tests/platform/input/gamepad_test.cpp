// The game controller's mapping onto what the keyboard feeds: on foot and
// driving, the dead zones, the look rate and the buttons held across a switch.
#include "platform/input/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace rl::input {
namespace {

using G = GamepadMap;

G::State pressed(G::Button b) {
    G::State s;
    s.buttons[b] = true;
    return s;
}

TEST(Gamepad, EachButtonHoldsTheKeyboardsNameAndCodeOnFootAndDriving) {
    struct Case {
        G::Button button;
        bool driving;
        std::string name; // "" for none
        int key;          // 0 for none
    };
    const std::vector<Case> cases = {
        {G::X, false, "Reload", 'r'},       {G::A, false, "Jump", ' '},     {G::B, false, "Crouch", 'c'},
        {G::Y, false, "Weapon", 9},          {G::RightShoulder, false, "Use", 'e'},
        {G::LeftShoulder, false, "Grenade", 'g'}, {G::RightStick, false, "Camera", 'v'},
        {G::Start, false, "Pause", 27},     {G::Back, false, "", 105},      {G::LeftStick, false, "Sprint", 0},
        {G::A, true, "Handbrake", 0},       {G::Y, true, "", 99},           {G::B, true, "", 105},
        {G::Start, true, "Pause", 27},      {G::X, true, "", 0},            {G::RightShoulder, true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.button) + (c.driving ? " driving" : " on foot"));
        G map;
        map.update(G::State{}, c.driving, 0.016f);
        const G::Frame f = map.update(pressed(c.button), c.driving, 0.016f);
        if (c.name.empty())
            EXPECT_TRUE(f.buttons.empty());
        else
            EXPECT_EQ(f.buttons, std::vector<std::string>{c.name});
        if (c.key)
            EXPECT_EQ(f.keys, std::vector<int>{c.key});
        else
            EXPECT_TRUE(f.keys.empty());
        for (const std::string& n : f.buttons)
            EXPECT_NE(std::find(G::buttonNames().begin(), G::buttonNames().end(), n), G::buttonNames().end());
        for (int k : f.keys)
            EXPECT_NE(std::find(G::keyCodes().begin(), G::keyCodes().end(), k), G::keyCodes().end());
    }
}

TEST(Gamepad, SticksAndTriggersOnFoot) {
    G map;
    G::State s;
    // Inside the dead zone nothing moves or looks; a worn stick resting off centre stays still.
    s.axes[G::LeftX] = 0.15f;
    s.axes[G::LeftY] = -0.1f;
    s.axes[G::RightX] = -0.19f;
    G::Frame f = map.update(s, false, 0.016f);
    EXPECT_EQ(f.horizontal, 0.0f);
    EXPECT_EQ(f.vertical, 0.0f);
    EXPECT_EQ(f.look, math::Vec2(0.0f));

    // Pushed up (SDL's y is negative) walks forward, right strafes right; full travel reads 1.
    s.axes[G::LeftX] = 1.0f;
    s.axes[G::LeftY] = 0.0f;
    EXPECT_FLOAT_EQ(map.update(s, false, 0.016f).horizontal, 1.0f);
    s.axes[G::LeftX] = 0.0f;
    s.axes[G::LeftY] = -1.0f;
    EXPECT_FLOAT_EQ(map.update(s, false, 0.016f).vertical, 1.0f);
    // Diagonal: the length stays at most 1.
    s.axes[G::LeftX] = 1.0f;
    f = map.update(s, false, 0.016f);
    EXPECT_LE(f.horizontal * f.horizontal + f.vertical * f.vertical, 1.0f + 1e-5f);
    EXPECT_GT(f.horizontal, 0.6f);

    // The look is a rate: twice the frame time, twice the turn; pulling down looks down.
    s = G::State{};
    s.axes[G::RightX] = 1.0f;
    s.axes[G::RightY] = 1.0f;
    const G::Frame a = map.update(s, false, 0.01f), b = map.update(s, false, 0.02f);
    EXPECT_GT(a.look.x, 0.0f);
    EXPECT_LT(a.look.y, 0.0f);
    EXPECT_NEAR(b.look.x, 2 * a.look.x, 1e-5f);
    // Full right stick alone: kLookPerSecond per second.
    s.axes[G::RightY] = 0.0f;
    EXPECT_NEAR(map.update(s, false, 1.0f).look.x, G::kLookPerSecond, 1e-3f);
    // Half-way past the dead zone turns a quarter as fast: fine aim near the centre.
    s.axes[G::RightX] = G::kStickDeadZone + (1 - G::kStickDeadZone) * 0.5f;
    EXPECT_NEAR(map.update(s, false, 1.0f).look.x, G::kLookPerSecond * 0.25f, 1e-3f);
    // A frame time that is not a number turns nothing.
    EXPECT_EQ(map.update(s, false, std::nanf("")).look, math::Vec2(0.0f));

    // Triggers: fire and aim from kTriggerPress on, not a light touch.
    s = G::State{};
    s.axes[G::TriggerRight] = 0.3f;
    s.axes[G::TriggerLeft] = 0.9f;
    f = map.update(s, false, 0.016f);
    EXPECT_FALSE(f.held("Fire"));
    EXPECT_TRUE(f.held("Aim"));
    s.axes[G::TriggerRight] = 1.0f;
    EXPECT_TRUE(map.update(s, false, 0.016f).held("Fire"));
}

TEST(Gamepad, DrivingPedalsSteerAndNoLook) {
    G map;
    G::State s;
    s.axes[G::TriggerRight] = 1.0f;
    s.axes[G::RightX] = 1.0f;
    s.axes[G::LeftX] = -1.0f;
    s.axes[G::LeftY] = -1.0f; // pushing the stick forward is no gas
    map.update(G::State{}, true, 0.016f);
    G::Frame f = map.update(s, true, 0.016f);
    EXPECT_FLOAT_EQ(f.vertical, 1.0f);
    EXPECT_LT(f.horizontal, -0.6f);
    EXPECT_EQ(f.look, math::Vec2(0.0f));
    EXPECT_FALSE(f.held("Fire"));
    // Both pedals: they cancel; the brake alone reverses; light pressure inside the dead zone is none.
    s.axes[G::TriggerLeft] = 1.0f;
    EXPECT_FLOAT_EQ(map.update(s, true, 0.016f).vertical, 0.0f);
    s.axes[G::TriggerRight] = 0.05f;
    EXPECT_FLOAT_EQ(map.update(s, true, 0.016f).vertical, -1.0f);
    // The pedals are analog: half a pull, about half gas.
    s.axes[G::TriggerLeft] = 0.0f;
    s.axes[G::TriggerRight] = 0.54f;
    EXPECT_NEAR(map.update(s, true, 0.016f).vertical, 0.5f, 0.01f);
}

TEST(Gamepad, AButtonHeldThroughASwitchCountsOnlyOnceReleased) {
    G map;
    map.update(G::State{}, true, 0.016f);
    // B gets out of the truck; still held on foot, it does not crouch.
    G::State s = pressed(G::B);
    s.axes[G::TriggerRight] = 1.0f; // and the gas pedal does not fire
    EXPECT_TRUE(map.update(s, true, 0.016f).key(105));
    G::Frame f = map.update(s, false, 0.016f);
    EXPECT_TRUE(f.buttons.empty());
    EXPECT_TRUE(f.keys.empty());
    // Let go and press again: crouch.
    map.update(G::State{}, false, 0.016f);
    f = map.update(pressed(G::B), false, 0.016f);
    EXPECT_TRUE(f.held("Crouch"));
    EXPECT_TRUE(f.key('c'));
    // A button pressed after the switch counts at once.
    G other;
    other.update(G::State{}, true, 0.016f);
    other.update(G::State{}, false, 0.016f);
    EXPECT_TRUE(other.update(pressed(G::A), false, 0.016f).held("Jump"));
}

} // namespace
} // namespace rl::input
