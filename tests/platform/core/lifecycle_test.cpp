// The lifecycle contract of docs/lifecycle.md, as whole sequences of hooks.
#include "support/recorder.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

using Events = std::vector<std::string>;

// B starts inactive and C1 is a child of C, so the tests can tell late creation from creation at
// load and see how changes to a parent reach its child.
const char* kScene = R"({"objects": [
  {"name": "A", "components": [{"type": "Recorder"}]},
  {"name": "B", "active": false, "components": [{"type": "Recorder"}]},
  {"name": "C", "components": [{"type": "Recorder"}], "children": [
     {"name": "C1", "components": [{"type": "Recorder"}]}]}
]})";

struct Lifecycle : ::testing::Test {
    // Declared before game so that it is destroyed after it, as members go in reverse order; the
    // game is given this data's root.
    TestData data{{{"S", kScene}, {"T", R"({"objects": [{"name": "N", "components": [{"type": "Recorder"}]}]})"}}};
    std::unique_ptr<TestGame> game;
    void SetUp() override {
        Recorder::ensureRegistered();
        // The event list is shared by all recorders and outlives a test, so it is emptied before
        // the load; the hooks of the load itself stay in it.
        Recorder::events().clear();
        game = std::make_unique<TestGame>(data.root());
        ASSERT_TRUE(game->engine->ok());
        ASSERT_TRUE(game->engine->scenes().loadNow("S"));
    }
    // Returns the events since the last call and empties the list, so each expectation covers only
    // what happened in between.
    Events take() {
        Events e = Recorder::events();
        Recorder::events().clear();
        return e;
    }
    // The path must name an existing object with a Recorder, as neither lookup is checked.
    Recorder& rec(const std::string& path) { return *game->world().find(path)->getComponent<Recorder>(); }
};

// The hooks go object by object during the load, but phase by phase in a frame: every begin comes
// before the first tick and every tick before the first late.
TEST_F(Lifecycle, LoadCreatesAndActivatesActiveObjectsThenBeginsBeforeFirstTick) {
    EXPECT_EQ(take(), (Events{"A:create", "A:activate", "C:create", "C:activate", "C1:create", "C1:activate"}));
    game->frames(1);
    EXPECT_EQ(take(),
              (Events{"A:begin", "C:begin", "C1:begin", "A:tick", "C:tick", "C1:tick", "A:late", "C:late", "C1:late"}));
}

TEST_F(Lifecycle, InactiveAtLoadIsCreatedAtFirstActivationAndBeginsNextFrame) {
    game->frames(1);
    take();
    // B is created and activated inside A's tick, yet gets neither tick nor late in this frame,
    // because it has not begun.
    rec("A").tickAction = [this](Recorder&) { game->world().find("B")->setActive(true); };
    game->frames(1);
    EXPECT_EQ(take(), (Events{"A:tick", "B:create", "B:activate", "C:tick", "C1:tick", "A:late", "C:late", "C1:late"}));
    rec("A").tickAction = nullptr;
    game->frames(1);
    Events e = take();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e[0], "B:begin");
}

TEST_F(Lifecycle, DeactivatingAParentDuringATickStopsTheChildThisFrame) {
    game->frames(1);
    take();
    rec("A").tickAction = [this](Recorder& self) {
        // C and C1 come after A in the order, so both lose their tick and late in the frame
        // already running. Reactivating them later gives no second create.
        game->world().find("C")->setActive(false);
        self.tickAction = nullptr;
    };
    game->frames(1);
    EXPECT_EQ(take(), (Events{"A:tick", "C:deactivate", "C1:deactivate", "A:late"}));
    game->world().find("C")->setActive(true);
    EXPECT_EQ(take(), (Events{"C:activate", "C1:activate"}));
}

TEST_F(Lifecycle, ObjectsSpawnedDuringATickWaitForTheNextFrameAndDestructionWaitsForTheEnd) {
    game->frames(1);
    take();
    rec("A").tickAction = [this](Recorder& self) {
        core::SceneObject* o = game->world().createObject("D");
        o->addComponent<Recorder>();
        // destroy() only queues the object: C and its child still tick and run late, and their end
        // hooks follow after the late pass, parent first.
        game->world().destroy(*game->world().find("C"));
        self.tickAction = nullptr;
    };
    game->frames(1);
    EXPECT_EQ(take(), (Events{"A:tick", "D:create", "D:activate", "C:tick", "C1:tick", "A:late", "C:late", "C1:late",
                              "C:deactivate", "C:destroy", "C1:deactivate", "C1:destroy"}));
    EXPECT_EQ(game->world().find("C"), nullptr);
    game->frames(1);
    // D begins ahead of all ticks in its second frame, then ticks after A because it was created
    // later.
    EXPECT_EQ(take(), (Events{"D:begin", "A:tick", "D:tick", "A:late", "D:late"}));
}

// The frame passes keep creation order however often behaviours come and go,
// and a change made by one hook is seen by the hooks after it in the same pass.
TEST_F(Lifecycle, PassesKeepCreationOrderWhileBehavioursComeAndGo) {
    game->world().createObject("D")->addComponent<Recorder>();
    game->frames(1);
    take();

    game->world().find("C")->setActive(false);
    game->frames(1);
    game->world().find("C")->setActive(true);
    take();
    game->frames(1);
    EXPECT_EQ(take(), (Events{"A:tick", "C:tick", "C1:tick", "D:tick", "A:late", "C:late", "C1:late", "D:late"}))
        << "a reactivated behaviour ticks in its creation place, not after the newer ones";

    // Reactivated later in the order by an earlier tick: ticks in this pass.
    game->world().find("C")->setActive(false);
    game->frames(1);
    // A ticks before C, so when it reactivates C the pass has not yet reached C's place, and C and
    // C1 still tick in this frame.
    rec("A").tickAction = [this](Recorder& self) {
        game->world().find("C")->setActive(true);
        self.tickAction = nullptr;
    };
    take();
    game->frames(1);
    EXPECT_EQ(take(), (Events{"A:tick", "C:activate", "C1:activate", "C:tick", "C1:tick", "D:tick", "A:late", "C:late",
                              "C1:late", "D:late"}));

    // Reactivated earlier in the order: waits for the late pass; nobody ticks twice.
    game->world().find("A")->setActive(false);
    game->frames(1);
    // C's tick acts in both directions: A's place has already passed, so A gets only its late,
    // while D is still to come and loses its tick by being disabled.
    rec("C").tickAction = [this](Recorder& self) {
        game->world().find("A")->setActive(true);
        rec("D").setEnabled(false);
        self.tickAction = nullptr;
    };
    take();
    game->frames(1);
    EXPECT_EQ(take(), (Events{"C:tick", "A:activate", "D:deactivate", "C1:tick", "A:late", "C:late", "C1:late"}));

    rec("D").setEnabled(true);
    take();
    game->frames(1);
    EXPECT_EQ(take(), (Events{"A:tick", "C:tick", "C1:tick", "D:tick", "A:late", "C:late", "C1:late", "D:late"}));
}

TEST_F(Lifecycle, DestroyingNowDuringATickSkipsTheDestroyedInTheRestOfThePass) {
    game->frames(1);
    take();
    rec("A").tickAction = [this](Recorder& self) {
        // Unlike destroy(), destroyNow() runs the end hooks inside A's tick, and the rest of the
        // pass must step over the objects that are gone.
        game->world().destroyNow(*game->world().find("C"));
        self.tickAction = nullptr;
    };
    game->frames(1);
    EXPECT_EQ(take(), (Events{"A:tick", "C:deactivate", "C:destroy", "C1:deactivate", "C1:destroy", "A:late"}));
    game->frames(1);
    EXPECT_EQ(take(), (Events{"A:tick", "A:late"}));
}

TEST_F(Lifecycle, DisabledBehaviourIsCreatedButNeitherActivatedNorBegun) {
    // A was created and activated by the load in SetUp but has not begun, as no frame has run. The
    // take() below drops those events.
    rec("A").setEnabled(false);
    take();
    game->frames(2);
    for (const auto& e : take())
        EXPECT_NE(e.rfind("A:", 0), 0u) << e;
    rec("A").setEnabled(true);
    // Enabling gives only an activate, since the create hook already ran during the load; begin
    // follows in the next frame.
    EXPECT_EQ(take(), (Events{"A:activate"}));
    game->frames(1);
    EXPECT_EQ(take().front(), "A:begin");
}

TEST_F(Lifecycle, SceneChangeEndsEveryObjectButPersistentOnes) {
    game->world().find("A")->markPersistent();
    game->frames(1);
    take();
    game->engine->scenes().load("T");
    EXPECT_TRUE(take().empty()) << "a load waits for the end of the frame";
    game->frames(1);
    Events e = take();
    // Guards the iterator arithmetic below. Only the last six events are compared, because the
    // frame's ordinary ticks come before the scene change.
    ASSERT_GE(e.size(), 6u);
    // B was never created, so it has no destroy hook; the old scene goes first.
    EXPECT_EQ(Events(e.end() - 6, e.end()),
              (Events{"C:deactivate", "C:destroy", "C1:deactivate", "C1:destroy", "N:create", "N:activate"}));
    EXPECT_NE(game->world().find("A"), nullptr);
    EXPECT_EQ(game->world().find("C"), nullptr);
    EXPECT_EQ(game->engine->scenes().activeName(), "T");
}

TEST_F(Lifecycle, RefsToDestroyedObjectsReadNull) {
    core::Ref<core::SceneObject> c(game->world().find("C"));
    // Refers to a component on the child, to show that destroying C also clears references into
    // its subtree.
    core::Ref<Recorder> r(&rec("C/C1"));
    game->world().destroy(*c);
    EXPECT_TRUE(c) << "destruction waits for the end of the frame";
    game->frames(1);
    EXPECT_FALSE(c);
    EXPECT_FALSE(r);
    // stale() tells a reference whose target was destroyed from one that was never set; both read
    // as false.
    EXPECT_TRUE(r.stale());
}

} // namespace
} // namespace rl::test
