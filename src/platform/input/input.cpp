#include "platform/input/input.h"

namespace rl::input {

TouchInput::TouchInput(core::World& world) : world_(world) {
    world_.addSystem(this);
}

TouchInput::~TouchInput() {
    world_.removeSystem(this);
}

float TouchInput::GetAxis(const std::string& name) {
    if (!current()) return 0;
    auto it = current()->axes_.find(name);
    return it == current()->axes_.end() ? 0.0f : it->second;
}

bool TouchInput::GetKeyDown(int code) { return current() && current()->thisFrame_.count(code) > 0; }

bool TouchInput::GetButton(const std::string& name) {
    if (!current()) return false;
    auto it = current()->buttons_.find(name);
    return it != current()->buttons_.end() && it->second;
}

void TouchInput::setAxis(const std::string& name, float value) {
    if (current()) current()->axes_[name] = value;
}

void TouchInput::pressKey(int code) {
    if (current()) current()->pending_.insert(code);
}

void TouchInput::setButton(const std::string& name, bool held) {
    if (current()) current()->buttons_[name] = held;
}

void TouchInput::preTick(core::World&) {
    // Keys pressed between frames belong to the frame that starts now.
    thisFrame_ = std::move(pending_);
    pending_.clear();
}

void TouchInput::lateTick(core::World&) { thisFrame_.clear(); }

} // namespace rl::input
