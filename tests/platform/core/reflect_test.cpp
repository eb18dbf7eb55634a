// The class registry: what it refuses, and what it must not hand out.
#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <functional>

namespace rl::test {
namespace {

// Runs each fault case against a fresh registry: a lambda registers small behaviours such as this
// one, provokes one situation and returns what the registry, a method call or the log said. The
// shared test body then searches that answer for the expected text, or demands an empty answer
// when nothing should be wrong. Argument cases go through one helper that asks `check()` and
// `invoke()` the same question. A last test covers harmless repeats, where the first entry is
// handed back and no fault is recorded.
struct Unit : core::Behaviour {
    int hp = 10;
    int hits = 0;
    void Hit(int n) { hits += n; }
    static void describe(core::ClassInfo<Unit>& c) {
        // `hits` is left out on purpose of this description: later tests rely on `hp` being the
        // one registered field, both to count fields and to notice one leaking in from a refused
        // entry.
        c.field("hp", &Unit::hp).hint(0, 100, "points").method("Hit", &Unit::Hit);
    }
};

// Supplies the text, boolean and object parameters that the argument cases need. Its `describe()`
// lists just its own members; `hp` and `Hit` are reached through the base named in `add<Soldier,
// Unit>`.
struct Soldier : Unit {
    float speed = 1;
    std::string said;
    void Say(std::string s) { said = s; }
    void Arm(bool on) { speed = on ? 2.0f : 1.0f; }
    void Follow(core::SceneObject* o) { said = o ? o->name : "nobody"; }
    static void describe(core::ClassInfo<Soldier>& c) {
        c.field("speed", &Soldier::speed)
            .method("Say", &Soldier::Say)
            .method("Arm", &Soldier::Arm)
            .method("Follow", &Soldier::Follow);
    }
};

// Needed only as a distinct type that tries to take a name already in use.
struct Other : core::Behaviour {};

// Errors written to the log while it lives.
struct ErrorLog {
    std::vector<std::string> lines;
    // The listener captures `this`, so the object has to stay where it was built until the
    // destructor removes the listener. `lines` is declared first and therefore exists before a
    // message can arrive. The text is copied because it comes in as a view.
    int id = core::log::addListener([this](std::string_view t, bool isError) {
        if (isError) lines.emplace_back(t);
    });
    ~ErrorLog() { core::log::removeListener(id); }
    // With nothing logged this gives an empty string, so a case expecting a message fails on its
    // text instead of reading the back of an empty vector.
    std::string last() const { return lines.empty() ? "" : lines.back(); }
};

// Registers both classes, since `Soldier` names `Unit` as its base, and looks the method up on the
// derived entry, so `Hit` also exercises the inherited path. `method` must be one that either
// class registers: the result is used without a null test.
std::string callWith(core::Registry& r, const char* method, std::vector<core::Value> args) {
    r.add<Unit>("Unit");
    const core::MethodInfo* m = r.add<Soldier, Unit>("Soldier").findMethod(method);
    std::string checked = m->check(args);
    Soldier s;
    std::string invoked = m->invoke(s, args);
    EXPECT_EQ(checked, invoked) << "check() and invoke() agree on what they refuse";
    return invoked;
}

struct RegistryFault {
    // Also becomes the test's name in the suite, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    std::function<std::string(core::Registry&)> provoke; // returns what the registry said
    const char* expected;                                // part of it; "" means nothing was wrong
};

// The case's name, not its bytes, in test listings.
void PrintTo(const RegistryFault& c, std::ostream* os) { *os << c.name; }

class RegistryFaults : public ::testing::TestWithParam<RegistryFault> {};

TEST_P(RegistryFaults, AreReportedAndLeaveTheRegistrySound) {
    // Keeps the errors provoked on purpose out of the test output; it is switched back on before
    // the result is judged.
    core::log::setStderr(false);
    core::Registry r;
    std::string said = GetParam().provoke(r);
    core::log::setStderr(true);
    // An empty string is found at position 0 of any text, so a search could not fail for the
    // no-fault case; that one is compared for equality instead.
    if (*GetParam().expected)
        EXPECT_NE(said.find(GetParam().expected), std::string::npos) << said;
    else
        EXPECT_EQ(said, "");
}

INSTANTIATE_TEST_SUITE_P(
    All, RegistryFaults,
    ::testing::Values(
        RegistryFault{"DuplicateNameOfAnotherType",
                      [](core::Registry& r) {
                          r.add<Unit>("Unit");
                          // Starts listening after the valid registration, so what it collects
                          // comes from the refused one.
                          ErrorLog log;
                          r.add<Other>("Unit");
                          EXPECT_EQ(r.find("Unit")->type(), std::type_index(typeid(Unit))) << "the first one stays";
                          EXPECT_EQ(r.find(typeid(Other)), nullptr);
                          // Position 0 means the logged line begins with the fault's text; more
                          // may follow it.
                          EXPECT_EQ(log.last().find(r.faults().back()), 0u) << "the fault is also logged";
                          return r.faults().back();
                      },
                      "class name 'Unit' is already registered for another type"},
        RegistryFault{"DuplicateTypeUnderAnotherName",
                      [](core::Registry& r) {
                          r.add<Unit>("Unit");
                          // A refused `add()` still returns an entry that can be chained on. The
                          // `hits` field goes to that entry, and the lookup below shows it did not
                          // reach the one kept for `Unit`.
                          r.add<Unit>("Trooper").field("hits", &Unit::hits);
                          EXPECT_EQ(r.find("Trooper"), nullptr);
                          EXPECT_EQ(r.find("Unit")->findField("hits"), nullptr)
                              << "the refused entry is not the kept one";
                          return r.faults().back();
                      },
                      "a type registered as 'Unit' cannot also be registered as 'Trooper'"},
        RegistryFault{"BaseClassFieldsAndMethodsAreFoundThroughTheDerivedClass",
                      [](core::Registry& r) -> std::string {
                          r.add<Unit>("Unit");
                          auto& soldier = r.add<Soldier, Unit>("Soldier");
                          Soldier s;
                          const core::FieldInfo* hp = soldier.findField("hp");
                          // Guards the dereference below. Any non-empty return fails this case,
                          // because it expects an empty answer.
                          if (!hp || soldier.findField("speed") == nullptr) return "a field is missing";
                          *static_cast<int*>(hp->access(s)) = 7;
                          EXPECT_EQ(s.hp, 7) << "the base field's accessor reaches the base member";
                          EXPECT_EQ(hp->hint.max, 100);
                          EXPECT_STREQ(hp->hint.unit, "points");
                          EXPECT_EQ(soldier.allFields().front()->name, "hp") << "base fields come first";
                          EXPECT_TRUE(soldier.isA(*r.find("Unit")));
                          EXPECT_FALSE(r.find("Unit")->isA(soldier));
                          EXPECT_EQ(soldier.findField("nope"), nullptr);
                          // Three is passed as an `int64_t` although `Hit` takes an `int`: whole
                          // numbers that fit are converted on the way in.
                          const std::vector<core::Value> three{int64_t{3}};
                          std::string err = soldier.findMethod("Hit")->invoke(s, three);
                          EXPECT_EQ(s.hits, 3) << "the base method runs on the derived object";
                          return err;
                      },
                      ""},
        RegistryFault{"IntegerGivenAFraction", [](core::Registry& r) { return callWith(r, "Hit", {1.5}); },
                      "method 'Hit' argument 1 expects an integer, got 1.5"},
        RegistryFault{"IntegerGivenAHugeWholeNumber", [](core::Registry& r) { return callWith(r, "Hit", {1e300}); },
                      "expects an integer, got 1E+300"},
        RegistryFault{"IntegerGivenText", [](core::Registry& r) { return callWith(r, "Hit", {std::string("3")}); },
                      "expects an integer, got \"3\""},
        RegistryFault{"BooleanGivenANumber", [](core::Registry& r) { return callWith(r, "Arm", {int64_t{1}}); },
                      "expects a boolean, got 1"},
        RegistryFault{"TextGivenNothing", [](core::Registry& r) { return callWith(r, "Say", {core::Value()}); },
                      "expects a text, got nothing"},
        RegistryFault{"ObjectGivenText",
                      [](core::Registry& r) { return callWith(r, "Follow", {std::string("Canvas")}); },
                      "expects an object, got \"Canvas\""},
        RegistryFault{"WrongArgumentCount",
                      [](core::Registry& r) {
                          // Both values are integers, so the count is the one thing wrong.
                          return callWith(r, "Hit", {int64_t{1}, int64_t{2}});
                      },
                      "method 'Hit' takes 1 argument(s), got 2"},
        RegistryFault{"EventWhoseTargetIsGone",
                      [](core::Registry& r) {
                          core::World world;
                          core::SceneObject* o = world.createObject("Target");
                          auto* u = o->addComponent<Unit>();
                          core::Event ev;
                          // The call holds its target by `Ref`, which is how the event can tell
                          // that the component is gone. The last string says where the call was
                          // defined and leads the error message.
                          ev.addCall({core::Ref<core::Component>(u),
                                      r.add<Unit>("Unit").findMethod("Hit"),
                                      {int64_t{1}},
                                      "S.json: $.objects[0].components[1].onClick"});
                          int listened = 0;
                          ev.addListener([&] { ++listened; });
                          // With the target alive, both the call and the listener run: `hits` and
                          // `listened` become 1.
                          ev.invoke();
                          EXPECT_EQ(u->hits, 1);
                          // Takes effect at once, with no frame to step. `u` dangles from here on,
                          // so `hits` had to be read before.
                          world.destroyNow(*o);
                          // Opened after the first `invoke()`, so `last()` can only report on the
                          // second.
                          ErrorLog log;
                          ev.invoke();
                          EXPECT_EQ(listened, 2) << "listeners still run";
                          return log.last();
                      },
                      "S.json: $.objects[0].components[1].onClick: the target of the event call 'Hit' no longer "
                      "exists; call skipped"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(Registry, RegisteringAClassOrAModuleAgainHandsBackTheFirstEntry) {
    core::Registry r;
    auto& first = r.add<Unit>("Unit");
    auto& again = r.add<Unit>("Unit");
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(r.find("Unit"), &first);
    // `describe()` adds one field, `hp`; a second run on the same entry would show up in this
    // count.
    EXPECT_EQ(again.allFields().size(), 1u) << "describe() is not run a second time";
    EXPECT_TRUE(r.faults().empty());
    // True the first time a name is given and false after that, with each name tracked separately,
    // so a module can use it to register itself once.
    EXPECT_TRUE(r.once("mission"));
    EXPECT_FALSE(r.once("mission"));
    EXPECT_TRUE(r.once("ui"));
}

} // namespace
} // namespace rl::test
