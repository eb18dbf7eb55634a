// Timed routines and delayed calls on scaled time.
#include "support/recorder.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

// Steps a test game frame by frame to check when routines resume, when delayed calls fire and what
// ends them. The coroutines here append to `steps` around each wait, so a test can read off how
// far one got, while a `Recorder` loaded from a scene receives the calls made by name. Each test
// starts or schedules something, advances a number of frames, then compares the steps, the routine
// handles and the world's pending counts. The numbers assume 60 frames per second, so 0.5 s is 30
// frames.
class Waiter : public core::Behaviour {
public:
    std::vector<std::string> steps;
    core::Routine Wait(float s) {
        steps.push_back("start");
        co_await wait(s);
        steps.push_back("done");
    }
    // Logs nothing before its wait, so `steps` stays empty until the half second is over.
    core::Routine Child() {
        co_await wait(0.5f);
        steps.push_back("child");
    }
    // Awaiting the started child suspends this routine until the child has finished.
    core::Routine Parent() {
        co_await startRoutine(Child());
        steps.push_back("parent");
        co_await nextFrame();
        steps.push_back("next");
    }
    // Stops its own behaviour while it is the routine being run. The last step would be reached
    // only if the stop had missed its caller.
    core::Routine StopsItself() {
        co_await nextFrame();
        stopAllRoutines();
        steps.push_back("after stop"); // runs: the routine ends at its next wait
        co_await nextFrame();
        steps.push_back("never");
    }
    // Has no end of its own, so when its handle stops running, something outside ended it.
    core::Routine Forever() {
        for (;;) {
            co_await wait(1.0f);
            steps.push_back("tick");
        }
    }
};

struct Routines : ::testing::Test {
    TestData data{{{"S", R"({"objects": [{"name": "R", "components": [{"type": "Recorder"}]}]})"}}};
    std::unique_ptr<TestGame> game;
    Waiter* w = nullptr;
    Recorder* r = nullptr;
    void SetUp() override {
        // Must come before the scene is loaded, because the scene names the `Recorder` type.
        Recorder::ensureRegistered();
        game = std::make_unique<TestGame>(data.root());
        ASSERT_TRUE(game->engine->scenes().loadNow("S"));
        w = game->world().createObject("W")->addComponent<Waiter>();
        r = game->world().find("R")->getComponent<Recorder>();
        // Brings the game to frame 1, from which the tests count: a 1-second wait started now ends
        // on frame 61.
        game->frames(1);
    }
};

TEST_F(Routines, WaitEndsOnTheFrameItsScaledTimeIsReached) {
    // At 60 frames per second a 1-second wait started on frame 1 ends on frame 61.
    w->startRoutine(w->Wait(1.0f));
    EXPECT_EQ(w->steps, (std::vector<std::string>{"start"})) << "a routine runs at once until its first wait";
    game->frames(59);
    EXPECT_EQ(w->steps.size(), 1u);
    game->frames(1);
    EXPECT_EQ(w->steps.size(), 2u);
}

TEST_F(Routines, WaitOfZeroResumesNextFrameAndTimeScaleZeroFreezesWaits) {
    w->startRoutine(w->Wait(0.0f));
    EXPECT_EQ(w->steps.size(), 1u);
    game->frames(1);
    EXPECT_EQ(w->steps.size(), 2u);

    w->steps.clear();
    w->startRoutine(w->Wait(0.5f));
    game->world().setTimeScale(0);
    game->frames(300);
    EXPECT_EQ(w->steps.size(), 1u) << "no scaled time passes at time scale 0";
    game->world().setTimeScale(1);
    // None of the 300 frozen frames counted, so the wait still needs its full 0.5 s, which is 30
    // frames.
    game->frames(30);
    EXPECT_EQ(w->steps.size(), 2u);
}

TEST_F(Routines, ParentWaitsForItsChildThenForTheNextFrame) {
    w->startRoutine(w->Parent());
    game->frames(29);
    EXPECT_TRUE(w->steps.empty());
    game->frames(1);
    // Both steps appear on frame 30: the parent resumes in the frame its child ends, not one
    // later.
    EXPECT_EQ(w->steps, (std::vector<std::string>{"child", "parent"}));
    game->frames(1);
    EXPECT_EQ(w->steps, (std::vector<std::string>{"child", "parent", "next"}));
}

TEST_F(Routines, StopAllDeactivationAndDestructionEndRoutines) {
    auto h = w->startRoutine(w->Forever());
    game->frames(60);
    EXPECT_EQ(w->steps.size(), 1u);
    w->stopAllRoutines();
    EXPECT_FALSE(h.running());
    // Long enough for two more ticks if the routine had survived.
    game->frames(120);
    EXPECT_EQ(w->steps.size(), 1u);

    h = w->startRoutine(w->Forever());
    w->object().setActive(false);
    EXPECT_FALSE(h.running()) << "deactivation ends the routines, as usual engines do";
    w->object().setActive(true);
    game->frames(120);
    EXPECT_EQ(w->steps.size(), 1u) << "reactivation does not bring them back";

    h = w->startRoutine(w->Forever());
    game->world().destroy(w->object());
    // `destroy()` is carried out by the end of the frame, so one frame has to pass before the
    // handle is checked.
    game->frames(1);
    EXPECT_FALSE(h.running());
    EXPECT_EQ(game->world().pendingRoutineCount(), 0u);
}

TEST_F(Routines, DelayedCallsRunByNameTwiceWhenScheduledTwiceAndWhileInactive) {
    r->invoke("Ping", 0.5f);
    r->invoke("Ping", 0.5f);
    r->object().setActive(false);
    game->frames(29);
    EXPECT_EQ(r->calls, 0);
    game->frames(1);
    EXPECT_EQ(r->calls, 2) << "delayed calls go on while their object is inactive";
}

TEST_F(Routines, DelayedCallsStopWithTheirBehaviourAndUnknownNamesAreErrors) {
    r->invoke("Ping", 1.0f);
    r->invoke("NoSuchMethod", 1.0f);
    // No frame has run yet, so the bad name is refused when it is scheduled, not when it falls
    // due.
    auto errors = game->log.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("NoSuchMethod"), std::string::npos);
    r->invoke("Add", 0.1f); // needs an argument: refused the same way
    EXPECT_EQ(game->log.errors().size(), 2u);
    game->world().destroy(r->object());
    // The accepted `Ping` was due after 60 frames; twice that leaves no doubt that it was dropped
    // with its behaviour.
    game->frames(120);
    EXPECT_EQ(game->world().pendingInvokeCount(), 0u);
}

// Stopping is per behaviour: short routines that came and went, one that
// stops its own behaviour from inside, and another behaviour's routine.
TEST_F(Routines, StoppingEndsOnlyTheOwnersLiveRoutines) {
    Waiter* other = game->world().createObject("W2")->addComponent<Waiter>();
    auto kept = other->startRoutine(other->Forever());
    auto forever = w->startRoutine(w->Forever());
    // Each round starts a routine that ends one frame later. The 40 frames stay short of the 60
    // that `forever` needs for its first tick.
    for (int i = 0; i < 40; ++i) {
        w->startRoutine(w->Wait(0.0f));
        game->frames(1);
    }
    EXPECT_TRUE(forever.running()) << "routines that ended leave the live one alone";
    auto self = w->startRoutine(w->StopsItself());
    // `StopsItself` resumes here, ends `forever` and itself, and still logs the step that follows
    // the stop.
    game->frames(1);
    EXPECT_FALSE(forever.running());
    EXPECT_FALSE(self.running());
    EXPECT_EQ(w->steps.back(), "after stop");
    game->world().destroy(w->object());
    game->frames(120);
    EXPECT_TRUE(kept.running());
    // `kept` has lived through 40 + 1 + 120 = 161 frames, so it ticked at 60 and at 120.
    EXPECT_EQ(other->steps.size(), 2u);
    EXPECT_EQ(game->world().pendingRoutineCount(), 1u);
}

// Calls due in one frame run by due time, then by scheduling; cancelled ones
// and those of destroyed behaviours do not run; later ones stay pending.
TEST_F(Routines, DelayedCallsDueTogetherRunByDueTimeThenSchedulingOrder) {
    auto* r2 = game->world().createObject("R2")->addComponent<Recorder>();
    auto* r3 = game->world().createObject("R3")->addComponent<Recorder>();
    // At 60 frames per second, 0.49 s and 0.5 s are both due on frame 30.
    r->invoke("Ping", 0.5f);
    // 0.49 s is 29.4 frames, which rounds up to frame 30, the same frame as 0.5 s; the due times
    // still differ and decide the order.
    r2->invoke("Ping", 0.49f);
    r3->invoke("Ping", 0.49f);
    r->invoke("Ping", 0.49f);
    r2->invoke("Ping", 0.5f);
    r->invoke("Ping", 1.0f);
    r3->invoke("Ping", 0.5f);
    // Removes both of r2's calls, the 0.49 s and the 0.5 s one, and leaves those of the other
    // recorders alone.
    EXPECT_EQ(r2->cancelInvoke("Ping"), 2u);
    r2->invoke("Ping", 0.49f); // due with the first, scheduled after it
    game->world().destroyNow(r3->object());
    // Returns the pings since the previous call, in the order they ran, and empties the shared
    // event list so that the next call starts afresh.
    auto pings = [] {
        std::vector<std::string> out;
        for (auto& e : Recorder::events())
            if (e.ends_with(":Ping")) out.push_back(e);
        Recorder::events().clear();
        return out;
    };
    // Throws away whatever was recorded before the frames that matter.
    pings();
    game->frames(29);
    EXPECT_TRUE(pings().empty());
    game->frames(1);
    // What is left for frame 30 is R at 0.49 s, R2 at 0.49 s but scheduled later, then R at 0.5 s,
    // although that one was scheduled first of all.
    EXPECT_EQ(pings(), (std::vector<std::string>{"R:Ping", "R2:Ping", "R:Ping"}));
    // The one still waiting is R's call at 1.0 s.
    EXPECT_EQ(game->world().pendingInvokeCount(), 1u);
}

} // namespace
} // namespace rl::test
