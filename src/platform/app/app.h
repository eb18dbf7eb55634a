// app: application control and the game's configuration.
//
// Quit ends the frame loop cleanly; opening a link accepts only http and
// https addresses and starts the desktop's opener with an argument vector
// (never a shell); a headless run only records the link in the trace. The
// configuration (data/config/game.json) holds the build order, the links, the
// advertising settings and the layer names.
#pragma once

#include "platform/adnetwork/ad_network.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace rl::app {

struct Config {
    std::vector<std::string> buildOrder;
    std::string privacyPolicyUrl;
    std::string storePageUrl;
    std::string makerStorePageUrl;
    std::string adAppKey; // 48 lowercase hex characters; never logged
    bool testAds = false;
    adnetwork::AdNetworkConfig adNetwork;
    std::array<std::string, 32> layerNames;
    double minimumLoadSeconds = 0;
};

// Reads the configuration (app/config.cpp). On faults returns false with lines
// "file: json-path: what is wrong" in `errors`: a syntax error, a number
// beyond double range (1e400), nesting deeper than 64 levels, a wrong value. The environment variable
// RIDGELINE_AD_APP_KEY, when set, replaces the advert application key.
bool loadConfig(const std::filesystem::path& file, Config& out, std::vector<std::string>& errors);

// The configuration of the running game (the engine's).
const Config& config();

// Ends the frame loop at the end of this frame.
void quit();
// True once quit() was called on the running engine.
bool quitRequested();
// Opens an http or https address in the desktop's browser; anything else is
// refused with an error line. Returns whether it was accepted.
bool openLink(const std::string& url);
// True when started with --dev-build.
bool isDevelopmentBuild();

// True if `url` is an http or https address without spaces or control characters.
bool isWebAddress(const std::string& url);

} // namespace rl::app
