/*
 * Fills the core registry with the component classes of the engine and the game, each game class
 * under a string name. The engine modules add their own through their registerClasses() functions,
 * then the game's classes follow one by one. A guard held in the registry makes repeated calls
 * harmless.
 */
#include "game/classes.h"

#include "ads/ad_manager.h"
#include "frontend/gun_selection.h"
#include "frontend/main_menu.h"
#include "frontend/scene_flow.h"
#include "frontend/settings_panel.h"
#include "frontend/touch_layout_editor.h"
#include "frontend/unlok_wepons.h"
#include "mission/game_manager.h"
#include "mission/level_setup.h"
#include "mission/mission_brief.h"
#include "mission/objectives.h"
#include "mission/progress_watchdog.h"
#include "mission/time_of_day.h"
#include "mission/truck_damage.h"
#include "npc/ai.h"
#include "platform/anim/anim.h"
#include "platform/audio/audio.h"
#include "platform/core/reflect.h"
#include "platform/minimap/minimap.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/shooter/shooter.h"
#include "platform/ui/ui.h"
#include "progress/preferences.h"
#include "view/camera_control.h"
#include "view/change_controller.h"
#include "view/player_hud.h"
#include "view/scope_overlay.h"
#include "view/vehicle_camera.h"

namespace rl::game {

// A new game component needs its header included above and an r.add line here; nothing in this
// function finds classes by itself.
void registerAllClasses() {
    core::Registry& r = core::registry();
    // The registry remembers the key "game", so a second call returns before adding anything
    // twice.
    if (!r.once("game")) return;
    // Each module gets the same registry, so engine and game classes end up in one place.
    ui::registerClasses(r);
    audio::registerClasses(r);
    anim::registerClasses(r);
    physics::registerClasses(r);
    render::registerClasses(r);
    shooter::registerClasses(r);
    minimap::registerClasses(r);
    nav::registerClasses(r);
    // The name is written out beside the type, and the two are independent: renaming the C++ class
    // does not change the string it is registered under.
    r.add<PrivacyPolicyController>("PrivacyPolicyController");
    r.add<SplashScreen>("SplashScreen");
    r.add<Loading>("Loading");
    r.add<StartAnimControll>("StartAnimControll");
    r.add<CanvasMenu>("CanvasMenu");
    r.add<ModeSelection>("ModeSelection");
    r.add<SetModeItems>("SetModeItems");
    r.add<LevelSelection>("LevelSelection");
    r.add<PlayerSelection>("PlayerSelection");
    r.add<Sound_Manager>("Sound_Manager");
    r.add<MissionPages>("MissionPages");
    // The panel and its two kinds of row are separate components, so each needs its own entry.
    r.add<SettingsPanel>("SettingsPanel");
    r.add<SettingRow>("SettingRow");
    r.add<KeyBindingRow>("KeyBindingRow");
    r.add<Gun_Selection>("Gun_Selection");
    r.add<Guns_Specification>("Guns_Specification");
    r.add<Rotate_Guns>("Rotate_Guns");
    r.add<No_Video_Available>("No_Video_Available");
    r.add<TouchLayoutEditor>("TouchLayoutEditor");
    // Its onCreate() looks for a shooter::WeaponUnit on each listed object, so it depends on the
    // shooter module's component too.
    r.add<Unlok_Wepons>("Unlok_Wepons");
    r.add<ADManager>("ADManager");
    r.add<GameManager>("GameManager");
    r.add<LevelManager>("LevelManager");
    r.add<Set_Player>("Set_Player");
    r.add<Set_SniperMissions>("Set_SniperMissions");
    r.add<Set_Env_Texture>("Set_Env_Texture");
    r.add<MissionAI>("MissionAI");
    // Registered in lower case, exactly as the type is spelled; triggerEnemy below is the same.
    r.add<test>("test");
    r.add<TimeOfDay>("TimeOfDay");
    r.add<MissionBrief>("MissionBrief");
    r.add<LevelComplete>("LevelComplete");
    r.add<LevelCompleteTrigger>("LevelCompleteTrigger");
    r.add<Place_Bomb>("Place_Bomb");
    r.add<LastEnemyRelay>("LastEnemyRelay");
    r.add<Trigger_BommPlace>("Trigger_BommPlace");
    r.add<triggerEnemy>("triggerEnemy");
    r.add<PlayerFall>("PlayerFall");
    r.add<Player_Health>("Player_Health");
    r.add<Give_Reward_Ak47>("Give_Reward_Ak47");
    r.add<ObjectiveProgress>("ObjectiveProgress");
    r.add<ProgressWatchdog>("ProgressWatchdog");
    r.add<TruckDamage>("TruckDamage");
    r.add<CameraControl>("CameraControl");
    r.add<VehicleCamera>("VehicleCamera");
    r.add<ChangeController>("ChangeController");
    r.add<ChangeControll_Trigger>("ChangeControll_Trigger");
    r.add<AI>("AI");
    r.add<PlayerHud>("PlayerHud");
    r.add<ScopeOverlay>("ScopeOverlay");
}

} // namespace rl::game
