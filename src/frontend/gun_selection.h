// frontend/gun_selection: the weapon shop of the "Gun_Selection" scene.
//
// `Gun_Selection` shows one weapon of `guns` at a time with its figures and
// price, browses with wrap-around, buys with the stored cash and lets the
// player go on only while the shown weapon is owned. Ownership is the "gun" +
// index key (weapon 0 is free); every visit starts with 20000 cash.
// `Guns_Specification` holds one weapon's shop figures, `Rotate_Guns` turns
// the display stand, `No_Video_Available` closes its panel.
//
// Broken scene data (no weapons, a weapon without its figures) is one logged
// error per fault; the shop goes on with what it has.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui.h"

#include <string>
#include <vector>

namespace rl::game {

// One shop weapon's figures; display only (play uses the WeaponUnit).
class Guns_Specification : public core::Behaviour {
public:
    float bullets = 0;    // rounds
    float reloadTime = 0; // seconds
    float damage = 0;
    int32_t price = 0; // cash

    static void describe(core::ClassInfo<Guns_Specification>& c);
};

class Gun_Selection : public core::Behaviour {
public:
    std::vector<core::Ref<core::SceneObject>> guns; // by weapon index; each carries a Guns_Specification
    core::Ref<ui::Text> bullet, reloadTime, damage; // the shown weapon's figures
    core::Ref<ui::Text> price;                      // its price, or "Un Locked"
    core::Ref<ui::Text> total_cash;                 // the stored cash
    core::Ref<ui::Button> nextBtn;                  // on to "Loading"; usable only on an owned weapon
    core::Ref<core::SceneObject> noCashDialogue;
    int32_t gun_index = 0; // the weapon shown

    // Weapon 0 shown with its figures; the cash set (not added) to 20000.
    void onBegin() override;
    // The cash label follows the store; Esc (the phone's back key) closes an
    // open dialog, else goes back to the menu as "< Menu" does.
    void onTick() override;

    // Buys the shown weapon when it is not owned and the cash covers its price;
    // otherwise opens the no-cash dialog and changes nothing.
    void UnLock_Gun();
    // Closes the no-cash dialog.
    void noCashHide();
    // "left" and "right" browse with wrap-around, "next" loads "Loading",
    // "back" loads "MainMenu"; any other text does nothing.
    void Button_Click(std::string button);
    // Bound to the free-video button; it offers nothing yet.
    void Show_Rewarded_Video();

    // Whether weapon `index` is owned: weapon 0 always, others when their key reads 1.
    static bool owned(int32_t index);

    static void describe(core::ClassInfo<Gun_Selection>& c);

private:
    void Hide_All_Guns();
    // Figures, price and the next button for the weapon at gun_index.
    void Set_Gun_Spec();
    // gun_index shown alone, with its figures.
    void show();
    // The shown weapon's figures, or null (logged once per weapon).
    Guns_Specification* spec();
};

// Turns its object about its own up axis.
class Rotate_Guns : public core::Behaviour {
public:
    float speed = 0; // degrees per scaled second

    // Logs the time scale and turns by speed x frame delta.
    void onTick() override;
    static void describe(core::ClassInfo<Rotate_Guns>& c);
};

class No_Video_Available : public core::Behaviour {
public:
    core::Ref<core::SceneObject> no_Video_Panel;

    // Shows the panel (the free-video button, while no video is offered).
    void show();
    // Hides the panel.
    void cancel();
    static void describe(core::ClassInfo<No_Video_Available>& c);
};

} // namespace rl::game
