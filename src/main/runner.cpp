/*
 * Plays a script against the engine between frames and runs the headless frame loop. On each pass
 * runHeadless lets ScriptPlayer::beforeFrame run the due steps, asks the frame driver for the
 * delta, tests the reasons to stop and then steps the engine. beforeFrame deals with waiting and
 * held controls itself and hands other actions to runStep, which picks a function by action name.
 * Those functions return an empty string on success or an error text, which failStep turns into an
 * exit code. Values are mostly read without another shape check, so a step has to have passed
 * parseScript first.
 */
#include "main/runner.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/scene/scene_json.h"
#include "platform/shooter/shooter.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

namespace rl::main {

using nlohmann::json;

namespace {

// Lets JSON values name scene objects by path. The lambda keeps a reference to the engine, so it
// must not outlive it.
scene::PathResolver resolver(app::Engine& engine) {
    return [&engine](const std::string& path) { return engine.world().find(path); };
}

// Whether `c` is registered as `cls` or a class derived from it.
bool isOfClass(const core::Component& c, const core::ClassInfoBase& cls) {
    // A component whose class is not registered gives null here and so matches nothing.
    const core::ClassInfoBase* k = core::registry().of(c);
    return k && k->isA(cls);
}

// The components of every active object, in scene order.
std::vector<core::Component*> activeComponents(app::Engine& engine) {
    // The pointers are borrowed from the world: use them before anything can destroy an object.
    std::vector<core::Component*> all;
    for (auto& r : engine.world().roots())
        r->getComponentsInChildren(all);
    return all;
}

// The component of registered type `typeName`: on object `on`, or the first
// active one in the world.
std::string findComponent(app::Engine& engine, const std::string& typeName, const json& step, core::Component*& out,
                          const core::ClassInfoBase*& cls) {
    cls = core::registry().find(typeName);
    if (!cls) return "unknown component type '" + typeName + "'";
    auto matches = [&](core::Component& c) { return isOfClass(c, *cls); };
    // With "on" the first match on that object is taken even if it is a disabled Behaviour; the
    // search through the world below skips disabled ones.
    if (step.contains("on")) {
        std::string path = step["on"].get<std::string>();
        core::SceneObject* o = engine.world().find(path);
        if (!o) return "no object at '" + path + "'";
        for (auto& c : o->components())
            if (matches(*c)) {
                out = c.get();
                return "";
            }
        return "'" + path + "' has no " + typeName;
    }
    for (core::Component* c : activeComponents(engine)) {
        // Components that are no Behaviour have no enabled flag, so the null cast counts as
        // enabled.
        auto* b = dynamic_cast<core::Behaviour*>(c);
        if ((!b || b->enabled()) && matches(*c)) {
            out = c;
            return "";
        }
    }
    return "no active " + typeName + " in the scene";
}

std::string doClick(app::Engine& engine, const std::string& text) {
    ui::Button* b = ui::findButton(engine.world(), text);
    if (!b) return "no active button named or labelled '" + text + "'";
    b->press(); // a button that is not interactable ignores it, as on screen
    return "";
}

// "Type.member" of a call or set step: the component and the member's name.
struct Target {
    core::Component* component = nullptr;
    const core::ClassInfoBase* cls = nullptr;
    std::string member;
};

// Splits at the last dot, so "a.b.Open" gives type "a.b" and member "Open". checkStep has made
// sure that there is a dot. When an error comes back, t.component may still be null and must not
// be used.
std::string findTarget(app::Engine& engine, const json& step, const char* action, Target& t) {
    std::string spec = step[action].get<std::string>();
    size_t dot = spec.rfind('.');
    t.member = spec.substr(dot + 1);
    return findComponent(engine, spec.substr(0, dot), step, t.component, t.cls);
}

std::string doCall(app::Engine& engine, const json& step) {
    Target t;
    if (auto e = findTarget(engine, step, "call", t); !e.empty()) return e;
    const core::MethodInfo* m = t.cls->findMethod(t.member);
    if (!m) return t.cls->name() + " has no method '" + t.member + "'";
    json args = step.value("args", json::array());
    // The count must match exactly, as there are no default arguments. A step without "args"
    // counts as passing none.
    if (args.size() != m->params.size())
        return "method '" + m->name + "' takes " + std::to_string(m->params.size()) + " argument(s), got " +
               std::to_string(args.size());
    // All arguments are converted before the call, so a bad one leaves the component untouched.
    // The error counts from 1: a failure at i = 0 reads "argument 1".
    std::vector<core::Value> values(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        if (auto e = scene::jsonToValue(args[i], m->params[i], resolver(engine), values[i]); !e.empty())
            return "argument " + std::to_string(i + 1) + ": " + e;
    return m->invoke(*t.component, values);
}

std::string doSet(app::Engine& engine, const json& step) {
    Target t;
    if (auto e = findTarget(engine, step, "set", t); !e.empty()) return e;
    const core::FieldInfo* f = t.cls->findField(t.member);
    if (!f) return t.cls->name() + " has no field '" + t.member + "'";
    std::string e = scene::assignField(*t.component, *f, step["value"], resolver(engine));
    return e.empty() ? "" : "value" + e;
}

// One dump, to the trace and to standard error alike.
void writeDump(const std::string& target, const std::string& type, const json& fields) {
    core::log::trace("dump", {{"target", target}, {"type", type}, {"fields", core::log::RawJson{fields.dump()}}});
    std::cerr << "dump " << type << " on '" << target << "': " << fields.dump() << "\n";
}

// "Transform" is no component class, but where things stand is what a
// scenario most often needs to see: world position and Euler angles.
std::string dumpTransform(app::Engine& engine, const json& step) {
    // Unlike a component dump there is no fallback to the first active object, so a missing "on"
    // is an error here although checkStep accepts it.
    if (!step.contains("on") || !step["on"].is_string()) return "dump Transform: needs \"on\": an object path";
    const std::string path = step["on"].get<std::string>();
    core::SceneObject* o = engine.world().find(path);
    if (!o) return "dump Transform: no object '" + path + "'";
    auto vec = [](math::Vec3 v) { return json::array({v.x, v.y, v.z}); };
    json all = {{"position", vec(o->transform().position())}, {"eulerAngles", vec(o->transform().eulerAngles())}};
    json fields = json::object();
    // Without "fields" both entries are dumped. The names are checked before all is indexed, so an
    // unknown one ends the step before anything is written.
    for (auto& n : step.value("fields", json::array({"position", "eulerAngles"}))) {
        if (!n.is_string() || !all.contains(n.get<std::string>()))
            return "dump Transform: fields are \"position\" and \"eulerAngles\"";
        fields[n.get<std::string>()] = all[n.get<std::string>()];
    }
    writeDump(path, "Transform", fields);
    return "";
}

std::string doDump(app::Engine& engine, const json& step) {
    core::Component* c = nullptr;
    const core::ClassInfoBase* cls = nullptr;
    std::string type = step["dump"].get<std::string>();
    // Must come before findComponent, which would look the name up in the component registry.
    if (type == "Transform") return dumpTransform(engine, step);
    if (auto e = findComponent(engine, type, step, c, cls); !e.empty()) return e;
    // A json object keeps its keys sorted, so the dump is ordered by field name, not by the order
    // asked for, and a name given twice appears once.
    json fields = json::object();
    if (step.contains("fields")) {
        for (auto& n : step["fields"]) {
            if (!n.is_string()) return "fields: expects names";
            const core::FieldInfo* f = cls->findField(n.get<std::string>());
            if (!f) return cls->name() + " has no field '" + n.get<std::string>() + "'";
            fields[f->name] = scene::fieldToJson(*c, *f);
        }
    } else {
        for (const core::FieldInfo* f : cls->allFields())
            fields[f->name] = scene::fieldToJson(*c, *f);
    }
    writeDump(c->object().path(), type, fields);
    return "";
}

// One trace event with the paths of the active objects carrying a component
// of `type`, in scene order, each object once.
std::string doList(app::Engine& engine, const std::string& type) {
    const core::ClassInfoBase* cls = core::registry().find(type);
    if (!cls) return "unknown component type '" + type + "'";
    json paths = json::array();
    const core::SceneObject* last = nullptr; // an object's components come together
    // Comparing with the previous object is enough to drop repeats: if A carries two matches and B
    // one, the second match on A equals last and is skipped, giving A, B. No match at all still
    // succeeds, with an empty list.
    for (core::Component* c : activeComponents(engine))
        if (&c->object() != last && isOfClass(*c, *cls)) {
            last = &c->object();
            paths.push_back(last->path());
        }
    core::log::trace("list", {{"type", type}, {"paths", core::log::RawJson{paths.dump()}}});
    return "";
}

// Not owned, and null when there is none, so each use tests it first.
FrameDriver* driver_ = nullptr;

// Logs a failing step's error line and tells the driver.
int failStep(const std::string& text) {
    // The driver hears of the failure before the error line is logged. For a step that went
    // through runStep, onStepDone has already been called by then.
    if (driver_) driver_->onStepFailed(text, kExitStep);
    core::log::error(text);
    return kExitStep;
}

} // namespace

void setFrameDriver(FrameDriver* driver) { driver_ = driver; }
FrameDriver* frameDriver() { return driver_; }

namespace {
// Declared ahead because runStep has external linkage and sits between the two parts of the
// unnamed namespace.
std::string doStep(app::Engine& engine, const json& step, const std::string& action);
} // namespace

std::string runStep(app::Engine& engine, const json& step) {
    const std::string action = actionOf(step);
    // Input steps reach the recorder through the Input class itself.
    FrameDriver* told = action != "key" && action != "aim" && action != "fire" ? driver_ : nullptr;
    // onStep and onStepDone bracket the step, and the second is also called when the step returns
    // an error. The pointer is chosen once, so both calls go to the same driver.
    if (told) told->onStep(step);
    std::string e = doStep(engine, step, action);
    if (told) told->onStepDone();
    return e;
}

namespace {

std::string doStep(app::Engine& engine, const json& step, const std::string& action) {
    // The key must exist: operator[] on a const json does not add a missing one. A step for which
    // actionOf returns "" must therefore not get here.
    const json& v = step[action];
    if (action == "click") return doClick(engine, v.get<std::string>());
    if (action == "call") return doCall(engine, step);
    if (action == "set") return doSet(engine, step);
    if (action == "dump") return doDump(engine, step);
    if (action == "list") return doList(engine, v.get<std::string>());
    if (action == "key") {
        input::TouchInput::pressKey(v.get<int>());
        return "";
    }
    if (action == "aim") {
        input::TouchInput::setAxis("Aim Yaw", v[0].get<float>());
        input::TouchInput::setAxis("Aim Pitch", v[1].get<float>());
        return "";
    }
    if (action == "fire") {
        input::TouchInput::setButton("Fire", v.get<bool>());
        return "";
    }
    if (action == "teleport") {
        // Tested first so that a scene without a player gives a step error instead of reaching
        // teleportPlayer.
        if (!engine.world().findComponent<shooter::PlayerMotor>()) return "teleport: there is no player in this scene";
        shooter::teleportPlayer(engine.world(), math::Vec3(v[0].get<float>(), v[1].get<float>(), v[2].get<float>()));
        return "";
    }
    if (action == "store") {
        // One step may store several keys. The narrowing to 32 bits loses nothing, as checkStep
        // has bounded each value.
        for (auto it = v.begin(); it != v.end(); ++it)
            engine.settings().setInt(it.key(), it->get<int32_t>());
        return "";
    }
    if (action == "timescale") {
        engine.world().setTimeScale(v.get<float>());
        return "";
    }
    if (action == "quit") {
        if (v.get<bool>()) app::quit();
        return "";
    }
    // Reached by "until", "axis" and "button": they need the clock and the held list of
    // ScriptPlayer, whose beforeFrame handles them before it would call runStep.
    return "step cannot run here: " + action;
}

} // namespace

ScriptPlayer::ScriptPlayer(app::Engine& engine, const Script* script, std::string file, double tapSeconds)
    : engine_(engine), script_(script), file_(file.empty() ? std::string("script") : std::move(file)),
      tapSeconds_(tapSeconds) {
    // The listener holds this, which is why the class cannot be copied and the destructor removes
    // it. Error lines are left out, so "until log" cannot match them. The mutex covers lines
    // arriving while beforeFrame searches seen_.
    listener_ = core::log::addListener([this](std::string_view text, bool isError) {
        if (isError) return;
        std::lock_guard lock(seenMutex_);
        seen_.emplace_back(text);
    });
}

ScriptPlayer::~ScriptPlayer() { core::log::removeListener(listener_); }

// A null script counts as finished, which also keeps beforeFrame from dereferencing it.
bool ScriptPlayer::finished() const { return !script_ || cursor_ >= script_->steps.size(); }

int ScriptPlayer::beforeFrame() {
    // Absorbs rounding in the summed frame times, so that a step at 0.3 is not put off a frame
    // because the clock reads a hair less.
    const double eps = 1e-9;
    const core::Time& t = engine_.world().time();
    // Held controls let go once their time is up.
    std::erase_if(held_, [&](const Held& h) {
        if (t.unscaledTime + eps < h.until) return false;
        if (h.button)
            input::TouchInput::setButton(h.name, false);
        else
            input::TouchInput::setAxis(h.name, 0);
        return true;
    });
    while (!finished()) {
        const json& s = script_->steps[cursor_];
        // Runs once per step, when it becomes the current one, even if its "at" is still ahead. A
        // timeout counts from here: current at 2 s with a timeout of 30, an "until" fails at 32 s,
        // whatever its "at" says.
        if (stepFresh_) {
            stepFresh_ = false;
            stepStarted_ = t.unscaledTime;
            std::lock_guard lock(seenMutex_);
            // "until log" also sees what the step before it wrote.
            seenAtStart_ = actionOf(s) == "until" ? seenBeforeLastStep_ : seen_.size();
            seenBeforeLastStep_ = seenAtStart_;
        }
        // A step that is not due also holds back those after it, since steps run strictly in
        // order. With both "at" and "frame" given, both must be reached.
        if (s.contains("at") && t.unscaledTime + eps < s["at"].get<double>()) break;
        if (s.contains("frame") && t.frameCount < s["frame"].get<uint64_t>()) break;
        std::string action = actionOf(s);
        std::string where = file_ + ": $.steps[" + std::to_string(cursor_) + "]";
        if (action == "until") {
            const json& cond = s["until"];
            bool met = false;
            if (cond.contains("scene")) {
                met = engine_.scenes().activeName() == cond["scene"].get<std::string>();
            } else {
                std::lock_guard lock(seenMutex_);
                std::string want = cond["log"].get<std::string>();
                // Compares whole lines, not parts of them. seen_ only grows, so the saved index
                // stays within it.
                met = std::find(seen_.begin() + static_cast<long>(seenAtStart_), seen_.end(), want) != seen_.end();
            }
            if (!met) {
                // Looked at only when the condition is not met, so a condition that comes true on
                // the very frame of the timeout still passes.
                double timeout = s.value("timeout", 30.0);
                if (t.unscaledTime - stepStarted_ + eps >= timeout)
                    return failStep(where + ": timed out after " + core::formatGeneral(timeout) + " s waiting for " +
                                    cond.dump());
                break;
            }
        } else if (action == "axis") {
            input::TouchInput::setAxis(s["axis"].get<std::string>(), s["value"].get<float>());
            // Without "for" nothing is queued for release and the axis keeps its value until
            // something else sets it.
            if (s.contains("for"))
                held_.push_back({s["axis"].get<std::string>(), false, t.unscaledTime + s["for"].get<double>()});
        } else if (action == "button") {
            // Without "for" a tap: held for the next frame only.
            input::TouchInput::setButton(s["button"].get<std::string>(), true);
            // With a frame of 0.02 s runHeadless passes 0.01 as tapSeconds_: a tap at 1.00 s is
            // held until 1.01, so the call at 1.02 releases it after one frame.
            held_.push_back({s["button"].get<std::string>(), true,
                             t.unscaledTime + (s.contains("for") ? s["for"].get<double>() : tapSeconds_)});
        } else if (std::string e = runStep(engine_, s); !e.empty()) {
            return failStep(where + ": " + e);
        }
        // The loop goes on at once, so all steps that are due run before the same frame.
        ++cursor_;
        stepFresh_ = true;
    }
    return kExitOk;
}

namespace {
// The type that a signal handler may write by the language rules; 0 means that no stop was asked
// for.
volatile std::sig_atomic_t stopSignal = 0;
} // namespace

void requestStop(int signal) { stopSignal = signal; }

int runHeadless(app::Engine& engine, const Options& options, const Script* script) {
    bool dataError = false;
    engine.scenes().setDataErrorHandler([&](const std::vector<std::string>&) { dataError = true; });
    ScriptPlayer player(engine, script, options.script, options.dt * 0.5);
    const double eps = 1e-9;
    int code = kExitOk;
    for (;;) {
        const core::Time& t = engine.world().time();
        // Tested before the script gets its turn, so no further step runs. SIGINT, signal 2, gives
        // 130.
        if (stopSignal) return 128 + stopSignal;
        code = player.beforeFrame();
        // Starts afresh from the options on each pass, so a delta set by the driver holds for one
        // frame.
        double dt = options.dt;
        if (code == kExitOk && driver_) code = driver_->beforeStep(dt);
        // A replay of a window run plays the frame the window steps after a quit, too.
        if (code != kExitOk || (engine.quitRequested() && (!driver_ || driver_->done())) || dataError) break;
        // The limits are tested after beforeFrame, so with a limit of 2 s a step at 2 s still
        // runs, but no frame follows it.
        if (options.frames && t.frameCount >= *options.frames) break;
        if (options.seconds && t.unscaledTime + eps >= *options.seconds) break;
        // With no limit the run ends as soon as the last step has run, without another frame. When
        // a limit is given, the end of the script does not end the run.
        if (!options.frames && !options.seconds && player.finished() && (!driver_ || driver_->done())) break;
        engine.step(dt);
        if (driver_) driver_->afterStep();
    }
    // A data error replaces only the success code: a failing step or a driver's own code is kept.
    if (dataError && code == kExitOk) code = kExitData;
    return code;
}

} // namespace rl::main
