// Scripts are refused before the run, with file and path, for anything that
// would fail or harm the engine halfway through.
#include "main/script.h"

#include <gtest/gtest.h>

#include <string>

namespace rl::test {
namespace {

// nested(2) gives [[1]], so the argument is the number of array levels the value adds to the step
// around it.
std::string nested(size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }
// The step under test goes second, so its errors carry the path $.steps[1] and an accepted script
// has two steps.
std::string oneStep(const std::string& step) { return R"({"steps": [{"at": 1, "fire": true}, )" + step + "]}"; }

struct ScriptCase {
    const char* name;
    std::string text;
    const char* expected; // part of the error; "" means the script is accepted
};

// The case's name, not its bytes, in test listings.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptChecks : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptChecks, RefuseWhatWouldFailLater) {
    const ScriptCase& c = GetParam();
    main::Script script;
    std::string error;
    bool ok = main::parseScriptText(c.text, "s.json", script, error);
    if (*c.expected) {
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_TRUE(script.steps.empty()) << "nothing is taken from a refused script";
    } else {
        EXPECT_TRUE(ok) << error;
        // Accepted cases must have exactly two steps: oneStep adds one of its own, and
        // TimeScaleAtTheLimits spells out both.
        EXPECT_EQ(script.steps.size(), 2u);
    }
}

// Several numbers lie past a type's range. 1e39 fits a double but not a float, whose largest value
// is about 3.4e38. 4294967401 is 2^32 + 105 and would narrow to 105 in 32 bits;
// 18446744073709551615 is 2^64 - 1 and would wrap to -1. The path tells the two depth limits
// apart: 200000 levels break the document's limit of 256 and are reported at $, while 70 levels
// pass that one and break the step's limit of 64, reported at $.steps[1].
INSTANTIATE_TEST_SUITE_P(
    All, ScriptChecks,
    ::testing::Values(
        ScriptCase{"ListStep", oneStep(R"({"list": "Button"})"), ""},
        ScriptCase{"TimeScaleAtTheLimits", R"({"steps": [{"timescale": 0}, {"timescale": 100}]})", ""},
        ScriptCase{"ListWithoutAType", oneStep(R"({"list": ""})"), "s.json: $.steps[1].list: expects a component type"},
        ScriptCase{"TimeScaleAbsurd", oneStep(R"({"timescale": 1e308})"),
                   "s.json: $.steps[1].timescale: expects a number from 0 to 100"},
        ScriptCase{"TimeScaleJustAbove", oneStep(R"({"timescale": 100.5})"), "expects a number from 0 to 100"},
        ScriptCase{"TimeScaleNegative", oneStep(R"({"timescale": -1})"), "expects a number from 0 to 100"},
        ScriptCase{"NumberBeyondDouble", oneStep(R"({"timescale": 1e400})"),
                   "s.json: $: has a number outside the range of a double"},
        ScriptCase{"DeepArraysInAStep", oneStep(R"({"set": "Image.fillAmount", "value": )" + nested(200000) + "}"),
                   "s.json: $: nests deeper than 256 levels"},
        ScriptCase{"StepDeeperThanTheLimit", oneStep(R"({"set": "Image.fillAmount", "value": )" + nested(70) + "}"),
                   "s.json: $.steps[1]: nests deeper than 64 levels"},
        ScriptCase{"AimBeyondFloat", oneStep(R"({"aim": [1e39, 0]})"), "$.steps[1].aim: expects [yaw, pitch]"},
        ScriptCase{"TeleportBeyondFloat", oneStep(R"({"teleport": [0, -1e300, 0]})"), "expects [x, y, z]"},
        ScriptCase{"KeyThatNarrows", oneStep(R"({"key": 4294967401})"), "$.steps[1].key: expects a key code"},
        ScriptCase{"StoreValueThatWraps", oneStep(R"({"store": {"_Level": 18446744073709551615}})"),
                   "$.steps[1].store._Level: expects a 32-bit integer"},
        ScriptCase{"DumpFieldThatIsNoName", oneStep(R"({"dump": "Image", "fields": [1]})"),
                   "$.steps[1].fields: expects an array of field names"},
        ScriptCase{"NotJson", "{steps", "s.json: $: is not valid JSON (line 1, column"}),
    [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
} // namespace rl::test
