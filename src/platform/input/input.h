// input: `TouchInput`, the game's view of the player's controls.
//
// Virtual axes by name ("Horizontal", "Vertical", "Mouse X", "Mouse Y",
// "Mouse Scroll Wheel", ...) and the keys pressed this frame by key code (the
// lower-case character code of a letter: "i" is 105). The window feeds it from
// keyboard, mouse and on-screen touch controls; the headless runner from its
// script. Presses last one frame: they are cleared after the frame's last
// hook. Main thread only.
#pragma once

#include "platform/core/world.h"

#include <map>
#include <set>
#include <string>

namespace rl::input {

class TouchInput : public core::System, public core::Current<TouchInput> {
public:
    explicit TouchInput(core::World& world);
    ~TouchInput() override;

    // The value of a virtual axis, 0 when nothing drives it. Typical range -1..1
    // (look and scroll axes: units per frame).
    static float GetAxis(const std::string& name);
    // True during the frame after `pressKey(code)`.
    static bool GetKeyDown(int code);
    // True while a button ("Fire", "Aim", ...) is held.
    static bool GetButton(const std::string& name);

    // Feeding, for the window and the script.
    static void setAxis(const std::string& name, float value); // held until changed
    static void pressKey(int code);                             // for the next frame
    static void setButton(const std::string& name, bool held);

    void lateTick(core::World& world) override;

private:
    core::World& world_;
    std::map<std::string, float, std::less<>> axes_;
    std::set<int> pending_;  // pressed since the last frame began
    std::set<int> thisFrame_;
    std::map<std::string, bool, std::less<>> buttons_;

    void preTick(core::World& world) override;
};

} // namespace rl::input
