// Animator: states on scaled time, rules, parameters, bad data.
#include "support/test_game.h"

#include "platform/anim/anim.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

// A soldier's upper body: idle and run loop, reload and fire play once.
const char* kSoldier = R"({"objects": [{"name": "Body", "components": [{"type": "Animator",
  "defaultState": "Idle",
  "stateNames":     ["Idle", "Run", "Reload", "Fire"],
  "stateDurations": [1.0,    0.5,   2.0,      0.25],
  "stateLoops":     [true,   true,  false,    false],
  "transitionFrom": ["Any",    "Reload", "Idle",      "Run",       "Fire"],
  "transitionTo":   ["Reload", "Idle",   "Run",       "Idle",      "Idle"],
  "transitionWhen": ["Reload", "",       "Moving == 1", "Moving=0", ""]}]},
  {"name": "Legacy", "components": [{"type": "Animation", "clip": "DoorOpen", "play": false}]}]})";

// Loads a scene into a fresh game and hands each test the Animator on the object named "Body".
// SetUp loads kSoldier; a test that needs other tables calls load again with its own JSON. Tests
// then set parameters or triggers, step the game with frames() at 60 frames per second, and read
// the state back. A scene passed in must therefore hold a "Body" with an Animator.
struct AnimatorTest : ::testing::Test {
    std::unique_ptr<TestData> data;
    std::unique_ptr<TestGame> game;
    anim::Animator* body = nullptr;

    // The old game ends before its data is replaced, because the game was built on that folder's
    // root. The body pointer belongs to the loaded world, so one saved before a reload is stale
    // afterwards.
    void load(const std::string& scene) {
        game.reset(); // one engine at a time
        data = std::make_unique<TestData>(TestData::Files{{"S", scene}});
        game = std::make_unique<TestGame>(data->root());
        // The class registry outlives a single game, so the classes are registered just once per
        // process.
        if (!core::registry().find("Animator")) anim::registerClasses(core::registry());
        ASSERT_TRUE(game->engine->scenes().loadNow("S"));
        body = game->world().find("Body")->getComponent<anim::Animator>();
        ASSERT_NE(body, nullptr);
    }
    void SetUp() override { load(kSoldier); }
};

// Idle lasts 1 s, so 30 frames give 0.5. With time scale 0 nothing is added. At speed 2 the next
// 30 frames add 1 s, giving 1.5, which is one whole loop and a half.
TEST_F(AnimatorTest, StartsInTheDefaultStateAndTimesItOnScaledTime) {
    EXPECT_EQ(body->currentState(), "Idle");
    game->frames(30);
    EXPECT_NEAR(body->currentStateNormalizedTime(0), 0.5f, 1e-4f);
    game->world().setTimeScale(0);
    game->frames(30);
    EXPECT_NEAR(body->currentStateNormalizedTime(0), 0.5f, 1e-4f) << "paused game time holds the pose";
    game->world().setTimeScale(1);
    body->speed = 2;
    game->frames(30); // one more second of state time at double speed
    EXPECT_NEAR(body->stateTime(), 1.5f, 1e-4f);
    EXPECT_NEAR(body->currentStateNormalizedTime(0), 1.5f, 1e-4f) << "a looping state counts its whole loops";
    EXPECT_EQ(body->loopCount(), 1);
    body->speed = -3;
    game->frames(10);
    EXPECT_NEAR(body->stateTime(), 1.5f, 1e-4f) << "negative speed counts as 0";
}

// The new state starts at 0 in the frame that takes the trigger. From there 60 frames are 1 s of
// the 2 s Reload, hence 0.5. The later steps of 1, 58 and 1 frames bring the count to 119, just
// short of the end, and then to 120, where the rule without a condition leads to Idle.
TEST_F(AnimatorTest, ATriggerMovesFromAnyStateOnceAndTheOneShotReturnsWhenPlayedThrough) {
    game->frames(1);
    body->setTrigger("Reload");
    game->frames(1);
    EXPECT_EQ(body->currentState(), "Reload");
    EXPECT_FALSE(body->isTriggerSet("Reload")) << "the rule consumed it";
    EXPECT_FLOAT_EQ(body->stateTime(), 0.0f);
    game->frames(60);
    EXPECT_NEAR(body->currentStateNormalizedTime(0), 0.5f, 1e-4f);
    body->setTrigger("Reload");
    game->frames(1);
    EXPECT_EQ(body->currentState(), "Reload") << "Any does not restart the state it leads to";
    EXPECT_TRUE(body->isTriggerSet("Reload")) << "an unused trigger waits";
    // Left set, the trigger would start another Reload through the Any rule once the body is back
    // in Idle.
    body->resetTrigger("Reload");
    game->frames(58);
    EXPECT_EQ(body->currentState(), "Reload");
    game->frames(1); // 2 s in state: played through
    EXPECT_EQ(body->currentState(), "Idle");
}

// The two rules write their conditions differently, "Moving == 1" and "Moving=0", so this covers
// both spellings of equality.
TEST_F(AnimatorTest, IntegerParametersDriveRulesAndPlayJumpsDirectly) {
    EXPECT_EQ(body->getInteger("Moving"), 0) << "unset reads 0";
    body->setInteger("Moving", 1);
    game->frames(1);
    EXPECT_EQ(body->currentState(), "Run");
    game->frames(5);
    EXPECT_EQ(body->currentState(), "Run") << "looping states stay until a rule moves them";
    body->setInteger("Moving", 0);
    game->frames(1);
    EXPECT_EQ(body->currentState(), "Idle");

    // play changes the state at once, with no frame in between. Fire lasts 0.25 s, or 15 frames,
    // so 30 frames are enough to return to Idle, where Moving at 0 keeps it.
    body->play("Fire");
    EXPECT_TRUE(body->isInState("Fire"));
    game->frames(30);
    EXPECT_EQ(body->currentState(), "Idle");
}

// One second in a 0.5 s state reads 2.0. The scene gives no stateLoops, and such a state does not
// loop, so the loop count stays 0 however far the time grows.
TEST_F(AnimatorTest, NonLoopingNormalizedTimeGrowsPastOne) {
    load(R"({"objects": [{"name": "Body", "components": [{"type": "Animator",
      "stateNames": ["Open"], "stateDurations": [0.5]}]}]})");
    EXPECT_EQ(body->currentState(), "Open") << "no default: the first state";
    game->frames(60);
    EXPECT_NEAR(body->currentStateNormalizedTime(0), 2.0f, 1e-4f);
    EXPECT_EQ(body->loopCount(), 0);
}

TEST_F(AnimatorTest, SceneEventsAndScriptsReachItsMethodsByName) {
    const core::ClassInfoBase* cls = core::registry().find("Animator");
    ASSERT_NE(cls, nullptr);
    ASSERT_NE(cls->findMethod("Play"), nullptr);
    // Arguments travel as a list of Values. invoke returns an empty string on success and writes a
    // result through its optional third argument.
    std::vector<core::Value> run{std::string("Run")};
    EXPECT_EQ(cls->findMethod("Play")->invoke(*body, run), "");
    EXPECT_EQ(body->currentState(), "Run");
    std::vector<core::Value> reload{std::string("Reload")};
    EXPECT_EQ(cls->findMethod("SetTrigger")->invoke(*body, reload), "");
    // No frame has run since SetTrigger, so no rule has taken the trigger and the state is still
    // Run below.
    EXPECT_TRUE(body->isTriggerSet("Reload"));
    core::Value state;
    EXPECT_EQ(cls->findMethod("currentState")->invoke(*body, {}, &state), "");
    EXPECT_EQ(std::get<std::string>(state), "Run");

    // The data type "Animation" creates a LegacyAnimation, with its fields filled from the scene.
    auto* legacy = game->world().find("Legacy")->getComponent<anim::LegacyAnimation>();
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->clip, "DoorOpen");
    EXPECT_FALSE(legacy->play);
}

// Each table entry carries its own fault: a repeated name, a zero duration, an empty name, an
// unreadable condition in rule 0, an unknown source in rule 2 and no target for rule 3. Rule 1,
// Idle to Aim on the Aim trigger, is the sound one.
TEST_F(AnimatorTest, BadTablesAreReportedAndTheRestStillPlays) {
    load(R"({"objects": [{"name": "Body", "components": [{"type": "Animator",
      "defaultState": "Walk",
      "stateNames":     ["Idle", "Idle", "Aim", ""],
      "stateDurations": [1.0,    2.0,    0],
      "transitionFrom": ["Idle",  "Idle",   "Ghost", "Idle"],
      "transitionTo":   ["Aim",   "Aim",    "Idle"],
      "transitionWhen": ["Aiming == yes", "Aim", "Aim"]}]}]})");
    std::vector<std::string> errors = game->log.errors();
    auto mentions = [&](const std::string& text) {
        return std::any_of(errors.begin(), errors.end(),
                           [&](const std::string& e) { return e.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(mentions("'Idle' is named twice"));
    EXPECT_TRUE(mentions("state 'Aim' has duration 0"));
    EXPECT_TRUE(mentions("stateNames[3] is empty"));
    EXPECT_TRUE(mentions("defaultState 'Walk' is not a state"));
    EXPECT_TRUE(mentions("no state 'Ghost'"));
    EXPECT_TRUE(mentions("transition 0") && mentions("a condition is a trigger name"));
    EXPECT_TRUE(mentions("transition 3 lacks an entry"));
    // Each message must also name the component and its object, so that a designer can find the
    // entry.
    for (const std::string& e : errors)
        EXPECT_NE(e.find("Animator on 'Body'"), std::string::npos) << e;

    // With no state called Walk, the animator starts in the first one.
    EXPECT_EQ(body->currentState(), "Idle");
    body->setTrigger("Aim");
    game->frames(1);
    EXPECT_EQ(body->currentState(), "Aim") << "the sound rule still works";
    game->frames(30);
    EXPECT_NEAR(body->currentStateNormalizedTime(0), 0.5f, 1e-4f) << "a bad duration falls back to 1 s";

    // Cleared so that the count below covers just the play call and the two layer queries.
    game->log.clear();
    body->play("Sprint");
    EXPECT_EQ(body->currentState(), "Aim");
    EXPECT_EQ(body->currentStateNormalizedTime(1), 0.0f);
    EXPECT_EQ(body->currentStateNormalizedTime(1), 0.0f);
    errors = game->log.errors();
    // Stops the test before errors[0] and errors[1] are read from a shorter list.
    ASSERT_EQ(errors.size(), 2u) << "a bad layer is reported once";
    EXPECT_NE(errors[0].find("Play('Sprint'): no such state"), std::string::npos);
    EXPECT_NE(errors[1].find("the only layer is 0"), std::string::npos);
}

TEST(Animator, CodeBuiltTablesMatchDataAndRebuildKeepsTheCurrentState) {
    TestGame g;
    if (!core::registry().find("Animator")) anim::registerClasses(core::registry());
    auto* a = g.world().createObject("Gun")->addComponent<anim::Animator>();
    EXPECT_EQ(a->currentState(), "") << "no states yet";
    EXPECT_EQ(a->currentStateNormalizedTime(0), 0.0f);
    a->addState("Ready", 0.5f, false);
    a->addState("Empty", 1.0f, true);
    a->addTransition("Ready", "Empty", "Rounds == 0");
    // An unset integer reads 0, so without this the "Rounds == 0" rule would leave Ready on the
    // first frame.
    a->setInteger("Rounds", 3);
    g.frames(15);
    EXPECT_EQ(a->currentState(), "Ready");
    EXPECT_NEAR(a->currentStateNormalizedTime(0), 0.5f, 1e-4f);
    a->addState("Inspect", 2.0f, false); // a rebuild keeps what plays
    EXPECT_EQ(a->currentState(), "Ready");
    // 15 frames are 0.25 s, half of Ready's 0.5 s. Adding a state must not reset that time.
    EXPECT_NEAR(a->stateTime(), 0.25f, 1e-4f);
    a->setInteger("Rounds", 0);
    g.frames(1);
    EXPECT_EQ(a->currentState(), "Empty");
    EXPECT_TRUE(g.log.errors().empty());
}

} // namespace
} // namespace rl::test

namespace rl::test {
namespace {

// StateFade reads the normalized time, which counts whole loops: a looping
// fade still rises and falls in each loop, a one-shot fade ends clear.
TEST_F(AnimatorTest, AStateFadePulsesInEveryLoopAndAOneShotEndsClear) {
    // Alpha climbs to 1 at the middle of a pass and falls back to 0 at its end. Frame 75 is 1.25
    // passes: the loop is a quarter into its second pass and shows 0.5, while the one-shot is over
    // and shows 0. "Once" names no state for its fade.
    load(R"({"objects": [
      {"name": "Body", "components": [{"type": "Image", "color": "#00000000"},
        {"type": "Animator", "stateNames": ["Pulse"], "stateDurations": [1.0], "stateLoops": [true]},
        {"type": "StateFade", "state": "Pulse"}]},
      {"name": "Once", "components": [{"type": "Image", "color": "#00000000"},
        {"type": "Animator", "stateNames": ["FadeScreen"], "stateDurations": [1.0]},
        {"type": "StateFade"}]}]})");
    auto* pulse = game->world().find("Body")->getComponent<ui::Image>();
    auto* once = game->world().find("Once")->getComponent<ui::Image>();
    struct {
        int frame;   // frames since the load, at 60 per second
        float pulse; // alpha of the looping fade
        float once;  // alpha of the one-shot
    } cases[] = {{15, 0.5f, 0.5f}, {30, 1.0f, 1.0f}, {45, 0.5f, 0.5f}, {75, 0.5f, 0.0f}, {150, 1.0f, 0.0f}};
    int at = 0;
    for (const auto& c : cases) {
        // Steps by the difference from the last case, so the cases must stay in ascending frame
        // order.
        game->frames(c.frame - at);
        at = c.frame;
        EXPECT_NEAR(pulse->color.w, c.pulse, 1e-3f) << "frame " << c.frame;
        EXPECT_NEAR(once->color.w, c.once, 1e-3f) << "frame " << c.frame;
    }
}

} // namespace
} // namespace rl::test
