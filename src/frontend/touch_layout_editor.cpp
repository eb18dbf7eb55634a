/*
 * Edits the on-foot and driving touch layouts through a single TouchPad. The pad holds the layout
 * on show, while foot_ and drive_ are working copies: Open() fills them from the store and Done()
 * alone writes them back. Drags change the pad directly, so keep() must copy it into its slot
 * before a method applies a slot to the pad or turns to the other layout. Mirror and opacity go
 * into both slots, sizes and places only into the one on show.
 */
#include "frontend/touch_layout_editor.h"

#include "platform/core/log.h"
#include "progress/game_settings.h"
#include "progress/touch_layout_store.h"

#include <cmath>

namespace rl::game {

namespace {

using input::TouchInput;
using input::TouchLayout;
using input::TouchPad;

// The phone's back key arrives as this code too.
constexpr int kEscape = 27;

// A label as one line: "BRAKE\nREVERSE" reads "BRAKE REVERSE".
std::string oneLine(std::string s) {
    // Works on its own copy, so the label the pad holds keeps its line break.
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

} // namespace

// Runs each tick because a drag or pinch changes the pad without calling any method here.
void TouchLayoutEditor::onTick() { showLabels(); }

void TouchLayoutEditor::onLateTick() {
    // Late, so every reader of this frame's Escape (the screen under it, the pause) still sees the
    // editor open and leaves the key to it. A key, not the time: it may be open over a paused mission.
    if (TouchInput::getKeyDown(kEscape)) Done();
}

void TouchLayoutEditor::Open() {
    if (object().activeInHierarchy() && pad_.editing()) return; // open already: the edits stay
    // Both slots are loaded at once, since Done() stores both even when the player never switches
    // layout.
    foot_ = loadTouchLayout(TouchPad::Layout::OnFoot);
    drive_ = loadTouchLayout(TouchPad::Layout::Driving);
    pad_.setEditing(false);
    pad_.setLayout(TouchPad::Layout::OnFoot);
    pad_.applyLayout(foot_);
    pad_.setEditing(true);
    object().setActive(true);
    showLabels();
}

// The slot is chosen by the layout the pad shows now, so this must run before pad_.setLayout();
// after it, on-foot edits would land in drive_.
void TouchLayoutEditor::keep() { (editingDriving() ? drive_ : foot_) = pad_.touchLayout(); }

void TouchLayoutEditor::Done() {
    // Edits made since the last keep() exist only in the pad and would miss the save below.
    keep();
    saveTouchLayout(TouchPad::Layout::OnFoot, foot_);
    saveTouchLayout(TouchPad::Layout::Driving, drive_);
    pad_.setEditing(false);
    object().setActive(false);
}

void TouchLayoutEditor::Reset() {
    const int selected = pad_.selected();
    pad_.resetLayout();
    pad_.select(selected);
    // Only the slot on show takes the defaults; the store keeps the old layout until Done().
    keep();
    showLabels();
}

void TouchLayoutEditor::Mirror() {
    // Without this, applyLayout() below would put the slot's older places over the latest drags.
    keep();
    // Both slots take the opposite of what the pad shows, so they agree afterwards even if they
    // were stored differently.
    foot_.leftHanded = drive_.leftHanded = !pad_.touchLayout().leftHanded;
    const int selected = pad_.selected();
    pad_.applyLayout(editingDriving() ? drive_ : foot_);
    pad_.select(selected);
    showLabels();
}

void TouchLayoutEditor::Bigger() {
    if (pad_.selected() < 0) return;
    const auto& places = pad_.touchLayout().buttons;
    auto it = places.find(pad_.keyOf(static_cast<size_t>(pad_.selected())));
    // A button with no entry in the layout stands at its default size, 1.0.
    const float size = it == places.end() ? 1.0f : it->second.size;
    // In whole steps, so the sizes read 110 %, 120 %, ...
    const float next = std::round((size + kSizeStep) / kSizeStep) * kSizeStep;
    // The pad takes a factor, not a size: from 1.04, 1.14 rounds to 1.1 and the factor is about
    // 1.06.
    pad_.resizeSelected(next / size);
    showLabels();
}

void TouchLayoutEditor::Smaller() {
    if (pad_.selected() < 0) return;
    const auto& places = pad_.touchLayout().buttons;
    auto it = places.find(pad_.keyOf(static_cast<size_t>(pad_.selected())));
    const float size = it == places.end() ? 1.0f : it->second.size;
    // A pinched size of 1.26 gives 11.6 steps, rounded to 12, so next is 1.2: the first press may
    // move less than a full step, and later ones follow the grid.
    const float next = std::round((size - kSizeStep) / kSizeStep) * kSizeStep;
    pad_.resizeSelected(next / size);
    showLabels();
}

void TouchLayoutEditor::Opacity(int32_t steps) {
    keep();
    // Rounds to whole tens of percent before clamping: 0.72 with one step up is 8.2, so 0.8.
    const float opacity = std::clamp(std::round(pad_.opacity() * 10.0f + static_cast<float>(steps)) / 10.0f,
                                     TouchLayout::kMinOpacity, TouchLayout::kMaxOpacity);
    foot_.opacity = drive_.opacity = opacity;
    const int selected = pad_.selected();
    pad_.applyLayout(editingDriving() ? drive_ : foot_);
    pad_.select(selected);
    showLabels();
}

void TouchLayoutEditor::SwitchLayout() {
    keep();
    // Read before setLayout(), which changes what editingDriving() answers. The selection is not
    // carried over as in Mirror(), because its index counts the buttons of the layout being left.
    const bool toDriving = !editingDriving();
    pad_.setLayout(toDriving ? TouchPad::Layout::Driving : TouchPad::Layout::OnFoot);
    pad_.applyLayout(toDriving ? drive_ : foot_);
    showLabels();
}

void TouchLayoutEditor::Select(std::string label) {
    // The wanted text and each button's label go through buttonKey(), so they compare in the same
    // form; the first match wins.
    const std::string key = TouchPad::buttonKey(label);
    for (size_t i = 0; i < pad_.buttons().size(); ++i)
        if (pad_.keyOf(i) == key || TouchPad::buttonKey(pad_.buttons()[i].label) == key) {
            pad_.select(static_cast<int>(i));
            showLabels();
            return;
        }
    // Reached only without a match; the current selection stays as it was.
    core::log::error("TouchLayoutEditor: no button '" + label + "' in the " +
                     (editingDriving() ? "driving" : "on-foot") + " layout");
}

void TouchLayoutEditor::MoveBar() {
    // Starts true, so the first press sends the bar to barDown. It flips even when the bar is
    // missing.
    barIsUp_ = !barIsUp_;
    if (ui::RectTransform* rt = need(bar, "bar")) rt->anchoredPosition = barIsUp_ ? barUp : barDown;
}

std::string TouchLayoutEditor::statusText() const {
    // Two short lines: the status box is three of the bar's columns wide.
    std::string s = editingDriving() ? "DRIVING" : "ON FOOT";
    // Rounded, not cut: a float such as 0.7 lies slightly under its decimal value and could
    // otherwise read 69.
    s += "   opacity " + std::to_string(static_cast<int>(std::lround(pad_.opacity() * 100.0f))) + "%\n";
    if (pad_.selected() < 0) return s + "tap a button to move it";
    const size_t i = static_cast<size_t>(pad_.selected());
    const auto& places = pad_.touchLayout().buttons;
    auto it = places.find(pad_.keyOf(i));
    const float size = it == places.end() ? 1.0f : it->second.size;
    return s + oneLine(pad_.buttons()[i].label) + " " + std::to_string(static_cast<int>(std::lround(size * 100.0f))) +
           "%";
}

void TouchLayoutEditor::showLabels() {
    // Each label is checked by itself, so a missing one does not stop the other from updating.
    if (ui::Text* t = need(status, "status")) t->text = statusText();
    if (ui::Text* t = need(switchLabel, "switchLabel")) t->text = editingDriving() ? "ON FOOT" : "DRIVING";
}

void TouchLayoutEditor::describe(core::ClassInfo<TouchLayoutEditor>& c) {
    using E = TouchLayoutEditor;
    // These strings are separate from the C++ names: renaming a member leaves its string, and
    // whatever refers to it, unchanged.
    c.field("status", &E::status)
        .field("switchLabel", &E::switchLabel)
        .field("bar", &E::bar)
        .field("barUp", &E::barUp)
        .field("barDown", &E::barDown)
        .method("Open", &E::Open)
        .method("Done", &E::Done)
        .method("Reset", &E::Reset)
        .method("Mirror", &E::Mirror)
        .method("Bigger", &E::Bigger)
        .method("Smaller", &E::Smaller)
        .method("Opacity", &E::Opacity)
        .method("SwitchLayout", &E::SwitchLayout)
        .method("Select", &E::Select)
        .method("MoveBar", &E::MoveBar);
}

} // namespace rl::game
