// The HUD of the gameplay scene: it keeps clear of the top banner and of the
// touch buttons, and it tells the player what is going on (the objective
// line, the kill feed, the briefing, why a run failed, what a win paid).
#include "main/window_adverts.h"
#include "frontend/settings_panel.h"
#include "mission/game_manager.h"
#include "mission/objectives.h"
#include "support/mission_fixture.h"
#include "support/test_game.h"
#include "view/player_hud.h"

#include "platform/input/input.h"
#include "platform/minimap/minimap.h"
#include "platform/shooter/shooter.h"
#include "platform/store/settings_store.h"
#include "progress/game_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rl::test {
namespace {

using game::GameManager;

bool overlaps(const ui::Rect& a, const ui::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::string pathOf(const core::SceneObject& o) {
    std::string p = o.name;
    for (const core::SceneObject* q = o.parent(); q; q = q->parent())
        p = q->name + "/" + p;
    return p;
}

// Every widget that shows something or takes a press (active or not: each
// shows at some point), except backdrops that span the whole canvas width
// (panels, the fade, the damage edge's top band), which lie under or over
// everything by design.
std::vector<std::pair<std::string, ui::Rect>> controls(core::World& world) {
    std::vector<std::pair<std::string, ui::Rect>> out;
    for (ui::RectTransform* rt : world.findComponents<ui::RectTransform>(true)) {
        const core::SceneObject& o = rt->object();
        // Images that neither take the pointer nor fill (the scope's mask, the hit markers) are
        // decoration; bars, buttons, labels and the map are controls.
        const ui::Image* img = o.getComponent<ui::Image>();
        const bool control = o.getComponent<ui::Text>() || o.getComponent<ui::Button>() ||
                             o.getComponent<minimap::MinimapView>() ||
                             (img && (img->raycastTarget || img->fillMethod != ui::Image::Fill::None));
        if (!control) continue;
        const ui::Rect r = rt->canvasRect();
        if (r.w >= main::kReferenceWidth - 0.01f) continue;
        out.emplace_back(pathOf(o), r);
    }
    return out;
}

ui::Rect banner(ImVec2 display) {
    const adnetwork::AdScreen phone{};
    return main::bannerOnCanvas(display, math::Vec2(static_cast<float>(phone.bannerWidth),
                                                    static_cast<float>(phone.bannerHeight)));
}

const ImVec2 kDisplays[] = {ImVec2(1280, 720), ImVec2(1440, 720)};

TEST(Banner, IsAPhoneBannerAtTheTopCentreOfTheScreen) {
    // 320 x 50 dp on a phone 400 dp high: 576 x 90 canvas units on 16:9 and 2:1 alike.
    for (ImVec2 d : kDisplays) {
        const ui::Rect b = banner(d);
        EXPECT_NEAR(b.w, 576.0f, 0.01f) << d.x;
        EXPECT_NEAR(b.h, 90.0f, 0.01f) << d.x;
        EXPECT_NEAR(b.x + b.w * 0.5f, 640.0f, 0.01f) << d.x;
        EXPECT_NEAR(b.y + b.h, 720.0f, 0.01f) << d.x;
    }
    // On the 2:1 screen it sits at the top centre of the window, in pixels.
    auto [min, max] = main::bannerOnScreen(ImVec2(1440, 720), math::Vec2(320, 50));
    EXPECT_FLOAT_EQ(min.x, 432.0f);
    EXPECT_FLOAT_EQ(max.x, 1008.0f);
    EXPECT_FLOAT_EQ(min.y, 0.0f);
    EXPECT_FLOAT_EQ(max.y, 90.0f);
    // A screen narrower than the banner keeps it inside; no size, no banner.
    auto [nmin, nmax] = main::bannerOnScreen(ImVec2(300, 720), math::Vec2(320, 50));
    EXPECT_GE(nmin.x, 0.0f);
    EXPECT_LE(nmax.x, 300.0f);
    auto [zmin, zmax] = main::bannerOnScreen(ImVec2(1280, 720), math::Vec2(320, 0));
    EXPECT_EQ(zmax.y - zmin.y, 0.0f);
}

// A kill mission, truck missions with their own canvas (zone, bomb, flesh),
// the shop and the main menu, at 16:9 and at 2:1.
TEST(HudLayout, NoControlOfAnyCanvasLiesUnderTheBanner) {
    struct Case {
        const char* scene;
        int mission;
    };
    for (Case c : {Case{"GamePlay", 1}, Case{"GamePlay", 2}, Case{"GamePlay", 5}, Case{"GamePlay", 8},
                   Case{"Gun_Selection", 1}, Case{"MainMenu", 1}}) {
        TestGame game;
        store::settings().setInt("_Level", c.mission);
        ASSERT_TRUE(game.engine->scenes().loadNow(c.scene));
        game.frames(2); // the HUD makes its markers and edge at onBegin
        const auto widgets = controls(game.world());
        if (std::string(c.scene) == "GamePlay") {
            // Every level's canvas is in the scene, active or not: the truck missions' own are checked too.
            const std::string own = "Levels/L" + std::to_string(c.mission) + "/TruckHud/";
            const bool truck = std::any_of(widgets.begin(), widgets.end(),
                                           [&](const auto& w) { return w.first.rfind(own, 0) == 0; });
            EXPECT_EQ(truck, c.mission != 1) << "mission " << c.mission << ": its truck's canvas";
        }
        ASSERT_GT(widgets.size(), 5u);
        for (ImVec2 d : kDisplays)
            for (const auto& [path, rect] : widgets)
                EXPECT_FALSE(overlaps(rect, banner(d)))
                    << c.scene << " mission " << c.mission << " at " << d.x << "x" << d.y << ": " << path << " at ("
                    << rect.x << ", " << rect.y << ", " << rect.w << " x " << rect.h << ")";
    }
}

// The settings screen, where the main menu and the pause panel open it: every
// control a thumb's size, text legible, nothing in the banner's band (only the
// screen's own backdrops span the canvas).
TEST(HudLayout, TheSettingsScreenIsThumbSizedLegibleAndClearOfTheBanner) {
    struct Case {
        const char* scene;
        const char* panel;
    };
    for (Case c : {Case{"MainMenu", "Canvas/SettingsPanel"}, Case{"GamePlay", "HUD/SettingsPanel"}}) {
        SCOPED_TRACE(c.scene);
        TestGame game;
        store::settings().setInt("_Level", 1);
        ASSERT_TRUE(game.engine->scenes().loadNow(c.scene));
        core::SceneObject& panel = game.at(c.panel);
        panel.getComponent<game::SettingsPanel>()->Open();
        game.frames(1);
        std::vector<ui::RectTransform*> rects;
        panel.getComponentsInChildren(rects, true); // every tab and page, shown or not
        int buttons = 0, texts = 0;
        for (ui::RectTransform* rt : rects) {
            const core::SceneObject& o = rt->object();
            const std::string path = pathOf(o);
            const ui::Rect r = rt->canvasRect();
            const bool backdrop = r.w >= main::kReferenceWidth - 0.01f && r.h >= 720 - 0.01f;
            if (!backdrop) {
                EXPECT_LE(r.y + r.h, 630.0f + 0.01f) << path << " reaches into the banner's band";
                for (ImVec2 d : kDisplays)
                    EXPECT_FALSE(overlaps(r, banner(d))) << path << " at " << d.x;
            }
            if (o.getComponent<ui::Button>()) {
                ++buttons;
                EXPECT_GE(r.h, 84.0f) << path;
                EXPECT_GE(r.w, 84.0f) << path;
            }
            if (const ui::Text* t = o.getComponent<ui::Text>()) {
                ++texts;
                EXPECT_GE(t->fontSize, 22.0f) << path;
            }
        }
        // Tabs, back, reset, the pager, the dialog, each option's buttons, each key's row.
        EXPECT_GT(buttons, static_cast<int>(game::keyActions().size() + game::settingsTable().size()));
        EXPECT_GT(texts, buttons);
    }
}

// Every button of a mission (the pause corner, the panels, the truck's switch,
// the dialogs) takes a thumb, and the buttons of one screen never overlap.
TEST(HudLayout, EveryMissionButtonIsThumbSizedAndApartFromItsNeighbours) {
    TestGame game;
    store::settings().setInt("_Level", 2); // a truck mission: its switch is there too
    ASSERT_TRUE(game.engine->scenes().loadNow("GamePlay"));
    game.frames(1);
    std::vector<std::pair<std::string, ui::Rect>> buttons;
    for (ui::Button* b : game.world().findComponents<ui::Button>(true)) {
        const std::string path = pathOf(b->object());
        const ui::Rect r = b->object().getComponent<ui::RectTransform>()->canvasRect();
        EXPECT_GE(r.h, 84.0f) << path;
        EXPECT_GE(r.w, 84.0f) << path;
        buttons.emplace_back(path, r);
    }
    ASSERT_GT(buttons.size(), 10u);
    auto screen = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
    for (size_t i = 0; i < buttons.size(); ++i) {
        for (size_t j = i + 1; j < buttons.size(); ++j) {
            if (screen(buttons[i].first) != screen(buttons[j].first) || buttons[i].first == buttons[j].first) continue;
            EXPECT_FALSE(overlaps(buttons[i].second, buttons[j].second))
                << buttons[i].first << " and " << buttons[j].first;
        }
    }
}

bool coversButton(const ui::Rect& r, const input::TouchPad::Button& b) {
    const float slack = input::TouchPad::kHitSlack;
    if (b.size.x > 0 && b.size.y > 0)
        return overlaps(r, ui::Rect{b.centre.x - b.size.x * 0.5f - slack, b.centre.y - b.size.y * 0.5f - slack,
                                    b.size.x + 2 * slack, b.size.y + 2 * slack});
    const float nx = std::clamp(b.centre.x, r.x, r.x + r.w), ny = std::clamp(b.centre.y, r.y, r.y + r.h);
    return glm::length(math::Vec2(nx, ny) - b.centre) < b.radius + slack;
}

// The labels stay off the touch buttons: the on-foot ones (the weapon's name
// and rounds among them) off FIRE and its neighbours, the rest off both layouts.
TEST(HudLayout, NoLabelLiesOnATouchButton) {
    TestGame game;
    store::settings().setInt("_Level", 2);
    ASSERT_TRUE(game.engine->scenes().loadNow("GamePlay"));
    game.frames(1);
    const input::TouchPad onFoot(input::TouchPad::Layout::OnFoot), driving(input::TouchPad::Layout::Driving);
    int checked = 0;
    for (ui::Text* t : game.world().findComponents<ui::Text>(true)) {
        const std::string path = pathOf(t->object());
        const bool inPlay = path.rfind("HUD/InPlay/", 0) == 0 || path.find("/TruckHud/") != std::string::npos;
        if (!inPlay) continue;
        const bool footOnly = path.find("/OnFoot/") != std::string::npos || path.find("/GetIn/") != std::string::npos;
        const bool driveOnly = path.find("/Driving/") != std::string::npos;
        const ui::Rect r = t->object().getComponent<ui::RectTransform>()->canvasRect();
        ++checked;
        if (!driveOnly) {
            for (const auto& b : onFoot.buttons())
                EXPECT_FALSE(coversButton(r, b)) << path << " covers " << b.label;
        }
        if (!footOnly) {
            for (const auto& b : driving.buttons())
                EXPECT_FALSE(coversButton(r, b)) << path << " covers " << b.label;
        }
    }
    EXPECT_GE(checked, 8);
}

struct HudReadout : MissionFixture {
    std::string text(const std::string& path) {
        core::SceneObject* o = game->world().find(path);
        return o && o->getComponent<ui::Text>() ? o->getComponent<ui::Text>()->text : "<missing " + path + ">";
    }
    core::SceneObject* level(int mission) { return game->world().find("Levels/L" + std::to_string(mission)); }
    void walkInto(core::SceneObject* o) {
        shooter::teleportPlayer(game->world(), o->transform().position() + math::Vec3(0, 0.1f, 0));
        game->frames(3);
    }
    void kill(int mission, int i) {
        level(mission)
            ->findChild("Enemy" + std::to_string(i))
            ->getComponent<shooter::DamageReceiver>()
            ->applyDamage(1000);
    }
    int metres(const std::string& line) {
        const size_t sp = line.rfind(' ', line.size() - 3);
        return std::stoi(line.substr(sp + 1));
    }
};

// Each way a run fails names its cause; the first end decides it, and the
// numbered log line still comes right before "Game Over".
TEST_F(HudReadout, TheFailurePanelNamesTheCause) {
    struct Case {
        int mission;
        const char* line;
        const char* cause;
    };
    for (Case c : {Case{3, "4", "You fell"}, Case{4, "3", "You were killed"}, Case{2, "1", "Your truck was destroyed"},
                   Case{21, "2", "Time ran out"}}) {
        start(c.mission);
        EXPECT_EQ(text("HUD/FailedPanel/Cause"), "");
        const std::string line = c.line;
        if (line == "4") walkInto(level(3)->findChild("Ravine"));
        if (line == "3") {
            game->world().findComponent<shooter::PlayerVitals>()->hitPoints = 80;
            game->run(3.1);
        }
        if (line == "1") gm->DamagingCar(1);
        if (line == "2") {
            level(21)->findChild("HunterSource")->setActive(false);
            game->run(121);
        }
        ASSERT_TRUE(gm->isFinished) << c.cause;
        EXPECT_EQ(text("HUD/FailedPanel/Cause"), c.cause);
        EXPECT_TRUE(game->world().find("HUD/FailedPanel")->activeSelf());
        const auto lines = game->log.lines();
        auto over = std::find(lines.begin(), lines.end(), "Game Over");
        ASSERT_NE(over, lines.end());
        ASSERT_NE(over, lines.begin());
        EXPECT_EQ(*(over - 1), c.line) << c.cause;
        EXPECT_EQ(game->log.count("Game Over"), 1u);
        // A later end is ignored, its cause too.
        gm->DamagingCar(2);
        EXPECT_EQ(text("HUD/FailedPanel/Cause"), c.cause);
    }
}

TEST_F(HudReadout, TheSuccessPanelShowsTheCashEarnedAndTheTotal) {
    start(14); // 70 x 14 + 100 = 1080
    store::settings().setInt("Total_Cash", 500);
    for (int i = 1; i <= 5; ++i)
        kill(14, i);
    game->run(3.2);
    ASSERT_TRUE(gm->isLC);
    EXPECT_EQ(text("HUD/SuccessPanel/CashEarned"), "Cash earned: +1080");
    EXPECT_EQ(text("HUD/SuccessPanel/CashTotal"), "Total: 1580");
    // The bonus taken on the success screen adds to both.
    gm->Show_RewardWindow_MissionComplete();
    const int bonus = gm->cur_reward;
    gm->Ok_Reward_Mission();
    EXPECT_EQ(text("HUD/SuccessPanel/CashEarned"), "Cash earned: +" + std::to_string(1080 + bonus));
    EXPECT_EQ(text("HUD/SuccessPanel/CashTotal"), "Total: " + std::to_string(1580 + bonus));
}

TEST_F(HudReadout, TheObjectiveLineFollowsTheMission) {
    const std::string line = "HUD/InPlay/ObjectiveLine";
    start(14); // 5 kills
    EXPECT_EQ(text(line), "Kills 0/5");
    kill(14, 1);
    kill(14, 2);
    game->frames(1);
    EXPECT_EQ(text(line), "Kills 2/5");

    start(5); // bomb: every enemy, then two places, then the safe point
    int enemies = 0;
    while (level(5)->findChild("Enemy" + std::to_string(enemies + 1)))
        ++enemies;
    EXPECT_EQ(text(line), "Kills 0/" + std::to_string(enemies));
    for (int i = 1; i <= enemies; ++i)
        kill(5, i);
    game->frames(1);
    EXPECT_EQ(text(line), "Bombs 0/2");
    walkInto(level(5)->findChild("BombPoint1"));
    EXPECT_EQ(text(line).rfind("Bombs 1/2  Safe point ", 0), 0u) << text(line);

    start(2); // zone: the metres shrink as the player walks up
    const int far = metres(text(line));
    EXPECT_EQ(text(line).rfind("Zone ", 0), 0u) << text(line);
    EXPECT_GT(far, 30);
    core::SceneObject* zone = level(2)->findChild("Zone");
    shooter::teleportPlayer(game->world(), zone->transform().position() + math::Vec3(0, 0.1f, -20));
    game->frames(2);
    EXPECT_NEAR(metres(text(line)), 20, 1);

    start(8); // flesh: the target first, then the zone
    EXPECT_EQ(text(line).rfind("Target ", 0), 0u) << text(line);
    level(8)->findChild("Setup1/Decoy")->getComponent<shooter::DamageReceiver>()->applyDamage(1000);
    game->run(1.5);
    EXPECT_EQ(text(line).rfind("Zone ", 0), 0u) << text(line);
    EXPECT_TRUE(game->log.errors().empty()) << game->log.errors()[0];
}

TEST_F(HudReadout, TheKillFeedShowsTheLastThreeKillsAndFades) {
    start(1);
    auto* rack = game->world().findComponent<shooter::WeaponRack>();
    auto* hud = game->world().findComponent<game::PlayerHud>();
    ASSERT_TRUE(rack && hud);
    const std::string feed = "HUD/InPlay/KillFeed/Line";
    rack->kills += 1;
    game->frames(1);
    EXPECT_EQ(text(feed + "1"), "Enemy down");
    EXPECT_EQ(text(feed + "2"), "");
    game->run(1);
    rack->kills += 3; // more at once than the feed holds
    game->frames(1);
    ASSERT_EQ(hud->killFeedLines.size(), 3u);
    EXPECT_EQ(text(feed + "3"), "Enemy down");
    EXPECT_LT(hud->killFeedLines[0].age, 0.1f) << "the newest on top";
    game->run(3.5); // the newest is in its last second: fading
    const float alpha = game->world().find(feed + "1")->getComponent<ui::Text>()->color.a;
    EXPECT_GT(alpha, 0.0f);
    EXPECT_LT(alpha, 1.0f);
    game->run(1);
    EXPECT_TRUE(hud->killFeedLines.empty());
    EXPECT_EQ(text(feed + "1"), "");
}

// The briefing reads from the first frame (over the wait cover) and stays
// its 7 seconds for a player who stands still; one who walks off once it has
// been up 4.5 seconds takes it away.
TEST_F(HudReadout, TheBriefingIsReadableAndGoesWhenThePlayerMovesOn) {
    start(1);
    core::SceneObject* hud = game->world().find("HUD");
    auto index = [&](const char* name) {
        const auto& ch = hud->children();
        return std::find_if(ch.begin(), ch.end(), [&](const auto& c) { return c->name == name; }) - ch.begin();
    };
    EXPECT_GT(index("Briefing"), index("WaitCover")) << "drawn over the wait cover";
    EXPECT_LT(index("Briefing"), index("PausePanel")) << "under the panels and their buttons";
    core::SceneObject* briefing = game->world().find("HUD/Briefing");
    game->run(4);
    EXPECT_TRUE(briefing->activeSelf());
    game->run(2.5);
    EXPECT_TRUE(briefing->activeSelf()) << "standing still: up to its 7 s";
    game->run(0.6);
    EXPECT_FALSE(briefing->activeSelf());

    start(1);
    briefing = game->world().find("HUD/Briefing");
    auto* player = game->world().findComponent<shooter::PlayerVitals>();
    const math::Vec3 at = player->transform().position();
    game->run(2);
    shooter::teleportPlayer(game->world(), at + math::Vec3(2, 0.1f, 0));
    game->run(2);
    EXPECT_TRUE(briefing->activeSelf()) << "moving early leaves it up";
    game->run(0.7);
    EXPECT_FALSE(briefing->activeSelf()) << "gone once read and walked off";
}

} // namespace
} // namespace rl::test
