/*
 * Decides when a mission is won, failed or moved to its next stage, and keeps the objective line
 * on the HUD current. Trigger volumes, enemy deaths and the health bar lead to GameManager calls
 * such as LevelComplete, GameOver and FadeScreen, some of them delayed through invoke. The strings
 * given to invoke match method names registered in describe, so both must be renamed together.
 * State is shared through the static LevelComplete::enemyDeadCount, which Place_Bomb and
 * ObjectiveProgress read, and through Trigger_BommPlace::placed. ObjectiveProgress only reads that
 * state and does not steer the mission.
 */
#include "mission/objectives.h"

#include "mission/game_manager.h"
#include "mission/level_setup.h"
#include "platform/anim/anim.h"
#include "platform/audio/audio.h"
#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/minimap/minimap.h"
#include "platform/physics/physics.h"
#include "platform/shooter/shooter.h"
#include "progress/preferences.h"

#include <algorithm>
#include <cmath>

namespace rl::game {

namespace {

// Reports through the calling component, so the message belongs to the object that needed the
// controller. It can return null, so callers test the result and carry on with their other steps.
GameManager* controller(const core::Behaviour& caller) {
    GameManager* gm = GameManager::instance.get();
    if (!gm) caller.reportMissing("GameManager.instance (no mission controller in the scene)");
    return gm;
}

bool tagged(const core::Collider& other, const char* tag) { return other.object().tag == tag; }

} // namespace

// ---- Kill count ------------------------------------------------------------------------

int32_t LevelComplete::enemyDeadCount = 0;

// The count is static and outlives the component, so without this reset the kills of an earlier
// run would count towards the new one.
void LevelComplete::onBegin() { enemyDeadCount = 0; }

void LevelComplete::OnDieEnemy() {
    // Counted before the target lookup, so the other readers of the count see this kill even when
    // the mission has no target entry.
    ++enemyDeadCount;
    int32_t mission = Preferences::Instance()->Level();
    if (!checkIndex(mission - 1LL, levelEnemyDeadTarget.size(), "levelEnemyDeadTarget")) return;
    // With a target of 5, kills 1 to 4 do nothing and the fifth schedules LevelCompleted with a
    // delay of 3.
    if (enemyDeadCount >= levelEnemyDeadTarget[static_cast<size_t>(mission - 1)]) invoke("LevelCompleted", 3.0f);
}

void LevelComplete::LevelCompleted() {
    if (GameManager* gm = controller(*this)) gm->LevelComplete();
}

void LevelComplete::describe(core::ClassInfo<LevelComplete>& c) {
    c.field("levelEnemyDeadTarget", &LevelComplete::levelEnemyDeadTarget)
        .method("OnDieEnemy", &LevelComplete::OnDieEnemy)
        .method("LevelCompleted", &LevelComplete::LevelCompleted);
}

// ---- Objective zone --------------------------------------------------------------------

void LevelCompleteTrigger::onVolumeEnter(core::Collider& other) {
    if (!tagged(other, "Player")) return;
    // A missing audio source is reported but does not block the finish; the fade, the scene and
    // the completion still follow.
    if (auto* src = object().getComponent<audio::AudioSource>())
        src->playOneShot(exp);
    else
        reportMissing("the audio source of its own object");
    if (GameManager* gm = controller(*this)) gm->FadeScreen();
    setActive(expScene, "expScene", true);
    // The mission is completed only after this delay, so the fade and expScene come first.
    invoke("levelComplete", 7.0f);
}

void LevelCompleteTrigger::levelComplete() {
    if (GameManager* gm = controller(*this)) gm->LevelComplete();
}

void LevelCompleteTrigger::describe(core::ClassInfo<LevelCompleteTrigger>& c) {
    c.field("exp", &LevelCompleteTrigger::exp)
        .field("expScene", &LevelCompleteTrigger::expScene)
        .method("levelComplete", &LevelCompleteTrigger::levelComplete);
}

// ---- Bomb objective ----------------------------------------------------------------------

void Place_Bomb::onBegin() {
    // Hidden whatever state the scene was saved in. ObjectiveProgress::bombLine takes an active
    // bomb place as the sign that the bomb stage has opened, so they have to start inactive.
    for (auto& b : bombPlacerObjects)
        setActive(b, "bombPlacerObjects", false);
    setActive(missionPanel, "missionPanel", false);
}

void Place_Bomb::OnDieLastEnemy() {
    // Reads the shared count as it stands now, so OnDieEnemy must have counted the fourth kill
    // before this call; at 3 it returns and opens nothing.
    if (LevelComplete::enemyDeadCount < 4) return;
    if (GameManager* gm = controller(*this)) gm->FadeScreen();
    for (auto& b : bombPlacerObjects)
        setActive(b, "bombPlacerObjects", true);
    setActive(missionPanel, "missionPanel", true);
}

void Place_Bomb::hideMissionPanel() { setActive(missionPanel, "missionPanel", false); }

void Place_Bomb::describe(core::ClassInfo<Place_Bomb>& c) {
    c.field("bombPlacerObjects", &Place_Bomb::bombPlacerObjects)
        .field("missionPanel", &Place_Bomb::missionPanel)
        .method("OnDieLastEnemy", &Place_Bomb::OnDieLastEnemy)
        .method("hideMissionPanel", &Place_Bomb::hideMissionPanel);
}

// Looks at the whole list on every call instead of counting calls, so repeated or reordered death
// reports cannot raise the event early. One enemy still alive ends the check; an empty list raises
// the event on the first call.
void LastEnemyRelay::OnEnemyDied() {
    if (raised_) return;
    for (const auto& ref : enemies) {
        core::SceneObject* enemy = ref.get();
        if (!enemy || enemy->destroyPending()) continue; // gone counts as fallen
        auto* receiver = enemy->getComponent<shooter::DamageReceiver>();
        if (!receiver) {
            // A scene-data fault; it must not hold the mission shut.
            reportMissing("enemies (an enemy without a DamageReceiver)");
            continue;
        }
        if (!receiver->dead) return;
    }
    // Set before the event goes out, so a listener that leads back into OnEnemyDied returns at the
    // first line and the event is raised once.
    raised_ = true;
    onLastDeath.invoke();
}

void LastEnemyRelay::describe(core::ClassInfo<LastEnemyRelay>& c) {
    c.field("enemies", &LastEnemyRelay::enemies)
        .field("onLastDeath", &LastEnemyRelay::onLastDeath)
        .method("OnEnemyDied", &LastEnemyRelay::OnEnemyDied);
}

void Trigger_BommPlace::onVolumeEnter(core::Collider& other) {
    if (!tagged(other, "Player")) return;
    if (auto* pin = object().getComponent<minimap::MinimapPin>())
        pin->showing = false;
    else
        reportMissing("the MinimapPin of its own object");
    if (GameManager* gm = controller(*this)) gm->FadeScreen();
    setActive(safePoint, "safePoint", true);
    // The object switches itself off next, which makes it look like a place that has not opened
    // yet. This flag is how ObjectiveProgress tells the two apart.
    placed = true;
    object().setActive(false);
}

void Trigger_BommPlace::describe(core::ClassInfo<Trigger_BommPlace>& c) {
    c.field("safePoint", &Trigger_BommPlace::safePoint).field("placed", &Trigger_BommPlace::placed);
}

// ---- Scene switch --------------------------------------------------------------------------

void triggerEnemy::onBegin() {
    // Sets the starting state that onVolumeEnter later swaps: scene1 shown, scene2 hidden.
    setActive(scene1, "scene1", true);
    setActive(scene2, "scene2", false);
}

void triggerEnemy::onVolumeEnter(core::Collider& other) {
    // Reacts to the Flesh tag, not to Player, so the player walking into the volume does not
    // switch the scenes.
    if (!tagged(other, "Flesh")) return;
    if (anim::Animator* a = need(fadeAnim, "fadeAnim")) a->play("FadeScreen");
    setActive(scene2, "scene2", true);
    setActive(scene1, "scene1", false);
    // The mission panel waits for this delayed call, which also plays the fade a second time.
    invoke("EnableObjective", 5.0f);
}

void triggerEnemy::EnableObjective() {
    if (anim::Animator* a = need(fadeAnim, "fadeAnim")) a->play("FadeScreen");
    setActive(missionPanel, "missionPanel", true);
}

void triggerEnemy::describe(core::ClassInfo<triggerEnemy>& c) {
    c.field("fadeAnim", &triggerEnemy::fadeAnim)
        .field("missionPanel", &triggerEnemy::missionPanel)
        .field("scene1", &triggerEnemy::scene1)
        .field("scene2", &triggerEnemy::scene2)
        .method("EnableObjective", &triggerEnemy::EnableObjective);
}

// ---- Fall ------------------------------------------------------------------------------------

void PlayerFall::onVolumeEnter(core::Collider& other) {
    if (!tagged(other, "Player")) return;
    core::log::line("4");
    if (GameManager* gm = controller(*this)) {
        gm->GameOver(FailCause::Fell);
        // Remembered only if GameOver really finished the run; otherwise isFinished would already
        // be false on the next tick and onTick would take that for a revive.
        if (gm->isFinished) fallen_ = core::Ref<core::SceneObject>(&other.object());
    }
}

// Waits for a revive after a fall: while isFinished holds nothing happens, and once it drops the
// player is put back at the start slot. The fallen object itself is not used for the move; fallen_
// just marks that a fall is open.
void PlayerFall::onTick() {
    if (!fallen_) return;
    // Read directly and not through controller, so a missing GameManager is dropped here without a
    // report.
    GameManager* gm = GameManager::instance.get();
    if (gm && gm->isFinished) return; // not revived (yet)
    // Cleared before the remaining checks, so the return is tried once per fall and a missing slot
    // is not retried on every tick.
    fallen_ = {};
    if (!gm) return;
    auto* setup = world().findComponent<Set_Player>();
    if (!setup) {
        reportMissing("the start slot (Set_Player) to put the revived player back at");
        return;
    }
    // slot() is 0 until Set_Player::onCreate has run, which gives -1 here and is refused.
    if (!checkIndex(setup->slot() - 1LL, setup->fpsPlayerPos.size(), "Set_Player.fpsPlayerPos")) return;
    if (core::SceneObject* slot = need(setup->fpsPlayerPos[static_cast<size_t>(setup->slot() - 1)], "fpsPlayerPos"))
        shooter::teleportPlayer(world(), slot->transform().position());
}

// ---- Player health -----------------------------------------------------------------------------

float Player_Health::hitPoints() const {
    auto* v = object().getComponent<shooter::PlayerVitals>();
    if (!v) reportMissing("the PlayerVitals of its own object");
    return v ? v->hitPoints : 0;
}

// The extra 1 keeps the divisor above zero even when hitPoints() gives 0. With 100 hit points the
// total is 101 and the bar starts at about 0.99.
void Player_Health::onBegin() { totalHealth = hitPoints() + 1; }

void Player_Health::onTick() {
    ui::Image* bar = need(health, "health");
    // The zero test protects the division below.
    if (!bar || totalHealth == 0) return;
    bar->setFillAmount(hitPoints() / totalHealth);
    if (bar->fillAmount() <= 0.8f) {
        core::log::line(core::formatGeneral(bar->fillAmount()));
        core::log::line("dfddddddddddddddddddddd");
        // One failure call waits at a time; without this they pile up while the game is paused.
        if (!failurePending_) {
            failurePending_ = true;
            invoke("Level_Failed", 3.0f);
        }
    }
}

void Player_Health::Level_Failed() {
    // Cleared when the call arrives, so a bar that is still low can schedule the next one from
    // onTick.
    failurePending_ = false;
    core::log::line("3");
    if (GameManager* gm = controller(*this)) gm->GameOver(FailCause::Killed);
}

void Player_Health::RRR() {
    // A revive takes the run back into play: the waiting failure goes too.
    cancelInvoke("Level_Failed");
    failurePending_ = false;
    // Measures the total afresh from the current hit points. With 60 left of a total of 101 the
    // bar would show about 0.59 and onTick would schedule another failure; with the new total of
    // 61 it shows about 0.98.
    totalHealth = hitPoints() + 1;
    if (ui::Image* bar = need(health, "health")) bar->setFillAmount(hitPoints() / totalHealth);
    if (GameManager* gm = controller(*this)) gm->RR();
}

void Player_Health::describe(core::ClassInfo<Player_Health>& c) {
    c.field("health", &Player_Health::health)
        .field("totalHealth", &Player_Health::totalHealth)
        .method("RRR", &Player_Health::RRR)
        .method("Level_Failed", &Player_Health::Level_Failed);
}

// ---- Kill notice -----------------------------------------------------------------------------------

void Give_Reward_Ak47::onBegin() { setActive(ak47_Unlock_Txt, "ak47_Unlock_Txt", false); }

// Polls the DamageReceiver on its own object. isReward closes the check after the first hit, so
// the notice is shown once and Disable_Txt is scheduled once.
void Give_Reward_Ak47::onTick() {
    if (isReward) return;
    auto* dr = object().getComponent<shooter::DamageReceiver>();
    if (!dr) {
        reportMissing("the DamageReceiver of its own object");
        return;
    }
    // Tested with <= because a last hit may take the hit points below zero.
    if (dr->hitPoints <= 0) {
        isReward = true;
        setActive(ak47_Unlock_Txt, "ak47_Unlock_Txt", true);
        invoke("Disable_Txt", 3.0f);
    }
}

void Give_Reward_Ak47::Disable_Txt() { setActive(ak47_Unlock_Txt, "ak47_Unlock_Txt", false); }

void Give_Reward_Ak47::describe(core::ClassInfo<Give_Reward_Ak47>& c) {
    c.field("ak47_Unlock_Txt", &Give_Reward_Ak47::ak47_Unlock_Txt)
        .method("Disable_Txt", &Give_Reward_Ak47::Disable_Txt);
}

// ---- Objective line -------------------------------------------------------------------------------

std::string ObjectiveProgress::killsLine() {
    auto* counter = object().getComponent<LevelComplete>();
    if (!counter) {
        reportMissing("the LevelComplete of its own object");
        return "";
    }
    const int32_t mission = Preferences::Instance()->Level();
    if (!checkIndex(mission - 1LL, counter->levelEnemyDeadTarget.size(), "LevelComplete.levelEnemyDeadTarget"))
        return "";
    const int32_t target = counter->levelEnemyDeadTarget[static_cast<size_t>(mission - 1)];
    // Capped at the target, since kills go on counting after it is met: 6 kills with a target of 5
    // read "Kills 5/5".
    return "Kills " + std::to_string(std::min(LevelComplete::enemyDeadCount, target)) + "/" + std::to_string(target);
}

// Builds one of two lines: kills while the bomb places are closed, bombs once they are open. Empty
// entries in bombPoints are left out of the total.
std::string ObjectiveProgress::bombLine() {
    int placed = 0, total = 0;
    bool open = false;
    for (const auto& ref : bombPoints) {
        core::SceneObject* p = need(ref, "bombPoints");
        if (!p) continue;
        ++total;
        auto* place = p->getComponent<Trigger_BommPlace>();
        const bool done = place && place->placed;
        placed += done ? 1 : 0;
        // A placed bomb switches its object off, so the active state alone would close the stage
        // again after the last bomb; done keeps it open.
        open = open || done || p->activeSelf();
    }
    if (!open) {
        // The bomb places open when the last enemy falls: the kills first.
        auto* relay = object().getComponent<LastEnemyRelay>();
        // A relay is optional here: without one there is no enemy list to count, and a general
        // text is shown.
        if (!relay) return "Clear the area";
        int dead = 0;
        for (const auto& e : relay->enemies) {
            core::SceneObject* o = e.get();
            auto* r = o ? o->getComponent<shooter::DamageReceiver>() : nullptr;
            // Enemies that are gone count as dead, as in LastEnemyRelay::OnEnemyDied, so the
            // number does not fall when bodies are removed.
            dead += (!o || o->destroyPending() || (r && r->dead)) ? 1 : 0;
        }
        // The total is the full list size, with destroyed enemies included, so it stays the same
        // during the fight.
        return "Kills " + std::to_string(dead) + "/" + std::to_string(relay->enemies.size());
    }
    std::string s = "Bombs " + std::to_string(placed) + "/" + std::to_string(total);
    // For the bomb kind, zone holds the safe point. It is added only while active, for example
    // "Bombs 1/2  Safe point 40 m"; zone.get() is used so that an empty zone is not reported at
    // this test.
    if (core::SceneObject* safe = zone.get(); safe && safe->activeInHierarchy()) s += "  " + way("Safe point", zone, "zone");
    return s;
}

// Measures from the object the minimap follows. Without a target or that object it returns the
// bare label, so the line still names the goal.
std::string ObjectiveProgress::way(const char* what, const core::Ref<core::SceneObject>& to, const char* field) {
    core::SceneObject* target = need(to, field);
    minimap::MinimapView* m = need(map, "map");
    core::SceneObject* body = m ? m->target.get() : nullptr;
    if (!target || !body) return what;
    math::Vec3 d = target->transform().position() - body->transform().position();
    // Height is left out, so a goal 3 along x and 4 along z reads 5 m on whatever floor it is.
    d.y = 0;
    const float metres = math::magnitude(d);
    // Tested before rounding: 2.9 reads as reached, while 3.4 reads "3 m".
    if (metres < 3.0f) return std::string(what) + " reached";
    return std::string(what) + " " + std::to_string(static_cast<int>(std::lround(metres))) + " m";
}

// Picks the object to head for, or null if there is none. The name is written only together with
// an object, so on null the caller's string stays as it was; what itself may be null. References
// are read with get(), so nothing is reported from here.
core::SceneObject* ObjectiveProgress::goal(math::Vec3 from, std::string* what) const {
    auto live = [](const core::Ref<core::SceneObject>& r) {
        core::SceneObject* o = r.get();
        return o && o->activeInHierarchy() ? o : nullptr;
    };
    auto named = [&](core::SceneObject* o, const char* name) {
        if (o && what) *what = name;
        return o;
    };
    if (kind == "zone") return named(live(zone), "the zone");
    if (kind == "flesh") {
        core::SceneObject* first = firstStage.get();
        // The same choice as in onLateTick: the decoy while the first stage is active, the zone
        // afterwards. Keep the two in step, or the text and this goal will disagree.
        return first && first->activeSelf() ? named(live(decoy), "the target") : named(live(zone), "the zone");
    }
    if (kind != "bomb") return nullptr;
    // An active safe point goes first, even if some bomb places are still unplaced.
    if (core::SceneObject* safe = live(zone)) return named(safe, "the safe point");
    core::SceneObject* nearest = nullptr;
    float near = 0;
    for (const auto& p : bombPoints) {
        core::SceneObject* o = live(p);
        auto* place = o ? o->getComponent<Trigger_BommPlace>() : nullptr;
        if (!place || place->placed || !place->isActiveAndEnabled()) continue;
        math::Vec3 d = o->transform().position() - from;
        d.y = 0;
        const float dist = math::magnitude(d);
        // The first candidate is taken through !nearest, so the starting 0 in near is never
        // compared. The strict < lets the earlier entry win a tie.
        if (!nearest || dist < near) {
            nearest = o;
            near = dist;
        }
    }
    return named(nearest, "a bomb place");
}

// Rebuilds the text from current state each time, so no event has to announce a change. An unknown
// kind is reported and clears the line.
void ObjectiveProgress::onLateTick() {
    if (kind == "kills")
        text = killsLine();
    else if (kind == "bomb")
        text = bombLine();
    else if (kind == "zone")
        text = way("Zone", zone, "zone");
    else if (kind == "flesh") {
        // An empty firstStage counts as a stage already over, so the line falls through to the
        // zone.
        core::SceneObject* first = need(firstStage, "firstStage");
        text = first && first->activeSelf() ? way("Target", decoy, "decoy") : way("Zone", zone, "zone");
    } else {
        reportMissing("kind (not kills, bomb, zone or flesh)");
        text = "";
    }
    // The text field is filled before this step and keeps the current line even when no label is
    // set.
    if (ui::Text* t = need(line, "line")) t->text = text;
}

void ObjectiveProgress::describe(core::ClassInfo<ObjectiveProgress>& c) {
    c.field("kind", &ObjectiveProgress::kind)
        .field("line", &ObjectiveProgress::line)
        .field("map", &ObjectiveProgress::map)
        .field("zone", &ObjectiveProgress::zone)
        .field("bombPoints", &ObjectiveProgress::bombPoints)
        .field("decoy", &ObjectiveProgress::decoy)
        .field("firstStage", &ObjectiveProgress::firstStage)
        .field("text", &ObjectiveProgress::text);
}

} // namespace rl::game
