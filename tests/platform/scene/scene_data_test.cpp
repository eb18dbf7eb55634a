// Scene files: building, references, prefabs, and refusing faulty data.
#include "support/recorder.h"
#include "support/test_game.h"

#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

const char* kGood = R"({"objects": [
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"prefab": "Btn", "name": "Go", "components": [{"type": "Button", "interactable": false}],
     "children": [{"name": "Text", "components": [{"type": "Text", "text": "Go!"}]}]},
    {"name": "Bar", "components": [{"type": "Image", "fillAmount": 3.5}]}
  ]},
  {"name": "R", "components": [{"type": "Recorder", "calls": 2}]}
]})";

const char* kBtn = R"({"name": "Button", "components": [
  {"type": "Image"},
  {"type": "Button", "onClick": [{"target": "R", "type": "Recorder", "method": "Add", "arg": 5}]}],
  "children": [{"name": "Text", "components": [{"type": "Text", "text": "prefab"}]}]})";

TEST(SceneData, BuildsObjectsPrefabsOverridesAndEvents) {
    Recorder::ensureRegistered();
    TestData data({{"S", kGood}}, {{"Btn", kBtn}});
    TestGame g(data.root());
    ASSERT_TRUE(g.engine->scenes().loadNow("S"));
    core::SceneObject* go = g.world().find("Canvas/Go");
    ASSERT_NE(go, nullptr);
    auto* button = go->getComponent<ui::Button>();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->interactable) << "the instance's value is laid over the prefab's";
    EXPECT_EQ(button->label()->text, "Go!");
    EXPECT_EQ(go->children().size(), 1u) << "a child named as in the prefab is merged, not added";
    EXPECT_FLOAT_EQ(g.world().find("Canvas/Bar")->getComponent<ui::Image>()->fillAmount(), 1.0f);
    auto* r = g.world().find("R")->getComponent<Recorder>();
    EXPECT_EQ(r->calls, 2);
    button->interactable = true;
    EXPECT_TRUE(button->press());
    EXPECT_EQ(r->calls, 7);
    button->interactable = false;
    EXPECT_FALSE(button->press()) << "a button that is not interactable ignores presses";
    EXPECT_EQ(r->calls, 7);
}

struct BadCase {
    const char* name;
    const char* scene;
    const char* expected; // part of the one error line
};

class SceneDataFaults : public ::testing::TestWithParam<BadCase> {};

TEST_P(SceneDataFaults, AreReportedWithFileAndPathAndRefused) {
    Recorder::ensureRegistered();
    const BadCase& c = GetParam();
    TestData data(
        {{"Good", R"({"objects": [{"name": "Keep", "components": [{"type": "Recorder"}]}]})"}, {"Bad", c.scene}},
        {{"Btn", kBtn}, {"Loop", R"({"name": "L", "children": [{"prefab": "Loop"}]})"}});
    TestGame g(data.root());
    ASSERT_TRUE(g.engine->scenes().loadNow("Good"));
    std::vector<std::string> refused;
    g.engine->scenes().setDataErrorHandler([&](const std::vector<std::string>& e) { refused = e; });
    EXPECT_FALSE(g.engine->scenes().loadNow("Bad"));
    ASSERT_FALSE(refused.empty());
    EXPECT_NE(refused[0].find(".json: $"), std::string::npos) << refused[0];
    EXPECT_NE(refused[0].find(c.expected), std::string::npos) << refused[0];
    EXPECT_EQ(g.engine->scenes().activeName(), "Good") << "the current scene stays";
    EXPECT_NE(g.world().find("Keep"), nullptr);
    g.frames(2);
}

INSTANTIATE_TEST_SUITE_P(
    All, SceneDataFaults,
    ::testing::Values(
        BadCase{"BrokenJson", R"({"objects": [ {"name": )", "not valid JSON"},
        BadCase{"UnknownComponent", R"({"objects": [{"name": "X", "components": [{"type": "Nope"}]}]})",
                "$.objects[0].components[0].type: unknown component type 'Nope'"},
        BadCase{"UnknownField", R"({"objects": [{"name": "X", "components": [{"type": "Recorder", "cals": 1}]}]})",
                "$.objects[0].components[0].cals: Recorder has no field 'cals'"},
        BadCase{"WrongType", R"({"objects": [{"name": "X", "components": [{"type": "Recorder", "calls": "two"}]}]})",
                "calls: expects an integer"},
        BadCase{"MissingReference",
                R"({"objects": [{"name": "X", "components": [{"type": "Loading", "fillImag": "Nowhere/Bar"}]}]})",
                "fillImag: no object at 'Nowhere/Bar'"},
        BadCase{"ReferenceWithoutTheComponent",
                R"({"objects": [{"name": "X", "components": [{"type": "Loading", "fillImag": "X"}]}]})",
                "fillImag: 'X' has no Image component"},
        BadCase{
            "UnknownEventMethod",
            R"({"objects": [{"name": "X", "components": [{"type": "Recorder"}, {"type": "Button", "onClick": [{"target": "X", "type": "Recorder", "method": "Pong"}]}]}]})",
            "Recorder has no method 'Pong'"},
        BadCase{
            "EventArgumentOfTheWrongType",
            R"({"objects": [{"name": "X", "components": [{"type": "Recorder"}, {"type": "Button", "onClick": [{"target": "X", "type": "Recorder", "method": "Add", "arg": "many"}]}]}]})",
            "expects an integer"},
        BadCase{"PrefabThatContainsItself", R"({"objects": [{"prefab": "Loop"}]})",
                "Loop.json: $.children[0].prefab: prefab 'Loop' contains itself"},
        BadCase{"MissingPrefab", R"({"objects": [{"prefab": "Ghost"}]})",
                "Bad.json: $.objects[0].prefab: no prefab 'Ghost'"},
        BadCase{"UnknownObjectKey", R"({"objects": [{"name": "X", "colour": 1}]})", "$.objects[0].colour: unknown key"},
        BadCase{"LayerOutOfRange", R"({"objects": [{"name": "X", "layer": 40}]})", "from 0 to 31"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(SceneData, BackgroundLoadHoldsAtNinetyPercentUntilTheGateOpens) {
    Recorder::ensureRegistered();
    TestData data(TestData::Files{{"A", R"({"objects": []})"}, {"B", R"({"objects": [{"name": "InB"}]})"}});
    TestGame g(data.root());
    ASSERT_TRUE(g.engine->scenes().loadNow("A"));
    auto load = g.engine->scenes().loadAsync("B");
    load->allowSceneActivation = false;
    g.frames(120);
    EXPECT_FLOAT_EQ(load->progress(), 0.9f);
    EXPECT_FALSE(load->isDone());
    EXPECT_EQ(g.engine->scenes().activeName(), "A");
    load->allowSceneActivation = true;
    g.frames(1);
    EXPECT_TRUE(load->isDone());
    EXPECT_FLOAT_EQ(load->progress(), 1.0f);
    EXPECT_EQ(g.engine->scenes().activeName(), "B");
    EXPECT_NE(g.world().find("InB"), nullptr);
}

TEST(SceneData, MinimumLoadTimeMakesProgressRiseSteadily) {
    TestData data(TestData::Files{{"A", R"({"objects": []})"}, {"B", R"({"objects": []})"}}, {},
                  R"(, "sceneLoad": {"minimumSeconds": 2})");
    TestGame g(data.root());
    ASSERT_TRUE(g.engine->scenes().loadNow("A"));
    auto load = g.engine->scenes().loadAsync("B");
    load->allowSceneActivation = false;
    g.run(1.0);
    EXPECT_NEAR(load->progress(), 0.45f, 0.01f);
    g.run(1.5);
    EXPECT_FLOAT_EQ(load->progress(), 0.9f);
}

} // namespace
} // namespace rl::test
