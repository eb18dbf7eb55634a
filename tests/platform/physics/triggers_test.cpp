// Trigger volumes: one enter and one leave per crossing, however the other
// collider comes and goes, and hooks that tear things down mid-report.
#include "platform/physics/physics.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <functional>

namespace rl::test {
namespace {

using math::Vec3;
using physics::BoxCollider;
using physics::CapsuleCollider;
using physics::Collider;
using physics::Rigidbody;
using physics::SphereCollider;

// Records the volume hooks of its object as "enter B", "stay B", "leave B".
class VolumeProbe : public core::Behaviour {
public:
    // One line per hook call, in call order, so a test can check sequence as well as counts. Tests
    // clear it to start a fresh stretch of recording.
    std::vector<std::string> log;
    // Optional reaction run from inside the hook, which lets a test change the world in the middle
    // of a report. Empty by default, and then the probe only records.
    std::function<void(VolumeProbe&, Collider&, const std::string&)> action;

    void onVolumeEnter(Collider& o) override { rec("enter", o); }
    void onVolumeStay(Collider& o) override { rec("stay", o); }
    void onVolumeLeave(Collider& o) override { rec("leave", o); }

    // The log with runs of the same stay folded: "stay B x12".
    std::vector<std::string> summary() const {
        std::vector<std::string> out;
        // No increment here: each pass moves i to j, the first entry past the run just written,
        // and j is at least i + 1, so the loop always ends.
        for (size_t i = 0; i < log.size();) {
            size_t j = i + 1;
            // Only stays are folded. A doubled enter or leave remains as two entries and so breaks
            // the exact comparisons in the tests. Stays of two colliders that alternate don't fold
            // either, since a run needs identical neighbours.
            if (log[i].rfind("stay", 0) == 0)
                while (j < log.size() && log[j] == log[i])
                    ++j;
            // The suffix appears from two entries up: four equal stays give "stay B x4", a single
            // one remains "stay B".
            out.push_back(j - i > 1 ? log[i] + " x" + std::to_string(j - i) : log[i]);
            i = j;
        }
        return out;
    }
    // Compares whole lines, so the name must match exactly and the order of entries doesn't
    // matter.
    size_t count(const std::string& line) const {
        return static_cast<size_t>(std::count(log.begin(), log.end(), line));
    }

private:
    void rec(const char* what, Collider& o) {
        // Reading the other collider's object proves it is still whole.
        log.push_back(std::string(what) + " " + o.object().name);
        // Runs after the entry is written, because the action may destroy o. A leave raised from
        // inside the action therefore lands behind the enter that caused it. Nothing may touch o
        // after this call.
        if (action) action(*this, o, what);
    }
};

// Each test gets its own game on an empty scene, with one trigger volume that carries the probe.
// The raw pointers are borrowed from the world. The data is declared before the game, so it
// outlives the game that was started from its root.
struct Triggers : ::testing::Test {
    TestData data{{{"S", R"({"objects": []})"}}};
    std::unique_ptr<TestGame> game;
    physics::PhysicsWorld* phys = nullptr;
    VolumeProbe* probe = nullptr;
    BoxCollider* volume = nullptr;

    // A failed ASSERT here makes gtest skip the test body, so the tests can use phys, volume and
    // probe without checking them.
    void SetUp() override {
        game = std::make_unique<TestGame>(data.root());
        ASSERT_TRUE(game->engine->ok());
        phys = physics::physicsWorld();
        ASSERT_NE(phys, nullptr);
        // A 2 m trigger cube at the origin.
        core::SceneObject* v = world().createObject("Volume");
        volume = v->addComponent<BoxCollider>();
        // Reaches from -1 to 1 on each axis. The positions in the tests rely on this: a ball of
        // radius 0.25 on the x axis overlaps while its centre is within 1.25 of the origin.
        volume->size = Vec3(2.0f);
        volume->isTrigger = true;
        probe = v->addComponent<VolumeProbe>();
    }
    core::World& world() { return game->world(); }
    core::SceneObject* object(const char* name, Vec3 at) {
        core::SceneObject* o = world().createObject(name);
        o->transform().setPosition(at);
        return o;
    }
    // Adds no Rigidbody, so the ball stays where it is put until a test moves it through its
    // transform.
    SphereCollider* ball(const char* name, Vec3 at, float r = 0.25f) {
        auto* s = object(name, at)->addComponent<SphereCollider>();
        s->radius = r;
        return s;
    }
    std::vector<std::string> summary() const { return probe->summary(); }
};

// One way of carrying a collider through the volume. The object that make returns must be called
// "M", as the expected log lines use that name.
struct Crossing {
    const char* name;
    std::function<core::SceneObject*(Triggers&)> make;
    std::function<void(Triggers&, core::SceneObject&)> move; // each frame, 0.1 m along +x
};

TEST_F(Triggers, EveryKindOfMoverCrossingGetsOneEnterStaysAndOneLeave) {
    const Crossing cases[] = {
        {"capsule moved by moveCapsule",
         [](Triggers& t) {
             auto* c = t.object("M", Vec3(-4, 0, 0))->addComponent<CapsuleCollider>();
             c->radius = 0.4f;
             c->height = 1.8f;
             return &c->object();
         },
         [](Triggers& t, core::SceneObject& o) {
             t.phys->moveCapsule(*o.getComponent<CapsuleCollider>(), Vec3(0.1f, 0, 0), 0.3f, 45);
         }},
        {"static capsule moved by its transform",
         [](Triggers& t) { return &t.object("M", Vec3(-4, 0, 0))->addComponent<CapsuleCollider>()->object(); },
         [](Triggers&, core::SceneObject& o) { o.transform().translate(Vec3(0.1f, 0, 0)); }},
        {"kinematic body",
         [](Triggers& t) {
             core::SceneObject* o = t.object("M", Vec3(-4, 0, 0));
             o->addComponent<Rigidbody>()->isKinematic = true;
             o->addComponent<BoxCollider>()->size = Vec3(0.5f);
             return o;
         },
         [](Triggers&, core::SceneObject& o) { o.transform().translate(Vec3(0.1f, 0, 0)); }},
        {"dynamic body",
         [](Triggers& t) {
             core::SceneObject* o = t.object("M", Vec3(-4, 0, 0));
             auto* rb = o->addComponent<Rigidbody>();
             // Without this the body would fall during the run and miss the volume instead of
             // crossing it.
             rb->useGravity = false;
             rb->setVelocity(Vec3(6, 0, 0)); // 0.1 m a frame at 60 frames per second
             o->addComponent<SphereCollider>()->radius = 0.25f;
             return o;
         },
         [](Triggers&, core::SceneObject&) {}},
    };
    for (const Crossing& c : cases) {
        SCOPED_TRACE(c.name);
        probe->log.clear();
        core::SceneObject* m = c.make(*this);
        // 80 frames of 0.1 m take the mover from x = -4 to about 4, with free space before and
        // after the volume.
        for (int i = 0; i < 80; ++i) {
            c.move(*this, *m);
            game->frames(1);
        }
        // Shows that the mover really came out on the far side, so a trigger that blocked it would
        // fail here and not look like a missing leave.
        EXPECT_GT(m->transform().position().x, 3.0f);
        std::vector<std::string> s = summary();
        ASSERT_EQ(s.size(), 3u) << ::testing::PrintToString(s);
        EXPECT_EQ(s[0], "enter M");
        // Tests for a prefix and leaves the number open, because it depends on the shape's width:
        // the 0.5 m box overlaps for about 2.5 m, or some 25 frames.
        EXPECT_EQ(s[1].rfind("stay M x", 0), 0u) << s[1];
        EXPECT_EQ(s[2], "leave M");
        // Removes this mover so that the next case has the only "M" in the world. It is already
        // outside, and the log is cleared before the next case.
        world().destroyNow(*m);
    }
}

TEST_F(Triggers, StayComesEveryFrameWhileInsideAndTeleportingOutLeavesOnce) {
    core::SceneObject* b = &ball("B", Vec3(0, 0, 0))->object();
    game->frames(5);
    // Five frames: the first reports the enter, the other four a stay each. Enter and stay never
    // come together in one frame for the same pair.
    EXPECT_EQ(summary(), (std::vector<std::string>{"enter B", "stay B x4"}));
    b->transform().setPosition(Vec3(100, 0, 0));
    // The first of these frames notices the jump and sends the leave; the other two must add
    // nothing.
    game->frames(3);
    EXPECT_EQ(summary(), (std::vector<std::string>{"enter B", "stay B x4", "leave B"}));
    // Back in by teleport: a new crossing.
    b->transform().setPosition(Vec3(0.5f, 0, 0));
    game->frames(1);
    EXPECT_EQ(probe->log.back(), "enter B");
}

TEST_F(Triggers, OtherColliderGoingWhileInsideLeavesAtThatMoment) {
    // A way for the collider to vanish without moving out of the volume.
    struct Way {
        const char* name;
        std::function<void(Triggers&, core::SceneObject&)> go;
        bool atOnce; // else at the end of the next frame, which still reports it inside
    };
    const Way ways[] = {
        {"deactivated", [](Triggers&, core::SceneObject& o) { o.setActive(false); }, true},
        {"parent deactivated", [](Triggers&, core::SceneObject& o) { o.parent()->setActive(false); }, true},
        {"collider disabled", [](Triggers&, core::SceneObject& o) { o.getComponent<Collider>()->setEnabled(false); },
         true},
        {"destroyed now", [](Triggers& t, core::SceneObject& o) { t.world().destroyNow(o); }, true},
        {"destroyed at frame end", [](Triggers& t, core::SceneObject& o) { t.world().destroy(o); }, false},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        probe->log.clear();
        core::SceneObject* parent = object("P", Vec3(0.0f));
        // B hangs under P so that one case can switch it off through its parent, with B's own
        // active flag untouched.
        core::SceneObject* b = world().createObject("B", parent);
        b->addComponent<SphereCollider>()->radius = 0.25f;
        game->frames(2);
        ASSERT_EQ(summary(), (std::vector<std::string>{"enter B", "stay B"}));
        // After this b may point to a destroyed object, so the checks below go by the log alone.
        w.go(*this, *b);
        // Checked before another frame runs: the leave has to come from inside the call itself,
        // not from the next pass.
        if (w.atOnce) {
            EXPECT_EQ(probe->log.back(), "leave B");
        }
        game->frames(3);
        // With destroy() the object lives through one more frame and earns a second stay before
        // its leave. The other ways allow only the stay from before.
        EXPECT_EQ(summary(), (std::vector<std::string>{"enter B", w.atOnce ? "stay B" : "stay B x2", "leave B"}));
        // Taking down the parent removes whatever is left of B. The count after it shows that a
        // collider already reported as gone gets no second leave.
        world().destroyNow(*parent);
        EXPECT_EQ(probe->count("leave B"), 1u);
    }
}

TEST_F(Triggers, OverlappingVolumesKeepEachPairApartWhenOthersComeAndGo) {
    // Four volumes over one another and six balls inside all of them; balls
    // and volumes then go in the middle of both lists.
    std::vector<VolumeProbe*> probes{probe};
    std::vector<core::SceneObject*> volumes{&volume->object()};
    for (int i = 1; i < 4; ++i) {
        // Shifts of 0.05 to 0.15 m keep the volumes distinct, yet the balls between x = -0.5 and
        // 0.5 are inside all four.
        core::SceneObject* v = object("V", Vec3(0.05f * static_cast<float>(i), 0, 0));
        auto* box = v->addComponent<BoxCollider>();
        box->size = Vec3(2.0f);
        box->isTrigger = true;
        probes.push_back(v->addComponent<VolumeProbe>());
        volumes.push_back(v);
    }
    std::vector<core::SceneObject*> balls;
    for (int i = 0; i < 6; ++i)
        balls.push_back(
            &ball(("B" + std::to_string(i)).c_str(), Vec3(-0.5f + 0.2f * static_cast<float>(i), 0, 0), 0.05f)
                 ->object());
    // Gives each of the 24 pairs one enter and one stay before anything changes.
    game->frames(2);
    world().destroyNow(*balls[1]);
    balls[4]->transform().setPosition(Vec3(100, 0, 0));
    // Must come before the next frame: B4 has been moved but not yet reported, so this volume is
    // off when the others send B4's leave.
    volumes[2]->setActive(false);
    game->frames(3);
    volumes[2]->setActive(true);
    game->frames(1);
    for (size_t v = 0; v < probes.size(); ++v) {
        SCOPED_TRACE("volume " + std::to_string(v));
        const VolumeProbe& p = *probes[v];
        for (int b = 0; b < 6; ++b) {
            std::string n = "B" + std::to_string(b);
            bool gone = b == 1 || b == 4;
            // The switched-off volume tells nothing while off and enters again when back.
            EXPECT_EQ(p.count("enter " + n), v == 2 && !gone ? 2u : 1u) << n;
            // B1 goes while all are on; B4 leaves in a pass the switched-off volume misses.
            EXPECT_EQ(p.count("leave " + n), b == 1 || (b == 4 && v != 2) ? 1u : 0u) << n;
            // A ball that remains gets 1 + 3 + 1 = 5 stays from the three runs of frames. Volume 2
            // misses the middle three and spends the last on its second enter, which leaves 1.
            EXPECT_EQ(p.count("stay " + n), gone ? 1u : v == 2 ? 1u : 5u) << n;
        }
    }
}

TEST_F(Triggers, ASceneUnloadLeavesAPersistentVolumeWithNothingInside) {
    // Keeps the volume and its probe alive through the unload, while the ball goes with the scene.
    volume->object().markPersistent();
    ball("B", Vec3(0.0f));
    game->frames(2);
    world().unloadScene();
    // No frame has run since the unload, so the leave was sent during it.
    EXPECT_EQ(summary(), (std::vector<std::string>{"enter B", "stay B", "leave B"}));
    ball("C", Vec3(0.0f));
    game->frames(2);
    // C starts with an enter of its own, and nothing of B is carried over.
    EXPECT_EQ(summary(), (std::vector<std::string>{"enter B", "stay B", "leave B", "enter C", "stay C"}));
}

TEST_F(Triggers, ComingBackAfterDeactivationEntersAgain) {
    core::SceneObject* b = &ball("B", Vec3(0.0f))->object();
    game->frames(2);
    b->setActive(false);
    game->frames(2);
    b->setActive(true);
    game->frames(2);
    EXPECT_EQ(summary(), (std::vector<std::string>{"enter B", "stay B", "leave B", "enter B", "stay B"}));
}

// Enters and leaves need not balance: a volume that is switched off forgets what was inside
// without telling its hooks, so code that counts occupants has to reset itself.
TEST_F(Triggers, TheTriggerGoingItselfSendsNoLeaveAndReentersWhenBack) {
    ball("B", Vec3(0.0f));
    game->frames(2);
    volume->object().setActive(false);
    game->frames(2);
    EXPECT_EQ(summary(), (std::vector<std::string>{"enter B", "stay B"}));
    volume->object().setActive(true);
    game->frames(1);
    EXPECT_EQ(summary(), (std::vector<std::string>{"enter B", "stay B", "enter B"}));
}

TEST_F(Triggers, HooksMayDestroyOrDeactivateWithoutDuplicatesOrCrashes) {
    // The enter hook destroys the entering object at once: its leave comes
    // from inside the hook, and nothing more for it afterwards.
    probe->action = [this](VolumeProbe&, Collider& other, const std::string& what) {
        // destroyNow sends the leave through this same action before it returns. The test for
        // "enter" stops that nested call from destroying the object again.
        if (what == "enter" && other.object().name == "Doomed") world().destroyNow(other.object());
    };
    ball("Doomed", Vec3(0.3f, 0, 0));
    ball("Keeper", Vec3(-0.3f, 0, 0));
    game->frames(3);
    EXPECT_EQ(probe->count("enter Doomed"), 1u);
    EXPECT_EQ(probe->count("leave Doomed"), 1u);
    EXPECT_EQ(probe->count("stay Doomed"), 0u);
    EXPECT_EQ(probe->count("enter Keeper"), 1u);
    // Three frames give one enter and two stays, so removing Doomed in the middle of a pass cost
    // its neighbour no report.
    EXPECT_EQ(probe->count("stay Keeper"), 2u);

    // A hook that switches the volume off mid-report: the rest of that pass is dropped.
    probe->log.clear();
    probe->action = [this](VolumeProbe&, Collider&, const std::string& what) {
        if (what == "stay") volume->object().setActive(false);
    };
    ball("Late", Vec3(0, 0.3f, 0));
    // Two reports are due in the first frame, Keeper's stay and Late's enter. The stay comes first
    // and switches the volume off, so the enter is dropped, and the second frame is silent.
    game->frames(2);
    EXPECT_EQ(probe->log.size(), 1u) << ::testing::PrintToString(probe->log);
    EXPECT_EQ(probe->log[0].rfind("stay", 0), 0u);
}

TEST_F(Triggers, NothingHappensAtTimeScaleZero) {
    // The ball's edge is at x = -1.25, a quarter metre short of the volume, so any movement soon
    // shows up as an enter.
    core::SceneObject* m = object("M", Vec3(-1.5f, 0, 0));
    auto* rb = m->addComponent<Rigidbody>();
    rb->useGravity = false;
    m->addComponent<SphereCollider>()->radius = 0.25f;
    rb->setVelocity(Vec3(6, 0, 0));
    world().setTimeScale(0);
    // At normal speed 30 frames would carry the ball 3 m, right through the volume.
    game->frames(30);
    EXPECT_TRUE(probe->log.empty());
    EXPECT_FLOAT_EQ(m->transform().position().x, -1.5f);
    world().setTimeScale(1);
    // The velocity survived the pause: ten frames of 0.1 m bring the centre to about x = -0.5,
    // well inside.
    game->frames(10);
    EXPECT_EQ(probe->count("enter M"), 1u);
}

TEST_F(Triggers, WhatATriggerReports) {
    // Static, kinematic and body-child colliders count; another trigger does not.
    ball("Static", Vec3(0.6f, 0, -0.6f));
    core::SceneObject* kin = object("Kinematic", Vec3(-0.6f, 0, -0.6f));
    kin->addComponent<Rigidbody>()->isKinematic = true;
    kin->addComponent<BoxCollider>()->size = Vec3(0.3f);
    core::SceneObject* truck = object("Truck", Vec3(0, 0, 3));
    truck->addComponent<Rigidbody>()->useGravity = false;
    core::SceneObject* hull = world().createObject("Hull", truck);
    // World z is 3 - 2.4 = 0.6, while the truck's own origin stays outside. The report names the
    // collider's object, Hull, and not the body it belongs to.
    hull->transform().setLocalPosition(Vec3(0, 0, -2.4f)); // reaches into the volume
    hull->addComponent<BoxCollider>()->size = Vec3(0.6f);
    auto* other = ball("OtherTrigger", Vec3(0, 0.5f, 0));
    other->isTrigger = true;
    game->frames(1);
    std::vector<std::string> log = probe->log;
    // Sorted because the order of reports within one pass is not part of what is checked. The
    // comparison is exact, so an enter for OtherTrigger would fail it.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"enter Hull", "enter Kinematic", "enter Static"}));
}

TEST_F(Triggers, LayersAndIgnoredPairsAreNotReported) {
    auto* a = ball("A", Vec3(0.5f, 0, 0));
    auto* b = ball("B", Vec3(-0.5f, 0, 0));
    a->object().layer = 3;
    // The volume is on layer 0, so this pair of layers silences A although it lies inside from the
    // start.
    phys->setLayerCollision(0, 3, false);
    game->frames(2);
    EXPECT_EQ(summary(), (std::vector<std::string>{"enter B", "stay B"}));
    // Applied while B is inside: the pair then counts as separated and the next frame sends a
    // leave, although nothing moved.
    phys->ignoreCollision(*volume, *b);
    game->frames(1);
    EXPECT_EQ(summary(), (std::vector<std::string>{"enter B", "stay B", "leave B"}));
    phys->setLayerCollision(0, 3, true);
    phys->ignoreCollision(*volume, *b, false);
    game->frames(1);
    // Lifting both exclusions makes each ball enter in the same frame. Only these last two entries
    // are new, and their order is left open.
    std::vector<std::string> tail(probe->log.end() - 2, probe->log.end());
    std::sort(tail.begin(), tail.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"enter A", "enter B"}));
}

TEST_F(Triggers, AColliderThatStopsBeingATriggerTellsLeave) {
    ball("B", Vec3(0.0f));
    game->frames(2);
    // The ball stays in place, so the leave comes from the change of flag alone. The second frame
    // shows that it is sent just once.
    volume->isTrigger = false;
    game->frames(2);
    EXPECT_EQ(summary(), (std::vector<std::string>{"enter B", "stay B", "leave B"}));
}

} // namespace
} // namespace rl::test
