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

    void onCreate() override;
    void onBegin() override;
    void OnClickContinueButton();
    void OnClickQuitButton();
    void OnClickPrivayButton();

    static void describe(core::ClassInfo<PrivacyPolicyController>& c);
};

// Moves to "MainMenu" 1 scaled second after it begins.
class SplashScreen : public core::Behaviour {
public:
    void onBegin() override;
    static void describe(core::ClassInfo<SplashScreen>&) {}

private:
    core::Routine LateLoad();
};

// Loads `sceneToLoad` in the background behind a fill bar; shows it when the bar is full.
class Loading : public core::Behaviour {
public:
    std::string sceneToLoad = "GamePlay";
    core::Ref<ui::Image> fillImag;
    std::shared_ptr<scene::AsyncLoad> async;

    void onBegin() override;
    // One step of the fill bar; also the delayed call "_Loading".
    void _Loading();

    static void describe(core::ClassInfo<Loading>& c);
};

// A start button that goes straight to the loading screen.
class StartAnimControll : public core::Behaviour {
public:
    void onBegin() override;
    void playBtn();
    static void describe(core::ClassInfo<StartAnimControll>& c);
};

} // namespace rl::game
