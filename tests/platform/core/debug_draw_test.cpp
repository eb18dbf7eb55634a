// The debug pass: shapes are gathered only inside it, from active enabled behaviours.
#include "platform/core/debug_draw.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <limits>

namespace rl::test {
namespace {

class Marker : public core::Behaviour {
public:
    void onDebugDraw() override {
        core::debug::sphere(object().transform().position(), 0.2f, core::debug::kYellow);
        core::debug::line({0, 0, 0}, {0, std::numeric_limits<float>::quiet_NaN(), 0}, core::debug::kRed);
    }
};

TEST(DebugDraw, PassGathersFromActiveEnabledBehavioursOnlyAndNothingOutsideIt) {
    core::World world;
    world.createObject("A")->addComponent<Marker>();
    world.createObject("B")->addComponent<Marker>()->setEnabled(false);
    world.createObject("C")->addComponent<Marker>();
    world.find("C")->setActive(false);
    world.step(1.0 / 60);

    // An earlier pass's shapes stay readable until the next one: start from an empty pass.
    core::debug::beginPass();
    core::debug::endPass();
    core::debug::sphere({0, 0, 0}, 1, core::debug::kRed); // outside a pass: dropped
    EXPECT_TRUE(core::debug::shapes().empty());

    world.debugDrawPass();
    EXPECT_FALSE(core::debug::gathering());
    ASSERT_EQ(core::debug::shapes().spheres.size(), 1u); // only A; B disabled, C inactive
    EXPECT_TRUE(core::debug::shapes().lines.empty());    // the non-finite line is skipped

    world.debugDrawPass(); // a new pass starts afresh
    EXPECT_EQ(core::debug::shapes().spheres.size(), 1u);
}

} // namespace
} // namespace rl::test
