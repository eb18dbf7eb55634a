// Behaviour helpers for scene-data references that may be missing.
#include "support/recorder.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

TEST(BehaviourSetActive, SwitchesTheReferencedObjectOrLogsOncePerField) {
    Recorder::ensureRegistered();
    LogRecorder log;
    // The errors below are expected, so they are kept off the console. The setting outlives this
    // test's objects and is put back on the last line.
    core::log::setStderr(false);
    core::World world;
    auto* self = world.createObject("Canvas")->addComponent<Recorder>();
    core::SceneObject* panel = world.createObject("Panel", &self->object());
    core::Ref<core::SceneObject> ref(panel), unset, stale(world.createObject("Gone"));
    // Leaves a reference that once had a target, as opposed to unset, which never had one;
    // setActive must treat both as missing.
    world.destroyNow(*stale.get());

    EXPECT_TRUE(self->setActive(ref, "panel", false));
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_TRUE(self->setActive(ref, "panel", true));
    EXPECT_TRUE(panel->activeSelf());
    EXPECT_TRUE(log.errors().empty());

    EXPECT_FALSE(self->setActive(unset, "dailPause", true));
    // The same field fails again with another value and must add no second message, so three
    // failed calls leave two log entries.
    EXPECT_FALSE(self->setActive(unset, "dailPause", false));
    EXPECT_FALSE(self->setActive(stale, "nextBtn", false));
    EXPECT_EQ(log.errors(), (std::vector<std::string>{
                                "Recorder on 'Canvas': field 'dailPause' refers to nothing; statement skipped",
                                "Recorder on 'Canvas': field 'nextBtn' refers to nothing; statement skipped",
                            }));
    core::log::setStderr(true);
}

} // namespace
} // namespace rl::test
