// main/window_debug_overlay: the development build's scene overlay (F2).
#pragma once

#include "platform/app/engine.h"

namespace rl::main {

struct ScreenMap;

// Runs the world's debug pass and draws what it gathered over the 3D view,
// seen through the main camera. Without F2, only behaviours whose own debug
// switch is on draw (their shapes still show); with F2, everything does.
class DebugOverlay {
public:
    // The F2 switch.
    void toggle() { full_ = !full_; }
    // Whether the full overlay is on.
    bool full() const { return full_; }
    // Gathers and draws, inside the current ImGui frame; `area` maps the game canvas to the window.
    void draw(app::Engine& engine, const ScreenMap& area);

private:
    bool full_ = false;
};

} // namespace rl::main
