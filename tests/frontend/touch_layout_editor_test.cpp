// The touch layout editor: its prefab, its bar's buttons, the stored result,
// Escape, and a paused mission under it.
#include "frontend/touch_layout_editor.h"
#include "support/test_game.h"

#include "platform/input/input.h"
#include "platform/scene/prefab_spawn.h"
#include "platform/store/settings_store.h"
#include "progress/game_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace rl::test {
namespace {

using game::TouchLayoutEditor;
using input::TouchPad;

// Each test gets its own game with the editor prefab freshly spawned in it. root and editor are
// plain pointers into that game's world, so they are good only while game lives.
struct EditorTest : ::testing::Test {
    TestGame game;
    core::SceneObject* root = nullptr;
    TouchLayoutEditor* editor = nullptr;

    void SetUp() override {
        scene::PrefabSpawnDef def;
        def.prefab = "TouchLayoutEditor";
        def.dataRoot = repoData();
        root = scene::spawnPrefab(game.world(), def);
        ASSERT_NE(root, nullptr);
        editor = root->getComponent<TouchLayoutEditor>();
        ASSERT_NE(editor, nullptr);
        game.frames(1);
    }
    // Presses a bar button as a tap on it would.
    void tap(const std::string& name) {
        // The ASSERT lines leave only this helper, not the calling test, so the test runs on after
        // a failed tap. press() must also return true, so every tap checks that the button accepts
        // presses at that moment.
        core::SceneObject* o = game.world().find("TouchLayoutEditor/Bar/" + name);
        ASSERT_NE(o, nullptr) << name;
        ASSERT_TRUE(o->getComponent<ui::Button>()->press()) << name;
    }
    const TouchPad::Button& shown(const std::string& label) {
        for (const auto& b : editor->pad().buttons())
            if (b.label == label) return b;
        // A reference has to be returned even when no label matches, so the failure is recorded
        // and the first button stands in.
        ADD_FAILURE() << label;
        return editor->pad().buttons().front();
    }
    // -1 marks a key that was never written, which tells it apart from a stored 0.
    int stored(const std::string& key) { return store::settings().getInt(key, -1); }
};

TEST_F(EditorTest, OpensOnTheStoredLayoutAndDoneStoresTheEdits) {
    EXPECT_FALSE(root->activeSelf()) << "hidden until opened";
    // The keys go in before Open(), which has to pick them up for RELOAD to show at (700, 300).
    store::settings().setInt("touch_foot_reload_x", 700);
    store::settings().setInt("touch_foot_reload_y", 300);
    editor->Open();
    EXPECT_TRUE(root->activeInHierarchy());
    EXPECT_TRUE(editor->pad().editing());
    EXPECT_EQ(shown("RELOAD").centre, math::Vec2(700, 300));

    // A finger drags AIM, the bar makes it bigger, mirrors and fades the controls.
    const math::Vec2 aim = shown("AIM").centre;
    // The finger lands on the centre, so the button moves by the full offset: from (1000, 95) to
    // (600, 395). The press also selects AIM, which is why the Bigger taps below act on it.
    editor->pad().press(1, aim);
    editor->pad().move(1, aim + math::Vec2(-400, 300));
    editor->pad().release(1);
    tap("Bigger");
    tap("Bigger");
    // Each tap adds 10% of the shipped radius of 44, so two taps give 120%, or 52.8.
    EXPECT_FLOAT_EQ(shown("AIM").radius, 44.0f * 1.2f);
    editor->Open(); // again while open: the edits stay
    EXPECT_FLOAT_EQ(shown("AIM").radius, 44.0f * 1.2f);
    // The radius can be read straight after a tap, but the status line is read only once a frame
    // has run.
    game.frames(1);
    EXPECT_EQ(editor->status->text, "ON FOOT   opacity 70%\nAIM 120%");
    tap("Fainter");
    tap("Fainter");
    tap("Mirror");
    EXPECT_FALSE(editor->pad().stickOnLeft());
    // Mirroring flips x about the pad's width and leaves y alone. Only the shown position changes:
    // the stored x checked below is still 600.
    EXPECT_EQ(shown("AIM").centre, math::Vec2(TouchPad::kWidth - 600, 395));

    // The driving layout is edited on its own.
    tap("Switch");
    EXPECT_TRUE(editor->editingDriving());
    game.frames(1);
    EXPECT_EQ(game.world().find("TouchLayoutEditor/Bar/Switch/Text")->getComponent<ui::Text>()->text, "ON FOOT");
    // Selecting by name needs no touch on the pad. One Smaller tap then takes gas from 100% to
    // 90%, while AIM in the other layout keeps its 120%.
    editor->Select("gas");
    tap("Smaller");

    tap("Done");
    EXPECT_FALSE(root->activeSelf());
    EXPECT_EQ(stored("touch_foot_aim_x"), 600) << "right-handed, as placed before the mirror";
    EXPECT_EQ(stored("touch_foot_aim_y"), 395);
    EXPECT_EQ(stored("touch_foot_aim_size"), 120);
    EXPECT_EQ(stored("touch_foot_reload_x"), 700);
    EXPECT_EQ(stored("touch_drive_gas_size"), 90);
    EXPECT_EQ(stored("touch_foot_fire_x"), -1) << "an untouched button writes nothing";
    // Two Fainter taps of 10 points each, down from 70.
    EXPECT_EQ(game::setting(game::Setting::TouchOpacity), 50);
    EXPECT_EQ(game::setting(game::Setting::LeftHanded), 1);

    // Reset puts the edited layout back as shipped (the other keeps its edits), and Done stores it.
    editor->Open();
    // Done was tapped with the driving layout showing, yet the editor is back on the on-foot one:
    // the Reset below changes AIM and RELOAD but not gas.
    EXPECT_EQ(shown("AIM").radius, 44.0f * 1.2f);
    tap("Reset");
    EXPECT_EQ(shown("AIM").radius, 44.0f);
    tap("Done");
    // After a reset the shipped numbers themselves are written over the old values, RELOAD's 700
    // included. The keys are not removed, or these would read -1.
    EXPECT_EQ(stored("touch_foot_aim_x"), 1000);
    EXPECT_EQ(stored("touch_foot_aim_size"), 100);
    EXPECT_EQ(stored("touch_foot_reload_x"), 985);
    EXPECT_EQ(stored("touch_drive_gas_size"), 90);
    EXPECT_EQ(game::setting(game::Setting::LeftHanded), 1) << "reset leaves the handedness alone";
}

TEST_F(EditorTest, EscapeClosesItOverAPausedMission) {
    // With game time stopped, the editor still has to answer taps and the key, as frames keep
    // running.
    game.world().setTimeScale(0);
    editor->Open();
    editor->Select("JUMP");
    tap("Bigger");
    tap("MoveBar");
    EXPECT_EQ(editor->bar->anchoredPosition, editor->barDown);
    input::TouchInput::pressKey(27);
    game.frames(2);
    EXPECT_FALSE(root->activeSelf());
    // Escape stores the edits just as Done does: one Bigger tap gives 110.
    EXPECT_EQ(stored("touch_foot_jump_size"), 110);
}

TEST_F(EditorTest, SizesStopAtTheirRangeAndAnUnknownButtonIsOneError) {
    editor->Open();
    tap("Bigger"); // nothing selected: nothing happens
    // The layout lists only buttons that were edited, so an empty map shows that the tap changed
    // nothing.
    EXPECT_TRUE(editor->pad().touchLayout().buttons.empty());
    // The recorder starts after Open(), so it counts only what Select logs.
    LogRecorder log;
    editor->Select("NOSUCH");
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(editor->pad().selected(), -1);
    editor->Select("view");
    // Four taps reach 0.6 from 1.0; the other eight push against the stop and must change nothing.
    for (int i = 0; i < 12; ++i)
        tap("Smaller");
    EXPECT_FLOAT_EQ(editor->pad().touchLayout().buttons.at("view").size, 0.6f);
    // From 0.6 it takes ten taps to reach 1.6, so the last four test the upper stop.
    for (int i = 0; i < 14; ++i)
        tap("Bigger");
    EXPECT_FLOAT_EQ(editor->pad().touchLayout().buttons.at("view").size, 1.6f);
    // Opacity starts at 0.7 and is full after three taps. Going down, eight taps reach 0.2 and
    // four more must leave it there.
    for (int i = 0; i < 12; ++i)
        tap("Bolder");
    EXPECT_FLOAT_EQ(editor->pad().opacity(), 1.0f);
    for (int i = 0; i < 12; ++i)
        tap("Fainter");
    EXPECT_FLOAT_EQ(editor->pad().opacity(), 0.2f);
}

// Thumb-sized, legible, under the banner and off both layouts' buttons, in either of the bar's places.
TEST_F(EditorTest, TheBarKeepsToThePhoneRules) {
    editor->Open();
    // These are fresh pads with the shipped positions, apart from the editor's own pad.
    const input::TouchPad foot(TouchPad::Layout::OnFoot), drive(TouchPad::Layout::Driving);
    int buttons = 0;
    for (int place = 0; place < 2; ++place) {
        std::vector<ui::Button*> all;
        root->getComponentsInChildren(all);
        for (ui::Button* b : all) {
            const ui::Rect r = b->object().getComponent<ui::RectTransform>()->canvasRect();
            const std::string name = b->object().name;
            EXPECT_GE(r.h, 84.0f) << name;
            EXPECT_LE(r.y + r.h, TouchPad::kHeight - TouchPad::kBannerBand) << name;
            EXPECT_GE(r.y, 0.0f) << name;
            ASSERT_NE(b->label(), nullptr) << name;
            EXPECT_GE(b->label()->fontSize, 22.0f) << name;
            for (const TouchPad* pad : {&foot, &drive})
                for (const auto& c : pad->buttons()) {
                    // A button with a size is a rectangle; one without is round and is measured by
                    // the square around its circle.
                    const math::Vec2 half = c.size.x > 0 ? c.size * 0.5f : math::Vec2(c.radius);
                    // Two boxes are apart when a gap separates them on at least one axis. The
                    // comparisons are strict, so touching edges count as covering.
                    const bool apart = c.centre.x + half.x < r.x || c.centre.x - half.x > r.x + r.w ||
                                       c.centre.y + half.y < r.y || c.centre.y - half.y > r.y + r.h;
                    EXPECT_TRUE(apart) << name << " covers " << c.label;
                }
            ++buttons;
        }
        // Moves the bar to its other place for the second pass.
        tap("MoveBar");
    }
    // Nine buttons, each measured in both places. A button added to the bar must be counted here
    // too.
    EXPECT_EQ(buttons, 2 * 9);
}

TEST(TouchLayoutEditorPrefab, MatchesItsGenerator) {
    // The path is in single quotes so that a source folder with spaces still works. The
    // generator's exit status decides the test.
    std::string cmd = std::string("python3 '") + RL_SOURCE_DIR + "/tools/gen_touch_editor.py' --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen_touch_editor.py after changing the editor's layout";
}

} // namespace
} // namespace rl::test
