// Scene files: building, references, prefabs, and refusing faulty data.
#include "support/recorder.h"
#include "support/test_game.h"

#include "platform/render/render.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

// Loads scenes written as JSON text and checks what the loader builds, what it refuses and how a
// background load reports progress. Tests write their scenes and prefabs through TestData, start a
// TestGame on that root and load by name. Faulty scenes sit in one table, and each is loaded both
// at once and in the background over a good scene that must survive. The closing tests keep
// activation shut to watch a background load wait at 90 percent.
const char* kGood = R"({"objects": [
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"prefab": "Btn", "name": "Go", "components": [{"type": "Button", "interactable": false}],
     "children": [{"name": "Text", "components": [{"type": "Text", "text": "Go!"}]}]},
    {"name": "Bar", "components": [{"type": "Image", "fillAmount": 3.5}]}
  ]},
  {"name": "R", "components": [{"type": "Recorder", "calls": 2}]}
]})";

// The click target R belongs to the scene and not to this prefab, and the scene lists it after the
// Canvas. The reference can therefore be resolved only once the scene's objects exist.
const char* kBtn = R"({"name": "Button", "components": [
  {"type": "Image"},
  {"type": "Button", "onClick": [{"target": "R", "type": "Recorder", "method": "Add", "arg": 5}]}],
  "children": [{"name": "Text", "components": [{"type": "Text", "text": "prefab"}]}]})";

TEST(SceneData, BuildsObjectsPrefabsOverridesAndEvents) {
    // The scene uses Recorder as a component type, and an unregistered type makes the loader
    // refuse the whole scene.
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
    // The file asks for 3.5, and the fill is limited to 1.
    EXPECT_FLOAT_EQ(g.world().find("Canvas/Bar")->getComponent<ui::Image>()->fillAmount(), 1.0f);
    auto* r = g.world().find("R")->getComponent<Recorder>();
    EXPECT_EQ(r->calls, 2);
    button->interactable = true;
    EXPECT_TRUE(button->press());
    // The instance overrides only interactable, so the prefab's onClick survives: Add with 5 takes
    // calls from 2 to 7.
    EXPECT_EQ(r->calls, 7);
    button->interactable = false;
    EXPECT_FALSE(button->press()) << "a button that is not interactable ignores presses";
    EXPECT_EQ(r->calls, 7);
}

// Data made to break loaders: deep nesting, huge numbers, prefab explosions.
std::string nested(const std::string& open, const std::string& inner, const std::string& close, size_t levels) {
    // Repeats the opening text, puts the inner text in once and repeats the closing text, so "[",
    // "1", "]" at 3 levels gives [[[1]]]. It loops instead of recursing, since one case asks for
    // 200000 levels.
    std::string s;
    s.reserve(levels * (open.size() + close.size()) + inner.size());
    for (size_t i = 0; i < levels; ++i)
        s += open;
    s += inner;
    for (size_t i = 0; i < levels; ++i)
        s += close;
    return s;
}
std::string withObject(const std::string& object) { return R"({"objects": [)" + object + "]}"; }
std::string recorderCalls(const std::string& value) {
    // The value goes in unquoted, so a case can place any raw text there, such as 1e400 or nested
    // arrays. Seventy arrays inside the five levels around them make 75, which passes the
    // 256-level limit on the file and so reaches the 64-level limit on a field's value.
    return withObject(R"({"name": "X", "components": [{"type": "Recorder", "calls": )" + value + "}]}");
}
std::string nestedChildren(size_t levels) {
    // Each level adds an object and an array to the JSON depth. At 70 levels that is 140, plus 3
    // for the root, its list and the leaf: under the 256 allowed for the file but over the 64
    // allowed for objects. At 11500 levels the file limit is hit first.
    return withObject(nested(R"({"name": "N", "children": [)", R"({"name": "Leaf"})", "]}", levels));
}
// P1 holds ten instances of P2, ... P7 holds ten leaves: ten million objects.
std::map<std::string, std::string> explodingPrefabs() {
    // No prefab here contains itself, so the check for loops does not stop them. The files stay
    // small while the count grows tenfold a step: P1 down to P6 make 111,111 objects, and the P7
    // instances add a million, well past the limit of 200000.
    std::map<std::string, std::string> p;
    for (int i = 1; i <= 7; ++i) {
        std::string child = i < 7 ? R"({"prefab": "P)" + std::to_string(i + 1) + R"("})" : R"({"name": "L"})";
        std::string children;
        for (int k = 0; k < 10; ++k)
            children += (k ? ", " : "") + child;
        p["P" + std::to_string(i)] = R"({"name": "P", "children": [)" + children + "]}";
    }
    return p;
}

struct BadCase {
    const char* name;
    std::string scene;
    const char* expected; // part of the first error line
    std::map<std::string, std::string> prefabs = {};
};

// The case's name, not its bytes, in test listings.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class SceneDataFaults : public ::testing::TestWithParam<BadCase> {};

// Each case is loaded at once and in the background (the loader thread).
TEST_P(SceneDataFaults, AreReportedWithFileAndPathAndRefused) {
    Recorder::ensureRegistered();
    const BadCase& c = GetParam();
    // Btn and Loop are on hand for each case, and a prefab that is merely present does no harm:
    // Loop fails only when a scene uses it.
    std::map<std::string, std::string> prefabs = {{"Btn", kBtn},
                                                  {"Loop", R"({"name": "L", "children": [{"prefab": "Loop"}]})"}};
    // Inserting into a map keeps entries that already exist, so a case cannot replace Btn or Loop
    // by giving a prefab of the same name.
    prefabs.insert(c.prefabs.begin(), c.prefabs.end());
    TestData data(
        {{"Good", R"({"objects": [{"name": "Keep", "components": [{"type": "Recorder"}]}]})"}, {"Bad", c.scene}},
        prefabs);
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background load" : "immediate load");
        // A new game for each pass, so the background load does not start from what the immediate
        // one left behind.
        TestGame g(data.root());
        ASSERT_TRUE(g.engine->scenes().loadNow("Good"));
        std::vector<std::string> refused;
        // The list stays empty unless the loader reports a fault, which is checked before its
        // first line is read.
        g.engine->scenes().setDataErrorHandler([&](const std::vector<std::string>& e) { refused = e; });
        if (background) {
            auto load = g.engine->scenes().loadAsync("Bad");
            // A background load moves on as frames run, so its failure can be asked for only after
            // some have passed.
            g.frames(3);
            EXPECT_TRUE(load->failed());
        } else {
            EXPECT_FALSE(g.engine->scenes().loadNow("Bad"));
        }
        ASSERT_FALSE(refused.empty());
        // Each report gives the file and then a path within it, where $ stands for the root of the
        // JSON.
        EXPECT_NE(refused[0].find(".json: $"), std::string::npos) << refused[0];
        EXPECT_NE(refused[0].find(c.expected), std::string::npos) << refused[0];
        EXPECT_EQ(g.engine->scenes().activeName(), "Good") << "the current scene stays";
        EXPECT_NE(g.world().find("Keep"), nullptr);
        // The kept scene must still run after the refusal, not merely be present.
        g.frames(2);
    }
}

// The expected text is sought in the first error only, so a case's intended fault must be the
// first one reported. Names become part of the test names and must be unique, without spaces or
// punctuation. Some values aim at careless conversion: layer 4294967296 is 2^32, which cut to 32
// bits becomes 0 and would pass as a valid layer, and 18446744073709551615 is 2^64 - 1, which
// becomes -1 as a signed 64-bit number. Deep and Deep2 hold 40 levels each, within the limit of 64
// alone but 80 together.
INSTANTIATE_TEST_SUITE_P(
    All, SceneDataFaults,
    ::testing::Values(
        BadCase{"BrokenJson", R"({"objects": [ {"name": )", "not valid JSON (line 1, column"},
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
        BadCase{
            "EventArgumentBeyondInt64",
            R"({"objects": [{"name": "X", "components": [{"type": "Recorder"}, {"type": "Button", "onClick": [{"target": "X", "type": "Recorder", "method": "Add", "arg": 1e300}]}]}]})",
            "expects an integer"},
        BadCase{"PrefabThatContainsItself", R"({"objects": [{"prefab": "Loop"}]})",
                "Loop.json: $.children[0].prefab: prefab 'Loop' contains itself"},
        BadCase{"MissingPrefab", R"({"objects": [{"prefab": "Ghost"}]})",
                "Bad.json: $.objects[0].prefab: no prefab 'Ghost'"},
        BadCase{"UnknownObjectKey", R"({"objects": [{"name": "X", "colour": 1}]})", "$.objects[0].colour: unknown key"},
        BadCase{"LayerOutOfRange", R"({"objects": [{"name": "X", "layer": 40}]})", "from 0 to 31"},
        BadCase{"LayerThatNarrowsToZero", R"({"objects": [{"name": "X", "layer": 4294967296}]})",
                "$.objects[0].layer: expects an integer from 0 to 31"},
        BadCase{"LayerBeyondInt64", R"({"objects": [{"name": "X", "layer": 18446744073709551615}]})", "from 0 to 31"},
        BadCase{"NumberBeyondDouble", recorderCalls("1e400"), "Bad.json: $: has a number outside the range"},
        BadCase{"NegativeNumberBeyondDouble",
                withObject(R"({"name": "X", "transform": {"position": [0, -1e3080, 0]}})"),
                "has a number outside the range"},
        BadCase{"TenThousandDigitNumber", recorderCalls(std::string(10000, '9')), "has a number outside the range"},
        BadCase{"NumberBeyondFloat", withObject(R"({"name": "X", "transform": {"scale": [1e300, 1, 1]}})"),
                "$.objects[0].transform.scale: expects [x, y, z] (numbers within float range)"},
        BadCase{"ElevenThousandNestedChildren", nestedChildren(11500), "Bad.json: $: nests deeper than 256 levels"},
        BadCase{"ObjectsNestedDeeperThanTheLimit", nestedChildren(70), "objects nest deeper than 64 levels"},
        BadCase{"ObjectsNestedTooDeepThroughAPrefab",
                withObject(R"({"prefab": "Deep"})"),
                "Deep2.json: $.children[0]",
                {{"Deep", nested(R"({"name": "D", "children": [)", R"({"prefab": "Deep2"})", "]}", 40)},
                 {"Deep2", nested(R"({"name": "E", "children": [)", R"({"name": "F"})", "]}", 40)}}},
        BadCase{"DeepArraysInAFieldValue", recorderCalls(nested("[", "1", "]", 200000)),
                "nests deeper than 256 levels"},
        BadCase{"FieldValueDeeperThanTheLimit", recorderCalls(nested("[", "1", "]", 70)),
                "$.objects[0].components[0].calls: the value nests deeper than 64 levels"},
        BadCase{"PrefabExplosion", withObject(R"({"prefab": "P1"}, {"prefab": "P1"})"),
                "Bad.json: $.objects: the scene would build more than 200000 objects", explodingPrefabs()},
        BadCase{"FieldWrittenWithAnotherClass",
                withObject(R"({"name": "X", "components": [{"type": "Light", "Image.type": 1}]})"),
                "$.objects[0].components[0].Image.type: a field written as 'Class.field' names this component's type"},
        BadCase{"BrokenPrefabIsReportedOnce",
                withObject(R"({"prefab": "Broken"}, {"prefab": "Broken"})"),
                "Broken.json: $: is not valid JSON",
                {{"Broken", "{"}}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// In a component the plain key "type" picks the class, so Light's own field of that name has to be
// written as "Light.type"; here its 1 means Point.
TEST(SceneData, AFieldNamedLikeAComponentKeyIsWrittenWithItsClass) {
    TestData data(TestData::Files{{"S", withObject(R"({"name": "Lamp", "components": [
        {"type": "Light", "Light.type": 1, "intensity": 0.5}, {"type": "AudioSource", "enabled": false}]})")}});
    TestGame g(data.root());
    ASSERT_TRUE(g.engine->scenes().loadNow("S"));
    auto* light = g.world().find("Lamp")->getComponent<render::Light>();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->type, render::Light::Type::Point);
    EXPECT_FLOAT_EQ(light->intensity, 0.5f);
}

TEST(SceneData, BackgroundLoadHoldsAtNinetyPercentUntilTheGateOpens) {
    Recorder::ensureRegistered();
    TestData data(TestData::Files{{"A", R"({"objects": []})"}, {"B", R"({"objects": [{"name": "InB"}]})"}});
    TestGame g(data.root());
    ASSERT_TRUE(g.engine->scenes().loadNow("A"));
    auto load = g.engine->scenes().loadAsync("B");
    // Shut before any frame runs, since an open gate would let the scene switch as soon as it is
    // loaded.
    load->allowSceneActivation = false;
    g.frames(120);
    // Loading fills the first nine tenths; the last tenth comes with activation, which one frame
    // completes once the gate is open.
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
    // Progress climbs to 0.9 over the 2 second minimum, so after 1 second it is 0.9 * 1 / 2 =
    // 0.45, even though an empty scene has next to nothing to load.
    EXPECT_NEAR(load->progress(), 0.45f, 0.01f);
    g.run(1.5);
    // By now 2.5 seconds have passed, beyond the minimum, and the shut gate holds progress at 0.9.
    EXPECT_FLOAT_EQ(load->progress(), 0.9f);
}

} // namespace
} // namespace rl::test
