// view: the switch between the on-foot rig and the truck.
//
// `ChangeController` (one per gameplay scene, reached through `instance`)
// keeps two sets of scene objects, the on-foot set and the driving set, and
// switches one on before it switches the other off. It freezes the truck's
// body while the player is on foot and hands it to physics while driving,
// puts the player back at `fpsPos` on getting out, points the minimap at the
// body in use, and has the mission controller cover each switch with its
// fade. It must sit outside both sets, or a switch would turn it off.
//
// `ChangeControll_Trigger`, on a trigger volume by the truck, makes the
// switch button usable while the player's collider stays inside the volume.
//
// Faults in scene data are one logged error each and the switch still
// happens as far as it can: a scene without a mission controller switches
// without the fade.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/minimap/minimap.h"
#include "platform/ui/ui.h"

#include <vector>

namespace rl::game {

class ChangeController : public core::Behaviour {
public:
    std::vector<core::Ref<core::SceneObject>> fpsControls; // the on-foot set
    std::vector<core::Ref<core::SceneObject>> rccControls; // the driving set
    core::Ref<core::SceneObject> truck;                    // carries a Rigidbody
    core::Ref<core::SceneObject> fpsPlayer;                // the on-foot player's root object
    core::Ref<core::SceneObject> fpsPos;                   // where the player gets out of the truck
    core::Ref<ui::Button> changeControllBtn;               // the on-screen switch button
    static core::Ref<ChangeController> instance;           // the scene's controller, set at onBegin

private:
    bool isFpsControll = true; // on foot (false: driving)

public:
    core::Ref<minimap::MinimapView> mc; // the minimap view that follows the body in use

    // Registers, starts on foot and points the minimap at the player.
    void onBegin() override;
    // Key 105 ("i") switches, wherever the player stands.
    void onTick() override;

    // Into the truck when on foot, out of it when driving; the minimap follows.
    void ChangeControll();
    // Driving: fade, driving set on, on-foot set off, the truck handed to physics,
    // the soldiers told the player is in it (the roster's playerVehicle).
    // Leaves isFpsControll and the minimap as they are.
    void Set_RCC_Controll();
    // On foot: fade, on-foot set on, driving set off, the truck frozen where it
    // stands, the soldiers back on the player, the player at fpsPos, the switch
    // button greyed out. Leaves
    // isFpsControll and the minimap as they are.
    void Set_FPS_Controll();

    // Whether the player is on foot (for tests and the inspector).
    bool onFoot() const { return isFpsControll; }

    // Registers the scene-data fields and the methods buttons bind to.
    static void describe(core::ClassInfo<ChangeController>& c);

private:
    void Starter();
    void fade();
    void setAll(const std::vector<core::Ref<core::SceneObject>>& set, const char* field, bool active);
    void setTruckKinematic(bool kinematic);
    void tellSoldiers(core::SceneObject* drivenVehicle); // the roster's link to the vehicle the player is in
    void putPlayerAtFpsPos();
    void follow(const core::Ref<core::SceneObject>& body, const char* field);
};

// On the switch's trigger volume: the button of ChangeController::instance
// is usable while a collider tagged "Player" stays inside. A player whose
// collider is switched off inside (the on-foot set going off as the player
// gets into the truck) leaves the button as it was, so the driver can get out.
class ChangeControll_Trigger : public core::Behaviour {
public:
    void onVolumeStay(core::Collider& other) override;
    void onVolumeLeave(core::Collider& other) override;

private:
    void setButton(bool interactable);
};

} // namespace rl::game
