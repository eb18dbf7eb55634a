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
    bool isTesting = false;
    int32_t TestLevel = 1;
    void onBegin() override;
    static void describe(core::ClassInfo<LevelManager>& c);
};

class Set_Player : public core::Behaviour {
public:
    core::Ref<core::SceneObject> fpsPlayer;
    std::vector<core::Ref<core::SceneObject>> fpsPlayerPos; // element k: slot k + 1
    core::Ref<ui::Text> missionTxt;
    std::vector<std::string> missionsStatment;
    void onCreate() override;
    int32_t slot() const { return positionNo; }
    static void describe(core::ClassInfo<Set_Player>& c);

private:
    int32_t positionNo = 0;
};

class Set_SniperMissions : public core::Behaviour {
public:
    std::vector<core::Ref<core::SceneObject>> guns;
    core::Ref<core::SceneObject> sniper;
    void onBegin() override;
    static void describe(core::ClassInfo<Set_SniperMissions>& c);
};

class Set_Env_Texture : public core::Behaviour {
public:
    std::vector<core::Ref<render::MeshRenderer>> cliffs, grounds, roads1, roads2, roads3, trees;
    std::string cliff, ground, road, tree; // material names
    void onBegin() override;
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
    static core::Ref<MissionAI> instance;
    core::Ref<core::SceneObject> ootiCamera;
    Mission mission = Mission::Mission1;
    core::Ref<render::Light> dirLight;
    std::string nightMode; // the night skybox material
    void onCreate() override;
    void onBegin() override;
    void MissionDone();
    static void describe(core::ClassInfo<MissionAI>& c);
};

class test : public core::Behaviour {
public:
    void onBegin() override;
};

} // namespace rl::game
