/*
 * Runs the main menu: panels are switched, a mode is chosen, and a mission button stores its
 * number and loads the next scene. CanvasMenu owns the panels and publishes itself through a
 * static instance, which the mode and mission behaviours use to switch a panel or play the click.
 * The mode travels through the settings store under "ChNo" and progress through Preferences, and
 * the mission behaviours read them afresh on activation. A value must therefore be stored before
 * the panel that shows it is turned on.
 */
#include "frontend/main_menu.h"

#include "ads/ad_manager.h"
#include "frontend/settings_panel.h"
#include "platform/app/app.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/scene/scene_manager.h"
#include "platform/store/settings_store.h"
#include "progress/preferences.h"

#include <algorithm>

namespace rl::game {

// The live object sets its own reference, the menu in onCreate and the sound player in onBegin, so
// earlier callers find null.
core::Ref<CanvasMenu> CanvasMenu::instance;
core::Ref<Sound_Manager> Sound_Manager::instance;

namespace {
scene::SceneManager& scenes() { return *scene::SceneManager::current(); }

// The menu the mode and mission behaviours reach through; one error when the scene has none.
CanvasMenu* menu(const char* who) {
    if (CanvasMenu* m = CanvasMenu::instance.get()) return m;
    core::log::error(std::string(who) + ": no CanvasMenu in this scene (CanvasMenu.instance is not set)");
    return nullptr;
}

// A store without the key reads as mode 0. The value is not limited here, so users check its range
// themselves.
int32_t storedMode() { return static_cast<int32_t>(store::settings().getInt("ChNo", 0)); }
} // namespace

// ---- CanvasMenu -------------------------------------------------------------------------

void CanvasMenu::onCreate() { instance = this; }

void CanvasMenu::onBegin() {
    audioSource = object().getComponent<audio::AudioSource>();
    world().setTimeScale(1.0f);
    setActive(dailMainMenu, "dailMainMenu", true);
}

void CanvasMenu::onTick() {
    constexpr int kEscape = 27;
    // holdsBackKey stays true through the frame in which the settings screen closes, so the Esc
    // that closed it is not taken again here.
    if (!input::TouchInput::getKeyDown(kEscape) || SettingsPanel::holdsBackKey(world())) return;
    auto shown = [](const core::Ref<core::SceneObject>& panel) { return panel && panel->activeSelf(); };
    // One step is taken per press. From the mission list, the first Esc returns to the main panel
    // and the next one opens the exit question.
    if (shown(dailExit))
        BtnExitNo();
    else if (shown(dailLevelSelection))
        LevelBack();
    else if (shown(dailMainMenu))
        BtnExit(nullptr);
}

void CanvasMenu::onDestroy() {
    // Another menu may have registered itself before this one goes; the comparison keeps that
    // newer reference from being wiped.
    if (instance == this) instance = nullptr;
}

void CanvasMenu::click() {
    // A press in the load frame comes before onBegin has fetched the source.
    if (!audioSource) audioSource = object().getComponent<audio::AudioSource>();
    // Overlapping clicks are wanted: a one-shot never cuts the previous one.
    if (audio::AudioSource* a = need(audioSource, "audioSource")) a->playOneShot(buttonSound);
}

// The panel buttons turn one panel off and another on, and onTick reads the same active flags to
// decide where Esc leads. If two panels were left on, Esc would act on the one tested first.
void CanvasMenu::BtnPlay() {
    click();
    setActive(dailMainMenu, "dailMainMenu", false);
    setActive(dailLevelSelection, "dailLevelSelection", true);
}

void CanvasMenu::LevelBack() {
    click();
    setActive(dailLevelSelection, "dailLevelSelection", false);
    setActive(dailMainMenu, "dailMainMenu", true);
}

void CanvasMenu::BtnExit(core::SceneObject*) {
    click();
    setActive(dailMainMenu, "dailMainMenu", false);
    setActive(dailExit, "dailExit", true);
}

void CanvasMenu::BtnMainMenu() {
    click();
    setActive(dailMainMenu, "dailMainMenu", true);
    setActive(dailLevelSelection, "dailLevelSelection", false);
}

void CanvasMenu::RateNow() {
    click();
    app::openLink(app::config().storePageUrl);
}

void CanvasMenu::MoreGames() {
    click();
    app::openLink(app::config().makerStorePageUrl);
}

void CanvasMenu::ShowDelayedAd() {
    if (ADManager* ads = ADManager::Instance()) ads->ShowInterstitial();
}

void CanvasMenu::BtnExitYes() {
    click();
    app::quit();
}

void CanvasMenu::BtnExitNo() {
    click();
    setActive(dailMainMenu, "dailMainMenu", true);
    setActive(dailExit, "dailExit", false);
}

void CanvasMenu::BtnSound() { click(); }

void CanvasMenu::RemoveAds() { scenes().load("SplashScene"); }

void CanvasMenu::describe(core::ClassInfo<CanvasMenu>& c) {
    c.field("dailMainMenu", &CanvasMenu::dailMainMenu)
        .field("dailExit", &CanvasMenu::dailExit)
        .field("dailLevelSelection", &CanvasMenu::dailLevelSelection)
        .field("loading", &CanvasMenu::loading)
        .field("buttonSound", &CanvasMenu::buttonSound)
        .method("BtnPlay", &CanvasMenu::BtnPlay)
        .method("LevelBack", &CanvasMenu::LevelBack)
        .method("BtnExit", &CanvasMenu::BtnExit)
        .method("BtnMainMenu", &CanvasMenu::BtnMainMenu)
        .method("RateNow", &CanvasMenu::RateNow)
        .method("MoreGames", &CanvasMenu::MoreGames)
        .method("BtnExitYes", &CanvasMenu::BtnExitYes)
        .method("BtnExitNo", &CanvasMenu::BtnExitNo)
        .method("BtnSound", &CanvasMenu::BtnSound)
        .method("RemoveAds", &CanvasMenu::RemoveAds);
}

// ---- ModeSelection ----------------------------------------------------------------------

void ModeSelection::SelectMode(int32_t ChNo) {
    // Stored first: the panel's activation hooks read the new mode.
    store::settings().setInt("ChNo", ChNo);
    if (CanvasMenu* m = menu("ModeSelection.SelectMode"))
        m->setActive(m->dailLevelSelection, "dailLevelSelection", true);
}

void ModeSelection::BackBtn() {
    if (CanvasMenu* m = menu("ModeSelection.BackBtn")) m->setActive(m->dailMainMenu, "dailMainMenu", true);
}

void ModeSelection::describe(core::ClassInfo<ModeSelection>& c) {
    c.method("SelectMode", &ModeSelection::SelectMode).method("BackBtn", &ModeSelection::BackBtn);
}

// ---- SetModeItems -----------------------------------------------------------------------

void SetModeItems::onActivate() {
    // All items are hidden first, so a stored mode outside the list ends with none shown instead
    // of a stale one.
    for (auto& m : modes)
        if (core::SceneObject* o = m.get()) o->setActive(false);
    int32_t mode = storedMode();
    if (checkIndex(mode, modes.size(), "modes")) setActive(modes[static_cast<size_t>(mode)], "modes", true);
}

void SetModeItems::describe(core::ClassInfo<SetModeItems>& c) { c.field("modes", &SetModeItems::modes); }

// ---- LevelSelection ---------------------------------------------------------------------

ui::Button* LevelSelection::button(size_t i) {
    // The caller keeps i below Levels.size(), since the vector is indexed unchecked. An empty slot
    // is reported and comes back null, and the loops skip that button.
    if (ui::Button* b = Levels[i].get()) return b;
    reportMissing("Levels[" + std::to_string(i) + "]");
    return nullptr;
}

// The lock is found by child name. When it is missing the fault is reported, but callers still set
// the button's interactable flag.
core::SceneObject* LevelSelection::lockOf(ui::Button& b, size_t i) {
    if (core::SceneObject* l = b.object().findChild("_lock")) return l;
    reportMissing("Levels[" + std::to_string(i) + "]/_lock");
    return nullptr;
}

void LevelSelection::lockPass() {
    const int32_t U = Preferences::Instance()->UnlockLevel();
    for (size_t i = 0; i < Levels.size(); ++i) {
        ui::Button* b = button(i);
        if (!b) continue;
        // The unlock value is the highest playable index, not a count: at 2, buttons 0, 1 and 2
        // are open and button 3 is locked. Lock and flag are written both ways, so this pass can
        // also reopen buttons.
        bool locked = static_cast<int64_t>(i) > U;
        if (core::SceneObject* l = lockOf(*b, i)) l->setActive(locked);
        b->interactable = !locked;
    }
}

// Names the buttons and closes the locked ones, but reopens none; that is left to lockPass.
void LevelSelection::onActivate() {
    int32_t U = Preferences::Instance()->UnlockLevel();
    for (size_t i = 0; i < Levels.size(); ++i) {
        ui::Button* b = button(i);
        if (!b) continue;
        core::SceneObject* textObject = b->object().findChild("Text");
        ui::Text* label = textObject ? textObject->getComponent<ui::Text>() : nullptr;
        if (!label) reportMissing("Levels[" + std::to_string(i) + "]/Text");
        // A missing label, or a list shorter than Levels, leaves the text as it was; the index
        // check keeps names[i] in range.
        auto name = [&](const std::vector<std::string>& names, const char* field) {
            if (label && checkIndex(static_cast<long long>(i), names.size(), field)) label->text = names[i];
        };
        if (U < static_cast<int64_t>(i)) {
            if (core::SceneObject* l = lockOf(*b, i)) l->setActive(true);
            b->interactable = false;
            name(missions1, "missions1");
            continue;
        }
        switch (storedMode()) {
        case 0: name(missions1, "missions1"); break;
        case 1: name(missions2, "missions2"); break;
        case 2: name(missions3, "missions3"); break;
        case 3: name(missions4, "missions4"); break;
        default: break; // an unknown mode keeps the label
        }
    }
}

void LevelSelection::onBegin() {
    // The button count is one more than the last index needs: 30 buttons give an unlock value of
    // 30, while the highest index is 29. A stored 40 stays 40.
    if (app::isDevelopmentBuild()) {
        auto p = Preferences::Instance();
        // Never lower progress already earned.
        p->UnlockLevel(std::max<int64_t>(p->UnlockLevel(), static_cast<int64_t>(Levels.size())));
    }
    lockPass();
}

void LevelSelection::PressLevel(int32_t levelNo) {
    // levelNo is not compared with the unlock value here; a locked mission is held off by its
    // button's interactable flag.
    Preferences::Instance()->Level(levelNo);
    scenes().load(kMissionStartScene);
    if (CanvasMenu* m = menu("LevelSelection.PressLevel")) m->BtnSound();
}

void LevelSelection::Unlocked_Levels() {
    auto p = Preferences::Instance();
    // Since a button locks only when its index is above the value, 10 opens the eleven buttons 0
    // to 10. A player already at 25 stays there.
    p->UnlockLevel(std::max<int64_t>(p->UnlockLevel(), 10));
    lockPass();
}

void LevelSelection::describe(core::ClassInfo<LevelSelection>& c) {
    c.field("dailLevelSelection", &LevelSelection::dailLevelSelection)
        .field("Levels", &LevelSelection::Levels)
        .field("missions1", &LevelSelection::missions1)
        .field("missions2", &LevelSelection::missions2)
        .field("missions3", &LevelSelection::missions3)
        .field("missions4", &LevelSelection::missions4)
        .method("PressLevel", &LevelSelection::PressLevel)
        .method("Unlocked_Levels", &LevelSelection::Unlocked_Levels);
}

// ---- PlayerSelection --------------------------------------------------------------------

void PlayerSelection::PressPlayer(int32_t) {
    setActive(dailPlayerSelection, "dailPlayerSelection", false);
    setActive(loading, "loading", true);
}

void PlayerSelection::describe(core::ClassInfo<PlayerSelection>& c) {
    c.field("dailPlayerSelection", &PlayerSelection::dailPlayerSelection)
        .field("loading", &PlayerSelection::loading)
        .method("PressPlayer", &PlayerSelection::PressPlayer);
}

// ---- Sound_Manager ----------------------------------------------------------------------

void Sound_Manager::onBegin() { instance = this; }

void Sound_Manager::onDestroy() {
    if (instance == this) instance = nullptr;
}

void Sound_Manager::Play_Sound(std::string aud) {
    auto* source = object().getComponent<audio::AudioSource>();
    if (!source) {
        reportMissing("AudioSource");
        return;
    }
    if (!source->isPlaying()) source->playOneShot(aud);
}

void Sound_Manager::describe(core::ClassInfo<Sound_Manager>& c) {
    c.field("explossion", &Sound_Manager::explossion)
        .field("shoot", &Sound_Manager::shoot)
        .field("enemyDeath", &Sound_Manager::enemyDeath)
        .method("Play_Sound", &Sound_Manager::Play_Sound);
}

// ---- MissionPages -----------------------------------------------------------------------

void MissionPages::onActivate() {
    // perPage is a divisor below, and an empty list would clamp to page -1, so either case leaves
    // the pages alone.
    if (pages.empty() || perPage <= 0) return;
    int64_t furthest = std::max<int64_t>(0, Preferences::Instance()->UnlockLevel());
    // With perPage 10, an unlock value of 9 opens page 0 and 10 opens page 1, as the value is
    // itself a button index. With three pages, 57 would give page 5 and is clamped to 2.
    ShowPage(static_cast<int32_t>(std::min<int64_t>(furthest / perPage, static_cast<int64_t>(pages.size()) - 1)));
}

void MissionPages::ShowPage(int32_t page) {
    if (!checkIndex(page, pages.size(), "pages")) return;
    for (size_t k = 0; k < pages.size(); ++k) {
        // Each page is set on or off, so it does not matter which one was showing before. marks
        // may be shorter than pages.
        setActive(pages[k], "pages", static_cast<int32_t>(k) == page);
        if (k < marks.size()) setActive(marks[k], "marks", static_cast<int32_t>(k) == page);
    }
}

void MissionPages::describe(core::ClassInfo<MissionPages>& c) {
    c.field("pages", &MissionPages::pages)
        .field("marks", &MissionPages::marks)
        .field("perPage", &MissionPages::perPage)
        .method("ShowPage", &MissionPages::ShowPage);
}

} // namespace rl::game
