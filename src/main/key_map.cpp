/*
 * A key goes through fixed stages: Escape, the player's bindings, the built-in alternates, then
 * its own code. The first stage that matches returns, so a binding on F or an arrow hides the
 * alternate. Key bindings and look options are looked up on each call, with nothing cached here.
 */
#include "main/key_map.h"

#include "progress/game_settings.h"

#include <string_view>

namespace rl::main {

KeyHold translateKey(int32_t key) {
    KeyHold hold;
    if (key == kKeyEscape) {
        hold.button = "Pause";
        hold.code = kKeyEscape;
        return hold;
    }
    if (const game::KeyAction* action = game::actionForKey(key)) {
        hold.button = action->button;
        hold.code = action->code;
        const std::string_view id = action->id;
        // The four movement actions also drive an axis; for other ids both axes stay 0.
        if (id == "forward") hold.moveY = 1;
        if (id == "back") hold.moveY = -1;
        if (id == "left") hold.moveX = -1;
        if (id == "right") hold.moveX = 1;
        return hold;
    }
    // Alternates, while the player has not given these keys another job.
    hold.code = key;
    // The code is already set, so Up gives moveY 1 with code 0x40000052. These cases return before
    // the action-code test below.
    switch (key) {
    case kKeyUp:
        hold.moveY = 1;
        return hold;
    case kKeyDown:
        hold.moveY = -1;
        return hold;
    case kKeyLeft:
        hold.moveX = -1;
        return hold;
    case kKeyRight:
        hold.moveX = 1;
        return hold;
    case 'f':
        hold.button = "Use";
        return hold;
    case kKeyRightShift:
        hold.button = "Sprint";
        return hold;
    default:
        break;
    }
    // A rebound action's old key must not keep its old meaning under its code.
    if (game::isActionCode(key)) return KeyHold{};
    return hold;
}

math::Vec2 scaleLook(LookSource source, math::Vec2 look) {
    const game::Setting speed = source == LookSource::Mouse   ? game::Setting::LookMouse
                                : source == LookSource::Touch ? game::Setting::LookTouch
                                                              : game::Setting::LookGamepad;
    look *= game::settingFactor(speed);
    // Only y flips, after scaling: (2, 3) at factor 2 becomes (4, -6).
    if (game::setting(game::Setting::InvertY) == 1) look.y = -look.y;
    return look;
}

} // namespace rl::main
