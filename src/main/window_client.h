// main/window_client: the SDL2 window that shows and plays the game.
#pragma once

#include "main/options.h"
#include "main/runner.h"
#include "platform/app/engine.h"

namespace rl::main {

// Opens a 1280x720 resizable window and runs the frame loop with real frame
// times until quit or the window closes. Returns the process exit code;
// 1 if no window could be opened (the caller may fall back to headless).
// `script`, if given, plays its steps between frames as in a headless run.
int runWindow(app::Engine& engine, const Options& options, const Script* script = nullptr);

// True when a display is available for a window.
bool displayAvailable();

} // namespace rl::main
