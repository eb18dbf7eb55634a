// mission: the mission controller of the gameplay scene.
//
// `GameManager` owns a mission's screens (in-play, pause, failure, success,
// the wait cover, the fade overlay, the briefing), the mission clock, the
// vehicle health, the two guarded ends of a run (`GameOver`,
// `LevelComplete`) with their interstitial and time stop, the cash award,
// two one-time reward windows and the buttons that pause, resume, replay,
// go on or return to the menu.
#pragma once

#include "platform/core/world.h"
#include "platform/core/reflect.h"
#include "platform/ui/ui.h"

#include <string>

namespace rl::game {

// Why a run failed, for the failure screen.
enum class FailCause : int32_t { None = 0, TimeOut = 1, Killed = 2, Fell = 3, VehicleDestroyed = 4 };

// What the failure screen says for `cause` ("" for None).
const char* failCauseText(FailCause cause);

class GameManager : public core::Behaviour {
public:
    core::Ref<core::SceneObject> dailPause;         // pause screen
    core::Ref<core::SceneObject> dailGamePlay;      // in-play HUD
    core::Ref<core::SceneObject> dailGameOver;      // failure screen
    core::Ref<core::SceneObject> dialLevelComplete; // success screen
    core::Ref<core::SceneObject> pnWait;            // fade overlay with the "FadeScreen" animator state
    core::Ref<core::SceneObject> pnWait2;           // wait cover
    core::Ref<core::SceneObject> pnSetting;         // settings panel; the controller never touches it
    core::Ref<core::SceneObject> nextBtn;           // success screen's Next; hidden after mission 38, the last
    core::Ref<core::SceneObject> hrnBtn;            // vehicle horn button; unused here
    core::Ref<core::SceneObject> sirenBtn;          // vehicle siren button; unused here
    core::Ref<ui::RectTransform> msnPanel;          // briefing panel: shown at the start, gone 7 s later
    core::Ref<ui::Text> gameMsgs;                   // the in-play message line
    math::Vec2 newPos{0.0f, 1500.0f};               // unused
    math::Vec2 orgPos{0.0f};                        // the briefing panel's position, recorded at the start
    core::Ref<ui::Image> playerHealth;              // vehicle health bar; the controller never fills it
    float currentHealth = 1;                        // vehicle health, 1 = whole; 0 or less fails the run
    float totalHealth = 1;                          // reset to 1 at the start, read nowhere
    std::string lastMSg;                            // what ShowMsnBriefing puts on the message line
    std::string btnSound;                           // button clip name; unused here
    core::Ref<core::SceneObject> _audiosrc;         // not in scene data; unused
    core::Ref<ui::Text> m_text;                     // mission clock, "m:ss"
    float m_leftTime = 0;                           // seconds left; 0: no clock (missions above 20 get 120)
    int32_t Minutes = 0;                            // the clock split, written each frame while it runs
    int32_t Seconds = 0;
    bool isFinished = false;                            // the run has ended; no other end until a revive
    static core::Ref<GameManager> instance;             // the controller of the loaded gameplay scene
    core::Ref<core::SceneObject> reward_window;         // failure screen's reward offer
    core::Ref<core::SceneObject> reward_window_mission; // success screen's reward offer
    core::Ref<ui::Text> reward_amount;                  // cash offered, failure side
    bool isGetedReward = false;                         // failure reward paid: it is not offered again
    core::Ref<core::SceneObject> reward_button;         // failure screen's button that opens the offer
    core::Ref<ui::Text> reward_amount_mission;          // cash offered, success side
    bool isGetedReward_mission = false;                 // success reward paid: it is not offered again
    core::Ref<core::SceneObject> reward_button_mission; // success screen's button that opens the offer
    bool isLC = false;                                  // the mission was won: the clock stops for good
    int32_t cur_reward = 0;                             // cash the open offer pays (2 to 4)
    core::Ref<ui::Text> failCauseLabel;                 // optional: the failure screen's cause line
    core::Ref<ui::Text> cashEarnedLabel;                // optional: the success screen's "Cash earned" line
    core::Ref<ui::Text> cashTotalLabel;                 // optional: the success screen's "Total" line
    FailCause failCause = FailCause::None;              // the cause of the run's failure, set by the end that counted
    int32_t cashEarned = 0;                             // what this run's success paid (with a bonus taken on its screen)

    // Becomes the scene's controller; closes both reward windows and shows their buttons.
    void onCreate() override;
    // Starts a run: wait cover on for 5 s then a fade, time at 1, in-play HUD,
    // full vehicle health, a 120 s clock past mission 20, the briefing for 7 s.
    void onBegin() override;
    // Runs the mission clock down (until the mission is won); at 0 the run fails. Esc or
    // the phone's back key (the "Pause" button, key 27) presses the pause button in play and
    // the resume button while paused; it does nothing once the run has ended.
    void onTick() override;

    // Plays the fade overlay once (a black flash between screens).
    void FadeScreen();
    // Puts lastMSg on the message line; the briefing panel goes 7 s later.
    void ShowMsnBriefing();
    // Hides the briefing panel at once.
    void HideMsnBriefingNow();
    // Pause button: stops game time, shows the pause screen and an interstitial if one is loaded.
    void BtnPause();
    // Resume button: game time back to 1, in-play HUD back.
    void BtnResume();
    // The window lost focus or went to the background: pauses a run in play as the pause
    // button does, and the player resumes it. Nothing while paused or once the run has ended.
    void PauseInBackground();
    // Next button: moves the stored mission and the unlock value on by one, then the loading screen.
    void NextBtn();
    // Menu button: a fade, then the main menu.
    void BtnMainMenu();
    // Replay button: the loading screen, which loads the same stored mission again.
    void BtnReplay();
    // Fails the run once: failure screen, an interstitial, game time stops 2 s later.
    // The cause is not known (a scene's own call).
    void GameOver() { GameOver(FailCause::None); }
    // The same, naming the cause on the failure screen; a call that is ignored changes no cause.
    void GameOver(FailCause cause);
    // Wins the run once: success screen, cash (70 x mission + 100; mission 1 also unlocks
    // gun1), an interstitial, game time stops 2 s later.
    void LevelComplete();
    // Opens the failure reward offer with a random 2 to 4 cash, unless already paid.
    void Show_RewardWindow();
    // Pays the failure offer (once a run), closes it and plays a rewarded video if loaded.
    void Ok_Reward();
    // Opens the success reward offer with a random 2 to 4 cash, unless already paid.
    void Show_RewardWindow_MissionComplete();
    // Pays the success offer (once a run), closes it and plays a rewarded video if loaded.
    void Ok_Reward_Mission();
    // Buttons kept for the scene; they do nothing here.
    void BtnMoreGames() {}
    void BtnRateGame() {}
    // Revive after a failure: the pending time stop is dropped, time back to 1, full vehicle
    // health, in-play HUD instead of the failure screen.
    void RR();
    // Takes `damage` (a share of the whole, 1 = all) from the vehicle; at 0 or less the run fails.
    void DamagingCar(float damage);
    // The vehicle hit a pedestrian: says so on the message line.
    void KilledPerson();

    // Names the fields scene data sets and the methods buttons and delayed calls can call.
    static void describe(core::ClassInfo<GameManager>& c);

private:
    void WaitOver();
    bool pausePanelUp() const;
    core::Routine HideMsnBrfLate();
    core::Routine WaitGameOver();
    core::Routine WaitLevelComplete();
    core::Routine stopTimeAfterEnd();
    void openReward(bool paid, const core::Ref<core::SceneObject>& window, const char* windowField,
                    const core::Ref<ui::Text>& amount, const char* amountField);
    void showCash();
    void payReward(bool& paid, const core::Ref<core::SceneObject>& window, const char* windowField,
                   const core::Ref<core::SceneObject>& button, const char* buttonField);
};

} // namespace rl::game
