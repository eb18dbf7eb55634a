/*
 * Runs one mission from its wait cover to a win or a failure. onBegin() sets the run up, onTick()
 * counts the clock down and turns the back key into pause or resume, and the run closes through
 * GameOver() or LevelComplete(). Both share the isFinished gate: the first to arrive shuts it, and
 * RR() opens it again after a failure. Pausing and the end of a run set the world's time scale to
 * 0, so the ways back into play set it to 1. Cash goes straight to the settings store; the labels
 * are refreshed afterwards.
 */
#include "mission/game_manager.h"

#include "ads/ad_manager.h"
#include "frontend/settings_panel.h"
#include "platform/anim/anim.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/scene/scene_manager.h"
#include "platform/store/settings_store.h"
#include "progress/preferences.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace rl::game {

core::Ref<GameManager> GameManager::instance;

namespace {
// Does nothing when there is no ad manager, so pausing and ending a run work without adverts.
void showInterstitial() {
    if (ADManager* ads = ADManager::Instance()) ads->ShowInterstitial();
}
void loadScene(const char* name) {
    if (auto* s = scene::SceneManager::current()) s->load(name);
}
} // namespace

const char* failCauseText(FailCause cause) {
    switch (cause) {
        case FailCause::TimeOut: return "Time ran out";
        case FailCause::Killed: return "You were killed";
        case FailCause::Fell: return "You fell";
        case FailCause::VehicleDestroyed: return "Your truck was destroyed";
        case FailCause::None: break;
    }
    // Reached for None and for a number outside the enum, which scene data or a cast could
    // produce.
    return "";
}

// ---- Start of a run ------------------------------------------------------------------

void GameManager::onCreate() {
    instance = this;
    isGetedReward = false;
    setActive(reward_window, "reward_window", false);
    setActive(reward_button, "reward_button", true);
    setActive(reward_button_mission, "reward_button_mission", true);
    setActive(reward_window_mission, "reward_window_mission", false);
}

void GameManager::onBegin() {
    setActive(pnWait2, "pnWait2", true);
    // BtnPause() and stopTimeAfterEnd() set the scale to 0, so a run starts by putting it back.
    world().setTimeScale(1);
    setActive(dailGamePlay, "dailGamePlay", true);
    currentHealth = 1;
    totalHealth = 1;
    isFinished = false;
    // Mission 20 keeps the time the field already holds; mission 21 is the first to get 120
    // seconds.
    if (Preferences::Instance()->Level() > 20) m_leftTime = 120;
    if (ui::RectTransform* panel = need(msnPanel, "msnPanel")) {
        math::Vec3 p = panel->transform().position();
        // Read before the panel is used any further, so orgPos holds where the panel stood when
        // the run began.
        orgPos = math::Vec2(p.x, p.y);
        panel->object().setActive(true);
    }
    setActive(reward_window, "reward_window", false);
    if (ui::Text* t = need(reward_amount, "reward_amount")) t->text = "0";
    startRoutine(HideMsnBrfLate());
    // Called by name, so the string has to match the "WaitOver" entry in describe(). It fires two
    // seconds before the briefing panel goes.
    invoke("WaitOver", 5.0f);
}

void GameManager::WaitOver() {
    setActive(pnWait2, "pnWait2", false);
    FadeScreen();
}

core::Routine GameManager::HideMsnBrfLate() {
    co_await wait(7.0f);
    if (ui::RectTransform* panel = need(msnPanel, "msnPanel")) panel->object().setActive(false);
}

// ---- Clock -------------------------------------------------------------------------------

void GameManager::onTick() {
    using input::TouchInput;
    constexpr int kEscape = 27;
    // An open settings screen over the pause panel takes Esc for its own Back.
    const bool back = TouchInput::getButtonDown("Pause") || TouchInput::getKeyDown(kEscape);
    if (back && !SettingsPanel::holdsBackKey(world())) {
        if (pausePanelUp())
            BtnResume();
        else if (!isFinished)
            BtnPause();
    }
    // A mission whose time starts at 0 has no clock and cannot time out. Once the clock has run
    // out, this check also skips the rest, so the time-out is reported on one tick only.
    if (!(m_leftTime > 0) || isLC) return;
    m_leftTime -= world().time().deltaTime;
    // With 125.5 seconds left this gives 2 and 5, shown as "2:05"; the padding keeps seconds at
    // two digits. During the last fraction of a second the label reads "0:00" while the run goes
    // on.
    Minutes = static_cast<int32_t>(std::floor(m_leftTime / 60));
    Seconds = static_cast<int32_t>(std::floor(std::fmod(m_leftTime, 60.0f)));
    // The final step usually lands a little below zero, where floor gives -1 for both parts. The
    // label is therefore written only while time remains and keeps its last text.
    if (m_leftTime > 0) {
        if (ui::Text* t = need(m_text, "m_text"))
            t->text = std::to_string(Minutes) + ":" + (Seconds < 10 ? "0" : "") + std::to_string(Seconds);
    } else {
        core::log::line("2");
        GameOver(FailCause::TimeOut);
    }
}

// ---- Screens and buttons ---------------------------------------------------------------

void GameManager::FadeScreen() {
    core::SceneObject* wait = need(pnWait, "pnWait");
    if (!wait) return;
    if (auto* a = wait->getComponent<anim::Animator>())
        a->play("FadeScreen");
    else
        reportMissing("pnWait (its animator)");
}

void GameManager::ShowMsnBriefing() {
    if (ui::Text* t = need(gameMsgs, "gameMsgs")) {
        t->text = "";
        t->text = lastMSg;
    }
    // Starts the timer that hides the panel; nothing here makes the panel visible.
    startRoutine(HideMsnBrfLate());
}

void GameManager::HideMsnBriefingNow() {
    if (ui::RectTransform* panel = need(msnPanel, "msnPanel")) panel->object().setActive(false);
}

void GameManager::BtnPause() {
    world().setTimeScale(0);
    setActive(dailPause, "dailPause", true);
    setActive(dailGamePlay, "dailGamePlay", false);
    showInterstitial();
}

void GameManager::BtnResume() {
    world().setTimeScale(1);
    setActive(dailGamePlay, "dailGamePlay", true);
    setActive(dailPause, "dailPause", false);
}

void GameManager::PauseInBackground() {
    // Without the pausePanelUp() test, losing focus while paused would request another
    // interstitial. Without isFinished, the pause screen would open over the end screen.
    if (isActiveAndEnabled() && !isFinished && !pausePanelUp()) BtnPause();
}

// The pause screen tells whether the run is paused: the pause and resume buttons
// change it, so Esc and the buttons never disagree.
bool GameManager::pausePanelUp() const {
    const core::SceneObject* panel = dailPause.get();
    // A missing pause panel counts as not paused.
    return panel && panel->activeSelf();
}

void GameManager::NextBtn() {
    setActive(dialLevelComplete, "dialLevelComplete", false);
    FadeScreen();
    // In 64 bits: the setters clamp, so a stored INT32_MAX stays there.
    Preferences::Instance()->Level(int64_t{Preferences::Instance()->Level()} + 1);
    Preferences::Instance()->UnlockLevel(int64_t{Preferences::Instance()->UnlockLevel()} + 1);
    // Comes after the stored mission is raised, because the loading screen starts whichever
    // mission is stored.
    loadScene("Loading");
}

void GameManager::BtnMainMenu() {
    FadeScreen();
    loadScene("MainMenu");
}

void GameManager::BtnReplay() { loadScene("Loading"); }

// ---- The two ends ------------------------------------------------------------------------

void GameManager::GameOver(FailCause cause) {
    // The first end wins. Later calls, such as more damage to a wrecked vehicle or a time-out
    // after a win, leave the screen and the recorded cause alone.
    if (isFinished) return;
    isFinished = true;
    failCause = cause;
    // Read with get() rather than need() because a scene may leave this label out.
    if (ui::Text* t = failCauseLabel.get()) t->text = failCauseText(cause);
    core::log::line("Game Over");
    FadeScreen();
    setActive(dailGamePlay, "dailGamePlay", false);
    setActive(dailGameOver, "dailGameOver", true);
    startRoutine(WaitGameOver());
}

void GameManager::LevelComplete() {
    if (isFinished) return;
    isFinished = true;
    FadeScreen();
    setActive(dailGamePlay, "dailGamePlay", false);
    setActive(dialLevelComplete, "dialLevelComplete", true);
    // Stops the countdown in onTick(). GameOver() leaves this flag alone, so a clock with time
    // left can go on after a revive.
    isLC = true;
    int32_t mission = Preferences::Instance()->Level();
    auto& store = store::settings();
    if (mission == 1) store.setInt("gun1", 1);
    // Mission 5 pays 70 x 5 + 100 = 450. The product is formed in 64 bits, so a huge stored
    // mission number cannot overflow before the limits apply.
    store.addInt("Total_Cash", 70 * int64_t{mission} + 100); // saturates at the 32-bit limits
    cashEarned = static_cast<int32_t>(std::clamp<int64_t>(70 * int64_t{mission} + 100, INT32_MIN, INT32_MAX));
    // Runs after the cash is stored, so the "Total" line already includes the award.
    showCash();
    if (mission == 38) setActive(nextBtn, "nextBtn", false);
    startRoutine(WaitLevelComplete());
}

// Both ends: the interstitial request, a frame, two seconds, then game time stops.
core::Routine GameManager::WaitGameOver() { return stopTimeAfterEnd(); }

core::Routine GameManager::WaitLevelComplete() { return stopTimeAfterEnd(); }

// Time keeps running through both waits, so the scale reaches 0 only after the end screen has been
// up for a while. Until then RR() can still cancel the stop.
core::Routine GameManager::stopTimeAfterEnd() {
    showInterstitial();
    co_await wait(0);
    co_await wait(2.0f);
    world().setTimeScale(0);
}

void GameManager::RR() {
    // Reopens the gate, so the revived run can be failed or won like any other.
    isFinished = false;
    // Must happen while WaitGameOver() may still be waiting: left alive, it would set the time
    // scale to 0 in the middle of the revived run.
    stopAllRoutines();
    world().setTimeScale(1);
    currentHealth = 1;
    setActive(dailGamePlay, "dailGamePlay", true);
    setActive(dailGameOver, "dailGameOver", false);
}

void GameManager::DamagingCar(float damage) {
    core::log::line("sdfsd");
    // Health is not clamped at 0. Two hits of 0.4 leave about 0.2, and a third takes it below zero
    // and fails the run.
    currentHealth -= damage;
    if (currentHealth <= 0) {
        core::log::line("1");
        GameOver(FailCause::VehicleDestroyed);
    }
}

void GameManager::KilledPerson() {
    // Goes first because it writes lastMSg to the same text; in the other order the message below
    // would be overwritten at once.
    ShowMsnBriefing();
    if (ui::Text* t = need(gameMsgs, "gameMsgs")) t->text = "Oh no.. You hit a person";
}

// ---- Reward windows ---------------------------------------------------------------------

void GameManager::openReward(bool paid, const core::Ref<core::SceneObject>& window, const char* windowField,
                             const core::Ref<ui::Text>& amount, const char* amountField) {
    // The flag belongs to the side that asks, so a paid failure offer does not block the success
    // offer.
    if (paid) return;
    setActive(window, windowField, true);
    // The upper bound is exclusive, giving 2, 3 or 4. Both windows share cur_reward, so opening
    // one replaces the amount drawn for the other.
    cur_reward = core::random().range(2, 5);
    if (ui::Text* t = need(amount, amountField)) t->text = std::to_string(cur_reward);
}

void GameManager::payReward(bool& paid, const core::Ref<core::SceneObject>& window, const char* windowField,
                            const core::Ref<core::SceneObject>& button, const char* buttonField) {
    setActive(window, windowField, false);
    setActive(button, buttonField, false);
    // paid refers to the caller's own flag; setting it makes later openReward() calls for that
    // side return early.
    paid = true;
    // The cash is credited before the advert, watched or not.
    store::settings().addInt("Total_Cash", cur_reward); // saturates at the 32-bit limits
    if (ADManager* ads = ADManager::Instance()) ads->ShowRewarded();
}

void GameManager::Show_RewardWindow() {
    openReward(isGetedReward, reward_window, "reward_window", reward_amount, "reward_amount");
}

void GameManager::Ok_Reward() {
    payReward(isGetedReward, reward_window, "reward_window", reward_button, "reward_button");
}

void GameManager::Show_RewardWindow_MissionComplete() {
    openReward(isGetedReward_mission, reward_window_mission, "reward_window_mission", reward_amount_mission,
               "reward_amount_mission");
}

void GameManager::Ok_Reward_Mission() {
    // Copied before payReward() sets the flag to true; read afterwards, it would always say paid
    // and the bonus would be left out of cashEarned.
    const bool paid = isGetedReward_mission;
    payReward(isGetedReward_mission, reward_window_mission, "reward_window_mission", reward_button_mission,
              "reward_button_mission");
    if (!paid && isLC) {
        // Adds the bonus to the run's own figure: 450 with a bonus of 3 shows "Cash earned: +453".
        // payReward() has already added it to the stored total.
        cashEarned = static_cast<int32_t>(std::clamp<int64_t>(int64_t{cashEarned} + cur_reward, INT32_MIN, INT32_MAX));
        showCash();
    }
}

void GameManager::showCash() {
    if (ui::Text* t = cashEarnedLabel.get()) t->text = "Cash earned: +" + std::to_string(cashEarned);
    // Read from the store on every call, so it shows the balance across runs and not just this
    // one.
    if (ui::Text* t = cashTotalLabel.get()) t->text = "Total: " + std::to_string(store::settings().getInt("Total_Cash", 0));
}

void GameManager::describe(core::ClassInfo<GameManager>& c) {
    using G = GameManager;
    // Binds members to the names that scene data, buttons and invoke() use, so changing a string
    // here breaks whatever refers to it. GameOver has two overloads, and the cast picks the one
    // without arguments; a call by name therefore records FailCause::None, while the version that
    // names a cause is reached from C++ code.
    c.field("dailPause", &G::dailPause)
        .field("dailGamePlay", &G::dailGamePlay)
        .field("dailGameOver", &G::dailGameOver)
        .field("dialLevelComplete", &G::dialLevelComplete)
        .field("pnWait", &G::pnWait)
        .field("pnWait2", &G::pnWait2)
        .field("pnSetting", &G::pnSetting)
        .field("nextBtn", &G::nextBtn)
        .field("hrnBtn", &G::hrnBtn)
        .field("sirenBtn", &G::sirenBtn)
        .field("msnPanel", &G::msnPanel)
        .field("gameMsgs", &G::gameMsgs)
        .field("newPos", &G::newPos)
        .field("orgPos", &G::orgPos)
        .field("playerHealth", &G::playerHealth)
        .field("currentHealth", &G::currentHealth)
        .field("totalHealth", &G::totalHealth)
        .field("lastMSg", &G::lastMSg)
        .field("btnSound", &G::btnSound)
        .field("m_text", &G::m_text)
        .field("m_leftTime", &G::m_leftTime)
        .field("Minutes", &G::Minutes)
        .field("Seconds", &G::Seconds)
        .field("isFinished", &G::isFinished)
        .field("reward_window", &G::reward_window)
        .field("reward_window_mission", &G::reward_window_mission)
        .field("reward_amount", &G::reward_amount)
        .field("isGetedReward", &G::isGetedReward)
        .field("reward_button", &G::reward_button)
        .field("reward_amount_mission", &G::reward_amount_mission)
        .field("isGetedReward_mission", &G::isGetedReward_mission)
        .field("reward_button_mission", &G::reward_button_mission)
        .field("isLC", &G::isLC)
        .field("cur_reward", &G::cur_reward)
        .field("failCauseLabel", &G::failCauseLabel)
        .field("cashEarnedLabel", &G::cashEarnedLabel)
        .field("cashTotalLabel", &G::cashTotalLabel)
        .field("failCause", &G::failCause)
        .field("cashEarned", &G::cashEarned)
        .method("FadeScreen", &G::FadeScreen)
        .method("ShowMsnBriefing", &G::ShowMsnBriefing)
        .method("HideMsnBriefingNow", &G::HideMsnBriefingNow)
        .method("BtnPause", &G::BtnPause)
        .method("BtnResume", &G::BtnResume)
        .method("PauseInBackground", &G::PauseInBackground)
        .method("NextBtn", &G::NextBtn)
        .method("BtnMainMenu", &G::BtnMainMenu)
        .method("BtnReplay", &G::BtnReplay)
        .method("GameOver", static_cast<void (G::*)()>(&G::GameOver))
        .method("LevelComplete", &G::LevelComplete)
        .method("Show_RewardWindow", &G::Show_RewardWindow)
        .method("Ok_Reward", &G::Ok_Reward)
        .method("Show_RewardWindow_MissionComplete", &G::Show_RewardWindow_MissionComplete)
        .method("Ok_Reward_Mission", &G::Ok_Reward_Mission)
        .method("BtnMoreGames", &G::BtnMoreGames)
        .method("BtnRateGame", &G::BtnRateGame)
        .method("RR", &G::RR)
        .method("DamagingCar", &G::DamagingCar)
        .method("KilledPerson", &G::KilledPerson)
        .method("WaitOver", &G::WaitOver);
}

} // namespace rl::game
