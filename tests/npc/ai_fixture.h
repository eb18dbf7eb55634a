// The NPC tests' level: flat ground with a navigation mesh, a player rig with
// its camera and rifle, the "NPC Manager" roster, and soldiers made in code.
#pragma once

#include "npc/ai.h"
#include "support/test_game.h"

#include "platform/anim/anim.h"
#include "platform/audio/audio.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/shooter/npc_gun.h"
#include "platform/shooter/npc_roster.h"
#include "platform/shooter/npc_spawn.h"
#include "platform/shooter/shooter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace rl::game {

// The brain's own state, for the tests' eyes only.
struct AIProbe {
    AI& a;
    float& speedAmt() { return a.speedAmt; }
    float& stepInterval() { return a.stepInterval; }
    bool& countBackwards() { return a.countBackwards; }
    int32_t& jokeCount() { return a.jokeCount; }
    math::Vec3& startPosition() { return a.startPosition; }
    float& spawnTime() { return a.spawnTime; }
    bool& attackFinished() { return a.attackFinished; }
    bool& turning() { return a.turning; }
    bool& pursueTarget() { return a.pursueTarget; }
    AI::ObjRef& curWayPoint() { return a.curWayPoint; }
    float& yawAmt() { return a.yawAmt; }
    bool& alertTaunt() { return a.alertTaunt; }
    core::Ref<audio::AudioSource>& footstepsFx() { return a.footstepsFx; }
};

} // namespace rl::game

namespace rl::test {

using game::AI;
using game::AIProbe;
using math::Vec3;

// The player's motor is switched off: tests write its published state
// (sprinting, lean, drop time) and place the body by hand.
inline const char* kNpcLevel = R"({"objects": [
  {"name": "Ground", "components": [{"type": "BoxCollider", "size": [200, 1, 200], "center": [0, -0.5, 0]}]},
  {"name": "Player", "transform": {"position": [0, 1, 0]}, "components": [
     {"type": "CapsuleCollider", "radius": 0.3, "height": 1.8},
     {"type": "InputState", "readFromTouchInput": false},
     {"type": "PlayerMotor", "enabled": false, "leanObj": "Player/Lean", "leanCollider": "Player/Lean"},
     {"type": "PlayerVitals", "weaponObj": "Rig/MainCamera/Weapon", "cameraObj": "Rig/MainCamera"}],
   "children": [{"name": "Lean", "transform": {"position": [0, 0.7, 0]},
                 "components": [{"type": "SphereCollider", "radius": 0.15, "isTrigger": true}]}]},
  {"name": "Rig", "children": [
     {"name": "MainCamera", "tag": "MainCamera", "components": [
        {"type": "CameraControl", "enabled": false, "playerObj": "Player", "weaponObj": "Rig/MainCamera/Weapon"}],
      "children": [
        {"name": "Weapon", "components": [{"type": "WeaponRack", "enabled": false, "weapons": ["Rig/MainCamera/Weapon/Rifle"]}],
         "children": [{"name": "Rifle", "components": [{"type": "WeaponUnit", "weaponIndex": 0, "owned": true}]}]}]}]},
  {"name": "NPC Manager", "components": [{"type": "NpcRoster"}]}
]})";

struct NpcLevel : ::testing::Test {
    TestData data{TestData::Files{{"Level", kNpcLevel}}};
    TempDir traceDir;
    std::unique_ptr<TestGame> game;
    core::SceneObject* player = nullptr;
    core::SceneObject* lean = nullptr;
    shooter::PlayerMotor* motor = nullptr;
    shooter::WeaponUnit* rifle = nullptr;
    shooter::NpcRoster* roster = nullptr;
    bool traceOpen = false;

    void SetUp() override {
        for (const char* clip : {"stay_a", "follow_a", "follow_b", "joke_a", "alert_a", "taunt_a", "step_a"})
            writeSilence(data.root() / "audio" / (std::string(clip) + ".wav"), 0.3);
        game = std::make_unique<TestGame>(data.root());
        ASSERT_TRUE(game->engine->ok());
        ASSERT_TRUE(core::log::openTrace((traceDir.path / "trace.jsonl").string()));
        traceOpen = true;
        ASSERT_TRUE(game->engine->scenes().loadNow("Level"))
            << (game->log.errors().empty() ? "" : game->log.errors()[0]);
        player = world().find("Player");
        lean = world().find("Player/Lean");
        motor = player->getComponent<shooter::PlayerMotor>();
        rifle = world().find("Rig/MainCamera/Weapon/Rifle")->getComponent<shooter::WeaponUnit>();
        world().find("Rig/MainCamera/Weapon")->getComponent<shooter::WeaponRack>()->currentWeapon = rifle;
        roster = shooter::rosterOf(world());
        ASSERT_NE(roster, nullptr);
        nav::NavSystem* nav = nav::navSystem();
        ASSERT_NE(nav, nullptr);
        if (!nav->mesh()) {
            ASSERT_TRUE(nav->buildNow());
        }
        // Past the level's settle second, so attacks act at once.
        game->run(1.1);
    }
    void TearDown() override {
        if (traceOpen) core::log::closeFiles();
    }

    // A mono 16-bit WAV of `seconds` of silence.
    static void writeSilence(const fs::path& file, double seconds) {
        const uint32_t rate = 8000, samples = static_cast<uint32_t>(rate * seconds), bytes = samples * 2;
        auto le = [](std::string& s, uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        };
        std::string w = "RIFF";
        le(w, 36 + bytes, 4);
        w += "WAVEfmt ";
        le(w, 16, 4), le(w, 1, 2), le(w, 1, 2), le(w, rate, 4), le(w, rate * 2, 4), le(w, 2, 2), le(w, 16, 2);
        w += "data";
        le(w, bytes, 4);
        w.append(bytes, '\0');
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << w;
    }

    core::World& world() { return game->world(); }
    float now() { return static_cast<float>(game->time().time); }
    void run(double seconds) { game->run(seconds); }
    void frames(int n) { game->frames(n); }

    // A soldier at `at` (feet on the ground) facing `yaw` degrees, with a
    // model child carrying the animator; `setup` runs before it wakes.
    AI* npc(const char* name, Vec3 at, float yaw = 0, const std::function<void(AI&)>& setup = {}) {
        core::SceneObject* o = world().createObject(name, nullptr, false);
        o->layer = 10;
        o->transform().setPosition(at);
        o->transform().setEulerAngles(Vec3(0, yaw, 0));
        auto* agent = o->addComponent<nav::NavAgent>();
        agent->stoppingDistance = 0.2f;
        auto* body = o->addComponent<physics::CapsuleCollider>();
        body->radius = 0.3f;
        body->height = 1.8f;
        body->center = Vec3(0, 0.9f, 0);
        o->addComponent<shooter::NpcGun>();
        o->addComponent<shooter::DamageReceiver>();
        core::SceneObject* model = world().createObject("Model", o, false);
        model->addComponent<anim::Animator>();
        auto* ai = o->addComponent<AI>();
        ai->objectWithAnims = model;
        ai->eyeHeight = 1.6f;
        if (setup) setup(*ai);
        world().awaken(*o);
        return ai;
    }
    // A wall (a static box) that blocks sight.
    core::SceneObject* wall(Vec3 center, Vec3 size) {
        core::SceneObject* o = world().createObject("Wall");
        o->transform().setPosition(center);
        o->addComponent<physics::BoxCollider>()->size = size;
        return o;
    }
    // Puts the player's feet at `feet`; one frame lets its colliders follow.
    void placePlayer(Vec3 feet) {
        player->transform().setPosition(feet + Vec3(0, 0.9f, 0));
        frames(1);
    }
    int animState(AI& a) { return a.AnimatorComponent->getInteger("AnimState"); }
    // Makes the player's rifle count as firing now.
    void playerFires(bool silent = false) {
        rifle->silentShots = silent;
        rifle->lastFireStart = now();
    }

    // The trace events named `event` so far; closes the trace (call once, at the end).
    std::vector<nlohmann::json> events(const std::string& event) {
        if (traceOpen) core::log::closeFiles();
        traceOpen = false;
        std::vector<nlohmann::json> out;
        std::ifstream in(traceDir.path / "trace.jsonl");
        for (std::string line; std::getline(in, line);) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_discarded() && j.value("event", "") == event) out.push_back(j);
        }
        return out;
    }
    // The clips played so far, in order, by objects whose path starts with `prefix`.
    std::vector<std::string> sounds(const std::string& prefix) {
        std::vector<std::string> out;
        for (auto& e : events("sound"))
            if (e.value("object", "").rfind(prefix, 0) == 0) out.push_back(e.value("clip", ""));
        return out;
    }
};

} // namespace rl::test
