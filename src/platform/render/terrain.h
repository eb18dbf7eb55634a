// render/terrain: the ground drawn from a heightmap (mesh/heightmap.h).
//
// TerrainRenderer draws its heightmap as a grid in square chunks of
// kChunkCells cells, each culled against the view on its own box, with a
// shader of its own that lays ground materials by slope and height and
// paints roads where the heightmap's road layer says, lit by the scene's
// sun, ambient light, night adaptation and fog exactly as other surfaces
// are (docs/lighting.md, docs/terrain.md). The blend is baked once per map,
// materials and rules, from above, two texels a cell: the colour of the
// ground, the weights of its layers' grain and the road's field. Each pixel
// then reads the bake and two grain textures that hold four layers' textures
// (each over its average), so the ground costs about what a mesh does. The
// heightmap sits in the object's space, as TerrainCollider places it, so
// what is drawn is what is stood on. Chunks share their edge samples and
// normals: no seams. Far chunks are drawn on coarser levels, and each side
// that meets another chunk hangs a skirt, so no gap shows where two levels
// meet.
//
// Blend rules, by the surface's slope (degrees) and height (metres, the
// heightmap's own), each edge softened over a few degrees or metres and
// broken up by a little world-space noise:
//   rock   where the slope passes rockSlope
//   dirt   where it passes dirtSlope, and on ground higher than dirtHeight
//   sand   on gentle ground lower than sandHeight (valley and ravine floors)
//   grass  everywhere else (gentle, low ground)
//   road   over all of them where the road layer is over one half
// Each layer takes a material of the library (its texture's average and
// grain, colour, tiling and highlight); the grain is laid on the world plane
// the surface faces most, so a cliff's face is not smeared. Sand takes the
// dirt's grain; the grain's tile is the grass's repeat, and each other
// layer repeats a whole number of times in it.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"
#include "platform/mesh/heightmap.h"
#include "platform/render/render.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace rl::render {

class TerrainRenderer : public core::Behaviour {
public:
    static constexpr int kChunkCells = 64; // cells a side of one drawn chunk
    // A chunk whose box lies this far from the eye is drawn on every 2nd
    // sample at least, and past kLodFar on every 4th; nearer, on every sample
    // unless its ground is smooth enough for fewer (kLodError).
    static constexpr float kLodNear = 120.0f, kLodFar = 300.0f;
    // The height a coarser level may miss by, per metre of distance from the
    // eye: about a pixel at 720 lines and a 60-degree view.
    static constexpr float kLodError = Renderer::kLodError;

    std::string terrain; // a file in data/terrain ("gameplay"), as TerrainCollider's
    std::string grass = "grass", dirt = "dirt", rock = "rubble", sand = "sand", road = "asphalt"; // material names
    float rockSlope = 38.0f;  // degrees: steeper is rock
    float dirtSlope = 22.0f;  // degrees: steeper is dirt
    float dirtHeight = 28.0f; // metres: higher is dirt (dry hilltops)
    float sandHeight = -3.5f; // metres: lower gentle ground is sand

    // The heightmap drawn: the one given to setHeightmap, else `terrain`'s
    // (read once per process, shared with the collider; null while it cannot
    // be read, logged once). Main thread.
    std::shared_ptr<const mesh::Heightmap> heightmap() const;
    void setHeightmap(std::shared_ptr<const mesh::Heightmap> map);
    // Registers the fields above.
    static void describe(core::ClassInfo<TerrainRenderer>& c);

private:
    std::shared_ptr<const mesh::Heightmap> given_;
    mutable std::shared_ptr<const mesh::Heightmap> loaded_;
    mutable std::string loadedFor_;
    mutable bool tried_ = false;
};

// What the renderer hands the terrain pass for one camera's view.
struct TerrainView {
    math::Mat4 viewProjection{1.0f};
    Frustum frustum;
    math::Vec3 eye{0.0f};
    float lodScale = 1.0f; // distances count this much for the levels (Renderer::lodDistanceScale)
    math::Vec3 lightDirection{0.0f, -1.0f, 0.0f}; // where the sun's light travels
    ViewLight light;
    const SceneLighting* scene = nullptr;
    uint32_t cullingMask = ~0u;
    const float* pointPosition = nullptr; // Light::kMaxPointLights x (xyz, range)
    const float* pointColor = nullptr;    // Light::kMaxPointLights x rgb
    int pointCount = 0;
    // The sun's shadow map, bound while the world draws: world to map
    // space, and (on, normal offset in metres, strength, distance); x 0: none.
    math::Mat4 shadowMatrix{1.0f};
    math::Vec4 shadowParams{0.0f};
    // The hills' shadow (TerrainDraw::groundShadow), bound likewise; on 0: none.
    math::Mat4 groundMatrix{1.0f};
    math::Vec2 groundParams{0.0f};
};

// The hills' shadow for the surfaces of a draw: the first active terrain's
// shadow heights (mesh::sunShadowHeights) as a texture, the matrix from world
// space to its (u, v) and the ground's own height, and half the height of the
// soft edge in metres. texture 0: no terrain, nothing shaded.
struct GroundShadow {
    unsigned texture = 0;
    math::Mat4 toMap{1.0f};
    float soft = 0.5f;
};

// The terrain pass of a Renderer: its shader and every heightmap's chunks
// on the GPU. Lives with the renderer, in its GL context.
class TerrainDraw {
public:
    TerrainDraw();
    ~TerrainDraw();
    TerrainDraw(const TerrainDraw&) = delete;
    TerrainDraw& operator=(const TerrainDraw&) = delete;

    // Draws every active TerrainRenderer of `world` the view's mask shows,
    // counting drawn and culled chunks into `stats`. Leaves depth testing on,
    // back faces culled and its own program bound.
    void draw(core::World& world, const TerrainView& view, Renderer::Stats& stats);
    // The hills' shadow under a light travelling `lightDirection` (world),
    // its heights worked out again only when the light turns or the map changes.
    GroundShadow groundShadow(core::World& world, const math::Vec3& lightDirection);

    static constexpr int kLevels = 5;
    // The level of detail a chunk whose box lies `distance` metres from the
    // eye is drawn at by distance alone: 0 every sample, 1 every 2nd, 2 every 4th.
    static int levelFor(float distance);
    // The level it is drawn at: the coarsest (level k keeps every 2^k-th
    // sample) whose greatest height miss `error[k]` the distance hides, and
    // never finer than levelFor(distance). Flat ground takes the coarsest at
    // any distance.
    static int levelFor(float distance, const float (&error)[kLevels]);
    static constexpr float kSkirtMin = 2.0f; // metres a skirt hangs at least

private:
    struct Chunk {
        unsigned vao = 0, vbo = 0, ibo = 0;
        int first[kLevels] = {}, count[kLevels] = {}; // each level's indices, skirts included
        unsigned low[kLevels] = {}, high[kLevels] = {}; // each level's block of vertices
        float error[kLevels] = {};                    // each level's greatest height miss, metres
        void draw(int level) const;
        mesh::Bounds box;                             // in the heightmap's space
    };
    struct Gpu {
        std::weak_ptr<const mesh::Heightmap> source;
        std::vector<Chunk> chunks;
        unsigned roads = 0; // the road layer, a texel a sample
        math::Vec2 roadSize{1.0f};
        unsigned shadow = 0;           // the shadow heights, a texel a sample
        math::Vec3 shadowFor{0.0f};    // towards the light they were made for, in the map's space
        unsigned colour = 0, weights = 0; // the baked ground, two texels a cell
        std::string bakedFor;             // the layers and rules it was baked from
    };
    // A layer texture read on the CPU, and its average colour.
    struct Picture {
        Image image;
        math::Vec3 mean{1.0f};
        bool ok = false;
    };
    // A terrain's five layers (grass, dirt, rock, sand, road): materials, the
    // pictures of their textures (null: none) and average colours (times the
    // material's), and a key of all a bake is made from.
    struct Layers {
        const Material* material[5] = {};
        const Picture* picture[5] = {};
        math::Vec3 mean[5];
        std::string key;
    };
    bool ready();
    Gpu& upload(const std::shared_ptr<const mesh::Heightmap>& map);
    void drop(Gpu& g);
    Layers layersOf(const TerrainRenderer& t);
    // Draws the blend of `t`'s layers over `m` from above into g's baked
    // ground, unless it holds that bake already. False (logged once) when
    // the driver refuses the target.
    bool bake(Gpu& g, const mesh::Heightmap& m, const TerrainRenderer& t, const Layers& layers);
    // The grain textures of `layers`, made again only when they change.
    bool makeGrain(const Layers& layers);

    unsigned program_ = 0, bakeProgram_ = 0;
    unsigned grain_[2] = {};
    std::string grainFor_;
    float grainTiling_ = 0.25f;
    bool bakeFailed_ = false;
    std::unordered_map<std::string, Picture> pictures_;
    bool failed_ = false;
    std::unordered_map<const mesh::Heightmap*, Gpu> gpu_;
    struct Locations;
    std::unique_ptr<Locations> at_;
};

} // namespace rl::render
