/*
 * Builds the UI fonts, keeps their atlas on the GPU and draws wrapped, aligned text with them.
 * load() registers the smallest size; from then on drawText() calls pick(), which returns the
 * nearest built font at once and may leave a better size in wanted_. updateAtlas(), run between
 * frames, turns those requests into fonts and uploads the atlas again if dirty_ is set. The atlas
 * keeps pointing into ttf_, so those bytes must stay unchanged while its fonts exist.
 */
#include "main/window_text.h"

#include "platform/core/log.h"

#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace rl::main {

namespace {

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

// A size rasterised wider than 40 px gains nothing from horizontal oversampling.
constexpr float kOversampleBelow = 40.0f;

// One laid-out line, pointing into the caller's string, so it is valid only while that string
// lives unchanged.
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

// Splits the text at each '\n', then wraps each paragraph to wrapWidth; 0 turns wrapping off.
// Widths are measured at the drawn size, not the size the font was built at.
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
        // An empty paragraph still takes a line: "a\n\nb" gives three lines, and "a\n" gives two.
        if (q == paragraphEnd) lines.push_back({q, q, 0});
        while (q < paragraphEnd) {
            const char* brk =
                wrapWidth > 0 ? font.CalcWordWrapPositionA(scale, q, paragraphEnd, wrapWidth) : paragraphEnd;
            // When not even one character fits, the break position does not move past q. Taking
            // one whole UTF-8 character keeps the loop advancing, and the min stops a cut-off
            // sequence from running past the paragraph.
            if (brk <= q) brk = std::min(paragraphEnd, q + utf8Length(static_cast<unsigned char>(*q)));
            const char* lineEnd = brk;
            // Trailing blanks are dropped before measuring, otherwise they would push centred and
            // right-aligned lines to the left.
            while (lineEnd > q && isBlank(lineEnd[-1]))
                --lineEnd;
            lines.push_back({q, lineEnd, measure(q, lineEnd)});
            q = brk;
            // The blanks at a wrap belong to neither line, so the next one starts at a visible
            // character.
            while (q < paragraphEnd && isBlank(*q))
                ++q;
        }
        if (!nl) break;
        p = nl + 1;
    }
    return lines;
}

} // namespace

// ---- Fonts ---------------------------------------------------------------------------

const std::vector<float>& FontSet::ladder() {
    static const std::vector<float> sizes{18.0f, 28.0f, 44.0f, 72.0f};
    return sizes;
}

void FontSet::load(ImGuiIO& io, const std::filesystem::path& ttf) {
    io_ = &io;
    // The old atlas may still refer to the bytes in ttf_, so it is cleared before they are. This
    // also invalidates the font pointers, hence the emptied fonts_.
    io.Fonts->Clear();
    fonts_.clear();
    wanted_.clear();
    ttf_.clear();
    trueType_ = false;
    dirty_ = true;
    // ImGui asserts on a missing font file, so read it here.
    if (std::ifstream in(ttf, std::ios::binary); in.good())
        ttf_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // add() chooses its source by whether ttf_ holds bytes. That is why the fallback below empties
    // ttf_ first: the same call then takes the built-in font.
    trueType_ = !ttf_.empty() && add(ladder().front());
    if (!trueType_) {
        ttf_.clear();
        fonts_.clear();
        io.Fonts->Clear();
        core::log::error("window: cannot read the font " + ttf.string() + "; using ImGui's built-in font");
        add(ladder().front());
    }
}

ImFont* FontSet::add(float size) {
    ImFontConfig cfg;
    cfg.SizePixels = size;
    ImFont* f = nullptr;
    if (!ttf_.empty()) {
        // Sizes 18 and 28 get two horizontal samples, 44 and 72 get one.
        cfg.OversampleH = size < kOversampleBelow ? 2 : 1;
        // Every size reads the same ttf_ buffer. If the atlas owned it, it would free memory that
        // belongs to the vector.
        cfg.FontDataOwnedByAtlas = false;
        f = io_->Fonts->AddFontFromMemoryTTF(ttf_.data(), static_cast<int>(ttf_.size()), size, &cfg, kGlyphRanges);
    } else {
        f = io_->Fonts->AddFontDefault(&cfg);
    }
    if (f) {
        fonts_.emplace_back(size, f);
        // pick() depends on ascending order: its tie rule keeps the later entry, which must be the
        // larger one.
        std::sort(fonts_.begin(), fonts_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        dirty_ = true;
    }
    return f;
}

std::vector<float> FontSet::builtSizes() const {
    std::vector<float> out;
    for (const auto& [size, font] : fonts_)
        out.push_back(size);
    return out;
}

bool FontSet::updateAtlas() {
    if (!io_) return false;
    // Exact float comparison works because the sizes on both sides are copied from ladder().
    for (float size : wanted_)
        if (std::none_of(fonts_.begin(), fonts_.end(), [size](const auto& f) { return f.first == size; })) add(size);
    wanted_.clear();
    // With nothing new to upload, the answer is the result of the last upload; a refused atlas is
    // not sent again until a font is added or load() runs.
    if (!dirty_) return !uploadFailed_;
    dirty_ = false;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io_->Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    if (!pixels) return false;
    while (glGetError() != GL_NO_ERROR) {}
    if (!texture_) glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // One channel is a quarter of RGBA; the swizzle makes the backend's shader read white with that alpha.
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    // Rows are w single bytes with no padding, so the default alignment of 4 would misread widths
    // that are not a multiple of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const GLenum err = glGetError();
    glBindTexture(GL_TEXTURE_2D, 0);
    // ImGui keeps glyph positions, not pixels, once they are on the GPU.
    io_->Fonts->ClearTexData();
    io_->Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture_)));
    atlasWidth_ = w;
    atlasHeight_ = h;
    if (err != GL_NO_ERROR) {
        if (!uploadFailed_)
            core::log::error("window: the GPU refused the " + std::to_string(w) + "x" + std::to_string(h) +
                             " font atlas");
        uploadFailed_ = true;
        return false;
    }
    uploadFailed_ = false;
    return true;
}

void FontSet::releaseTexture() {
    if (texture_) glDeleteTextures(1, &texture_);
    texture_ = 0;
    if (io_) io_->Fonts->SetTexID(nullptr);
}

// Distance is the log of the size ratio, so half and double size count as equally far. For 36 px,
// 44 (0.20) beats 28 (0.25); if only 18 is built, that font is returned and 44 is noted for the
// next updateAtlas().
ImFont* FontSet::pick(float pixels) const {
    if (fonts_.empty()) return ImGui::GetFont();
    // Keeps the logarithm finite for a size of zero or less.
    const float target = std::max(pixels, 1.0f);
    // Ratio distance; on a tie the larger one wins (downscaling looks better).
    auto nearest = [target](const auto& sizes, auto sizeOf) {
        size_t best = 0;
        float bestDistance = FLT_MAX;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const float d = std::fabs(std::log(sizeOf(sizes[i]) / target));
            if (d <= bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    };
    const float ideal = ladder()[nearest(ladder(), [](float s) { return s; })];
    const auto& built = fonts_[nearest(fonts_, [](const auto& f) { return f.first; })];
    // Many texts may ask for the same size within a frame, so it is noted once.
    if (built.first != ideal && std::find(wanted_.begin(), wanted_.end(), ideal) == wanted_.end())
        wanted_.push_back(ideal);
    return built.second;
}

// ---- Text ----------------------------------------------------------------------------

void drawText(ImDrawList& list, const FontSet& fonts, const std::string& text, float pixels, ImU32 colour, ImVec2 min,
              ImVec2 max, int alignment) {
    // Written as a negated >= so that a NaN size is turned away too.
    if (text.empty() || !(pixels >= 1.0f) || (colour & IM_COL32_A_MASK) == 0) return;
    ImFont* font = fonts.pick(pixels);
    if (!font) return;
    const float width = max.x - min.x;
    const std::vector<TextLine> lines = layoutLines(*font, pixels, text, width > 1.0f ? width : 0.0f);
    const float lineHeight = pixels;
    // Centres the block: two lines of 20 in a box from 0 to 100 start at 30 and 50. A block taller
    // than the box sticks out equally at the top and bottom.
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
        // Empty lines draw nothing but still move y down, which keeps blank lines visible as gaps.
        if (line.end > line.begin) list.AddText(font, pixels, ImVec2(x, y), colour, line.begin, line.end);
        y += lineHeight;
    }
}

} // namespace rl::main
