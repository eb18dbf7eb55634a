// progress/touch_layout_store: where the player placed the on-screen controls,
// in the settings store (docs/controls.md lists the keys).
//
// Each moved or resized button of a layout has three keys,
// "touch_<foot|drive>_<button key>_x", "_y" (canvas units, right-handed) and
// "_size" (percent of its default size); a button without them stands where it
// ships. The opacity and the left-handed switch are options of their own
// (game::Setting::TouchOpacity, LeftHanded). A stored value out of its range
// reads as the default, reported once per run, key and value.
#pragma once

#include "platform/input/input.h"

#include <string>
#include <string_view>

namespace rl::game {

// The store key of one value ("x", "y" or "size") of a layout's button: "touch_foot_reload_x".
std::string touchLayoutKey(input::TouchPad::Layout layout, std::string_view buttonKey, std::string_view value);

// The stored layout: the placed buttons, the opacity and the left-handed switch. Reads the
// store's in-memory copy, so it is cheap enough to call every frame.
input::TouchLayout loadTouchLayout(input::TouchPad::Layout layout);

// Stores `placed`'s centres (rounded to whole units) and sizes (whole percents), the opacity and
// the switch; a button `placed` does not name goes back to its default.
void saveTouchLayout(input::TouchPad::Layout layout, const input::TouchLayout& placed);

// Every button of `layout` back to its default centre and size; the options stay.
void resetTouchLayout(input::TouchPad::Layout layout);

} // namespace rl::game
