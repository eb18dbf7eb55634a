// mission: objectives and failure triggers placed in the levels.
//
// Each behaviour watches for one thing and ends the run only through the
// mission controller (`GameManager::instance`): kill counts against the
// mission's target, objective zones, bomb placement, a scene switch, fall
// volumes, the player's health bar and a kill notice.
#pragma once

#include "platform/core/world.h"
#include "platform/core/reflect.h"
#include "platform/ui/ui.h"

#include <string>
#include <vector>

namespace rl::anim {
class Animator;
}

namespace rl::game {

class LevelComplete : public core::Behaviour {
public:
    std::vector<int32_t> levelEnemyDeadTarget; // element i: deaths that complete mission i + 1
    static int32_t enemyDeadCount;             // this run's deaths, shared by every instance
    void onBegin() override;
    void OnDieEnemy();
    void LevelCompleted();
    static void describe(core::ClassInfo<LevelComplete>& c);
};

class LevelCompleteTrigger : public core::Behaviour {
public:
    std::string exp; // the explosion clip
    core::Ref<core::SceneObject> expScene;
    void onVolumeEnter(core::Collider& other) override;
    static void describe(core::ClassInfo<LevelCompleteTrigger>& c);

private:
    void levelComplete();
};

class Place_Bomb : public core::Behaviour {
public:
    std::vector<core::Ref<core::SceneObject>> bombPlacerObjects;
    core::Ref<core::SceneObject> missionPanel;
    void onBegin() override;
    void OnDieLastEnemy();
    void hideMissionPanel();
    static void describe(core::ClassInfo<Place_Bomb>& c);
};

class Trigger_BommPlace : public core::Behaviour {
public:
    core::Ref<core::SceneObject> safePoint;
    void onVolumeEnter(core::Collider& other) override;
    static void describe(core::ClassInfo<Trigger_BommPlace>& c);
};

class triggerEnemy : public core::Behaviour {
public:
    core::Ref<anim::Animator> fadeAnim;
    core::Ref<core::SceneObject> missionPanel;
    core::Ref<core::SceneObject> scene1;
    core::Ref<core::SceneObject> scene2;
    void onBegin() override;
    void onVolumeEnter(core::Collider& other) override;
    void EnableObjective();
    static void describe(core::ClassInfo<triggerEnemy>& c);
};

class PlayerFall : public core::Behaviour {
public:
    void onVolumeEnter(core::Collider& other) override;
    static void describe(core::ClassInfo<PlayerFall>&) {}
};

// The health bar of the player, next to its PlayerVitals. At most one
// failure call waits at a time, and a revive (RRR) cancels it.
class Player_Health : public core::Behaviour {
public:
    core::Ref<ui::Image> health;
    float totalHealth = 0;
    void onBegin() override;
    void onTick() override;
    void RRR();
    static void describe(core::ClassInfo<Player_Health>& c);

private:
    void Level_Failed();
    float hitPoints() const;
    bool failurePending_ = false;
};

class Give_Reward_Ak47 : public core::Behaviour {
public:
    core::Ref<core::SceneObject> ak47_Unlock_Txt;
    void onBegin() override;
    void onTick() override;
    static void describe(core::ClassInfo<Give_Reward_Ak47>& c);

private:
    void Disable_Txt();
    bool isReward = false;
};

} // namespace rl::game
