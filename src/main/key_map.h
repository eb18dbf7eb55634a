// main/key_map: what a keyboard key does in the window, from the player's key
// bindings (game::keyActions, game::keyBinding), and how fast each device looks.
//
// Pure functions over the settings store, with no SDL, so they are tested
// without a window. Key values are SDL key codes: a letter is its lower-case
// character, other keys 0x40000000 plus their scan code.
#pragma once

#include "platform/math/math.h"

#include <cstdint>
#include <string>

namespace rl::main {

inline constexpr int32_t kKeyEscape = 27;
inline constexpr int32_t kKeyRight = 0x4000004F, kKeyLeft = 0x40000050, kKeyDown = 0x40000051, kKeyUp = 0x40000052;
inline constexpr int32_t kKeyRightShift = 0x400000E5;

// What one key holds while it is down.
struct KeyHold {
    std::string button;       // the named button ("Jump"), empty for none
    int32_t code = 0;         // the key code the game reads (GetKey), 0 for none
    int moveX = 0, moveY = 0; // -1, 0 or 1 on "Horizontal" (right) and "Vertical" (forward)
    bool operator==(const KeyHold&) const = default;
};

// What `key` holds now. Escape pauses (the Pause button and 27), whatever the
// bindings. A key bound to an action holds that action's button and the
// action's own code, so code reading 105 for the truck follows the binding. A
// key that is some action's default but is bound to nothing sends nothing. The
// arrows move, F uses and Right Shift sprints while they are bound to nothing;
// every other key holds its own code.
KeyHold translateKey(int32_t key);

enum class LookSource { Mouse, Touch, Gamepad };
// `look` ("Mouse X", "Mouse Y" input) scaled by the source's look speed option
// and with y negated while the invert option is on.
math::Vec2 scaleLook(LookSource source, math::Vec2 look);

} // namespace rl::main
