/*
 * Runs a gun shop screen: one gun from a list is shown at a time, with its stats, its price and a
 * Next button that is enabled only for owned guns. Browsing changes gun_index, then redraws the
 * model and labels from the Guns_Specification on the selected object. Cash and ownership live in
 * the settings store, so a purchase writes there first and the labels are then rebuilt from it.
 * Two smaller components turn an object a little each tick and open or close a panel that the
 * shop's Escape handling also checks.
 */
#include "frontend/gun_selection.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/math/math.h"
#include "platform/scene/scene_manager.h"
#include "platform/store/settings_store.h"

namespace rl::game {

namespace {
constexpr int32_t kVisitCash = 20000;

// Ownership is stored by list position, so index 3 uses "gun3" and the value 1 means owned.
// Reordering guns would therefore hand a saved unlock to a different weapon.
std::string gunKey(int32_t index) { return "gun" + std::to_string(index); }
int32_t storedCash() { return store::settings().getInt("Total_Cash", 0); }
} // namespace

// ---- Guns_Specification -------------------------------------------------------------------

void Guns_Specification::describe(core::ClassInfo<Guns_Specification>& c) {
    c.field("bullets", &Guns_Specification::bullets)
        .field("reloadTime", &Guns_Specification::reloadTime)
        .field("damage", &Guns_Specification::damage)
        .field("price", &Guns_Specification::price);
}

// ---- Gun_Selection ------------------------------------------------------------------------

bool Gun_Selection::owned(int32_t index) { return index == 0 || store::settings().getInt(gunKey(index), 0) == 1; }

// The index is reset before Set_Gun_Spec reads it, and all guns are hidden first so that only
// entry 0 is left showing.
void Gun_Selection::onBegin() {
    gun_index = 0;
    Hide_All_Guns();
    if (guns.empty())
        reportMissing("guns");
    else
        setActive(guns[0], "guns[0]", true);
    Set_Gun_Spec();
    // Set, not added: every visit starts with the same purse.
    store::settings().setInt("Total_Cash", kVisitCash);
}

void Gun_Selection::onTick() {
    // Read from the store every tick, so a purchase shows up without UnLock_Gun touching this
    // label.
    if (ui::Text* t = need(total_cash, "total_cash")) t->text = std::to_string(storedCash());
    constexpr int kEscape = 27;
    if (!input::TouchInput::getKeyDown(kEscape)) return;
    // One press closes one layer: the cash dialogue first, then the video panel, and only with
    // neither open does it leave the shop.
    auto* video = world().findComponent<No_Video_Available>();
    if (noCashDialogue && noCashDialogue->activeSelf())
        noCashHide();
    else if (video && video->no_Video_Panel && video->no_Video_Panel->activeSelf())
        video->cancel();
    else
        Button_Click("back");
}

void Gun_Selection::Hide_All_Guns() {
    for (auto& g : guns)
        if (core::SceneObject* o = g.get()) o->setActive(false);
}

// Returns null, after a check on each step, when the index is out of range, the slot is empty or
// the object has no Guns_Specification. Callers must test the result.
Guns_Specification* Gun_Selection::spec() {
    if (!checkIndex(gun_index, guns.size(), "guns")) return nullptr;
    const std::string field = "guns[" + std::to_string(gun_index) + "]";
    core::SceneObject* o = need(guns[static_cast<size_t>(gun_index)], field);
    if (!o) return nullptr;
    if (auto* s = o->getComponent<Guns_Specification>()) return s;
    reportMissing(field + " (its Guns_Specification)");
    return nullptr;
}

void Gun_Selection::Set_Gun_Spec() {
    if (guns.empty()) return; // reported when the shop began
    Guns_Specification* s = spec();
    if (s) {
        if (ui::Text* t = need(bullet, "bullet")) t->text = core::formatGeneral(s->bullets);
        if (ui::Text* t = need(reloadTime, "reloadTime")) t->text = core::formatGeneral(s->reloadTime) + " Sec";
        if (ui::Text* t = need(damage, "damage")) t->text = core::formatGeneral(s->damage);
    }
    // Worked out without the spec, so Next and an owned gun's label stay right even when the stats
    // are missing. A locked gun without a spec gets a blank price.
    const bool own = owned(gun_index);
    if (ui::Button* b = need(nextBtn, "nextBtn")) b->interactable = own;
    if (ui::Text* t = need(price, "price")) t->text = own ? "Un Locked" : s ? std::to_string(s->price) : "";
}

void Gun_Selection::show() {
    Hide_All_Guns();
    if (checkIndex(gun_index, guns.size(), "guns"))
        setActive(guns[static_cast<size_t>(gun_index)], "guns[" + std::to_string(gun_index) + "]", true);
    Set_Gun_Spec();
}

void Gun_Selection::UnLock_Gun() {
    // Weapon 0 is free: testing its key alone would charge a fresh install for it.
    if (owned(gun_index)) return;
    // Fetched before anything is written, so a gun with no readable price is neither charged for
    // nor unlocked.
    Guns_Specification* s = spec();
    if (!s) return;
    const int32_t cash = storedCash();
    // An exact match is enough: 20000 cash buys a gun priced 20000 and leaves 0.
    if (cash < s->price) {
        setActive(noCashDialogue, "noCashDialogue", true);
        return;
    }
    store::settings().setInt("Total_Cash", cash - s->price);
    store::settings().setInt(gunKey(gun_index), 1);
    if (ui::Text* t = need(price, "price")) t->text = "Un Locked";
    // Must follow the write of the gun's key, because it asks owned() again and that is what
    // enables Next.
    Set_Gun_Spec();
}

void Gun_Selection::noCashHide() { setActive(noCashDialogue, "noCashDialogue", false); }

void Gun_Selection::Button_Click(std::string button) {
    const int32_t n = static_cast<int32_t>(guns.size());
    if (button == "left" || button == "right") {
        if (n == 0) return; // reported when the shop began
        // An index set from outside the list wraps like one at its end.
        const bool inside = gun_index >= 0 && gun_index < n;
        // With 3 guns, left from 0 gives 2 and right from 2 gives 0. A stray index of 7 gives 2 on
        // left and 0 on right.
        if (button == "left")
            gun_index = inside && gun_index > 0 ? gun_index - 1 : n - 1;
        else
            gun_index = inside && gun_index < n - 1 ? gun_index + 1 : 0;
        show();
    } else if (button == "next") {
        scene::SceneManager::current()->load("Loading");
    } else if (button == "back") {
        scene::SceneManager::current()->load("MainMenu");
    }
}

void Gun_Selection::Show_Rewarded_Video() {}

void Gun_Selection::describe(core::ClassInfo<Gun_Selection>& c) {
    c.field("guns", &Gun_Selection::guns)
        .field("bullet", &Gun_Selection::bullet)
        .field("reloadTime", &Gun_Selection::reloadTime)
        .field("damage", &Gun_Selection::damage)
        .field("price", &Gun_Selection::price)
        .field("total_cash", &Gun_Selection::total_cash)
        .field("nextBtn", &Gun_Selection::nextBtn)
        .field("noCashDialogue", &Gun_Selection::noCashDialogue)
        .field("gun_index", &Gun_Selection::gun_index)
        .method("UnLock_Gun", &Gun_Selection::UnLock_Gun)
        .method("noCashHide", &Gun_Selection::noCashHide)
        .method("Button_Click", &Gun_Selection::Button_Click)
        .method("Show_Rewarded_Video", &Gun_Selection::Show_Rewarded_Video);
}

// ---- Rotate_Guns --------------------------------------------------------------------------

void Rotate_Guns::onTick() {
    const core::Time& t = world().time();
    core::log::line("time scale : " + core::formatGeneral(t.timeScale));
    // Scaling by deltaTime ties the turn to elapsed time, not frame count: speed 90 over 0.02
    // turns by 1.8. The step is multiplied on the right, so it turns about the object's own Y
    // axis.
    core::Transform& tr = transform();
    // Renormalised: a stand that turns all visit long would drift off unit length.
    tr.setLocalRotation(glm::normalize(tr.localRotation() * math::angleAxis(speed * t.deltaTime, math::Vec3(0, 1, 0))));
}

void Rotate_Guns::describe(core::ClassInfo<Rotate_Guns>& c) { c.field("speed", &Rotate_Guns::speed); }

// ---- No_Video_Available -------------------------------------------------------------------

void No_Video_Available::show() { setActive(no_Video_Panel, "no_Video_Panel", true); }

void No_Video_Available::cancel() { setActive(no_Video_Panel, "no_Video_Panel", false); }

void No_Video_Available::describe(core::ClassInfo<No_Video_Available>& c) {
    c.field("no_Video_Panel", &No_Video_Available::no_Video_Panel)
        .method("show", &No_Video_Available::show)
        .method("cancel", &No_Video_Available::cancel);
}

} // namespace rl::game
