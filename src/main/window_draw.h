// main/window_draw: paints the game's widget trees and adverts with Dear ImGui.
//
// Canvas units (a reference screen, origin bottom-left, +y up) map to the
// window with one uniform scale, centred, so the game keeps its shape and
// the rest of the window stays black. Everything here runs on the main
// thread between ImGui::NewFrame and ImGui::Render, with a GL context current.
#pragma once

#include "platform/adnetwork/ad_network.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

// The ridgeline target may link the ImGui backends without being given their
// include folders; then the headers are reached through /usr/include and the
// backend entry points this client calls are declared here (Dear ImGui 1.86).
#if __has_include(<imgui_impl_sdl.h>)
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#else
#include <imgui/imgui.h>
struct SDL_Window;
typedef union SDL_Event SDL_Event;
IMGUI_IMPL_API bool ImGui_ImplSDL2_InitForOpenGL(SDL_Window* window, void* sdl_gl_context);
IMGUI_IMPL_API void ImGui_ImplSDL2_Shutdown();
IMGUI_IMPL_API void ImGui_ImplSDL2_NewFrame();
IMGUI_IMPL_API bool ImGui_ImplSDL2_ProcessEvent(const SDL_Event* event);
IMGUI_IMPL_API bool ImGui_ImplOpenGL3_Init(const char* glsl_version);
IMGUI_IMPL_API void ImGui_ImplOpenGL3_Shutdown();
IMGUI_IMPL_API void ImGui_ImplOpenGL3_NewFrame();
IMGUI_IMPL_API void ImGui_ImplOpenGL3_RenderDrawData(ImDrawData* draw_data);
#endif

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rl::minimap {
class MinimapView;
}

namespace rl::main {

// The UI font at a few pixel sizes, scaled to any size in between.
class FontSet {
public:
    // Adds the fonts to ImGui's atlas (before its first frame). Falls back to
    // ImGui's built-in font, with one error line, when `ttf` cannot be read.
    void load(ImGuiIO& io, const std::filesystem::path& ttf);
    // The loaded font nearest to `pixels` (> 0); never null after load().
    ImFont* pick(float pixels) const;
    // True when the TrueType file was used rather than the built-in font.
    bool trueType() const { return trueType_; }

private:
    std::vector<std::pair<float, ImFont*>> fonts_; // (loaded pixel size, font), ascending
    bool trueType_ = false;
};

// UI sprites as GL textures, each file read once.
class SpriteCache {
public:
    struct Sprite {
        unsigned int texture = 0; // GL name; 0 when the file could not be used
        int width = 0, height = 0;
    };

    explicit SpriteCache(std::filesystem::path uiRoot) : root_(std::move(uiRoot)) {}
    ~SpriteCache();
    SpriteCache(const SpriteCache&) = delete;
    SpriteCache& operator=(const SpriteCache&) = delete;

    // The texture of `name` under the UI folder, or null (logged once per
    // name) when it is missing, unreadable or points outside the folder. The
    // pointer lives until clear() or destruction.
    const Sprite* get(const std::string& name);
    // Deletes every texture; needs the GL context that made them.
    void clear();

private:
    std::filesystem::path root_;
    std::map<std::string, Sprite, std::less<>> sprites_;
};

// Canvas units to window points for one reference size.
struct ScreenMap {
    float scale = 1;   // window points per canvas unit
    float originX = 0; // window x of canvas x = 0
    float originY = 0; // window y of the canvas top edge
    float referenceHeight = 720;

    // `display` is the window size in points; a reference axis <= 0 counts as 1280 x 720.
    static ScreenMap fit(ImVec2 display, math::Vec2 reference);
    ImVec2 toScreen(float x, float y) const {
        return ImVec2(originX + x * scale, originY + (referenceHeight - y) * scale);
    }
    // The window rectangle (min top-left, max bottom-right) of a canvas rectangle.
    std::pair<ImVec2, ImVec2> toScreen(const ui::Rect& r) const {
        return {toScreen(r.x, r.y + r.h), toScreen(r.x + r.w, r.y)};
    }
};

// Draws `text` at `pixels` inside [min, max] (window points): wrapped at the
// width, aligned 0 left / 1 centre / 2 right (others count as centre), and
// centred vertically as a block.
void drawText(ImDrawList& list, const FontSet& fonts, const std::string& text, float pixels, ImU32 colour, ImVec2 min,
              ImVec2 max, int alignment);

// Paints every active canvas of a world and turns its buttons into ImGui items.
// Every enabled canvas active in the scene, in drawing order (sort order, then scene order).
std::vector<ui::Canvas*> activeCanvases(core::World& world);

class CanvasPainter {
public:
    CanvasPainter(const FontSet& fonts, SpriteCache& sprites) : fonts_(fonts), sprites_(sprites) {}

    // Paints the canvases of `world` into `list` (inside the current ImGui
    // window). With `interactive`, buttons take hover and clicks; a click is
    // only collected, for pressPending() to run after the frame is drawn.
    void paint(core::World& world, ImDrawList& list, bool interactive);
    // Presses the buttons clicked in the last paint() that are still alive;
    // returns how many took the press.
    int pressPending();

private:
    struct Widget {
        core::SceneObject* object = nullptr;
        ui::Rect rect; // canvas units
        ScreenMap map;
        ui::Image* image = nullptr;
        ui::Text* text = nullptr;
        ui::Button* owner = nullptr; // the button this widget belongs to (itself or an ancestor's)
        bool hitTarget = false;      // takes the pointer (an image or a button)
    };
    struct ButtonState {
        bool hovered = false;
        bool held = false;
    };

    void collect(core::SceneObject& object, const ui::Rect& parentRect, const ScreenMap& map, ui::Button* owner);
    void submitHitTargets();
    void drawWidget(ImDrawList& list, const Widget& w);
    void drawImage(ImDrawList& list, const Widget& w, const ui::Image& image, ImU32 colour);
    void drawMinimap(ImDrawList& list, const Widget& w, const minimap::MinimapView& view);

    const FontSet& fonts_;
    SpriteCache& sprites_;
    std::vector<Widget> widgets_;
    std::map<const ui::Button*, ButtonState> buttons_;
    std::vector<core::Ref<ui::Button>> pending_;
};

// What the player did to the adverts this frame.
struct AdActions {
    bool clickBanner = false;
    bool clickFullScreen = false;
    bool closeFullScreen = false;
};

// Paints the adverts on `screen` over the game and takes their clicks.
// Returns the actions, to be sent to the SDK after the frame is drawn.
AdActions paintAdverts(ImDrawList& list, const FontSet& fonts, const adnetwork::AdScreen& screen, ImVec2 display);

// The points of a pie over `rect`, from 12 o'clock clockwise through
// `amount` (0..1) of a turn, clipped to the rectangle: the centre first,
// then the boundary, as a triangle fan. Empty for amount <= 0.
std::vector<math::Vec2> radialFan(const ui::Rect& rect, float amount);

} // namespace rl::main
