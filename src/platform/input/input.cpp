#include "platform/input/input.h"

namespace rl::input {

namespace {
TouchInput* g_current = nullptr;
}

TouchInput::TouchInput(core::World& world) : world_(world), previous_(g_current) {
    g_current = this;
    world_.addSystem(this);
}

TouchInput::~TouchInput() {
    world_.removeSystem(this);
    if (g_current == this) g_current = previous_;
}

TouchInput* TouchInput::current() { return g_current; }

float TouchInput::GetAxis(const std::string& name) {
    if (!g_current) return 0;
    auto it = g_current->axes_.find(name);
    return it == g_current->axes_.end() ? 0.0f : it->second;
}

bool TouchInput::GetKeyDown(int code) { return g_current && g_current->thisFrame_.count(code) > 0; }

bool TouchInput::GetButton(const std::string& name) {
    if (!g_current) return false;
    auto it = g_current->buttons_.find(name);
    return it != g_current->buttons_.end() && it->second;
}

void TouchInput::setAxis(const std::string& name, float value) {
    if (g_current) g_current->axes_[name] = value;
}

void TouchInput::pressKey(int code) {
    if (g_current) g_current->pending_.insert(code);
}

void TouchInput::setButton(const std::string& name, bool held) {
    if (g_current) g_current->buttons_[name] = held;
}

void TouchInput::preTick(core::World&) {
    // Keys pressed between frames belong to the frame that starts now.
    thisFrame_ = std::move(pending_);
    pending_.clear();
}

void TouchInput::lateTick(core::World&) { thisFrame_.clear(); }

} // namespace rl::input
