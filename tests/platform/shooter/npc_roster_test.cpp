// The NPC roster: factions, the nearest-target search (grid and plain scan), members, the move order.
#include "npc_fixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>

namespace rl::test {
namespace {

using shooter::factionsHostile;

// Pairs are checked in both orders where it matters, since either soldier may be the one asking.
// In the table, faction 3 fights every other faction, 0 included, while 1 and 2 fight each other
// and 1 and 4 do not.
TEST(NpcFactions, WhoFightsWhom) {
    struct Case {
        int32_t a, b;
        bool hostile;
    };
    const Case cases[] = {
        {1, 1, false}, {1, 2, true},  {1, 3, true},  {1, 4, false}, {2, 1, true}, {2, 2, false},
        {2, 3, true},  {2, 0, false}, {3, 1, true},  {3, 2, true},  {3, 3, false}, {3, 4, true},
        {3, 0, true},  {4, 1, false}, {0, 2, false}, {4, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(factionsHostile(c.a, c.b), c.hostile) << c.a << " vs " << c.b;
}

// The grid search and the plain scan must choose alike.
enum class Search { Grid, Plain };
// Keep the grid first: the random-layout test takes the two searches by index.
const Search kBoth[] = {Search::Grid, Search::Plain};

// Both searches report by writing into the caller's target fields and leave them alone when they
// find nothing. Tests therefore call `mark` before each search and look for its values afterwards.
struct NpcSearch : NpcWorld {
    // Neither the player nor a roster member, so no search can choose it.
    core::SceneObject* sentinel = nullptr;
    void SetUp() override {
        NpcWorld::SetUp();
        sentinel = world.createObject("Sentinel");
    }
    // Marks the caller's target fields, so "unchanged" shows.
    void mark(FakeBrain& b) {
        b.target = sentinel;
        b.targetAI = nullptr;
        b.targetEyeHeight = 9;
        b.lastVisibleTargetPosition = Vec3(-1);
    }
    // Searches from the caller's own position and with its own faction, so moving the soldier or
    // changing `factionNum` is enough to set up a case.
    void search(Search how, FakeBrain& b, float range) {
        if (how == Search::Grid)
            roster->findNearestTarget(b.object(), b, b.transform().position(), range, b.factionNum);
        else
            roster->findNearestTargetNaive(b.object(), b, b.transform().position(), range, b.factionNum);
    }
    Vec3 playerAt() const { return player->transform().position(); }
};

// The twins tie at 10 m and the earlier registered must win, even when the grid visits the other
// one's cell first. The friend, the disabled soldier and the one at exactly 30 m must be passed
// over.
TEST_F(NpcSearch, NearestHostileStrictlyInRangeFirstRegisteredOnTies) {
    const Vec3 c(100, 0.95f, 100);
    FakeBrain* me = soldier("Me", c, 2);
    FakeBrain* tieA = soldier("TieA", c + Vec3(10, 0, 0), 1);   // registered before its twin
    FakeBrain* tieB = soldier("TieB", c + Vec3(-10, 0, 0), 3);  // same distance, another cell
    soldier("Friend", c + Vec3(0, 0, 4), 2);                    // own faction
    soldier("Dead", c + Vec3(0, 0, -3), 1)->setEnabled(false);  // not thinking
    soldier("Edge", c + Vec3(0, 0, 30), 1);                     // at the range, not within
    tieA->eyeHeight = 0.7f;
    // A range of 30 fits within one cell of 32 m, but reaches ten cells each way at 3 m. The
    // choice must not depend on that.
    for (float cell : {32.0f, 3.0f}) {
        roster->gridCellSize = cell;
        // Gives the roster a new frame in which to take up the changed cell size.
        nextFrame();
        for (Search how : kBoth) {
            mark(*me);
            search(how, *me, 30);
            EXPECT_EQ(me->targetAI.get(), tieA);
            EXPECT_EQ(me->target.get(), &tieA->object());
            EXPECT_FLOAT_EQ(me->targetEyeHeight, 0.7f);
            // The remembered point is the target's position raised by its eye height, 0.95 + 0.7 =
            // 1.65, not its feet.
            EXPECT_NEAR(me->lastVisibleTargetPosition.y, 0.95f + 0.7f, 1e-5f);

            mark(*me);
            // The friend is 4 m away and the disabled soldier 3 m, so an exclusion missed by
            // either search would show here.
            search(how, *me, 5); // only the friend and the dead one are this near
            EXPECT_EQ(me->target.get(), sentinel);
            EXPECT_EQ(me->targetEyeHeight, 9);
        }
    }
    // No frame follows, so the removal must count at once in both searches; the grid may not go on
    // offering a soldier it sorted in earlier.
    roster->remove(*tieA);
    for (Search how : kBoth) {
        mark(*me);
        search(how, *me, 30);
        EXPECT_EQ(me->targetAI.get(), tieB);
    }
}

// The player wins only when noticed and strictly nearer; at equal distance the NPC is taken.
// Hunters skip range, stance and nearer enemies, and faction 1 never targets the player.
TEST_F(NpcSearch, PlayerOrNpcByStanceHearingFactionAndHunting) {
    enum Stance { Stand, Crouch, Prone };
    enum Pick { Player, Npc, Unchanged };
    struct Case {
        const char* what;
        int32_t faction;
        bool hunts, heard;
        Stance stance;
        float playerDist;
        // Empty means that no second soldier is made for the row.
        std::optional<float> npcDist;
        Pick expect;
    };
    // Range 30, sneakRangeMod 0.4: a crouching player is noticed within 12, a prone one within 9.
    const Case cases[] = {
        {"standing player in range", 2, false, false, Stand, 20, {}, Player},
        {"standing player at the range", 2, false, false, Stand, 30, {}, Unchanged},
        {"crouched beyond the sneak range", 2, false, false, Crouch, 20, {}, Unchanged},
        {"crouched within it", 2, false, false, Crouch, 11, {}, Player},
        {"prone beyond 0.75 of it", 2, false, false, Prone, 11, {}, Unchanged},
        {"prone within", 2, false, false, Prone, 8, {}, Player},
        {"crouched but heard", 2, false, true, Crouch, 20, {}, Player},
        {"NPC nearer", 2, false, false, Stand, 20, 10.0f, Npc},
        {"player nearer", 2, false, false, Stand, 10, 20.0f, Player},
        {"equal: the NPC", 2, false, false, Stand, 10, 10.0f, Npc},
        {"crouched player nearer but unnoticed", 2, false, false, Crouch, 15, 20.0f, Npc},
        {"faction 1 prefers the NPC", 1, false, false, Stand, 5, 20.0f, Npc},
        {"faction 1 never picks the player", 1, false, false, Stand, 5, {}, Unchanged},
        {"hunter beyond range", 2, true, false, Stand, 50, 5.0f, Player},
        {"hunter, crouched player", 2, true, false, Crouch, 20, 5.0f, Player},
    };
    // No frame runs in the whole loop, so the grid has to notice soldiers added and removed within
    // a single frame. It also means nothing overwrites the stance set on the motor.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        motor->crouched = c.stance == Crouch;
        motor->prone = c.stance == Prone;
        // The caller stands off from the player along z and the other soldier off from the caller
        // along x, so the two distances in a row are independent and exact.
        Vec3 at = playerAt() + Vec3(0, 0, c.playerDist);
        FakeBrain* me = soldier("Me", at, c.faction);
        me->huntPlayer = c.hunts;
        me->heardPlayer = c.heard;
        // The other soldier must be hostile to the caller: faction 1 against the usual 2, and 2
        // against a caller of faction 1.
        FakeBrain* other = c.npcDist ? soldier("Other", at + Vec3(*c.npcDist, 0, 0), c.faction == 1 ? 2 : 1) : nullptr;
        for (Search how : kBoth) {
            mark(*me);
            search(how, *me, 30);
            switch (c.expect) {
            case Player:
                EXPECT_EQ(me->target.get(), player);
                EXPECT_EQ(me->targetAI.get(), nullptr);
                EXPECT_FLOAT_EQ(me->targetEyeHeight, capsule->height * 0.25f);
                break;
            case Npc:
                // Guards the dereference below against a row that expects an NPC but gives no
                // distance for one.
                ASSERT_NE(other, nullptr);
                EXPECT_EQ(me->targetAI.get(), other);
                EXPECT_EQ(me->target.get(), &other->object());
                break;
            case Unchanged:
                EXPECT_EQ(me->target.get(), sentinel);
                EXPECT_EQ(me->targetEyeHeight, 9);
                break;
            }
        }
        // Both must go before the next row, or its caller would find them as extra targets.
        for (FakeBrain* b : {me, other})
            if (b) {
                roster->remove(*b);
                world.destroyNow(b->object());
            }
    }
}

// Random layouts on a whole-metre lattice (so distances tie often), every
// faction, some soldiers switched off, small and large cells, ranges from
// none to wider than the level: the grid must choose exactly as the scan.
TEST_F(NpcSearch, GridChoosesExactlyAsThePlainScan) {
    // A fixed seed, so a failing layout comes back on the next run of the same build.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-60, 60), faction(0, 4), pct(0, 99);
    std::vector<FakeBrain*> all;
    for (int i = 0; i < 400; ++i) {
        // C++ leaves open the order in which these arguments draw their numbers, so compilers may
        // build different layouts. That does no harm, since both searches always see the same one.
        FakeBrain* b = soldier("S" + std::to_string(i), Vec3(coord(rng), 0.95f, coord(rng)), faction(rng));
        b->heardPlayer = pct(rng) < 30;
        b->huntPlayer = pct(rng) < 5;
        if (pct(rng) < 10) b->setEnabled(false);
        all.push_back(b);
    }
    // Zero lets nobody be strictly within range, and NaN makes every comparison false. Neither
    // infinity nor NaN can be converted to a cell number, so the grid needs its own answer for
    // them, and it must match the scan's.
    const float ranges[] = {0, 4, 12.5f, 30, 45, 500, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    int npcPicks = 0, playerPicks = 0;
    // At 1 m every soldier on the whole-metre lattice lies on a cell border, where a rounding slip
    // would show.
    for (float cell : {32.0f, 7.0f, 1.0f}) {
        roster->gridCellSize = cell;
        player->transform().setPosition(Vec3(coord(rng), 0.95f, coord(rng)));
        motor->crouched = pct(rng) < 50;
        // Needed after the new cell size and the player's move, so that the grid is not searched
        // in its old state.
        nextFrame();
        // Every third soldier asks, disabled ones included: 134 callers, 8 ranges and 3 cell sizes
        // make 3216 comparisons.
        for (size_t i = 0; i < all.size(); i += 3) {
            FakeBrain& me = *all[i];
            for (float r : ranges) {
                mark(me);
                search(kBoth[0], me, r);
                // Copies the result out, because the next `mark` overwrites the same fields.
                auto grid = std::tuple(me.target.get(), me.targetAI.get(), me.targetEyeHeight);
                mark(me);
                search(kBoth[1], me, r);
                auto naive = std::tuple(me.target.get(), me.targetAI.get(), me.targetEyeHeight);
                ASSERT_EQ(grid, naive) << "caller " << i << ", range " << r << ", cell " << cell;
                // The fields now hold the plain scan's result, which the assertion has just shown
                // equal to the grid's.
                npcPicks += me.targetAI ? 1 : 0;
                playerPicks += me.target.get() == player ? 1 : 0;
            }
        }
    }
    // The layouts exercise both outcomes, not only "nothing found".
    EXPECT_GT(npcPicks, 100);
    EXPECT_GT(playerPicks, 20);
}

// Order matters because the search settles ties by it: the earlier member wins.
TEST_F(NpcWorld, MembersKeepTheirOrderThroughRemovalAndDestruction) {
    FakeBrain* a = soldier("A", Vec3(0), 1);
    FakeBrain* b = soldier("B", Vec3(0), 1);
    FakeBrain* c = soldier("C", Vec3(0), 1);
    FakeBrain* d = soldier("D", Vec3(0), 1);
    roster->add(*a); // listed already: keeps its place
    roster->remove(*b);
    EXPECT_EQ(roster->members(), (std::vector<shooter::NpcBrain*>{a, c, d}));
    EXPECT_FALSE(roster->contains(*b));
    // A soldier that returns goes to the end; it does not get its old place back.
    roster->add(*b);
    EXPECT_EQ(roster->members(), (std::vector<shooter::NpcBrain*>{a, c, d, b}));
    // Destroyed without dying: gone from the list by the next frame.
    world.destroy(c->object());
    // `destroy` does not act at once as `destroyNow` does, so frames must pass before the list is
    // read.
    frames(2);
    EXPECT_EQ(roster->members(), (std::vector<shooter::NpcBrain*>{a, d, b}));
    EXPECT_EQ(shooter::rosterOf(world), roster);
}

// A soldier is sent if it is enabled, of faction 1, and either follows without leading or has an
// ordered move.
TEST_F(NpcWorld, MoveFollowersSendsFactionOneFollowersAndOrderedOnly) {
    FakeBrain* follower = soldier("Follower", Vec3(0), 1);
    FakeBrain* ordered = soldier("Ordered", Vec3(0), 1);
    FakeBrain* leader = soldier("Leader", Vec3(0), 1);
    FakeBrain* enemy = soldier("Enemy", Vec3(0), 2);
    FakeBrain* idle = soldier("Idle", Vec3(0), 1);
    FakeBrain* dead = soldier("Dead", Vec3(0), 1);
    follower->followPlayer = true;
    ordered->orderedMove = true;
    // Following and leading at once: the lead wins, so this soldier stays and keeps its follow
    // flag.
    leader->followPlayer = leader->leadPlayer = true;
    enemy->followPlayer = true;
    dead->followPlayer = true;
    dead->setEnabled(false);
    const Vec3 to(5, 0, 7);
    roster->moveFollowers(to);
    for (FakeBrain* sent : {follower, ordered}) {
        ASSERT_EQ(sent->moves.size(), 1u) << sent->object().name;
        EXPECT_EQ(sent->moves[0].first, to);
        EXPECT_TRUE(sent->moves[0].second);
        // Being sent ends the following, so a second call would no longer move this soldier on
        // that ground.
        EXPECT_FALSE(sent->followPlayer);
    }
    for (FakeBrain* kept : {leader, enemy, idle, dead})
        EXPECT_TRUE(kept->moves.empty()) << kept->object().name;
    EXPECT_TRUE(leader->followPlayer);

    // The scene-event form takes an object's position; none is an error, not a crash.
    core::SceneObject* flag = world.createObject("Flag");
    flag->transform().setPosition(Vec3(1, 2, 3));
    roster->moveFollowersTo(flag);
    // The last entry is read because this soldier already has the move from the first call.
    EXPECT_EQ(ordered->moves.back().first, Vec3(1, 2, 3));
    // Cleared so that the count below holds only the error from the null call.
    log.clear();
    roster->moveFollowersTo(nullptr);
    EXPECT_EQ(log.errors().size(), 1u);
}

} // namespace
} // namespace rl::test
