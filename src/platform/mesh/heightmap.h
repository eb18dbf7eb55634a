// mesh/heightmap: ground as a grid of heights, CPU only (headless), and the
// reader of our terrain files under data/terrain.
//
// Samples lie on a square grid: sample (i, j) is at x = origin.x + i * cell,
// z = origin.y + j * cell, rows running along x and stacked along z. Each
// cell is two triangles split along the diagonal from (i + 1, j) to
// (i, j + 1) -- Bullet's split for its heightfield -- and height() gives that
// surface, so what the player stands on, what the truck's wheels ride, what
// the navigation mesh is built from and what is drawn are one surface.
//
// The file: a JSON header (data/terrain/<name>.json, docs/terrain.md)
//   {"format": "ridgeline-heightmap", "version": 1, "width": 521, "depth": 421,
//    "cell": 2, "origin": [-520, -420], "minHeight": -12, "maxHeight": 70,
//    "heights": "gameplay.heights.u16", "roads": "gameplay.roads.u8"}
// with its body beside it: `heights` holds width * depth little-endian
// unsigned 16-bit samples (0 is minHeight, 65535 maxHeight), `roads`
// (optional) one byte per sample, 0 off road .. 255 on the road.
// A bad header or body is refused whole with one line saying why; nothing
// in a file can make the reader allocate before the sizes are checked.
#pragma once

#include "platform/math/math.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rl::mesh {

// Limits a terrain file is held to.
inline constexpr int kMaxHeightmapSide = 8192;               // samples along x or z
inline constexpr int64_t kMaxHeightmapSamples = 4097 * 4097; // width * depth
inline constexpr size_t kMaxHeightmapHeader = 64 * 1024;     // bytes of JSON
inline constexpr int kMaxHeightmapNesting = 8;               // [ / { levels in the header

struct Heightmap {
    int width = 0;                      // samples along x (>= 2 once loaded)
    int depth = 0;                      // samples along z
    float cell = 1.0f;                  // metres between samples
    math::Vec2 origin{0.0f};            // x, z of sample (0, 0), metres
    float minHeight = 0, maxHeight = 0; // metres; every sample lies within
    std::vector<float> heights;         // width * depth, row j = z, metres
    std::vector<uint8_t> roads;         // width * depth or empty: no road anywhere

    bool empty() const { return width < 2 || depth < 2; }
    // The sample at (i, j), clamped into the grid.
    float at(int i, int j) const;
    // World x, z of the far corner.
    math::Vec2 extent() const {
        return origin + cell * math::Vec2(static_cast<float>(width - 1), static_cast<float>(depth - 1));
    }
    // Whether (x, z) lies over the grid.
    bool contains(float x, float z) const;
    // The surface height at (x, z), metres; outside the grid the edge's (clamped).
    float height(float x, float z) const;
    // The unit upward normal of the triangle under (x, z).
    math::Vec3 normal(float x, float z) const;
    // Degrees from level of that triangle, 0..90.
    float slopeDegrees(float x, float z) const;
    // The road weight at (x, z), 0..1, bilinear between samples; 0 without a road layer.
    float road(float x, float z) const;
    // The smooth vertex normal at sample (i, j), from its neighbours (for drawing).
    math::Vec3 sampleNormal(int i, int j) const;
};

// The ground's own shadow under a far light shining from `towardsSun` (in
// the heightmap's space, pointing at the light): per sample, as `heights`,
// the height below which a point over that sample cannot see the light past
// the ground. A point is in the hills' shadow exactly when it lies below it
// (raising a point only frees its ray), so a surface of any kind can look up
// whether a hill hides the sun from it. One sweep from the light's side: each
// sample takes what shades the next one towards the light, lowered by the
// light's slope over the step. Nothing shades from past the map's edge; a
// light overhead or under the horizon leaves every value at minHeight - 1.
std::vector<float> sunShadowHeights(const Heightmap& map, math::Vec3 towardsSun);

// Reads a terrain from its header text and body bytes (`roads` may be empty
// when the header names none). False, with `error` saying what is wrong and
// `out` untouched, on any fault.
bool parseHeightmap(std::string_view header, std::string_view heights, std::string_view roads, Heightmap& out,
                    std::string& error);
// Reads the header file and the bodies it names from its folder. False with
// `error` ("file: what is wrong") and `out` untouched on any fault.
bool loadHeightmap(const std::filesystem::path& headerFile, Heightmap& out, std::string& error);

// Terrains by file, each read once per process and shared by the collider and
// the renderer that name it. A file that fails is logged once and stays failed
// until clear(). Thread-safe.
class HeightmapLibrary {
public:
    // The terrain in `headerFile`, or null (the fault logged the first time).
    std::shared_ptr<const Heightmap> get(const std::filesystem::path& headerFile);
    // Forgets every terrain and fault, so files are read again.
    void clear();

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Heightmap>> maps_; // null: failed
};

// The process-wide terrain library.
HeightmapLibrary& heightmaps();

// The header file a terrain name stands for under `dataRoot`/terrain
// ("gameplay" -> data/terrain/gameplay.json), or "" with `why` when the name
// is empty or could reach outside that folder.
std::filesystem::path terrainFile(const std::filesystem::path& dataRoot, const std::string& name, std::string& why);

} // namespace rl::mesh
