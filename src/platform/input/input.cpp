/*
 * Turns raw touch, key and gamepad events into the button, key, axis and look values that game
 * code reads. TouchInput is stepped by the world: setters store what was fed, preTick publishes it
 * as this frame's state, the static getters read that, and lateTick ends the press and release
 * edges. TouchPad tracks fingers by id on a virtual canvas and works out the stick, buttons, look
 * and zoom from them; the same class lets a player move and resize its buttons. GamepadMap turns a
 * polled pad state into a Frame of names and key codes for walking or driving. TouchPad and
 * GamepadMap don't call TouchInput themselves, so their results have to be carried over by the
 * caller.
 */
#include "platform/input/input.h"

#include "platform/core/log.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>
#include <utility>

namespace rl::input {

// ---- TouchInput ---------------------------------------------------------------------

namespace {
// One tap for the process, shared by TouchInput instances, held in a function-local static so it
// exists before its first use. An empty function means nobody listens.
TouchInput::FeedTap& feedTap() {
    static TouchInput::FeedTap tap;
    return tap;
}
void tapped(TouchInput::Feed kind, const std::string& name, int code, float value) {
    if (feedTap()) feedTap()(kind, name, code, value);
}
} // namespace

void TouchInput::setFeedTap(FeedTap tap) { feedTap() = std::move(tap); }

// The world keeps a bare pointer to this object, so the destructor has to take it out again, and
// the world must outlive it.
TouchInput::TouchInput(core::World& world) : world_(world) { world_.addSystem(this); }

TouchInput::~TouchInput() { world_.removeSystem(this); }

// Records a change of the real state without showing it to readers yet. Toggling `held` `edges`
// times gives `fed`; dropping from 2 waiting changes to 1 on a third keeps that parity. Press,
// release, press between two frames counts 1, 2, 1, so the next commit ends up held.
void TouchInput::Track::feed(bool state) {
    if (state == fed) return;
    fed = state;
    // Keep at most one whole tap waiting: further taps between two frames add nothing.
    edges = edges == 2 ? 1 : edges + 1;
}

// Applies at most one waiting change. A press and release fed together leave edges at 2: the first
// frame reads down and held, the next reads up and not held.
void TouchInput::Track::commit() {
    down = up = false;
    if (edges == 0) return;
    // One change per frame, so a tap shorter than a frame is still seen held once.
    held = !held;
    (held ? down : up) = true;
    --edges;
}

bool TouchInput::finite(std::string_view what, const std::string& name, float value) {
    if (std::isfinite(value)) return true;
    core::log::error("input: " + std::string(what) + " '" + name + "' refused a value that is not a finite number");
    return false;
}

// Sums the lasting value from setAxis and this frame's deltas, so both kinds of source can drive
// one axis. An unknown name or no current input reads 0, and the sum isn't clamped.
float TouchInput::getAxis(const std::string& name) {
    TouchInput* in = current();
    if (!in) return 0;
    float v = 0;
    if (auto it = in->held_.find(name); it != in->held_.end()) v += it->second;
    if (auto it = in->delta_.find(name); it != in->delta_.end()) v += it->second;
    return v;
}

// Looks up with find rather than operator[], so asking about a key that was never fed adds no
// entry.
bool TouchInput::getKeyDown(int code) {
    TouchInput* in = current();
    if (!in) return false;
    auto it = in->keys_.find(code);
    return it != in->keys_.end() && it->second.down;
}

bool TouchInput::getKey(int code) {
    TouchInput* in = current();
    if (!in) return false;
    auto it = in->keys_.find(code);
    return it != in->keys_.end() && it->second.held;
}

bool TouchInput::getKeyUp(int code) {
    TouchInput* in = current();
    if (!in) return false;
    auto it = in->keys_.find(code);
    return it != in->keys_.end() && it->second.up;
}

bool TouchInput::getButton(const std::string& name) {
    TouchInput* in = current();
    if (!in) return false;
    auto it = in->buttons_.find(name);
    return it != in->buttons_.end() && it->second.held;
}

bool TouchInput::getButtonDown(const std::string& name) {
    TouchInput* in = current();
    if (!in) return false;
    auto it = in->buttons_.find(name);
    return it != in->buttons_.end() && it->second.down;
}

bool TouchInput::getButtonUp(const std::string& name) {
    TouchInput* in = current();
    if (!in) return false;
    auto it = in->buttons_.find(name);
    return it != in->buttons_.end() && it->second.up;
}

// The value stays in heldFed_ until it is set again, so a source has to send 0 itself when it lets
// go. It reaches getAxis at the next preTick.
void TouchInput::setAxis(const std::string& name, float value) {
    if (TouchInput* in = current(); in && finite("axis", name, value)) {
        tapped(Feed::Axis, name, 0, value);
        in->heldFed_[name] = value;
    }
}

// Deltas fed between two frames add up and are used for one frame only. One non-finite value would
// spoil the sum, hence the check before it is added.
void TouchInput::addAxisDelta(const std::string& name, float delta) {
    if (TouchInput* in = current(); in && finite("axis", name, delta)) {
        tapped(Feed::AxisDelta, name, 0, delta);
        in->deltaFed_[name] += delta;
    }
}

// A whole tap from a source that reports no release. The feed tap hears it before the capture
// check, so a captured key is reported too.
void TouchInput::pressKey(int code) {
    TouchInput* in = current();
    if (!in) return;
    tapped(Feed::PressKey, {}, code, 0);
    if (in->capturing_) {
        in->capturing_ = false;
        in->captured_ = code;
        return;
    }
    Track& t = in->keys_[code];
    // The key is already down through setKey; feeding a tap here would end with a release while it
    // is still held.
    if (t.fed) return;
    t.feed(true);
    t.feed(false);
}

void TouchInput::setKey(int code, bool held) {
    TouchInput* in = current();
    if (!in) return;
    tapped(Feed::Key, {}, code, held ? 1.0f : 0.0f);
    // Only a press is captured. The later release of that key falls through to feed(false), which
    // does nothing when the key's fed state is already up.
    if (in->capturing_ && held) {
        in->capturing_ = false;
        in->captured_ = code;
        return;
    }
    in->keys_[code].feed(held);
}

// Switching either way also drops a captured code that hasn't been taken yet, so an old key can't
// answer a new request.
void TouchInput::captureNextKey(bool on) {
    if (TouchInput* in = current()) {
        in->capturing_ = on;
        in->captured_ = 0;
    }
}

bool TouchInput::capturingKey() {
    const TouchInput* in = current();
    return in && in->capturing_;
}

int TouchInput::takeCapturedKey() {
    TouchInput* in = current();
    if (!in) return 0;
    // Hands the code out once; 0 means that nothing was captured since.
    return std::exchange(in->captured_, 0);
}

void TouchInput::setButton(const std::string& name, bool held) {
    if (TouchInput* in = current()) {
        tapped(Feed::Button, name, 0, held ? 1.0f : 0.0f);
        in->buttons_[name].feed(held);
    }
}

// Runs before the tick pass, so every onTick of a frame sees the same input. Held axes are copied
// because they last, while deltas are moved out because they are spent.
void TouchInput::preTick(core::World&) {
    held_ = heldFed_;
    delta_ = std::move(deltaFed_);
    // A moved-from map has no promised contents, so it is emptied before the next deltas are added
    // to it.
    deltaFed_.clear();
    for (auto& [code, t] : keys_)
        t.commit();
    for (auto& [name, t] : buttons_)
        t.commit();
}

void TouchInput::lateTick(core::World&) {
    // Between frames nothing reads as pressed, and this frame's deltas are spent.
    delta_.clear();
    // Only the edges are cleared; `held` stays, because commit toggles it and needs its last
    // value.
    for (auto& [code, t] : keys_)
        t.down = t.up = false;
    for (auto& [name, t] : buttons_)
        t.down = t.up = false;
}

// ---- TouchPad -----------------------------------------------------------------------

namespace {

std::vector<TouchPad::Button> onFootButtons() {
    // Right thumb territory: fire biggest and lowest, the rest in reach above and beside it.
    // VIEW holds V's code, not I's: I (105) switches between on foot and driving.
    return {
        {"Fire", "FIRE", {1150.0f, 165.0f}, 70.0f, 0, true},
        {"Aim", "AIM", {1000.0f, 95.0f}, 44.0f, 0, false},
        {"Reload", "RELOAD", {985.0f, 225.0f}, 40.0f, 'r', false},
        {"Jump", "JUMP", {1215.0f, 320.0f}, 44.0f, ' ', false},
        {"Crouch", "CROUCH", {1085.0f, 320.0f}, 40.0f, 'c', false},
        {"Weapon", "SWAP", {1215.0f, 445.0f}, 38.0f, '\t', false},
        {"Use", "USE", {1090.0f, 445.0f}, 38.0f, 'e', false},
        {"Camera", "VIEW", {1215.0f, 560.0f}, 36.0f, 'v', false},
    };
}

std::vector<TouchPad::Button> drivingButtons() {
    // Builds a rectangular pad that drives an axis and has no button name. The radius is half the
    // shorter side, 75 for a 150 by 180 pad, but hit tests and spacing use `size` once both its
    // sides are positive.
    auto pad = [](const char* label, math::Vec2 centre, math::Vec2 size, const char* axis, float value) {
        TouchPad::Button b{"", label, centre, std::min(size.x, size.y) * 0.5f};
        b.axis = axis;
        b.axisValue = value;
        b.size = size;
        return b;
    };
    // Steering under the left thumb, below the minimap; pedals under the right, brake left of
    // gas as in a car, above the HUD's bottom-right texts. VIEW holds C's code: the truck
    // camera cycles its views on it.
    return {
        pad("LEFT", {140.0f, 190.0f}, {190.0f, 190.0f}, "Horizontal", -1.0f),
        pad("RIGHT", {350.0f, 190.0f}, {190.0f, 190.0f}, "Horizontal", 1.0f),
        pad("BRAKE\nREVERSE", {985.0f, 190.0f}, {150.0f, 180.0f}, "Vertical", -1.0f),
        pad("GAS", {1170.0f, 230.0f}, {150.0f, 260.0f}, "Vertical", 1.0f),
        {"Handbrake", "HAND\nBRAKE", {985.0f, 360.0f}, 56.0f},
        {"", "VIEW", {1170.0f, 445.0f}, 50.0f, 'c'},
    };
}

// Half the width and height a button spans.
math::Vec2 extent(const TouchPad::Button& b) {
    return b.size.x > 0 && b.size.y > 0 ? b.size * 0.5f : math::Vec2(b.radius);
}

bool isRect(const TouchPad::Button& b) { return b.size.x > 0 && b.size.y > 0; }

// How far to move box `a` (centre, half extents) so it stands `gap` clear of box `b`, along the
// shorter way out; 0 when it is clear already.
math::Vec2 boxPush(math::Vec2 a, math::Vec2 ha, math::Vec2 b, math::Vec2 hb, float gap) {
    // Measures the overlap on each axis with the gap included and leaves along the smaller one.
    // With half extents of 40, a gap of 10 and `a` 50 to the left of `b`, ox is 40 and oy is 90,
    // so `a` moves 40 left and ends 90 away.
    const math::Vec2 d = a - b;
    const float ox = ha.x + hb.x + gap - std::abs(d.x), oy = ha.y + hb.y + gap - std::abs(d.y);
    if (ox <= 0 || oy <= 0) return math::Vec2(0.0f);
    if (ox < oy) return math::Vec2(d.x >= 0 ? ox : -ox, 0.0f);
    return math::Vec2(0.0f, d.y >= 0 ? oy : -oy);
}

// How far to move circle `c` (radius r) so it stands `gap` clear of box `b` (half extents hb).
math::Vec2 circleBoxPush(math::Vec2 c, float r, math::Vec2 b, math::Vec2 hb, float gap) {
    // The box point closest to the centre gives the direction of the push. A circle of radius 40
    // whose centre is 30 from the edge, with a gap of 10, moves 20 further out.
    const math::Vec2 nearest = glm::clamp(c, b - hb, b + hb);
    const math::Vec2 d = c - nearest;
    const float dist = glm::length(d);
    // A centre inside the box is its own nearest point, so there is no direction to divide out;
    // the circle is then treated as a square.
    if (dist > 1e-4f) return dist >= r + gap ? math::Vec2(0.0f) : d / dist * (r + gap - dist);
    return boxPush(c, math::Vec2(r), b, hb, gap); // its centre is inside the box
}

// How far to move button `a` so it stands `gap` clear of button `b`; 0 when it does.
math::Vec2 separation(const TouchPad::Button& a, const TouchPad::Button& b, float gap) {
    const bool ra = isRect(a), rb = isRect(b);
    if (ra && rb) return boxPush(a.centre, extent(a), b.centre, extent(b), gap);
    if (!ra && rb) return circleBoxPush(a.centre, a.radius, b.centre, extent(b), gap);
    // Works out how far circle `b` would have to move off box `a`, then moves `a` by the same
    // amount the other way.
    if (ra && !rb) return -circleBoxPush(b.centre, b.radius, a.centre, extent(a), gap);
    const math::Vec2 d = a.centre - b.centre;
    const float dist = glm::length(d), need = a.radius + b.radius + gap;
    if (dist >= need) return math::Vec2(0.0f);
    // On top of each other: out towards the middle of the screen, where there is room.
    math::Vec2 dir = dist > 1e-4f ? d / dist : math::Vec2(b.centre.x > TouchPad::kWidth * 0.5f ? -1.0f : 1.0f, 0.0f);
    return dir * (need - dist);
}

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

} // namespace

// The edge itself counts as covered. `slack` widens the target, so a touch just outside the drawn
// shape can still hit.
bool TouchPad::Button::covers(math::Vec2 p, float slack) const {
    if (size.x > 0 && size.y > 0) {
        const math::Vec2 d = glm::abs(p - centre);
        return d.x <= size.x * 0.5f + slack && d.y <= size.y * 0.5f + slack;
    }
    return glm::length(p - centre) <= radius + slack;
}

std::vector<TouchPad::Button> TouchPad::defaultButtons(Layout layout) {
    return layout == Layout::Driving ? drivingButtons() : onFootButtons();
}

// defaults_ stays as shipped and buttons_ is the working copy. Both keep the same order, so an
// index means the same button in either.
TouchPad::TouchPad(Layout layout) : layout_(layout) {
    defaults_ = defaultButtons(layout);
    buttons_ = defaults_;
}

void TouchPad::setLayout(Layout layout) {
    if (layout == layout_) return;
    // Fingers hold indexes into buttons_, which is about to be replaced by another list, so they
    // must go first.
    releaseAll();
    look_ = math::Vec2(0.0f);
    zoom_ = 0;
    layout_ = layout;
    defaults_ = defaultButtons(layout);
    placed_.buttons.clear(); // the places belong to the other layout
    selected_ = -1;
    rebuild();
    ++revision_;
}

// Makes the key under which a button's place is stored: "BRAKE\nREVERSE" becomes "brake_reverse".
// Changing a shipped label therefore loses the places saved under the old one.
std::string TouchPad::buttonKey(std::string_view label) {
    std::string key;
    for (const char c : label) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (c >= 'A' && c <= 'Z')
            key += static_cast<char>(c - 'A' + 'a');
        else
            key += alnum ? c : '_';
    }
    return key;
}

// Reads the label from defaults_ and not from buttons_, because rebuild may swap the labels of the
// steering pads and the key has to stay with the index.
std::string TouchPad::keyOf(size_t index) const {
    return index < defaults_.size() ? buttonKey(defaults_[index].label) : std::string();
}

// Derives buttons_ afresh from defaults_ and placed_, so sizes never pile up over repeated calls.
// Places are stored for the right-handed layout, so the mirror has to come after they are applied
// and before anything is settled. Callers raise revision_ themselves.
void TouchPad::rebuild() {
    buttons_ = defaults_;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        auto it = placed_.buttons.find(keyOf(i));
        if (it == placed_.buttons.end()) continue;
        Button& b = buttons_[i];
        b.radius *= it->second.size;
        b.size *= it->second.size;
        if (it->second.centre) b.centre = *it->second.centre;
    }
    if (placed_.leftHanded) {
        for (Button& b : buttons_)
            b.centre.x = kWidth - b.centre.x;
        // A mirror turns left into right: the steering pads trade meanings with their places, so the
        // pad on the left still steers left.
        std::vector<size_t> steer;
        for (size_t i = 0; i < buttons_.size(); ++i)
            if (buttons_[i].axis == "Horizontal") steer.push_back(i);
        // Runs only for exactly two pads with opposite values. After the mirror the shipped LEFT
        // pad stands to the right of RIGHT, so it takes the label RIGHT and the value 1, and the
        // other takes LEFT and -1.
        if (steer.size() == 2 && buttons_[steer[0]].axisValue == -buttons_[steer[1]].axisValue) {
            std::swap(buttons_[steer[0]].label, buttons_[steer[1]].label);
            for (size_t i : steer)
                buttons_[i].axisValue = -buttons_[i].axisValue;
        }
    }
    // A mirrored button as shipped that lands on a HUD corner (VIEW under the minimap) moves first,
    // not as a place of the player's: with the switch off it is back as shipped.
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (!placed_.buttons.count(keyOf(i)) && !clearOfCorners(i)) settle(i);
    // Then the placed ones in order, so a later one gives way to those before it.
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (placed_.buttons.count(keyOf(i))) {
            // The settled position is written back, so the stored place matches what is shown.
            // record may erase the entry, which is harmless here because the loop looks keys up
            // again and holds no iterator.
            settle(i);
            record(i);
        }
}

bool TouchPad::clearOfCorners(size_t index) const {
    const Button& b = buttons_[index];
    for (auto [centre, half] : {std::pair{kMinimapCentre, kMinimapHalf}, std::pair{kPauseCentre, kPauseHalf}}) {
        // The gap is checked 0.01 short of the one settle pushes to; otherwise rounding could make
        // a button that was just pushed clear look too close.
        const math::Vec2 push = isRect(b) ? boxPush(b.centre, extent(b), centre, half, kButtonGap - 0.01f)
                                          : circleBoxPush(b.centre, b.radius, centre, half, kButtonGap - 0.01f);
        if (push != math::Vec2(0.0f)) return false;
    }
    return true;
}

// True when the button keeps its gap from every other button and from both HUD corners. It is the
// test that ends the search in settle.
bool TouchPad::fits(size_t index) const {
    for (size_t j = 0; j < buttons_.size(); ++j)
        if (j != index && separation(buttons_[index], buttons_[j], kButtonGap - 0.01f) != math::Vec2(0.0f))
            return false;
    return clearOfCorners(index);
}

// Finds a free spot for one button and leaves the others where they are: first by pushing, then by
// a search on rings, and last by accepting the overlap.
void TouchPad::settle(size_t index) {
    Button& b = buttons_[index];
    auto clampIn = [&] {
        const math::Vec2 half = extent(b);
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires, even for a button larger than the canvas.
        b.centre.x = std::clamp(b.centre.x, half.x, std::max(half.x, kWidth - half.x));
        b.centre.y = std::clamp(b.centre.y, half.y, std::max(half.y, kHeight - kBannerBand - half.y));
    };
    clampIn();
    // Taken after the first clamp, so both the ring search and the final fallback start from a
    // point inside the canvas.
    const math::Vec2 wanted = b.centre;
    // Pushed off each button it overlaps until it is clear or a wall holds it there.
    for (int round = 0; round < 16 && !fits(index); ++round)
        for (size_t j = 0; j < buttons_.size(); ++j) {
            if (j == index) continue;
            // Only buttons push here. A button that merely overlaps a HUD corner isn't moved by
            // these rounds and gets its place from the ring search below.
            b.centre += separation(b, buttons_[j], kButtonGap);
            clampIn();
        }
    if (fits(index)) return;
    // Wedged (against a wall, between buttons, under a HUD corner): the nearest spot where it fits,
    // on rings round where it was wanted.
    for (float r = 8.0f; r < kWidth; r += 8.0f) {
        // Spots on a ring are about 25 units apart once the ring is large: r = 400 gives 100
        // steps. Small rings still get 8 directions.
        const int steps = std::max(8, static_cast<int>(r * 0.25f));
        for (int k = 0; k < steps; ++k) {
            const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(steps);
            b.centre = wanted + r * math::Vec2(std::cos(a), std::sin(a));
            clampIn();
            if (fits(index)) return;
        }
    }
    b.centre = wanted; // nowhere fits: as asked, inside the canvas
}

// Stores where a button stands now, turned back to right-handed coordinates, so that switching
// hands later mirrors it correctly.
void TouchPad::record(size_t index) {
    const std::string key = keyOf(index);
    TouchLayout::Place& place = placed_.buttons[key];
    math::Vec2 centre = buttons_[index].centre;
    if (placed_.leftHanded) centre.x = kWidth - centre.x;
    const math::Vec2 shipped = defaults_[index].centre;
    // A button back at its shipped spot stores no centre, and with size 1 it needs no entry at
    // all. rebuild then treats it as shipped again.
    if (glm::length(centre - shipped) < 0.01f)
        place.centre.reset();
    else
        place.centre = centre;
    if (!place.centre && place.size == 1.0f) placed_.buttons.erase(key);
}

// Copies the given layout piece by piece instead of taking it whole: entries whose key matches no
// button of this layout are dropped, and sizes and opacity are brought into range. Held fingers
// are let go because the buttons under them may move.
void TouchPad::applyLayout(const TouchLayout& placed) {
    releaseAll();
    look_ = math::Vec2(0.0f);
    zoom_ = 0;
    placed_ = TouchLayout{};
    placed_.leftHanded = placed.leftHanded;
    placed_.opacity = std::clamp(finiteOr(placed.opacity, TouchLayout::kDefaultOpacity), TouchLayout::kMinOpacity,
                                 TouchLayout::kMaxOpacity);
    for (size_t i = 0; i < defaults_.size(); ++i) {
        auto it = placed.buttons.find(keyOf(i));
        if (it == placed.buttons.end()) continue;
        TouchLayout::Place place;
        // finiteOr comes before the clamp because std::clamp lets a NaN through.
        place.size = std::clamp(finiteOr(it->second.size, 1.0f), TouchLayout::kMinSize, TouchLayout::kMaxSize);
        if (it->second.centre && std::isfinite(it->second.centre->x) && std::isfinite(it->second.centre->y))
            place.centre = it->second.centre;
        placed_.buttons[keyOf(i)] = place;
    }
    rebuild();
    ++revision_;
}

void TouchPad::resetLayout() {
    // A separate object is needed, since applyLayout empties placed_ before it reads its argument.
    // The hand and the opacity are the two settings a reset keeps.
    TouchLayout shipped;
    shipped.leftHanded = placed_.leftHanded;
    shipped.opacity = placed_.opacity;
    applyLayout(shipped);
}

void TouchPad::setEditing(bool on) {
    if (on == editing_) return;
    // Roles mean different things in the two modes, a Look finger being the pinch finger while
    // editing, so no finger may carry over.
    releaseAll();
    look_ = math::Vec2(0.0f);
    zoom_ = 0;
    editing_ = on;
    if (!on) selected_ = -1;
}

void TouchPad::select(int index) {
    selected_ = index >= 0 && static_cast<size_t>(index) < buttons_.size() ? index : -1;
}

// `factor` applies to the current size, so a factor of 1.2 twice gives 1.44 if the limits allow
// it. Returns false, with revision_ unchanged, when nothing is selected, the factor is unusable or
// the size is already at its limit.
bool TouchPad::resizeSelected(float factor) {
    if (selected_ < 0 || !std::isfinite(factor) || !(factor > 0)) return false;
    const size_t i = static_cast<size_t>(selected_);
    TouchLayout::Place& place = placed_.buttons[keyOf(i)];
    const float size = std::clamp(place.size * factor, TouchLayout::kMinSize, TouchLayout::kMaxSize);
    if (size == place.size) {
        record(i); // drops an entry made just now for nothing
        return false;
    }
    place.size = size;
    // Scaled from the shipped dimensions, as rebuild does, so a later rebuild gives the same size.
    buttons_[i].radius = defaults_[i].radius * size;
    buttons_[i].size = defaults_[i].size * size;
    settle(i);
    record(i);
    ++revision_;
    return true;
}

// Only this button gives way; its neighbours stay put. It may therefore end up somewhere other
// than `centre`.
void TouchPad::moveButton(size_t index, math::Vec2 centre) {
    if (index >= buttons_.size() || !std::isfinite(centre.x) || !std::isfinite(centre.y)) return;
    placed_.buttons.try_emplace(keyOf(index));
    buttons_[index].centre = centre;
    settle(index);
    record(index);
    ++revision_;
}

TouchPad::Role TouchPad::roleAt(math::Vec2 p, int* button) const {
    // Written as a negated range test so that a NaN coordinate also counts as outside.
    if (!(p.x >= 0 && p.x <= kWidth && p.y >= 0 && p.y <= kHeight)) return Role::None;
    int best = -1;
    float bestDistance = 0;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const float d = glm::length(p - buttons_[i].centre);
        // With the slack, neighbouring buttons can both cover a point; the nearer centre wins, and
        // on a tie the earlier button.
        if (buttons_[i].covers(p, kHitSlack) && (best < 0 || d < bestDistance)) {
            best = static_cast<int>(i);
            bestDistance = d;
        }
    }
    if (best >= 0) {
        if (button) *button = best;
        return Role::Button;
    }
    if (layout_ == Layout::Driving || editing_) return Role::None;
    // Comparing the two booleans handles both hands: a touch on the left with the stick on the
    // left is the stick, and so is a touch on the right with the stick on the right.
    return (p.x < kWidth * 0.5f) == stickOnLeft() ? Role::Stick : Role::Look;
}

// The pointer goes into the fingers_ vector, so it is good only until a finger is added or
// removed.
TouchPad::Finger* TouchPad::find(int64_t id) {
    for (Finger& f : fingers_)
        if (f.id == id) return &f;
    return nullptr;
}

const TouchPad::Finger* TouchPad::find(int64_t id) const {
    for (const Finger& f : fingers_)
        if (f.id == id) return &f;
    return nullptr;
}

bool TouchPad::owns(int64_t id) const { return find(id) != nullptr; }

// Lists them in the order they were pressed, since fingers_ is appended to and erasing keeps the
// order. move relies on this: the first two are the pinch.
std::vector<const TouchPad::Finger*> TouchPad::lookFingers() const {
    std::vector<const Finger*> out;
    for (const Finger& f : fingers_)
        if (f.role == Role::Look) out.push_back(&f);
    return out;
}

TouchPad::Role TouchPad::pressEditing(int64_t id, math::Vec2 p) {
    if (!(p.x >= 0 && p.x <= kWidth && p.y >= 0 && p.y <= kHeight)) return Role::None;
    // A second finger beside the one on the selected button spreads or pinches it.
    const bool onSelected = std::any_of(fingers_.begin(), fingers_.end(), [&](const Finger& f) {
        return f.role == Role::Button && f.button == selected_;
    });
    // Only one pinch finger is taken, and it may land anywhere on the canvas. It gets the Look
    // role, which moveEditing takes as the sign of a pinch.
    if (onSelected && lookFingers().empty()) {
        fingers_.push_back(Finger{id, Role::Look, -1, p});
        return Role::Look;
    }
    int button = -1;
    if (roleAt(p, &button) != Role::Button) {
        selected_ = -1; // a tap on open ground lets go of the selection
        return Role::None;
    }
    selected_ = button;
    // Keeps the offset from the finger to the centre, so the button doesn't jump under the thumb.
    // Pressed at (1010, 100) with its centre at (1000, 95), it moves to (890, 195) when the finger
    // reaches (900, 200).
    fingers_.push_back(Finger{id, Role::Button, button, p, buttons_[static_cast<size_t>(button)].centre - p});
    return Role::Button;
}

void TouchPad::moveEditing(Finger& f, math::Vec2 p) {
    const std::vector<const Finger*> pinch = lookFingers();
    if (pinch.empty()) {
        if (f.role == Role::Button) moveButton(static_cast<size_t>(f.button), p + f.grab);
        return;
    }
    // Two fingers: the spread between them sizes the selection, and nothing moves.
    const Finger* other = nullptr;
    for (const Finger& g : fingers_)
        if (&g != &f && (g.role == Role::Look || (g.role == Role::Button && g.button == selected_))) other = &g;
    if (!other) return;
    // The other finger's last point is fixed for this event, so the ratio of the spreads is the
    // size change: from 100 to 120 units gives 1.2. Spreads of 1 unit or less are skipped, as the
    // ratio would be wild or divide by zero.
    const float before = glm::length(f.last - other->last), after = glm::length(p - other->last);
    if (before > 1.0f && after > 1.0f) resizeSelected(after / before);
}

TouchPad::Role TouchPad::press(int64_t id, math::Vec2 p) {
    // A repeated press under a known id means its release was missed; dropping the old entry keeps
    // one finger per id.
    if (owns(id)) release(id);
    if (editing_) return pressEditing(id, p);
    int button = -1;
    const Role role = roleAt(p, &button);
    if (role == Role::None) return Role::None;
    if (role == Role::Stick) {
        if (stickOn_) return Role::None; // one stick: a second thumb on that side takes nothing
        stickOn_ = true;
        stickFinger_ = id;
        // The stick is centred wherever the thumb lands, so it starts at zero deflection.
        stickOrigin_ = stickAt_ = p;
    }
    fingers_.push_back(Finger{id, role, button, p});
    return role;
}

void TouchPad::move(int64_t id, math::Vec2 p) {
    Finger* f = find(id);
    if (!f || !std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (editing_) {
        moveEditing(*f, p);
        f->last = p;
        return;
    }
    const math::Vec2 from = f->last;
    switch (f->role) {
    case Role::Stick:
        stickAt_ = p;
        break;
    case Role::Look: {
        const std::vector<const Finger*> looks = lookFingers();
        // Of three or more look fingers, only the first two zoom; the others neither zoom nor turn
        // the view.
        if (looks.size() >= 2 && (looks[0] == f || looks[1] == f)) {
            // Two fingers on the look side pinch: their spread zooms, and they do not turn the view.
            const Finger* other = looks[0] == f ? looks[1] : looks[0];
            // Adds the change of the spread: from 200 to 230 units adds 30 times kZoomPerUnit, and
            // closing the fingers subtracts.
            zoom_ += (glm::length(p - other->last) - glm::length(from - other->last)) * kZoomPerUnit;
        } else if (looks.size() < 2) {
            look_ += (p - from) * kLookPerUnit;
        }
        break;
    }
    case Role::Button: {
        const Button& on = buttons_[static_cast<size_t>(f->button)];
        if (on.dragLooks) look_ += (p - from) * kLookPerUnit;
        // A thumb rocks between the pads of one axis (LEFT to RIGHT, GAS to BRAKE) without lifting.
        int other = -1;
        // Only a pad of the same axis takes the finger over. Sliding onto open ground or another
        // kind of button leaves the original one pressed.
        if (!on.axis.empty() && roleAt(p, &other) == Role::Button &&
            buttons_[static_cast<size_t>(other)].axis == on.axis)
            f->button = other;
        break;
    }
    case Role::None:
        break;
    }
    f->last = p;
}

void TouchPad::release(int64_t id) {
    auto it = std::find_if(fingers_.begin(), fingers_.end(), [id](const Finger& f) { return f.id == id; });
    if (it == fingers_.end()) return;
    if (it->role == Role::Stick) stickOn_ = false;
    fingers_.erase(it);
}

// Leaves look_ and zoom_ alone; callers that change the layout or the mode clear those themselves.
void TouchPad::releaseAll() {
    fingers_.clear();
    stickOn_ = false;
}

math::Vec2 TouchPad::stick() const {
    if (!stickOn_) return math::Vec2(0.0f);
    math::Vec2 v = (stickAt_ - stickOrigin_) / kStickRadius;
    const float length = glm::length(v);
    // Everything up to the dead zone reads as zero. The negated test also stops a NaN length
    // before the division below.
    if (!(length > kStickDeadZone)) return math::Vec2(0.0f);
    // Rescaled past the dead zone, so the value grows from 0 at its edge to 1 at the ring.
    const float scaled = std::min(1.0f, (length - kStickDeadZone) / (1.0f - kStickDeadZone));
    return v / length * scaled;
}

// Where to show the thumb: it follows the finger but stops at the ring, in the finger's direction.
math::Vec2 TouchPad::stickThumb() const {
    math::Vec2 offset = stickAt_ - stickOrigin_;
    const float length = glm::length(offset);
    if (length > kStickRadius) offset *= kStickRadius / length;
    return stickOrigin_ + offset;
}

// Opposite pads held together cancel to 0. A pad counts once however many fingers are on it,
// because held only answers yes or no.
float TouchPad::axis(std::string_view name) const {
    // Buttons without an axis have an empty one, so an empty name would match them all.
    if (name.empty()) return 0;
    float sum = 0;
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].axis == name && held(i)) sum += buttons_[i].axisValue;
    return std::clamp(sum, -1.0f, 1.0f);
}

bool TouchPad::held(size_t index) const {
    if (editing_) return false; // placing a button does not press it
    for (const Finger& f : fingers_)
        if (f.role == Role::Button && static_cast<size_t>(f.button) == index) return true;
    return false;
}

bool TouchPad::held(std::string_view name) const {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].name == name && held(i)) return true;
    return false;
}

// Returns the turning gathered since the last call and starts again from zero, so a second reader
// in the same frame would get nothing.
math::Vec2 TouchPad::takeLook() {
    const math::Vec2 v = look_;
    look_ = math::Vec2(0.0f);
    return v;
}

float TouchPad::takeZoom() {
    const float z = zoom_;
    zoom_ = 0;
    return z;
}

// ---- GamepadMap ---------------------------------------------------------------------

namespace {

// One pad button can send a name, a key code or both. `name` must not be null, because its first
// character is read to see whether it is empty.
struct PadBinding {
    GamepadMap::Button button;
    const char* name; // TouchInput button, "" for none
    int key;          // key code, 0 for none
};
// The keyboard's bindings (docs/controls.md): the same names and codes as its keys.
const PadBinding kOnFoot[] = {
    {GamepadMap::X, "Reload", 'r'},           {GamepadMap::A, "Jump", ' '},       {GamepadMap::B, "Crouch", 'c'},
    {GamepadMap::Y, "Weapon", '\t'},          {GamepadMap::RightShoulder, "Use", 'e'},
    {GamepadMap::LeftShoulder, "Grenade", 'g'}, {GamepadMap::LeftStick, "Sprint", 0},
    {GamepadMap::RightStick, "Camera", 'v'},   {GamepadMap::Start, "Pause", 27},   {GamepadMap::Back, "", 'i'},
};
const PadBinding kDriving[] = {
    {GamepadMap::A, "Handbrake", 0}, {GamepadMap::Y, "", 'c'},          {GamepadMap::B, "", 'i'},
    {GamepadMap::Start, "Pause", 27}, {GamepadMap::Back, "", 'i'},
};

// Keeps lists free of repeats: while driving, B and Back both send 'i', and pressing the two
// together must list it once.
template <class T> void addOnce(std::vector<T>& v, const T& x) {
    if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
}

// Only replaces NaN and infinities with 0; keeping the value in range is left to the callers'
// clamp.
float finite01(float v) { return std::isfinite(v) ? v : 0.0f; }

} // namespace

bool GamepadMap::Frame::held(std::string_view button) const {
    return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

bool GamepadMap::Frame::key(int code) const { return std::find(keys.begin(), keys.end(), code) != keys.end(); }

const std::vector<std::string>& GamepadMap::buttonNames() {
    static const std::vector<std::string> names = [] {
        // Fire and Aim come from the triggers and have no entry in the binding tables, so they are
        // put in by hand.
        std::vector<std::string> v{"Fire", "Aim"};
        for (const PadBinding& b : kOnFoot)
            if (*b.name) addOnce(v, std::string(b.name));
        for (const PadBinding& b : kDriving)
            if (*b.name) addOnce(v, std::string(b.name));
        return v;
    }();
    return names;
}

const std::vector<int>& GamepadMap::keyCodes() {
    static const std::vector<int> codes = [] {
        std::vector<int> v;
        for (const PadBinding& b : kOnFoot)
            if (b.key) addOnce(v, b.key);
        for (const PadBinding& b : kDriving)
            if (b.key) addOnce(v, b.key);
        return v;
    }();
    return codes;
}

math::Vec2 GamepadMap::stick(float x, float y) {
    // Each axis is clamped on its own, so a corner push of (1, 1) has length 1.41; the result is
    // still at most 1 long, about (0.71, 0.71).
    const math::Vec2 v(std::clamp(finite01(x), -1.0f, 1.0f), std::clamp(finite01(y), -1.0f, 1.0f));
    const float length = glm::length(v);
    if (!(length > kStickDeadZone)) return math::Vec2(0.0f);
    const float scaled = std::min(1.0f, (length - kStickDeadZone) / (1.0f - kStickDeadZone));
    return v / length * scaled;
}

float GamepadMap::trigger(float value) {
    const float v = std::clamp(finite01(value), 0.0f, 1.0f);
    // Rescaled so that the pull starts from 0 at the edge of the dead zone. If that zone were 0.2,
    // a value of 0.6 would give 0.5.
    return v > kTriggerDeadZone ? (v - kTriggerDeadZone) / (1.0f - kTriggerDeadZone) : 0.0f;
}

// Goes back to on foot with nothing masked. If the next update is for driving, it counts as a
// switch and masks what is held then.
void GamepadMap::reset() {
    driving_ = false;
    std::fill(std::begin(stale_), std::end(stale_), false);
    std::fill(std::begin(staleTrigger_), std::end(staleTrigger_), false);
}

GamepadMap::Frame GamepadMap::update(const State& state, bool driving, float dt) {
    const float triggers[2] = {trigger(state.axes[TriggerLeft]), trigger(state.axes[TriggerRight])};
    // On a switch, whatever is still held is marked stale. A means Jump on foot and Handbrake in
    // the truck, so without this a jump held while getting in would pull the handbrake.
    if (driving != driving_) {
        driving_ = driving;
        for (int i = 0; i < kButtonCount; ++i)
            stale_[i] = state.buttons[i];
        for (int i = 0; i < 2; ++i)
            staleTrigger_[i] = triggers[i] > 0;
    }
    bool pressed[kButtonCount];
    for (int i = 0; i < kButtonCount; ++i) {
        // The mark goes as soon as the button is seen released, so the next press counts.
        if (!state.buttons[i]) stale_[i] = false;
        pressed[i] = state.buttons[i] && !stale_[i];
    }
    float pull[2];
    for (int i = 0; i < 2; ++i) {
        if (!(triggers[i] > 0)) staleTrigger_[i] = false;
        pull[i] = staleTrigger_[i] ? 0.0f : triggers[i];
    }

    Frame f;
    const math::Vec2 left = stick(state.axes[LeftX], state.axes[LeftY]);
    f.horizontal = left.x;
    // The two tables differ in length and so in type; spans give both branches one type to iterate
    // over.
    for (const PadBinding& b : driving ? std::span<const PadBinding>(kDriving) : std::span<const PadBinding>(kOnFoot)) {
        if (!pressed[b.button]) continue;
        if (*b.name) addOnce(f.buttons, std::string(b.name));
        if (b.key) addOnce(f.keys, b.key);
    }
    if (driving) {
        // The right trigger drives forward and the left one back, so equal pulls cancel. The left
        // stick only steers here.
        f.vertical = std::clamp(pull[1] - pull[0], -1.0f, 1.0f);
        return f; // no look while driving: the truck camera follows on its own
    }
    f.vertical = -left.y; // SDL's y grows downwards; pushed up walks forward
    // No addOnce is needed, since the on-foot table never adds these two names. The threshold is
    // compared with the pull after dead-zone rescaling.
    if (pull[1] >= kTriggerPress) f.buttons.push_back("Fire");
    if (pull[0] >= kTriggerPress) f.buttons.push_back("Aim");
    // Squared, so small deflections aim finely and a full one turns fast.
    const math::Vec2 right = stick(state.axes[RightX], state.axes[RightY]);
    const float seconds = std::isfinite(dt) ? std::max(0.0f, dt) : 0.0f;
    // Multiplying by the absolute value keeps the sign: 0.5 gives 0.25 and -0.5 gives -0.25. The
    // frame's seconds make it a turning rate, and a negative or non-finite dt turns nothing.
    f.look = math::Vec2(right.x * std::abs(right.x), -right.y * std::abs(right.y)) * (kLookPerSecond * seconds);
    return f;
}

} // namespace rl::input
