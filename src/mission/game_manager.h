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

class GameManager : public core::Behaviour {
public:
    core::Ref<core::SceneObject> dailPause;
    core::Ref<core::SceneObject> dailGamePlay;
    core::Ref<core::SceneObject> dailGameOver;
    core::Ref<core::SceneObject> dialLevelComplete;
    core::Ref<core::SceneObject> pnWait;  // fade overlay with the "FadeScreen" animator state
    core::Ref<core::SceneObject> pnWait2; // wait cover
    core::Ref<core::SceneObject> pnSetting;
    core::Ref<core::SceneObject> nextBtn;
    core::Ref<core::SceneObject> hrnBtn;
    core::Ref<core::SceneObject> sirenBtn;
    core::Ref<ui::RectTransform> msnPanel;
    core::Ref<ui::Text> gameMsgs;
    math::Vec2 newPos{0.0f, 1500.0f};
    math::Vec2 orgPos{0.0f};
    core::Ref<ui::Image> playerHealth;
    float currentHealth = 1;
    float totalHealth = 1;
    std::string lastMSg;
    std::string btnSound;
    core::Ref<core::SceneObject> _audiosrc;
    core::Ref<ui::Text> m_text;
    float m_leftTime = 0;
    int32_t Minutes = 0;
    int32_t Seconds = 0;
    bool isFinished = false;
    static core::Ref<GameManager> instance;
    core::Ref<core::SceneObject> reward_window;
    core::Ref<core::SceneObject> reward_window_mission;
    core::Ref<ui::Text> reward_amount;
    bool isGetedReward = false;
    core::Ref<core::SceneObject> reward_button;
    core::Ref<ui::Text> reward_amount_mission;
    bool isGetedReward_mission = false;
    core::Ref<core::SceneObject> reward_button_mission;
    bool isLC = false;
    int32_t cur_reward = 0;

    void onCreate() override;
    void onBegin() override;
    void onTick() override;

    void FadeScreen();
    void ShowMsnBriefing();
    void HideMsnBriefingNow();
    void BtnPause();
    void BtnResume();
    void NextBtn();
    void BtnMainMenu();
    void BtnReplay();
    void GameOver();
    void LevelComplete();
    void Show_RewardWindow();
    void Ok_Reward();
    void Show_RewardWindow_MissionComplete();
    void Ok_Reward_Mission();
    void BtnMoreGames() {}
    void BtnRateGame() {}
    void RR();
    void DamagingCar(float damage);
    void KilledPerson();

    static void describe(core::ClassInfo<GameManager>& c);

private:
    void WaitOver();
    core::Routine HideMsnBrfLate();
    core::Routine WaitGameOver();
    core::Routine WaitLevelComplete();
    core::Routine stopTimeAfterEnd();
    void openReward(bool paid, const core::Ref<core::SceneObject>& window, const char* windowField,
                    const core::Ref<ui::Text>& amount, const char* amountField);
    void payReward(bool& paid, const core::Ref<core::SceneObject>& window, const char* windowField,
                   const core::Ref<core::SceneObject>& button, const char* buttonField);
    void setActive(const core::Ref<core::SceneObject>& o, const char* field, bool active);
};

} // namespace rl::game
