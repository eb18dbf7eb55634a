// The kept list of mesh renderers and its cached world matrices.
#include "support/test_game.h"

#include "platform/render/render.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

using render::DrawList;
using render::MeshRenderer;

// Object names of the entries, in list order.
std::vector<std::string> drawn(core::World& w) {
    std::vector<std::string> names;
    DrawList::of(w).forEach([&](const DrawList::Entry& e) { names.push_back(e.renderer->object().name); });
    return names;
}

MeshRenderer* addBox(core::World& w, const std::string& name, core::SceneObject* parent = nullptr) {
    auto* r = w.createObject(name, parent)->addComponent<MeshRenderer>();
    r->mesh = "box";
    return r;
}

TEST(DrawList, HoldsExactlyTheDrawingRenderersInActivationOrder) {
    const size_t listsBefore = DrawList::listCount();
    {
        TestGame g;
        core::World& w = g.world();
        MeshRenderer* a = addBox(w, "A");
        core::SceneObject* group = w.createObject("Group");
        addBox(w, "B", group);
        MeshRenderer* c = addBox(w, "C");
        addBox(w, "D", group);
        EXPECT_EQ(drawn(w), (std::vector<std::string>{"A", "B", "C", "D"}));

        a->setEnabled(false);
        group->setActive(false);
        EXPECT_EQ(drawn(w), (std::vector<std::string>{"C"}));
        // Coming back joins at the end: the order is the order things started drawing.
        group->setActive(true);
        a->setEnabled(true);
        EXPECT_EQ(drawn(w), (std::vector<std::string>{"C", "B", "D", "A"}));

        // Destroyed now, at the end of the frame, or with its component removed
        // through its object: never visited again.
        w.destroyNow(c->object());
        w.destroy(*group);
        EXPECT_EQ(drawn(w), (std::vector<std::string>{"B", "D", "A"})); // still there until the frame ends
        g.engine->step(1.0 / 60);
        EXPECT_EQ(drawn(w), (std::vector<std::string>{"A"}));
        EXPECT_EQ(DrawList::of(w).size(), 1u);

        // A staged tree draws only once it is awake.
        std::unique_ptr<core::SceneObject> staged = w.createDetached("Staged");
        staged->addComponent<MeshRenderer>()->mesh = "box";
        core::SceneObject* adopted = w.adopt(std::move(staged));
        EXPECT_EQ(drawn(w), (std::vector<std::string>{"A"}));
        w.awaken(*adopted);
        EXPECT_EQ(drawn(w), (std::vector<std::string>{"A", "Staged"}));
    }
    // The world's list went with its last renderer.
    EXPECT_EQ(DrawList::listCount(), listsBefore);
}

TEST(DrawList, WorldMatricesAreKeptUntilTheTransformMoves) {
    TestGame g;
    core::World& w = g.world();
    core::SceneObject* parent = w.createObject("Truck");
    MeshRenderer* wheel = addBox(w, "Wheel", parent);
    MeshRenderer* still = addBox(w, "Rock");
    wheel->transform().setLocalPosition({1, 0, 0});
    still->transform().setLocalPosition({0, 0, 5});

    auto entryOf = [&](const MeshRenderer* r) {
        DrawList::Entry found;
        DrawList::of(w).forEach([&](const DrawList::Entry& e) {
            if (e.renderer == r) found = e;
        });
        return found;
    };
    auto expectCurrent = [&](const MeshRenderer* r) {
        const DrawList::Entry e = entryOf(r);
        const math::Mat4 truth = r->transform().localToWorld();
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(e.model[c][k], truth[c][k], 1e-5f);
        const mesh::Bounds box = r->worldBounds();
        EXPECT_NEAR(glm::distance(e.box.min, box.min), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::distance(e.box.max, box.max), 0.0f, 1e-5f);
    };
    expectCurrent(wheel);
    expectCurrent(still);

    // Nothing moved: no matrix is computed again.
    const uint64_t settled = DrawList::of(w).matrixUpdates();
    entryOf(wheel);
    EXPECT_EQ(DrawList::of(w).matrixUpdates(), settled);

    // Moving the parent moves the child's cached placement, and only that one.
    parent->transform().setLocalPosition({0, 0, 20});
    parent->transform().setLocalEulerAngles({0, 90, 0});
    expectCurrent(wheel);
    EXPECT_EQ(DrawList::of(w).matrixUpdates(), settled + 1);
    expectCurrent(still);

    // A new parent, a mirroring scale and a new mesh all show.
    wheel->object().setParent(nullptr);
    wheel->transform().setLocalScale({-1, 1, 1});
    wheel->mesh = "cylinder";
    expectCurrent(wheel);
    EXPECT_TRUE(entryOf(wheel).mirrored);
    EXPECT_EQ(entryOf(wheel).mesh, mesh::meshes().find("cylinder"));

    // An unknown mesh leaves an empty box (and one error), not a stale one.
    wheel->mesh = "no-such-mesh";
    EXPECT_EQ(entryOf(wheel).mesh, nullptr);
    EXPECT_FALSE(entryOf(wheel).box.valid);
    EXPECT_EQ(g.log.errors().size(), 1u);
}

} // namespace
} // namespace rl::test
