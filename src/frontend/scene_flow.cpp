/*
 * Carries the player through consent, splash, loading and start screens, using the current
 * SceneManager for the scene changes. The consent screen moves on by build index, the others by
 * scene name. Loading is a loop of bar tweens and delayed calls: each step's end either schedules
 * the next step or lets the held-back scene appear.
 */
#include "frontend/scene_flow.h"

#include "platform/app/app.h"
#include "platform/store/settings_store.h"
#include "platform/tween/tween.h"

namespace rl::game {

namespace {
scene::SceneManager& scenes() { return *scene::SceneManager::current(); }
} // namespace

// ---- PrivacyPolicyController ------------------------------------------------------

void PrivacyPolicyController::onCreate() {
    if (PrivacyPolicyLink.empty()) PrivacyPolicyLink = app::config().privacyPolicyUrl;
}

void PrivacyPolicyController::onBegin() {
    if (store::settings().getInt("PolicyAgreed", 0) == 1) {
        // The next scene is the following build index, so a consent screen at index 0 leads to
        // index 1. Scene order in the build therefore matters.
        scenes().load(scenes().activeIndex() + 1);
        object().setActive(false);
    }
}

void PrivacyPolicyController::OnClickContinueButton() {
    scenes().load(scenes().activeIndex() + 1);
    store::settings().setInt("PolicyAgreed", 1);
    object().setActive(false);
}

void PrivacyPolicyController::OnClickQuitButton() { app::quit(); }

void PrivacyPolicyController::OnClickPrivayButton() { app::openLink(PrivacyPolicyLink); }

void PrivacyPolicyController::describe(core::ClassInfo<PrivacyPolicyController>& c) {
    c.field("PrivacyPolicyLink", &PrivacyPolicyController::PrivacyPolicyLink)
        .method("OnClickContinueButton", &PrivacyPolicyController::OnClickContinueButton)
        .method("OnClickQuitButton", &PrivacyPolicyController::OnClickQuitButton)
        .method("OnClickPrivayButton", &PrivacyPolicyController::OnClickPrivayButton);
}

// ---- SplashScreen ---------------------------------------------------------------------

void SplashScreen::onBegin() { startRoutine(LateLoad()); }

// The wait runs on scaled time, so it would not end while the time scale is 0.
core::Routine SplashScreen::LateLoad() {
    co_await wait(1.0f);
    scenes().load("MainMenu");
}

// ---- Loading ---------------------------------------------------------------------------

void Loading::onBegin() {
    // A mission that ended left the time scale at 0; the bar runs on scaled time.
    world().setTimeScale(1.0f);
    async = scenes().loadAsync(sceneToLoad);
    // Set before the first bar step, so that a quick load cannot show its scene ahead of the bar.
    async->allowSceneActivation = false;
    _Loading();
}

void Loading::_Loading() {
    ui::Image* bar = need(fillImag, "fillImag");
    if (!bar || !async) return;
    float p = async->progress();
    // At progress 0.4 the bar moves to 0.4 in 1 s and the step runs again 0.5 s later. At 0.95 it
    // heads for 1.0 instead, and the end of that tween releases the scene.
    if (p >= 0.9f) {
        tween::FillTween::start(
            *bar, 1.0f, 10.0f, [this] { async->allowSceneActivation = true; }, core::Ref<core::Object>(this));
    } else {
        tween::FillTween::start(
            *bar, async->progress(), 1.0f, [this] { invoke("_Loading", 0.5f); }, core::Ref<core::Object>(this));
    }
}

void Loading::describe(core::ClassInfo<Loading>& c) {
    // The name "_Loading" must match the string given to invoke.
    c.field("sceneToLoad", &Loading::sceneToLoad)
        .field("fillImag", &Loading::fillImag)
        .method("_Loading", &Loading::_Loading);
}

// ---- StartAnimControll -------------------------------------------------------------------

void StartAnimControll::onBegin() { world().setTimeScale(1.0f); }

void StartAnimControll::playBtn() { scenes().load("Loading"); }

void StartAnimControll::describe(core::ClassInfo<StartAnimControll>& c) {
    c.method("playBtn", &StartAnimControll::playBtn);
}

} // namespace rl::game
