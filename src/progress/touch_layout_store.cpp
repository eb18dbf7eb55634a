/*
 * Converts button places and sizes between the store's whole numbers and the float layout the
 * controls use. Loading and saving both walk the shipped buttons and build the same three keys for
 * each, so a name that is not shipped is neither read nor written. Opacity and the left-handed
 * switch go through the options instead, which both layouts share: saving one layout sets them for
 * the other too.
 */
#include "progress/touch_layout_store.h"

#include "platform/core/log.h"
#include "platform/store/settings_store.h"
#include "progress/game_settings.h"

#include <climits>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>

namespace rl::game {

namespace {

using input::TouchLayout;
using input::TouchPad;

// Marks "no such key". It lies below the ranges read here, which start at 0 or at the smallest
// size, so it cannot hide a usable value.
constexpr int32_t kAbsent = INT32_MIN;

// Each damaged key and value is told once a run: the controls read the store every frame.
void reportOnce(const std::string& key, int32_t value, int32_t fallback) {
    static std::mutex m;
    static std::set<std::pair<std::string, int32_t>> told;
    {
        std::lock_guard lock(m);
        // emplace fails for a pair already told. The lock covers just the set; the message is
        // logged after it is released.
        if (!told.emplace(key, value).second) return;
    }
    core::log::error("touch layout: '" + key + "' holds " + std::to_string(value) + ", out of its range; using " +
                     std::to_string(fallback));
}

// The stored value within min..max, `fallback` when absent or damaged.
int32_t read(const std::string& key, int32_t min, int32_t max, int32_t fallback) {
    const int32_t v = store::settings().getInt(key, kAbsent);
    if (v == kAbsent) return fallback;
    if (v >= min && v <= max) return v;
    reportOnce(key, v, fallback);
    return fallback;
}

int32_t whole(float v) { return static_cast<int32_t>(std::lround(v)); }

int32_t percent(float size) {
    // The finite test comes before the clamp because a NaN would pass through std::clamp. A NaN or
    // infinite size counts as 1.0, giving 100.
    return whole(std::clamp(std::isfinite(size) ? size : 1.0f, TouchLayout::kMinSize, TouchLayout::kMaxSize) * 100.0f);
}

// Writes `value` under `key`; where the key is not stored and `value` is its default, writes nothing,
// so a fresh store stays free of keys that say "as shipped".
void write(const std::string& key, int32_t value, int32_t def) {
    auto& st = store::settings();
    // A key that is already stored must still take the default: with size 130 stored, going back
    // to 100 writes 100, while with no key nothing is written.
    if (value == def && st.getInt(key, kAbsent) == kAbsent) return;
    if (st.getInt(key, kAbsent) != value) st.setInt(key, value);
}

} // namespace

std::string touchLayoutKey(TouchPad::Layout layout, std::string_view buttonKey, std::string_view value) {
    std::string key = layout == TouchPad::Layout::Driving ? "touch_drive_" : "touch_foot_";
    key += buttonKey;
    key += '_';
    key += value;
    return key;
}

TouchLayout loadTouchLayout(TouchPad::Layout layout) {
    TouchLayout placed;
    placed.opacity = settingFactor(Setting::TouchOpacity);
    placed.leftHanded = setting(Setting::LeftHanded) == 1;
    for (const TouchPad::Button& b : TouchPad::defaultButtons(layout)) {
        const std::string name = TouchPad::buttonKey(b.label);
        const int32_t dx = whole(b.centre.x), dy = whole(b.centre.y);
        const int32_t x = read(touchLayoutKey(layout, name, "x"), 0, whole(TouchPad::kWidth), dx);
        const int32_t y = read(touchLayoutKey(layout, name, "y"), 0, whole(TouchPad::kHeight), dy);
        const int32_t size = read(touchLayoutKey(layout, name, "size"), percent(TouchLayout::kMinSize),
                                  percent(TouchLayout::kMaxSize), 100);
        // A button at its defaults gets no entry. One that is only resized gets an entry with its
        // centre left unset: a stored size of 120 alone gives size 1.2 and no centre.
        if (x == dx && y == dy && size == 100) continue;
        TouchLayout::Place& place = placed.buttons[name];
        if (x != dx || y != dy) place.centre = math::Vec2(static_cast<float>(x), static_cast<float>(y));
        place.size = static_cast<float>(size) / 100.0f;
    }
    return placed;
}

void saveTouchLayout(TouchPad::Layout layout, const TouchLayout& placed) {
    for (const TouchPad::Button& b : TouchPad::defaultButtons(layout)) {
        const std::string name = TouchPad::buttonKey(b.label);
        const int32_t dx = whole(b.centre.x), dy = whole(b.centre.y);
        // Starting from the defaults covers a button that is not named, and one whose centre is
        // unset or not finite.
        int32_t x = dx, y = dy, size = 100;
        if (auto it = placed.buttons.find(name); it != placed.buttons.end()) {
            if (const auto& c = it->second.centre; c && std::isfinite(c->x) && std::isfinite(c->y)) {
                x = std::clamp(whole(c->x), 0, whole(TouchPad::kWidth));
                y = std::clamp(whole(c->y), 0, whole(TouchPad::kHeight));
            }
            size = percent(it->second.size);
        }
        write(touchLayoutKey(layout, name, "x"), x, dx);
        write(touchLayoutKey(layout, name, "y"), y, dy);
        write(touchLayoutKey(layout, name, "size"), size, 100);
    }
    // Rounding a NaN has no defined result, so an opacity that is not finite is replaced before
    // whole() sees it. setSetting keeps the percent within its range.
    setSetting(Setting::TouchOpacity,
               whole((std::isfinite(placed.opacity) ? placed.opacity : TouchLayout::kDefaultOpacity) * 100.0f));
    setSetting(Setting::LeftHanded, placed.leftHanded ? 1 : 0);
}

void resetTouchLayout(TouchPad::Layout layout) {
    // Names no button, so saving it puts the buttons back. The two options are filled from the
    // store first, because the save writes them as well.
    TouchLayout shipped;
    shipped.opacity = settingFactor(Setting::TouchOpacity);
    shipped.leftHanded = setting(Setting::LeftHanded) == 1;
    saveTouchLayout(layout, shipped);
}

} // namespace rl::game
