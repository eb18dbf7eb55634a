// frontend/main_menu: the "MainMenu" scene's behaviours: panels, mode choice,
// mission buttons with their locks and names, and a one-shot sound player.
#pragma once

#include "platform/audio/audio.h"
#include "platform/core/reflect.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui.h"

#include <string>
#include <vector>

namespace rl::game {

// The scene a mission button loads after storing the mission number: the
// weapon shop, whose Next goes on to the loading screen.
inline constexpr const char* kMissionStartScene = "Gun_Selection";

// The main menu's panels, click sound, store links and exit.
class CanvasMenu : public core::Behaviour {
public:
    core::Ref<core::SceneObject> dailMainMenu;       // the main-menu panel
    core::Ref<core::SceneObject> dailExit;           // the exit-confirmation panel
    core::Ref<core::SceneObject> dailLevelSelection; // shown after play or a mode choice
    core::Ref<core::SceneObject> loading;            // kept for scene data; no operation uses it
    std::string buttonSound;                         // the click clip
    static core::Ref<CanvasMenu> instance;           // the menu of the loaded scene; null once it goes

    void onCreate() override;
    // Fetches the own audio source, time back to 1, the main panel shown.
    void onBegin() override;
    // Esc (the phone's back key) goes back one step: the exit panel or the
    // mission list to the main panel; on the main panel it asks to exit. An
    // open settings screen keeps Esc for itself.
    void onTick() override;
    void onDestroy() override;

    void BtnPlay();
    void LevelBack();
    // `ambulanceAnim` is accepted and not used.
    void BtnExit(core::SceneObject* ambulanceAnim);
    void BtnMainMenu();
    void RateNow();
    void MoreGames();
    void BtnExitYes();
    void BtnExitNo();
    // The click alone.
    void BtnSound();
    void RemoveAds();

    static void describe(core::ClassInfo<CanvasMenu>& c);

private:
    void click();
    void ShowDelayedAd();
    core::Ref<audio::AudioSource> audioSource;
};

// Mode buttons: store the mode, then show the selection panel.
class ModeSelection : public core::Behaviour {
public:
    // `ChNo` 0..3, stored under "ChNo" before the panel activates.
    void SelectMode(int32_t ChNo);
    // Shows the main panel again; hides nothing.
    void BackBtn();
    static void describe(core::ClassInfo<ModeSelection>& c);
};

// Shows only the item of the stored mode.
class SetModeItems : public core::Behaviour {
public:
    std::vector<core::Ref<core::SceneObject>> modes; // index: mode 0..3

    void onActivate() override;
    static void describe(core::ClassInfo<SetModeItems>& c);
};

// Mission buttons: locks from the unlock value, names from the mode.
class LevelSelection : public core::Behaviour {
public:
    core::Ref<core::SceneObject> dailLevelSelection; // kept for scene data; no operation uses it
    std::vector<core::Ref<ui::Button>> Levels;       // index i: mission i + 1; children "_lock" and "Text"
    std::vector<std::string> missions1, missions2, missions3, missions4; // names per mode, one per button

    // Labels (mode names on playable buttons, mode-0 names on locked ones) and locks.
    void onActivate() override;
    // A development build unlocks every button (never lowering progress), then the lock pass.
    void onBegin() override;
    // Stores `levelNo` as the mission number and starts the mission's road.
    void PressLevel(int32_t levelNo);
    // Unlock value at least 10, then the lock pass.
    void Unlocked_Levels();

    static void describe(core::ClassInfo<LevelSelection>& c);

private:
    // Locked when the index is above the unlock value.
    void lockPass();
    ui::Button* button(size_t i);
    core::SceneObject* lockOf(ui::Button& b, size_t i);
};

// A panel switch: hides the selection and shows the loading panel.
class PlayerSelection : public core::Behaviour {
public:
    core::Ref<core::SceneObject> dailPlayerSelection;
    core::Ref<core::SceneObject> loading;

    // `levelNo` is accepted and not used.
    void PressPlayer(int32_t levelNo);
    static void describe(core::ClassInfo<PlayerSelection>& c);
};

// A one-shot sound player that never queues or interrupts.
class Sound_Manager : public core::Behaviour {
public:
    std::string explossion, shoot, enemyDeath; // clips for callers to pass
    static core::Ref<Sound_Manager> instance;  // the player of the loaded scene; null once it goes

    void onBegin() override;
    void onDestroy() override;
    // Plays `aud` once on the own audio source unless something still sounds there.
    void Play_Sound(std::string aud);
    static void describe(core::ClassInfo<Sound_Manager>& c);
};

// Pages of the mission grid, so every mission button stays thumb-sized.
class MissionPages : public core::Behaviour {
public:
    std::vector<core::Ref<core::SceneObject>> pages; // page k holds buttons k*perPage ..
    std::vector<core::Ref<core::SceneObject>> marks; // the highlight of page k's tab
    int32_t perPage = 10;

    // Opens on the page of the furthest unlocked mission.
    void onActivate() override;
    // Shows page `page` (0-based) and highlights its tab.
    void ShowPage(int32_t page);
    static void describe(core::ClassInfo<MissionPages>& c);
};

} // namespace rl::game
