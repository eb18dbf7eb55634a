// The textures materials draw with: the built-in procedural ones and image
// files under data/textures.
#include "platform/render/render.h"
#include "platform/render/texture_files.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace rl::render {

// Fills an Image with RGBA pixels for a texture name, from a painter in code or from a picture on
// disk. Each painter hands paint() a per-pixel colour function built on hashCell, tileNoise and
// fbm, whose output depends on nothing but coordinates and seeds, so a texture comes out the same
// every run. loadTexture tries the built-in table first, and a name reaches the disk only after
// passing the path check here. Both routes put v = 0 in the first row of the buffer.
bool isInsideTextureFolder(std::string_view name) {
    // A backslash is refused anywhere in the name because Windows treats it as a separator, while
    // other platforms would see one odd file name.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
    const std::filesystem::path p{std::string(name)};
    // Compares whole path components, so "a/../b" is refused but "rock..old.png" passes.
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

// ---- Textures -----------------------------------------------------------------

namespace {

constexpr int kSize = 256;

// Maps a cell and seed to a repeatable value in 0..1, both ends included. The arithmetic is
// unsigned so that overflow and negative coordinates wrap in a defined way.
float hashCell(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Keeps 24 bits because a float holds every integer of that size exactly.
    return static_cast<float>(h & 0xffffffu) / static_cast<float>(0xffffff);
}

// Value noise that repeats every periodX cells across and periodY down, so
// textures tile when a tile spans whole periods.
float tileNoise(float x, float y, int periodX, int periodY, int seed) {
    // floor rather than a plain cast, which would round negative coordinates towards zero and
    // break the 0..1 range of fx and fy.
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    // The second % brings negative cells back into range. With a period of 4, x = 3.5 blends cell
    // 3 with cell 4, which wraps to 0, so the right edge meets the left. Periods must be above
    // zero.
    auto wx = [periodX](int v) { return ((v % periodX) + periodX) % periodX; };
    auto wy = [periodY](int v) { return ((v % periodY) + periodY) % periodY; };
    const float a = hashCell(wx(x0), wy(y0), seed), b = hashCell(wx(x0 + 1), wy(y0), seed);
    const float c = hashCell(wx(x0), wy(y0 + 1), seed), d = hashCell(wx(x0 + 1), wy(y0 + 1), seed);
    // Smoothstep weights: 0.25 becomes about 0.16 and 0.5 stays 0.5. The slope is zero at cell
    // borders, which hides the grid.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Fractal noise over a tile of `base` cells (u, v in 0..1), about 0..1.
float fbm(float u, float v, int base, int octaves, int seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    int period = base;
    // Each octave doubles the cells and halves the weight: base 4 with 5 octaves uses 4, 8, 16, 32
    // and 64 cells. The period grows with the frequency, so each octave still tiles. The seed step
    // keeps octaves from repeating one pattern.
    for (int o = 0; o < octaves; ++o) {
        sum += amp *
               tileNoise(u * static_cast<float>(period), v * static_cast<float>(period), period, period, seed + o * 17);
        norm += amp;
        amp *= 0.5f;
        period *= 2;
    }
    // Dividing by the summed weights keeps the result in 0..1 for any octave count; octaves must
    // be at least 1 or this is 0/0.
    return sum / norm;
}

using Rgb = std::array<float, 3>;

// Clamping t lets callers pass weights that overshoot without leaving the range between a and b.
Rgb mix(Rgb a, Rgb b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

Rgb scaled(Rgb a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// Calls fn(u, v, x, y) once per pixel, row by row. fn may return channels outside 0..1, since they
// are clamped before conversion to bytes.
template <class Fn> Image paint(int w, int h, Fn fn) {
    Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Samples at pixel centres, so u and v never reach 0 or 1.
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
            const Rgb c = fn(u, v, x, y);
            uint8_t* p = &img.rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<uint8_t>(std::clamp(c[static_cast<size_t>(k)], 0.0f, 1.0f) * 255.0f + 0.5f);
            p[3] = 255;
        }
    }
    return img;
}

Image grass() {
    return paint(kSize, kSize, [](float u, float v, int x, int y) {
        const float n = fbm(u, v, 4, 5, 11);
        const float blades = hashCell(x, y, 3);
        Rgb c = mix({0.25f, 0.42f, 0.14f}, {0.42f, 0.58f, 0.22f}, n);
        // The weight is zero until the noise passes 0.6, then climbs: 0.7 gives 0.25.
        c = mix(c, {0.48f, 0.46f, 0.25f}, std::max(0.0f, fbm(u, v, 2, 3, 5) - 0.6f) * 2.5f); // dry patches
        return scaled(c, 0.85f + 0.3f * blades);
    });
}

Image dirt() {
    return paint(kSize, kSize, [](float u, float v, int x, int y) {
        const float n = fbm(u, v, 4, 5, 21);
        Rgb c = mix({0.33f, 0.24f, 0.16f}, {0.52f, 0.41f, 0.29f}, n);
        if (tileNoise(u * 48, v * 48, 48, 48, 7) > 0.82f) c = mix(c, {0.62f, 0.58f, 0.52f}, 0.7f); // pebbles
        return scaled(c, 0.9f + 0.2f * hashCell(x, y, 4));
    });
}

Image sand() {
    return paint(kSize, kSize, [](float u, float v, int x, int y) {
        // The 12 ripples per tile must stay a whole number for the top and bottom edges to match;
        // the noise bends them by up to two ripples.
        const float ripple = 0.5f + 0.5f * std::sin((v * 12 + fbm(u, v, 3, 3, 9) * 2.0f) * 2 * math::kPi);
        Rgb c = mix({0.76f, 0.67f, 0.47f}, {0.86f, 0.78f, 0.58f}, ripple * 0.6f + fbm(u, v, 6, 3, 31) * 0.4f);
        return scaled(c, 0.93f + 0.14f * hashCell(x, y, 6));
    });
}

Image concrete() {
    return paint(kSize, kSize, [](float u, float v, int x, int y) {
        const float n = fbm(u, v, 3, 6, 41);
        float g = 0.62f + 0.22f * (n - 0.5f) + 0.08f * (hashCell(x, y, 8) - 0.5f);
        if (fbm(u, v, 2, 4, 43) > 0.68f) g *= 0.85f; // stains
        // Slab joints every half tile.
        if (x % 128 < 2 || y % 128 < 2) g *= 0.7f;
        return Rgb{g, g * 0.99f, g * 0.96f};
    });
}

Image stone() {
    return paint(kSize, kSize, [](float u, float v, int x, int y) {
        const float n = fbm(u, v, 4, 6, 141);
        float g = 0.45f + 0.3f * n + 0.06f * (hashCell(x, y, 14) - 0.5f);
        // Dark cracks where a coarser noise crosses its middle.
        const float crack = std::abs(fbm(u, v, 3, 3, 143) - 0.5f);
        if (crack < 0.015f) g *= 0.6f;
        return Rgb{g, g * 0.97f, g * 0.93f};
    });
}

Image camo() {
    return paint(kSize, kSize, [](float u, float v, int, int) {
        // The order of the tests matters: black-brown wins over brown, and brown over khaki. Green
        // is what remains.
        const float a = fbm(u, v, 3, 4, 51), b = fbm(u, v, 4, 4, 57);
        if (a > 0.6f) return Rgb{0.16f, 0.14f, 0.1f};  // black-brown
        if (b > 0.58f) return Rgb{0.42f, 0.33f, 0.2f}; // brown
        if (a < 0.38f) return Rgb{0.55f, 0.56f, 0.4f}; // khaki
        return Rgb{0.3f, 0.37f, 0.2f};                 // green
    });
}

Image bark() {
    return paint(kSize, kSize, [](float u, float v, int x, int y) {
        // Many cells across and few down stretch the noise into vertical streaks. Each multiplier
        // equals its period, which keeps the tile seamless.
        const float streak = tileNoise(u * 24, v * 3, 24, 3, 61) * 0.6f + tileNoise(u * 64, v * 6, 64, 6, 62) * 0.4f;
        Rgb c = mix({0.2f, 0.13f, 0.08f}, {0.42f, 0.3f, 0.2f}, streak);
        return scaled(c, 0.9f + 0.2f * hashCell(x, y, 9));
    });
}

Image leaves() {
    return paint(kSize, kSize, [](float u, float v, int x, int y) {
        const float n = fbm(u, v, 8, 4, 71);
        Rgb c = mix({0.1f, 0.24f, 0.09f}, {0.27f, 0.46f, 0.16f}, n);
        return scaled(c, 0.8f + 0.4f * hashCell(x, y, 10));
    });
}

Image water() {
    return paint(kSize, kSize, [](float u, float v, int, int) {
        const float n = fbm(u, v, 4, 5, 81);
        // Whole-number factors on u and v make the slanted waves meet at the tile edges.
        const float ripple = 0.5f + 0.5f * std::sin((u * 6 + v * 4 + n * 3) * 2 * math::kPi);
        return mix({0.08f, 0.24f, 0.34f}, {0.2f, 0.42f, 0.52f}, ripple * 0.5f + n * 0.5f);
    });
}

Image metal() {
    return paint(kSize, kSize, [](float u, float v, int x, int y) {
        const float brushed = tileNoise(u * 128, v * 4, 128, 4, 91);
        const float g =
            0.55f + 0.15f * brushed + 0.05f * (hashCell(x, y, 12) - 0.5f) + 0.1f * (fbm(u, v, 2, 3, 93) - 0.5f);
        return Rgb{g, g, g * 1.02f};
    });
}

Image wood() {
    return paint(kSize, kSize, [](float u, float v, int x, int y) {
        // Four planks a tile, grain along u.
        const int plank = static_cast<int>(v * 4);
        // The offset and the seed both change with the plank, so grain does not continue across a
        // joint. The offset may run past 8 cells because tileNoise wraps.
        const float grain = tileNoise(u * 8 + static_cast<float>(plank) * 3.1f, v * 64, 8, 64, 101 + plank);
        Rgb c = mix({0.42f, 0.29f, 0.16f}, {0.62f, 0.46f, 0.28f}, grain * 0.7f + 0.3f * hashCell(plank, 0, 5));
        // A plank is 256 / 4 = 64 rows, so this darkens the first two rows of each; it must change
        // along with kSize or the plank count.
        if (y % 64 < 2) c = scaled(c, 0.45f);
        return scaled(c, 0.94f + 0.12f * hashCell(x, y, 13));
    });
}

// Skies are panoramas: u turns round the horizon, v runs nadir (0) to zenith (1).
Image skyDay() {
    return paint(1024, 512, [](float u, float v, int, int) {
        const float elevation = (v - 0.5f) * 2.0f; // 1 up, 0 horizon, -1 down
        Rgb c;
        if (elevation >= 0) {
            // pow with a fractional exponent needs a non-negative base, hence the split at the
            // horizon. An exponent below 1 makes the blue deepen fastest just above it.
            c = mix({0.72f, 0.83f, 0.93f}, {0.26f, 0.47f, 0.8f}, std::pow(elevation, 0.55f));
            // Halving v gives 4 cells over 512 rows against 8 over 1024 columns, so clouds are not
            // squashed.
            const float cloud = fbm(u, v * 0.5f, 8, 5, 111);
            const float cover =
                std::clamp((cloud - 0.52f) * 3.5f, 0.0f, 1.0f) * std::clamp(elevation * 6.0f, 0.0f, 1.0f);
            c = mix(c, {0.96f, 0.97f, 0.99f}, cover * (0.85f - 0.4f * elevation));
        } else {
            c = mix({0.72f, 0.8f, 0.86f}, {0.45f, 0.47f, 0.48f}, std::min(-elevation * 4.0f, 1.0f));
        }
        return c;
    });
}

// Bigger than the day sky so that a star stays a point on screen.
Image skyNight() {
    return paint(2048, 1024, [](float u, float v, int x, int y) {
        const float elevation = (v - 0.5f) * 2.0f;
        Rgb c;
        if (elevation >= 0) {
            c = mix({0.05f, 0.07f, 0.13f}, {0.01f, 0.015f, 0.04f}, std::pow(elevation, 0.6f));
            // A faint band of the galaxy, and stars thinning towards the horizon.
            const float band = std::exp(-std::pow((0.75f - v - 0.08f * std::sin(u * 2 * math::kPi)) * 9.0f, 2.0f));
            c = mix(c, {0.12f, 0.13f, 0.2f}, band * fbm(u, v, 16, 3, 121) * 0.8f);
            const float s = hashCell(x, y, 131);
            // About 0.15% of pixels pass, each a one-pixel star. Elevation scales only the
            // brightness, and every star keeps a blend of at least 0.4.
            if (s > 0.9985f) {
                const float b = (s - 0.9985f) / 0.0015f * std::clamp(elevation * 5.0f, 0.0f, 1.0f);
                c = mix(c, {0.9f, 0.92f, 1.0f}, 0.4f + 0.6f * b);
            }
        } else {
            c = mix({0.04f, 0.05f, 0.08f}, {0.01f, 0.01f, 0.02f}, std::min(-elevation * 4.0f, 1.0f));
        }
        return c;
    });
}

struct Procedural {
    const char* name;
    Image (*make)();
};

// Both functions below search this table, so one entry here makes a name recognised and loadable.
constexpr Procedural kProcedural[] = {
    {"grass", grass}, {"dirt", dirt},      {"sand", sand},          {"concrete", concrete}, {"camo", camo},
    {"bark", bark},   {"leaves", leaves},  {"water", water},        {"metal", metal},       {"wood", wood},
    {"stone", stone}, {"sky-day", skyDay}, {"sky-night", skyNight},
};

} // namespace

bool isProceduralTexture(std::string_view name) {
    for (const Procedural& p : kProcedural)
        if (name == p.name) return true;
    return false;
}

// On failure, returns false with error set and out unchanged; on success, error is left as it was.
// A built-in name wins over a file of the same name, and is painted afresh on each call.
bool loadTexture(std::string_view name, const std::filesystem::path& textureRoot, Image& out, std::string& error) {
    for (const Procedural& p : kProcedural) {
        if (name == p.name) {
            out = p.make();
            return true;
        }
    }
    if (!isInsideTextureFolder(name)) {
        error = "texture '" + std::string(name) + "' must be a path inside textures/";
        return false;
    }
    const std::filesystem::path file = textureRoot / std::string(name);
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds, so row sizes below use 4 and not
    // channels, which receives the file's own count.
    unsigned char* pixels = stbi_load(file.string().c_str(), &w, &h, &channels, 4);
    if (!pixels) {
        const char* why = stbi_failure_reason();
        error = "texture '" + std::string(name) + "': cannot read " + file.string() +
                (why ? std::string(" (") + why + ")" : "");
        return false;
    }
    // Files store the top row first; v = 0 is the bottom of the picture.
    out.width = w;
    out.height = h;
    const size_t row = static_cast<size_t>(w) * 4;
    out.rgba.resize(row * static_cast<size_t>(h));
    // Copies rows in reverse: with h = 3, output row 0 comes from file row 2.
    for (int y = 0; y < h; ++y)
        std::copy_n(pixels + row * static_cast<size_t>(h - 1 - y), row, out.rgba.data() + row * static_cast<size_t>(y));
    stbi_image_free(pixels);
    return true;
}

} // namespace rl::render
