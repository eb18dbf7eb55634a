// anim: state machines that time the game's animations.
//
// An `Animator` holds named states, each with a duration and a loop flag,
// plays one of them at a time on scaled game time, and moves between them by
// rules: from a state (or from any) to another, when a trigger is set, when
// an integer parameter has a value, or when the state has played through.
// Nothing is drawn here; the game reads the current state and its
// normalized time to place models and time its actions.
//
// Scene data (parallel lists, index by index):
//   {"type": "Animator", "defaultState": "Idle",
//    "stateNames": ["Idle", "Reload"], "stateDurations": [1.0, 2.2], "stateLoops": [true, false],
//    "transitionFrom": ["Any", "Reload"], "transitionTo": ["Reload", "Idle"],
//    "transitionWhen": ["Reload", ""]}
// A condition is a trigger name ("Reload"), an integer test ("Stance == 2",
// also "Stance=2"), or "" for "when the state has played through once"
// (its normalized time reached 1). "Any" as the source matches every state
// but the target itself; a source may also list states ("Idle, Walk, Run"),
// and a listed state may be the target, which restarts it. Rules are tried
// in list order; the first that holds wins, at most one per frame.
//
// Skinned models: with `crossFade` > 0, a change of state blends from the
// pose being shown to the new state's over that many seconds (a change in
// mid-blend blends on from the mix). State i plays clip `stateClips[i]`
// (missing or "": the clip named like the state), stretched to the state's
// duration, looping with it; samplePose() gives the blended pose.
//
// `LegacyAnimation` is a holder for an old-style clip and play flag that
// scene data carries; nothing plays it.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/mesh/skinned.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rl::anim {

// One loop flag of `Animator::stateLoops`: a bool the scene data reads as
// true/false (a list of plain bools cannot hand out element addresses).
struct LoopFlag {
    bool value = false;
    LoopFlag() = default;
    LoopFlag(bool v) : value(v) {}
    operator bool() const { return value; }
};

class Animator : public core::Behaviour {
public:
    // Scene data; a change from data or a script rebuilds the table.
    std::vector<std::string> stateNames;
    std::vector<float> stateDurations; // seconds, > 0
    std::vector<LoopFlag> stateLoops;  // missing entries: not looping
    std::string defaultState;          // "" or unknown: the first state
    std::vector<std::string> transitionFrom;
    std::vector<std::string> transitionTo;
    std::vector<std::string> transitionWhen;
    float speed = 1; // playback rate, >= 0 (negative or not finite: 0)
    std::vector<std::string> stateClips; // clip per state of a skinned model ("": the state's name)
    float crossFade = 0;                 // seconds a change of state blends over (<= 0: cuts)

    // Adds a state (duration in seconds, > 0) or a rule from code, to the
    // lists above; faults are reported at the next rebuild, as for data.
    void addState(const std::string& name, float duration, bool loop);
    void addTransition(const std::string& from, const std::string& to, const std::string& when);

    // Jumps to `stateName` at time 0. An unknown name is an error line and
    // changes nothing.
    void play(const std::string& stateName);
    // Sets a trigger until a rule consumes it (or resetTrigger).
    void setTrigger(const std::string& name);
    // Clears a trigger that no rule has consumed yet.
    void resetTrigger(const std::string& name);
    // Whether the trigger is set and not yet consumed.
    bool isTriggerSet(const std::string& name) const;
    // Sets an integer parameter that rules compare against.
    void setInteger(const std::string& name, int value);
    // The parameter's value; 0 if never set.
    int getInteger(const std::string& name) const;

    // The current state's name; "" when the animator has no states.
    const std::string& currentState() const;
    // Whether the current state is `name` (never for "").
    bool isInState(const std::string& name) const { return !name.empty() && currentState() == name; }
    // Seconds spent in the current state, on scaled time times `speed`.
    float stateTime() const { return static_cast<float>(time_); }
    // Time in state / duration for layer 0, the only layer, whole loops
    // counted: it grows past 1 for every state, so 2.25 is a quarter into the
    // third loop of a looping state (its fraction is where the loop is).
    // Another layer is an error line and reads 0.
    float currentStateNormalizedTime(int layer) const;
    // Whether the current state loops (false when there are no states).
    bool currentStateLoops() const;
    // How many times the current looping state has wrapped (0 for others).
    int loopCount() const;
    // How far the blend into the current state has gone: 0 just entered, 1
    // done (always 1 without crossFade).
    float fadeWeight() const;
    // States still blending out, oldest first (empty once a blend is done).
    std::vector<std::string> fadingStates() const;

    // The model's pose now: the current state's clip blended over the states
    // still fading out. A state whose clip the model lacks holds the rest
    // pose (reported once). `out` and `scratch` keep their storage between
    // calls, so a warm call allocates nothing.
    void samplePose(const mesh::SkinnedModel& model, mesh::Pose& out, mesh::Pose& scratch) const;

    void onCreate() override;
    void onTick() override;
    static void describe(core::ClassInfo<Animator>& c);

private:
    struct State {
        std::string name;
        float duration;
        bool loop;
    };
    enum class Test { Trigger, IntEquals, Finished };
    struct Rule {
        std::vector<std::string> from; // empty for any
        std::string to;
        Test test;
        std::string param;
        int value = 0;
        std::string text; // as written, for messages
    };

    void build() const; // when dirty_
    const State* findState(const std::string& name) const;
    bool holds(const Rule& r, const State& current) const;
    void enter(const State& s);
    void sampleState(const mesh::SkinnedModel& model, const std::string& state, double time, mesh::Pose& out) const;
    // A state left while its blend ran on: its clock goes on, and `weight` is
    // how far it had blended in over the ones before it.
    struct Fading {
        std::string state;
        double time = 0;
        float weight = 1;
    };
    void reportOnce(const std::string& key, const std::string& message) const;

    // Built lazily from the scene-data lists, so code may call in before onCreate.
    mutable bool dirty_ = true;
    mutable std::vector<State> states_;
    mutable std::vector<Rule> rules_;
    mutable std::string current_;
    mutable double time_ = 0;
    mutable std::vector<Fading> fading_;
    std::map<std::string, int, std::less<>> ints_;
    std::map<std::string, bool, std::less<>> triggers_;
    mutable std::vector<std::string> reportedOnce_;
};

class LegacyAnimation : public core::Behaviour {
public:
    std::string clip;
    bool play = true;
    static void describe(core::ClassInfo<LegacyAnimation>& c);
};

// Makes an animator state visible as a fade: while the Animator on the same
// object plays `state`, the alpha of the object's Image rises to `peak` over
// the first half of the state and falls back to 0 over the second half (each
// loop again, if the state loops); in any other state the image is clear.
// The mission's "FadeScreen" uses it.
class StateFade : public core::Behaviour {
public:
    std::string state = "FadeScreen";
    float peak = 1.0f;
    void onLateTick() override;
    static void describe(core::ClassInfo<StateFade>& c);
};

// Sets an integer parameter of the Animator on the same object from how fast
// the object moves over the ground, so a body carried by something else (the
// player's third-person body) walks and runs as it is moved: 0 below
// walkSpeed, 1 from walkSpeed, 2 from runSpeed (metres per second, measured
// horizontally and smoothed over about a tenth of a second).
class SpeedToAnimState : public core::Behaviour {
public:
    std::string parameter = "AnimState";
    float walkSpeed = 0.5f; // m/s
    float runSpeed = 5.5f;  // m/s
    // The smoothed ground speed last measured, m/s.
    float speed() const { return speed_; }
    void onActivate() override;
    void onLateTick() override;
    static void describe(core::ClassInfo<SpeedToAnimState>& c);

private:
    bool measured_ = false;
    math::Vec3 last_{0.0f};
    float speed_ = 0;
};

// Registers Animator ("Animator"), LegacyAnimation ("Animation"), StateFade and SpeedToAnimState; a
// registry that has them already is left as it is.
void registerClasses(core::Registry& r);

} // namespace rl::anim

namespace rl::core {
// A LoopFlag reads and writes as the bool it starts with.
template <> struct FieldTypeOf<anim::LoopFlag> {
    static const FieldType* get() { return FieldTypeOf<bool>::get(); }
};
} // namespace rl::core
