// main/touch_controls: the player's controls in the window.
//
// Keyboard, mouse, game controllers (input::GamepadMap) and the on-screen touch controls (input::TouchPad) all
// feed input::TouchInput; docs/controls.md lists the mapping. The on-screen
// controls show, and the mouse plays the game, only while no full-screen
// advert is up and the world has an active, enabled component whose class is
// registered as "InputState" (the shooter's per-frame controls: the on-foot
// layout) or, with no InputState, as "VehicleDriver" (the truck's controls:
// the driving layout); keys always reach TouchInput. UI buttons, the banner advert and the inspector take
// presses before the controls do, and a press the controls take never
// reaches the UI. Keys follow the player's bindings (main/key_map.h), and
// each device looks at its own speed option.
//
// While an active, enabled TouchLayoutEditor is in the world the controls do
// not play: the window draws the layout it edits over every canvas but the
// editor's own, and fingers and the left mouse button drag its buttons (the
// editor's bar takes presses first), pinch or the wheel size the selected
// one. In play the controls stand where the store says (placed, mirrored,
// faded), re-read every frame. Main thread only, inside the window's frame loop.
#pragma once

#include "frontend/touch_layout_editor.h"
#include "main/key_map.h"
#include "main/window_canvas.h"
#include "platform/app/engine.h"
#include "platform/input/input.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace rl::main {

class TouchControls {
public:
    // Look input per window pixel of mouse motion (before the game's sensitivity).
    static constexpr float kMouseLookPerPixel = 0.1f;
    // Scroll axis per wheel notch.
    static constexpr float kWheelPerNotch = 0.1f;

    // `window` must outlive this object; it is where the pointer is captured.
    TouchControls(app::Engine& engine, SDL_Window* window);
    // Lets go of a captured pointer.
    ~TouchControls();
    TouchControls(const TouchControls&) = delete;
    TouchControls& operator=(const TouchControls&) = delete;

    // Takes what the controls need from one event (between frames); returns
    // whether ImGui should see the event too.
    bool onEvent(const SDL_Event& e);
    // Between ImGui_ImplSDL2_NewFrame and ImGui::NewFrame: hides from the UI
    // the pointer presses that belong to the controls (and a captured
    // pointer), and makes the first finger on the UI its pointer (SDL's
    // mouse copy follows the first finger down, which may be on the stick).
    void filterImGuiMouse(ImGuiIO& io);
    // Inside the game screen's ImGui window, before the canvases are
    // painted: decides whether this frame shows the controls and draws them
    // under the UI.
    void draw(ImDrawList& list, const FontSet& fonts);

    // Before the canvases are painted: the sortOrder the controls draw under this frame (0, or the
    // layout editor's canvas while it is open, so the edited layout lies over the rest).
    int underSortOrder();

    // Once a frame, before the game steps: feeds what the game controllers hold,
    // `seconds` being the frame's real time (the right stick looks at a rate).
    void padFrame(float seconds);

    bool shown() const { return shown_; }
    bool pointerCaptured() const { return captured_; }
    // Whether a layout editor is open, so fingers and the mouse place buttons.
    bool editing() const;

private:
    enum Source : uint8_t { kKeyboard = 1, kMouse = 2, kPad = 4, kGamepad = 8 };
    static constexpr int64_t kMouseFinger = 0; // the left mouse button on the controls

    // Whether to show the controls this frame, and which layout.
    bool wanted(input::TouchPad::Layout& layout) const;
    void hide();
    void releaseEverything();
    void capture(bool on);
    ImVec2 displaySize() const;
    math::Vec2 toCanvas(ImVec2 screen) const;
    // True when a UI button, an advert or (for the mouse) the inspector is at `screen`; while
    // editing, only the editor's own bar.
    bool uiTakes(ImVec2 screen, bool mouse) const;
    // The open layout editor, or null; found once a frame.
    game::TouchLayoutEditor* editor() const;
    void findEditor();
    // The placed layout of the store on the play pad, when it changed.
    void applyStoredLayout();
    void drawPad(ImDrawList& list, const FontSet& fonts, const input::TouchPad& pad, const ScreenMap& map) const;

    bool onMouseButton(const SDL_MouseButtonEvent& b, bool down);
    bool onMouseMotion(const SDL_MouseMotionEvent& m);
    bool onTouchMouse();
    void onFinger(const SDL_TouchFingerEvent& f);
    void onKey(const SDL_KeyboardEvent& k, bool down);
    void onController(const SDL_ControllerDeviceEvent& d);

    void setButton(const std::string& name, Source source, bool held);
    void setKey(int code, Source source, bool held);
    // Look input from `source`, at its speed option.
    void look(LookSource source, float x, float y);
    // Pushes what the pad and the held keys drive now.
    void sync();

    app::Engine& engine_;
    SDL_Window* window_;
    input::TouchPad pad_;
    bool shown_ = false;
    bool captured_ = false;
    bool overTool_ = false; // the pointer was over an ImGui window other than the game's last frame
    bool rightOwned_ = false, middleOwned_ = false;
    bool touchPointer_ = false;                           // fingers drive the UI pointer (until the mouse moves)
    std::optional<std::pair<int64_t, int64_t>> uiFinger_; // the finger playing the UI
    ImVec2 uiAt_{0, 0};
    bool uiDown_ = false, uiPressed_ = false, uiLifted_ = false;
    std::map<std::pair<int64_t, int64_t>, int64_t> fingers_; // (touch device, finger) -> pad id
    int64_t nextFinger_ = 1;
    std::map<int32_t, KeyHold> keysHeld_; // SDL keycode -> what it holds, as bound when it went down
    std::map<std::string, uint8_t> buttonSources_;
    std::map<int, uint8_t> keySources_;
    float horizontal_ = 0, vertical_ = 0; // as last pushed
    std::map<SDL_JoystickID, SDL_GameController*> controllers_; // open game controllers by instance id
    input::GamepadMap gamepad_;
    float padHorizontal_ = 0, padVertical_ = 0; // what the game controllers push on the held axes
    core::Ref<game::TouchLayoutEditor> editor_; // open this frame
    bool editMouse_ = false;                    // the left button is placing a button
    std::map<std::pair<int64_t, int64_t>, int64_t> editFingers_; // fingers placing buttons
    std::optional<input::TouchLayout> stored_;                   // the store's layout last applied to pad_
    input::TouchPad::Layout storedFor_ = input::TouchPad::Layout::OnFoot;
};

} // namespace rl::main
