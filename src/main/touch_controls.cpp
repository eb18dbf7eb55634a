#include "main/touch_controls.h"

#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/ui/ui.h"
#include "progress/touch_layout_store.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <vector>

namespace rl::main {

namespace {

using input::TouchInput;
using input::TouchPad;

const math::Vec2 kReference(TouchPad::kWidth, TouchPad::kHeight);

static_assert(kKeyUp == SDLK_UP && kKeyDown == SDLK_DOWN && kKeyLeft == SDLK_LEFT && kKeyRight == SDLK_RIGHT &&
                  kKeyRightShift == SDLK_RSHIFT && kKeyEscape == SDLK_ESCAPE,
              "main/key_map.h names SDL's key codes");

bool inside(ImVec2 p, ImVec2 min, ImVec2 max) { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }

// Canvas point of window point `p` under `map`, for a canvas of height `h`.
math::Vec2 canvasPoint(const ScreenMap& map, ImVec2 p) {
    return math::Vec2((p.x - map.originX) / map.scale, map.referenceHeight - (p.y - map.originY) / map.scale);
}

// True when an active UI button (or a widget it owns, as the painter hit-tests them) lies under window point `p`.
// With `only`, just that canvas counts, and any widget that takes the pointer does (the editor's bar).
bool buttonAt(core::World& world, ImVec2 display, ImVec2 p, const core::SceneObject* only = nullptr) {
    for (ui::Canvas* canvas : activeCanvases(world)) {
        if (only && &canvas->object() != only) continue;
        const ScreenMap map = ScreenMap::fit(display, canvas->referenceSize);
        if (!(map.scale > 0)) continue;
        const math::Vec2 at = canvasPoint(map, p);
        const float w =
            canvas->referenceSize.x > 0 && canvas->referenceSize.y > 0 ? canvas->referenceSize.x : TouchPad::kWidth;
        bool hit = false;
        auto walk = [&](auto& self, core::SceneObject& o, const ui::Rect& parentRect, bool owned) -> void {
            if (hit || !o.activeInHierarchy() || o.destroyPending()) return;
            auto* rt = o.getComponent<ui::RectTransform>();
            const ui::Rect rect = (rt && !o.getComponent<ui::Canvas>()) ? rt->rectIn(parentRect) : parentRect;
            auto* button = o.getComponent<ui::Button>();
            if ((button && button->enabled()) || only) owned = true;
            auto* image = o.getComponent<ui::Image>();
            const bool target = (button && button->enabled()) || (image && image->enabled() && image->raycastTarget);
            if (owned && target && rect.contains(at)) {
                hit = true;
                return;
            }
            for (const auto& child : o.children())
                if (!child->getComponent<ui::Canvas>()) self(self, *child, rect, owned);
        };
        walk(walk, canvas->object(), ui::Rect{0, 0, w, map.referenceHeight}, false);
        if (hit) return true;
    }
    return false;
}

ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

// `c` with its alpha times `factor` (at most opaque).
ImU32 faded(ImU32 c, float factor) {
    const float a = static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF) * factor;
    const auto alpha = static_cast<ImU32>(std::clamp(a, 0.0f, 255.0f) + 0.5f);
    return (c & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
}

} // namespace

TouchControls::TouchControls(app::Engine& engine, SDL_Window* window) : engine_(engine), window_(window) {}

TouchControls::~TouchControls() {
    if (captured_) SDL_SetRelativeMouseMode(SDL_FALSE);
    for (auto& [id, pad] : controllers_)
        SDL_GameControllerClose(pad);
}

ImVec2 TouchControls::displaySize() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return ImVec2(static_cast<float>(w), static_cast<float>(h));
}

math::Vec2 TouchControls::toCanvas(ImVec2 screen) const {
    const ScreenMap map = ScreenMap::fit(displaySize(), kReference);
    if (!(map.scale > 0)) return math::Vec2(-1.0f); // a minimized window: outside the canvas
    return canvasPoint(map, screen);
}

game::TouchLayoutEditor* TouchControls::editor() const {
    game::TouchLayoutEditor* e = editor_.get();
    return e && e->isActiveAndEnabled() && !e->object().destroyPending() ? e : nullptr;
}

bool TouchControls::editing() const { return editor() != nullptr; }

void TouchControls::findEditor() {
    game::TouchLayoutEditor* found = nullptr;
    for (game::TouchLayoutEditor* e : engine_.world().findComponents<game::TouchLayoutEditor>())
        if (e->isActiveAndEnabled() && !e->object().destroyPending()) {
            found = e;
            break;
        }
    if (found != editor_.get()) {
        // Opened or closed: nothing stays half-dragged.
        editMouse_ = false;
        editFingers_.clear();
    }
    editor_ = found;
}

int TouchControls::underSortOrder() {
    findEditor();
    const game::TouchLayoutEditor* e = editor();
    if (!e) return 0;
    const auto* canvas = e->object().getComponent<ui::Canvas>();
    return canvas ? canvas->sortOrder : 0;
}

bool TouchControls::uiTakes(ImVec2 screen, bool mouse) const {
    if (mouse && overTool_) return true;
    const adnetwork::AdScreen ads = engine_.ads().screen();
    if (ads.fullScreen != 0) return true;
    const ImVec2 display = displaySize();
    if (ads.bannerTop) {
        // Where window_draw paints the banner.
        const ScreenMap map = ScreenMap::fit(display, kReference);
        auto [min, max] =
            map.toScreen(ui::Rect{(TouchPad::kWidth - 728.0f) * 0.5f, TouchPad::kHeight - 90.0f, 728.0f, 90.0f});
        if (inside(screen, min, max)) return true;
    }
    if (const game::TouchLayoutEditor* e = editor()) return buttonAt(engine_.world(), display, screen, &e->object());
    return buttonAt(engine_.world(), display, screen);
}

bool TouchControls::wanted(TouchPad::Layout& layout) const {
    if (engine_.ads().screen().fullScreen != 0) return false;
    const core::ClassInfoBase* inputState = core::registry().find("InputState");
    const core::ClassInfoBase* driver = core::registry().find("VehicleDriver");
    if (!inputState && !driver) return false;
    std::vector<core::Component*> all;
    for (const auto& root : engine_.world().roots())
        root->getComponentsInChildren(all);
    bool driving = false;
    for (core::Component* c : all) {
        if (auto* b = dynamic_cast<core::Behaviour*>(c); b && !b->enabled()) continue;
        if (c->object().destroyPending()) continue;
        const core::ClassInfoBase* cls = core::registry().of(*c);
        if (!cls) continue;
        // On foot wins: a driver left active beside the player's controls does not hide them.
        if (inputState && cls->isA(*inputState)) {
            layout = TouchPad::Layout::OnFoot;
            return true;
        }
        if (driver && cls->isA(*driver)) driving = true;
    }
    if (driving) layout = TouchPad::Layout::Driving;
    return driving;
}

// ---- Feeding TouchInput --------------------------------------------------------------

void TouchControls::setButton(const std::string& name, Source source, bool held) {
    uint8_t& sources = buttonSources_[name];
    const bool before = sources != 0;
    sources = held ? (sources | source) : (sources & ~source);
    if ((sources != 0) != before) TouchInput::setButton(name, sources != 0);
}

void TouchControls::setKey(int code, Source source, bool held) {
    uint8_t& sources = keySources_[code];
    const bool before = sources != 0;
    sources = held ? (sources | source) : (sources & ~source);
    if ((sources != 0) != before) TouchInput::setKey(code, sources != 0);
}

void TouchControls::look(LookSource source, float x, float y) {
    const math::Vec2 v = scaleLook(source, math::Vec2(x, y));
    if (v.x != 0) TouchInput::addAxisDelta("Mouse X", v.x);
    if (v.y != 0) TouchInput::addAxisDelta("Mouse Y", v.y);
}

void TouchControls::sync() {
    const std::vector<TouchPad::Button>& buttons = pad_.buttons();
    for (size_t i = 0; i < buttons.size(); ++i) {
        const bool held = pad_.held(i);
        if (!buttons[i].name.empty()) setButton(buttons[i].name, kPad, held);
        if (buttons[i].key) setKey(buttons[i].key, kPad, held);
    }
    // The keyboard: what every held key holds, as bound when it went down.
    std::set<std::string> keyButtons;
    std::set<int> keyCodes;
    bool forward = false, back = false, left = false, right = false;
    for (const auto& [key, hold] : keysHeld_) {
        if (!hold.button.empty()) keyButtons.insert(hold.button);
        if (hold.code) keyCodes.insert(hold.code);
        forward = forward || hold.moveY > 0;
        back = back || hold.moveY < 0;
        left = left || hold.moveX < 0;
        right = right || hold.moveX > 0;
    }
    std::vector<std::string> buttonsLet;
    for (const auto& [name, sources] : buttonSources_)
        if ((sources & kKeyboard) && !keyButtons.count(name)) buttonsLet.push_back(name);
    for (const std::string& name : buttonsLet)
        setButton(name, kKeyboard, false);
    for (const std::string& name : keyButtons)
        setButton(name, kKeyboard, true);
    std::vector<int> codesLet;
    for (const auto& [code, sources] : keySources_)
        if ((sources & kKeyboard) && !keyCodes.count(code)) codesLet.push_back(code);
    for (int code : codesLet)
        setKey(code, kKeyboard, false);
    for (int code : keyCodes)
        setKey(code, kKeyboard, true);

    const math::Vec2 turn = pad_.takeLook();
    look(LookSource::Touch, turn.x, turn.y);
    if (const float zoom = pad_.takeZoom(); zoom != 0) TouchInput::addAxisDelta("Mouse Scroll Wheel", zoom);

    auto key = [](bool held) { return held ? 1.0f : 0.0f; };
    const math::Vec2 stick = pad_.stick();
    const float h =
        std::clamp(key(right) - key(left) + stick.x + pad_.axis("Horizontal") + padHorizontal_, -1.0f, 1.0f);
    const float v = std::clamp(key(forward) - key(back) + stick.y + pad_.axis("Vertical") + padVertical_, -1.0f, 1.0f);
    if (h != horizontal_) TouchInput::setAxis("Horizontal", horizontal_ = h);
    if (v != vertical_) TouchInput::setAxis("Vertical", vertical_ = v);
}

void TouchControls::capture(bool on) {
    if (on == captured_) return;
    if (SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) != 0) {
        core::log::error(std::string("window: cannot capture the mouse pointer: ") + SDL_GetError());
        return;
    }
    captured_ = on;
    if (!on) {
        setButton("Fire", kMouse, false);
        setButton("Aim", kMouse, false);
        setButton("Melee", kMouse, false);
    }
}

// The controls went away (another scene, a full-screen advert): nothing stays held by them.
void TouchControls::hide() {
    pad_.releaseAll();
    fingers_.clear();
    capture(false);
    for (const char* name : {"Fire", "Aim", "Melee"})
        setButton(name, kMouse, false);
    rightOwned_ = middleOwned_ = false;
    sync();
}

void TouchControls::releaseEverything() {
    if (uiFinger_) {
        uiFinger_.reset();
        uiDown_ = false;
        uiLifted_ = true;
    }
    keysHeld_.clear();
    editMouse_ = false;
    if (game::TouchLayoutEditor* e = editor()) e->pad().releaseAll();
    editFingers_.clear();
    hide(); // lets go of what the keys held too
}

// ---- Events --------------------------------------------------------------------------

bool TouchControls::onEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        onKey(e.key, e.type == SDL_KEYDOWN);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID) return onTouchMouse();
        return onMouseButton(e.button, e.type == SDL_MOUSEBUTTONDOWN);
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) return onTouchMouse();
        return onMouseMotion(e.motion);
    case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) return false;
        if (game::TouchLayoutEditor* open = editor(); open && !overTool_) {
            // The wheel sizes the selected button, a step a notch.
            const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            for (int i = 0; i < std::min(std::abs(notches), 10); ++i)
                notches > 0 ? open->Bigger() : open->Smaller();
            return false;
        }
        if (!shown_ || (!captured_ && overTool_)) return true;
        const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (notches != 0) TouchInput::addAxisDelta("Mouse Scroll Wheel", static_cast<float>(notches) * kWheelPerNotch);
        return !captured_;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        // Fingers SDL makes up from the mouse are the mouse, handled above.
        if (e.tfinger.touchId != SDL_MOUSE_TOUCHID) onFinger(e.tfinger);
        return true;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) releaseEverything();
        return true;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        onController(e.cdevice);
        return true;
    default:
        return true;
    }
}

void TouchControls::onKey(const SDL_KeyboardEvent& k, bool down) {
    if (k.repeat) return;
    // The phone's back key is Escape: it pauses and resumes, and gives a captured pointer back.
    const SDL_Keycode key = k.keysym.sym == SDLK_AC_BACK ? SDLK_ESCAPE : k.keysym.sym;
    if (down && key == SDLK_ESCAPE && captured_) {
        // Escape first gives the pointer back; the next one pauses.
        capture(false);
        return;
    }
    if (down && TouchInput::capturingKey()) {
        // A rebinding screen waits for this key: it goes to it as it is, and to nothing else.
        TouchInput::setKey(static_cast<int>(key), true);
        return;
    }
    if (down) {
        if (keysHeld_.count(key)) return;
        keysHeld_.emplace(key, translateKey(static_cast<int32_t>(key)));
    } else if (!keysHeld_.erase(key)) {
        return; // its press went elsewhere (the escape that released the pointer, a captured key)
    }
    sync();
}

// ---- Game controllers ----------------------------------------------------------------

void TouchControls::onController(const SDL_ControllerDeviceEvent& d) {
    if (d.type == SDL_CONTROLLERDEVICEADDED) {
        // `which` is a device index here; SDL also sends this for pads present at start.
        SDL_GameController* pad = SDL_GameControllerOpen(d.which);
        if (!pad) {
            core::log::error(std::string("window: cannot open the game controller: ") + SDL_GetError());
            return;
        }
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
        if (controllers_.count(id)) {
            SDL_GameControllerClose(pad); // already open: SDL counts each open
            return;
        }
        controllers_.emplace(id, pad);
        const char* name = SDL_GameControllerName(pad);
        core::log::line(std::string("window: game controller connected: ") + (name ? name : "unnamed"));
        return;
    }
    // Removed: `which` is the instance id.
    auto it = controllers_.find(d.which);
    if (it == controllers_.end()) return;
    SDL_GameControllerClose(it->second);
    controllers_.erase(it);
    core::log::line("window: game controller disconnected");
}

void TouchControls::padFrame(float seconds) {
    // Several pads play as one: the furthest push of each axis, any press of each button.
    input::GamepadMap::State state;
    for (const auto& [id, pad] : controllers_) {
        for (int a = 0; a < input::GamepadMap::kAxisCount; ++a) {
            const float v =
                std::clamp(SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(a)) / 32767.0f, -1.0f, 1.0f);
            if (std::abs(v) > std::abs(state.axes[a])) state.axes[a] = v;
        }
        for (int b = 0; b < input::GamepadMap::kButtonCount; ++b)
            if (SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b))) state.buttons[b] = true;
    }
    if (controllers_.empty()) gamepad_.reset();
    const bool driving = shown_ && pad_.layout() == TouchPad::Layout::Driving;
    const input::GamepadMap::Frame f = gamepad_.update(state, driving, seconds);
    for (const std::string& name : input::GamepadMap::buttonNames())
        setButton(name, kGamepad, f.held(name));
    for (int code : input::GamepadMap::keyCodes())
        setKey(code, kGamepad, f.key(code));
    // The look goes to the game only where the mouse would look (not in menus, not driving).
    if (shown_ && (f.look.x != 0 || f.look.y != 0)) {
        TouchInput::setAxis("Mouse Look", 0); // the aim assist helps a thumb on a stick too
        look(LookSource::Gamepad, f.look.x, f.look.y);
    }
    if (f.horizontal != padHorizontal_ || f.vertical != padVertical_) {
        padHorizontal_ = f.horizontal;
        padVertical_ = f.vertical;
        sync();
    }
}

bool TouchControls::onMouseButton(const SDL_MouseButtonEvent& b, bool down) {
    touchPointer_ = false;
    const ImVec2 at(static_cast<float>(b.x), static_cast<float>(b.y));
    if (b.button == SDL_BUTTON_LEFT && (editMouse_ || (down && editing()))) {
        game::TouchLayoutEditor* e = editor();
        if (!down) {
            editMouse_ = false;
            if (e) e->pad().release(kMouseFinger);
            return false;
        }
        if (!e) {
            editMouse_ = false; // closed meanwhile: the press is the game's again
            return true;
        }
        if (uiTakes(at, true)) return true; // the editor's bar
        // Anywhere else the press is the editor's, on a button or not (a miss lets go of the selection).
        e->pad().press(kMouseFinger, toCanvas(at));
        editMouse_ = true;
        return false;
    }
    if (b.button == SDL_BUTTON_LEFT) {
        if (!down) {
            if (pad_.owns(kMouseFinger)) {
                pad_.release(kMouseFinger);
                sync();
                return false;
            }
            if (captured_) {
                setButton("Fire", kMouse, false);
                return false;
            }
            return true;
        }
        if (!shown_) return true;
        if (captured_) {
            setButton("Fire", kMouse, true);
            return false;
        }
        if (uiTakes(at, true)) return true;
        const math::Vec2 p = toCanvas(at);
        const TouchPad::Role role = pad_.roleAt(p);
        if (role == TouchPad::Role::Button || role == TouchPad::Role::Stick) {
            pad_.press(kMouseFinger, p);
            sync();
            return false;
        }
        if (role == TouchPad::Role::Look) {
            // A click on open ground takes the pointer, as in a desktop shooter; it does not fire.
            capture(true);
            return false;
        }
        return true;
    }
    const bool right = b.button == SDL_BUTTON_RIGHT;
    if (!right && b.button != SDL_BUTTON_MIDDLE) return true;
    bool& owned = right ? rightOwned_ : middleOwned_;
    const char* button = right ? "Aim" : "Melee";
    if (!down) {
        if (!owned) return true;
        owned = false;
        setButton(button, kMouse, false);
        return false;
    }
    if (!shown_ || (!captured_ && uiTakes(at, true))) return true;
    owned = true;
    setButton(button, kMouse, true);
    return false;
}

bool TouchControls::onMouseMotion(const SDL_MouseMotionEvent& m) {
    touchPointer_ = false;
    if (editMouse_) {
        if (game::TouchLayoutEditor* e = editor())
            e->pad().move(kMouseFinger, toCanvas(ImVec2(static_cast<float>(m.x), static_cast<float>(m.y))));
        return false;
    }
    if (captured_ || (rightOwned_ && shown_)) {
        // Screen y grows downwards; moving the mouse up looks up.
        TouchInput::setAxis("Mouse Look", 1); // the aim assist is for fingers, not the mouse
        look(LookSource::Mouse, static_cast<float>(m.xrel) * kMouseLookPerPixel,
             -static_cast<float>(m.yrel) * kMouseLookPerPixel);
        return !captured_;
    }
    if (pad_.owns(kMouseFinger)) {
        pad_.move(kMouseFinger, toCanvas(ImVec2(static_cast<float>(m.x), static_cast<float>(m.y))));
        sync();
        return false;
    }
    return true;
}

// SDL's mouse copy of the first finger. Fingers play the UI themselves (onFinger), so the
// copy reaches neither the UI nor the controls; it only tells that touches drive the pointer.
bool TouchControls::onTouchMouse() {
    touchPointer_ = true;
    return false;
}

void TouchControls::onFinger(const SDL_TouchFingerEvent& f) {
    touchPointer_ = true;
    TouchInput::setAxis("Mouse Look", 0);
    const std::pair<int64_t, int64_t> key(f.touchId, f.fingerId);
    const ImVec2 display = displaySize();
    const ImVec2 at(f.x * display.x, f.y * display.y);
    const bool onUi = uiFinger_ && *uiFinger_ == key;
    if (game::TouchLayoutEditor* e = editor(); e && !onUi) {
        auto placing = editFingers_.find(key);
        if (f.type == SDL_FINGERDOWN) {
            if (placing != editFingers_.end()) e->pad().release(placing->second);
            editFingers_.erase(key);
            if (!uiTakes(at, false)) {
                const int64_t id = nextFinger_++;
                e->pad().press(id, toCanvas(at));
                editFingers_.emplace(key, id);
                return;
            }
            // On the editor's bar: the UI's finger, below.
        } else if (placing != editFingers_.end()) {
            if (f.type == SDL_FINGERMOTION) {
                e->pad().move(placing->second, toCanvas(at));
            } else {
                e->pad().release(placing->second);
                editFingers_.erase(placing);
            }
            return;
        }
    }
    auto it = fingers_.find(key);
    if (f.type == SDL_FINGERDOWN) {
        if (it != fingers_.end()) {
            pad_.release(it->second);
            fingers_.erase(it);
        }
        if (shown_ && !uiTakes(at, false)) {
            const int64_t id = nextFinger_++;
            if (pad_.press(id, toCanvas(at)) != TouchPad::Role::None) fingers_.emplace(key, id);
        } else if (!uiFinger_ || onUi) {
            // The UI has one pointer: the first finger on it, whichever finger that is overall.
            uiFinger_ = key;
            uiAt_ = at;
            uiDown_ = uiPressed_ = true;
        }
    } else if (onUi) {
        uiAt_ = at;
        if (f.type == SDL_FINGERUP) {
            uiFinger_.reset();
            uiDown_ = false;
            uiLifted_ = true;
        }
    } else if (it != fingers_.end()) {
        if (f.type == SDL_FINGERMOTION) {
            pad_.move(it->second, toCanvas(at));
        } else {
            pad_.release(it->second);
            fingers_.erase(it);
        }
    }
    sync();
}

void TouchControls::filterImGuiMouse(ImGuiIO& io) {
    // While editing, the UI under the editor's bar sees no pointer: a press there places buttons.
    const bool hiddenUnderEditor =
        !touchPointer_ && editing() && ImGui::IsMousePosValid(&io.MousePos) && !uiTakes(io.MousePos, true);
    if (captured_ || pad_.owns(kMouseFinger) || editMouse_ || hiddenUnderEditor) {
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        for (bool& down : io.MouseDown)
            down = false;
        return;
    }
    if (touchPointer_) {
        // SDL's own state holds the first finger, wherever it is: the UI finger replaces it.
        for (bool& down : io.MouseDown)
            down = false;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        if (uiPressed_) {
            // Held for at least one frame, so a tap shorter than a frame still clicks.
            io.MouseDown[0] = true;
            io.MousePos = uiAt_;
            uiPressed_ = false;
        } else if (uiDown_) {
            io.MouseDown[0] = true;
            io.MousePos = uiAt_;
        } else if (uiLifted_) {
            io.MousePos = uiAt_; // the release lands where the finger left
            uiLifted_ = false;
        }
        return;
    }
    if (rightOwned_) io.MouseDown[1] = false;
    if (middleOwned_) io.MouseDown[2] = false;
}

// ---- Drawing -------------------------------------------------------------------------

void TouchControls::applyStoredLayout() {
    // Read every frame (the store's in-memory copy), so the editor's Done and the options screen
    // show at once; applied only on a change, since applying lifts every finger.
    input::TouchLayout stored = game::loadTouchLayout(pad_.layout());
    if (stored_ && *stored_ == stored && storedFor_ == pad_.layout()) return;
    pad_.applyLayout(stored);
    stored_ = std::move(stored);
    storedFor_ = pad_.layout();
    sync();
}

void TouchControls::draw(ImDrawList& list, const FontSet& fonts) {
    findEditor();
    const bool placing = editing();
    TouchPad::Layout layout = pad_.layout();
    const bool want = !placing && wanted(layout);
    // Going away or changing layout (getting in or out of the truck): nothing stays held.
    if (shown_ && (!want || layout != pad_.layout())) hide();
    if (want) {
        pad_.setLayout(layout);
        applyStoredLayout();
    }
    shown_ = want;
    overTool_ = ImGui::IsMousePosValid() && !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem |
                                                                    ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    if (!shown_ && !placing) return;

    const ScreenMap map = ScreenMap::fit(ImGui::GetIO().DisplaySize, kReference);
    if (!(map.scale > 0)) return;
    if (placing) {
        // The game dims under the layout being edited, which the editor's bar alone covers.
        auto [min, max] = map.toScreen(ui::Rect{0, 0, TouchPad::kWidth, TouchPad::kHeight});
        list.AddRectFilled(min, max, rgba(0, 0, 0, 150));
        drawPad(list, fonts, editor()->pad(), map);
        return;
    }
    drawPad(list, fonts, pad_, map);

    if (captured_) {
        auto [min, max] = map.toScreen(ui::Rect{340.0f, 12.0f, 600.0f, 36.0f});
        drawText(list, fonts, "Mouse captured - Esc releases it", 20.0f * map.scale, rgba(255, 255, 255, 170), min, max,
                 1);
    }
}

void TouchControls::drawPad(ImDrawList& list, const FontSet& fonts, const TouchPad& pad, const ScreenMap& map) const {
    const float s = map.scale;
    auto at = [&](math::Vec2 p) { return map.toScreen(p.x, p.y); };
    const float line = std::max(1.0f, 2.5f * s);
    // Drawn for the default opacity; the player's fades or firms every colour alike.
    const float opacity = pad.opacity() / input::TouchLayout::kDefaultOpacity;
    auto col = [&](int r, int g, int b, int a) { return faded(rgba(r, g, b, a), opacity); };

    const bool driving = pad.layout() == TouchPad::Layout::Driving;
    if (pad.stickActive()) {
        const ImVec2 origin = at(pad.stickOrigin()), thumb = at(pad.stickThumb());
        list.AddCircleFilled(origin, TouchPad::kStickRadius * s, col(0, 0, 0, 60), 48);
        list.AddCircle(origin, TouchPad::kStickRadius * s, col(255, 255, 255, 120), 48, line);
        list.AddCircleFilled(thumb, 46.0f * s, col(255, 255, 255, 120), 32);
        list.AddCircle(thumb, 46.0f * s, col(255, 255, 255, 200), 32, line);
    } else if (!driving) {
        // Where a thumb usually goes, faintly, so the player knows that side moves.
        const math::Vec2 hint(pad.stickOnLeft() ? 210.0f : TouchPad::kWidth - 210.0f, 190.0f);
        const int alpha = pad.editing() ? 140 : 50;
        list.AddCircle(at(hint), TouchPad::kStickRadius * s, col(255, 255, 255, alpha), 48, line);
        const float r = TouchPad::kStickRadius;
        auto [min, max] = map.toScreen(ui::Rect{hint.x - r, hint.y - r, 2 * r, 2 * r});
        drawText(list, fonts, pad.editing() ? "MOVE\n(this half)" : "MOVE", 22.0f * s, col(255, 255, 255, alpha + 20),
                 min, max, 1);
    }

    const std::vector<TouchPad::Button>& buttons = pad.buttons();
    for (size_t i = 0; i < buttons.size(); ++i) {
        const TouchPad::Button& b = buttons[i];
        const bool held = pad.held(i);
        // Fire and the pedals stand out in red and green; the rest are dark glass. The pedals
        // are the most opaque: over sunlit grass a thinner green is lost.
        ImU32 fill = held ? col(255, 255, 255, 120) : col(14, 18, 24, 120);
        if (b.name == "Fire") fill = held ? col(235, 90, 80, 190) : col(180, 40, 36, 130);
        if (b.axis == "Vertical")
            fill = b.axisValue > 0 ? (held ? col(90, 210, 110, 210) : col(24, 96, 40, 190))
                                   : (held ? col(235, 90, 80, 210) : col(140, 28, 26, 190));
        const ImU32 edge = col(255, 255, 255, held ? 230 : 150);
        const bool rect = b.size.x > 0 && b.size.y > 0;
        const math::Vec2 half = rect ? b.size * 0.5f : math::Vec2(b.radius);
        auto [min, max] = map.toScreen(ui::Rect{b.centre.x - half.x, b.centre.y - half.y, 2 * half.x, 2 * half.y});
        if (rect) {
            list.AddRectFilled(min, max, fill, 18.0f * s);
            list.AddRect(min, max, edge, 18.0f * s, 0, line);
        } else {
            list.AddCircleFilled(at(b.centre), b.radius * s, fill, 40);
            list.AddCircle(at(b.centre), b.radius * s, edge, 40, line);
        }
        if (pad.editing() && static_cast<int>(i) == pad.selected()) {
            // The selection: a bright ring just outside the button, whatever the opacity.
            const ImU32 ring = rgba(255, 206, 64, 255);
            const float out = 7.0f * s;
            if (rect)
                list.AddRect(ImVec2(min.x - out, min.y - out), ImVec2(max.x + out, max.y + out), ring, 22.0f * s, 0,
                             2.0f * line);
            else
                list.AddCircle(at(b.centre), b.radius * s + out, ring, 48, 2.0f * line);
        }
        ImVec2 textMin = min, textMax = max;
        if (b.axis == "Horizontal") {
            // An arrow above the label, pointing the way the pad steers.
            const float dir = b.axisValue < 0 ? -1.0f : 1.0f;
            const float k = rect ? std::min(b.size.x, b.size.y) / 190.0f : 1.0f; // sized with the pad
            const math::Vec2 tip = b.centre + math::Vec2(dir * 36.0f, 28.0f) * k;
            const math::Vec2 back = b.centre + math::Vec2(-dir * 36.0f, 28.0f) * k;
            list.AddTriangleFilled(at(tip), at(back + math::Vec2(0, 34.0f * k)), at(back - math::Vec2(0, 34.0f * k)),
                                   col(255, 255, 255, held ? 255 : 200));
            textMin.y = at(b.centre - math::Vec2(0, 20.0f * k)).y;
        }
        const float pixels = std::clamp(b.radius * 0.42f, 12.0f, 26.0f) * s;
        // A dark edge under the label keeps it legible over a bright sky or sand.
        const ImVec2 shadow(std::max(1.0f, 1.5f * s), std::max(1.0f, 1.5f * s));
        drawText(list, fonts, b.label, pixels, col(0, 0, 0, 150), ImVec2(textMin.x + shadow.x, textMin.y + shadow.y),
                 ImVec2(textMax.x + shadow.x, textMax.y + shadow.y), 1);
        drawText(list, fonts, b.label, pixels, col(255, 255, 255, held ? 255 : 225), textMin, textMax, 1);
    }
}

} // namespace rl::main
