// The main menu over the game's own MainMenu scene: locks, names per mode,
// picking a mission, the exit panel, links; and scene-data faults.
#include "frontend/main_menu.h"
#include "support/test_game.h"

#include "platform/app/app.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/store/settings_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace rl::test {
namespace {

// Loads the MainMenu scene into a TestGame, presses its buttons by object path and compares
// panels, labels, locks, stored values and the active scene with what is expected. Most tests go
// through Menu, which fills the settings store before the scene loads. A scene change asked for by
// a press lands at the end of the frame, so a frame is stepped before the new scene is checked.
// Two tests read a trace file back, which is closed first. The scene-data test builds a small
// faulty scene in place of the game's own.
constexpr size_t kButtons = 38;

// The menu loaded and begun over a store holding `unlock` (and `mode`, when set).
struct Menu {
    TestGame g;
    // An unlock of 0 or a negative mode writes nothing, so Menu() stands for a first run, while a
    // mode of 0 is still stored as a choice. The values go in after the game is built and before
    // the scene loads, so its components find them when they begin.
    explicit Menu(int unlock = 0, int mode = -1, bool devBuild = false) : g(repoData(), {}, devBuild) {
        if (unlock) store::settings().setInt("_LevelUnlock", unlock);
        if (mode >= 0) store::settings().setInt("ChNo", mode);
        EXPECT_TRUE(g.engine->scenes().loadNow("MainMenu"));
        g.frames(1);
    }
    // Opens the mission panel; its lock pass runs on the next frame, when it begins.
    void open() {
        EXPECT_TRUE(press("Canvas/MainPanel/PlayButton"));
        g.frames(1);
    }
    core::SceneObject& at(const std::string& path) { return g.at(path); }
    core::SceneObject& mission(size_t i) {
        // Pages hold ten buttons and mission names count from 1: i = 9 is Page0/Mission10, i = 10
        // is Page1/Mission11, i = 37 is Page3/Mission38.
        return at("Canvas/MissionPanel/Page" + std::to_string(i / 10) + "/Mission" + std::to_string(i + 1));
    }
    ui::Button& missionButton(size_t i) { return *mission(i).getComponent<ui::Button>(); }
    // Reads the picture's own flag, so it also answers for a button whose page is hidden at the
    // moment.
    bool locked(size_t i) { return mission(i).findChild("_lock")->activeSelf(); }
    std::string label(size_t i) { return mission(i).findChild("Text")->getComponent<ui::Text>()->text; }
    bool press(const std::string& path) { return at(path).getComponent<ui::Button>()->press(); }
    game::LevelSelection& levels() { return *at("Canvas/MissionPanel").getComponent<game::LevelSelection>(); }
    // A missing key reads as 0, so this cannot tell it from a stored 0.
    int64_t stored(const char* key) { return store::settings().getInt(key, 0); }
};

// Every button up to the unlock value is playable, every one above is locked, both ways at once.
void expectLocks(Menu& m, int64_t U) {
    for (size_t i = 0; i < kButtons; ++i) {
        // U is the index of the last open button, not a count: U = 9 opens buttons 0 to 9,
        // missions 1 to 10. The cast keeps the comparison signed.
        bool shouldLock = static_cast<int64_t>(i) > U;
        EXPECT_EQ(m.locked(i), shouldLock) << "button " << i << " with U = " << U;
        // The picture and the button's state are separate, so a button could look locked and still
        // take a press; hence both checks.
        EXPECT_EQ(m.missionButton(i).interactable, !shouldLock) << "button " << i << " with U = " << U;
    }
}

TEST(MainMenu, TheCommittedSceneIsWhatTheGeneratorGives) {
    // The single quotes keep a source path with spaces in one shell word. Any result but 0 fails,
    // so the test also needs python3 on the path.
    std::string cmd = std::string("python3 '") + RL_SOURCE_DIR + "/tools/gen_mainmenu.py' --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen_mainmenu.py after changing the menu's names or layout";
}

// The menu plays its theme as music and a mission its wind as an effect, so
// each volume option governs the one it names.
TEST(MainMenu, TheThemePlaysOnTheMusicChannelAndAMissionsWindOnTheEffects) {
    Menu m;
    const auto* theme = m.at("Music").getComponent<audio::AudioSource>();
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->clip, "menu_theme");
    EXPECT_EQ(theme->channel, audio::Channel::Music);
    EXPECT_TRUE(theme->loop && theme->isPlaying());
    m.g.run(30); // past its 24 s: it loops
    EXPECT_TRUE(theme->isPlaying());
    // The streamed part is evaluated only when the check fails, so errors()[0] is not reached on
    // an empty list.
    EXPECT_TRUE(m.g.log.errors().empty()) << m.g.log.errors()[0];

    // The mission is loaded straight from here, so the number that a pick in the menu would have
    // stored is written by hand.
    store::settings().setInt("_Level", 1);
    ASSERT_TRUE(m.g.engine->scenes().loadNow("GamePlay"));
    m.g.frames(1);
    const auto* wind = m.at("Ambience").getComponent<audio::AudioSource>();
    ASSERT_NE(wind, nullptr);
    EXPECT_EQ(wind->clip, "mission_ambience");
    EXPECT_EQ(wind->channel, audio::Channel::Effects);
    EXPECT_TRUE(wind->loop && wind->isPlaying());
}

TEST(MainMenu, TheLockPassFollowsTheUnlockValue) {
    // 9 and 10 lie on either side of the first page's end. 37 is the last button's index and
    // already opens the whole set; 38 and 500 lie beyond it and must give the same picture.
    for (int U : {0, 9, 10, 37, 38, 500}) {
        Menu m(U);
        m.open();
        expectLocks(m, U);
        EXPECT_EQ(m.stored("_LevelUnlock"), U) << "the menu never writes the unlock value on its own";
    }
}

TEST(MainMenu, AFreshStoreOpensMissionOneOnlyAndPickingItStartsMissionOne) {
    Menu m;
    EXPECT_TRUE(m.at("Canvas/MainPanel").activeSelf());
    EXPECT_FALSE(m.at("Canvas/MissionPanel").activeSelf());
    ASSERT_TRUE(m.press("Canvas/MainPanel/PlayButton"));
    EXPECT_FALSE(m.at("Canvas/MainPanel").activeSelf());
    ASSERT_TRUE(m.at("Canvas/MissionPanel").activeSelf());
    expectLocks(m, 0);
    EXPECT_EQ(m.label(1), "Broken Bridge") << "a locked button shows its mode-0 name";
    EXPECT_FALSE(m.missionButton(1).press()) << "a locked mission cannot be picked";
    EXPECT_EQ(m.stored("_Level"), 0);
    // Button 0 stores 1: `_Level` holds the mission's number, not the button's index.
    ASSERT_TRUE(m.missionButton(0).press());
    EXPECT_EQ(m.stored("_Level"), 1);
    m.g.frames(1);
    EXPECT_EQ(m.g.engine->scenes().activeName(), game::kMissionStartScene);
    m.g.frames(1); // the shop begins; its Next goes on with the free weapon
    ASSERT_TRUE(m.press("Canvas/Next"));
    ASSERT_TRUE(m.g.runUntilScene("GamePlay", 30));
    m.g.frames(2);
    // The mission logs the number it starts with; one such line shows that the pick made in the
    // menu came through the shop unchanged.
    EXPECT_EQ(m.g.log.count("******* Level NO : 1"), 1u);
    // Comparing with an empty list prints the errors themselves when it fails.
    EXPECT_EQ(m.g.log.errors(), std::vector<std::string>{});
}

TEST(MainMenu, PickingAMissionStoresItsNumberUnchanged) {
    Menu m(10);
    m.press("Canvas/MainPanel/PlayButton");
    // Called directly with the mission number, so a shift by one between the argument and the
    // stored value would show as 3 or 5.
    m.levels().PressLevel(4);
    EXPECT_EQ(m.stored("_Level"), 4);
    EXPECT_EQ(m.g.engine->scenes().activeName(), "MainMenu") << "the load waits for the end of the frame";
    m.g.frames(1);
    EXPECT_EQ(m.g.engine->scenes().activeName(), game::kMissionStartScene);
}

TEST(MainMenu, TheModeIsStoredBeforeThePanelOpensAndNamesTheUnlockedButtons) {
    Menu m(3);
    ASSERT_TRUE(m.press("Canvas/MainPanel/Mode2"));
    EXPECT_EQ(m.stored("ChNo"), 2);
    EXPECT_FALSE(m.at("Canvas/MainPanel").activeSelf());
    auto& names = m.levels();
    // Modes count from 0 and the name lists from 1, so mode 2 reads missions3. With an unlock
    // value of 3, buttons 0 to 3 take those names and the locked 4 to 37 keep the ones of
    // missions1.
    for (size_t i = 0; i < kButtons; ++i)
        EXPECT_EQ(m.label(i), i <= 3 ? names.missions3[i] : names.missions1[i]) << i;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m.at("Canvas/MissionPanel/Mode" + std::to_string(k) + "Banner").activeSelf(), k == 2);

    ASSERT_TRUE(m.press("Canvas/MissionPanel/ModesButton"));
    EXPECT_TRUE(m.at("Canvas/MainPanel/Mode2/Selected").activeSelf()) << "the main panel marks the chosen mode";
    EXPECT_FALSE(m.at("Canvas/MainPanel/Mode0/Selected").activeSelf());
    ASSERT_TRUE(m.press("Canvas/MainPanel/Mode1"));
    // Buttons 0 to 3 must change from missions3 to missions2 without a new scene load; button 4,
    // the first locked one, stays on missions1.
    EXPECT_EQ(m.label(0), names.missions2[0]);
    EXPECT_EQ(m.label(3), names.missions2[3]);
    EXPECT_EQ(m.label(4), names.missions1[4]);

    // An unknown mode keeps the labels as they were.
    m.press("Canvas/MissionPanel/ModesButton");
    // Written straight to the store, because the mode buttons would put their own number there.
    // Activating the panel then makes it deal with the 9.
    store::settings().setInt("ChNo", 9);
    m.at("Canvas/MissionPanel").setActive(true);
    EXPECT_EQ(m.label(0), names.missions2[0]);
}

TEST(MainMenu, EveryModeHasItsOwnNameForEveryButton) {
    Menu m;
    auto& l = m.levels();
    ASSERT_EQ(l.Levels.size(), kButtons);
    for (auto* names : {&l.missions1, &l.missions2, &l.missions3, &l.missions4}) {
        // An assertion that ends the test, since the loop further down indexes the lists up to 37.
        ASSERT_EQ(names->size(), kButtons);
        for (const std::string& n : *names)
            EXPECT_FALSE(n.empty());
    }
    for (size_t i = 0; i < kButtons; ++i)
        EXPECT_NE(l.missions1[i], l.missions2[i]) << i;
}

TEST(MainMenu, UnlockingNeverLowersEarnedProgress) {
    struct Case {
        // The result is the larger of the stored value and a target, 10 for the unlock call and 38
        // for a dev build: 5 becomes 10, while 20 stays 20.
        int stored;
        bool devBuild;
        int64_t expected;
    } cases[] = {{0, false, 10}, {5, false, 10}, {10, false, 10}, {20, false, 20},
                 {0, true, 38},  {37, true, 38}, {50, true, 50}};
    for (const Case& c : cases) {
        Menu m(c.stored, -1, c.devBuild);
        m.open();
        // A dev build has to unlock by opening the panel alone, so the call is left out there.
        if (!c.devBuild) m.levels().Unlocked_Levels();
        EXPECT_EQ(m.stored("_LevelUnlock"), c.expected) << c.stored << (c.devBuild ? " dev" : "");
        // No frame runs after Unlocked_Levels, so the call itself must have renewed the locks.
        // From 5 to 10, buttons 6 to 10 open.
        expectLocks(m, c.expected);
    }
}

TEST(MainMenu, TheExitPanelAsksAndReallyQuits) {
    Menu m;
    ASSERT_TRUE(m.press("Canvas/MainPanel/ExitButton"));
    EXPECT_FALSE(m.at("Canvas/MainPanel").activeSelf());
    EXPECT_TRUE(m.at("Canvas/ExitPanel").activeSelf());
    ASSERT_TRUE(m.press("Canvas/ExitPanel/Box/ExitNo"));
    EXPECT_TRUE(m.at("Canvas/MainPanel").activeSelf());
    EXPECT_FALSE(m.at("Canvas/ExitPanel").activeSelf());
    // Answering no must leave no quit request behind; the same question is then opened again and
    // answered with yes.
    EXPECT_FALSE(m.g.engine->quitRequested());
    m.press("Canvas/MainPanel/ExitButton");
    ASSERT_TRUE(m.press("Canvas/ExitPanel/Box/ExitYes"));
    EXPECT_TRUE(m.g.engine->quitRequested());
}

TEST(MainMenu, StoreLinksOpenTheConfiguredPagesAndRemoveAdsGoesToTheSplash) {
    TempDir d;
    ASSERT_TRUE(core::log::openTrace((d.path / "t.jsonl").string()));
    {
        // The inner block ends the game before the trace is closed, so whatever it logs while
        // shutting down still has a file to go to.
        Menu m;
        m.press("Canvas/MainPanel/RateButton");
        m.press("Canvas/MainPanel/MoreGamesButton");
        m.press("Canvas/MainPanel/RemoveAdsButton");
        m.g.frames(1);
        EXPECT_EQ(m.g.engine->scenes().activeName(), "SplashScene");
        EXPECT_EQ(m.g.log.errors(), std::vector<std::string>{});
    }
    // Closed before reading, so that no line is still waiting in a write buffer.
    core::log::closeFiles();
    std::ifstream in(d.path / "t.jsonl");
    std::string trace((std::istreambuf_iterator<char>(in)), {});
    // Matches the event and its address side by side in this order; a change to the order of the
    // trace's fields has to be followed here.
    size_t rate = trace.find(R"("event":"link","url":"https://play.google.com/store/apps/details?id=com.ridgeline.game")");
    size_t more = trace.find(R"("event":"link","url":"https://play.google.com/store/apps/developer?id=Ridgeline+Games")");
    ASSERT_NE(rate, std::string::npos) << trace;
    ASSERT_NE(more, std::string::npos) << trace;
    // The offsets follow the order of the presses: rating first, then the other games.
    EXPECT_LT(rate, more);
}

TEST(MainMenu, MissionPagesOpenOnTheFurthestUnlockedMission) {
    // The page is the unlock value divided by 10, held at the last page: 9 gives 0, 10 gives 1, 37
    // gives 3, and 400 gives 3 instead of 40.
    for (auto [U, page] : {std::pair{0, 0}, {9, 0}, {10, 1}, {37, 3}, {400, 3}}) {
        Menu m(U);
        m.press("Canvas/MainPanel/PlayButton");
        for (int k = 0; k < 4; ++k) {
            std::string p = "Canvas/MissionPanel/Page" + std::to_string(k);
            EXPECT_EQ(m.at(p).activeSelf(), k == page) << "U = " << U << ", page " << k;
            EXPECT_EQ(m.at(p + "Tab/Mark").activeSelf(), k == page) << "U = " << U;
        }
    }
    Menu m;
    m.press("Canvas/MainPanel/PlayButton");
    // On a first run page 3 holds nothing but locked missions, yet its tab must still open it.
    ASSERT_TRUE(m.press("Canvas/MissionPanel/Page3Tab"));
    EXPECT_TRUE(m.mission(37).activeInHierarchy());
    // Asks for the state through the parents, because it is the page that is switched off and not
    // the mission button on it.
    EXPECT_FALSE(m.mission(0).activeInHierarchy());
}

TEST(MainMenu, SoundManagerDropsARequestWhileItsSourceSounds) {
    TempDir d;
    ASSERT_TRUE(core::log::openTrace((d.path / "t.jsonl").string()));
    {
        TestGame g;
        ASSERT_TRUE(g.engine->scenes().loadNow("MainMenu"));
        core::SceneObject* o = g.world().createObject("Sounds");
        o->addComponent<audio::AudioSource>();
        auto* s = o->addComponent<game::Sound_Manager>();
        g.frames(1);
        EXPECT_EQ(game::Sound_Manager::instance.get(), s);
        s->Play_Sound("step_dirt_1");
        // No frame passes between the two requests, so the first clip is still sounding when the
        // second arrives.
        s->Play_Sound("enemy_alert_1");
        EXPECT_EQ(g.log.errors(), std::vector<std::string>{});
    }
    EXPECT_EQ(game::Sound_Manager::instance.get(), nullptr) << "the reference goes with its object";
    core::log::closeFiles();
    std::ifstream in(d.path / "t.jsonl");
    std::string trace((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(trace.find(R"("clip":"step_dirt_1")"), std::string::npos);
    EXPECT_EQ(trace.find(R"("clip":"enemy_alert_1")"), std::string::npos) << "no queue, no interruption";
}

TEST(MainMenu, SceneDataFaultsAreOneClearErrorEach) {
    // Two buttons, one name, a button without its lock, a mode out of range.
    TestData data(TestData::Files{{"Menu", R"({"name": "Menu", "objects": [
        {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "CanvasMenu"}, {"type": "ModeSelection"}],
         "children": [
          {"name": "Panel", "components": [
             {"type": "SetModeItems", "modes": ["Canvas/Panel/A"]},
             {"type": "LevelSelection", "Levels": ["Canvas/Panel/B0", "Canvas/Panel/B1"], "missions1": ["One"]}],
           "children": [
             {"name": "A"},
             {"name": "B0", "components": [{"type": "Button"}], "children": [{"name": "_lock"},
               {"name": "Text", "components": [{"type": "Text"}]}]},
             {"name": "B1", "components": [{"type": "Button"}], "children": [
               {"name": "Text", "components": [{"type": "Text"}]}]}]}]}]})"}});
    TestGame g(data.root());
    // `modes` in this scene has one entry, so index 3 is outside it. No unlock value is stored,
    // which leaves B1 locked.
    store::settings().setInt("ChNo", 3);
    ASSERT_TRUE(g.engine->scenes().loadNow("Menu"));
    g.frames(3);
    auto* panel = g.world().find("Canvas/Panel");
    // Switching the panel off and on gives its checks a second chance to report. Together with the
    // three frames this shows that a fault is logged once and not repeated.
    panel->setActive(false);
    panel->setActive(true);
    auto errors = g.log.errors();
    // Counts the messages that contain the text, so a repeated error gives 2 and a missing one 0.
    auto has = [&](const std::string& part) {
        return std::count_if(errors.begin(), errors.end(),
                             [&](const std::string& e) { return e.find(part) != std::string::npos; });
    };
    EXPECT_EQ(has("modes"), 1) << "mode 3 of one item";
    EXPECT_EQ(has("missions1"), 1) << "one name for two buttons";
    EXPECT_EQ(has("Levels[1]/_lock"), 1);
    EXPECT_EQ(has("dailMainMenu"), 1);
    EXPECT_FALSE(g.world().find("Canvas/Panel/B1")->getComponent<ui::Button>()->interactable)
        << "a button without its lock picture is still locked";
}

// Esc (the phone's back key) goes back one step from wherever the player is.
TEST(MainMenu, EscapeGoesBackOneStep) {
    struct Case {
        const char* from;  // what the player opened: "", "missions", "mode card", "exit"
        const char* shows; // the one panel up after Esc
    } cases[] = {{"", "Canvas/ExitPanel"},
                 {"missions", "Canvas/MainPanel"},
                 {"mode card", "Canvas/MainPanel"},
                 {"exit", "Canvas/MainPanel"}};
    const char* panels[] = {"Canvas/MainPanel", "Canvas/MissionPanel", "Canvas/ExitPanel"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Menu m(20);
        // Held as a string so that == compares the text and not the pointers.
        const std::string from = c.from;
        if (from == "missions") m.open();
        if (from == "mode card") {
            ASSERT_TRUE(m.press("Canvas/MainPanel/Mode2"));
        }
        if (from == "exit") {
            ASSERT_TRUE(m.press("Canvas/MainPanel/ExitButton"));
        }
        // Gives whatever was just opened one frame to begin before the key arrives.
        m.g.frames(1);
        input::TouchInput::pressKey(27);
        m.g.frames(1);
        // Checks the three panels together: the expected one must be up and the other two down.
        for (const char* p : panels)
            EXPECT_EQ(m.at(p).activeSelf(), std::string(p) == c.shows) << p;
        EXPECT_EQ(m.g.engine->scenes().activeName(), "MainMenu") << "Esc never quits by itself";
    }
}

} // namespace
} // namespace rl::test
