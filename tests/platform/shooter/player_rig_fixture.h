// The player rig that the shooter tests share: real colliders, a detached camera rig and two weapons.
#pragma once

#include "game/classes.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/shooter/shooter.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

namespace rl::test {

using math::Vec3;
using namespace rl::shooter;

constexpr double kShooterDt = 1.0 / 60.0;

// A ground plane, a player with capsule, motor, vitals and aim, a detached
// camera rig, and a weapon rack with an automatic rifle and a pistol.
struct PlayerRig : ::testing::Test {
    LogRecorder log;
    core::World world;
    physics::PhysicsWorld phys{world};
    input::TouchInput touch{world};
    core::SceneObject *ground = nullptr, *player = nullptr, *rig = nullptr, *camera = nullptr, *weapon = nullptr;
    InputState* in = nullptr;
    physics::CapsuleCollider* capsule = nullptr;
    PlayerMotor* motor = nullptr;
    PlayerVitals* vitals = nullptr;
    LookController* look = nullptr;
    WeaponRack* rack = nullptr;
    WeaponUnit *rifle = nullptr, *pistol = nullptr;

    void SetUp() override {
        game::registerAllClasses();
        core::log::setStderr(false);
        ground = box("Ground", Vec3(0, -0.5f, 0), Vec3(200, 1, 200));

        // Built staged and woken at the end, as a scene load does: the
        // colliders' sizes are set before physics sees them.
        player = world.createObject("Player", nullptr, false);
        player->transform().setPosition(Vec3(0, 0.95f, 0));
        in = player->addComponent<InputState>();
        in->readFromTouchInput = false;
        capsule = player->addComponent<physics::CapsuleCollider>();
        capsule->radius = 0.3f;
        capsule->height = 1.8f;
        motor = player->addComponent<PlayerMotor>();
        vitals = player->addComponent<PlayerVitals>();
        player->addComponent<AimDownSights>();

        rig = world.createObject("Rig", nullptr, false);
        rig->transform().setPosition(Vec3(0, 1.7f, 0));
        look = rig->addComponent<LookController>();
        look->playerObj = player;
        camera = world.createObject("Camera", rig, false);
        camera->tag = "MainCamera";

        weapon = world.createObject("Weapon", camera, false);
        weapon->addComponent<WeaponSway>();
        rack = weapon->addComponent<WeaponRack>();
        rifle = world.createObject("Rifle", weapon, false)->addComponent<WeaponUnit>();
        rifle->owned = true;
        rifle->magazineSize = rifle->roundsLeft = 5;
        rifle->ammo = 7;
        rifle->spread = 0;
        rifle->damage = 25;
        pistol = world.createObject("Pistol", weapon, false)->addComponent<WeaponUnit>();
        pistol->automatic = false;
        pistol->spread = 0;
        vitals->weaponObj = weapon;
        vitals->cameraObj = camera;
        world.awaken(*player);
        world.awaken(*rig);
        settle();
    }
    void TearDown() override {
        world.unloadScene(); // colliders go while their physics is still there
        core::log::setStderr(true);
    }

    core::SceneObject* box(const char* name, Vec3 at, Vec3 size, bool trigger = false) {
        core::SceneObject* o = world.createObject(name, nullptr, false);
        o->transform().setPosition(at);
        auto* b = o->addComponent<physics::BoxCollider>();
        b->size = size;
        b->isTrigger = trigger;
        world.awaken(*o);
        return o;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            world.step(kShooterDt);
    }
    // Lets the player land and stand.
    void settle() {
        frames(30);
        ASSERT_TRUE(motor->grounded);
    }
    // One frame with a button pressed.
    void press(bool InputState::*button) {
        in->*button = true;
        frames(1);
        in->*button = false;
    }
    Vec3 pos() const { return player->transform().position(); }
};

} // namespace rl::test
