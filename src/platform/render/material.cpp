// The material library and the textures materials draw with.
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/render/render.h"

#include <nlohmann/json.hpp>
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

namespace rl::render {

using nlohmann::json;

// ---- Library ------------------------------------------------------------------

namespace {

bool parseHex(std::string_view s, math::Vec4& out) {
    if (s.size() != 7 && s.size() != 9) return false;
    if (s[0] != '#') return false;
    float c[4] = {0, 0, 0, 1};
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        int v = 0;
        for (size_t k = 1; k <= 2; ++k) {
            const char ch = s[i + k];
            v *= 16;
            if (ch >= '0' && ch <= '9')
                v += ch - '0';
            else if (ch >= 'a' && ch <= 'f')
                v += ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F')
                v += ch - 'A' + 10;
            else
                return false;
        }
        c[i / 2] = static_cast<float>(v) / 255.0f;
    }
    out = math::Vec4(c[0], c[1], c[2], c[3]);
    return true;
}

bool parseColor(const json& j, math::Vec4& out) {
    if (j.is_string()) return parseHex(j.get<std::string>(), out);
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return false;
    math::Vec4 c(1.0f);
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) return false;
        const double v = j[i].get<double>();
        if (!(v >= 0.0 && v <= 1.0)) return false;
        c[static_cast<int>(i)] = static_cast<float>(v);
    }
    out = c;
    return true;
}

bool safeRelative(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
    const std::filesystem::path p{std::string(name)};
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

std::string shownPath(const std::filesystem::path& file) {
    // "data/materials/materials.json" rather than an absolute path.
    const std::filesystem::path root = file.parent_path().parent_path();
    std::error_code ec;
    auto rel = std::filesystem::relative(file, root.parent_path(), ec);
    return ec || rel.empty() ? file.string() : rel.string();
}

} // namespace

bool MaterialLibrary::loadFile(const std::filesystem::path& file) {
    textureRoot_ = file.parent_path().parent_path() / "textures";
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        materials_.clear();
        reported_.clear();
        core::log::error(shownPath(file) + ": $: cannot read the file");
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return loadText(ss.str(), shownPath(file));
}

bool MaterialLibrary::loadText(std::string_view text, std::string_view fileName) {
    materials_.clear();
    reported_.clear();
    const std::string file(fileName);
    bool ok = true;
    auto fail = [&](const std::string& path, const std::string& what) {
        ok = false;
        core::log::error(file + ": " + path + ": " + what);
    };
    json doc = json::parse(text, nullptr, false, true);
    if (doc.is_discarded()) {
        std::string what = "is not valid JSON";
        try {
            json ignored = json::parse(text, nullptr, true, true);
            (void)ignored;
        } catch (const json::parse_error& e) {
            what = std::string("is not valid JSON (") + e.what() + ")";
        }
        fail("$", what);
        return false;
    }
    if (!doc.is_object() || !doc.contains("materials") || !doc["materials"].is_array()) {
        fail("$", "a material file holds an object {\"materials\": [...]}");
        return false;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "materials") fail("$." + it.key(), "unknown key (a material file has \"materials\")");

    const json& list = doc["materials"];
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = "$.materials[" + std::to_string(i) + "]";
        const json& e = list[i];
        if (!e.is_object()) {
            fail(at, "expects an object with a \"name\"");
            continue;
        }
        Material m;
        if (!e.contains("name") || !e["name"].is_string() || e["name"].get<std::string>().empty()) {
            fail(at + ".name", "expects a non-empty name; entry skipped");
            continue;
        }
        m.name = e["name"].get<std::string>();
        if (find(m.name)) {
            fail(at + ".name", "'" + m.name + "' is already defined above; entry skipped");
            continue;
        }
        for (auto f = e.begin(); f != e.end(); ++f) {
            const std::string& key = f.key();
            const json& v = f.value();
            const std::string where = at + "." + key;
            if (key == "name") {
                continue;
            } else if (key == "color") {
                if (!parseColor(v, m.color))
                    fail(where, "expects [r, g, b] or [r, g, b, a] in 0..1, or \"#rrggbb[aa]\"");
            } else if (key == "texture") {
                if (!v.is_string()) {
                    fail(where, "expects a texture name or a file under textures/");
                    continue;
                }
                const std::string t = v.get<std::string>();
                if (t.empty() || isProceduralTexture(t)) {
                    m.texture = t;
                } else if (!safeRelative(t)) {
                    fail(where, "'" + t + "' must be a path inside textures/");
                } else if (!textureRoot_.empty() && !std::filesystem::is_regular_file(textureRoot_ / t)) {
                    fail(where, "'" + t + "' is neither a built-in texture nor a file under textures/");
                } else {
                    m.texture = t;
                }
            } else if (key == "tiling") {
                if (v.is_number() && v.get<double>() > 0) {
                    m.tiling = math::Vec2(static_cast<float>(v.get<double>()));
                } else if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number() &&
                           v[0].get<double>() > 0 && v[1].get<double>() > 0) {
                    m.tiling =
                        math::Vec2(static_cast<float>(v[0].get<double>()), static_cast<float>(v[1].get<double>()));
                } else {
                    fail(where, "expects a positive number or [u, v] of positive numbers");
                }
            } else if (key == "unlit" || key == "transparent" || key == "worldUv") {
                if (!v.is_boolean()) {
                    fail(where, "expects true or false");
                    continue;
                }
                (key == "unlit" ? m.unlit : key == "transparent" ? m.transparent : m.worldUv) = v.get<bool>();
            } else if (key == "specular") {
                if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 1)
                    fail(where, "expects a number in 0..1");
                else
                    m.specular = static_cast<float>(v.get<double>());
            } else {
                fail(where, "unknown key (a material has name, color, texture, tiling, worldUv, unlit, transparent, "
                            "specular)");
            }
        }
        materials_.push_back(std::move(m));
    }
    return ok;
}

const Material* MaterialLibrary::find(std::string_view name) const {
    for (const Material& m : materials_)
        if (m.name == name) return &m;
    return nullptr;
}

const Material& MaterialLibrary::resolve(std::string_view name) const {
    if (name.empty()) return defaultMaterial();
    if (const Material* m = find(name)) return *m;
    if (std::find(reported_.begin(), reported_.end(), name) == reported_.end()) {
        reported_.emplace_back(name);
        core::log::error("materials: no material called '" + std::string(name) + "'; drawn magenta");
    }
    return missing();
}

std::vector<std::string> MaterialLibrary::names() const {
    std::vector<std::string> out;
    for (const Material& m : materials_)
        out.push_back(m.name);
    return out;
}

const Material& MaterialLibrary::defaultMaterial() {
    static const Material m = [] {
        Material d;
        d.name = "default";
        d.color = math::Vec4(0.6f, 0.6f, 0.6f, 1.0f);
        return d;
    }();
    return m;
}

const Material& MaterialLibrary::missing() {
    static const Material m = [] {
        Material d;
        d.name = "missing";
        d.color = math::Vec4(1.0f, 0.0f, 1.0f, 1.0f);
        d.unlit = true;
        d.specular = 0;
        return d;
    }();
    return m;
}

namespace {
MaterialLibrary& library() {
    static MaterialLibrary lib;
    return lib;
}
} // namespace

bool loadMaterials(const std::filesystem::path& dataRoot) {
    MaterialLibrary& lib = library();
    lib.setLoadedFrom(dataRoot);
    return lib.loadFile(dataRoot / "materials" / "materials.json");
}

MaterialLibrary& materials() {
    MaterialLibrary& lib = library();
    if (app::Engine* e = app::Engine::current()) {
        const std::filesystem::path& root = e->options().dataRoot;
        if (!root.empty() && lib.loadedFrom() != root) loadMaterials(root);
    }
    return lib;
}

// ---- Textures -----------------------------------------------------------------

namespace {

constexpr int kSize = 256;

float hashCell(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xffffffu) / static_cast<float>(0xffffff);
}

// Value noise that repeats every periodX cells across and periodY down, so
// textures tile when a tile spans whole periods.
float tileNoise(float x, float y, int periodX, int periodY, int seed) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    auto wx = [periodX](int v) { return ((v % periodX) + periodX) % periodX; };
    auto wy = [periodY](int v) { return ((v % periodY) + periodY) % periodY; };
    const float a = hashCell(wx(x0), wy(y0), seed), b = hashCell(wx(x0 + 1), wy(y0), seed);
    const float c = hashCell(wx(x0), wy(y0 + 1), seed), d = hashCell(wx(x0 + 1), wy(y0 + 1), seed);
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Fractal noise over a tile of `base` cells (u, v in 0..1), about 0..1.
float fbm(float u, float v, int base, int octaves, int seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    int period = base;
    for (int o = 0; o < octaves; ++o) {
        sum += amp *
               tileNoise(u * static_cast<float>(period), v * static_cast<float>(period), period, period, seed + o * 17);
        norm += amp;
        amp *= 0.5f;
        period *= 2;
    }
    return sum / norm;
}

using Rgb = std::array<float, 3>;

Rgb mix(Rgb a, Rgb b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

Rgb scaled(Rgb a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }

template <class Fn> Image paint(int w, int h, Fn fn) {
    Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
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
        const float a = fbm(u, v, 3, 4, 51), b = fbm(u, v, 4, 4, 57);
        if (a > 0.6f) return Rgb{0.16f, 0.14f, 0.1f};  // black-brown
        if (b > 0.58f) return Rgb{0.42f, 0.33f, 0.2f}; // brown
        if (a < 0.38f) return Rgb{0.55f, 0.56f, 0.4f}; // khaki
        return Rgb{0.3f, 0.37f, 0.2f};                 // green
    });
}

Image bark() {
    return paint(kSize, kSize, [](float u, float v, int x, int y) {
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
        const float grain = tileNoise(u * 8 + static_cast<float>(plank) * 3.1f, v * 64, 8, 64, 101 + plank);
        Rgb c = mix({0.42f, 0.29f, 0.16f}, {0.62f, 0.46f, 0.28f}, grain * 0.7f + 0.3f * hashCell(plank, 0, 5));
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
            c = mix({0.72f, 0.83f, 0.93f}, {0.26f, 0.47f, 0.8f}, std::pow(elevation, 0.55f));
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

bool loadTexture(std::string_view name, const std::filesystem::path& textureRoot, Image& out, std::string& error) {
    for (const Procedural& p : kProcedural) {
        if (name == p.name) {
            out = p.make();
            return true;
        }
    }
    if (!safeRelative(name)) {
        error = "texture '" + std::string(name) + "' must be a path inside textures/";
        return false;
    }
    const std::filesystem::path file = textureRoot / std::string(name);
    int w = 0, h = 0, channels = 0;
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
    for (int y = 0; y < h; ++y)
        std::copy_n(pixels + row * static_cast<size_t>(h - 1 - y), row, out.rgba.data() + row * static_cast<size_t>(y));
    stbi_image_free(pixels);
    return true;
}

} // namespace rl::render
