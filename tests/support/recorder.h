// Test support: a behaviour that records its hooks as "object:hook".
#pragma once

#include "platform/core/world.h"
#include "platform/core/reflect.h"

#include <functional>
#include <string>
#include <vector>

namespace rl::test {

// Each overridden hook appends the object's name and the hook to one static list, so a test can
// read the order of calls across several objects. Begin and tick record themselves before running
// their optional action, so whatever the action sets off is listed after them. Ping and Add are
// reached through the reflected names and leave their mark in `calls`.
class Recorder : public core::Behaviour {
public:
    static std::vector<std::string>& events() {
        static std::vector<std::string> e;
        return e;
    }
    std::function<void(Recorder&)> tickAction;
    std::function<void(Recorder&)> beginAction;
    int32_t calls = 0;

    void onCreate() override { rec("create"); }
    void onActivate() override { rec("activate"); }
    void onDeactivate() override { rec("deactivate"); }
    void onBegin() override {
        rec("begin");
        if (beginAction) beginAction(*this);
    }
    void onTick() override {
        rec("tick");
        if (tickAction) tickAction(*this);
    }
    void onLateTick() override { rec("late"); }
    void onDestroy() override { rec("destroy"); }
    void Ping() {
        ++calls;
        rec("Ping");
    }
    void Add(int32_t n) { calls += n; }

    static void describe(core::ClassInfo<Recorder>& c) {
        c.field("calls", &Recorder::calls).method("Ping", &Recorder::Ping).method("Add", &Recorder::Add);
    }
    // Looks the name up first, so several tests in one process can call this and the class is
    // added once.
    static void ensureRegistered() {
        if (!core::registry().find("Recorder")) core::registry().add<Recorder>("Recorder");
    }

private:
    void rec(const char* hook) { events().push_back(object().name + ":" + hook); }
};

} // namespace rl::test
