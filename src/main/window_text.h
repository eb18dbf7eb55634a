// main/window_text: the UI font and text drawing for the window.
//
// The font is rasterised at a short ladder of pixel sizes and scaled to any
// size in between. Only the sizes asked for get built: pick() notes a size the
// atlas lacks, and updateAtlas(), between frames, adds it and uploads the atlas
// again. The atlas is one alpha channel on the GPU (sampled as white with that
// alpha), and ImGui's CPU copy is dropped after each upload.
#pragma once

#include "main/window_imgui.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace rl::main {

class FontSet {
public:
    // The atlas texture outlives the set unless releaseTexture() runs first (it needs the context).
    FontSet() = default;
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // The pixel sizes fonts are built at, ascending.
    static const std::vector<float>& ladder();

    // Replaces ImGui's fonts with the TrueType file at the smallest ladder
    // size (before ImGui's first frame). Falls back to ImGui's built-in font,
    // with one error line, when `ttf` cannot be read. Needs no GL.
    void load(ImGuiIO& io, const std::filesystem::path& ttf);
    // Builds the sizes pick() asked for since the last call and uploads the
    // atlas when it changed (the first call always uploads). Call outside an
    // ImGui frame, after the last frame's draw data was drawn, with the GL
    // context current. False if the GPU refused the texture (logged once).
    bool updateAtlas();
    // Deletes the atlas texture; needs the GL context that made it.
    void releaseTexture();

    // The built font nearest to `pixels` (> 0); never null after load(). A
    // ladder size nearer than every built one is noted for updateAtlas().
    ImFont* pick(float pixels) const;
    // True when the TrueType file was used rather than the built-in font.
    bool trueType() const { return trueType_; }
    // Pixel sizes built so far, ascending.
    std::vector<float> builtSizes() const;
    // Width and height of the atlas texture (pixels), 0 before the first upload.
    std::pair<int, int> atlasSize() const { return {atlasWidth_, atlasHeight_}; }

private:
    ImFont* add(float size);

    ImGuiIO* io_ = nullptr;
    std::vector<unsigned char> ttf_;               // the file, kept once for every size (the atlas does not own it)
    std::vector<std::pair<float, ImFont*>> fonts_; // (built pixel size, font), ascending
    mutable std::vector<float> wanted_;
    bool trueType_ = false;
    bool dirty_ = true;
    bool uploadFailed_ = false;
    unsigned int texture_ = 0;
    int atlasWidth_ = 0, atlasHeight_ = 0;
};

// Draws `text` at `pixels` inside [min, max] (window points): wrapped at the
// width, aligned 0 left / 1 centre / 2 right (others count as centre), and
// centred vertically as a block.
void drawText(ImDrawList& list, const FontSet& fonts, const std::string& text, float pixels, ImU32 colour, ImVec2 min,
              ImVec2 max, int alignment);

} // namespace rl::main
