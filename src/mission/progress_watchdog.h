// mission/progress_watchdog: tells when a mission in play has stopped moving on.
//
// A mission is in play while the gameplay scene's controller runs it: not
// paused, not finished, time running. Progress is a kill, an objective step
// (the objective line changes, not counting its distance) or the player
// getting kCloserMetres nearer the current goal than at the last progress:
// the zone, the open bomb place or the safe point, the decoy, or for kills
// (and the bomb's kills) the nearest enemy still standing. After
// `stallSeconds` of game time with none, it writes one error line,
// "mission 12: no progress for 120 s; last progress: kill 3 of 5 at 41.2 s",
// and a `softlock` trace event (mission, seconds, last), once a stall: the
// next report needs progress first. It only reports; the bot fails its run on it.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"

#include <string>

namespace rl::game {

class ProgressWatchdog : public core::Behaviour {
public:
    static constexpr float kStallSeconds = 120.0f; // game seconds in play without progress
    static constexpr float kCloserMetres = 5.0f;   // nearer the goal than this counts

    core::Ref<core::SceneObject> levels; // the parent of the missions' level objects
    float stallSeconds = kStallSeconds;  // game seconds; scene data or a test may shorten it
    float sinceProgress = 0;             // readout: game seconds in play since the last progress
    std::string lastProgress;            // readout: what it was ("kill 3 of 5 at 41.2 s")

    // Stalls reported since the process started, over every scene.
    static int stalls() { return stalls_; }

    // A fresh run: the start counts as progress.
    void onBegin() override;
    // Watches the mission in play; reports a stall once.
    void onTick() override;
    // Names the fields scene data sets and the readouts.
    static void describe(core::ClassInfo<ProgressWatchdog>& c);

private:
    core::SceneObject* activeLevel();
    core::SceneObject* goal(core::SceneObject& level, const core::SceneObject& body, std::string& what);
    void progress(std::string what);

    static int stalls_;
    int32_t mission_ = 0;
    double playSeconds_ = 0;            // game seconds in play this run
    double lastAt_ = 0;                 // playSeconds_ at the last progress
    int32_t kills_ = 0;                 // LevelComplete's count at the last look
    std::string stage_;                 // the objective line without its distance
    core::Ref<core::SceneObject> goal_; // the goal of the last look
    float best_ = 0;                    // the goal's distance at the last progress
    bool reported_ = false;             // this stall is told
};

} // namespace rl::game
