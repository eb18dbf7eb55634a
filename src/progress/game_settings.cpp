/*
 * Keeps the player's options and key bindings as integers in the settings store and hands them out
 * within their limits. Two constant tables give each one its store key and default. Reads go
 * through setting() and keyBinding(), which replace an unusable stored value with the default,
 * without rewriting it; writes are clamped or refused. Nothing is cached, so a change shows at the
 * next read.
 */
#include "progress/game_settings.h"

#include "platform/core/log.h"
#include "platform/store/settings_store.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace rl::game {

namespace {

// Rows must stand in the order of the Setting values, because settingInfo() uses the value as an
// index. The numbers are minimum, maximum, default and step; limits of 0 and 1 make a row an
// on/off switch for stepSetting() and settingText(). Changing a store key leaves the player's
// saved value behind under the old one.
const std::vector<SettingInfo> kTable = {
    {Setting::LookTouch, "opt_look_touch", "Touch look speed", 20, 300, 100, 10, "%"},
    {Setting::LookMouse, "opt_look_mouse", "Mouse look speed", 20, 300, 100, 10, "%"},
    {Setting::LookGamepad, "opt_look_pad", "Gamepad look speed", 20, 300, 100, 10, "%"},
    {Setting::InvertY, "opt_invert_y", "Invert look up/down", 0, 1, 0, 1, ""},
    {Setting::FieldOfView, "opt_fov", "Field of view", 55, 90, 65, 5, " deg"},
    {Setting::AimAssist, "opt_aim_assist", "Aim assist (touch, gamepad)", 0, 1, 1, 1, ""},
    {Setting::MasterVolume, "opt_vol_master", "Master volume", 0, 100, 100, 10, "%"},
    {Setting::MusicVolume, "opt_vol_music", "Music volume", 0, 100, 70, 10, "%"},
    {Setting::EffectsVolume, "opt_vol_effects", "Effects volume", 0, 100, 100, 10, "%"},
    {Setting::TouchOpacity, "opt_touch_opacity", "Touch controls opacity", 20, 100, 70, 10, "%"},
    {Setting::LeftHanded, "opt_left_handed", "Left-handed controls", 0, 1, 0, 1, ""},
    {Setting::ResolutionScale, "opt_res_scale", "Resolution scale", 50, 100, 100, 10, "%"},
    {Setting::BatteryMode, "opt_battery", "Battery saver (30 fps)", 0, 1, 0, 1, ""},
    {Setting::Shadows, "opt_shadows", "Shadows", 0, 1, 1, 1, ""},
};

// SDL key codes: letters and digits are their lower-case characters; the
// rest sit at 0x40000000 plus the scan code.
constexpr int32_t kScan = 0x40000000;
constexpr int32_t kEscape = 27;
constexpr int32_t kLeftShift = kScan | 0xE1;

// The first string becomes part of the store key, so changing it loses saved bindings. The last
// number is the action's fixed code, which stays the same when the player binds another key: jump
// moved to 'k' still has the code ' '.
const std::vector<KeyAction> kActions = {
    {"forward", "Move forward", 'w', "", 'w'},
    {"back", "Move back", 's', "", 's'},
    {"left", "Move left", 'a', "", 'a'},
    {"right", "Move right", 'd', "", 'd'},
    {"jump", "Jump / handbrake", ' ', "Jump", ' '},
    {"crouch", "Crouch / truck view", 'c', "Crouch", 'c'},
    {"prone", "Prone", 'z', "Prone", 'z'},
    {"sprint", "Sprint", kLeftShift, "Sprint", kLeftShift},
    {"reload", "Reload / restart", 'r', "Reload", 'r'},
    {"use", "Use", 'e', "Use", 'e'},
    {"camera", "Camera view", 'v', "Camera", 'v'},
    {"lean_left", "Lean left", 'q', "LeanLeft", 'q'},
    {"lean_right", "Lean right", 'x', "LeanRight", 'x'},
    {"weapon", "Swap weapon", '\t', "Weapon", '\t'},
    {"grenade", "Grenade", 'g', "Grenade", 'g'},
    {"melee", "Melee", 'b', "Melee", 'b'},
    {"truck", "Get in / out of the truck", 'i', "", 'i'},
};

// Each damaged key and value is told once a run.
void reportOnce(const std::string& key, int32_t value, const std::string& fallback) {
    // The lock covers only the set, not the logging. The value is part of the entry, so the same
    // key is told again if it later holds a different bad value.
    static std::mutex m;
    static std::set<std::pair<std::string, int32_t>> told;
    {
        std::lock_guard lock(m);
        if (!told.emplace(key, value).second) return;
    }
    core::log::error("settings: '" + key + "' holds " + std::to_string(value) + ", out of its range; using " +
                     fallback);
}

bool validKey(int64_t key) {
    // Printable characters, tab, enter and backspace, or a scan-code key; never Escape.
    if (key == kEscape || key <= 0) return false;
    // Below 128 this lets through 32 to 127 and the three control keys named here.
    if (key < 128) return key >= ' ' || key == '\t' || key == '\r' || key == '\b';
    // Allows 0x40000001 to 0x400001FF; everything from 128 up to 0x40000000 itself is refused.
    return key > kScan && key <= (kScan | 0x1FF);
}

std::string bindingKey(const KeyAction& a) { return std::string("key_") + a.id; }

} // namespace

const std::vector<SettingInfo>& settingsTable() { return kTable; }

const SettingInfo& settingInfo(Setting s) {
    const auto i = static_cast<size_t>(s);
    // A value beyond the table gets the first row rather than a read past the end; a negative one
    // turns into a huge index and ends up there too.
    return i < kTable.size() ? kTable[i] : kTable.front();
}

int32_t setting(Setting s) {
    const SettingInfo& info = settingInfo(s);
    const int32_t v = store::settings().getInt(info.key, info.def);
    // A stored field of view of 40 lies below 55, so callers get 65 while the store keeps 40 until
    // something writes it.
    if (v >= info.min && v <= info.max) return v;
    reportOnce(info.key, v, "the default, " + std::to_string(info.def));
    return info.def;
}

void setSetting(Setting s, int64_t value) {
    const SettingInfo& info = settingInfo(s);
    // Clamping happens in 64 bits, before the cast, so a huge value lands on the limit instead of
    // wrapping. A field of view of 200 is stored as 90.
    store::settings().setInt(info.key, static_cast<int32_t>(std::clamp<int64_t>(value, info.min, info.max)));
}

void stepSetting(Setting s, int steps) {
    const SettingInfo& info = settingInfo(s);
    // A switch flips on any non-zero count, whatever its sign or size, so stepping either way
    // never sticks at an end.
    if (info.min == 0 && info.max == 1) {
        if (steps != 0) setSetting(s, 1 - setting(s));
        return;
    }
    // Both operands are widened first so the product cannot overflow. Two steps from a field of
    // view of 65 give 75; one step up from 90 gives 95, which setSetting() brings back to 90.
    setSetting(s, int64_t{setting(s)} + int64_t{steps} * info.step);
}

std::string settingText(Setting s) {
    const SettingInfo& info = settingInfo(s);
    const int32_t v = setting(s);
    if (info.min == 0 && info.max == 1) return v ? "On" : "Off";
    return std::to_string(v) + info.unit;
}

// Divides by 100 whatever the unit, so it suits the percent rows: a music volume of 70 gives 0.7.
float settingFactor(Setting s) { return static_cast<float>(setting(s)) / 100.0f; }

// Writes the defaults key by key instead of clearing the store, so whatever else is kept there
// survives.
void resetSettings() {
    auto& st = store::settings();
    for (const SettingInfo& info : kTable)
        st.setInt(info.key, info.def);
    for (const KeyAction& a : kActions)
        st.setInt(bindingKey(a), a.defaultKey);
}

const std::vector<KeyAction>& keyActions() { return kActions; }

const KeyAction* keyAction(std::string_view id) {
    for (const KeyAction& a : kActions)
        if (id == a.id) return &a;
    return nullptr;
}

// The check guards against a damaged store, since setKeyBinding() itself refuses such keys.
int32_t keyBinding(const KeyAction& action) {
    const std::string key = bindingKey(action);
    const int32_t v = store::settings().getInt(key, action.defaultKey);
    if (validKey(v)) return v;
    reportOnce(key, v, "the default key, " + keyName(action.defaultKey));
    return action.defaultKey;
}

// Swaps keys rather than leaving two actions on one. With forward on 'w' and back on 's', binding
// forward to 's' first gives 'w' to back, then 's' to forward. An invalid key returns false and
// changes nothing.
bool setKeyBinding(const KeyAction& action, int32_t key) {
    if (!validKey(key)) return false;
    // Read before any write, and through keyBinding(), so a damaged stored value is never passed
    // on to the other action; its default is.
    const int32_t old = keyBinding(action);
    if (old == key) return true;
    auto& st = store::settings();
    for (const KeyAction& other : kActions)
        if (&other != &action && keyBinding(other) == key) st.setInt(bindingKey(other), old);
    st.setInt(bindingKey(action), key);
    return true;
}

// Asks the store for each action in turn, so a rebinding works at once. If two actions share a
// key, the earlier one in the table wins. Escape always gives null, since no binding can hold it.
const KeyAction* actionForKey(int32_t key) {
    for (const KeyAction& a : kActions)
        if (keyBinding(a) == key) return &a;
    return nullptr;
}

// Compares the fixed codes, not the current bindings, so rebinding a key does not change the
// answer.
bool isActionCode(int32_t code) {
    for (const KeyAction& a : kActions)
        if (a.code == code) return true;
    return false;
}

// The named keys are looked up first; then printable characters stand for themselves, with letters
// in upper case, so 'w' shows as "W". A key that fits no case still gets a text with its number,
// so the result is never empty.
std::string keyName(int32_t key) {
    static const std::map<int32_t, const char*> named = {
        {' ', "Space"},
        {'\t', "Tab"},
        {'\r', "Enter"},
        {'\b', "Backspace"},
        {kEscape, "Escape"},
        {kScan | 0xE0, "Left Ctrl"},
        {kScan | 0xE1, "Left Shift"},
        {kScan | 0xE2, "Left Alt"},
        {kScan | 0xE4, "Right Ctrl"},
        {kScan | 0xE5, "Right Shift"},
        {kScan | 0xE6, "Right Alt"},
        {kScan | 0x39, "Caps Lock"},
        {kScan | 0x4F, "Right"},
        {kScan | 0x50, "Left"},
        {kScan | 0x51, "Down"},
        {kScan | 0x52, "Up"},
        {kScan | 0x49, "Insert"},
        {kScan | 0x4A, "Home"},
        {kScan | 0x4B, "Page Up"},
        {kScan | 0x4D, "End"},
        {kScan | 0x4E, "Page Down"},
    };
    if (auto it = named.find(key); it != named.end()) return it->second;
    if (key > ' ' && key < 127) {
        char c = static_cast<char>(key);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return std::string(1, c);
    }
    // The twelve scan codes from 0x3A to 0x45 are consecutive, so the offset gives the number:
    // 0x3C is 2 past the first, plus 1, hence "F3".
    if (key >= (kScan | 0x3A) && key <= (kScan | 0x45)) return "F" + std::to_string(key - (kScan | 0x3A) + 1);
    if (key == 127) return "Delete";
    return "Key " + std::to_string(key);
}

} // namespace rl::game
