// bot: plays a mission from a fresh store, through the player's own inputs.
//
// The bot takes the menu road a player takes (consent, a mode, the mission's
// button, the shop, Loading) and then plays the mission with the controls a
// player has: the move axes, the look angles, Fire, Aim, Reload, Jump, the
// number keys and the truck's switch. It reads the scene the way a player
// reads the screen: soldiers it has a line of sight to, the red pins of the
// minimap, the objective, the zones and bomb points of the briefing and the
// map. It never calls a mission method and never writes game state; the one
// store write it makes is the unlock value a player would have earned by
// winning the missions before the one it plays (docs/bot.md).
//
// It runs as a world system: after each frame's behaviours (lateTick) it
// looks at the scene and feeds TouchInput, which the next frame commits, so
// it plays the same headless and in the window.
#pragma once

#include "platform/app/engine.h"
#include "platform/core/world.h"
#include "platform/math/math.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rl::shooter {
class DamageReceiver;
class LookController;
class PlayerMotor;
class PlayerVitals;
class WeaponRack;
} // namespace rl::shooter
namespace rl::game {
class ObjectiveProgress;
}
namespace rl::minimap {
class MinimapView;
}

namespace rl::bot {

// How a run ended. The exit codes are the executable's (docs/bot.md).
enum class Outcome { Playing, Won, Failed, TimedOut, SoftLock };
inline constexpr int kExitFailed = 10, kExitTimedOut = 11, kExitSoftLock = 12;
inline constexpr int kMissionCount = 38;

// What the run gets to do.
struct Config {
    int mission = 1;            // 1..kMissionCount
    double timeLimit = 900;     // unscaled seconds for the whole run, menus included
    uint64_t seed = 1;          // varies the order it takes targets in
    // A soak: after each win or loss, back to the main menu and on to the
    // next mission (38 wraps to 1), until the time limit; a soft-lock still ends it.
    bool soak = false;
};

// The figures of the summary line.
struct Summary {
    int mission = 0;
    Outcome outcome = Outcome::Playing;
    double gameSeconds = 0; // scaled seconds in the mission's scene
    double wallSeconds = 0;
    float health = 0;
    int shots = 0, hits = 0;
    std::string reason; // why it failed or gave up, "" on a win
};

const char* outcomeName(Outcome o);
// 0 on a win, else kExitFailed / kExitTimedOut / kExitSoftLock.
int exitCode(Outcome o);
// "bot: mission 5 won game 84.2 s wall 30.1 s health 92 shots 7 hits 6", plus the reason.
std::string summaryLine(const Summary& s);

class Bot : public core::System {
public:
    // Joins `engine`'s world and writes the unlock value for config.mission.
    Bot(app::Engine& engine, Config config);
    ~Bot() override;
    Bot(const Bot&) = delete;
    Bot& operator=(const Bot&) = delete;

    void lateTick(core::World& world) override;

    bool finished() const { return outcome_ != Outcome::Playing; }
    // Missions a soak has won and lost so far.
    int wins() const { return wins_; }
    int losses() const { return losses_; }
    Outcome outcome() const { return outcome_; }
    // Ends a run still playing as timed out (the caller's limit came first).
    void timeOut();
    Summary summary() const;

    // One soldier as the bot perceives it.
    struct Enemy {
        core::SceneObject* object = nullptr;
        shooter::DamageReceiver* body = nullptr;
        math::Vec3 position{0.0f};
        math::Vec3 velocity{0.0f};
        bool visible = false;
        bool known = false;         // seen, or shown on the minimap, at some time
        math::Vec3 lastKnown{0.0f}; // where it was then
        float distance = 0;
    };

private:
    // The menu road, by scene.
    void menu(const std::string& scene, double sinceArrival);
    bool click(const std::string& text);
    // The mission.
    void play(core::World& world);
    void perceive(core::World& world, float dt);
    void decide(core::World& world);
    void fight(const Enemy& e, float dt);
    void shootAt(math::Vec3 point, core::SceneObject* target, float dt, bool precise);
    void walkTo(math::Vec3 goal, float dt, float arrive);
    // The path corner to head for from `pos` toward `goal`, planned again when the goal
    // moves or a second has passed; corners within `reach` count as passed.
    math::Vec3 nextCorner(math::Vec3 pos, math::Vec3 goal, float reach);
    // The player's motor while it runs (not while the truck is driven), or null.
    shooter::PlayerMotor* activeMotor() const;
    // The truck: whether to take it to `goal`, walking to its door and pressing GET IN; driving it.
    bool boardTruck(math::Vec3 goal, float dt);
    void drive();
    void takeCover(float dt);
    void lookToward(math::Vec3 point, float dt, float maxRate);
    void setMove(math::Vec3 dir, bool sprint);
    void releaseAll();
    static void tap(const char* button);
    bool lineOfSight(math::Vec3 from, math::Vec3 to, const core::SceneObject* target) const;
    bool path(math::Vec3 from, math::Vec3 to, std::vector<math::Vec3>& out) const;
    void goRound(std::vector<math::Vec3>& corners) const;
    void end(Outcome o, std::string reason);

    app::Engine& engine_;
    Config config_;
    std::chrono::steady_clock::time_point clockStart_ = std::chrono::steady_clock::now();
    Outcome outcome_ = Outcome::Playing;
    std::string reason_;
    std::string scene_;
    double arrived_ = 0;    // unscaled time the current scene came
    double lastClick_ = -1; // unscaled time of the last menu press
    int menuStep_ = 0;
    bool leaving_ = false; // a soak's mission ended: to the main menu
    int wins_ = 0, losses_ = 0;

    // What it reads in play, found again when gone or switched off (the rig, while driving).
    template <class T> T* find(core::Ref<T>& cached);
    void see(core::World& world);
    core::Ref<shooter::PlayerVitals> vitals_;
    core::Ref<shooter::PlayerMotor> motor_;
    core::Ref<shooter::LookController> look_;
    core::Ref<shooter::WeaponRack> rack_;
    core::Ref<game::ObjectiveProgress> objective_;
    core::Ref<minimap::MinimapView> map_;
    core::SceneObject* camera_ = nullptr; // the player's eye this frame, or null

    // What one mission's play knows; a soak's next mission starts from a fresh one.
    struct Round {
        double missionStart_ = -1; // scaled time the mission scene began
        double gameSeconds_ = 0;
        float health_ = 0;
        int shots_ = 0, hits_ = 0;
        std::vector<Enemy> enemies_;
        std::vector<math::Vec3> path_;
        size_t corner_ = 0;
        math::Vec3 pathGoal_{1e9f};
        double pathTime_ = -100;
        math::Vec3 stuckFrom_{0.0f};
        double stuckSince_ = 0;
        double unstickUntil_ = -100;
        float unstickSide_ = 1;
        bool aiming_ = false;
        double aimSince_ = -100;
        double lastShot_ = -100;
        double hurtAt_ = -100;
        float lastHealth_ = -1;
        math::Vec3 threat_{0.0f};
        double coverUntil_ = -100;
        math::Vec3 cover_{0.0f};
        bool hasCover_ = false;
        int skip_ = 0; // targets passed over after getting stuck on them
        double targetSince_ = 0;
        core::SceneObject* target_ = nullptr;
        double weaponPick_ = -100;
        bool truckDone_ = false; // it drove once and got out: on foot from here
        math::Vec3 driveGoal_{0.0f};
        double driveSince_ = -100;
        double slowSince_ = -100;
        math::Vec3 prevYawPitch_{0.0f};
        std::string doing_; // what it is at, for the trace
        math::Vec3 goal_{0.0f};
        double lastTrace_ = -100;
        double pausedAt_ = -1;   // unscaled time the pause panel came up
        int stallsAtStart_ = 0;  // the mission watchdog's reports before this mission
        math::Vec3 start_{0.0f}; // where the mission began, facing +z
        bool started_ = false;
        size_t explore_ = 0; // the next spot to look from when no soldier is known
    };
    Round round_;
};

} // namespace rl::bot
