// The soldier's animator: AnimState, Attack, Hit and Die over the skinned
// model, cross-fades between clips, and source lists in rules.
#include "support/test_game.h"

#include "platform/anim/anim.h"
#include "platform/render/render.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace rl::test {
namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A data folder with the game's SoldierBody prefab and model and one scene.
struct SoldierScene {
    std::unique_ptr<TestData> data;
    std::unique_ptr<TestGame> game;
    anim::Animator* animator = nullptr;
    render::SkinnedMeshRenderer* body = nullptr;

    explicit SoldierScene(const std::string& bodyOverrides = "") {
        const std::string scene = R"({"objects": [{"prefab": "SoldierBody", "name": "Body")" +
                                  (bodyOverrides.empty() ? "" : ", " + bodyOverrides) + "}]}";
        data = std::make_unique<TestData>(TestData::Files{{"S", scene}},
                                          std::map<std::string, std::string>{
                                              {"SoldierBody", readFile(repoData() / "prefabs" / "SoldierBody.json")}});
        fs::create_directory_symlink(repoData() / "models", data->root() / "models");
        game = std::make_unique<TestGame>(data->root());
        EXPECT_TRUE(game->engine->scenes().loadNow("S"));
        core::SceneObject* o = game->world().find("Body");
        EXPECT_NE(o, nullptr);
        if (!o) return;
        animator = o->getComponent<anim::Animator>();
        body = o->getComponent<render::SkinnedMeshRenderer>();
    }
    const mesh::SkinnedModel& model() { return *body->skinnedModel(); }
    size_t bone(const char* name) { return static_cast<size_t>(model().boneIndex(name)); }
    // The pose of `clip` at `seconds` of its own time.
    mesh::Pose clipPose(const char* clip, float seconds) {
        mesh::Pose p;
        mesh::sampleClip(model(), *model().findClip(clip), seconds, true, p);
        return p;
    }
};

float angleBetween(const math::Quat& a, const math::Quat& b) { return glm::angle(glm::inverse(a) * b); }

TEST(SoldierAnimator, ACrossFadeFromIdleToRunBlendsOverTheFadeTime) {
    SoldierScene s;
    ASSERT_TRUE(s.body && s.body->skinnedModel() && s.animator);
    s.game->frames(30); // half a second of idling
    const size_t thigh = s.bone("LeftUpperLeg");
    const float fade = s.animator->crossFade;
    ASSERT_NEAR(fade, 0.2f, 1e-6f);

    s.animator->setInteger("AnimState", 2);
    s.game->frames(1);
    EXPECT_EQ(s.animator->currentState(), "Run");
    EXPECT_EQ(s.animator->fadingStates(), std::vector<std::string>{"Idle"});
    EXPECT_NEAR(s.animator->fadeWeight(), 0.0f, 1e-6f);
    // The clip is stretched to its state's duration; both are 2 s for Idle.
    const float idleTime = 31.0f / 60.0f;
    EXPECT_LT(angleBetween(s.body->pose()[thigh].rotation, s.clipPose("Idle", idleTime)[thigh].rotation), 1e-3f)
        << "the first frame of the fade still shows idle";

    s.game->frames(6); // half the fade
    EXPECT_NEAR(s.animator->fadeWeight(), 0.5f, 1e-4f);
    mesh::Pose expected;
    mesh::blendPoses(s.clipPose("Idle", idleTime + 0.1f), s.clipPose("Run", 0.1f), 0.5f, expected);
    EXPECT_LT(angleBetween(s.body->pose()[thigh].rotation, expected[thigh].rotation), 1e-3f);
    EXPECT_GT(angleBetween(s.body->pose()[thigh].rotation, s.clipPose("Run", 0.1f)[thigh].rotation), 0.05f)
        << "halfway is not there yet";

    s.game->frames(7); // past the fade
    EXPECT_TRUE(s.animator->fadingStates().empty());
    EXPECT_LT(angleBetween(s.body->pose()[thigh].rotation, s.clipPose("Run", 13.0f / 60.0f)[thigh].rotation), 1e-3f);

    // A change in mid-fade blends on from the mix on show, never snapping:
    // back to idle for three frames (a quarter of the fade), then walk.
    s.animator->setInteger("AnimState", 0);
    s.game->frames(3);
    s.animator->setInteger("AnimState", 1);
    s.game->frames(1);
    EXPECT_EQ(s.animator->fadingStates(), (std::vector<std::string>{"Run", "Idle"}));
    mesh::blendPoses(s.clipPose("Run", 17.0f / 60.0f), s.clipPose("Idle", 3.0f / 60.0f), 0.25f, expected);
    EXPECT_LT(angleBetween(s.body->pose()[thigh].rotation, expected[thigh].rotation), 1e-3f);
}

TEST(SoldierAnimator, EveryAttackReplaysTheShotAndNoTriggerWaitsToFireLater) {
    SoldierScene s;
    ASSERT_TRUE(s.animator);
    s.game->frames(1);
    // A shot sequence sets the stance and fires in the same frame.
    s.animator->setInteger("AnimState", 3);
    s.animator->setTrigger("Attack");
    s.game->frames(1);
    EXPECT_EQ(s.animator->currentState(), "Shoot");
    EXPECT_FALSE(s.animator->isTriggerSet("Attack"));
    s.game->frames(9);
    s.animator->setTrigger("Attack"); // the next round before the last one's clip ended
    s.game->frames(1);
    EXPECT_EQ(s.animator->currentState(), "Shoot");
    EXPECT_LT(s.animator->stateTime(), 1e-6f) << "the shot clip starts again";
    s.game->frames(20); // the clip plays through into the stance
    EXPECT_EQ(s.animator->currentState(), "Aim");
    s.animator->setInteger("AnimState", 0);
    s.game->frames(1);
    EXPECT_EQ(s.animator->currentState(), "Idle");

    // A hit interrupts what runs, plays once, and hands back to AnimState.
    s.animator->setInteger("AnimState", 1);
    s.game->frames(1);
    s.animator->setTrigger("Hit");
    s.game->frames(1);
    EXPECT_EQ(s.animator->currentState(), "Hit");
    s.animator->setTrigger("Attack"); // fired while reeling: taken now, not after the hit
    s.game->frames(1);
    EXPECT_EQ(s.animator->currentState(), "Shoot");
    EXPECT_FALSE(s.animator->isTriggerSet("Attack"));
    s.animator->setTrigger("Hit");
    s.game->frames(40);
    EXPECT_EQ(s.animator->currentState(), "Walk") << "Hit, then Idle, then the walk AnimState asks for";

    // Death holds: nothing set afterwards moves the body again.
    s.animator->play("Die");
    s.animator->setTrigger("Attack");
    s.animator->setTrigger("Hit");
    s.animator->setInteger("AnimState", 2);
    s.game->frames(180);
    EXPECT_EQ(s.animator->currentState(), "Die");
    ASSERT_TRUE(s.body->skinnedModel());
    EXPECT_LT(s.body->pose()[s.bone("Hips")].position.y, 0.5f) << "the body lies on the ground";
}

TEST(SoldierAnimator, BadClipsAndRuleSourcesAreReportedOnce) {
    SoldierScene s(R"("components": [{"type": "Animator", "stateClips": ["NoSuchClip"],
        "transitionFrom": ["Idle, Nowhere", "Walk,Run"], "transitionTo": ["Walk", "Idle"],
        "transitionWhen": ["Go", "Stop"]}])");
    ASSERT_TRUE(s.body && s.body->skinnedModel() && s.animator);
    s.game->frames(2);
    const std::vector<std::string> errors = s.game->log.errors();
    auto has = [&](const std::string& text) {
        return std::count_if(errors.begin(), errors.end(),
                             [&](const std::string& e) { return e.find(text) != std::string::npos; });
    };
    EXPECT_EQ(has("no state 'Nowhere'"), 1);
    // The idle state plays a clip the model lacks: rest pose, one line however often drawn.
    mesh::Pose rest;
    s.model().restPose(rest);
    EXPECT_LT(angleBetween(s.body->pose()[s.bone("LeftUpperLeg")].rotation, rest[s.bone("LeftUpperLeg")].rotation),
              1e-5f);
    s.game->frames(5);
    (void)s.body->pose();
    const std::vector<std::string> later = s.game->log.errors();
    EXPECT_EQ(std::count_if(later.begin(), later.end(),
                            [](const std::string& e) { return e.find("'NoSuchClip'") != std::string::npos; }),
              1);
    // "Walk,Run" lists two sources; the bad rule left out leaves Idle stuck.
    s.animator->setTrigger("Go");
    s.game->frames(1);
    EXPECT_EQ(s.animator->currentState(), "Idle");
    s.animator->play("Run");
    s.animator->setTrigger("Stop");
    s.game->frames(1);
    EXPECT_EQ(s.animator->currentState(), "Idle");
}

} // namespace
} // namespace rl::test

namespace rl::test {
namespace {

TEST(SpeedToAnimState, TheCarriedBodyWalksRunsAndStandsAsItIsMoved) {
    SoldierScene s(R"("components": [{"type": "SpeedToAnimState"}])");
    ASSERT_TRUE(s.animator);
    core::Transform& t = s.animator->transform();
    // Speeds in m/s and the state each settles to, in order.
    const std::vector<std::pair<float, const char*>> steps = {{2.0f, "Walk"}, {7.0f, "Run"}, {0.0f, "Idle"},
                                                              {0.3f, "Idle"}, {4.0f, "Walk"}};
    for (const auto& [speed, state] : steps) {
        for (int i = 0; i < 60; ++i) {
            t.setPosition(t.position() + math::Vec3(speed / 60.0f, 0.0f, 0.0f));
            s.game->frames(1);
        }
        EXPECT_EQ(s.animator->currentState(), state) << speed << " m/s";
    }
    // Falling straight down is not walking.
    for (int i = 0; i < 60; ++i) {
        t.setPosition(t.position() + math::Vec3(0.0f, -0.2f, 0.0f));
        s.game->frames(1);
    }
    EXPECT_EQ(s.animator->currentState(), "Idle");
}

} // namespace
} // namespace rl::test
