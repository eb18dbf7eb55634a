// input: the player's controls as the game sees them.
//
// `TouchInput` holds virtual axes by name ("Horizontal", "Vertical", "Mouse
// X", "Mouse Y", "Mouse Scroll Wheel", "Aim Yaw", ...), keys by code (the
// lower-case character code of a letter: "i" is 105; digits 48..57, space
// 32, escape 27) and named buttons ("Fire", "Aim", "Jump", ...). The window
// feeds it from keyboard, mouse and the on-screen controls; the headless
// runner from its script.
//
// Frame boundaries: whatever is fed between frames N and N+1 (or during
// frame N) is committed when frame N+1 starts its systems' pre-tick and
// stays fixed for that frame, so every behaviour of a frame reads the same
// values. A press is "down" during exactly one frame, a release "up" during
// exactly one frame; a press and release that both land between two frames
// (a quick tap) still read as down-and-held for one frame and up in the next.
// Per-frame deltas (look, scroll) are summed until the frame that uses them
// and read as 0 after it. Behaviours' onBegin runs before the commit, so it
// sees the held values of the previous frame and no presses.
//
// `TouchPad` is the on-screen controls' model: their layout (on foot or
// driving), where the player placed them (`TouchLayout`), what the fingers on
// them drive, and the editing mode that places them, in canvas units, with no
// window or drawing.
//
// Main thread only.
#pragma once

#include "platform/core/world.h"
#include "platform/math/math.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rl::input {

class TouchInput : public core::System, public core::Current<TouchInput> {
public:
    explicit TouchInput(core::World& world);
    ~TouchInput() override;

    // The value of a virtual axis this frame: its held value plus this
    // frame's deltas; 0 when nothing drives it. Held axes are -1..1 by
    // convention ("Aim Yaw"/"Aim Pitch" are degrees); look and scroll axes
    // are amounts for this frame.
    static float getAxis(const std::string& name);
    // True during the one frame after the key with `code` went down.
    static bool getKeyDown(int code);
    // True during every frame the key is held (including its down frame).
    static bool getKey(int code);
    // True during the one frame after the key went up.
    static bool getKeyUp(int code);
    // True while a button ("Fire", "Aim", ...) is held.
    static bool getButton(const std::string& name);
    // True during the one frame after the button went down / up.
    static bool getButtonDown(const std::string& name);
    static bool getButtonUp(const std::string& name);

    // Feeding, for the window and the script. Non-finite values are refused
    // with an error line.
    static void setAxis(const std::string& name, float value);      // held until changed
    static void addAxisDelta(const std::string& name, float delta); // summed into the next frame only
    // A key tap: down (and held) in the next frame, up in the one after. A
    // key already held stays as it is.
    static void pressKey(int code);
    // Holds or releases a key / a named button from the next frame on.
    static void setKey(int code, bool held);
    static void setButton(const std::string& name, bool held);

    // A recorder's view of the feeding above: every call that reached the
    // class, in order, after its checks (a refused value is not passed on).
    enum class Feed { Axis, AxisDelta, PressKey, Key, Button };
    using FeedTap = std::function<void(Feed kind, const std::string& name, int code, float value)>;
    // The one tap (an empty function removes it); it lives until replaced.
    static void setFeedTap(FeedTap tap);

    // Key capture, for a rebinding screen: while on, the next key to go down
    // (fed by setKey or pressKey) is kept for takeCapturedKey() and reaches
    // the game as no key at all. Turning it off drops what was kept.
    static void captureNextKey(bool on);
    static bool capturingKey();
    // The captured key code once, then 0; 0 while none has come.
    static int takeCapturedKey();

private:
    // One key or button: what was fed, and what the current frame reads.
    struct Track {
        bool fed = false;  // the latest state fed
        int edges = 0;     // changes fed but not yet committed (0..2)
        bool held = false; // this frame
        bool down = false; // this frame
        bool up = false;   // this frame
        void feed(bool state);
        void commit();
    };

    void preTick(core::World& world) override;
    void lateTick(core::World& world) override;
    static bool finite(std::string_view what, const std::string& name, float value);

    core::World& world_;
    std::map<std::string, float, std::less<>> heldFed_;  // setAxis since the last commit (and before)
    std::map<std::string, float, std::less<>> held_;     // this frame
    std::map<std::string, float, std::less<>> deltaFed_; // summed since the last commit
    std::map<std::string, float, std::less<>> delta_;    // this frame
    std::map<int, Track> keys_;
    std::map<std::string, Track, std::less<>> buttons_;
    bool capturing_ = false;
    int captured_ = 0;
};

// How the player placed one layout's on-screen controls, over its defaults.
// Centres are in right-handed canvas units: the mirror is applied after them,
// so a button moved while left-handed comes back mirrored when the switch is
// turned off.
struct TouchLayout {
    static constexpr float kMinSize = 0.6f, kMaxSize = 1.6f;       // a button's size factor
    static constexpr float kMinOpacity = 0.2f, kMaxOpacity = 1.0f; // how opaque the controls draw
    static constexpr float kDefaultOpacity = 0.7f;                 // the look the controls were drawn for

    struct Place {
        std::optional<math::Vec2> centre; // moved there; none: the default centre
        float size = 1.0f;                // times the default size, kMinSize..kMaxSize
        bool operator==(const Place&) const = default;
    };
    // By the button's key (TouchPad::buttonKey of its default label); a button not named here stays as shipped.
    std::map<std::string, Place, std::less<>> buttons;
    // Mirrored left to right: every button at x -> 1280 - x, the stick on the right half and the look on the
    // left; the steering pads trade places with their meaning, so the left one still steers left.
    bool leftHanded = false;
    float opacity = kDefaultOpacity; // kMinOpacity..kMaxOpacity
    bool operator==(const TouchLayout&) const = default;
};

// The on-screen controls in canvas units (a 1280 x 720 reference screen,
// origin bottom-left, +y up). Two layouts:
//   - on foot: a floating move stick on the left half, a look area on the
//     right half, and round buttons on the right;
//   - driving: LEFT and RIGHT steering pads on the left (a thumb may rock
//     from one to the other), GAS and BRAKE/REVERSE pedals, HANDBRAKE and
//     VIEW on the right; nothing else on the screen answers.
// Both keep clear of the top 90 units (the banner advert) and of the HUD's
// corners (the minimap top-left, the pause button top-right). Fingers are
// told by id; several at once (move, look and fire together). The caller
// decides first whether a point is the controls' at all (UI buttons and
// adverts take precedence).
//
// A TouchLayout moves and resizes buttons over the layout's defaults; a
// placed button stays inside the canvas, below the banner's band and (best
// effort) off the other buttons. In the editing mode fingers place buttons
// instead of playing: a press on a button selects it and a drag moves it, a
// second finger spreading from the first resizes it; nothing is held, looked
// or steered.
class TouchPad {
public:
    static constexpr float kWidth = 1280.0f, kHeight = 720.0f;
    static constexpr float kBannerBand = 90.0f; // the top band the banner advert covers
    static constexpr float kButtonGap = 4.0f;   // kept between a placed button and the others
    // The HUD's corners a placed (or mirrored) button keeps off, as boxes: centre and half extents.
    static constexpr math::Vec2 kMinimapCentre{130.0f, 590.0f}, kMinimapHalf{110.0f, 110.0f};
    static constexpr math::Vec2 kPauseCentre{1210.0f, 660.0f}, kPauseHalf{45.0f, 35.0f};
    static constexpr float kStickRadius = 110.0f;  // the ring, canvas units
    static constexpr float kStickDeadZone = 0.08f; // share of the ring that reads as 0
    static constexpr float kLookPerUnit = 0.12f;   // look input per canvas unit dragged
    static constexpr float kZoomPerUnit = 0.0025f; // scroll per canvas unit the two look fingers part
    static constexpr float kHitSlack = 8.0f;       // buttons take presses this far outside their circle

    enum class Role { None, Stick, Look, Button };
    enum class Layout { OnFoot, Driving };

    struct Button {
        std::string name;  // the TouchInput button it holds ("Fire"), empty for none
        std::string label; // drawn on it; a line break splits it
        math::Vec2 centre;
        float radius;           // a round button's radius (a rectangle's: half its smaller side)
        int key = 0;            // the key code it also holds (that of its keyboard key), 0 for none
        bool dragLooks = false; // a finger on it also drags the view (fire while aiming)
        std::string axis = "";  // the held axis it pushes ("Vertical"), empty for none
        float axisValue = 0;    // what it adds to `axis` while held
        math::Vec2 size{0.0f};  // width and height of a rectangular button; 0: round

        // Whether `p` lies on it or within `slack` of its edge.
        bool covers(math::Vec2 p, float slack) const;
    };

    // The on-foot layout, or the one given.
    explicit TouchPad(Layout layout = Layout::OnFoot);

    Layout layout() const { return layout_; }
    // Swaps in the other layout's default buttons, keeping the mirror and the opacity; every finger
    // lifts. The same layout changes nothing.
    void setLayout(Layout layout);

    // A button's store and layout key: its label in lower case, anything but letters and digits as '_'
    // ("BRAKE\nREVERSE" -> "brake_reverse").
    static std::string buttonKey(std::string_view label);
    // The key of buttons()[index]'s place (that of its default label); empty out of range.
    std::string keyOf(size_t index) const;
    // The layout's buttons as shipped, right-handed.
    static std::vector<Button> defaultButtons(Layout layout);

    // Places the buttons as `placed` says over the defaults (unknown keys are ignored, sizes and
    // opacity kept in range, non-finite values read as the default) and keeps them inside the
    // canvas, below the banner and off each other; every finger lifts, the selection stays.
    void applyLayout(const TouchLayout& placed);
    // Every button back to its default centre and size; the mirror and the opacity stay.
    void resetLayout();
    // What is applied, with the edits since: centres as placed (after the clamps), right-handed.
    const TouchLayout& touchLayout() const { return placed_; }
    // Counts the changes to touchLayout(), so a watcher can tell an edit happened.
    uint64_t revision() const { return revision_; }
    // Whether the stick takes the left half (the look the right); false when left-handed.
    bool stickOnLeft() const { return !placed_.leftHanded; }
    float opacity() const { return placed_.opacity; }

    // The editing mode (off by default); switching lifts every finger. Off clears the selection.
    void setEditing(bool on);
    bool editing() const { return editing_; }
    // The selected button's index into buttons(), or -1.
    int selected() const { return selected_; }
    // Selects buttons()[index]; an index out of range selects nothing.
    void select(int index);
    // Multiplies the selected button's size factor by `factor`, within kMinSize..kMaxSize of its
    // default, and places it again; false (nothing changes) with no selection or a bad factor.
    bool resizeSelected(float factor);
    // Moves buttons()[index] so its centre lies at `centre` (screen coordinates, mirror included),
    // as far as the clamps let it.
    void moveButton(size_t index, math::Vec2 centre);

    const std::vector<Button>& buttons() const { return buttons_; }
    // What a press at `p` would take (None outside the canvas); for a
    // button, its index into buttons() goes to `button`.
    Role roleAt(math::Vec2 p, int* button = nullptr) const;

    // Finger `id` lands at `p`; returns the role it took. None when it took
    // nothing: outside the canvas, or a second finger on the stick side. An
    // id already down is released first.
    Role press(int64_t id, math::Vec2 p);
    // Finger `id` moved to `p`; unknown ids are ignored.
    void move(int64_t id, math::Vec2 p);
    // Finger `id` lifts (unknown ids are ignored) / every finger lifts.
    void release(int64_t id);
    void releaseAll();
    // Whether finger `id` is down on something of the pad.
    bool owns(int64_t id) const;

    // The stick, each axis -1..1 with length at most 1 (x right, y forward);
    // 0 while no finger is on it or inside the dead zone.
    math::Vec2 stick() const;
    // What the held buttons push on the axis `name`: the sum of their values, clamped to -1..1
    // (LEFT and RIGHT together read 0); 0 for an axis no button pushes.
    float axis(std::string_view name) const;
    // Whether buttons()[index] is held by a finger.
    bool held(size_t index) const;
    // Whether the button named `name` is held; false for an unknown name.
    bool held(std::string_view name) const;
    // Look input dragged since the last call (x right, y up), then 0.
    math::Vec2 takeLook();
    // Pinch since the last call (positive: the two look fingers moved apart), then 0.
    float takeZoom();

    // For drawing: whether a finger is on the stick, where it landed and
    // where the thumb is drawn (clamped to the ring).
    bool stickActive() const { return stickOn_; }
    math::Vec2 stickOrigin() const { return stickOrigin_; }
    math::Vec2 stickThumb() const;

private:
    struct Finger {
        int64_t id;
        Role role;
        int button; // for Role::Button
        math::Vec2 last;
        math::Vec2 grab{0.0f}; // editing: the button's centre minus where the finger landed
    };
    Finger* find(int64_t id);
    const Finger* find(int64_t id) const;
    std::vector<const Finger*> lookFingers() const;
    Role pressEditing(int64_t id, math::Vec2 p);
    void moveEditing(Finger& f, math::Vec2 p);
    // The place of buttons_[index], as it now stands, written into placed_.
    void record(size_t index);
    // buttons_[index] kept inside the canvas, below the banner and (best effort) off the rest and
    // the HUD's corners: pushed clear, else moved to the nearest spot where it fits.
    void settle(size_t index);
    // Whether buttons_[index] lies clear of the other buttons and the HUD's corners / of the corners.
    bool fits(size_t index) const;
    bool clearOfCorners(size_t index) const;
    // The default buttons with placed_ applied (the mirror included).
    void rebuild();

    Layout layout_ = Layout::OnFoot;
    std::vector<Button> buttons_;
    std::vector<Button> defaults_; // right-handed, as shipped
    TouchLayout placed_;
    uint64_t revision_ = 0;
    bool editing_ = false;
    int selected_ = -1;
    std::vector<Finger> fingers_;
    bool stickOn_ = false;
    int64_t stickFinger_ = 0;
    math::Vec2 stickOrigin_{0.0f};
    math::Vec2 stickAt_{0.0f};
    math::Vec2 look_{0.0f};
    float zoom_ = 0;
};

// A game controller in SDL's game controller layout (an Xbox-style pad),
// mapped to what the keyboard feeds: the same button names and key codes, so
// the game cannot tell which played it. On foot: left stick moves, right stick
// looks (scaled by the frame time), RT fires, LT aims, X reloads, A jumps, B
// crouches, Y swaps weapon, RB uses, LB throws a grenade, the left stick's
// click sprints, the right stick's is the camera (V), Back is key 105 (into or
// out of the truck) and Start pauses. Driving: RT gas and LT brake/reverse on
// "Vertical", the left stick steers, A is the handbrake, Y the view (key 99),
// B gets out (key 105); Start and Back as on foot. No SDL here: the window
// reads the pad and hands its state over.
class GamepadMap {
public:
    // In the order of SDL_GameControllerAxis.
    enum Axis : int { LeftX, LeftY, RightX, RightY, TriggerLeft, TriggerRight, kAxisCount };
    // In the order of SDL_GameControllerButton, up to the shoulders.
    enum Button : int { A, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder, kButtonCount };

    static constexpr float kStickDeadZone = 0.2f;   // of a stick's travel, read as 0 (worn sticks rest off centre)
    static constexpr float kTriggerDeadZone = 0.08f; // of a trigger's travel, read as 0 (the pedals)
    static constexpr float kTriggerPress = 0.4f;    // a trigger read as a button (fire, aim) from here on
    static constexpr float kLookPerSecond = 60.0f;  // look input per second at full right stick

    // Sticks -1..1 with y down (as SDL gives them), triggers 0..1.
    struct State {
        float axes[kAxisCount] = {};
        bool buttons[kButtonCount] = {};
    };
    // What the pad drives in one frame.
    struct Frame {
        float horizontal = 0, vertical = 0; // held axes, -1..1
        math::Vec2 look{0.0f};              // "Mouse X" / "Mouse Y" for this frame, positive y looks up
        std::vector<std::string> buttons;   // the named buttons held
        std::vector<int> keys;              // the key codes held
        bool held(std::string_view button) const;
        bool key(int code) const;
    };

    // What `state` drives in a frame of `dt` seconds, `driving` choosing the truck's mapping.
    // A button (or trigger) held when the mapping changes counts again only once released:
    // B that got out of the truck must not crouch the player who just stepped out.
    Frame update(const State& state, bool driving, float dt);
    // The pad went away: nothing stays stale.
    void reset();

    // Every button name and key code a frame may hold, so a feeder can let go of the rest.
    static const std::vector<std::string>& buttonNames();
    static const std::vector<int>& keyCodes();
    // A stick's two axes past the radial dead zone, rescaled to grow from 0 at its edge;
    // length at most 1.
    static math::Vec2 stick(float x, float y);
    // A trigger past its dead zone, rescaled to 0..1.
    static float trigger(float value);

private:
    bool driving_ = false;
    bool stale_[kButtonCount] = {};
    bool staleTrigger_[2] = {};
};

} // namespace rl::input
