// The settings screen over the main menu and over a paused mission: its rows
// follow the store, - / + stop at the ends, keys are taken by capture (Esc
// cancels, refused keys say so, a taken key swaps), the reset asks first, and
// Back or Esc close it without touching what lies under it.
#include "frontend/settings_panel.h"
#include "frontend/touch_layout_editor.h"
#include "mission/game_manager.h"
#include "support/test_game.h"

#include "platform/input/input.h"
#include "platform/store/settings_store.h"
#include "progress/game_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace rl::test {
namespace {

using game::Setting;
using game::SettingsPanel;
using input::TouchInput;

// Works the settings screen through its buttons and keys, then compares its texts, the stored
// options and bindings, and the screen or pause beneath it. Screen loads a scene and finds parts
// by a path below the panel's root, which differs between the main menu and the mission.
// PausedMission goes further and leaves the panel open over a pause, so its tests can follow who
// takes Esc: a key capture first, then the layout editor or reset question, then the settings,
// then what lies under them. The last test runs the same components on a scene with broken data.
const std::string kPanel = "Canvas/SettingsPanel";

struct Screen {
    TestGame g;
    std::string root;
    explicit Screen(const std::string& scene = "MainMenu", const std::string& panel = kPanel) : root(panel) {
        // Stored before the load, so that GamePlay has a mission to start when a test asks for
        // that scene.
        store::settings().setInt("_Level", 2);
        EXPECT_TRUE(g.engine->scenes().loadNow(scene));
        g.frames(1);
    }
    core::SceneObject& at(const std::string& path) { return g.at(path); }
    SettingsPanel& panel() { return *at(root).getComponent<SettingsPanel>(); }
    // Looks through the parents too, so a panel below a hidden object counts as closed.
    bool open() { return at(root).activeInHierarchy(); }
    // A press as on screen; one that does nothing (the button hidden or unusable) fails the test.
    bool press(const std::string& path) {
        const bool ran = at(root + "/" + path).getComponent<ui::Button>()->press();
        EXPECT_TRUE(ran) << path << " did not take the press";
        return ran;
    }
    std::string text(const std::string& path) { return at(root + "/" + path).getComponent<ui::Text>()->text; }
    bool usable(const std::string& path) { return at(root + "/" + path).getComponent<ui::Button>()->interactable; }
    void openScreen() {
        panel().Open();
        g.frames(1);
    }
    // Steps two frames, so checks made after it see the outcome. A test that has to look at the
    // very frame of the key calls pressKey and steps one.
    void key(int code) {
        TouchInput::pressKey(code);
        g.frames(2);
    }
    // Searches the three key pages and returns the path below root, the form press() and text()
    // take. It goes by object, not visibility, so it works with the screen closed or on another
    // page.
    std::string keyRow(const std::string& id) {
        for (int p = 0; p < 3; ++p)
            if (g.world().find(root + "/Pages/Keys/Page" + std::to_string(p) + "/Key_" + id))
                return "Pages/Keys/Page" + std::to_string(p) + "/Key_" + id;
        // This records the failure without stopping the test; the empty path then goes back to the
        // caller.
        ADD_FAILURE() << "no row for " << id;
        return "";
    }
};

TEST(SettingsPanel, TheCommittedPrefabIsWhatTheGeneratorGives) {
    // Same check as for the menu scene: the script must exit with 0, and a missing python3 fails
    // it too.
    std::string cmd = std::string("python3 '") + RL_SOURCE_DIR + "/tools/gen_settings.py' --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen_settings.py after changing the options or the layout";
}

// Each option and each action has exactly one row, in both scenes that open the screen.
TEST(SettingsPanel, EveryOptionAndEveryActionHasOneRow) {
    for (auto [scene, root] :
         {std::pair{"MainMenu", kPanel}, std::pair{"GamePlay", std::string("HUD/SettingsPanel")}}) {
        SCOPED_TRACE(scene);
        Screen s(scene, root);
        // Multisets keep duplicates, so an option with two rows gives a count of 2 where a set
        // would hide it.
        std::multiset<std::string> options, actions;
        std::vector<game::SettingRow*> rows;
        // The true takes in inactive objects; the panel is closed here, so its rows would not be
        // found otherwise.
        s.at(root).getComponentsInChildren(rows, true);
        for (auto* r : rows)
            options.insert(r->key);
        std::vector<game::KeyBindingRow*> keys;
        s.at(root).getComponentsInChildren(keys, true);
        for (auto* r : keys)
            actions.insert(r->action);
        for (const game::SettingInfo& i : game::settingsTable())
            EXPECT_EQ(options.count(i.key), 1u) << i.key;
        for (const game::KeyAction& a : game::keyActions())
            EXPECT_EQ(actions.count(a.id), 1u) << a.id;
        // Together with the single counts above, equal sizes rule out a row for a key that the
        // table does not know.
        EXPECT_EQ(options.size(), game::settingsTable().size());
        EXPECT_EQ(actions.size(), game::keyActions().size());
        EXPECT_FALSE(s.open()) << "closed until asked for";
        // GamePlay loads straight, without the menus' advert manager: its absence is the only error.
        for (const std::string& e : s.g.log.errors())
            EXPECT_EQ(e.rfind("ADManager.Instance:", 0), 0u) << e;
    }
}

TEST(SettingsPanel, RowsShowTheStoreAndStepWithinTheRange) {
    Screen s;
    game::setSetting(Setting::FieldOfView, 85); // changed while the screen was closed
    s.openScreen();
    EXPECT_TRUE(s.open());
    EXPECT_TRUE(s.at(s.root + "/Pages/Play").activeSelf());
    EXPECT_EQ(s.text("Pages/Play/FieldOfView/Label"), "Field of view");
    EXPECT_EQ(s.text("Pages/Play/FieldOfView/Value"), "85 deg");
    // One step is 5, from 85 to 90, the upper end of the range.
    ASSERT_TRUE(s.press("Pages/Play/FieldOfView/FieldOfViewPlus"));
    EXPECT_EQ(game::setting(Setting::FieldOfView), 90);
    EXPECT_EQ(s.text("Pages/Play/FieldOfView/Value"), "90 deg");
    EXPECT_FALSE(s.usable("Pages/Play/FieldOfView/FieldOfViewPlus")) << "+ stops at the top";
    EXPECT_TRUE(s.usable("Pages/Play/FieldOfView/FieldOfViewMinus"));
    for (int i = 0; i < 7; ++i) // 90 down to 55 in steps of 5
        s.press("Pages/Play/FieldOfView/FieldOfViewMinus");
    EXPECT_EQ(game::setting(Setting::FieldOfView), 55);
    // At 55, the lower end, the minus button is out of use in the same way as plus was at 90.
    EXPECT_FALSE(s.usable("Pages/Play/FieldOfView/FieldOfViewMinus"));

    // A switch: one button showing the value.
    EXPECT_EQ(s.text("Pages/Play/InvertY/InvertYToggle/Text"), "Off");
    ASSERT_TRUE(s.press("Pages/Play/InvertY/InvertYToggle"));
    EXPECT_EQ(game::setting(Setting::InvertY), 1);
    EXPECT_EQ(s.text("Pages/Play/InvertY/InvertYToggle/Text"), "On");

    // Another tab: its rows, fresh from the store; only its page shows.
    game::setSetting(Setting::MusicVolume, 30);
    ASSERT_TRUE(s.press("Tabs/SoundTab"));
    EXPECT_FALSE(s.at(s.root + "/Pages/Play").activeSelf());
    EXPECT_TRUE(s.at(s.root + "/Tabs/SoundTab/Mark").activeSelf());
    EXPECT_FALSE(s.at(s.root + "/Tabs/PlayTab/Mark").activeSelf());
    EXPECT_EQ(s.text("Pages/Sound/MusicVolume/Value"), "30%");
    s.press("Pages/Sound/MusicVolume/MusicVolumeMinus");
    // Read by its key from the store, not through game::setting. One step of this option is 10,
    // from 30 to 20.
    EXPECT_EQ(store::settings().getInt("opt_vol_music", 0), 20) << "stored at once";
    EXPECT_FALSE(s.at(s.root + "/Pager").activeSelf()) << "the pager is the Keys tab's";
    EXPECT_TRUE(s.g.log.errors().empty()) << s.g.log.errors()[0];
}

TEST(SettingsPanel, APressedKeyRowTakesTheNextKeyAndTheGameNeverSeesIt) {
    Screen s;
    s.openScreen();
    ASSERT_TRUE(s.press("Tabs/KeysTab"));
    EXPECT_TRUE(s.at(s.root + "/Pager").activeSelf());
    EXPECT_EQ(s.text("Pager/PageText"), "1 / 3");
    const std::string jump = s.keyRow("jump"), crouch = s.keyRow("crouch");
    EXPECT_EQ(s.text(jump + "/Key/Text"), "Space");
    ASSERT_TRUE(s.press(jump));
    EXPECT_TRUE(TouchInput::capturingKey());
    EXPECT_EQ(s.text(jump + "/Note"), "Press a key... (Esc cancels)");
    // Pressed by hand with one frame, because the next check has to see the frame in which the
    // game would get the key.
    TouchInput::pressKey('h');
    s.g.frames(1);
    EXPECT_FALSE(TouchInput::getKey('h')) << "the captured key is not the game's";
    EXPECT_EQ(game::keyBinding(*game::keyAction("jump")), 'h');
    EXPECT_EQ(s.text(jump + "/Key/Text"), "H");
    EXPECT_EQ(s.text(jump + "/Note"), "Tap to change");
    EXPECT_FALSE(TouchInput::capturingKey());

    // A key another action has: the two swap, and that row says so.
    s.press(crouch);
    s.key('h');
    // Jump took H above and left Space. Crouch now takes H, so jump receives the C that crouch
    // gave up, and no two actions share a key.
    EXPECT_EQ(game::keyBinding(*game::keyAction("crouch")), 'h');
    EXPECT_EQ(s.text(jump + "/Key/Text"), "C");
    EXPECT_EQ(s.text(jump + "/Note"), "Swapped with Crouch / truck view");

    // Esc cancels: nothing changes and the screen stays open.
    s.press(jump);
    s.key(27);
    EXPECT_TRUE(s.open());
    // Still the C from the swap: Esc ends the capture and is not itself bound.
    EXPECT_EQ(game::keyBinding(*game::keyAction("jump")), 'c');
    EXPECT_EQ(s.text(jump + "/Key/Text"), "C");
    EXPECT_FALSE(TouchInput::capturingKey());

    // A key that cannot be bound says so on the row.
    s.press(jump);
    // Code 1 stands for a key that is refused. The binding must stay as it was and the note must
    // give the reason.
    s.key(1);
    EXPECT_EQ(game::keyBinding(*game::keyAction("jump")), 'c');
    EXPECT_EQ(s.text(jump + "/Note"), "Key 1 cannot be bound");
    EXPECT_TRUE(s.g.log.errors().empty()) << s.g.log.errors()[0];
}

TEST(SettingsPanel, AKeyCaptureEndsWithItsPageOrTheScreen) {
    Screen s;
    // Found before the screen is opened, which works because the search includes hidden rows.
    const std::string jump = s.keyRow("jump"); // on the first page of keys
    // Another page of keys, another tab, Back, a scene change: each ends the capture.
    for (std::string how : {"page", "tab", "back", "scene"}) {
        SCOPED_TRACE(how);
        s.openScreen();
        s.press("Tabs/KeysTab");
        // Returns to the first page of keys, where the jump row is. The round that turns the page
        // leaves keyPage at 1, and a step of -1 brings it to 0.
        s.panel().StepKeyPage(-s.panel().keyPage);
        ASSERT_TRUE(s.press(jump));
        ASSERT_TRUE(TouchInput::capturingKey());
        if (how == "page") s.press("Pager/NextKeys");
        if (how == "tab") s.press("Tabs/PlayTab");
        if (how == "back") s.press("SettingsBack");
        if (how == "scene") {
            ASSERT_TRUE(s.g.engine->scenes().loadNow("SplashScene"));
        }
        EXPECT_FALSE(TouchInput::capturingKey());
        // The panel and its rows are gone with the scene, so the texts below cannot be read.
        if (how == "scene") break;
        // The row is back to its resting text, and the broken-off capture has left the binding at
        // Space.
        EXPECT_EQ(s.text(jump + "/Note"), "Tap to change");
        EXPECT_EQ(s.text(jump + "/Key/Text"), "Space");
    }
    // The next scene gets its keys.
    TouchInput::pressKey('e');
    s.g.frames(1);
    EXPECT_TRUE(TouchInput::getKey('e'));
}

TEST(SettingsPanel, TheKeyPagesWrapRound) {
    Screen s;
    s.openScreen();
    s.press("Tabs/KeysTab");
    struct {
        const char* button;
        const char* shows;
    } steps[] = {{"Pager/PrevKeys", "3 / 3"}, {"Pager/NextKeys", "1 / 3"}, {"Pager/NextKeys", "2 / 3"}};
    for (const auto& st : steps) {
        s.press(st.button);
        EXPECT_EQ(s.text("Pager/PageText"), st.shows);
    }
    // Objects count from 0, so "2 / 3" is Page1.
    EXPECT_TRUE(s.at(s.root + "/Pages/Keys/Page1").activeSelf());
    EXPECT_FALSE(s.at(s.root + "/Pages/Keys/Page0").activeSelf());
}

TEST(SettingsPanel, ResetAsksFirstAndThenPutsEverythingBack) {
    Screen s;
    s.openScreen();
    // One option and one binding are changed, because the reset has to cover both kinds.
    game::setSetting(Setting::LookTouch, 250);
    game::setKeyBinding(*game::keyAction("reload"), 'y');
    s.press("ResetDefaults");
    EXPECT_TRUE(s.at(s.root + "/ConfirmReset").activeSelf());
    s.press("ConfirmReset/Box/ResetNo");
    EXPECT_FALSE(s.at(s.root + "/ConfirmReset").activeSelf());
    // Answering no keeps the changed value, so the question alone resets nothing.
    EXPECT_EQ(game::setting(Setting::LookTouch), 250);

    // Esc closes the question only.
    s.press("ResetDefaults");
    // The question lies on top and takes the key, so the settings beneath it stay open.
    s.key(27);
    EXPECT_FALSE(s.at(s.root + "/ConfirmReset").activeSelf());
    EXPECT_TRUE(s.open());

    s.press("ResetDefaults");
    s.press("ConfirmReset/Box/ResetYes");
    EXPECT_FALSE(s.at(s.root + "/ConfirmReset").activeSelf());
    // 100 and 'r' are the defaults; the changed 250 and 'y' must be gone from the store as well as
    // from the rows.
    EXPECT_EQ(game::setting(Setting::LookTouch), 100);
    EXPECT_EQ(game::keyBinding(*game::keyAction("reload")), 'r');
    EXPECT_EQ(s.text("Pages/Play/LookTouch/Value"), "100%") << "the rows show it";
}

// Over the main menu: Back and Esc close the screen and leave the main panel
// as it was; Esc is the screen's only, so the exit question does not open.
TEST(SettingsPanel, BackAndEscapeReturnToTheMainMenu) {
    for (bool esc : {false, true}) {
        SCOPED_TRACE(esc ? "Esc" : "Back");
        Screen s;
        // Pressed through at(), since this button belongs to the main panel and Screen::press()
        // looks below the settings panel.
        ASSERT_TRUE(s.at("Canvas/MainPanel/SettingsButton").getComponent<ui::Button>()->press());
        s.g.frames(1);
        ASSERT_TRUE(s.open());
        // Tells whether the settings own Esc. It must be true while they are open and false after
        // closing, or the key would be lost to the menu.
        EXPECT_TRUE(SettingsPanel::holdsBackKey(s.g.world()));
        if (esc)
            s.key(27);
        else
            s.press("SettingsBack");
        s.g.frames(1);
        EXPECT_FALSE(s.open());
        EXPECT_TRUE(s.at("Canvas/MainPanel").activeSelf());
        EXPECT_FALSE(s.at("Canvas/ExitPanel").activeSelf());
        EXPECT_FALSE(SettingsPanel::holdsBackKey(s.g.world()));
        s.key(27); // now the menu's
        EXPECT_TRUE(s.at("Canvas/ExitPanel").activeSelf());
    }
}

struct PausedMission : ::testing::Test {
    // Built in SetUp and not as a plain member, because the ASSERT macros cannot be used in a
    // constructor. A failed one here skips the test body.
    std::unique_ptr<Screen> s;
    // Points to the manager that the mission scene owns; the fixture does not delete it.
    game::GameManager* gm = nullptr;
    void SetUp() override {
        s = std::make_unique<Screen>("GamePlay", "HUD/SettingsPanel");
        gm = game::GameManager::instance.get();
        ASSERT_NE(gm, nullptr);
        s->g.run(8); // past the wait cover and the briefing
        // The first Esc pauses the mission. Its time scale of 0 is checked before the settings are
        // opened from the pause panel.
        s->key(27);
        ASSERT_EQ(s->g.time().timeScale, 0.0f);
        ASSERT_TRUE(s->at("HUD/PausePanel/Settings").getComponent<ui::Button>()->press());
        // Time stands still, yet a frame must still open the panel, so the screen cannot depend on
        // scaled time.
        s->g.frames(1);
        ASSERT_TRUE(s->open());
    }
    // Needs both signs of a pause, the stopped clock and the visible panel, so that losing one of
    // them is noticed.
    bool paused() { return s->g.time().timeScale == 0.0f && s->at("HUD/PausePanel").activeSelf(); }
};

TEST_F(PausedMission, TheScreenWorksWhilePausedAndEscClosesItOnly) {
    s->press("Pages/Play/FieldOfView/FieldOfViewPlus");
    // One step up from 65, taken with the clock stopped.
    EXPECT_EQ(game::setting(Setting::FieldOfView), 70);
    s->press("Tabs/KeysTab");
    const std::string sprint = s->keyRow("sprint");
    ASSERT_TRUE(s->press(sprint));
    s->key(27); // cancels the capture: neither the screen nor the pause
    EXPECT_TRUE(s->open());
    EXPECT_TRUE(paused());
    ASSERT_TRUE(s->press(sprint));
    s->key('t');
    EXPECT_EQ(game::keyBinding(*game::keyAction("sprint")), 't');

    // The window's Esc holds the pause button too; either closes the screen and leaves the pause.
    TouchInput::setButton("Pause", true);
    TouchInput::pressKey(27);
    s->g.frames(1);
    // Released before the later Esc, so that the resume below comes from that key alone.
    TouchInput::setButton("Pause", false);
    s->g.frames(2);
    EXPECT_FALSE(s->open());
    EXPECT_TRUE(paused()) << "Esc closed the settings, not the pause";
    s->key(27);
    EXPECT_EQ(s->g.time().timeScale, 1.0f) << "the next Esc resumes";
    EXPECT_FALSE(s->at("HUD/PausePanel").activeSelf());
}

TEST_F(PausedMission, EditLayoutOpensTheEditorWhoseEscIsItsOwn) {
    s->press("Tabs/TouchTab");
    ASSERT_TRUE(s->press("Pages/Touch/EditLayout"));
    s->g.frames(1);
    // The editor is an object of its own outside the HUD's settings panel, so the panel can hide
    // its content while the editor is up.
    core::SceneObject& editor = s->at("TouchLayoutEditor");
    ASSERT_TRUE(editor.activeSelf());
    EXPECT_FALSE(s->at("HUD/SettingsPanel/Pages").activeInHierarchy()) << "no row under the controls being dragged";
    EXPECT_FALSE(s->at("HUD/SettingsPanel/SettingsBack").activeInHierarchy());
    // Mirroring changes the LeftHanded option from inside the editor; the row on the Touch page
    // has to show the new value once the editor closes.
    ASSERT_TRUE(s->at("TouchLayoutEditor/Bar/Mirror").getComponent<ui::Button>()->press());
    s->key(27);
    EXPECT_FALSE(editor.activeSelf()) << "the editor closed";
    EXPECT_TRUE(s->open()) << "the settings stay";
    EXPECT_TRUE(s->at("HUD/SettingsPanel/Pages/Touch").activeInHierarchy()) << "back on the tab it was opened from";
    EXPECT_EQ(s->text("Pages/Touch/LeftHanded/LeftHandedToggle/Text"), "On") << "the editor's mirror, read back";
    // The pager belongs to the Keys tab, so bringing the content back must not switch on parts
    // that were hidden before.
    EXPECT_FALSE(s->at("HUD/SettingsPanel/Pager").activeInHierarchy());
    EXPECT_TRUE(paused());
    // The second Esc goes to the settings, one layer down, and the pause still holds.
    s->key(27);
    EXPECT_FALSE(s->open());
    EXPECT_TRUE(paused());
}

// Broken rows and a panel without pages: one error each, no crash, the rest works.
TEST(SettingsPanel, BrokenSceneDataIsOneErrorEachAndTheScreenGoesOn) {
    TestData data(TestData::Files{{"Broken", R"({"name": "Broken", "objects": [{"name": "Canvas",
        "components": [{"type": "Canvas"}], "children": [
        {"name": "Panel", "components": [{"type": "SettingsPanel", "pages": ["Canvas/Panel/Page"]}], "children": [
          {"name": "Page", "children": [
            {"name": "Odd", "components": [{"type": "SettingRow", "key": "opt_warp", "value": "Canvas/Panel/Page/Odd"},
                                           {"type": "Text"}]},
            {"name": "Fov", "components": [{"type": "SettingRow", "key": "opt_fov"}]},
            {"name": "Fly", "components": [{"type": "Button", "onClick": [{"target": "Canvas/Panel/Page/Fly",
                                             "type": "KeyBindingRow", "method": "Press"}]},
                                           {"type": "KeyBindingRow", "action": "fly"}]}]}]}]}]})"}});
    // The scene names one page, no key pages and no reset question. Odd has an unknown option, Fov
    // a known one without a label, and Fly an unknown action.
    TestGame g(data.root());
    ASSERT_TRUE(g.engine->scenes().loadNow("Broken"));
    auto& panel = *g.at("Canvas/Panel").getComponent<SettingsPanel>();
    g.frames(1);
    EXPECT_TRUE(SettingsPanel::holdsBackKey(g.world())) << "shown from the start, it owns Esc as when opened";
    panel.Open();
    // Index 3 lies outside the single page. This call and the next two each run into something
    // that the panel lacks and must return after logging.
    panel.ShowPage(3);
    panel.StepKeyPage(1);
    panel.AskReset();
    g.at("Canvas/Panel/Page/Fly").getComponent<ui::Button>()->press();
    g.at("Canvas/Panel/Page/Fov").getComponent<game::SettingRow>()->Step(1);
    g.frames(2);
    // Going back to the valid page refreshes its rows, so a fault that was logged before gets
    // another chance to show up twice.
    panel.ShowPage(0);
    g.frames(2);
    EXPECT_FALSE(TouchInput::capturingKey()) << "no capture for an action that does not exist";
    // The step went from 65 to 70, so the store is written even when there is no text to update.
    EXPECT_EQ(game::setting(Setting::FieldOfView), 70) << "a row without its texts still steps";
    // The unknown option has no value to show, so its text becomes a question mark.
    EXPECT_EQ(g.at("Canvas/Panel/Page/Odd").getComponent<ui::Text>()->text, "?");
    const auto errors = g.log.errors();
    // Counts messages and not mentions, so 1 means the fault was logged a single time over the
    // whole run.
    auto count = [&](const std::string& what) {
        return std::count_if(errors.begin(), errors.end(),
                             [&](const std::string& e) { return e.find(what) != std::string::npos; });
    };
    EXPECT_EQ(count("'opt_warp'"), 1);
    EXPECT_EQ(count("'fly'"), 1);
    EXPECT_EQ(count("index 3 is outside 'pages'"), 1);
    EXPECT_EQ(count("'keyPages'"), 1);
    EXPECT_EQ(count("'confirmReset'"), 1);
    EXPECT_EQ(count("'label'"), 2) << "Fov's label and Fly's";
}

} // namespace
} // namespace rl::test
