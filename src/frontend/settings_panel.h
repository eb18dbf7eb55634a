// frontend/settings_panel: the settings screen the main menu and the pause
// panel open (data/prefabs/SettingsPanel.json, made by tools/gen_settings.py).
//
// `SettingsPanel` shows one tab at a time (Play, Sound, Touch, Graphics,
// Keys), asks before Reset to defaults, and closes on Back or Esc (key 27,
// the phone's back key), leaving whatever it was opened over as it was.
// `SettingRow` shows and steps one option of game::settingsTable();
// `KeyBindingRow` shows one action's key and, pressed, takes the next key
// the player presses. Every change goes straight to the store, where its
// users read it, so nothing here applies a value itself.
//
// It never uses scaled time: the pause panel stops the clock, and the
// screen works the same over it.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rl::game {

struct SettingInfo;
struct KeyAction;
class KeyBindingRow;

class SettingsPanel : public core::Behaviour {
public:
    std::vector<core::Ref<core::SceneObject>> pages;    // one per tab
    std::vector<core::Ref<core::SceneObject>> tabMarks; // the highlight of tab k
    std::vector<core::Ref<core::SceneObject>> keyPages; // the Keys tab's pages of rows
    core::Ref<core::SceneObject> pager;                 // "<", "k / n", ">": shown on the Keys tab
    core::Ref<ui::Text> pagerText;
    core::Ref<core::SceneObject> confirmReset; // the "reset everything?" dialog
    core::Ref<core::SceneObject> layoutEditor; // the TouchLayoutEditor's object; while it shows, Esc is its own
    int32_t page = 0;                          // the tab shown
    int32_t keyPage = 0;                       // the Keys page shown

    // Every row refreshed from the store (it may have changed while closed).
    void onActivate() override;
    // A key capture still running stops: the next scene must get its keys.
    void onDeactivate() override;
    // The captured key, or Esc as "back".
    void onTick() override;

    // Shows the screen on its first tab, over whatever is showing.
    void Open();
    // Closes the screen (a capture or the reset dialog with it).
    void Back();
    // Shows tab `page` (0-based) with its rows fresh from the store.
    void ShowPage(int32_t page);
    // Moves the Keys pages by `steps`, staying within them.
    void StepKeyPage(int32_t steps);
    // Opens the touch layout editor; this screen's rows hide until it closes.
    void EditLayout();
    void AskReset();
    void ConfirmReset();
    void CancelReset();

    // Starts taking the next key for `row`; a capture for another row stops.
    void beginCapture(KeyBindingRow& row);
    bool isOpen() const;
    bool capturing() const { return captureOn_; }

    // Whether a settings screen in `world` owns Esc and the pause button this
    // frame: it is open, or Esc closed it earlier in this frame. The mission
    // and the menus leave both alone then.
    static bool holdsBackKey(const core::World& world);

    static void describe(core::ClassInfo<SettingsPanel>& c);

private:
    static std::vector<core::Ref<SettingsPanel>>& opened();
    void refreshAll();
    void endCapture();
    void showKeyPage(int32_t k);
    void finishCapture(int key);
    void showContents(bool shown);

    core::Ref<KeyBindingRow> capturingRow_;
    bool captureOn_ = false; // our capture is on in TouchInput (its row may have gone)
    uint64_t closedFrame_ = UINT64_MAX;
    uint64_t captureEndFrame_ = UINT64_MAX;
    bool editorWasOpen_ = false;
    bool contentsHidden_ = false; // while the layout editor is open
};

// One option: its label, value text and - / + buttons (a switch: one button
// whose label is the value).
class SettingRow : public core::Behaviour {
public:
    std::string key; // the option's store key, as in game::settingsTable() ("opt_fov")
    core::Ref<ui::Text> label;
    core::Ref<ui::Text> value;
    core::Ref<ui::Button> minus, plus; // null on a switch row

    void onActivate() override;
    // `steps` presses of + (negative: of -); a switch flips.
    void Step(int32_t steps);
    // Label, value and the buttons' limits from the store.
    void Refresh();
    // The option this row shows, or null (one error for an unknown key).
    const SettingInfo* info() const;

    static void describe(core::ClassInfo<SettingRow>& c);

private:
    mutable bool reported_ = false;
};

// One action's key. Pressed, it waits for the next key: Esc cancels, a key
// that cannot be bound says so on the row.
class KeyBindingRow : public core::Behaviour {
public:
    std::string action; // the game::keyActions() id ("jump")
    core::Ref<ui::Text> label, key;
    core::Ref<ui::Text> note; // under the label: the hint, "Press a key...", what happened

    void onActivate() override;
    // Asks the settings screen it sits in to take the next key for it.
    void Press();
    // Label and key name from the store; the note back to the hint.
    void Refresh();
    // Shows `text` under the label in `colour`.
    void setNote(const std::string& text, math::Vec4 colour);
    // The action this row binds, or null (one error for an unknown id).
    const KeyAction* keyAction() const;

    static void describe(core::ClassInfo<KeyBindingRow>& c);

private:
    mutable bool reported_ = false;
};

} // namespace rl::game
