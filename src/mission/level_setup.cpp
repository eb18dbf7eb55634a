/*
 * Applies the stored mission number and scene-set fields to a gameplay scene when it starts; none
 * of these components does work per frame. LevelManager, Set_Player and Set_SniperMissions read
 * the number from Preferences on their own, and with isTesting LevelManager also writes it.
 * Mission and slot numbers count from 1 while the lists count from 0, so number minus 1 goes
 * through checkIndex before it is used as an index. References go through need, and an empty one
 * skips just the step that depends on it.
 */
#include "mission/level_setup.h"

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/shooter/shooter.h"
#include "progress/preferences.h"

namespace rl::game {

// ---- LevelManager -----------------------------------------------------------------------

void LevelManager::onBegin() {
    core::log::line(".........Levels LEngth " + std::to_string(Levels.size()));
    if (isTesting) {
        // Stored before the index check, so later readers of Preferences get TestLevel even when
        // Levels has no entry for it.
        Preferences::Instance()->Level(TestLevel);
        // The 1LL widens the subtraction to 64 bits, so it cannot overflow; a TestLevel of 0
        // becomes -1 and is refused before the cast to size_t.
        if (checkIndex(TestLevel - 1LL, Levels.size(), "Levels"))
            if (core::SceneObject* l = need(Levels[static_cast<size_t>(TestLevel - 1)], "Levels")) l->setActive(true);
        return;
    }
    int32_t mission = Preferences::Instance()->Level();
    // A number without a level object is a fault of the stored data: leave the scene as it is.
    if (!checkIndex(mission - 1LL, Levels.size(), "Levels")) return;
    // Walks the whole list so that exactly the matching entry ends up on: with mission 3, i = 2
    // gives 3 == 3 and is activated, the others are switched off. An empty entry is skipped and
    // the walk goes on.
    for (size_t i = 0; i < Levels.size(); ++i)
        if (core::SceneObject* l = need(Levels[i], "Levels")) l->setActive(static_cast<int32_t>(i) + 1 == mission);
}

void LevelManager::describe(core::ClassInfo<LevelManager>& c) {
    c.field("Levels", &LevelManager::Levels)
        .field("isTesting", &LevelManager::isTesting)
        .field("TestLevel", &LevelManager::TestLevel);
}

// ---- Set_Player ---------------------------------------------------------------------------

void Set_Player::onCreate() {
    int32_t mission = Preferences::Instance()->Level();
    // Missions repeat the slots in tens, and a remainder of 0 stands for slot 10: mission 7 gives
    // 7, 10 and 20 give 10, 23 gives 3.
    positionNo = mission % 10 == 0 ? 10 : mission % 10;
    // Used only behind a checkIndex of the same value, because a number below 1 would wrap to a
    // huge index here.
    size_t k = static_cast<size_t>(positionNo - 1);
    if (checkIndex(positionNo - 1LL, fpsPlayerPos.size(), "fpsPlayerPos")) {
        // Both references are looked up before the test, so one missing reference does not hide
        // the other.
        core::SceneObject* player = need(fpsPlayer, "fpsPlayer");
        core::SceneObject* slotObj = need(fpsPlayerPos[k], "fpsPlayerPos");
        if (player && slotObj) {
            player->transform().setPosition(slotObj->transform().position());
            player->transform().setRotation(slotObj->transform().rotation());
        }
    }
    // Checked apart from the start position: the two lists may differ in length, and a missing
    // slot object must not cost the player the briefing.
    if (checkIndex(positionNo - 1LL, missionsStatment.size(), "missionsStatment"))
        if (ui::Text* t = need(missionTxt, "missionTxt")) t->text = missionsStatment[k];
}

void Set_Player::describe(core::ClassInfo<Set_Player>& c) {
    // Scene data sets the fields by these strings, so the spelling of missionsStatment has to stay
    // as it is.
    c.field("fpsPlayer", &Set_Player::fpsPlayer)
        .field("fpsPlayerPos", &Set_Player::fpsPlayerPos)
        .field("missionTxt", &Set_Player::missionTxt)
        .field("missionsStatment", &Set_Player::missionsStatment)
        .field("positionNo", &Set_Player::positionNo);
}

// ---- Set_SniperMissions -----------------------------------------------------------------

void Set_SniperMissions::onBegin() {
    int32_t mission = Preferences::Instance()->Level();
    if (mission != 3 && mission != 6) return;
    // Clears ownership before the sniper gets it below; in the reverse order a sniper that is also
    // listed in guns would lose it again.
    for (auto& g : guns)
        if (core::SceneObject* o = need(g, "guns"))
            if (auto* w = o->getComponent<shooter::WeaponUnit>()) w->owned = false;
    core::SceneObject* s = need(sniper, "sniper");
    auto* w = s ? s->getComponent<shooter::WeaponUnit>() : nullptr;
    // An empty sniper reference has already gone through need, so only an object without a
    // WeaponUnit is reported here. The guns stay taken away in both cases.
    if (!w) {
        if (s) reportMissing("sniper (its WeaponUnit)");
        return;
    }
    w->owned = true;
    w->roundsLeft = mission == 3 ? 6 : 8;
    // The rack hands over the only weapon left.
    if (auto* rack = world().findComponent<shooter::WeaponRack>()) rack->selectWeapon(w->weaponIndex);
}

void Set_SniperMissions::describe(core::ClassInfo<Set_SniperMissions>& c) {
    c.field("guns", &Set_SniperMissions::guns).field("sniper", &Set_SniperMissions::sniper);
}

// ---- Set_Env_Texture ------------------------------------------------------------------------

void Set_Env_Texture::replace(const std::vector<core::Ref<render::MeshRenderer>>& list, const char* field,
                              std::initializer_list<size_t> slots, const std::string& material) {
    // Each renderer is handled on its own, so one that is missing or has too few materials does
    // not stop the rest of the list.
    for (auto& r : list) {
        render::MeshRenderer* mr = need(r, field);
        if (!mr) continue;
        // The highest slot decides how many materials are needed: {0, 1, 2, 3} needs 4, {5} needs
        // 6. The list must not be empty, since the result of max_element is dereferenced.
        size_t needed = *std::max_element(slots.begin(), slots.end()) + 1;
        if (mr->materialCount() < needed) {
            // Called for its error message alone, as the index is known to be out of range. The
            // renderer is then skipped whole, so a tree with 3 materials is not changed in part.
            checkIndex(static_cast<long long>(needed - 1), mr->materialCount(), field);
            continue;
        }
        for (size_t s : slots)
            mr->setMaterial(s, material);
    }
}

void Set_Env_Texture::onBegin() {
    // A draw of 0 keeps the materials the scene came with.
    if (core::random().range(0, 2) == 0) return;
    replace(cliffs, "cliffs", {0}, cliff);
    replace(grounds, "grounds", {0}, ground);
    replace(trees, "trees", {0, 1, 2, 3}, tree);
    // The same road material goes to all three groups; they are separate lists because the road
    // sits in a different material slot in each.
    replace(roads1, "roads1", {5}, road);
    replace(roads2, "roads2", {4}, road);
    replace(roads3, "roads3", {3}, road);
}

void Set_Env_Texture::describe(core::ClassInfo<Set_Env_Texture>& c) {
    using C = Set_Env_Texture;
    c.field("cliffs", &C::cliffs)
        .field("grounds", &C::grounds)
        .field("roads1", &C::roads1)
        .field("roads2", &C::roads2)
        .field("roads3", &C::roads3)
        .field("trees", &C::trees)
        .field("cliff", &C::cliff)
        .field("ground", &C::ground)
        .field("road", &C::road)
        .field("tree", &C::tree);
}

// ---- MissionAI and test ---------------------------------------------------------------------

core::Ref<MissionAI> MissionAI::instance;

void MissionAI::onCreate() { instance = this; }

void MissionAI::onBegin() {
    // Night depends on the mission field set in the scene, not on the number in Preferences; the
    // log line at the end prints the stored number, so the two can differ.
    if (mission == Mission::Mission3) {
        if (render::Light* l = need(dirLight, "dirLight")) l->intensity = kNightSunIntensity;
        // Has to be a reference, so that the assignments below reach the world's own lighting and
        // not a copy. They also run when dirLight is missing.
        render::SceneLighting& lighting = render::lighting(world());
        lighting.skybox = nightMode;
        lighting.ambientSkyColor = kNightAmbient;
    } else if (mission == Mission::Mission1) {
        core::log::line("Mission 1 Start");
    }
    core::log::line("******* Level NO : " + std::to_string(Preferences::Instance()->Level()));
}

void MissionAI::MissionDone() {
    if (mission == Mission::Mission2)
        core::log::line("Mission 2 Done");
    else if (mission == Mission::Mission1)
        core::log::line("Mission 1 Done");
}

void MissionAI::describe(core::ClassInfo<MissionAI>& c) {
    c.field("ootiCamera", &MissionAI::ootiCamera)
        .field("mission", &MissionAI::mission)
        .field("dirLight", &MissionAI::dirLight)
        .field("nightMode", &MissionAI::nightMode)
        .method("MissionDone", &MissionAI::MissionDone);
}

void test::onBegin() { world().setTimeScale(1); }

} // namespace rl::game
