// frontend/touch_layout_editor: the screen where the player moves and sizes
// the on-screen controls (data/prefabs/TouchLayoutEditor.json).
//
// `TouchLayoutEditor` sits on the root of its prefab beside a Canvas drawn
// over every other one; the object starts inactive. Open() shows it with the
// stored layouts (game::loadTouchLayout), Done() (or Escape) stores them and
// hides it. While it is open the window draws the layout being edited from
// pad() and lets fingers and the mouse drag its buttons, pinch or the wheel
// size the selected one; the bar's buttons call the methods below. Nothing
// here reads the game's time, so it works over a paused mission.
//
// Broken scene data (a missing label or bar) is one logged error per field;
// the editor goes on without it.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/scene_object.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

#include <string>

namespace rl::game {

class TouchLayoutEditor : public core::Behaviour {
public:
    static constexpr float kSizeStep = 0.1f; // one press of SIZE + or SIZE -, of the default size

    core::Ref<ui::Text> status;       // the layout, the opacity and the selection
    core::Ref<ui::Text> switchLabel;  // the switch button's label: the layout it goes to
    core::Ref<ui::RectTransform> bar; // the button bar, which MoveBar() sends up or down
    math::Vec2 barUp{0.0f, 150.0f};   // the bar's two places (anchored positions)
    math::Vec2 barDown{0.0f, -190.0f};

    // The status line follows the edits.
    void onTick() override;
    // Escape closes the editor (as Done), at the end of the frame: whatever else reads that
    // Escape in its tick still finds the editor open, and can leave the key to it.
    void onLateTick() override;

    // Shows the editor with the stored layouts, on foot first; while it is open, nothing.
    void Open();
    // Stores both layouts and hides the editor.
    void Done();
    // The layout being edited back to its default places and sizes (the mirror and opacity stay).
    void Reset();
    // Turns the left-handed mirror on or off, for both layouts.
    void Mirror();
    // The selected button one step bigger or smaller, within 60..160 % of its default.
    void Bigger();
    void Smaller();
    // The controls' opacity `steps` tens of percent up (negative: down), within 20..100 %.
    void Opacity(int32_t steps);
    // Edits the other layout: on foot or driving.
    void SwitchLayout();
    // Selects the button with this label or key ("RELOAD", "brake reverse"); an unknown one selects nothing.
    void Select(std::string label);
    // Sends the bar to its other place, to uncover a button under it.
    void MoveBar();

    // The layout being edited, in the editing mode: the window plays fingers and the mouse on it.
    input::TouchPad& pad() { return pad_; }
    const input::TouchPad& pad() const { return pad_; }
    // Whether the edited layout is the driving one.
    bool editingDriving() const { return pad_.layout() == input::TouchPad::Layout::Driving; }
    // The text the status line shows.
    std::string statusText() const;

    static void describe(core::ClassInfo<TouchLayoutEditor>& c);

private:
    // Keeps the edits of the layout shown in its slot.
    void keep();
    void showLabels();

    input::TouchPad pad_;
    input::TouchLayout foot_, drive_;
    bool barIsUp_ = true;
};

} // namespace rl::game
