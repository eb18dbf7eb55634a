// mission: preparing the gameplay scene for the stored mission number.
//
// `LevelManager` activates the mission's level object; `Set_Player` puts the
// player at the mission's start slot with its statement; `Set_SniperMissions`
// leaves only the sniper rifle in missions 3 and 6; `Set_Env_Texture`
// re-dresses the environment in half of the runs; `MissionAI` switches night
// missions to night lighting; `test` sets the time scale to 1.
//
// Indexing by the stored mission number is bounds-checked: a number with no
// entry logs one clear error and changes nothing.
#pragma once

#include "platform/core/world.h"
#include "platform/render/render.h"
#include "platform/core/reflect.h"
#include "platform/ui/ui.h"

#include <string>
#include <vector>

namespace rl::game {

class LevelManager : public core::Behaviour {
public:
    std::vector<core::Ref<core::SceneObject>> Levels; // element i: mission i + 1
    bool isTesting = false;                           // development: play TestLevel instead of the stored mission
    int32_t TestLevel = 1;                            // the mission isTesting stores and switches on
    // Switches on the stored mission's level object and every other one off; with
    // isTesting, stores TestLevel as the mission and only switches its level on.
    void onBegin() override;
    // Names the fields scene data sets.
    static void describe(core::ClassInfo<LevelManager>& c);
};

class Set_Player : public core::Behaviour {
public:
    core::Ref<core::SceneObject> fpsPlayer;
    std::vector<core::Ref<core::SceneObject>> fpsPlayerPos; // element k: slot k + 1
    core::Ref<ui::Text> missionTxt;                         // the briefing text
    std::vector<std::string> missionsStatment;              // element k: briefing of slot k + 1
    // Places and turns the player at the mission's slot (missions 1, 11, 21, 31 share
    // slot 1, and so on up to slot 10) and shows that slot's briefing.
    void onCreate() override;
    // The start slot picked for this run, 1 to 10 (0 before onCreate).
    int32_t slot() const { return positionNo; }
    // Names the fields scene data sets.
    static void describe(core::ClassInfo<Set_Player>& c);

private:
    int32_t positionNo = 0;
};

class Set_SniperMissions : public core::Behaviour {
public:
    std::vector<core::Ref<core::SceneObject>> guns; // every weapon taken away in a sniper mission
    core::Ref<core::SceneObject> sniper;            // the rifle left: 6 rounds in mission 3, 8 in mission 6
    // In missions 3 and 6: takes every gun away, hands the sniper rifle over and selects it.
    void onBegin() override;
    // Names the fields scene data sets.
    static void describe(core::ClassInfo<Set_SniperMissions>& c);
};

class Set_Env_Texture : public core::Behaviour {
public:
    // Renderers to re-dress: material slot 0 of cliffs and grounds, slots 0 to 3 of trees,
    // slot 5 of roads1, 4 of roads2, 3 of roads3.
    std::vector<core::Ref<render::MeshRenderer>> cliffs, grounds, roads1, roads2, roads3, trees;
    std::string cliff, ground, road, tree; // material names
    // One run in two: re-dresses the level with the cliff, ground, road and tree materials named here.
    void onBegin() override;
    // Names the fields scene data sets.
    static void describe(core::ClassInfo<Set_Env_Texture>& c);

private:
    void replace(const std::vector<core::Ref<render::MeshRenderer>>& list, const char* field,
                 std::initializer_list<size_t> slots, const std::string& material);
};

enum class Mission {
    Mission1,
    Mission2,
    Mission3,
    Mission4,
    Mission5,
    Mission6,
    Mission7,
    Mission8,
    Mission9,
    Mission10
};

class MissionAI : public core::Behaviour {
public:
    static core::Ref<MissionAI> instance;    // the last one created
    core::Ref<core::SceneObject> ootiCamera; // unused here
    Mission mission = Mission::Mission1;     // Mission3 is the night one
    core::Ref<render::Light> dirLight;       // the sun, dimmed to 0.1 at night
    std::string nightMode;                   // the night skybox material
    // What night does to the sun and the ambient light (TimeOfDay's night agrees).
    static constexpr float kNightSunIntensity = 0.1f;
    static constexpr math::Vec4 kNightAmbient{0.0f, 0.0f, 0.0f, 1.0f};
    // Becomes MissionAI::instance.
    void onCreate() override;
    // Night mission: dims the sun, night skybox, black ambient light. Logs the stored mission.
    void onBegin() override;
    // Logs the end of missions 1 and 2; changes nothing in the game.
    void MissionDone();
    // Names the fields scene data sets and MissionDone.
    static void describe(core::ClassInfo<MissionAI>& c);
};

class test : public core::Behaviour {
public:
    // Sets the time scale back to 1 (game time runs again).
    void onBegin() override;
};

} // namespace rl::game
