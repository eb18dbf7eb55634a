// The world-placement stamp that caches of world data compare against.
#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <functional>

namespace rl::test {
namespace {

// Checks that a transform's stamp changes whenever its world placement may have changed, and at no
// other time. The fixture builds a chain of three objects and one unrelated root. Each test notes
// the stamps, makes a change or a read, and compares again. Only equal or different is tested, so
// a change may move a stamp by any amount.
struct Stamps : ::testing::Test {
    // Declared before the pointers because members are initialised in order: each object is
    // created in this world, and under a parent that already exists.
    core::World world;
    core::SceneObject* parent = world.createObject("parent");
    core::SceneObject* child = world.createObject("child", parent);
    core::SceneObject* grandchild = world.createObject("grandchild", child);
    core::SceneObject* other = world.createObject("other");

    // Returns the number by value, so a saved stamp stays as it was while the transform moves on.
    static uint64_t stamp(const core::SceneObject* o) { return o->transform().worldVersion(); }
};

TEST_F(Stamps, AnyWorldChangeBumpsTheTransformAndEverythingBelowIt) {
    struct Case {
        const char* what;
        std::function<void(Stamps&)> change;
    };
    // Every change is made on `parent` alone; the objects below it must notice without being
    // touched.
    const Case cases[] = {
        {"local position",
         [](Stamps& s) {
             s.parent->transform().setLocalPosition({1, 2, 3});
         }},
        {"local rotation",
         [](Stamps& s) {
             s.parent->transform().setLocalEulerAngles({0, 90, 0});
         }},
        {"local scale",
         [](Stamps& s) {
             s.parent->transform().setLocalScale({2, 2, 2});
         }},
        {"world position",
         [](Stamps& s) {
             s.parent->transform().setPosition({4, 0, 0});
         }},
        {"world rotation",
         [](Stamps& s) {
             s.parent->transform().setEulerAngles({10, 0, 0});
         }},
        {"translate",
         [](Stamps& s) {
             s.parent->transform().translate({0, 1, 0});
         }},
        {"look at",
         [](Stamps& s) {
             s.parent->transform().lookAt({5, 0, 5});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changes pile up from case to case on the same objects, so the stamps are read anew each
        // round and a difference belongs to that case alone.
        uint64_t p = stamp(parent), ch = stamp(child), g = stamp(grandchild), o = stamp(other);
        c.change(*this);
        EXPECT_NE(stamp(parent), p);
        EXPECT_NE(stamp(child), ch);
        EXPECT_NE(stamp(grandchild), g);
        EXPECT_EQ(stamp(other), o) << "an unrelated object keeps its stamp";
    }
}

TEST_F(Stamps, ReparentingBumpsTheMovedSubtreeOnly) {
    uint64_t p = stamp(parent), ch = stamp(child), g = stamp(grandchild);
    // The grandchild comes along without a call of its own, so its stamp shows that the bump
    // reaches the whole moved subtree.
    child->setParent(other);
    EXPECT_NE(stamp(child), ch);
    EXPECT_NE(stamp(grandchild), g);
    EXPECT_EQ(stamp(parent), p) << "the old parent did not move";

    // A set on the new parent reaches the moved child; one on the old parent no longer does.
    ch = stamp(child);
    parent->transform().setLocalPosition({1, 0, 0});
    EXPECT_EQ(stamp(child), ch);
    // The child's stamp was just shown unchanged by the old parent's move, so a difference now can
    // come only from the new parent.
    other->transform().setLocalPosition({1, 0, 0});
    EXPECT_NE(stamp(child), ch);
}

TEST_F(Stamps, ReadsLeaveTheStamp) {
    // Placed before the stamp is taken, so the reads below come right after a change above the
    // grandchild, when its world data has to reflect a new placement.
    parent->transform().setLocalPosition({1, 2, 3});
    uint64_t g = stamp(grandchild);
    const core::Transform& t = grandchild->transform();
    (void)t.position();
    (void)t.rotation();
    (void)t.lossyScale();
    (void)t.localToWorld();
    (void)t.transformPoint({1, 1, 1});
    EXPECT_EQ(stamp(grandchild), g);
}

} // namespace
} // namespace rl::test
