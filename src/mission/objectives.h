// mission: objectives and failure triggers placed in the levels.
//
// Each behaviour watches for one thing and ends the run only through the
// mission controller (`GameManager::instance`): kill counts against the
// mission's target, objective zones, bomb placement, a scene switch, fall
// volumes, the player's health bar and a kill notice.
//
//   LevelComplete          kill count; wins 3 s after the mission's target
//   LevelCompleteTrigger   objective zone: a blast, then a win 7 s later
//   Place_Bomb             after the fourth kill, shows the bomb places
//   LastEnemyRelay         tells when the last enemy standing dies, whichever it is
//   Trigger_BommPlace      a bomb place: the player plants it, the safe point shows
//   triggerEnemy           scene switch when "Flesh" enters, objective 5 s later
//   PlayerFall             fall volume: the run fails at once
//   Player_Health          the player's health bar; at 0.8 of it the run fails 3 s later
//   Give_Reward_Ak47       a notice for 3 s when its own target dies
//   ObjectiveProgress      the HUD's objective line: kills, bombs or the way to the zone
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

#include <string>
#include <vector>

namespace rl::anim {
class Animator;
}
namespace rl::minimap {
class MinimapView;
}

namespace rl::game {

class LevelComplete : public core::Behaviour {
public:
    std::vector<int32_t> levelEnemyDeadTarget; // element i: deaths that complete mission i + 1
    static int32_t enemyDeadCount;             // this run's deaths, shared by every instance
    // A new run: the death count goes back to 0.
    void onBegin() override;
    // An enemy's death event: counts it; at the mission's target the run is won 3 s later.
    void OnDieEnemy();
    // Wins the run (the delayed call of OnDieEnemy).
    void LevelCompleted();
    // Names the target list and both methods, for death events and the delayed call.
    static void describe(core::ClassInfo<LevelComplete>& c);
};

class LevelCompleteTrigger : public core::Behaviour {
public:
    std::string exp;                       // the explosion clip
    core::Ref<core::SceneObject> expScene; // the blast shown when the player arrives
    // The player arrives: explosion sound, a fade, the blast; the run is won 7 s later.
    void onVolumeEnter(core::Collider& other) override;
    // Names the fields scene data sets and the delayed call.
    static void describe(core::ClassInfo<LevelCompleteTrigger>& c);

private:
    void levelComplete();
};

class Place_Bomb : public core::Behaviour {
public:
    std::vector<core::Ref<core::SceneObject>> bombPlacerObjects; // the bomb places, hidden until the kills are made
    core::Ref<core::SceneObject> missionPanel;                   // the "place the bomb" objective
    // Hides the bomb places and the objective.
    void onBegin() override;
    // A death event: from the fourth death of the run on, a fade, then the bomb places and objective show.
    void OnDieLastEnemy();
    // Hides the objective again.
    void hideMissionPanel();
    // Names the fields scene data sets and both methods.
    static void describe(core::ClassInfo<Place_Bomb>& c);
};

// Raises `onLastDeath` once, when the last of `enemies` still standing dies,
// in whatever order they fall. Each enemy's death event calls OnEnemyDied;
// wiring the bomb places to one particular enemy instead would leave them shut
// for good if that one fell early.
class LastEnemyRelay : public core::Behaviour {
public:
    std::vector<core::Ref<core::SceneObject>> enemies; // each with a DamageReceiver
    core::Event onLastDeath;
    // A death event: when none of `enemies` is left alive, raises onLastDeath (once a run).
    void OnEnemyDied();
    // Names the fields scene data sets and the method.
    static void describe(core::ClassInfo<LastEnemyRelay>& c);

private:
    bool raised_ = false;
};

class Trigger_BommPlace : public core::Behaviour {
public:
    core::Ref<core::SceneObject> safePoint; // where the player runs to after planting
    bool placed = false;                    // readout: the bomb is planted here (for the objective line)
    // The player plants the bomb: its minimap pin goes, a fade, the safe point shows,
    // and this place switches off.
    void onVolumeEnter(core::Collider& other) override;
    // Names the field scene data sets.
    static void describe(core::ClassInfo<Trigger_BommPlace>& c);
};

class triggerEnemy : public core::Behaviour {
public:
    core::Ref<anim::Animator> fadeAnim;        // plays "FadeScreen"
    core::Ref<core::SceneObject> missionPanel; // the objective shown after the switch
    core::Ref<core::SceneObject> scene1;       // shown first
    core::Ref<core::SceneObject> scene2;       // shown after the switch
    // Shows scene1, hides scene2.
    void onBegin() override;
    // Something tagged "Flesh" enters: a fade, scene2 replaces scene1, the objective 5 s later.
    void onVolumeEnter(core::Collider& other) override;
    // A fade, then the objective shows (the delayed call of onVolumeEnter).
    void EnableObjective();
    // Names the fields scene data sets and the delayed call.
    static void describe(core::ClassInfo<triggerEnemy>& c);
};

class PlayerFall : public core::Behaviour {
public:
    // The player falls in: the run fails at once.
    void onVolumeEnter(core::Collider& other) override;
    // After a revive, puts a player who fell in back at the run's start slot,
    // on the ground: otherwise the revived player would fall for ever.
    void onTick() override;
    // No fields to name.
    static void describe(core::ClassInfo<PlayerFall>&) {}

private:
    core::Ref<core::SceneObject> fallen_; // the player, between the fall and a revive
};

// The health bar of the player, next to its PlayerVitals. At most one
// failure call waits at a time, and a revive (RRR) cancels it.
class Player_Health : public core::Behaviour {
public:
    core::Ref<ui::Image> health; // the bar
    float totalHealth = 0;       // a full bar: hit points at the start (or revive) + 1
    // Takes the player's hit points as the full bar.
    void onBegin() override;
    // Fills the bar with the hit points left; at 0.8 or below the run fails 3 s later.
    void onTick() override;
    // Revive: drops a waiting failure, takes the hit points left as the full bar, and revives the run.
    void RRR();
    // Names the fields scene data sets, RRR for the revive button and the delayed failure.
    static void describe(core::ClassInfo<Player_Health>& c);

private:
    void Level_Failed();
    float hitPoints() const;
    bool failurePending_ = false;
};

class Give_Reward_Ak47 : public core::Behaviour {
public:
    core::Ref<core::SceneObject> ak47_Unlock_Txt; // the notice
    // Hides the notice.
    void onBegin() override;
    // Once its own target is down to 0 hit points: the notice for 3 s. Nothing is unlocked here.
    void onTick() override;
    // Names the field scene data sets and the delayed call that hides the notice.
    static void describe(core::ClassInfo<Give_Reward_Ak47>& c);

private:
    void Disable_Txt();
    bool isReward = false;
};

// The in-play objective line of the level it sits on, written every frame
// while the level is active: "Kills 3/7" against the mission's target (the
// LevelComplete beside it); for a bomb, the kills that open the bomb places
// (of the LastEnemyRelay's enemies), then "Bombs 1/2" and the way to the safe
// point; for a zone, the metres to it; for the flesh mission, the way to the
// target while its first set-up shows, then to the zone. Distances are taken
// from what the minimap follows: the player on foot, the truck while driving.
class ObjectiveProgress : public core::Behaviour {
public:
    std::string kind;                                     // "kills", "bomb", "zone" or "flesh"
    core::Ref<ui::Text> line;                             // the HUD's objective line
    core::Ref<minimap::MinimapView> map;                  // its target is the body in use
    core::Ref<core::SceneObject> zone;                    // zone; bomb: the safe point; flesh: the second zone
    std::vector<core::Ref<core::SceneObject>> bombPoints; // bomb: the places, each with a Trigger_BommPlace
    core::Ref<core::SceneObject> decoy;                   // flesh: what must go into the pit
    core::Ref<core::SceneObject> firstStage;              // flesh: the set-up shown until the switch
    std::string text;                                     // readout: what the line shows
    // Works out the line and writes it.
    void onLateTick() override;
    // Where the objective sends the player now, seen from `from`, and in
    // `what` its name: the zone; for a bomb the safe point once it shows,
    // else the nearest open bomb place; for the decoy, the decoy while the
    // set-up shows, then the zone. Null for kills, and while none shows.
    core::SceneObject* goal(math::Vec3 from, std::string* what = nullptr) const;
    // Names the fields scene data sets.
    static void describe(core::ClassInfo<ObjectiveProgress>& c);

private:
    std::string killsLine();
    std::string bombLine();
    std::string way(const char* what, const core::Ref<core::SceneObject>& to, const char* field);
};

} // namespace rl::game
