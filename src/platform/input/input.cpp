#include "platform/input/input.h"

#include "platform/core/log.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>
#include <utility>

namespace rl::input {

// ---- TouchInput ---------------------------------------------------------------------

TouchInput::TouchInput(core::World& world) : world_(world) { world_.addSystem(this); }

TouchInput::~TouchInput() { world_.removeSystem(this); }

void TouchInput::Track::feed(bool state) {
    if (state == fed) return;
    fed = state;
    // Keep at most one whole tap waiting: further taps between two frames add nothing.
    edges = edges == 2 ? 1 : edges + 1;
}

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

float TouchInput::getAxis(const std::string& name) {
    TouchInput* in = current();
    if (!in) return 0;
    float v = 0;
    if (auto it = in->held_.find(name); it != in->held_.end()) v += it->second;
    if (auto it = in->delta_.find(name); it != in->delta_.end()) v += it->second;
    return v;
}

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

void TouchInput::setAxis(const std::string& name, float value) {
    if (TouchInput* in = current(); in && finite("axis", name, value)) in->heldFed_[name] = value;
}

void TouchInput::addAxisDelta(const std::string& name, float delta) {
    if (TouchInput* in = current(); in && finite("axis", name, delta)) in->deltaFed_[name] += delta;
}

void TouchInput::pressKey(int code) {
    TouchInput* in = current();
    if (!in) return;
    if (in->capturing_) {
        in->capturing_ = false;
        in->captured_ = code;
        return;
    }
    Track& t = in->keys_[code];
    if (t.fed) return;
    t.feed(true);
    t.feed(false);
}

void TouchInput::setKey(int code, bool held) {
    TouchInput* in = current();
    if (!in) return;
    if (in->capturing_ && held) {
        in->capturing_ = false;
        in->captured_ = code;
        return;
    }
    in->keys_[code].feed(held);
}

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
    return std::exchange(in->captured_, 0);
}

void TouchInput::setButton(const std::string& name, bool held) {
    if (TouchInput* in = current()) in->buttons_[name].feed(held);
}

void TouchInput::preTick(core::World&) {
    held_ = heldFed_;
    delta_ = std::move(deltaFed_);
    deltaFed_.clear();
    for (auto& [code, t] : keys_)
        t.commit();
    for (auto& [name, t] : buttons_)
        t.commit();
}

void TouchInput::lateTick(core::World&) {
    // Between frames nothing reads as pressed, and this frame's deltas are spent.
    delta_.clear();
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

} // namespace

bool TouchPad::Button::covers(math::Vec2 p, float slack) const {
    if (size.x > 0 && size.y > 0) {
        const math::Vec2 d = glm::abs(p - centre);
        return d.x <= size.x * 0.5f + slack && d.y <= size.y * 0.5f + slack;
    }
    return glm::length(p - centre) <= radius + slack;
}

TouchPad::TouchPad(Layout layout) : layout_(layout) {
    buttons_ = layout == Layout::Driving ? drivingButtons() : onFootButtons();
}

void TouchPad::setLayout(Layout layout) {
    if (layout == layout_) return;
    releaseAll();
    look_ = math::Vec2(0.0f);
    zoom_ = 0;
    layout_ = layout;
    buttons_ = layout == Layout::Driving ? drivingButtons() : onFootButtons();
}

TouchPad::Role TouchPad::roleAt(math::Vec2 p, int* button) const {
    if (!(p.x >= 0 && p.x <= kWidth && p.y >= 0 && p.y <= kHeight)) return Role::None;
    int best = -1;
    float bestDistance = 0;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const float d = glm::length(p - buttons_[i].centre);
        if (buttons_[i].covers(p, kHitSlack) && (best < 0 || d < bestDistance)) {
            best = static_cast<int>(i);
            bestDistance = d;
        }
    }
    if (best >= 0) {
        if (button) *button = best;
        return Role::Button;
    }
    if (layout_ == Layout::Driving) return Role::None;
    return p.x < kWidth * 0.5f ? Role::Stick : Role::Look;
}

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

std::vector<const TouchPad::Finger*> TouchPad::lookFingers() const {
    std::vector<const Finger*> out;
    for (const Finger& f : fingers_)
        if (f.role == Role::Look) out.push_back(&f);
    return out;
}

TouchPad::Role TouchPad::press(int64_t id, math::Vec2 p) {
    if (owns(id)) release(id);
    int button = -1;
    const Role role = roleAt(p, &button);
    if (role == Role::None) return Role::None;
    if (role == Role::Stick) {
        if (stickOn_) return Role::None; // one stick: a second thumb on that side takes nothing
        stickOn_ = true;
        stickFinger_ = id;
        stickOrigin_ = stickAt_ = p;
    }
    fingers_.push_back(Finger{id, role, button, p});
    return role;
}

void TouchPad::move(int64_t id, math::Vec2 p) {
    Finger* f = find(id);
    if (!f || !std::isfinite(p.x) || !std::isfinite(p.y)) return;
    const math::Vec2 from = f->last;
    switch (f->role) {
    case Role::Stick:
        stickAt_ = p;
        break;
    case Role::Look: {
        const std::vector<const Finger*> looks = lookFingers();
        if (looks.size() >= 2 && (looks[0] == f || looks[1] == f)) {
            // Two fingers on the look side pinch: their spread zooms, and they do not turn the view.
            const Finger* other = looks[0] == f ? looks[1] : looks[0];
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

void TouchPad::releaseAll() {
    fingers_.clear();
    stickOn_ = false;
}

math::Vec2 TouchPad::stick() const {
    if (!stickOn_) return math::Vec2(0.0f);
    math::Vec2 v = (stickAt_ - stickOrigin_) / kStickRadius;
    const float length = glm::length(v);
    if (!(length > kStickDeadZone)) return math::Vec2(0.0f);
    // Rescaled past the dead zone, so the value grows from 0 at its edge to 1 at the ring.
    const float scaled = std::min(1.0f, (length - kStickDeadZone) / (1.0f - kStickDeadZone));
    return v / length * scaled;
}

math::Vec2 TouchPad::stickThumb() const {
    math::Vec2 offset = stickAt_ - stickOrigin_;
    const float length = glm::length(offset);
    if (length > kStickRadius) offset *= kStickRadius / length;
    return stickOrigin_ + offset;
}

float TouchPad::axis(std::string_view name) const {
    if (name.empty()) return 0;
    float sum = 0;
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].axis == name && held(i)) sum += buttons_[i].axisValue;
    return std::clamp(sum, -1.0f, 1.0f);
}

bool TouchPad::held(size_t index) const {
    for (const Finger& f : fingers_)
        if (f.role == Role::Button && static_cast<size_t>(f.button) == index) return true;
    return false;
}

bool TouchPad::held(std::string_view name) const {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].name == name && held(i)) return true;
    return false;
}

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

template <class T> void addOnce(std::vector<T>& v, const T& x) {
    if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
}

float finite01(float v) { return std::isfinite(v) ? v : 0.0f; }

} // namespace

bool GamepadMap::Frame::held(std::string_view button) const {
    return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

bool GamepadMap::Frame::key(int code) const { return std::find(keys.begin(), keys.end(), code) != keys.end(); }

const std::vector<std::string>& GamepadMap::buttonNames() {
    static const std::vector<std::string> names = [] {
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
    const math::Vec2 v(std::clamp(finite01(x), -1.0f, 1.0f), std::clamp(finite01(y), -1.0f, 1.0f));
    const float length = glm::length(v);
    if (!(length > kStickDeadZone)) return math::Vec2(0.0f);
    const float scaled = std::min(1.0f, (length - kStickDeadZone) / (1.0f - kStickDeadZone));
    return v / length * scaled;
}

float GamepadMap::trigger(float value) {
    const float v = std::clamp(finite01(value), 0.0f, 1.0f);
    return v > kTriggerDeadZone ? (v - kTriggerDeadZone) / (1.0f - kTriggerDeadZone) : 0.0f;
}

void GamepadMap::reset() {
    driving_ = false;
    std::fill(std::begin(stale_), std::end(stale_), false);
    std::fill(std::begin(staleTrigger_), std::end(staleTrigger_), false);
}

GamepadMap::Frame GamepadMap::update(const State& state, bool driving, float dt) {
    const float triggers[2] = {trigger(state.axes[TriggerLeft]), trigger(state.axes[TriggerRight])};
    if (driving != driving_) {
        driving_ = driving;
        for (int i = 0; i < kButtonCount; ++i)
            stale_[i] = state.buttons[i];
        for (int i = 0; i < 2; ++i)
            staleTrigger_[i] = triggers[i] > 0;
    }
    bool pressed[kButtonCount];
    for (int i = 0; i < kButtonCount; ++i) {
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
    for (const PadBinding& b : driving ? std::span<const PadBinding>(kDriving) : std::span<const PadBinding>(kOnFoot)) {
        if (!pressed[b.button]) continue;
        if (*b.name) addOnce(f.buttons, std::string(b.name));
        if (b.key) addOnce(f.keys, b.key);
    }
    if (driving) {
        f.vertical = std::clamp(pull[1] - pull[0], -1.0f, 1.0f);
        return f; // no look while driving: the truck camera follows on its own
    }
    f.vertical = -left.y; // SDL's y grows downwards; pushed up walks forward
    if (pull[1] >= kTriggerPress) f.buttons.push_back("Fire");
    if (pull[0] >= kTriggerPress) f.buttons.push_back("Aim");
    // Squared, so small deflections aim finely and a full one turns fast.
    const math::Vec2 right = stick(state.axes[RightX], state.axes[RightY]);
    const float seconds = std::isfinite(dt) ? std::max(0.0f, dt) : 0.0f;
    f.look = math::Vec2(right.x * std::abs(right.x), -right.y * std::abs(right.y)) * (kLookPerSecond * seconds);
    return f;
}

} // namespace rl::input
