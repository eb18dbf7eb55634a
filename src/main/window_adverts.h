// main/window_adverts: the simulated SDK's adverts drawn over the game.
#pragma once

#include "main/window_imgui.h"
#include "main/window_text.h"
#include "platform/adnetwork/ad_network.h"

namespace rl::main {

// What the player did to the adverts this frame.
struct AdActions {
    bool clickBanner = false;
    bool clickFullScreen = false;
    bool closeFullScreen = false;
};

// Paints the adverts on `screen` over the game and takes their clicks.
// Returns the actions, to be sent to the SDK after the frame is drawn.
AdActions paintAdverts(ImDrawList& list, const FontSet& fonts, const adnetwork::AdScreen& screen, ImVec2 display);

} // namespace rl::main
