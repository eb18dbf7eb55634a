// Guard, patrol and follow routines, the player's commands and the body routines.
#include "npc/ai_fixture.h"
#include "platform/core/debug_draw.h"

namespace rl::test {
namespace {

float flat(Vec3 a, Vec3 b) { return glm::length(Vec3(a.x - b.x, 0, a.z - b.z)); }

TEST_F(NpcLevel, GuardPushedOffItsPostWalksBackAndAnOrderedOneRuns) {
    placePlayer(Vec3(60, 0, 60));
    struct Case {
        bool ordered;
        float speed;
    };
    for (Case c : {Case{false, 1}, Case{true, 6}}) {
        AI* a = npc("Guard", Vec3(0, 0, 0));
        run(0.5);
        if (c.ordered) a->GoToPosition(Vec3(0, 0, 0), true);
        a->object().transform().setPosition(Vec3(3, 0, 0)); // pushed 3 units off
        run(0.35);
        EXPECT_FLOAT_EQ(AIProbe{*a}.speedAmt(), c.speed) << (c.ordered ? "ordered" : "plain");
        EXPECT_FLOAT_EQ(a->agent->speed, c.speed);
        EXPECT_EQ(animState(*a), c.ordered ? 2 : 1);
        run(4);
        EXPECT_LE(flat(a->object().transform().position(), Vec3(0, 0, 0)), 2.5f);
        EXPECT_EQ(animState(*a), 0); // within pick it stops and idles
        EXPECT_EQ(AIProbe{*a}.speedAmt(), 0);
        world().destroyNow(a->object());
    }
}

TEST_F(NpcLevel, FollowerRunsFarWalksNearAfterTwoSecondsAndStopsClose) {
    AI* a = npc("Buddy", Vec3(0, 0, 0), 0, [](AI& ai) { ai.followPlayer = true; });
    AIProbe p{*a};
    a->agent->speed = 0; // the test moves the player, not the follower
    placePlayer(Vec3(0, 0, 6));
    run(0.35);
    EXPECT_EQ(p.speedAmt(), a->runSpeed);
    const float ranAt = now();
    // Hold the follower still and bring the player to 4 units.
    auto hold = [&] { a->object().transform().setPosition(Vec3(0, 0, 0)); };
    placePlayer(Vec3(0, 0, 4));
    while (now() < ranAt + 1.8f) {
        hold();
        frames(1);
        ASSERT_EQ(p.speedAmt(), a->runSpeed) << "walked too early at " << now() - ranAt;
    }
    while (now() < ranAt + 2.6f) {
        hold();
        frames(1);
    }
    EXPECT_EQ(p.speedAmt(), a->walkSpeed);
    placePlayer(Vec3(0, 0, 2));
    hold();
    run(0.35);
    EXPECT_EQ(p.speedAmt(), 0);
    EXPECT_TRUE(a->agent->isStopped());
}

TEST_F(NpcLevel, PatrolWalksTheRouteAndPatrolOnceGuardsTheLast) {
    placePlayer(Vec3(80, 0, 80));
    core::SceneObject* route = world().createObject("Route");
    auto* set = route->addComponent<shooter::WaypointSet>();
    const Vec3 at[3] = {Vec3(0, 0, 0), Vec3(0, 0, 12), Vec3(12, 0, 12)};
    for (int i = 0; i < 3; ++i) {
        core::SceneObject* w = world().createObject("WP" + std::to_string(i), route);
        w->transform().setPosition(at[i]);
        set->wayPoints.emplace_back(w);
    }
    for (bool once : {false, true}) {
        AI* a = npc("Patroller", Vec3(0, 0, -4), 0, [&](AI& ai) {
            ai.waypointSet = set;
            ai.patrolOnce = once;
            ai.walkSpeed = 4;
        });
        AIProbe p{*a};
        std::vector<int> heading{set->indexOf(p.curWayPoint().get())};
        for (int i = 0; i < 60 * 30 && heading.size() < 6; ++i) {
            frames(1);
            const int n = set->indexOf(p.curWayPoint().get());
            if (n != heading.back() && n >= 0) heading.push_back(n);
            if (once && flat(a->object().transform().position(), at[2]) < 1.0f) break;
        }
        if (!once) {
            EXPECT_EQ(heading, (std::vector<int>{0, 1, 2, 1, 0, 1}));
        } else {
            run(1);
            EXPECT_EQ(heading, (std::vector<int>{0, 1, 2}));
            EXPECT_EQ(p.startPosition(), at[2]); // guards the last waypoint
            run(5);
            EXPECT_LE(flat(a->object().transform().position(), at[2]), 2.5f);
        }
        world().destroyNow(a->object());
    }
}

TEST_F(NpcLevel, CommandsToggleFollowingAndRapidUsesEndInAJoke) {
    AI* a = npc("Buddy", Vec3(0, 0, 3), 0, [](AI& ai) {
        ai.followOnUse = true;
        ai.stayFx1 = "stay_a";
        ai.followFx1 = "follow_a";
        ai.followFx2 = "follow_b";
        ai.jokeFx = "joke_a";
        ai.jokeActivate = 5;
    });
    AIProbe p{*a};
    a->CommandNPC();
    EXPECT_TRUE(a->followPlayer);
    run(0.2);
    a->CommandNPC(); // too soon: no toggle, but it counts toward the joke
    EXPECT_TRUE(a->followPlayer);
    EXPECT_EQ(p.jokeCount(), 2);
    run(0.4);
    a->CommandNPC(); // 0.6 s after the accepted one: a stay order
    EXPECT_FALSE(a->followPlayer);
    EXPECT_EQ(p.startPosition(), a->object().transform().position());
    EXPECT_EQ(p.jokeCount(), 3);
    run(0.6);
    // After the pause the first use only resets the count; six more, each
    // 0.1 s after the last, pass jokeActivate 5 and the sixth jokes.
    for (int i = 0; i < 7; ++i) {
        a->CommandNPC();
        run(0.1);
    }
    EXPECT_EQ(p.jokeCount(), 0);
    auto said = sounds("Buddy");
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "joke_a");
    for (size_t i = 0; i + 1 < said.size(); ++i)
        EXPECT_TRUE(said[i] == "stay_a" || said[i] == "follow_a" || said[i] == "follow_b") << said[i];
}

TEST_F(NpcLevel, OnlyStayFx1SetSpeaksItOnTheHighDrawAlone) {
    int spoken = 0, commands = 0;
    AI* a = npc("Buddy", Vec3(0, 0, 3), 0, [](AI& ai) {
        ai.followOnUse = true;
        ai.stayFx1 = "stay_a";
    });
    for (int i = 0; i < 40; ++i) {
        a->followPlayer = true;
        a->CommandNPC();
        ++commands;
        run(0.55);
    }
    for (auto& s : sounds("Buddy"))
        if (s == "stay_a") ++spoken;
    EXPECT_GT(spoken, 8);
    EXPECT_LT(spoken, commands - 8);
}

TEST_F(NpcLevel, StandingFootstepsStaySilentAndModelYawSettlesOnIdle) {
    AI* a = npc("Guard", Vec3(0, 0, 0), 0, [](AI& ai) {
        ai.footSteps = {"step_a"};
        ai.idleYaw = 90;
        ai.movingYaw = 30;
    });
    AIProbe p{*a};
    run(0.25);
    EXPECT_NEAR(p.yawAmt(), 45, 4); // 180 degrees per second
    run(0.5);
    EXPECT_FLOAT_EQ(p.yawAmt(), 90);
    EXPECT_NEAR(math::eulerAngles(a->objectWithAnims->transform().localRotation()).y, 90, 0.01f);
    // Standing at its post (the first pass has stopped the spawn's walk): no step sounds.
    EXPECT_EQ(p.stepInterval(), -1);
    for (int i = 0; i < 120; ++i) {
        frames(1);
        ASSERT_FALSE(p.footstepsFx()->isPlaying()) << "a step at frame " << i;
    }
    a->object().transform().setPosition(Vec3(6, 0, 0)); // pushed: it walks back, stepping
    bool stepped = false;
    for (int i = 0; i < 90 && !stepped; ++i) {
        frames(1);
        stepped = p.footstepsFx()->isPlaying();
    }
    EXPECT_TRUE(stepped);
}

// The dev-build overlay: a soldier shows its hearing radius, state and the
// path it walks only in the full pass; the plain pass draws only soldiers
// whose own debug switch is on.
TEST_F(NpcLevel, TheFullOverlayShowsHearingStateAndPathAndThePlainPassOnlyAsked) {
    placePlayer(Vec3(60, 0, 60));
    AI* a = npc("Guard", Vec3(0, 0, 0));
    run(0.5);
    a->object().transform().setPosition(Vec3(4, 0, 0)); // off its post: it walks back
    run(0.35);
    ASSERT_TRUE(a->agent->hasPath());

    world().debugDrawPass(false);
    EXPECT_TRUE(core::debug::shapes().empty()); // drawDebugShapes is off

    world().debugDrawPass(true);
    const core::debug::Shapes& s = core::debug::shapes();
    ASSERT_EQ(s.rings.size(), 1u);
    EXPECT_FLOAT_EQ(s.rings[0].radius, a->listenRange);
    ASSERT_EQ(s.labels.size(), 1u);
    EXPECT_NE(s.labels[0].text.find("Guard"), std::string::npos);
    EXPECT_NE(s.labels[0].text.find("guard"), std::string::npos);
    bool pathToPost = false;
    for (const auto& l : s.lines)
        pathToPost = pathToPost || flat(l.to, Vec3(0, 0, 0)) < 0.3f;
    EXPECT_TRUE(pathToPost) << "the path ahead ends at the post";

    a->drawDebugShapes = true;
    world().debugDrawPass(false);
    EXPECT_TRUE(core::debug::shapes().rings.empty());
    EXPECT_GE(core::debug::shapes().spheres.size(), 5u); // feet, eye, sight end, facing, two for the width
}

} // namespace
} // namespace rl::test
