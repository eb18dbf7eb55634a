/*
 * Works out widget rectangles, keeps fill amounts in range, and finds and presses buttons.
 * canvasRect climbs the scene tree to the canvas and applies rectIn at each RectTransform on the
 * way back down. findButton matches object names and the text found by Button::label, and the
 * button it returns can be handed a press. The describe methods bind field and method names to the
 * members.
 */
#include "platform/ui/ui.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace rl::ui {

void Canvas::describe(core::ClassInfo<Canvas>& c) {
    c.field("sortOrder", &Canvas::sortOrder).field("referenceSize", &Canvas::referenceSize);
}

// In a 1280 x 720 parent at the origin, the default anchors, pivot and size give x = 640 - 50 =
// 590 and y = 360 - 50 = 310. Anchors 0 and 1 with a sizeDelta of -20 stretch instead: width 1260,
// starting at x = 10.
Rect RectTransform::rectIn(const Rect& p) const {
    float x0 = p.x + p.w * anchorMin.x, x1 = p.x + p.w * anchorMax.x;
    float y0 = p.y + p.h * anchorMin.y, y1 = p.y + p.h * anchorMax.y;
    float w = (x1 - x0) + sizeDelta.x, h = (y1 - y0) + sizeDelta.y;
    // The pivot sits at the anchor centre plus the anchored position.
    float px = x0 + (x1 - x0) * pivot.x + anchoredPosition.x;
    float py = y0 + (y1 - y0) * pivot.y + anchoredPosition.y;
    // The pivot stays put while the size grows around it: with pivot.x 0 a widget widens only to
    // the right, with 0.5 evenly to both sides.
    return Rect{px - w * pivot.x, py - h * pivot.y, w, h};
}

Rect RectTransform::canvasRect() const {
    // Objects with neither a RectTransform nor a Canvas are stepped over, so plain grouping
    // objects do not affect layout.
    core::SceneObject* parent = object().parent();
    while (parent && !parent->getComponent<RectTransform>() && !parent->getComponent<Canvas>())
        parent = parent->parent();
    Rect outer;
    if (!parent) {
        outer = Rect{0, 0, 1280, 720};
    } else if (auto* rt = parent->getComponent<RectTransform>()) {
        // An ancestor with both components counts as a rectangle here, so the climb goes on past
        // its canvas.
        outer = rt->canvasRect();
    } else {
        auto* canvas = parent->getComponent<Canvas>();
        outer = Rect{0, 0, canvas->referenceSize.x, canvas->referenceSize.y};
    }
    return rectIn(outer);
}

void RectTransform::describe(core::ClassInfo<RectTransform>& c) {
    c.field("anchorMin", &RectTransform::anchorMin)
        .field("anchorMax", &RectTransform::anchorMax)
        .field("pivot", &RectTransform::pivot)
        .field("anchoredPosition", &RectTransform::anchoredPosition)
        .field("sizeDelta", &RectTransform::sizeDelta);
}

void Text::describe(core::ClassInfo<Text>& c) {
    c.field("text", &Text::text)
        .field("fontSize", &Text::fontSize)
        .field("color", &Text::color)
        .field("alignment", &Text::alignment);
}

void Image::setFillAmount(float amount) {
    // NaN fails both comparisons below and would be stored unchanged, so it is caught first.
    if (std::isnan(amount)) amount = 0;
    fillAmount_ = amount < 0 ? 0 : (amount > 1 ? 1 : amount);
}

// fillAmount is bound to the raw field, so it comes with a function that puts the stored value
// back through setFillAmount and its limits.
void Image::describe(core::ClassInfo<Image>& c) {
    c.field("color", &Image::color)
        .field("sprite", &Image::sprite)
        .field("fillMethod", &Image::fillMethod)
        .field("raycastTarget", &Image::raycastTarget)
        .field("fillAmount", &Image::fillAmount_, [](Image& i) { i.setFillAmount(i.fillAmount_); })
        .method("setFillAmount", &Image::setFillAmount);
}

namespace {
// One tap shared by every button; as a function-local static it is built on first use, whatever
// the start-up order.
std::function<void(Button&)>& pressTap() {
    static std::function<void(Button&)> tap;
    return tap;
}
// The size test must come first, as std::equal would otherwise read past a shorter b. The unsigned
// char parameters matter because tolower is undefined for negative values.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}
} // namespace

void Button::setPressTap(std::function<void(Button&)> tap) { pressTap() = std::move(tap); }

bool Button::press() {
    if (pressTap()) pressTap()(*this);
    // These are read after the tap has run, so a change the tap makes to the button counts for
    // this press.
    if (!interactable || !isActiveAndEnabled()) return false;
    onClick.invoke();
    return true;
}

// A Text on the button's own object wins over one in its children, which are searched in order.
Text* Button::label() const {
    if (auto* t = object().getComponent<Text>()) return t;
    for (auto& c : object().children())
        if (auto* t = c->getComponentInChildren<Text>()) return t;
    return nullptr;
}

void Button::describe(core::ClassInfo<Button>& c) {
    c.field("interactable", &Button::interactable).field("onClick", &Button::onClick).method("press", &Button::press);
}

void registerClasses(core::Registry& r) {
    if (!r.once("ui")) return;
    r.add<Canvas>("Canvas");
    r.add<RectTransform>("RectTransform");
    r.add<Text>("Text");
    r.add<Image>("Image");
    r.add<Button>("Button");
}

// Candidates are tried root by root, and the first match wins. Interactable is not tested, so the
// result may be a button whose press() returns false.
Button* findButton(core::World& world, std::string_view text) {
    std::vector<Button*> buttons;
    for (auto& r : world.roots())
        r->getComponentsInChildren(buttons);
    for (Button* b : buttons) {
        if (!b->isActiveAndEnabled()) continue;
        const Text* label = b->label();
        if (sameText(b->object().name, text) || (label && sameText(label->text, text))) return b;
    }
    return nullptr;
}

} // namespace rl::ui
