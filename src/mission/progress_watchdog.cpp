/*
 * Keeps its own clock of play time and looks each tick for three signs of progress in turn: a
 * higher kill count, a changed objective line, and a player clearly nearer the current goal. Each
 * sign goes through progress(), which stamps the clock and re-arms the report, so the stall test
 * at the end of onTick has only one age to compare. The kill count comes from LevelComplete's
 * shared counter, and the line, goal and body in use come from the active level's
 * ObjectiveProgress.
 */
#include "mission/progress_watchdog.h"

#include "mission/game_manager.h"
#include "mission/objectives.h"
#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/minimap/minimap.h"
#include "platform/shooter/shooter.h"
#include "progress/preferences.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace rl::game {

int ProgressWatchdog::stalls_ = 0;

namespace {

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", s);
    return buf;
}

// The objective line without its trailing distance ("Zone 45 m" -> "Zone"), so walking is no step,
// and without its kill count, which counts as kills.
std::string stageOf(const std::string& line) {
    // The count is dropped because onTick already records the kill itself; kept, each kill would
    // be recorded twice and the second entry would replace the first in lastProgress.
    if (line.rfind("Kills ", 0) == 0) return "Kills";
    // The length test has to come first: on a line shorter than two characters, size() - 2 would
    // wrap round and compare would throw.
    if (line.size() < 4 || line.compare(line.size() - 2, 2, " m") != 0) return line;
    // For "Zone 45 m" i starts at 7, walks back over the digits to 5 and finds the space at 4,
    // which leaves "Zone".
    size_t i = line.size() - 2;
    while (i > 0 && std::isdigit(static_cast<unsigned char>(line[i - 1])))
        --i;
    // No digits, nothing before them, or digits joined to a word: this is not a distance, so the
    // line stays whole.
    if (i == line.size() - 2 || i == 0 || line[i - 1] != ' ') return line;
    return line.substr(0, i - 1);
}

// Height is left out, so climbing or falling alone never counts as getting nearer.
float flatDistance(const core::SceneObject& a, const core::SceneObject& b) {
    math::Vec3 d = a.transform().position() - b.transform().position();
    d.y = 0;
    return math::magnitude(d);
}

bool standing(const core::SceneObject& o) {
    auto* r = o.getComponent<shooter::DamageReceiver>();
    return r && !r->dead && !o.destroyPending() && o.activeInHierarchy();
}

// The level's enemies: the generator names them Enemy1, Enemy2, ...
bool isEnemy(const core::SceneObject& o) { return o.name.rfind("Enemy", 0) == 0; }

} // namespace

// The kill count is taken as it stands, not as 0, because LevelComplete may reset it before or
// after this runs. progress() comes last since it copies the zeroed clock into lastAt_.
void ProgressWatchdog::onBegin() {
    if (!levels.get()) reportMissing("levels");
    mission_ = Preferences::Instance()->Level();
    playSeconds_ = 0;
    kills_ = LevelComplete::enemyDeadCount;
    stage_.clear();
    goal_ = nullptr;
    best_ = std::numeric_limits<float>::infinity();
    reported_ = false;
    progress("the start");
}

void ProgressWatchdog::progress(std::string what) {
    lastAt_ = playSeconds_;
    sinceProgress = 0;
    lastProgress = std::move(what) + " at " + seconds(playSeconds_) + " s";
    reported_ = false;
}

// Returns only a level that has an ObjectiveProgress; onTick relies on that when it uses the
// component without a null check.
core::SceneObject* ProgressWatchdog::activeLevel() {
    core::SceneObject* all = levels.get();
    if (!all) return nullptr;
    for (const auto& l : all->children())
        if (l->activeInHierarchy() && l->getComponent<ObjectiveProgress>()) return l.get();
    return nullptr;
}

// The objective's own goal comes first. Without one, zone and flesh levels give null, and other
// kinds fall back to the closest standing enemy, or null when none is left.
core::SceneObject* ProgressWatchdog::goal(core::SceneObject& level, const core::SceneObject& body, std::string& what) {
    auto* line = level.getComponent<ObjectiveProgress>();
    if (core::SceneObject* g = line->goal(body.transform().position(), &what)) return g;
    // Kills (and the bomb's kills before its places open): the nearest enemy still standing.
    if (line->kind == "zone" || line->kind == "flesh") return nullptr;
    core::SceneObject* nearest = nullptr;
    float near = std::numeric_limits<float>::infinity();
    for (const auto& c : level.children())
        if (isEnemy(*c) && standing(*c))
            if (const float d = flatDistance(*c, body); d < near) {
                near = d;
                nearest = c.get();
            }
    what = "the nearest enemy";
    return nearest;
}

void ProgressWatchdog::onTick() {
    GameManager* gm = GameManager::instance.get();
    core::SceneObject* pause = gm ? gm->dailPause.get() : nullptr;
    const float dt = world().time().deltaTime;
    // Leaving before the clock moves keeps paused, finished or frozen time out of the stall.
    if (!gm || gm->isFinished || (pause && pause->activeInHierarchy()) || dt <= 0) return;
    core::SceneObject* level = activeLevel();
    if (!level) return;
    playSeconds_ += dt;
    sinceProgress = static_cast<float>(playSeconds_ - lastAt_);

    // A new run's count starts again from 0, maybe after this began.
    if (LevelComplete::enemyDeadCount < kills_) kills_ = LevelComplete::enemyDeadCount;
    // Several deaths in one frame make one step, reported with the latest count.
    if (LevelComplete::enemyDeadCount > kills_) {
        kills_ = LevelComplete::enemyDeadCount;
        auto* counter = level->getComponent<LevelComplete>();
        auto* line = level->getComponent<ObjectiveProgress>();
        // A kills mission shows its target, so mission 12 reads element 11. Otherwise the level's
        // enemies are counted, dead ones included, so the total does not shrink merely because
        // they die.
        int32_t of = 0;
        if (line->kind == "kills" && counter && mission_ >= 1 &&
            static_cast<size_t>(mission_) <= counter->levelEnemyDeadTarget.size())
            of = counter->levelEnemyDeadTarget[static_cast<size_t>(mission_ - 1)];
        else
            for (const auto& c : level->children())
                of += isEnemy(*c) && c->getComponent<shooter::DamageReceiver>() ? 1 : 0;
        progress("kill " + std::to_string(kills_) + " of " + std::to_string(of));
    }
    const std::string stage = stageOf(level->getComponent<ObjectiveProgress>()->text);
    if (stage != stage_) {
        // The first look only learns the line.
        if (!stage_.empty()) progress("objective \"" + stage + "\"");
        stage_ = stage;
    }
    auto* map = level->getComponent<ObjectiveProgress>()->map.get();
    core::SceneObject* body = map ? map->target.get() : nullptr;
    std::string what;
    // Without a map or a body no distance is measured, but kills and line changes still count. A
    // goal that vanishes and returns keeps its old best_.
    if (core::SceneObject* g = body ? goal(*level, *body, what) : nullptr) {
        const float d = flatDistance(*g, *body);
        if (g != goal_.get()) {
            // A new goal starts its own measure; switching is no progress.
            goal_ = g;
            best_ = d;
        } else if (d <= best_ - kCloserMetres) {
            // With best_ at 40, a distance of 36 changes nothing, while 35 counts and becomes the
            // new mark. Because best_ moves only on progress, slow steps add up and pacing back
            // and forth earns nothing.
            best_ = d;
            progress(std::to_string(static_cast<int>(std::lround(d))) + " m from " + what);
        }
    }

    if (reported_ || sinceProgress < stallSeconds) return;
    reported_ = true;
    ++stalls_;
    // The frame that crosses the limit overshoots it slightly; rounding to tenths turns 120.016
    // into 120.
    const double stalled = std::round(sinceProgress * 10.0) / 10.0;
    core::log::error("mission " + std::to_string(mission_) + ": no progress for " + core::formatGeneral(stalled) +
                     " s; last progress: " + lastProgress);
    core::log::trace("softlock", {{"mission", mission_}, {"seconds", stalled}, {"last", lastProgress}});
}

void ProgressWatchdog::describe(core::ClassInfo<ProgressWatchdog>& c) {
    c.field("levels", &ProgressWatchdog::levels)
        .field("stallSeconds", &ProgressWatchdog::stallSeconds)
        .field("sinceProgress", &ProgressWatchdog::sinceProgress)
        .field("lastProgress", &ProgressWatchdog::lastProgress);
}

} // namespace rl::game
