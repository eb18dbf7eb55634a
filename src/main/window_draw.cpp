/*
 * Draws the game's UI canvases and the advert screens into an ImGui draw list, and turns ImGui's
 * pointer state into button presses. CanvasPainter::paint flattens the sorted canvases into a
 * widget list, submits hit targets over that list backwards, then draws it forwards with the
 * button states just read. Clicks wait in pending_ until pressPending() delivers them, which must
 * happen before the next paint() clears them. Layout is in canvas units with y upwards, and
 * ScreenMap turns it into window pixels. FontSet and SpriteCache supply fonts and GL textures,
 * while paintAdverts uses a fixed 1280x720 layout of its own.
 */
#include "main/window_draw.h"

#include "platform/core/log.h"
#include "platform/minimap/minimap.h"

#include <SDL2/SDL_opengl.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace rl::main {

namespace {

constexpr float kReferenceWidth = 1280.0f;
constexpr float kReferenceHeight = 720.0f;

// Latin, punctuation, arrows and simple shapes: what the game's texts use.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF, // Basic Latin, Latin-1
    0x0100, 0x017F, // Latin Extended-A
    0x2000, 0x206F, // General Punctuation (dashes, quotes, ellipsis)
    0x20A0, 0x20CF, // currency
    0x2190, 0x21FF, // arrows
    0x25A0, 0x25FF, // geometric shapes
    0x2600, 0x26FF, // miscellaneous symbols (stars)
    0,
};

// Kept in ascending order: FontSet::pick() settles ties in favour of the later entry, which has to
// be the larger one.
constexpr float kFontSizes[] = {18.0f, 28.0f, 44.0f, 72.0f};

ImU32 toU32(math::Vec4 c) {
    auto clamp01 = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
    return ImGui::ColorConvertFloat4ToU32(ImVec4(clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(c.a)));
}

// How a button's state changes the colours of what it owns.
struct Tint {
    float multiply = 1; // rgb factor
    float alpha = 1;    // alpha factor
    float lighten = 0;  // share of the way to white, after multiply
    math::Vec4 apply(math::Vec4 c) const {
        math::Vec3 rgb = math::Vec3(c) * multiply;
        // Moves each channel towards 1: with lighten 0.18, 0.5 becomes 0.5 + 0.5 * 0.18 = 0.59.
        // Nothing is clamped here; toU32() does that.
        rgb += (math::Vec3(1.0f) - rgb) * lighten;
        return math::Vec4(rgb, c.a * alpha);
    }
};

// Triangle fan over `fan` (hub first) in canvas units, with texture
// coordinates spanning `rect` so that a partial fill crops the sprite.
void fillFan(ImDrawList& list, const ScreenMap& map, const ui::Rect& rect, const std::vector<math::Vec2>& fan,
             unsigned int texture, ImU32 colour) {
    if (fan.size() < 3 || rect.w <= 0 || rect.h <= 0) return;
    const int triangles = static_cast<int>(fan.size()) - 2;
    const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
    // The texture has to be set before space is reserved, because the switch can start a new draw
    // command and the reserved indices are counted in the current one.
    if (texture) list.PushTextureID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)));
    list.PrimReserve(triangles * 3, static_cast<int>(fan.size()));
    // Read after PrimReserve: it may start a new vertex block past 64k vertices.
    const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (const math::Vec2& p : fan) {
        ImVec2 uv = white;
        // Coordinates are relative to the full rect, not to the fan. A bar 200 wide and a quarter
        // full ends 50 units in, at u 0.25, so it shows the sprite's left quarter unsqueezed. v is
        // flipped because canvas y grows upwards while the image's first row is its top.
        if (texture) uv = ImVec2((p.x - rect.x) / rect.w, 1.0f - (p.y - rect.y) / rect.h);
        list.PrimWriteVtx(map.toScreen(p.x, p.y), uv, colour);
    }
    for (int i = 0; i < triangles; ++i) {
        list.PrimWriteIdx(base);
        list.PrimWriteIdx(static_cast<ImDrawIdx>(base + i + 1));
        list.PrimWriteIdx(static_cast<ImDrawIdx>(base + i + 2));
    }
    if (texture) list.PopTextureID();
}

// Non-interactable buttons are dimmed; hover lightens, holding darkens.
Tint buttonTint(const ui::Button& b, bool hovered, bool held) {
    Tint t;
    if (!b.interactable) {
        t.multiply = 0.6f;
        t.alpha = 0.75f;
    } else if (held) {
        t.multiply = 0.82f;
    } else if (hovered) {
        t.lighten = 0.18f;
    }
    return t;
}

std::vector<math::Vec2> rectFan(const ui::Rect& r) {
    return {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
}

// One laid-out line as a slice of the caller's string, which must outlive it unchanged. The width
// is in pixels, without trailing blanks.
struct TextLine {
    const char* begin;
    const char* end;
    float width;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Length of the UTF-8 sequence that starts with `c` (1 for a stray byte).
int utf8Length(unsigned char c) {
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// Splits the text at newlines, then wraps each paragraph; a wrapWidth of 0 or less turns wrapping
// off. The result has at least one line, and empty paragraphs keep theirs: "a", two newlines and
// "b" give three lines, and a final newline adds an empty one.
std::vector<TextLine> layoutLines(const ImFont& font, float pixels, const std::string& text, float wrapWidth) {
    std::vector<TextLine> lines;
    const float scale = pixels / font.FontSize;
    const char* p = text.data();
    const char* const end = p + text.size();
    auto measure = [&](const char* b, const char* e) { return font.CalcTextSizeA(pixels, FLT_MAX, 0.0f, b, e).x; };
    while (true) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* paragraphEnd = nl ? nl : end;
        const char* q = p;
        if (q == paragraphEnd) lines.push_back({q, q, 0});
        while (q < paragraphEnd) {
            const char* brk =
                wrapWidth > 0 ? font.CalcWordWrapPositionA(scale, q, paragraphEnd, wrapWidth) : paragraphEnd;
            // A box narrower than one character can put the break at the start, which would loop
            // for ever, so one whole UTF-8 character is taken instead. The min stops a cut-off
            // sequence from reaching past the paragraph.
            if (brk <= q) brk = std::min(paragraphEnd, q + utf8Length(static_cast<unsigned char>(*q)));
            const char* lineEnd = brk;
            while (lineEnd > q && isBlank(lineEnd[-1]))
                --lineEnd;
            lines.push_back({q, lineEnd, measure(q, lineEnd)});
            q = brk;
            // Blanks at a wrap are swallowed, so the next line starts at its first word. Those at
            // the start of a paragraph stay.
            while (q < paragraphEnd && isBlank(*q))
                ++q;
        }
        if (!nl) break;
        p = nl + 1;
    }
    return lines;
}

// Judges the path text alone, without touching the disk. A ".." part refuses the name wherever it
// stands, as in "icons/../a.png", while dots inside a part, as in "a..b.png", pass.
bool insideFolder(const std::string& name) {
    if (name.empty()) return false;
    std::filesystem::path p(name);
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

} // namespace

// ---- Fonts ---------------------------------------------------------------------------

void FontSet::load(ImGuiIO& io, const std::filesystem::path& ttf) {
    fonts_.clear();
    trueType_ = false;
    // ImGui asserts on a missing font file, so look first.
    if (std::ifstream probe(ttf, std::ios::binary); probe.good()) {
        for (float size : kFontSizes) {
            ImFontConfig cfg;
            cfg.OversampleH = 2;
            // The atlas in io owns the fonts; fonts_ just points at them. ImGui keeps the pointer
            // to the glyph ranges until the atlas is built, so that table needs static lifetime. A
            // size that fails is left out, and one success is enough to skip the fallback.
            if (ImFont* f = io.Fonts->AddFontFromFileTTF(ttf.string().c_str(), size, &cfg, kGlyphRanges))
                fonts_.emplace_back(size, f);
        }
        trueType_ = !fonts_.empty();
    }
    if (!trueType_) {
        core::log::error("window: cannot read the font " + ttf.string() + "; using ImGui's built-in font");
        for (float size : kFontSizes) {
            ImFontConfig cfg;
            cfg.SizePixels = size;
            fonts_.emplace_back(size, io.Fonts->AddFontDefault(&cfg));
        }
    }
}

// Compares sizes by ratio: for 36 pixels, 28 is off by a factor of 1.29 and 44 by 1.22, so 44
// wins. With no fonts loaded, ImGui's current font is returned.
ImFont* FontSet::pick(float pixels) const {
    if (fonts_.empty()) return ImGui::GetFont();
    ImFont* best = fonts_.front().second;
    float bestDistance = FLT_MAX;
    const float target = std::max(pixels, 1.0f);
    for (const auto& [size, font] : fonts_) {
        // Ratio distance; on a tie the larger one wins (downscaling looks better).
        float d = std::fabs(std::log(size / target));
        if (d <= bestDistance) {
            bestDistance = d;
            best = font;
        }
    }
    return best;
}

// ---- Sprites -------------------------------------------------------------------------

SpriteCache::~SpriteCache() { clear(); }

// Needs the GL context to be current, and so does the destructor, which calls it. Failed names are
// forgotten as well, so get() will try them again.
void SpriteCache::clear() {
    for (auto& [name, s] : sprites_)
        if (s.texture) glDeleteTextures(1, &s.texture);
    sprites_.clear();
}

const SpriteCache::Sprite* SpriteCache::get(const std::string& name) {
    // Failures are stored with texture 0 and found here too, so a missing file is read and logged
    // once, not every frame.
    if (auto it = sprites_.find(name); it != sprites_.end()) return it->second.texture ? &it->second : nullptr;
    Sprite s;
    if (!insideFolder(name)) {
        core::log::error("ui sprite '" + name + "' is not a file name inside " + root_.string());
    } else {
        const std::filesystem::path path = root_ / name;
        int w = 0, h = 0, channels = 0;
        unsigned char* pixels = stbi_load(path.string().c_str(), &w, &h, &channels, 4);
        if (!pixels) {
            const char* why = stbi_failure_reason();
            core::log::error("ui sprite '" + name + "': cannot load " + path.string() + " (" +
                             (why ? why : "unknown reason") + ")");
        } else {
            // Drops errors left by earlier GL calls, so that the check after the upload speaks for
            // this texture alone.
            while (glGetError() != GL_NO_ERROR) {}
            GLuint tex = 0;
            glGenTextures(1, &tex);
            glBindTexture(GL_TEXTURE_2D, tex);
            // There are no mipmaps, and GL's default minifying filter needs them: without this
            // line the texture would be incomplete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            const GLenum err = glGetError();
            glBindTexture(GL_TEXTURE_2D, 0);
            stbi_image_free(pixels);
            if (err != GL_NO_ERROR) {
                glDeleteTextures(1, &tex);
                core::log::error("ui sprite '" + name + "': the GPU refused its " + std::to_string(w) + "x" +
                                 std::to_string(h) + " texture");
            } else {
                s = Sprite{tex, w, h};
            }
        }
    }
    auto [it, inserted] = sprites_.emplace(name, s);
    return it->second.texture ? &it->second : nullptr;
}

// ---- Geometry ------------------------------------------------------------------------

ScreenMap ScreenMap::fit(ImVec2 display, math::Vec2 reference) {
    if (!(reference.x > 0) || !(reference.y > 0)) reference = math::Vec2(kReferenceWidth, kReferenceHeight);
    ScreenMap m;
    m.referenceHeight = reference.y;
    // The smaller ratio keeps the whole canvas visible, and the space left over is split into
    // equal bars. A 1920x1200 window with a 1280x720 canvas gets min(1.5, 1.67) = 1.5, and bars of
    // (1200 - 1080) / 2 = 60 pixels above and below.
    m.scale = std::max(0.0f, std::min(display.x / reference.x, display.y / reference.y));
    m.originX = (display.x - reference.x * m.scale) * 0.5f;
    m.originY = (display.y - reference.y * m.scale) * 0.5f;
    return m;
}

// Builds a clockwise pie slice from 12 o'clock as a hub-first fan for fillFan(). For a 100x100
// rectangle and amount 0.25, end is 1.571 and just the first corner, at 0.785, lies before it: the
// fan is centre, top middle, top right corner, right middle. An amount of 0 or less, or NaN, gives
// an empty fan, and more than 1 counts as 1.
std::vector<math::Vec2> radialFan(const ui::Rect& r, float amount) {
    if (!(amount > 0) || r.w <= 0 || r.h <= 0) return {};
    amount = std::min(amount, 1.0f);
    const float hw = r.w * 0.5f, hh = r.h * 0.5f;
    const math::Vec2 c(r.x + hw, r.y + hh);
    // Where the ray at `a` radians clockwise from 12 o'clock leaves the rectangle.
    auto edge = [&](float a) {
        const math::Vec2 d(std::sin(a), std::cos(a));
        float t = FLT_MAX;
        if (std::fabs(d.x) > 1e-7f) t = std::min(t, hw / std::fabs(d.x));
        if (std::fabs(d.y) > 1e-7f) t = std::min(t, hh / std::fabs(d.y));
        return c + d * t;
    };
    const float end = amount * 2.0f * math::kPi;
    // The angle is measured from the vertical, so the half width comes first in atan2. A 200x100
    // rectangle has its first corner at about 63 degrees, not 45.
    const float corner = std::atan2(hw, hh);
    // Corners are vertices of the fan, so straight edges between them are exact.
    const float corners[] = {corner, math::kPi - corner, math::kPi + corner, 2.0f * math::kPi - corner};
    const math::Vec2 cornerPoints[] = {{r.x + r.w, r.y + r.h}, {r.x + r.w, r.y}, {r.x, r.y}, {r.x, r.y + r.h}};
    std::vector<math::Vec2> fan{c, math::Vec2(c.x, r.y + r.h)};
    for (int i = 0; i < 4; ++i)
        if (corners[i] < end) fan.push_back(cornerPoints[i]);
    // A full circle ends on the very point it began with, so rounding in sin and cos leaves no
    // sliver open.
    fan.push_back(amount >= 1.0f ? math::Vec2(c.x, r.y + r.h) : edge(end));
    return fan;
}

// ---- Text ----------------------------------------------------------------------------

void drawText(ImDrawList& list, const FontSet& fonts, const std::string& text, float pixels, ImU32 colour, ImVec2 min,
              ImVec2 max, int alignment) {
    if (text.empty() || !(pixels >= 1.0f) || (colour & IM_COL32_A_MASK) == 0) return;
    ImFont* font = fonts.pick(pixels);
    if (!font) return;
    const float width = max.x - min.x;
    const std::vector<TextLine> lines = layoutLines(*font, pixels, text, width > 1.0f ? width : 0.0f);
    const float lineHeight = pixels;
    // The block is centred vertically whatever the alignment: two 20-pixel lines in a box from 100
    // to 200 start at 130 and 150. Nothing is clipped, so surplus lines spill over evenly at top
    // and bottom.
    float y = (min.y + max.y) * 0.5f - lineHeight * static_cast<float>(lines.size()) * 0.5f;
    for (const TextLine& line : lines) {
        float x;
        switch (alignment) {
        case 0:
            x = min.x;
            break;
        case 2:
            x = max.x - line.width;
            break;
        default:
            x = (min.x + max.x - line.width) * 0.5f;
            break;
        }
        if (line.end > line.begin) list.AddText(font, pixels, ImVec2(x, y), colour, line.begin, line.end);
        y += lineHeight;
    }
}

// ---- Canvases ------------------------------------------------------------------------

std::vector<ui::Canvas*> activeCanvases(core::World& world) {
    std::vector<ui::Canvas*> canvases;
    auto gather = [&](auto& self, const core::SceneObject& o) -> void {
        // An inactive or dying object hides its whole subtree, whereas a disabled canvas is merely
        // left out and the walk goes on to its children.
        if (!o.activeInHierarchy() || o.destroyPending()) return;
        if (auto* c = o.getComponent<ui::Canvas>(); c && c->enabled()) canvases.push_back(c);
        for (const auto& child : o.children())
            self(self, *child);
    };
    for (const auto& root : world.roots())
        gather(gather, *root);
    // Stable, so canvases with equal sortOrder stay in hierarchy order.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const ui::Canvas* a, const ui::Canvas* b) { return a->sortOrder < b->sortOrder; });
    return canvases;
}

void CanvasPainter::paint(core::World& world, ImDrawList& list, bool interactive) {
    widgets_.clear();
    buttons_.clear();
    pending_.clear();

    const std::vector<ui::Canvas*> canvases = activeCanvases(world);

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    for (ui::Canvas* canvas : canvases) {
        const ScreenMap map = ScreenMap::fit(display, canvas->referenceSize);
        const float h = map.referenceHeight;
        const float w =
            canvas->referenceSize.x > 0 && canvas->referenceSize.y > 0 ? canvas->referenceSize.x : kReferenceWidth;
        collect(canvas->object(), ui::Rect{0, 0, w, h}, map, nullptr);
    }
    // Targets go in before drawing, so the tints show this frame's pointer. When not interactive,
    // buttons_ stays empty and buttons show neither hover nor hold.
    if (interactive) submitHitTargets();
    for (const Widget& w : widgets_)
        drawWidget(list, w);
}

// Walks the tree parent first, so children are drawn over their parents and later siblings over
// earlier ones. owner is the nearest enabled button at or above the object within this canvas: a
// label inside a button takes its tint, and a raycast image inside it adds to its clickable area.
void CanvasPainter::collect(core::SceneObject& o, const ui::Rect& parentRect, const ScreenMap& map, ui::Button* owner) {
    if (!o.activeInHierarchy() || o.destroyPending()) return;
    Widget w;
    w.object = &o;
    w.map = map;
    // The canvas object itself spans the whole reference screen.
    auto* rt = o.getComponent<ui::RectTransform>();
    w.rect = (rt && !o.getComponent<ui::Canvas>()) ? rt->rectIn(parentRect) : parentRect;
    ui::Button* own = o.getComponent<ui::Button>();
    if (own && !own->enabled()) own = nullptr;
    if (own) owner = own;
    w.owner = owner;
    if (auto* img = o.getComponent<ui::Image>(); img && img->enabled()) w.image = img;
    if (auto* txt = o.getComponent<ui::Text>(); txt && txt->enabled()) w.text = txt;
    // Images catch the pointer like buttons do, so a panel shields what lies under it.
    w.hitTarget = (w.image && w.image->raycastTarget) || own;
    if (w.image || w.text || w.hitTarget || o.getComponent<minimap::MinimapView>()) widgets_.push_back(w);
    for (const auto& child : o.children()) {
        // A child with a disabled canvas is skipped as well, and activeCanvases() leaves that
        // canvas out, so its own widgets aren't drawn at all.
        if (child->getComponent<ui::Canvas>()) continue; // drawn in its own sort order
        collect(*child, w.rect, map, owner);
    }
}

void CanvasPainter::submitHitTargets() {
    // ImGui gives the pointer to the first item submitted under it, so the
    // topmost widget (drawn last) goes first.
    bool hoverTaken = false;
    for (auto it = widgets_.rbegin(); it != widgets_.rend(); ++it) {
        const Widget& w = *it;
        if (!w.hitTarget) continue;
        auto [min, max] = w.map.toScreen(w.rect);
        const ImVec2 size(max.x - min.x, max.y - min.y);
        // ImGui asserts on a zero-sized InvisibleButton; the negated test also catches NaN.
        if (!(size.x >= 1.0f) || !(size.y >= 1.0f)) continue;
        ImGui::SetCursorScreenPos(min);
        // The targets share the label "w", so the instance id is what keeps their ImGui ids apart.
        ImGui::PushID(reinterpret_cast<void*>(static_cast<uintptr_t>(w.object->instanceId())));
        const bool clicked = ImGui::InvisibleButton("w", size);
        const bool hovered = !hoverTaken && ImGui::IsItemHovered();
        const bool held = ImGui::IsItemActive();
        ImGui::PopID();
        if (hovered) hoverTaken = true;
        if (!w.owner) continue;
        ButtonState& st = buttons_[w.owner];
        // A button can own several targets, its own rect and images inside it, so the states are
        // joined and not overwritten.
        st.hovered = st.hovered || hovered;
        st.held = st.held || held;
        if (clicked) pending_.emplace_back(w.owner);
    }
}

void CanvasPainter::drawWidget(ImDrawList& list, const Widget& w) {
    Tint tint;
    if (w.owner) {
        auto it = buttons_.find(w.owner);
        tint =
            buttonTint(*w.owner, it != buttons_.end() && it->second.hovered, it != buttons_.end() && it->second.held);
    }
    if (w.image) drawImage(list, w, *w.image, toU32(tint.apply(w.image->color)));
    if (auto* view = w.object->getComponent<minimap::MinimapView>(); view && view->enabled())
        drawMinimap(list, w, *view);
    if (w.text && !w.text->text.empty()) {
        auto [min, max] = w.map.toScreen(w.rect);
        drawText(list, fonts_, w.text->text, w.text->fontSize * w.map.scale, toU32(tint.apply(w.text->color)), min, max,
                 w.text->alignment);
    }
}

// The map: its ground, every showing pin in range, and the followed object
// as an arrow in the middle (pointing up when the map turns with it).
void CanvasPainter::drawMinimap(ImDrawList& list, const Widget& w, const minimap::MinimapView& view) {
    auto [min, max] = w.map.toScreen(w.rect);
    ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    // The map is the largest centred square in the rect, and half is the unit for pins: a
    // projected (0.5, 0.5) with half at 100 lands 50 pixels right and 50 up.
    float half = std::min(max.x - min.x, max.y - min.y) * 0.5f;
    list.AddRectFilled(ImVec2(centre.x - half, centre.y - half), ImVec2(centre.x + half, centre.y + half),
                       toU32(view.background), 6.0f);
    list.AddRect(ImVec2(centre.x - half, centre.y - half), ImVec2(centre.x + half, centre.y + half),
                 IM_COL32(230, 230, 210, 160), 6.0f, 0, 2.0f);
    core::World& world = w.object->world();
    for (minimap::MinimapPin* pin : world.findComponents<minimap::MinimapPin>()) {
        if (!pin->enabled() || !pin->showing) continue;
        math::Vec2 p;
        if (!minimap::project(view, pin->transform().position(), p)) continue;
        list.AddCircleFilled(ImVec2(centre.x + p.x * half, centre.y - p.y * half), pin->radius * w.map.scale,
                             toU32(pin->color));
    }
    if (core::SceneObject* t = view.target.get()) {
        // On a map that doesn't turn, the arrow takes the target's yaw: at 90 degrees the tip (0,
        // 1.2) becomes (1.2, 0) and points right.
        float yaw = view.rotateWithTarget ? 0.0f : t->transform().eulerAngles().y * math::kDeg2Rad;
        auto at = [&](float fx, float fy) {
            float x = fx * std::cos(yaw) + fy * std::sin(yaw), y = -fx * std::sin(yaw) + fy * std::cos(yaw);
            return ImVec2(centre.x + x * 9 * w.map.scale, centre.y - y * 9 * w.map.scale);
        };
        list.AddTriangleFilled(at(0, 1.2f), at(0.8f, -0.8f), at(-0.8f, -0.8f), IM_COL32(90, 200, 255, 255));
    }
}

void CanvasPainter::drawImage(ImDrawList& list, const Widget& w, const ui::Image& image, ImU32 colour) {
    const ui::Rect& r = w.rect;
    if (r.w <= 0 || r.h <= 0 || (colour & IM_COL32_A_MASK) == 0) return;
    const float f = image.fillAmount();
    std::vector<math::Vec2> fan;
    switch (image.fillMethod) {
    case ui::Image::Fill::None:
        fan = rectFan(r);
        break;
    case ui::Image::Fill::Horizontal:
        // Bars grow from the left here and from the bottom in the vertical case, since r.y is the
        // lower edge. At 0 the fan stays empty and nothing is drawn.
        if (f > 0) fan = rectFan(ui::Rect{r.x, r.y, r.w * f, r.h});
        break;
    case ui::Image::Fill::Vertical:
        if (f > 0) fan = rectFan(ui::Rect{r.x, r.y, r.w, r.h * f});
        break;
    case ui::Image::Fill::Radial:
        fan = radialFan(r, f);
        break;
    default:
        fan = rectFan(r);
        break; // an out-of-range value from data draws whole
    }
    if (fan.empty()) return;
    // Texture 0 means no sprite or one that failed to load; fillFan() then paints the shape in
    // flat colour, so the widget still shows.
    unsigned int texture = 0;
    if (!image.sprite.empty())
        if (const SpriteCache::Sprite* s = sprites_.get(image.sprite)) texture = s->texture;
    fillFan(list, w.map, r, fan, texture, colour);
}

// Delivers the clicks of the last paint() and returns how many presses were accepted. The list is
// swapped out first, so pending_ is already empty when press() runs; a reference whose button is
// gone gives null and is skipped.
int CanvasPainter::pressPending() {
    std::vector<core::Ref<ui::Button>> presses;
    presses.swap(pending_);
    int taken = 0;
    for (const auto& ref : presses)
        if (ui::Button* b = ref.get())
            if (b->press()) ++taken;
    return taken;
}

// ---- Adverts -------------------------------------------------------------------------

namespace {

struct AdButton {
    bool clicked = false;
    bool hovered = false;
    bool held = false;
};

AdButton adItem(const char* id, ImVec2 min, ImVec2 max) {
    AdButton b;
    const ImVec2 size(max.x - min.x, max.y - min.y);
    if (!(size.x >= 1.0f) || !(size.y >= 1.0f)) return b;
    ImGui::SetCursorScreenPos(min);
    b.clicked = ImGui::InvisibleButton(id, size);
    b.hovered = ImGui::IsItemHovered();
    b.held = ImGui::IsItemActive();
    return b;
}

math::Vec4 stateColour(math::Vec4 c, const AdButton& b) {
    Tint t;
    if (b.held)
        t.multiply = 0.85f;
    else if (b.hovered)
        t.lighten = 0.12f;
    return t.apply(c);
}

} // namespace

AdActions paintAdverts(ImDrawList& list, const FontSet& fonts, const adnetwork::AdScreen& screen, ImVec2 display) {
    AdActions actions;
    const ScreenMap map = ScreenMap::fit(display, math::Vec2(kReferenceWidth, kReferenceHeight));
    const float s = map.scale;
    const bool fullScreen = screen.fullScreen != 0;
    const char* label = screen.testAds ? "Test advert" : "Advert";

    if (screen.bannerTop) {
        const ui::Rect r{(kReferenceWidth - 728.0f) * 0.5f, kReferenceHeight - 90.0f, 728.0f, 90.0f};
        auto [min, max] = map.toScreen(r);
        AdButton b;
        if (!fullScreen) b = adItem("##advert-banner", min, max);
        list.AddRectFilled(min, max, toU32(stateColour({0.10f, 0.11f, 0.13f, 0.96f}, b)));
        list.AddRect(min, max, toU32({0.55f, 0.60f, 0.66f, 1.0f}), 0.0f, 0, std::max(1.0f, 2.0f * s));
        drawText(list, fonts, label, 30.0f * s, toU32({0.90f, 0.92f, 0.95f, 1.0f}), min, max, 1);
        actions.clickBanner = b.clicked;
    }
    if (!fullScreen) return actions;

    // The overlay covers the letterbox bars too: the advert owns the screen.
    list.AddRectFilled(ImVec2(0, 0), display, toU32({0.0f, 0.0f, 0.0f, 0.85f}));
    const bool video = screen.fullScreen == adnetwork::kRewardedVideo;
    // A rewarded video can be closed once its countdown is over, other full-screen adverts at
    // once.
    const bool closable = !video || !(screen.secondsLeft > 0);

    // The close control sits in the window's top-right corner and goes first,
    // so it wins over the panel where they meet.
    AdButton close;
    // In window pixels with a lower limit, so the control stays usable in small windows: at scale
    // 0.5 the side is 32, not 28.
    const float side = std::max(32.0f, 56.0f * s), margin = std::max(8.0f, 16.0f * s);
    const ImVec2 closeMin(display.x - margin - side, margin), closeMax(display.x - margin, margin + side);
    if (closable) close = adItem("##advert-close", closeMin, closeMax);

    const ui::Rect panel{190.0f, 100.0f, 900.0f, 520.0f};
    auto [pmin, pmax] = map.toScreen(panel);
    const AdButton body = adItem("##advert-panel", pmin, pmax);
    const float rounding = 12.0f * s;
    list.AddRectFilled(pmin, pmax, toU32(stateColour({0.15f, 0.19f, 0.25f, 1.0f}, body)), rounding);
    list.AddRect(pmin, pmax, toU32({0.50f, 0.58f, 0.68f, 1.0f}), rounding, 0, std::max(1.0f, 2.0f * s));
    const ImU32 light = toU32({0.93f, 0.95f, 0.98f, 1.0f});
    const ImU32 dim = toU32({0.70f, 0.75f, 0.82f, 1.0f});
    auto band = [&](float top, float bottom) {
        // A horizontal band of the panel, in canvas units from its bottom.
        return map.toScreen(ui::Rect{panel.x, panel.y + bottom, panel.w, top - bottom});
    };
    {
        auto [min, max] = band(400.0f, 240.0f);
        drawText(list, fonts, "Advert", 96.0f * s, light, min, max, 1);
    }
    if (screen.testAds) {
        auto [min, max] = band(240.0f, 190.0f);
        drawText(list, fonts, "Test advert", 28.0f * s, dim, min, max, 1);
    }
    if (video && screen.secondsLeft > 0) {
        // Rounded up, so 4.2 seconds show as 5 and the text can't read 0 while time is left.
        const int seconds = static_cast<int>(std::ceil(screen.secondsLeft));
        auto [min, max] = band(140.0f, 70.0f);
        drawText(list, fonts, "Reward in " + std::to_string(seconds) + " s", 40.0f * s, light, min, max, 1);
    }

    // Submitted before the panel but drawn after it, so the control is on top both for the pointer
    // and for the eye.
    if (closable) {
        list.AddRectFilled(closeMin, closeMax, toU32(stateColour({0.22f, 0.24f, 0.28f, 0.95f}, close)), side * 0.2f);
        list.AddRect(closeMin, closeMax, toU32({0.75f, 0.78f, 0.82f, 1.0f}), side * 0.2f, 0, std::max(1.0f, 1.5f * s));
        const float inset = side * 0.3f, thick = std::max(2.0f, side * 0.08f);
        list.AddLine(ImVec2(closeMin.x + inset, closeMin.y + inset), ImVec2(closeMax.x - inset, closeMax.y - inset),
                     light, thick);
        list.AddLine(ImVec2(closeMax.x - inset, closeMin.y + inset), ImVec2(closeMin.x + inset, closeMax.y - inset),
                     light, thick);
    }
    actions.closeFullScreen = close.clicked;
    // A click that lands on the close control is not also a click on the advert.
    actions.clickFullScreen = body.clicked && !close.clicked;
    return actions;
}

} // namespace rl::main
