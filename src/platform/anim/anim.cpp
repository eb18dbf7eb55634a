/*
 * Turns parallel lists of state and transition data into a checked table, plays one state at a
 * time from it and blends skinned-model poses while states change. Edits to the lists mark the
 * table dirty, and build() runs lazily at the start of ticks, sampling and the queries that need
 * the table. A tick advances time, drops a completed blend, then takes at most one transition, the
 * first in list order that holds. Two helper components work with the animator late in the frame:
 * one derives an image's alpha from the current state's progress, the other writes an integer
 * parameter derived from ground speed.
 */
#include "platform/anim/anim.h"

#include "platform/ui/ui.h"

#include "platform/core/log.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace rl::anim {

namespace {

// Strips spaces and tabs only; text made of nothing else comes back empty.
std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The whole text must be one number, so "12x", an empty string and a value too large for int all
// return false. from_chars takes a minus sign but not a plus, hence the skip.
bool parseInt(const std::string& text, int& out) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e && b != e;
}

// Matches the entire source text, so "Any" inside a comma list is looked up as an ordinary state
// name.
bool isAny(const std::string& from) { return from == "Any" || from == "any" || from == "*"; }

} // namespace

// Remembers keys so a query repeated every frame logs its fault once. build() clears the memory,
// so a fault that survives an edit of the table is logged again.
void Animator::reportOnce(const std::string& key, const std::string& message) const {
    if (std::find(reportedOnce_.begin(), reportedOnce_.end(), key) != reportedOnce_.end()) return;
    reportedOnce_.push_back(key);
    core::log::error(describeSelf() + ": " + message);
}

void Animator::addState(const std::string& name, float duration, bool loop) {
    // Lists filled partly by data stay aligned with the names.
    stateDurations.resize(stateNames.size(), 1.0f);
    // resize cuts surplus entries as well as padding missing ones, so the values pushed below
    // always share the new name's index. With 3 names and 1 duration, two 1-second entries are
    // added and the new one lands at index 3.
    stateLoops.resize(stateNames.size());
    stateNames.push_back(name);
    stateDurations.push_back(duration);
    stateLoops.emplace_back(loop);
    dirty_ = true;
}

// Pads the three lists to the longest before appending, so the new row lines up. build() later
// judges padded rows: an empty source or target matches no state and drops the row, while an empty
// condition means "when the state has finished".
void Animator::addTransition(const std::string& from, const std::string& to, const std::string& when) {
    const size_t n = std::max({transitionFrom.size(), transitionTo.size(), transitionWhen.size()});
    transitionFrom.resize(n);
    transitionTo.resize(n);
    transitionWhen.resize(n);
    transitionFrom.push_back(from);
    transitionTo.push_back(to);
    transitionWhen.push_back(when);
    dirty_ = true;
}

// Const because queries call it; the table is a cache of the public lists. Faulty entries are left
// out or given defaults rather than stopping the build, and the messages are gathered and logged
// once the table is complete.
void Animator::build() const {
    if (!dirty_) return;
    dirty_ = false;
    // Each rebuild reports what is wrong with the table as it is now.
    reportedOnce_.clear();
    std::vector<std::string> faults;

    // States come before rules, since every rule's names are checked through findState().
    states_.clear();
    for (size_t i = 0; i < stateNames.size(); ++i) {
        const std::string& name = stateNames[i];
        const std::string where = "stateNames[" + std::to_string(i) + "]";
        if (name.empty()) {
            faults.push_back(where + " is empty; the state is left out");
            continue;
        }
        // Searches only the states accepted so far, so a match means an earlier entry has this
        // name.
        if (findState(name)) {
            faults.push_back(where + ": state '" + name + "' is named twice; the first one is kept");
            continue;
        }
        // Playback divides by the duration, so each state kept must have a finite one above zero.
        // The check below is written as a negated comparison so that NaN fails it too.
        float duration = 1.0f;
        if (i >= stateDurations.size()) {
            faults.push_back("state '" + name + "' has no duration in stateDurations; it lasts 1 s");
        } else if (!(stateDurations[i] > 0) || !std::isfinite(stateDurations[i])) {
            faults.push_back("state '" + name + "' has duration " + std::to_string(stateDurations[i]) +
                             " (must be > 0 seconds); it lasts 1 s");
        } else {
            duration = stateDurations[i];
        }
        const bool loop = i < stateLoops.size() && stateLoops[i].value;
        states_.push_back(State{name, duration, loop});
    }
    if (stateDurations.size() > stateNames.size())
        faults.push_back("stateDurations has " + std::to_string(stateDurations.size() - stateNames.size()) +
                         " more entries than stateNames; they are unused");
    if (stateLoops.size() > stateNames.size())
        faults.push_back("stateLoops has " + std::to_string(stateLoops.size() - stateNames.size()) +
                         " more entries than stateNames; they are unused");

    rules_.clear();
    const size_t rules = std::max({transitionFrom.size(), transitionTo.size(), transitionWhen.size()});
    for (size_t i = 0; i < rules; ++i) {
        const std::string where = "transition " + std::to_string(i);
        // Lists of unequal length can arrive when data fills them directly. Such a row is dropped
        // here, not padded as in addTransition().
        if (i >= transitionFrom.size() || i >= transitionTo.size() || i >= transitionWhen.size()) {
            faults.push_back(where +
                             " lacks an entry in transitionFrom, transitionTo or transitionWhen; it is left out");
            continue;
        }
        Rule r;
        r.to = trim(transitionTo[i]);
        r.text = transitionFrom[i] + " -> " + transitionTo[i] + " when '" + transitionWhen[i] + "'";
        const std::string from = trim(transitionFrom[i]);
        bool sourcesOk = true;
        // An empty r.from is the mark for "any state"; onTick() relies on it.
        if (!isAny(from)) {
            // "Idle, Walk, Run": each listed state is a source.
            size_t at = 0;
            // The bound includes from.size() so that empty text or a trailing comma yields an
            // empty name, which is then rejected. "Idle, Walk" (10 characters) gives "Idle" up to
            // the comma at 4, then "Walk" up to 10, and at = 11 ends the loop.
            while (at <= from.size()) {
                const size_t comma = std::min(from.find(',', at), from.size());
                const std::string name = trim(from.substr(at, comma - at));
                if (!findState(name)) {
                    faults.push_back(where + " (" + r.text + "): no state '" + name + "'; it is left out");
                    sourcesOk = false;
                    break;
                }
                r.from.push_back(name);
                at = comma + 1;
            }
        }
        if (!sourcesOk) continue;
        if (!findState(r.to)) {
            faults.push_back(where + " (" + r.text + "): no state '" + r.to + "'; it is left out");
            continue;
        }
        const std::string when = trim(transitionWhen[i]);
        // Tested in this order: empty, then anything with '=', then a plain trigger name. For
        // "Speed == 2" the first '=' is at 6, the second is skipped, and " 2" trims and parses to
        // 2; a single '=' works the same way.
        if (when.empty()) {
            r.test = Test::Finished;
        } else if (size_t eq = when.find('='); eq != std::string::npos) {
            r.test = Test::IntEquals;
            r.param = trim(when.substr(0, eq));
            size_t valueAt = eq + 1;
            if (valueAt < when.size() && when[valueAt] == '=') ++valueAt;
            if (r.param.empty() || !parseInt(trim(when.substr(valueAt)), r.value)) {
                faults.push_back(where + " (" + r.text +
                                 "): a condition is a trigger name, 'Param == integer' or empty; it is left out");
                continue;
            }
        } else {
            r.test = Test::Trigger;
            r.param = when;
        }
        // Only rules whose target and listed sources exist get this far, which lets onTick()
        // dereference findState(r.to) without a check.
        rules_.push_back(std::move(r));
    }

    // Keep playing the current state through a rebuild when it still exists.
    if (!current_.empty() && findState(current_)) {
        for (const std::string& f : faults)
            core::log::error(describeSelf() + ": " + f);
        return;
    }
    // Reached on the first build or when the current state has left the table, so playback starts
    // afresh. A wrong defaultState is therefore reported only here, not while a surviving state
    // plays on. With no states at all current_ stays empty, and samplePose() gives the rest pose.
    time_ = 0;
    current_.clear();
    fading_.clear();
    if (!states_.empty()) {
        const State* start = defaultState.empty() ? nullptr : findState(defaultState);
        if (!defaultState.empty() && !start)
            faults.push_back("defaultState '" + defaultState + "' is not a state; starting in '" + states_[0].name +
                             "'");
        current_ = start ? start->name : states_[0].name;
    }
    for (const std::string& f : faults)
        core::log::error(describeSelf() + ": " + f);
}

// The pointer goes into states_, so it is valid only until the next rebuild.
const Animator::State* Animator::findState(const std::string& name) const {
    for (const State& s : states_)
        if (s.name == name) return &s;
    return nullptr;
}

// Entering the state already playing restarts it from 0. The outgoing state's time and weight are
// saved before time_ is reset, because fadeWeight() is computed from time_: with crossFade 0.3,
// leaving after 0.15 s of a running blend stores weight 0.5.
void Animator::enter(const State& s) {
    if (crossFade > 0 && !current_.empty()) {
        // The pose on show becomes the start of the new blend.
        fading_.push_back(Fading{current_, time_, fadeWeight()});
        // Deep chains of quick changes keep the three latest; the oldest left is the base.
        constexpr size_t kMaxFading = 3;
        if (fading_.size() > kMaxFading) fading_.erase(fading_.begin(), fading_.end() - kMaxFading);
    } else {
        fading_.clear();
    }
    current_ = s.name;
    time_ = 0;
}

// Share of the current state in the blend, rising from 0 to 1 over crossFade seconds of state
// time. With nothing fading, or a crossFade that is zero, negative or not finite, the current
// state counts in full.
float Animator::fadeWeight() const {
    if (!(crossFade > 0) || !std::isfinite(crossFade) || fading_.empty()) return 1.0f;
    return static_cast<float>(std::clamp(time_ / crossFade, 0.0, 1.0));
}

std::vector<std::string> Animator::fadingStates() const {
    std::vector<std::string> out;
    for (const Fading& f : fading_)
        out.push_back(f.state);
    return out;
}

void Animator::sampleState(const mesh::SkinnedModel& model, const std::string& state, double time,
                           mesh::Pose& out) const {
    const auto at = std::find(stateNames.begin(), stateNames.end(), state);
    const size_t i = static_cast<size_t>(at - stateNames.begin());
    // The index comes from stateNames, not states_, because rejected names make the two differ. A
    // missing or empty stateClips entry means the clip carries the state's own name.
    const std::string& clipName = i < stateClips.size() && !stateClips[i].empty() ? stateClips[i] : state;
    const mesh::Clip* clip = model.findClip(clipName);
    const State* s = findState(state);
    if (!clip || !s) {
        reportOnce("clip " + clipName, "state '" + state + "' plays clip '" + clipName + "', which model '" +
                                           model.name + "' does not have; it holds the rest pose");
        model.restPose(out);
        return;
    }
    // The clip is stretched to the state's duration, so the state's timing
    // (rules, normalized time) and the picture agree.
    double n = time / s->duration;
    // Looping states keep the fraction, others hold the end. A looping 2 s state at time 3 gives
    // 1.5, then 0.5, which is 0.25 s into a 0.5 s clip; without looping it would stay at 0.5 s.
    n = s->loop ? n - std::floor(n) : std::min(n, 1.0);
    mesh::sampleClip(model, *clip, static_cast<float>(n * clip->duration), false, out);
}

// Blends oldest to newest, each pose laid over the result so far with its weight. The oldest is
// the base, so its stored weight is not used. scratch is overwritten during a blend and must be a
// different pose from out.
void Animator::samplePose(const mesh::SkinnedModel& model, mesh::Pose& out, mesh::Pose& scratch) const {
    build();
    if (current_.empty()) {
        model.restPose(out);
        return;
    }
    if (fading_.empty()) {
        sampleState(model, current_, time_, out);
        return;
    }
    sampleState(model, fading_[0].state, fading_[0].time, out);
    for (size_t i = 1; i < fading_.size(); ++i) {
        sampleState(model, fading_[i].state, fading_[i].time, scratch);
        mesh::blendPoses(out, scratch, fading_[i].weight, out);
    }
    sampleState(model, current_, time_, scratch);
    mesh::blendPoses(out, scratch, fadeWeight(), out);
}

// Enters the state at once without consulting any transition, with the same cross-fade a
// transition gets. An unknown name changes nothing and is logged on every call.
void Animator::play(const std::string& stateName) {
    build();
    if (const State* s = findState(stateName)) {
        enter(*s);
        return;
    }
    core::log::error(describeSelf() + ": Play('" + stateName + "'): no such state");
}

// A trigger is a flag, not a count: setting it twice before a tick still allows one transition. It
// stays set until reset or until onTick() takes a transition that tests it.
void Animator::setTrigger(const std::string& name) { triggers_[name] = true; }

void Animator::resetTrigger(const std::string& name) { triggers_.erase(name); }

bool Animator::isTriggerSet(const std::string& name) const {
    auto it = triggers_.find(name);
    return it != triggers_.end() && it->second;
}

void Animator::setInteger(const std::string& name, int value) { ints_[name] = value; }

// A parameter never set reads as 0, so a rule such as "Speed == 0" holds from the start.
int Animator::getInteger(const std::string& name) const {
    auto it = ints_.find(name);
    return it == ints_.end() ? 0 : it->second;
}

const std::string& Animator::currentState() const {
    build();
    return current_;
}

float Animator::currentStateNormalizedTime(int layer) const {
    if (layer != 0) {
        reportOnce("layer " + std::to_string(layer),
                   "GetCurrentStateNormalizedTime(" + std::to_string(layer) + "): the only layer is 0");
        return 0;
    }
    build();
    const State* s = findState(current_);
    if (!s) return 0;
    return static_cast<float>(time_ / s->duration);
}

bool Animator::currentStateLoops() const {
    build();
    const State* s = findState(current_);
    return s && s->loop;
}

// Completed passes of a looping state: 5 s into a 2 s loop gives 2. Non-looping states give 0.
int Animator::loopCount() const {
    build();
    const State* s = findState(current_);
    if (!s || !s->loop) return 0;
    return static_cast<int>(std::floor(time_ / s->duration));
}

// Finished applies to looping states too: time_ keeps growing across passes, so the rule holds
// from the end of the first pass onwards.
bool Animator::holds(const Rule& r, const State& current) const {
    switch (r.test) {
    case Test::Trigger:
        return isTriggerSet(r.param);
    case Test::IntEquals:
        return getInteger(r.param) == r.value;
    case Test::Finished:
        // Summed frame times land a hair short of a whole duration.
        return time_ >= current.duration - 1e-6;
    }
    return false;
}

void Animator::onCreate() { build(); }

void Animator::onTick() {
    build();
    const State* s = findState(current_);
    if (!s) return;
    // A zero, negative or non-finite speed freezes time, but the rules below are still tested, so
    // triggers can change state while playback stands still.
    const float rate = std::isfinite(speed) && speed > 0 ? speed : 0.0f;
    const double step = static_cast<double>(world().time().deltaTime) * rate;
    time_ += step;
    for (Fading& f : fading_)
        f.time += step;
    // Done before the rules, so a transition taken in this tick starts from the finished state
    // alone rather than stacking on a completed blend.
    if (fadeWeight() >= 1.0f) fading_.clear();
    for (const Rule& r : rules_) {
        // An any-state rule never re-enters its own target; otherwise an integer condition that
        // stays true would restart the state each tick. A rule that lists its target among its
        // sources may restart it.
        const bool fromHere = r.from.empty() ? r.to != current_
                                             : std::find(r.from.begin(), r.from.end(), current_) != r.from.end();
        if (!fromHere || !holds(r, *s)) continue;
        // Only the transition taken uses up its trigger; triggers tested by other rules stay set
        // for later ticks.
        if (r.test == Test::Trigger) triggers_.erase(r.param);
        enter(*findState(r.to));
        // One transition per tick: current_ has changed, while s still points to the state just
        // left.
        break;
    }
}

void Animator::describe(core::ClassInfo<Animator>& c) {
    // Attached to the fields that build() turns into the table. speed, stateClips and crossFade
    // are read afresh at each use and need no rebuild.
    auto touched = [](Animator& a) { a.dirty_ = true; };
    c.field("stateNames", &Animator::stateNames, touched)
        .field("stateDurations", &Animator::stateDurations, touched)
        .field("stateLoops", &Animator::stateLoops, touched)
        .field("defaultState", &Animator::defaultState, touched)
        .field("transitionFrom", &Animator::transitionFrom, touched)
        .field("transitionTo", &Animator::transitionTo, touched)
        .field("transitionWhen", &Animator::transitionWhen, touched)
        .field("speed", &Animator::speed)
        .field("stateClips", &Animator::stateClips)
        .field("crossFade", &Animator::crossFade)
        .method("Play", &Animator::play)
        .method("SetTrigger", &Animator::setTrigger)
        .method("ResetTrigger", &Animator::resetTrigger)
        .method("SetInteger", &Animator::setInteger)
        .method("GetInteger", &Animator::getInteger)
        .method("IsInState", &Animator::isInState)
        .method("currentState", &Animator::currentState)
        .method("GetCurrentStateNormalizedTime", &Animator::currentStateNormalizedTime);
}

void LegacyAnimation::describe(core::ClassInfo<LegacyAnimation>& c) {
    c.field("clip", &LegacyAnimation::clip).field("play", &LegacyAnimation::play);
}

void registerClasses(core::Registry& r) {
    // The once() guard makes repeated calls harmless, and the find() checks leave a class already
    // registered under a name in place.
    if (!r.once("anim")) return;
    if (!r.find("Animator")) r.add<Animator>("Animator");
    if (!r.find("Animation")) r.add<LegacyAnimation>("Animation");
    if (!r.find("StateFade")) r.add<StateFade>("StateFade");
    if (!r.find("SpeedToAnimState")) r.add<SpeedToAnimState>("SpeedToAnimState");
}

void StateFade::onLateTick() {
    auto* a = object().getComponent<Animator>();
    auto* img = object().getComponent<ui::Image>();
    if (!a || !img) return;
    float alpha = 0;
    if (a->isInState(state)) {
        float t = a->currentStateNormalizedTime(0);
        t = a->currentStateLoops() ? t - std::floor(t) : math::clamp01(t);
        // A triangle over the state's progress: 0 at both ends, peak at the middle. With peak 0.8,
        // t = 0.25 and t = 0.75 both give 0.4. A finished non-looping state is clamped to t = 1
        // and so ends at 0, the same as when another state plays.
        alpha = peak * (t < 0.5f ? t * 2 : (1 - t) * 2);
    }
    img->color.w = alpha;
}

void StateFade::describe(core::ClassInfo<StateFade>& c) {
    c.field("state", &StateFade::state).field("peak", &StateFade::peak);
}

void SpeedToAnimState::onActivate() { measured_ = false; }

void SpeedToAnimState::onLateTick() {
    const float dt = world().time().deltaTime;
    const math::Vec3 now = transform().position();
    // A first frame, a pause or a jump back into view measures nothing.
    if (!measured_ || !(dt > 0)) {
        measured_ = true;
        last_ = now;
        // With no time elapsed speed_ is kept, and movement made meanwhile is not counted later
        // because last_ has been updated. A first frame with time elapsed goes on with zero
        // movement, which eases speed_ towards 0.
        if (!(dt > 0)) return;
    }
    const math::Vec3 moved = now - last_;
    last_ = now;
    // Height is left out, so falling or jumping straight up counts as standing still.
    const float ground = std::sqrt(moved.x * moved.x + moved.z * moved.z) / dt;
    // Exponential smoothing that does not depend on frame rate: 0.1 s covers about 63% of the gap,
    // whether in one step or two of 0.05 s. From 0 towards 5 that gives about 3.16.
    speed_ += (ground - speed_) * (1.0f - std::exp(-dt * 10.0f));
    auto* a = object().getComponent<Animator>();
    if (!a) return;
    // runSpeed is tested first, so it wins where both thresholds are met. Transitions must test
    // the same parameter name for the levels 0, 1 and 2 to have an effect.
    a->setInteger(parameter, speed_ >= runSpeed ? 2 : speed_ >= walkSpeed ? 1 : 0);
}

void SpeedToAnimState::describe(core::ClassInfo<SpeedToAnimState>& c) {
    c.field("parameter", &SpeedToAnimState::parameter)
        .field("walkSpeed", &SpeedToAnimState::walkSpeed)
        .field("runSpeed", &SpeedToAnimState::runSpeed);
}

} // namespace rl::anim
