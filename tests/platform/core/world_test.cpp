// The object tree: destruction and unloading keep scene order, and each
// destroyed object is gone before the next one's hooks run.
#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace rl::test {
namespace {

using Names = std::vector<std::string>;

class OnDestroy : public core::Behaviour {
public:
    std::function<void()> action;
    void onDestroy() override {
        if (action) action();
    }
};

Names names(const std::vector<std::unique_ptr<core::SceneObject>>& list) {
    Names out;
    for (auto& o : list)
        out.push_back(o ? o->name : "<null>");
    return out;
}

struct Tree : ::testing::Test {
    core::World world;
    core::SceneObject* parent = world.createObject("P");
    // Six siblings a..f, as roots (after P) or as children of P.
    std::vector<core::SceneObject*> siblings(bool asRoots) {
        std::vector<core::SceneObject*> out;
        for (char c = 'a'; c <= 'f'; ++c)
            out.push_back(world.createObject(std::string(1, c), asRoots ? nullptr : parent));
        return out;
    }
    const std::vector<std::unique_ptr<core::SceneObject>>& list(bool asRoots) {
        return asRoots ? world.roots() : parent->children();
    }
};

TEST_F(Tree, DestroyingAndMovingSiblingsKeepsTheRestInSceneOrder) {
    for (bool asRoots : {true, false}) {
        SCOPED_TRACE(asRoots ? "roots" : "children");
        auto s = siblings(asRoots);
        Names before = asRoots ? Names{"P"} : Names{};
        auto expect = [&](Names tail) {
            Names all = before;
            all.insert(all.end(), tail.begin(), tail.end());
            return all;
        };
        world.destroy(*s[1]);
        world.destroy(*s[4]);
        world.destroy(*s[3]);
        world.step(1.0 / 60);
        EXPECT_EQ(names(list(asRoots)), expect({"a", "c", "f"}));

        world.destroyNow(*s[0]);
        world.createObject("g", asRoots ? nullptr : parent);
        EXPECT_EQ(names(list(asRoots)), expect({"c", "f", "g"}));

        // Out and back in: to the end, as a new sibling.
        s[2]->setParent(asRoots ? parent : nullptr);
        s[2]->setParent(asRoots ? nullptr : parent);
        EXPECT_EQ(names(list(asRoots)), expect({"f", "g", "c"}));
        EXPECT_EQ(world.findActiveByName(asRoots ? "f" : "P/f"), s[5]);

        for (auto* o : {s[2], s[5]})
            world.destroyNow(*o);
        world.destroyNow(*world.find(asRoots ? "g" : "P/g"));
        EXPECT_EQ(names(list(asRoots)), expect({}));
    }
}

// A hook of a later object must never see an earlier one half gone: it is
// either still whole or out of the tree, and no list holds an empty slot.
TEST_F(Tree, EachDestroyedObjectIsGoneBeforeTheNextOnesHooksRun) {
    struct Case {
        const char* name;
        std::function<void(Tree&, std::vector<core::SceneObject*>&)> destroyAll;
    };
    const Case cases[] = {
        {"end of frame",
         [](Tree& t, std::vector<core::SceneObject*>& s) {
             for (auto* o : s)
                 t.world.destroy(*o);
             t.world.step(1.0 / 60);
         }},
        {"scene unload", [](Tree& t, std::vector<core::SceneObject*>&) { t.world.unloadScene(); }},
    };
    parent->markPersistent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = siblings(true);
        std::vector<core::Ref<core::SceneObject>> refs(s.begin(), s.end());
        std::vector<Names> seen;
        for (size_t i = 1; i < s.size(); ++i)
            s[i]->addComponent<OnDestroy>()->action = [&, i] {
                EXPECT_FALSE(refs[i - 1]);
                EXPECT_EQ(world.find(std::string(1, char('a' + i - 1))), nullptr);
                seen.push_back(names(world.roots()));
            };
        c.destroyAll(*this, s);
        ASSERT_EQ(seen.size(), 5u);
        EXPECT_EQ(seen.front(), (Names{"P", "b", "c", "d", "e", "f"}));
        EXPECT_EQ(seen.back(), (Names{"P", "f"}));
    }
}

} // namespace
} // namespace rl::test
