// frontend/scene_flow: the behaviours that move the player along the first
// scenes without a menu: consent, splash, loading screen, start button.
#pragma once

#include "platform/core/scene_object.h"
#include "platform/core/reflect.h"
#include "platform/scene/scene_manager.h"
#include "platform/ui/ui.h"

#include <memory>
#include <string>

namespace rl::game {

// The consent screen: asks once for the privacy terms, then moves on by build order.
class PrivacyPolicyController : public core::Behaviour {
public:
    std::string PrivacyPolicyLink; // empty: the configured privacy policy address

    // Fills in the configured privacy policy address when none is set.
    void onCreate() override;
    // Already agreed on an earlier run: goes straight on to the next scene.
    void onBegin() override;
    // Continue: stores the agreement and goes on to the next scene.
    void OnClickContinueButton();
    // Quit: closes the game.
    void OnClickQuitButton();
    // Opens the privacy policy in the browser.
    void OnClickPrivayButton();

    // Names the link field and the three buttons.
    static void describe(core::ClassInfo<PrivacyPolicyController>& c);
};

// Moves to "MainMenu" 1 scaled second after it begins.
class SplashScreen : public core::Behaviour {
public:
    // Starts the 1 s wait.
    void onBegin() override;
    // No fields to name.
    static void describe(core::ClassInfo<SplashScreen>&) {}

private:
    core::Routine LateLoad();
};

// Loads `sceneToLoad` in the background behind a fill bar; shows it when the bar is full.
class Loading : public core::Behaviour {
public:
    std::string sceneToLoad = "GamePlay";
    core::Ref<ui::Image> fillImag;           // the fill bar
    std::shared_ptr<scene::AsyncLoad> async; // the background load, held back until the bar is full

    // Time back to 1, starts the background load and the first bar step.
    void onBegin() override;
    // One step of the fill bar; also the delayed call "_Loading". The bar follows the
    // load for 1 s, then again 0.5 s later; from 90 % it fills over 10 s and the scene shows.
    void _Loading();

    // Names the fields scene data sets and the delayed call.
    static void describe(core::ClassInfo<Loading>& c);
};

// A start button that goes straight to the loading screen.
class StartAnimControll : public core::Behaviour {
public:
    // Time back to 1 (a mission may have stopped it).
    void onBegin() override;
    // Play button: the loading screen.
    void playBtn();
    // Names playBtn for the button.
    static void describe(core::ClassInfo<StartAnimControll>& c);
};

} // namespace rl::game
