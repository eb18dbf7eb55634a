// Heightmaps: the surface between samples, and the terrain file reader.
#include "platform/mesh/heightmap.h"

#include "platform/core/format.h"
#include "platform/core/log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace rl::mesh {

using math::Vec2;
using math::Vec3;

// ---- Surface ----------------------------------------------------------------

float Heightmap::at(int i, int j) const {
    // Clamping both indices repeats the edge samples outward, which lets sampleNormal ask for i -
    // 1 and i + 1 on the border. The grid must hold at least one sample, since std::clamp needs
    // its low bound not above its high one. Samples lie row by row with x running fastest: at
    // width 4, at(5, 1) becomes i = 3 and reads index 7.
    i = std::clamp(i, 0, width - 1);
    j = std::clamp(j, 0, depth - 1);
    return heights[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)];
}

bool Heightmap::contains(float x, float z) const {
    // The origin is a Vec2 whose y holds world z. Both far edges count as inside, and a NaN
    // coordinate fails the comparisons and so is outside.
    const Vec2 far = extent();
    return !empty() && x >= origin.x && z >= origin.y && x <= far.x && z <= far.y;
}

namespace {

// The cell under (x, z) and where in it, 0..1 each way; clamped to the grid.
struct CellAt {
    int i, j;
    float fx, fz;
};

CellAt cellAt(const Heightmap& m, float x, float z) {
    auto axis = [&](float v, float o, int n, int& idx, float& f) {
        float u = (v - o) / m.cell;
        // A NaN would pass through std::clamp and make the cast to int undefined, so non-finite
        // positions fall back to the origin edge.
        if (!std::isfinite(u)) u = 0;
        u = std::clamp(u, 0.0f, static_cast<float>(n - 1));
        // The index stops at n - 2 so that idx + 1 is still a sample. A point on the far edge
        // therefore belongs to the last cell with f = 1: with n = 5, cell 2 and origin 10, v = 18
        // gives u = 4, idx = 3, f = 1.
        idx = std::min(static_cast<int>(u), n - 2);
        f = u - static_cast<float>(idx);
    };
    CellAt c{};
    axis(x, m.origin.x, m.width, c.i, c.fx);
    axis(z, m.origin.y, m.depth, c.j, c.fz);
    return c;
}

// Slopes dh/dx, dh/dz of the triangle under the point.
Vec2 gradient(const Heightmap& m, const CellAt& c) {
    const float h00 = m.at(c.i, c.j), h10 = m.at(c.i + 1, c.j), h01 = m.at(c.i, c.j + 1);
    // The cell is cut along the diagonal from (1, 0) to (0, 1). On the near side both slopes are
    // taken from h00, on the far side from h11. This split must stay the same as in
    // Heightmap::height, or normals would belong to a different surface.
    if (c.fx + c.fz <= 1.0f) return Vec2(h10 - h00, h01 - h00) / m.cell;
    const float h11 = m.at(c.i + 1, c.j + 1);
    return Vec2(h11 - h01, h11 - h10) / m.cell;
}

} // namespace

float Heightmap::height(float x, float z) const {
    if (empty()) return 0.0f;
    const CellAt c = cellAt(*this, x, z);
    const float h10 = at(c.i + 1, c.j), h01 = at(c.i, c.j + 1);
    // The plane through the three near corners, starting from h00. Along the diagonal h00 cancels
    // out, so this formula and the far one agree there and the surface has no step.
    if (c.fx + c.fz <= 1.0f) {
        const float h00 = at(c.i, c.j);
        return h00 + (h10 - h00) * c.fx + (h01 - h00) * c.fz;
    }
    const float h11 = at(c.i + 1, c.j + 1);
    // The far plane is measured back from h11. With h10 = 2, h01 = 4, h11 = 10 and fx = fz = 0.75,
    // it gives 10 - 6 * 0.25 - 8 * 0.25 = 6.5.
    return h11 + (h01 - h11) * (1.0f - c.fx) + (h10 - h11) * (1.0f - c.fz);
}

Vec3 Heightmap::normal(float x, float z) const {
    if (empty()) return Vec3(0, 1, 0);
    // The gradient is constant within a triangle, so this normal is faceted and jumps at triangle
    // edges; sampleNormal gives one averaged across neighbouring samples instead.
    const Vec2 g = gradient(*this, cellAt(*this, x, z));
    return glm::normalize(Vec3(-g.x, 1.0f, -g.y));
}

float Heightmap::slopeDegrees(float x, float z) const {
    // The y of a unit normal is the cosine of its angle to straight up. The clamp keeps rounding
    // above 1 from turning acos into NaN. A gradient of 1 gives y = 0.707 and so 45 degrees.
    return std::acos(std::clamp(normal(x, z).y, 0.0f, 1.0f)) * math::kRad2Deg;
}

float Heightmap::road(float x, float z) const {
    if (empty() || roads.empty()) return 0.0f;
    const CellAt c = cellAt(*this, x, z);
    // Unlike at(), this lookup does not clamp: it relies on cellAt keeping i + 1 and j + 1 on the
    // grid, and on roads holding one byte per sample, which build checks.
    auto r = [&](int i, int j) { return static_cast<float>(roads[static_cast<size_t>(j) * width + i]) / 255.0f; };
    // Road cover is blended bilinearly over the whole cell, first along x on both rows and then
    // along z, not per triangle as the height is.
    const float a = r(c.i, c.j) + (r(c.i + 1, c.j) - r(c.i, c.j)) * c.fx;
    const float b = r(c.i, c.j + 1) + (r(c.i + 1, c.j + 1) - r(c.i, c.j + 1)) * c.fx;
    return a + (b - a) * c.fz;
}

std::vector<float> sunShadowHeights(const Heightmap& m, Vec3 towards) {
    // One unit under the lowest height stands for "no shadow here", and is also the floor for
    // computed values.
    const float none = m.minHeight - 1.0f;
    std::vector<float> out(m.heights.size(), none);
    const float across = std::hypot(towards.x, towards.z);
    // Overhead (no hill hides it) or under the horizon (the surfaces face away anyway).
    if (m.empty() || m.heights.size() != static_cast<size_t>(m.width) * static_cast<size_t>(m.depth) ||
        !(towards.y > 0.0f) || !(across > 1e-4f * towards.y))
        return out;
    // Step one sample along the axis the light leans along most; the other
    // axis moves `lean` samples a step (|lean| <= 1), as a drawn line does:
    // each chain of samples keeps within half a cell of its ray. Reading
    // between two samples instead would blur a ridge more at every step.
    const bool alongX = std::abs(towards.x) >= std::abs(towards.z);
    const float major = alongX ? towards.x : towards.z, minor = alongX ? towards.z : towards.x;
    // Dividing by the absolute value keeps the sign of the minor axis, so lean is the sideways
    // move for one step towards the light whichever way that step points.
    const float lean = minor / std::abs(major);
    // Horizontal length of one step times the light's rise per unit of horizontal distance. For
    // towards = (3, 5, 4) and cell 2, lean is 0.75, the step is 2.5 long and the rise is 2.5.
    const float fall = m.cell * std::hypot(1.0f, lean) * towards.y / across; // the ray's rise over one step
    const int lines = alongX ? m.width : m.depth, span = alongX ? m.depth : m.width;
    const int toSun = major > 0.0f ? 1 : -1;
    // Lets the sweep below ignore which axis it follows: line counts along the light's main axis,
    // along counts across it.
    auto index = [&](int line, int along) {
        return alongX ? static_cast<size_t>(along) * static_cast<size_t>(m.width) + static_cast<size_t>(line)
                      : static_cast<size_t>(line) * static_cast<size_t>(m.width) + static_cast<size_t>(along);
    };
    // Where a chain stands, across, `step` lines from the light's side.
    auto offset = [&](int step) { return std::lround(-lean * static_cast<float>(step)); };
    // Lines are visited from the light's side outwards because each one reads the finished results
    // of the line before it. The first line has nothing between it and the light and keeps `none`.
    for (int step = 1; step < lines; ++step) {
        const int line = toSun > 0 ? lines - 1 - step : step, up = line + toSun;
        // Differences of rounded offsets spread the lean over whole samples without drift. With
        // lean 0.5 the offsets are 0, -1, -1, -2, so the shifts run 1, 0, 1.
        const long shift = offset(step - 1) - offset(step);
        for (int a = 0; a < span; ++a) {
            const long next = a + shift;
            if (next < 0 || next >= span) continue; // its ray leaves the map
            // What shades a point over the next sample: the sample itself or whatever shades it.
            const size_t k = index(up, static_cast<int>(next));
            // The stored value is the height the shadow reaches at this sample. A ridge of 10 with
            // a fall of 2 shades up to 8 on the next line and 6 on the one after, unless higher
            // ground on the way takes over.
            out[index(line, a)] = std::max(std::max(m.heights[k], out[k]) - fall, none);
        }
    }
    return out;
}

Vec3 Heightmap::sampleNormal(int i, int j) const {
    if (empty()) return Vec3(0, 1, 0);
    // The divisor is the distance really spanned: two cells inside the map, but one on a border,
    // where at() repeats the edge sample. Dividing by two cells there would halve the slope.
    const float dx =
        (at(i + 1, j) - at(i - 1, j)) / (cell * static_cast<float>(std::min(i + 1, width - 1) - std::max(i - 1, 0)));
    const float dz =
        (at(i, j + 1) - at(i, j - 1)) / (cell * static_cast<float>(std::min(j + 1, depth - 1) - std::max(j - 1, 0)));
    return glm::normalize(Vec3(-dx, 1.0f, -dz));
}

// ---- Files ------------------------------------------------------------------

namespace {

using nlohmann::json;

// Deepest [ / { nesting outside strings, so a hostile header is refused before parsing.
int nesting(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char ch : text) {
        // Brackets inside strings are text, not structure, and an escaped quote does not end the
        // string. {"a":"[["} therefore has depth 1.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
            continue;
        }
        if (ch == '"')
            inString = true;
        else if (ch == '[' || ch == '{')
            deepest = std::max(deepest, ++depth);
        else if (ch == ']' || ch == '}')
            --depth;
    }
    return deepest;
}

// A plain file name beside the header: no folders, nothing hidden.
bool plainName(const std::string& s) {
    // Both kinds of slash are refused on every platform, and the leading-dot test also rules out
    // "." and "..".
    return !s.empty() && s.size() < 256 && s.find_first_of("/\\") == std::string::npos && s[0] != '.';
}

// Values stay in 64-bit integers and doubles until readHeader has range-checked them; build
// narrows them afterwards. An empty roads name means the terrain has none.
struct Header {
    int64_t width = 0, depth = 0;
    double cell = 0, minHeight = 0, maxHeight = 0;
    double origin[2] = {0, 0};
    std::string heights, roads;
};

bool readHeader(std::string_view text, Header& h, std::string& error) {
    // Size and nesting are checked before the text reaches the parser, so the order of these tests
    // matters.
    if (text.size() > kMaxHeightmapHeader) {
        error = "the header is larger than " + std::to_string(kMaxHeightmapHeader) + " bytes";
        return false;
    }
    if (nesting(text) > kMaxHeightmapNesting) {
        error = "the header nests deeper than " + std::to_string(kMaxHeightmapNesting) + " levels";
        return false;
    }
    // The false turns parse exceptions off, so bad text comes back as a discarded value; the true
    // lets the header contain comments.
    json j = json::parse(text.begin(), text.end(), nullptr, false, true);
    if (j.is_discarded()) {
        error = "the header is not valid JSON";
        return false;
    }
    if (!j.is_object()) {
        error = "the header must be a JSON object";
        return false;
    }
    static const char* const known[] = {"format", "version",   "width",     "depth",   "cell",
                                        "origin", "minHeight", "maxHeight", "heights", "roads"};
    // Refusing unknown keys means a misspelt optional key such as 'roads' is reported instead of
    // being silently ignored.
    for (const auto& item : j.items()) {
        const std::string& key = item.key();
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return key == k; }) ==
            std::end(known)) {
            error = "unknown key '" + key + "'";
            return false;
        }
    }
    auto fail = [&](const std::string& why) {
        error = why;
        return false;
    };
    if (!j.contains("format") || j["format"] != "ridgeline-heightmap")
        return fail("'format' must be \"ridgeline-heightmap\"");
    if (!j.contains("version") || !j["version"].is_number_integer() || j["version"].get<int64_t>() != 1)
        return fail("'version' must be 1");
    auto integer = [&](const char* key, int64_t lo, int64_t hi, int64_t& out) {
        const json* v = j.contains(key) ? &j[key] : nullptr;
        // Large unsigned values are compared before the int64_t reads, where they could wrap to
        // negative. A number written as 2.0 is refused, since it is not stored as an integer.
        if (!v || !v->is_number_integer() || (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(hi)) ||
            v->get<int64_t>() < lo || v->get<int64_t>() > hi) {
            error = std::string("'") + key + "' must be a whole number in " + std::to_string(lo) + ".." +
                    std::to_string(hi);
            return false;
        }
        out = v->get<int64_t>();
        return true;
    };
    auto number = [&](const json& v, const std::string& what, double lo, double hi, double& out) {
        // The type test comes first because get<double>() throws on a value that is not a number.
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < lo || v.get<double>() > hi) {
            error = what + " must be a number in " + core::formatGeneral(lo) + ".." + core::formatGeneral(hi);
            return false;
        }
        out = v.get<double>();
        return true;
    };
    // Two samples a side is the least that makes a cell: cellAt clamps to n - 2, and sampleNormal
    // divides by the distance between neighbours.
    if (!integer("width", 2, kMaxHeightmapSide, h.width) || !integer("depth", 2, kMaxHeightmapSide, h.depth))
        return false;
    if (h.width * h.depth > kMaxHeightmapSamples)
        return fail("width x depth is more than " + std::to_string(kMaxHeightmapSamples) + " samples");
    auto need = [&](const char* key) -> const json* {
        if (j.contains(key)) return &j[key];
        error = std::string("'") + key + "' is missing";
        return nullptr;
    };
    const json* cell = need("cell");
    if (!cell || !number(*cell, "'cell'", 0.01, 1000.0, h.cell)) return false;
    const json* origin = need("origin");
    if (!origin) return false;
    if (!origin->is_array() || origin->size() != 2) return fail("'origin' must be [x, z]");
    for (int k = 0; k < 2; ++k)
        if (!number((*origin)[static_cast<size_t>(k)], "'origin'", -1e6, 1e6, h.origin[k])) return false;
    const json* lo = need("minHeight");
    // Looked up only after minHeight is found, so the error names the first missing key and is not
    // overwritten by the second.
    const json* hi = lo ? need("maxHeight") : nullptr;
    if (!lo || !hi || !number(*lo, "'minHeight'", -1e5, 1e5, h.minHeight) ||
        !number(*hi, "'maxHeight'", -1e5, 1e5, h.maxHeight))
        return false;
    // Equal bounds are accepted and describe a flat map, for which the height step in build is 0.
    if (!(h.maxHeight >= h.minHeight)) return fail("'maxHeight' is below 'minHeight'");
    const json* heights = need("heights");
    if (!heights) return false;
    if (!heights->is_string() || !plainName(heights->get<std::string>()))
        return fail("'heights' must name a file beside the header");
    h.heights = heights->get<std::string>();
    if (j.contains("roads")) {
        if (!j["roads"].is_string() || !plainName(j["roads"].get<std::string>()))
            return fail("'roads' must name a file beside the header");
        h.roads = j["roads"].get<std::string>();
    }
    return true;
}

bool build(const Header& h, std::string_view heights, std::string_view roads, Heightmap& out, std::string& error) {
    const size_t n = static_cast<size_t>(h.width * h.depth);
    if (heights.size() != 2 * n) {
        error = "'" + h.heights + "' holds " + std::to_string(heights.size()) + " bytes; " + std::to_string(h.width) +
                " x " + std::to_string(h.depth) + " samples need " + std::to_string(2 * n);
        return false;
    }
    // Road bytes are checked and used only when the header names a roads file; otherwise whatever
    // the caller passed is ignored.
    if (!h.roads.empty() && roads.size() != n) {
        error = "'" + h.roads + "' holds " + std::to_string(roads.size()) + " bytes; it needs one per sample, " +
                std::to_string(n);
        return false;
    }
    // The map is assembled in a local and moved out at the end, so a size error leaves the
    // caller's map untouched.
    Heightmap m;
    m.width = static_cast<int>(h.width);
    m.depth = static_cast<int>(h.depth);
    m.cell = static_cast<float>(h.cell);
    m.origin = Vec2(static_cast<float>(h.origin[0]), static_cast<float>(h.origin[1]));
    m.minHeight = static_cast<float>(h.minHeight);
    m.maxHeight = static_cast<float>(h.maxHeight);
    m.heights.resize(n);
    // Dividing by 65535 rather than 65536 lets the largest stored value land on maxHeight.
    const double step = (h.maxHeight - h.minHeight) / 65535.0;
    for (size_t k = 0; k < n; ++k) {
        // Samples are 16-bit, low byte first. The casts to uint8_t stop a signed char from
        // spreading its sign bit. With heights from 0 to 131.07 the step is 0.002, so bytes 0x10
        // 0x27 make 10000 and a height of 20.
        const auto lo = static_cast<uint8_t>(heights[2 * k]), hi = static_cast<uint8_t>(heights[2 * k + 1]);
        m.heights[k] = static_cast<float>(h.minHeight + step * static_cast<double>(lo | (hi << 8)));
    }
    if (!h.roads.empty()) m.roads.assign(roads.begin(), roads.end());
    out = std::move(m);
    return true;
}

// Reads a whole file of at most `limit` bytes; the size is checked before anything is allocated.
bool readFile(const std::filesystem::path& p, size_t limit, std::string& out, std::string& error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) {
        error = "cannot read '" + p.filename().string() + "'";
        return false;
    }
    if (size > limit) {
        error = "'" + p.filename().string() + "' is " + std::to_string(size) + " bytes, more than the " +
                std::to_string(limit) + " the header allows";
        return false;
    }
    std::ifstream in(p, std::ios::binary);
    out.resize(static_cast<size_t>(size));
    // The read also fails if the file has become shorter since its size was taken, so a partly
    // filled buffer is not reported as success.
    if (!in || !in.read(out.data(), static_cast<std::streamsize>(size))) {
        error = "cannot read '" + p.filename().string() + "'";
        return false;
    }
    return true;
}

} // namespace

bool parseHeightmap(std::string_view header, std::string_view heights, std::string_view roads, Heightmap& out,
                    std::string& error) {
    Header h;
    // The && stops at the first failure, so build sees only a checked header and error keeps the
    // message of the step that failed.
    return readHeader(header, h, error) && build(h, heights, roads, out, error);
}

bool loadHeightmap(const std::filesystem::path& headerFile, Heightmap& out, std::string& error) {
    const std::string name = headerFile.string();
    auto fail = [&](const std::string& why) {
        error = name + ": " + why;
        return false;
    };
    std::string text, why;
    if (!readFile(headerFile, kMaxHeightmapHeader, text, why)) return fail(why);
    Header h;
    if (!readHeader(text, h, why)) return fail(why);
    // The sample count must come from an accepted header, because it sets how much the reads below
    // may allocate.
    const size_t n = static_cast<size_t>(h.width * h.depth);
    std::string heights, roads;
    // One byte more than the header asks for tells a long file from a right one.
    if (!readFile(headerFile.parent_path() / h.heights, 2 * n + 1, heights, why)) return fail(why);
    if (!h.roads.empty() && !readFile(headerFile.parent_path() / h.roads, n + 1, roads, why)) return fail(why);
    if (!build(h, heights, roads, out, why)) return fail(why);
    return true;
}

std::shared_ptr<const Heightmap> HeightmapLibrary::get(const std::filesystem::path& headerFile) {
    // The lock is held through the load, so threads asking for the same terrain load it once;
    // requests for other terrains wait as well.
    std::lock_guard lock(mutex_);
    // Normalising makes "a/./b" and "a/b" share an entry. It works on the text alone and does not
    // resolve symbolic links.
    const std::string key = headerFile.lexically_normal().string();
    if (auto it = maps_.find(key); it != maps_.end()) return it->second;
    auto m = std::make_shared<Heightmap>();
    std::string error;
    if (!loadHeightmap(headerFile, *m, error)) {
        core::log::error("terrain: " + error);
        m.reset();
    }
    // Failures are stored too, as null. A broken terrain is logged once and then returns null
    // without touching the disk until clear() is called.
    maps_[key] = m;
    return m;
}

void HeightmapLibrary::clear() {
    std::lock_guard lock(mutex_);
    // Maps already handed out stay alive through their callers' shared pointers; the next get()
    // reads the file again.
    maps_.clear();
}

HeightmapLibrary& heightmaps() {
    // Built on first use, and the language guarantees that concurrent first calls construct it
    // once.
    static HeightmapLibrary library;
    return library;
}

std::filesystem::path terrainFile(const std::filesystem::path& dataRoot, const std::string& name, std::string& why) {
    const std::filesystem::path p(name);
    // The messages in `why` have no subject, so the caller has to put the name of the offending
    // setting in front. On refusal the returned path is empty.
    if (name.empty() || p.is_absolute()) {
        why = "must name a terrain in data/terrain";
        return {};
    }
    // Whole path components are compared, so "hills/../x" is refused while a name like "a..b"
    // passes.
    for (const auto& part : p)
        if (part == "..") {
            why = "may not leave data/terrain";
            return {};
        }
    if (dataRoot.empty()) {
        why = "has no data folder to be read from";
        return {};
    }
    std::filesystem::path file = dataRoot / "terrain" / p;
    // "north/hills" becomes terrain/north/hills.json under the data root, whereas "hills.v2"
    // already counts as having an extension and is left as it is.
    if (!file.has_extension()) file += ".json";
    return file;
}

} // namespace rl::mesh
