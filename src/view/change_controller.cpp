#include "view/change_controller.h"

#include "mission/game_manager.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/shooter/npc_roster.h"
#include "platform/shooter/shooter.h"

#include <string>

namespace rl::game {

core::Ref<ChangeController> ChangeController::instance;

namespace {
constexpr int kKeySwitch = 105; // "i"
} // namespace

// ---- ChangeController -------------------------------------------------------------------

void ChangeController::onBegin() {
    instance = this;
    Starter();
    follow(fpsPlayer, "fpsPlayer");
}

void ChangeController::onTick() {
    if (input::TouchInput::getKeyDown(kKeySwitch)) ChangeControll();
}

void ChangeController::Starter() {
    setAll(fpsControls, "fpsControls", true);
    setAll(rccControls, "rccControls", false);
}

void ChangeController::ChangeControll() {
    if (isFpsControll) {
        isFpsControll = false;
        Set_RCC_Controll();
        follow(truck, "truck");
    } else {
        isFpsControll = true;
        Set_FPS_Controll();
        follow(fpsPlayer, "fpsPlayer");
    }
}

void ChangeController::Set_RCC_Controll() {
    fade();
    // The incoming set first, so the scene never stands without a player or a camera.
    setAll(rccControls, "rccControls", true);
    setAll(fpsControls, "fpsControls", false);
    setTruckKinematic(false);
    tellSoldiers(truck.get());
    // The switch button stays usable: the driver gets out with it.
}

void ChangeController::Set_FPS_Controll() {
    fade();
    setAll(fpsControls, "fpsControls", true);
    setAll(rccControls, "rccControls", false);
    setTruckKinematic(true);
    tellSoldiers(nullptr);
    putPlayerAtFpsPos();
    // Greyed until the volume sees the player inside again (from the next physics step).
    if (ui::Button* b = need(changeControllBtn, "changeControllBtn")) b->interactable = false;
}

void ChangeController::fade() {
    if (GameManager* gm = GameManager::instance.get())
        gm->FadeScreen();
    else
        reportMissing("GameManager.instance (no mission controller in this scene: switching without the fade)");
}

void ChangeController::setAll(const std::vector<core::Ref<core::SceneObject>>& set, const char* field, bool active) {
    for (size_t i = 0; i < set.size(); ++i)
        setActive(set[i], std::string(field) + "[" + std::to_string(i) + "]", active);
}

// The soldiers see, hear and shoot at the truck while the player drives it,
// and at the player again once out. A scene without soldiers has nobody to tell.
void ChangeController::tellSoldiers(core::SceneObject* drivenVehicle) {
    if (shooter::NpcRoster* r = shooter::rosterOf(world())) r->playerVehicle = drivenVehicle;
}

void ChangeController::setTruckKinematic(bool kinematic) {
    core::SceneObject* t = need(truck, "truck");
    if (!t) return;
    if (auto* body = t->getComponent<physics::Rigidbody>())
        body->setKinematic(kinematic);
    else
        reportMissing("truck (its Rigidbody)");
}

// The player's body must land there, not only its transform: the motor's
// fall and velocity start afresh, and the view rig comes along (as a teleport
// does) instead of gliding over from where the player got in.
void ChangeController::putPlayerAtFpsPos() {
    core::SceneObject* player = need(fpsPlayer, "fpsPlayer");
    core::SceneObject* to = need(fpsPos, "fpsPos");
    if (!player || !to) return;
    math::Vec3 p = to->transform().position();
    auto* motor = player->getComponent<shooter::PlayerMotor>();
    if (motor && world().findComponent<shooter::PlayerMotor>() == motor)
        shooter::teleportPlayer(world(), p);
    else if (motor)
        motor->warp(p);
    else
        player->transform().setPosition(p);
}

void ChangeController::follow(const core::Ref<core::SceneObject>& body, const char* field) {
    minimap::MinimapView* view = need(mc, "mc");
    core::SceneObject* o = need(body, field);
    if (view && o) view->follow(o);
}

void ChangeController::describe(core::ClassInfo<ChangeController>& c) {
    using C = ChangeController;
    c.field("fpsControls", &C::fpsControls)
        .field("rccControls", &C::rccControls)
        .field("truck", &C::truck)
        .field("fpsPlayer", &C::fpsPlayer)
        .field("fpsPos", &C::fpsPos)
        .field("changeControllBtn", &C::changeControllBtn)
        .field("isFpsControll", &C::isFpsControll)
        .field("mc", &C::mc)
        .method("ChangeControll", &C::ChangeControll)
        .method("Set_RCC_Controll", &C::Set_RCC_Controll)
        .method("Set_FPS_Controll", &C::Set_FPS_Controll);
}

// ---- ChangeControll_Trigger ---------------------------------------------------------------

void ChangeControll_Trigger::onVolumeStay(core::Collider& other) {
    if (other.object().tag == "Player") setButton(true);
}

void ChangeControll_Trigger::onVolumeLeave(core::Collider& other) {
    if (other.object().tag != "Player") return;
    // The volume also hears a leave when the player's collider is switched off
    // inside it, as the on-foot set goes off on getting into the truck; the
    // button must stay usable then, for getting out.
    if (!other.isActiveAndEnabled()) return;
    setButton(false);
}

void ChangeControll_Trigger::setButton(bool interactable) {
    ChangeController* cc = ChangeController::instance.get();
    if (!cc) {
        reportMissing("ChangeController.instance (no switch controller has begun in this scene)");
        return;
    }
    if (ui::Button* b = cc->need(cc->changeControllBtn, "changeControllBtn")) b->interactable = interactable;
}

} // namespace rl::game
