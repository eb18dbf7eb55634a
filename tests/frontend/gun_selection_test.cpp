// The weapon shop over the game's own Gun_Selection scene: the visit's cash,
// browsing, buying, the no-cash dialog, the way on; the stand; the layout on a
// phone; and broken scene data.
#include "frontend/gun_selection.h"
#include "support/test_game.h"

#include "platform/input/input.h"
#include "platform/render/render.h"
#include "platform/scene/prefab_spawn.h"
#include "platform/shooter/shooter.h"
#include "platform/store/settings_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace rl::test {
namespace {

// Drives the weapon shop through its buttons and judges it by its labels, active flags, log and
// stored keys. The Shop fixture fills the store, loads the scene and runs one frame; tests then
// press buttons by scene path and read the results back. Cash and ownership live in
// store::settings() under Total_Cash and gun0 to gun4, so tests write there to set up a case and
// read there to judge a purchase. Scene changes and the cash label need a frame to run before they
// are checked. The broken-data test skips the fixture and loads small scenes written inline.
constexpr size_t kWeapons = 5;

// The shop loaded over a store holding `keys`, and begun.
struct Shop {
    TestGame g;
    // The keys go into the store before the scene loads, so the shop's own start-up sees them.
    // That start-up sets the visit's cash, so a Total_Cash given here does not survive; a test
    // that needs another amount sets it after construction.
    explicit Shop(const std::vector<std::pair<std::string, int>>& keys = {}) {
        for (auto& [k, v] : keys)
            store::settings().setInt(k, v);
        EXPECT_TRUE(g.engine->scenes().loadNow("Gun_Selection"));
        g.frames(1);
    }
    core::SceneObject& at(const std::string& path) { return g.at(path); }
    game::Gun_Selection& shop() { return *at("Canvas").getComponent<game::Gun_Selection>(); }
    std::string label(const std::string& path) { return at(path).getComponent<ui::Text>()->text; }
    std::string priceLabel() { return label("Canvas/Card/PriceRow/Value"); }
    // Passes on the button's own answer: false means the press was refused, as with Next on a
    // weapon not owned. Tests assert on it where the press itself has to count.
    bool press(const std::string& name) { return at("Canvas/" + name).getComponent<ui::Button>()->press(); }
    bool nextUsable() { return at("Canvas/Next").getComponent<ui::Button>()->interactable; }
    bool dialogOpen() { return at("Canvas/NoCashPanel").activeSelf(); }
    // A key never written reads 0, the same as one written as 0, so a 0 here cannot tell the two
    // apart.
    int stored(const std::string& key) { return store::settings().getInt(key, 0); }
    core::SceneObject& gun(size_t i) { return at("Stand/Turntable/Guns/Gun" + std::to_string(i)); }
    // The one weapon on the stand, or -1 when none or several show.
    int shown() {
        int found = -1;
        for (size_t i = 0; i < kWeapons; ++i)
            if (gun(i).activeSelf()) found = found < 0 ? static_cast<int>(i) : -2;
        return found < 0 ? -1 : found;
    }
    // Browses to weapon `i` with the right arrow.
    void showWeapon(int i) {
        // Arrows wrap, so at most four presses reach any weapon. The bound of five ends the loop
        // even if the index never arrives, and the check below then reports it.
        for (size_t k = 0; k < kWeapons && shop().gun_index != i; ++k)
            press("Right");
        EXPECT_EQ(shop().gun_index, i);
    }
    int price(int i) { return gun(static_cast<size_t>(i)).getComponent<game::Guns_Specification>()->price; }
};

TEST(GunSelection, TheCommittedSceneIsWhatTheGeneratorGives) {
    // The quotes keep a source path with spaces as one shell argument. A nonzero status fails the
    // test, whether the script finds a difference or cannot run at all.
    std::string cmd = std::string("python3 '") + RL_SOURCE_DIR + "/tools/gen_shop.py' --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen_shop.py after changing the shop or the player's weapons";
}

TEST(GunSelection, EveryVisitStartsWith20000OnTheFreeRifleWithItsFigures) {
    // Amounts on both sides of 20000 tell setting from its lookalikes: adding would turn 170 into
    // 20170, and topping up to a minimum would leave 99999 alone.
    for (int before : {0, 170, 99999}) {
        Shop s({{"Total_Cash", before}});
        EXPECT_EQ(s.stored("Total_Cash"), 20000) << "set, not added, to " << before;
        EXPECT_EQ(s.label("Canvas/Cash/Amount"), "20000") << "from the first frame on";
        EXPECT_EQ(s.shop().gun_index, 0);
        EXPECT_EQ(s.shown(), 0);
        EXPECT_EQ(s.priceLabel(), "Un Locked");
        EXPECT_TRUE(s.nextUsable()) << "weapon 0 is free on a fresh install";
        EXPECT_EQ(s.label("Canvas/Card/RoundsRow/Value"), "30");
        EXPECT_EQ(s.label("Canvas/Card/ReloadRow/Value"), "2 Sec");
        EXPECT_EQ(s.label("Canvas/Card/DamageRow/Value"), "20");
        EXPECT_EQ(s.g.log.errors(), std::vector<std::string>{});
    }
}

TEST(GunSelection, ArrowsWrapBothWaysAndEachWeaponShowsItsOwnFigures) {
    // Owning weapon 3 puts an owned weapon between locked ones, so Next and the price label must
    // switch both ways during the walk.
    Shop s({{"gun3", 1}});
    std::vector<int> seen;
    // One press more than there are weapons: five go from 4 down to 0, and the sixth shows the
    // wrap from 0 to 4 again.
    for (size_t k = 0; k < kWeapons + 1; ++k) {
        ASSERT_TRUE(s.press("Left"));
        seen.push_back(s.shop().gun_index);
        EXPECT_EQ(s.shown(), s.shop().gun_index) << "only the current weapon shows";
        bool owned = s.shop().gun_index == 0 || s.shop().gun_index == 3;
        EXPECT_EQ(s.nextUsable(), owned) << s.shop().gun_index;
        EXPECT_EQ(s.priceLabel(), owned ? "Un Locked" : std::to_string(s.price(s.shop().gun_index)));
    }
    EXPECT_EQ(seen, (std::vector<int>{4, 3, 2, 1, 0, 4}));
    s.press("Right");
    EXPECT_EQ(s.shop().gun_index, 0) << "right from the last is the first";
    s.press("Right");
    EXPECT_EQ(s.label("Canvas/Card/ReloadRow/Value"), "1.4 Sec") << "the pistol's reload in general format";

    // An index set from outside the list wraps like one at its end.
    for (auto [from, button, to] : {std::tuple{9, "Right", 0}, {9, "Left", 4}, {-3, "Right", 0}, {-3, "Left", 4}}) {
        s.shop().gun_index = from;
        s.press(button);
        EXPECT_EQ(s.shop().gun_index, to) << from << " " << button;
    }
    // The handler gets its direction as text. The index is 4 from the last round of the loop
    // above, so staying at 4 means the text was ignored.
    s.shop().Button_Click("up");
    EXPECT_EQ(s.shop().gun_index, 4) << "any other text does nothing";
    EXPECT_EQ(s.g.log.errors(), std::vector<std::string>{});
}

TEST(GunSelection, BuyingSpendsTheVisitsCashAndTheNoCashDialogChangesNothing) {
    Shop s;
    // Weapon 0 is free: its buy charges nothing, also while its key was never written.
    s.press("Buy");
    EXPECT_EQ(s.stored("Total_Cash"), 20000);
    // Weapon 0 counts as owned without its key, and buying it does not set the key to 1 either.
    EXPECT_EQ(s.stored("gun0"), 0);

    s.showWeapon(2);
    EXPECT_FALSE(s.nextUsable());
    EXPECT_FALSE(s.press("Next")) << "next is unusable on a weapon not owned";
    ASSERT_TRUE(s.press("Buy"));
    const int left = 20000 - s.price(2);
    EXPECT_EQ(s.stored("Total_Cash"), left);
    EXPECT_EQ(s.stored("gun2"), 1);
    EXPECT_EQ(s.priceLabel(), "Un Locked");
    EXPECT_TRUE(s.nextUsable());
    s.press("Buy");
    EXPECT_EQ(s.stored("Total_Cash"), left) << "an owned weapon is not bought twice";

    // Find a weapon dearer than what is left: the dialog opens, cash and keys stay.
    int dear = -1;
    // Starts at 1 because weapon 0 is free, and skips 2 because it is already owned, so a press on
    // Buy there would never reach the cash check. If several qualify the last is kept; any of them
    // serves.
    for (int i = 1; i < static_cast<int>(kWeapons); ++i)
        if (i != 2 && s.price(i) > left) dear = i;
    ASSERT_GE(dear, 0) << "the prices let a visit run out of cash";
    s.showWeapon(dear);
    s.press("Buy");
    EXPECT_TRUE(s.dialogOpen());
    EXPECT_EQ(s.stored("Total_Cash"), left);
    EXPECT_EQ(s.stored("gun" + std::to_string(dear)), 0);
    EXPECT_FALSE(s.nextUsable());
    // Running frames shows that the shop's per-frame work does not close the dialog again.
    s.g.frames(3);
    EXPECT_TRUE(s.dialogOpen()) << "the dialog stays until it is closed";
    ASSERT_TRUE(s.press("NoCashPanel/Box/NoCashOk"));
    EXPECT_FALSE(s.dialogOpen());

    // Cash equal to the price is enough.
    store::settings().setInt("Total_Cash", s.price(dear));
    s.press("Buy");
    EXPECT_EQ(s.stored("Total_Cash"), 0);
    EXPECT_EQ(s.stored("gun" + std::to_string(dear)), 1);
    EXPECT_FALSE(s.dialogOpen());
    // The label is refreshed as frames run, not by the purchase itself, so one frame passes before
    // it is read.
    s.g.frames(1);
    EXPECT_EQ(s.label("Canvas/Cash/Amount"), "0") << "the label follows the store";
    EXPECT_EQ(s.g.log.errors(), std::vector<std::string>{});
}

TEST(GunSelection, AKeyHoldingAnythingButOneIsNotOwned) {
    // The value 2 catches a test for nonzero in place of a test for exactly 1; weapon 4 is the
    // control that 1 does unlock.
    Shop s({{"gun1", 2}, {"gun4", 1}});
    s.showWeapon(1);
    EXPECT_FALSE(s.nextUsable());
    EXPECT_EQ(s.priceLabel(), std::to_string(s.price(1)));
    s.showWeapon(4);
    EXPECT_TRUE(s.nextUsable());
    EXPECT_EQ(s.priceLabel(), "Un Locked");
}

TEST(GunSelection, NextGoesToLoadingAndBackToTheMenu) {
    {
        Shop s;
        ASSERT_TRUE(s.press("Next"));
        EXPECT_EQ(s.g.engine->scenes().activeName(), "Gun_Selection") << "the load waits for the end of the frame";
        s.g.frames(1);
        EXPECT_EQ(s.g.engine->scenes().activeName(), "Loading");
    }
    Shop s;
    ASSERT_TRUE(s.press("Back"));
    s.g.frames(1);
    EXPECT_EQ(s.g.engine->scenes().activeName(), "MainMenu");
}

TEST(GunSelection, TheFreeVideoButtonSaysNoVideoAndItsPanelCloses) {
    Shop s;
    auto& panel = s.at("Canvas/NoVideoPanel");
    EXPECT_FALSE(panel.activeSelf());
    ASSERT_TRUE(s.press("FreeVideo"));
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_EQ(s.stored("Total_Cash"), 20000) << "no reward without a video";
    ASSERT_TRUE(s.press("NoVideoPanel/Box/NoVideoOk"));
    EXPECT_FALSE(panel.activeSelf());
}

TEST(GunSelection, TheStandTurnsOnScaledTimeAndLogsTheTimeScale) {
    Shop s;
    auto& table = s.at("Stand/Turntable");
    float speed = table.getComponent<game::Rotate_Guns>()->speed;
    ASSERT_GT(speed, 0.0f);
    math::Vec3 f0 = table.transform().forward();
    s.g.frames(60);
    math::Vec3 f1 = table.transform().forward();
    // The angle comes from the dot product of the two forward directions in the ground plane,
    // which holds because the table stays upright. The clamp matters: rounding can push the
    // product just above 1, where acos gives NaN. The result lies between 0 and 180 degrees, so it
    // measures the amount of turn and not its direction.
    float turned = std::acos(std::clamp(f0.x * f1.x + f0.z * f1.z, -1.0f, 1.0f)) * 180.0f / 3.14159265f;
    EXPECT_NEAR(turned, speed * 60 / 60.0f, 0.5f) << "degrees in one second";
    EXPECT_NEAR(table.transform().up().y, 1.0f, 1e-4f) << "about its own up axis only";
    // At least 60, not exactly, because the fixture has already run a frame before these.
    EXPECT_GE(s.g.log.count("time scale : 1"), 60u);

    // At scale 0 frames still run and still log, once each, but the table must hold its heading. A
    // turn driven by unscaled time would fail here.
    s.g.world().setTimeScale(0);
    s.g.frames(10);
    math::Vec3 f2 = table.transform().forward();
    EXPECT_NEAR(f2.x, f1.x, 1e-6f);
    EXPECT_NEAR(f2.z, f1.z, 1e-6f);
    EXPECT_EQ(s.g.log.count("time scale : 0"), 10u);
}

// The stand shows the weapons the player carries in play, in the same order,
// each centred over the turntable's axis.
TEST(GunSelection, TheShopListsThePlayersWeaponsInPlayOrderCentredOnTheStand) {
    Shop s;
    auto& shop = s.shop();
    ASSERT_EQ(shop.guns.size(), kWeapons);
    // The rig is spawned from its own prefab, so the shop's figures are compared with the weapons
    // used in play and not with a second copy of the shop's data. A change to one side alone fails
    // below.
    scene::PrefabSpawnDef def;
    def.prefab = "PlayerRig";
    core::SceneObject* rig = scene::spawnPrefab(s.g.world(), def);
    ASSERT_NE(rig, nullptr) << "the player rig with its weapon list";
    auto* rack = rig->getComponentInChildren<shooter::WeaponRack>();
    ASSERT_NE(rack, nullptr);
    ASSERT_EQ(rack->weapons.size(), kWeapons);
    math::Vec3 axis = s.at("Stand/Turntable").transform().position();
    for (size_t i = 0; i < kWeapons; ++i) {
        SCOPED_TRACE(i);
        shooter::WeaponUnit& unit = *rack->weapons[i];
        auto* spec = shop.guns[i]->getComponent<game::Guns_Specification>();
        ASSERT_NE(spec, nullptr);
        // The shop keeps the round count as a float and the weapon as another type, hence the cast
        // before an exact comparison.
        EXPECT_EQ(spec->bullets, static_cast<float>(unit.magazineSize));
        EXPECT_EQ(spec->reloadTime, unit.reloadTime);
        EXPECT_EQ(spec->damage, unit.damage);
        EXPECT_EQ(spec->price > 0, i > 0) << "weapon 0 alone is free";
        EXPECT_LE(spec->price, 20000) << "a visit's cash buys any single weapon";
        auto* shown = shop.guns[i]->findChild("Model")->getComponent<render::MeshRenderer>();
        EXPECT_EQ(shown->mesh, unit.object().getComponent<render::MeshRenderer>()->mesh);
        // The shop shows one weapon at a time, so each is switched on before it is measured.
        shop.guns[i]->setActive(true);
        mesh::Bounds b = shown->worldBounds();
        math::Vec3 c = (b.min + b.max) * 0.5f;
        float reach = std::max(b.size().x, b.size().z);
        // The tolerance grows with the weapon: for a longer horizontal side of 1.0 the centre may
        // lie 0.08 off the axis. Height is left out here and checked on the next line.
        EXPECT_LT(std::hypot(c.x - axis.x, c.z - axis.z), 0.08f * reach) << shown->mesh;
        EXPECT_GT(b.min.y, axis.y) << "above the turntable";
    }
}

// A phone screen: thumb-sized controls, legible text, nothing under the banner.
TEST(GunSelection, ControlsAreThumbSizedTextLegibleAndTheBannerBandClear) {
    Shop s;
    std::vector<core::SceneObject*> all;
    // A lambda cannot name itself, so it takes itself as its first argument to recurse. It follows
    // children without looking at their active flags, so closed dialogs are measured too.
    auto walk = [&](auto& self, core::SceneObject& o) -> void {
        all.push_back(&o);
        for (auto& c : o.children())
            self(self, *c);
    };
    for (auto& root : s.g.world().roots())
        walk(walk, *root);
    int buttons = 0, texts = 0;
    for (core::SceneObject* o : all) {
        auto* r = o->getComponent<ui::RectTransform>();
        // Objects without a rectangle, such as the 3D stand, have no place in the layout.
        if (!r) continue;
        ui::Rect rect = r->canvasRect();
        bool backdrop = rect.w >= 1280 && rect.h >= 720; // a dialog's dimming layer
        if (!backdrop) {
            // Rectangles are measured from the top, so y plus height is the lower edge. On a
            // canvas 720 high, a limit of 630 keeps the lowest 90 units free; the 0.01 absorbs
            // rounding.
            EXPECT_LE(rect.y + rect.h, 630.0f + 0.01f) << o->path() << " reaches into the banner";
        }
        if (o->getComponent<ui::Button>()) {
            ++buttons;
            EXPECT_GE(rect.h, 84.0f) << o->path();
            EXPECT_GE(rect.w, 84.0f) << o->path();
        }
        if (auto* t = o->getComponent<ui::Text>()) {
            ++texts;
            EXPECT_GE(t->fontSize, 22.0f) << o->path();
        }
    }
    // The eight are Left, Right, Buy, Next, Back, FreeVideo and the OK buttons of the two dialogs.
    // The counts keep the size checks from passing merely because nothing was found.
    EXPECT_EQ(buttons, 8);
    EXPECT_GT(texts, 20);
}

TEST(GunSelection, BrokenSceneDataIsOneClearErrorEachAndTheShopGoesOn) {
    // No weapons at all; then a list whose weapon 1 lacks its figures and weapon 2 is missing.
    TestData data(
        TestData::Files{{"Empty", R"({"name": "Empty", "objects": [{"name": "Canvas", "components": [{"type": "Canvas"},
            {"type": "Gun_Selection"}]}]})"},
                        {"Broken", R"({"name": "Broken", "objects": [
            {"name": "G0", "components": [{"type": "Guns_Specification", "bullets": 30}]},
            {"name": "G1"},
            {"name": "Price", "components": [{"type": "Text"}]},
            {"name": "Next", "components": [{"type": "Button"}]},
            {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "Gun_Selection",
              "guns": ["G0", "G1", null], "price": "Price", "nextBtn": "Next"}]}]})"}});
    {
        TestGame g(data.root());
        ASSERT_TRUE(g.engine->scenes().loadNow("Empty"));
        g.frames(2);
        auto* shop = g.world().find("Canvas")->getComponent<game::Gun_Selection>();
        // Clicks, a purchase and the frames around them all meet the empty list, yet the count
        // below allows a single error for it.
        for (const char* b : {"left", "right", "left"})
            shop->Button_Click(b);
        shop->UnLock_Gun();
        g.frames(2);
        EXPECT_EQ(store::settings().getInt("Total_Cash", 0), 20000) << "the visit's cash is still set";
        auto errors = g.log.errors();
        size_t aboutGuns = std::count_if(errors.begin(), errors.end(),
                                         [](const std::string& e) { return e.find("'guns'") != std::string::npos; });
        EXPECT_EQ(aboutGuns, 1u) << "one error for the empty list, however often it is met";
    }
    TestGame g(data.root());
    ASSERT_TRUE(g.engine->scenes().loadNow("Broken"));
    g.frames(1);
    auto* shop = g.world().find("Canvas")->getComponent<game::Gun_Selection>();
    // Seven steps over three slots go round more than twice, so the bad entries 1 and 2 are each
    // met repeatedly. That is what makes the counts of exactly one below mean something.
    for (int k = 0; k < 7; ++k) {
        shop->Button_Click("right");
        shop->UnLock_Gun();
    }
    EXPECT_EQ(store::settings().getInt("Total_Cash", 0), 20000) << "nothing bought without figures";
    EXPECT_EQ(store::settings().getInt("gun1", 0), 0);
    // Stepping left from the null slot must land on 1: a missing weapon still takes up its index.
    shop->gun_index = 2;
    shop->Button_Click("left");
    EXPECT_EQ(shop->gun_index, 1);
    EXPECT_FALSE(g.world().find("Next")->getComponent<ui::Button>()->interactable) << "price unknown, not owned";
    // Copied after all the clicks, so the counts cover every repeat.
    auto errors = g.log.errors();
    auto count = [&](const std::string& part) {
        return std::count_if(errors.begin(), errors.end(),
                             [&](const std::string& e) { return e.find(part) != std::string::npos; });
    };
    EXPECT_EQ(count("guns[1] (its Guns_Specification)"), 1);
    EXPECT_EQ(count("'guns[2]'"), 1);
    EXPECT_EQ(count("'bullet'"), 1) << "labels the scene left out are reported once";
}

// Esc (the phone's back key) closes an open dialog and stays; with none open it is "< Menu".
TEST(GunSelection, EscapeClosesADialogElseGoesBackToTheMenu) {
    for (const char* dialog : {"NoCashPanel", "NoVideoPanel", ""}) {
        SCOPED_TRACE(dialog);
        Shop s;
        const std::string d = dialog;
        if (d == "NoCashPanel") {
            s.showWeapon(2);
            // Lowered after the shop has set the visit's 20000, which would otherwise pay for
            // weapon 2 and leave the dialog closed.
            store::settings().setInt("Total_Cash", 10);
            ASSERT_TRUE(s.press("Buy"));
        }
        if (d == "NoVideoPanel") {
            ASSERT_TRUE(s.press("FreeVideo"));
        }
        if (!d.empty()) {
            ASSERT_TRUE(s.at("Canvas/" + d).activeSelf());
        }
        // 27 is the key code of Esc. It is pressed only once the dialog is known to be open, so
        // the closed panel below is the key's doing.
        input::TouchInput::pressKey(27);
        s.g.frames(2);
        if (d.empty()) {
            EXPECT_EQ(s.g.engine->scenes().activeName(), "MainMenu");
            // With no dialog named there is no panel to look up, and the shop scene has already
            // been left.
            continue;
        }
        EXPECT_FALSE(s.at("Canvas/" + d).activeSelf());
        EXPECT_EQ(s.g.engine->scenes().activeName(), "Gun_Selection");
        EXPECT_EQ(s.stored("gun2"), 0) << "closing the dialog buys nothing";
    }
}

} // namespace
} // namespace rl::test
