/*
 * Runs the settings screen: tabs of option rows and key rows, a key capture, a reset question and
 * the way into the touch layout editor. Rows hold no values of their own; they read the game
 * settings in Refresh, so each change is followed by a refresh. A key row's press climbs to its
 * SettingsPanel, which starts a capture, polls for the key in onTick, binds it and redraws the
 * rows. The panel also decides who owns the back key, and other screens ask holdsBackKey before
 * acting on Esc. Only one row captures at a time, and leaving the page ends the capture.
 */
#include "frontend/settings_panel.h"

#include "frontend/touch_layout_editor.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "progress/game_settings.h"

#include <algorithm>

namespace rl::game {

using input::TouchInput;

namespace {
constexpr int kEscape = 27;

const math::Vec4 kHintColour{0.667f, 0.722f, 0.675f, 1.0f}; // the quiet "Tap to change"
const math::Vec4 kWaitColour{0.957f, 0.827f, 0.369f, 1.0f}; // waiting for a key
const math::Vec4 kRefuseColour{1.0f, 0.541f, 0.439f, 1.0f}; // a key that cannot be bound
const math::Vec4 kSwapColour{0.624f, 0.827f, 1.0f, 1.0f};   // this row gave its key away
const char* kHint = "Tap to change";

template <class T> std::vector<T*> rowsUnder(core::SceneObject& o) {
    std::vector<T*> out;
    o.getComponentsInChildren(out, true);
    return out;
}

bool backPressed() { return TouchInput::getKeyDown(kEscape) || TouchInput::getButtonDown("Pause"); }
} // namespace

// ---- SettingsPanel ----------------------------------------------------------------------

void SettingsPanel::onActivate() {
    // However it came to show (Open, or scene data), it holds the back key from now on.
    auto& panels = opened();
    // The search keeps a screen that is shown repeatedly to a single entry.
    if (std::find(panels.begin(), panels.end(), core::Ref<SettingsPanel>(this)) == panels.end())
        panels.emplace_back(this);
    refreshAll();
}

// However the panel is hidden, a running capture stops, so the next key is not taken for a row
// that is out of sight.
void SettingsPanel::onDeactivate() { endCapture(); }

void SettingsPanel::onTick() {
    const uint64_t frame = world().time().frameCount;
    if (captureOn_) {
        const int key = TouchInput::takeCapturedKey();
        if (key != 0)
            finishCapture(key);
        else if (!TouchInput::capturingKey() || !capturingRow_)
            endCapture(); // stopped elsewhere, or its row went
        // Whatever went down this frame was the capture's, Esc included.
        return;
    }
    // The layout editor handles its own Esc; the frame it closes in is still its.
    const bool editorOpen = layoutEditor && layoutEditor->activeInHierarchy();
    // The editor may tick before this panel and already be closed when it is tested here.
    // Remembering the last tick's state keeps that same Esc from also closing the settings.
    const bool editorBusy = editorOpen || editorWasOpen_;
    editorWasOpen_ = editorOpen;
    // The editor does not call back when it closes; the panel notices here and brings its rows
    // back.
    if (contentsHidden_ && !editorOpen) showContents(true);
    if (editorBusy || captureEndFrame_ == frame || !backPressed()) return;
    // An open reset question takes the back key first, so one press dismisses the question and a
    // second leaves the screen.
    if (confirmReset && confirmReset->activeSelf())
        CancelReset();
    else
        Back();
}

bool SettingsPanel::isOpen() const { return object().activeInHierarchy(); }

// Every screen shown so far that still exists: only these can hold the key,
// and looking through them is cheaper than walking a whole mission's scene.
std::vector<core::Ref<SettingsPanel>>& SettingsPanel::opened() {
    static std::vector<core::Ref<SettingsPanel>> panels;
    return panels;
}

bool SettingsPanel::holdsBackKey(const core::World& world) {
    auto& panels = opened();
    // Entries whose panel is gone are dropped first, because the loop below uses each pointer
    // without a test.
    std::erase_if(panels, [](const core::Ref<SettingsPanel>& p) { return !p; });
    const uint64_t frame = world.time().frameCount;
    for (const auto& ref : panels) {
        const SettingsPanel* p = ref.get();
        // The closing frame counts as held, so a menu that ticks after this panel does not act on
        // the same press. Panels of another world are ignored.
        if (&p->world() == &world && (p->isOpen() || p->closedFrame_ == frame)) return true;
    }
    return false;
}

void SettingsPanel::Open() {
    // The first page is set up before the object is activated, so the tab of an earlier visit does
    // not show.
    ShowPage(0);
    object().setActive(true);
}

void SettingsPanel::Back() {
    endCapture();
    if (core::SceneObject* c = confirmReset.get()) c->setActive(false);
    // Stamped for holdsBackKey, which would otherwise report the key as free as soon as the object
    // is inactive.
    closedFrame_ = world().time().frameCount;
    object().setActive(false);
}

void SettingsPanel::ShowPage(int32_t k) {
    // A bad index returns before anything changes, so the current page and any running capture
    // stay as they are.
    if (!checkIndex(k, pages.size(), "pages")) return;
    endCapture();
    page = k;
    for (size_t i = 0; i < pages.size(); ++i) {
        setActive(pages[i], "pages", static_cast<int32_t>(i) == k);
        if (i < tabMarks.size()) setActive(tabMarks[i], "tabMarks", static_cast<int32_t>(i) == k);
    }
    // The pager belongs to the tab that holds the key pages.
    const core::SceneObject* shown = pages[static_cast<size_t>(k)].get();
    // The keys tab is not named in the scene data; it is recognised as the parent of the first key
    // page. The key pages must therefore sit directly under that tab's object.
    const core::SceneObject* keysTab = !keyPages.empty() && keyPages[0] ? keyPages[0]->parent() : nullptr;
    const bool keys = shown && shown == keysTab;
    if (pager) pager->setActive(keys);
    if (keys) showKeyPage(keyPage);
    // Rows that were already showing do not activate again.
    if (core::SceneObject* o = pages[static_cast<size_t>(k)].get()) {
        for (SettingRow* r : rowsUnder<SettingRow>(*o))
            r->Refresh();
        for (KeyBindingRow* r : rowsUnder<KeyBindingRow>(*o))
            r->Refresh();
    }
}

void SettingsPanel::StepKeyPage(int32_t steps) {
    const auto n = static_cast<int64_t>(keyPages.size());
    if (n == 0) {
        reportMissing("keyPages");
        return;
    }
    // Wraps round, as the shop's arrows do: no arrow is ever dead.
    const int64_t k = ((int64_t{keyPage} + steps) % n + n) % n;
    showKeyPage(static_cast<int32_t>(k));
}

void SettingsPanel::showKeyPage(int32_t k) {
    if (keyPages.empty()) return;
    if (k < 0 || static_cast<size_t>(k) >= keyPages.size()) k = 0; // a stale index from scene data
    endCapture();
    keyPage = k;
    for (size_t i = 0; i < keyPages.size(); ++i)
        setActive(keyPages[i], "keyPages", static_cast<int32_t>(i) == k);
    // Indices count from 0 and the label from 1, so index 0 of 3 reads "1 / 3".
    if (ui::Text* t = need(pagerText, "pagerText"))
        t->text = std::to_string(k + 1) + " / " + std::to_string(keyPages.size());
}

void SettingsPanel::EditLayout() {
    endCapture();
    core::SceneObject* o = need(layoutEditor, "layoutEditor");
    if (!o) return;
    auto* editor = o->getComponent<TouchLayoutEditor>();
    if (!editor) {
        reportMissing("layoutEditor (its TouchLayoutEditor)");
        return;
    }
    // The editor's object must not be a direct child of this panel, since showContents(false)
    // hides all of those.
    editor->Open();
    // The editor drags the controls where these rows lie: none may take the finger.
    showContents(false);
}

void SettingsPanel::showContents(bool shown) {
    contentsHidden_ = !shown;
    for (const auto& child : object().children()) {
        core::SceneObject* c = child.get();
        // The pager and the question keep their own state; ShowPage puts the pager back.
        const bool own = c == pager.get() || c == confirmReset.get();
        // Hiding covers all children. Showing skips the pager and the reset question, so a
        // question does not pop up when the editor closes.
        if (!own || !shown) c->setActive(shown);
    }
    if (shown) ShowPage(page);
}

void SettingsPanel::AskReset() {
    endCapture();
    setActive(confirmReset, "confirmReset", true);
}

void SettingsPanel::ConfirmReset() {
    // The reset comes before the refresh, because the rows read their text from the settings.
    resetSettings();
    setActive(confirmReset, "confirmReset", false);
    refreshAll();
    core::log::line("settings: every option and key back to its default");
}

void SettingsPanel::CancelReset() { setActive(confirmReset, "confirmReset", false); }

void SettingsPanel::refreshAll() {
    for (SettingRow* r : rowsUnder<SettingRow>(object()))
        r->Refresh();
    for (KeyBindingRow* r : rowsUnder<KeyBindingRow>(object()))
        r->Refresh();
}

void SettingsPanel::beginCapture(KeyBindingRow& row) {
    if (!row.keyAction()) return; // reported by the row
    // Starting on a second row restores the first one's key name and hint, which would otherwise
    // stay at "...".
    if (KeyBindingRow* old = capturingRow_.get(); old && old != &row) old->Refresh();
    capturingRow_ = &row;
    captureOn_ = true;
    TouchInput::captureNextKey(true);
    row.setNote("Press a key... (Esc cancels)", kWaitColour);
    if (ui::Text* k = row.key.get()) k->text = "...";
}

// Does nothing when no capture runs, so callers need not ask first. Refresh replaces the waiting
// text with the row's stored key.
void SettingsPanel::endCapture() {
    if (!captureOn_) return;
    captureOn_ = false;
    TouchInput::captureNextKey(false);
    if (KeyBindingRow* row = capturingRow_.get()) row->Refresh();
    capturingRow_ = nullptr;
}

void SettingsPanel::finishCapture(int key) {
    // The row is kept in a local before the members are cleared. It may be gone by now, and then
    // the key is dropped.
    KeyBindingRow* row = capturingRow_.get();
    captureOn_ = false;
    capturingRow_ = nullptr;
    captureEndFrame_ = world().time().frameCount;
    if (!row) return;
    const KeyAction* action = row->keyAction();
    if (key == kEscape || !action) {
        row->Refresh();
        return;
    }
    // Looked up before the binding changes; afterwards the key would lead to the new action and
    // the former holder would be unknown.
    const KeyAction* before = actionForKey(key);
    if (!setKeyBinding(*action, key)) {
        row->Refresh();
        // Has to follow Refresh, which puts the plain hint back into the note.
        row->setNote(keyName(key) + " cannot be bound", kRefuseColour);
        return;
    }
    core::log::line(std::string("settings: ") + action->id + " bound to " + keyName(key));
    // All key rows are redrawn, since a swap changes two. If action A takes a key held by B, B's
    // row reads "Swapped with" and A's label. Pressing the key A already has gives no such note.
    for (KeyBindingRow* r : rowsUnder<KeyBindingRow>(object())) {
        r->Refresh();
        if (before && before != action && r->keyAction() == before)
            r->setNote(std::string("Swapped with ") + action->label, kSwapColour);
    }
}

void SettingsPanel::describe(core::ClassInfo<SettingsPanel>& c) {
    c.field("pages", &SettingsPanel::pages)
        .field("tabMarks", &SettingsPanel::tabMarks)
        .field("keyPages", &SettingsPanel::keyPages)
        .field("pager", &SettingsPanel::pager)
        .field("pagerText", &SettingsPanel::pagerText)
        .field("confirmReset", &SettingsPanel::confirmReset)
        .field("layoutEditor", &SettingsPanel::layoutEditor)
        .field("page", &SettingsPanel::page)
        .field("keyPage", &SettingsPanel::keyPage)
        .method("Open", &SettingsPanel::Open)
        .method("Back", &SettingsPanel::Back)
        .method("ShowPage", &SettingsPanel::ShowPage)
        .method("StepKeyPage", &SettingsPanel::StepKeyPage)
        .method("EditLayout", &SettingsPanel::EditLayout)
        .method("AskReset", &SettingsPanel::AskReset)
        .method("ConfirmReset", &SettingsPanel::ConfirmReset)
        .method("CancelReset", &SettingsPanel::CancelReset);
}

// ---- SettingRow -------------------------------------------------------------------------

void SettingRow::onActivate() { Refresh(); }

// Finds the option by its store key. An unknown key is logged once per row, so repeated refreshes
// do not flood the log, and callers must handle null.
const SettingInfo* SettingRow::info() const {
    for (const SettingInfo& s : settingsTable())
        if (key == s.key) return &s;
    if (!reported_) core::log::error(describeSelf() + ": no option has the store key '" + key + "'; the row shows '?'");
    reported_ = true;
    return nullptr;
}

void SettingRow::Step(int32_t steps) {
    if (const SettingInfo* s = info()) stepSetting(s->id, steps);
    // Redraws even for an unknown key, which then shows "?".
    Refresh();
}

void SettingRow::Refresh() {
    const SettingInfo* s = info();
    if (!s) {
        if (ui::Text* v = value.get()) v->text = "?";
        return;
    }
    if (ui::Text* t = need(label, "label")) t->text = s->label;
    if (ui::Text* t = need(value, "value")) t->text = settingText(s->id);
    // A switch row has one button; - and + stop at the ends.
    const int32_t v = setting(s->id);
    // Buttons are optional and a missing one is not reported. With a range of 0 to 5, a value of 5
    // leaves minus usable and plus not.
    if (ui::Button* b = minus.get()) b->interactable = v > s->min;
    if (ui::Button* b = plus.get()) b->interactable = v < s->max;
}

void SettingRow::describe(core::ClassInfo<SettingRow>& c) {
    c.field("key", &SettingRow::key)
        .field("label", &SettingRow::label)
        .field("value", &SettingRow::value)
        .field("minus", &SettingRow::minus)
        .field("plus", &SettingRow::plus)
        .method("Step", &SettingRow::Step)
        .method("Refresh", &SettingRow::Refresh);
}

// ---- KeyBindingRow ----------------------------------------------------------------------

void KeyBindingRow::onActivate() { Refresh(); }

const KeyAction* KeyBindingRow::keyAction() const {
    // The game:: prefix is needed because the member of the same name hides the free function.
    if (const KeyAction* a = game::keyAction(action)) return a;
    if (!reported_) core::log::error(describeSelf() + ": no action has the id '" + action + "'; the row shows '?'");
    reported_ = true;
    return nullptr;
}

void KeyBindingRow::Press() {
    // The search starts at the parent and stops at the nearest panel, so rows may be nested at any
    // depth below it.
    for (core::SceneObject* o = object().parent(); o; o = o->parent())
        if (auto* panel = o->getComponent<SettingsPanel>()) {
            panel->beginCapture(*this);
            return;
        }
    reportMissing("the SettingsPanel it sits in");
}

void KeyBindingRow::Refresh() {
    const KeyAction* a = keyAction();
    // For an unknown action the raw id serves as the label, so the faulty row can be recognised on
    // screen.
    if (ui::Text* t = need(label, "label")) t->text = a ? a->label : action;
    if (ui::Text* t = need(key, "key")) t->text = a ? keyName(keyBinding(*a)) : "?";
    // Each refresh resets the note, so a refusal or swap message lasts only until the next one.
    setNote(kHint, kHintColour);
}

void KeyBindingRow::setNote(const std::string& text, math::Vec4 colour) {
    if (ui::Text* t = need(note, "note")) {
        t->text = text;
        t->color = colour;
    }
}

void KeyBindingRow::describe(core::ClassInfo<KeyBindingRow>& c) {
    c.field("action", &KeyBindingRow::action)
        .field("label", &KeyBindingRow::label)
        .field("key", &KeyBindingRow::key)
        .field("note", &KeyBindingRow::note)
        .method("Press", &KeyBindingRow::Press)
        .method("Refresh", &KeyBindingRow::Refresh);
}

} // namespace rl::game
