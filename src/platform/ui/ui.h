// ui: the user-interface data model: canvas, rectangles, labels, images, buttons.
//
// Widgets are components on scene objects under a `Canvas`. Layout follows
// the usual anchor model in canvas units (a 1280 x 720 reference screen,
// origin bottom-left, +y up): a widget's rectangle spans its anchors inside
// the parent's rectangle, grown by `sizeDelta` and moved by
// `anchoredPosition`. The window client draws the active ones; headless runs
// only hold their data. Buttons take presses from the window and the script.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"

#include <functional>
#include <string>
#include <string_view>

namespace rl::ui {

struct Rect {
    float x = 0, y = 0, w = 0, h = 0; // canvas units, bottom-left corner
    // Whether `p` lies inside or on the edge.
    bool contains(math::Vec2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
};

// The root of a widget tree.
class Canvas : public core::Behaviour {
public:
    int sortOrder = 0; // higher draws on top
    math::Vec2 referenceSize{1280.0f, 720.0f};
    static void describe(core::ClassInfo<Canvas>& c);
};

class RectTransform : public core::Component {
public:
    math::Vec2 anchorMin{0.5f, 0.5f};
    math::Vec2 anchorMax{0.5f, 0.5f};
    math::Vec2 pivot{0.5f, 0.5f};
    math::Vec2 anchoredPosition{0.0f, 0.0f};
    math::Vec2 sizeDelta{100.0f, 100.0f};

    // This rectangle inside `parent` (canvas units).
    Rect rectIn(const Rect& parent) const;
    // This rectangle on its canvas, walking up the parents.
    Rect canvasRect() const;
    static void describe(core::ClassInfo<RectTransform>& c);
};

class Text : public core::Behaviour {
public:
    std::string text;
    float fontSize = 28;
    math::Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    int alignment = 1; // 0 left, 1 centre, 2 right
    static void describe(core::ClassInfo<Text>& c);
};

class Image : public core::Behaviour {
public:
    enum class Fill { None, Horizontal, Vertical, Radial };

    math::Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    std::string sprite; // an image file under data/ui, or empty for a plain colour
    Fill fillMethod = Fill::None;
    bool raycastTarget = true; // takes the pointer, shielding what lies under it

    // How much of the image shows, 0..1 (with a fill method set).
    float fillAmount() const { return fillAmount_; }
    // Kept within 0..1; NaN counts as 0.
    void setFillAmount(float amount);
    static void describe(core::ClassInfo<Image>& c);

private:
    float fillAmount_ = 1.0f;
};

class Button : public core::Behaviour {
public:
    bool interactable = true;
    core::Event onClick;

    // A press as on screen: runs onClick when active and interactable.
    // Returns whether it ran.
    bool press();
    // A recorder's view of press(): told of every press before it runs, taken
    // or not (an empty function removes it). Main thread only.
    static void setPressTap(std::function<void(Button&)> tap);
    // The label on this object or its first child that has one, or null.
    Text* label() const;
    static void describe(core::ClassInfo<Button>& c);
};

// The first button active in the scene whose object name or label is `text`,
// in any case (how a script's click and the bot find what a player reads), or null.
Button* findButton(core::World& world, std::string_view text);

// Registers the widget classes.
void registerClasses(core::Registry& r);

} // namespace rl::ui
