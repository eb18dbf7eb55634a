// The scene manager's preparation hook: the work a scene needs before it wakes.
#include "support/recorder.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rl::test {
namespace {

// A preparation the test moves along by hand. It writes "prepare", "install"
// and "drop" into the recorder's sequence, so they sort among the hooks.
struct Work {
    float progress = 0;
    bool finished = false;
    bool background = false;
    std::vector<std::string> roots; // names of the roots it was given, and whether they were awake
};

class FakePrep : public scene::ScenePrep {
public:
    explicit FakePrep(Work& w) : work_(w) {}
    ~FakePrep() override {
        if (!installed_) Recorder::events().push_back("drop");
    }
    float progress() const override { return work_.progress; }
    bool finished() const override { return work_.finished; }
    void wait() override {} // the test is the worker
    void install() override {
        installed_ = true;
        Recorder::events().push_back("install");
    }

private:
    Work& work_;
    bool installed_ = false;
};

struct ScenePrepTest : ::testing::Test {
    TestData data{{{"A", R"({"objects": [{"name": "Old", "components": [{"type": "Recorder"}]}]})"},
                   {"B", R"({"objects": [{"name": "New", "components": [{"type": "Recorder"}]}]})"}}};
    Work work; // before the game: its preps may still read it as the engine goes
    std::unique_ptr<TestGame> game;

    void SetUp() override {
        Recorder::ensureRegistered();
        game = std::make_unique<TestGame>(data.root());
        ASSERT_TRUE(scenes().loadNow("A"));
        scenes().setPreparer([this](std::span<core::SceneObject* const> roots, bool background) {
            work.background = background;
            for (core::SceneObject* r : roots)
                work.roots.push_back(r->name + (r->awake() ? " awake" : " staged"));
            Recorder::events().push_back("prepare");
            return std::make_unique<FakePrep>(work);
        });
        Recorder::events().clear();
    }
    scene::SceneManager& scenes() { return game->engine->scenes(); }
    // The sequence without the per-frame hooks.
    static std::vector<std::string> milestones() {
        std::vector<std::string> out;
        for (const std::string& e : Recorder::events())
            if (!e.ends_with(":begin") && !e.ends_with(":tick") && !e.ends_with(":late")) out.push_back(e);
        return out;
    }
};

TEST_F(ScenePrepTest, BackgroundLoadCountsParseThenPreparationAndShowsOnlyWhenBothAreDone) {
    auto load = scenes().loadAsync("B");
    game->frames(1);
    EXPECT_TRUE(work.background);
    EXPECT_EQ(work.roots, std::vector<std::string>{"New staged"});
    EXPECT_NEAR(load->progress(), 0.9f * 0.4f, 1e-5f) << "parsed, nothing prepared";
    work.progress = 0.5f;
    game->frames(1);
    EXPECT_NEAR(load->progress(), 0.9f * (0.4f + 0.6f * 0.5f), 1e-5f);
    work.progress = 1.0f; // all done but not yet told so: still loading
    game->frames(3);
    EXPECT_FALSE(load->isDone());
    EXPECT_EQ(scenes().activeName(), "A");
    EXPECT_LT(load->progress(), 0.9f);

    work.finished = true;
    game->frames(1);
    EXPECT_TRUE(load->isDone());
    EXPECT_EQ(scenes().activeName(), "B");
    // Prepared once, installed after the old scene went and before the new one's first hook.
    EXPECT_EQ(milestones(), (std::vector<std::string>{"prepare", "Old:deactivate", "Old:destroy", "install",
                                                      "New:create", "New:activate"}));
}

TEST_F(ScenePrepTest, AHeldLoadIsReadyAtNinetyPercentAndWaitsForTheGate) {
    auto load = scenes().loadAsync("B");
    load->allowSceneActivation = false;
    work.progress = 1.0f;
    work.finished = true;
    game->frames(10);
    EXPECT_FLOAT_EQ(load->progress(), 0.9f);
    EXPECT_EQ(scenes().activeName(), "A");
    load->allowSceneActivation = true;
    game->frames(1);
    EXPECT_EQ(scenes().activeName(), "B");
    EXPECT_FLOAT_EQ(load->progress(), 1.0f);
}

TEST_F(ScenePrepTest, AnImmediateLoadPreparesBeforeTheOldSceneGoesAndInstallsBeforeTheNewWakes) {
    ASSERT_TRUE(scenes().loadNow("B"));
    EXPECT_FALSE(work.background);
    EXPECT_EQ(work.roots, std::vector<std::string>{"New staged"});
    EXPECT_EQ(milestones(), (std::vector<std::string>{"prepare", "Old:deactivate", "Old:destroy", "install",
                                                      "New:create", "New:activate"}));
}

// Its objects never wake and its work is never put in use.
TEST_F(ScenePrepTest, ALoadReplacedBeforeItShowsDropsItsPreparationAndItsObjects) {
    auto load = scenes().loadAsync("B");
    game->frames(1);
    ASSERT_TRUE(scenes().loadNow("A"));
    EXPECT_TRUE(load->failed());
    // B's preparation dropped; A's own (made by the immediate load) installed.
    EXPECT_EQ(milestones(), (std::vector<std::string>{"prepare", "prepare", "drop", "Old:deactivate", "Old:destroy",
                                                      "install", "Old:create", "Old:activate"}));
    game->frames(3);
    EXPECT_EQ(scenes().activeName(), "A");
}

} // namespace
} // namespace rl::test
