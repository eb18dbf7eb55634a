// progress/game_settings: the player's options (look, sound, touch, graphics,
// keys) in the settings store, each under its own key (docs/settings.md).
//
// Values are whole numbers. Every read goes to the store's in-memory copy, so
// a change is seen by the next reader at once, with no reload step. A stored
// value outside its range (a damaged file, an older build) reads as the
// default and is reported once per run, key and value; the stored value is
// left as it is until the player sets that option again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rl::game {

enum class Setting : int {
    LookTouch,      // percent of the rig's look speed for a finger
    LookMouse,      // percent for the mouse
    LookGamepad,    // percent for a game controller's right stick
    InvertY,        // 0 / 1
    FieldOfView,    // degrees, unzoomed
    AimAssist,      // 0 / 1: the slowdown near a soldier, for touch and game controllers
    MasterVolume,   // percent
    MusicVolume,    // percent
    EffectsVolume,  // percent
    TouchOpacity,   // percent: how opaque the on-screen controls are
    LeftHanded,     // 0 / 1: the on-screen controls mirrored left to right
    ResolutionScale, // percent of the window's pixels the 3D world is drawn at
    BatteryMode,    // 0: frames capped at 60 per second; 1: at 30
    Shadows,        // 0 / 1: the sun's shadows
    Count
};

struct SettingInfo {
    Setting id;
    const char* key;   // the store key
    const char* label; // as the settings screen shows it
    int32_t min, max, def;
    int32_t step;      // what one press of - or + changes
    const char* unit;  // "%", " deg" or "" (a switch shows Off / On)
};

// Every option, in the settings screen's order.
const std::vector<SettingInfo>& settingsTable();
const SettingInfo& settingInfo(Setting s);

// The stored value, or the default (reported once) when out of range.
int32_t setting(Setting s);
// Stores `value` kept within the range.
void setSetting(Setting s, int64_t value);
// One press: `steps` steps up (negative: down), within the range; a switch flips.
void stepSetting(Setting s, int steps);
// The value as the screen shows it: "120%", "70 deg", "On".
std::string settingText(Setting s);
// A percent option as a factor (100 -> 1.0).
float settingFactor(Setting s);
// Every option and key binding back to its default (other keys of the store stay).
void resetSettings();

// ---- Key bindings ----

// What a keyboard key can be bound to. Escape (and the phone's back key)
// always pause and go back: it is not an action, so no binding can lose it.
struct KeyAction {
    const char* id;     // store key "key_<id>"
    const char* label;  // as the controls screen shows it
    int32_t defaultKey; // SDL key code
    const char* button; // the input button it holds, or "" (movement, the truck)
    int32_t code;       // the key code the game reads for it (that of its default key)
};
const std::vector<KeyAction>& keyActions();
// The action with `id`, or null.
const KeyAction* keyAction(std::string_view id);
// The key bound to `action` (its default when unset or damaged; reported once).
int32_t keyBinding(const KeyAction& action);
// Binds `key` to `action`; an action that held `key` takes `action`'s old key,
// so no key does two things and every action keeps a key. Escape and key
// codes outside SDL's range are refused (false, nothing changes).
bool setKeyBinding(const KeyAction& action, int32_t key);
// The action a key is bound to, or null.
const KeyAction* actionForKey(int32_t key);
// Whether `code` is the game code of some action: such a key, if no longer
// bound to that action, must not reach the game under its old meaning.
bool isActionCode(int32_t code);
// A key's name for the screen: "W", "Space", "Left Shift", "F5", "Key 1234".
std::string keyName(int32_t key);

} // namespace rl::game
