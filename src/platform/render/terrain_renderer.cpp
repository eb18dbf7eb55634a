// TerrainRenderer and the terrain pass: heightmap chunks on the GPU, culled
// per chunk, drawn with a shader that lays the ground materials by slope,
// height and road layer and lights them as the mesh shader lights surfaces.
#include "platform/render/gl_program.h"

#include "platform/core/log.h"
#include "platform/render/terrain.h"
#include "platform/scene/scene_manager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <utility>

namespace rl::render {

using math::Vec3;

// ---- TerrainRenderer --------------------------------------------------------

std::shared_ptr<const mesh::Heightmap> TerrainRenderer::heightmap() const {
    // A map handed over by setHeightmap wins over the `terrain` name, which is then not even
    // looked up.
    if (given_) return given_;
    // tried_ with the same name means the answer is known, even when it is null; this is what
    // keeps a bad name from being read and logged again each frame.
    if (tried_ && loadedFor_ == terrain) return loaded_;
    tried_ = true;
    loadedFor_ = terrain;
    loaded_.reset();
    // An empty name is not an error: the terrain draws nothing, without a log line, until a name
    // or a map is given.
    if (terrain.empty()) return nullptr;
    std::filesystem::path root;
    // The scene manager's data folder comes first, and the materials' root serves only when there
    // is no scene manager. With neither, terrainFile gets an empty root.
    if (const scene::SceneManager* s = scene::SceneManager::current())
        root = s->dataRoot();
    else if (const MaterialsRoot* m = MaterialsRoot::current())
        root = m->dataRoot();
    std::string why;
    const std::filesystem::path file = mesh::terrainFile(root, terrain, why);
    if (file.empty())
        core::log::error(describeSelf() + ": terrain '" + terrain + "' " + why + "; nothing is drawn");
    else if (!(loaded_ = mesh::heightmaps().get(file)))
        core::log::error(describeSelf() + ": terrain '" + terrain + "' cannot be used; nothing is drawn");
    return loaded_;
}

// Passing null takes the given map away again, and heightmap() goes back to the file `terrain`
// names.
void TerrainRenderer::setHeightmap(std::shared_ptr<const mesh::Heightmap> map) { given_ = std::move(map); }

void TerrainRenderer::describe(core::ClassInfo<TerrainRenderer>& c) {
    c.field("terrain", &TerrainRenderer::terrain)
        .field("grass", &TerrainRenderer::grass)
        .field("dirt", &TerrainRenderer::dirt)
        .field("rock", &TerrainRenderer::rock)
        .field("sand", &TerrainRenderer::sand)
        .field("road", &TerrainRenderer::road)
        .field("rockSlope", &TerrainRenderer::rockSlope)
        .field("dirtSlope", &TerrainRenderer::dirtSlope)
        .field("dirtHeight", &TerrainRenderer::dirtHeight)
        .field("sandHeight", &TerrainRenderer::sandHeight);
}

// ---- Shader -----------------------------------------------------------------

namespace {

// Both programs link this vertex shader. The bake feeds it identity matrices, so vWorld is then
// the map's own space and uViewProjection the view from above. The 0.5 in vRoadUv aims at texel
// centres: sample 0 of 257 reads at 0.5 / 257. vMapUv runs 0 to 1 from the map's origin to its far
// corner.
const char* const kTerrainVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aLift; // how far a skirt hangs below its edge
uniform mat4 uModel;
uniform vec4 uRoadMap; // the heightmap's origin (x, z), 1 / cell, and its width and depth in samples
uniform vec2 uRoadSize;
uniform vec4 uGroundMap; // the baked ground's origin (x, z) and 1 / its size (x, z), the heightmap's metres
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
out vec3 vWorld;
out vec3 vNormal;
out float vHeight; // in the heightmap's own metres, for the height rules
out float vUp;     // the heightmap's own up component of the normal, for the slope rules
out vec2 vRoadUv; // on the road layer, a texel a sample
out vec2 vMapUv;  // on the baked ground
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    vHeight = aPosition.y + aLift; // a skirt takes its edge's colour
    vUp = aNormal.y;
    vRoadUv = ((aPosition.xz - uRoadMap.xy) * uRoadMap.z + 0.5) / uRoadSize;
    vMapUv = (aPosition.xz - uGroundMap.xy) * uGroundMap.zw;
    gl_Position = uViewProjection * world;
}
)";

// The blend of the ground's layers, drawn once from above into the baked
// ground: the colour of the ground under any road (each layer's average
// colour) and its highlight; the weights of the grain of grass, dirt and
// sand, rock; and the road's field before its edge is drawn, so the edge
// stays as sharp however coarse the bake.
// Layers: 0 grass, 1 dirt, 2 rock, 3 sand, 4 road.
const char* const kBakeFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in float vHeight;
in float vUp;
in vec2 vRoadUv;
uniform sampler2D uRoadLayer;
uniform vec3 uMean[5]; // each layer's colour, its texture averaged
uniform float uLayerSpecular[5];
uniform vec4 uRules; // rock slope, dirt slope (degrees), dirt height, sand height (metres)
layout(location = 0) out vec4 outColour;  // colour / 2, highlight * 8
layout(location = 1) out vec4 outWeights; // grass, dirt and sand, rock; the road's field
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}
void main() {
    vec2 p = vWorld.xz;
    // Soft edges that wander, so no rule draws a line along a contour.
    float wobble = noise(p * 0.07) * 2.0 - 1.0;
    float grain = noise(p * 0.45) - 0.5;
    float slope = degrees(acos(clamp(vUp, 0.0, 1.0))) + wobble * 4.0 + grain * 3.0;
    float height = vHeight + wobble * 2.5;
    float rockW = smoothstep(uRules.x - 4.0, uRules.x + 4.0, slope);
    float dirtW = max(smoothstep(uRules.y - 5.0, uRules.y + 5.0, slope), smoothstep(uRules.z - 4.0, uRules.z + 4.0, height));
    float sandW = (1.0 - smoothstep(uRules.w - 1.5, uRules.w + 1.5, height)) * (1.0 - smoothstep(14.0, 24.0, slope));
    float road = texture(uRoadLayer, vRoadUv).r + grain * 0.12;
    // Grass in drier and lusher patches, so its repeat does not show across
    // a field, and bare earth here and there on the flat.
    vec3 c = uMean[0];
    float patches = noise(p * 0.035 + 7.3);
    c = mix(c * vec3(0.78, 0.86, 0.7), c * vec3(1.12, 1.02, 0.62), smoothstep(0.25, 0.75, patches));
    float mottle = 0.22 * smoothstep(0.45, 0.9, noise(p * 0.3 + 5.0));
    dirtW = max(dirtW, 0.85 * smoothstep(0.66, 0.8, noise(p * 0.021 + 1.7) + grain * 0.2));
    vec4 w = vec4(1.0, 0.0, 0.0, 0.0); // grass, sand, dirt, rock
    float spec = uLayerSpecular[0];
    c = mix(c, uMean[3], sandW);
    w = w * (1.0 - sandW) + vec4(0.0, sandW, 0.0, 0.0);
    spec = mix(spec, uLayerSpecular[3], sandW);
    c = mix(mix(c, uMean[1], mottle), uMean[1], dirtW);
    w = (w * (1.0 - mottle) + vec4(0.0, 0.0, mottle, 0.0)) * (1.0 - dirtW) + vec4(0.0, 0.0, dirtW, 0.0);
    spec = mix(spec, uLayerSpecular[1], dirtW);
    c = mix(c, uMean[2], rockW);
    w = w * (1.0 - rockW) + vec4(0.0, 0.0, 0.0, rockW);
    spec = mix(spec, uLayerSpecular[2], rockW);
    // Broad light and dark patches, as ground never is one colour over a
    // kilometre, and a mottle that keeps the near ground from going smooth.
    c *= (0.82 + 0.36 * noise(p * 0.015 + 3.1)) * (0.84 + 0.32 * noise(p * 0.6));
    outColour = vec4(c * 0.5, spec * 8.0);
    outWeights = vec4(w.x, w.y + w.z, w.w, clamp(road, 0.0, 1.0));
}
)";

// The ground as drawn: the baked blend, the grain of its layers from two
// textures (each layer's texture over its average, laid on the world plane
// the surface faces most), lit as every surface is (litSurface). Software
// GL runs every branch of a shader, so its reads are few and none is
// skipped: four, and the shadows'.
const char* const kTerrainFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vMapUv;
uniform sampler2D uGroundColour;
uniform sampler2D uGroundWeights;
uniform sampler2D uGrain;  // the grass's in colour, the dirt's
uniform sampler2D uGrain2; // the rock's, the road's
uniform float uGrainTiling; // repeats per metre
uniform vec4 uRoad;         // the road's colour and highlight
out vec4 fragColor;
void main() {
    vec3 n = normalize(vNormal);
    vec4 ground = texture(uGroundColour, vMapUv);
    vec4 weights = texture(uGroundWeights, vMapUv);
    vec3 a = abs(n);
    vec2 uv = a.y >= a.x && a.y >= a.z ? vWorld.xz : (a.x >= a.z ? vWorld.zy : vWorld.xy);
    vec4 grain = 2.0 * texture(uGrain, uv * uGrainTiling);
    vec2 grain2 = 2.0 * texture(uGrain2, uv * uGrainTiling).rg;
    float roadW = smoothstep(0.42, 0.58, weights.a);
    vec3 layered = (grain.rgb * weights.r + vec3(grain.a * weights.g + grain2.r * weights.b)) /
                   max(dot(weights.rgb, vec3(1.0)), 0.01);
    vec3 c = mix(ground.rgb * 2.0 * layered, uRoad.rgb * grain2.g, roadW);
    float spec = mix(ground.a * 0.125, uRoad.a, roadW);
    fragColor = vec4(litSurface(c, n, vWorld, spec), 1.0);
}
)";

} // namespace

// Where each uniform sits in the two programs, filled once by ready(). A name the linker dropped
// as unused gives -1, and GL ignores a glUniform call on that location.
struct TerrainDraw::Locations {
    GLint model, viewProjection, normalMatrix, groundMap, groundColour, groundWeights, grain, grain2, grainTiling, road;
    LightUniforms light;
    ShadowUniforms shadow;
    // The bake's own program.
    GLint bakeModel, bakeViewProjection, bakeNormalMatrix, roadLayer, roadMap, roadSize, mean, specular, rules;
};

// Constructor and destructor are defined here, below Locations, because the header only declares
// that struct and a unique_ptr needs the whole type to delete it.
TerrainDraw::TerrainDraw() = default;

// Needs the renderer's GL context current, as it deletes GL objects.
TerrainDraw::~TerrainDraw() {
    for (auto& [m, g] : gpu_)
        drop(g);
    // Names still 0, when no grain was ever made, are ignored by GL.
    glDeleteTextures(2, grain_);
    if (program_) glDeleteProgram(program_);
    if (bakeProgram_) glDeleteProgram(bakeProgram_);
}

// Links both programs at the first call and answers from then on by program_ or failed_. A failed
// link is not tried again for the life of this object.
bool TerrainDraw::ready() {
    if (program_) return true;
    if (failed_) return false;
    failed_ = true; // until both link
    // The light's source goes ahead of the terrain's, because GLSL wants litSurface declared
    // before main calls it.
    const std::string fragment = std::string(kSurfaceLightGlsl) + kTerrainFragment + kSunShadowGlsl;
    const GLuint p = linkProgram(kTerrainVertex, fragment.c_str(), "terrain");
    // The bake is linked only once the first program is there, so a zero `b` below stands for a
    // failure of either.
    const GLuint b = p ? linkProgram(kTerrainVertex, kBakeFragment, "terrain bake") : 0;
    if (!b) {
        // Not yet stored in program_, so the destructor would not find it: it has to be deleted
        // here.
        if (p) glDeleteProgram(p);
        return false;
    }
    program_ = p;
    bakeProgram_ = b;
    failed_ = false;
    at_ = std::make_unique<Locations>();
    // Looks up names in the drawing program; `v` further down does the same for the bake's
    // program. The two number their uniforms separately, so locations must not be mixed.
    auto u = [p](const char* n) { return glGetUniformLocation(p, n); };
    Locations& l = *at_;
    l.model = u("uModel");
    l.viewProjection = u("uViewProjection");
    l.normalMatrix = u("uNormalMatrix");
    l.groundMap = u("uGroundMap");
    l.groundColour = u("uGroundColour");
    l.groundWeights = u("uGroundWeights");
    l.grain = u("uGrain");
    l.grain2 = u("uGrain2");
    l.grainTiling = u("uGrainTiling");
    l.road = u("uRoad");
    l.light.find(p);
    l.shadow.find(p);
    auto v = [b](const char* n) { return glGetUniformLocation(b, n); };
    l.bakeModel = v("uModel");
    l.bakeViewProjection = v("uViewProjection");
    l.bakeNormalMatrix = v("uNormalMatrix");
    l.roadLayer = v("uRoadLayer");
    l.roadMap = v("uRoadMap");
    l.roadSize = v("uRoadSize");
    l.mean = v("uMean");
    l.specular = v("uLayerSpecular");
    l.rules = v("uRules");
    return true;
}

// Frees what one map holds on the GPU and leaves the entry fit to be filled again. The names go
// back to 0 because bake() and groundShadow() take 0 to mean "make a new texture". A cleared
// bakedFor and a zero shadow name also force the bake and the sweep to be done again.
void TerrainDraw::drop(Gpu& g) {
    for (unsigned* t : {&g.roads, &g.shadow, &g.colour, &g.weights}) {
        glDeleteTextures(1, t);
        *t = 0;
    }
    g.bakedFor.clear();
    for (Chunk& c : g.chunks) {
        glDeleteBuffers(1, &c.vbo);
        glDeleteBuffers(1, &c.ibo);
        glDeleteVertexArrays(1, &c.vao);
    }
    g.chunks.clear();
}

namespace {

// One vertex: position, normal, and how far below its edge a skirt's hangs.
// The road layer is a texture of its own, so a coarse level keeps the roads.
struct Vertex {
    // Seven floats, 28 bytes, with position at 0, normal at 12 and lift at 24. upload() describes
    // this layout to GL as attributes 0, 1 and 2, which must match the locations in
    // kTerrainVertex.
    float position[3], normal[3], lift;
};

// The samples a level keeps along one side: every step-th, and always the last.
std::vector<int> keep(int from, int to, int step) {
    // From 64 to 100 by 16 gives 64, 80, 96, 100: the last step may be shorter. The loop stops
    // short of `to`, so the last sample is not added twice, and the list strictly rises, which
    // lets upload() divide by the distance between neighbours.
    std::vector<int> out;
    for (int k = from; k < to; k += step)
        out.push_back(k);
    out.push_back(to);
    return out;
}

} // namespace

int TerrainDraw::levelFor(float distance) {
    // The bounds belong to the coarser side: 119.9 m gives level 0, 120 m gives 1 and 300 m gives
    // 2. Levels 3 and 4 are reached only through the height misses.
    return distance < TerrainRenderer::kLodNear ? 0 : distance < TerrainRenderer::kLodFar ? 1 : 2;
}

void TerrainDraw::Chunk::draw(int k) const {
    // first[k] counts indices, while GL wants a byte offset into the bound index buffer, hence the
    // product with the index size. low and high bound the vertices the level uses, both included.
    glBindVertexArray(vao);
    glDrawRangeElements(GL_TRIANGLES, low[k], high[k], count[k], GL_UNSIGNED_SHORT,
                        reinterpret_cast<void*>(static_cast<uintptr_t>(first[k]) * sizeof(uint16_t)));
}

int TerrainDraw::levelFor(float distance, const float (&error)[kLevels]) {
    // Walks from the coarsest level down until the miss is hidden. With misses of 0, 0.1, 0.3, 0.9
    // and 2 m and 0.5 m hidden, it passes 4 and 3 and stops at 2. Starting at the top matters, as
    // a coarser level can by chance miss by less than a finer one.
    int k = kLevels - 1;
    // At the eye nothing is hidden, so only a level with a miss of exactly 0 can replace level 0
    // there.
    const float hidden = std::max(distance, 0.0f) * TerrainRenderer::kLodError;
    while (k > 0 && error[k] > hidden)
        --k;
    // Distance sets a floor: past kLodFar rough ground is drawn at level 2 even where its miss is
    // larger than the distance hides.
    return std::max(k, levelFor(distance));
}

// Entries are keyed by the map's address, and the weak pointer tells whether the map at that
// address is still the one uploaded. The entry does not keep the map alive. The reference returned
// stays good while other maps are added, as an unordered_map does not move its elements.
TerrainDraw::Gpu& TerrainDraw::upload(const std::shared_ptr<const mesh::Heightmap>& map) {
    auto it = gpu_.find(map.get());
    if (it != gpu_.end() && !it->second.source.expired()) return it->second;
    if (it != gpu_.end()) drop(it->second); // a new map where a freed one was
    // Gives the entry just emptied by drop(), or a new one with its names at 0.
    Gpu& g = gpu_[map.get()];
    g.source = map;
    const mesh::Heightmap& m = *map;
    const int cells = TerrainRenderer::kChunkCells;
    {
        // One texel a sample, filtered as the grid interpolates it; a map
        // without roads gets one empty texel.
        const bool has = m.roads.size() == static_cast<size_t>(m.width) * static_cast<size_t>(m.depth);
        const uint8_t none = 0;
        glGenTextures(1, &g.roads);
        glBindTexture(GL_TEXTURE_2D, g.roads);
        // Rows lie tightly packed, a byte a sample. With GL's default alignment of 4 a row of 257
        // samples would be read as 260 bytes and the roads would slant across the map.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, has ? m.width : 1, has ? m.depth : 1, 0, GL_RED, GL_UNSIGNED_BYTE,
                     has ? m.roads.data() : &none);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        // With the single empty texel, any coordinate clamps onto it and reads no road.
        g.roadSize = has ? math::Vec2(static_cast<float>(m.width), static_cast<float>(m.depth)) : math::Vec2(1.0f);
    }
    // `vertices` holds a chunk's full grid and then its skirts, and `level` one level's indices
    // into it. `drawn` and `indices` are what goes to the GPU, with the levels one after another.
    // They are declared out here so their memory is reused from chunk to chunk.
    std::vector<Vertex> vertices, drawn;
    std::vector<uint16_t> indices, level;
    std::vector<int> remap;
    // A chunk starts only where at least one cell follows: 129 samples give chunks at 0 and 64,
    // and none at 128.
    for (int j0 = 0; j0 + 1 < m.depth; j0 += cells)
        for (int i0 = 0; i0 + 1 < m.width; i0 += cells) {
            // The end sample is shared with the next chunk's start, 0 to 64 and then 64 to 128;
            // the last chunk of a row may be narrower.
            const int i1 = std::min(i0 + cells, m.width - 1), j1 = std::min(j0 + cells, m.depth - 1);
            const int across = i1 - i0 + 1;
            Chunk c;
            vertices.clear();
            indices.clear();
            drawn.clear();
            auto sample = [&](int i, int j) {
                // Edge samples and their normals come from the whole map, so neighbours meet exactly.
                const float x = m.origin.x + m.cell * static_cast<float>(i),
                            z = m.origin.y + m.cell * static_cast<float>(j);
                const Vec3 n = m.sampleNormal(i, j);
                Vertex v{{x, m.at(i, j), z}, {n.x, n.y, n.z}, 0.0f};
                // Only grid samples pass through here. Skirts are copied from finished vertices
                // later, so the box that culling and distance go by covers the ground alone.
                c.box.encapsulate(Vec3(x, v.position[1], z));
                return v;
            };
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i)
                    vertices.push_back(sample(i, j));
            // Row by row, the order in which the samples were pushed. Sixteen bits are enough: a
            // full chunk has 65 x 65 = 4225 samples and at most 4 x 65 = 260 skirt vertices.
            auto grid = [&](int i, int j) { return static_cast<uint16_t>((j - j0) * across + (i - i0)); };

            // Where two levels meet, their edges part by what the coarser
            // one skips; the skirts hang past the widest such gap.
            std::array<std::vector<int>, kLevels> cols, rows;
            // Steps of 1, 2, 4, 8 and 16, so a full side of 65 samples keeps 65, 33, 17, 9 and 5.
            for (int k = 0; k < kLevels; ++k) {
                cols[k] = keep(i0, i1, 1 << k);
                rows[k] = keep(j0, j1, 1 << k);
            }
            // What each level misses: every sample against the two triangles
            // of the coarse quad it falls in, split as the grid is.
            for (int k = 1; k < kLevels; ++k) {
                float worst = 0.0f;
                for (size_t r = 0; r + 1 < rows[k].size(); ++r)
                    for (size_t q = 0; q + 1 < cols[k].size(); ++q) {
                        // The corners of one coarse quad. Near the end of a chunk it can be
                        // narrower than the level's step, so u and v divide by its real width and
                        // depth.
                        const int qa = cols[k][q], qb = cols[k][q + 1], ra = rows[k][r], rb = rows[k][r + 1];
                        const float ha = m.at(qa, ra), hb = m.at(qb, ra), hc = m.at(qa, rb), hd = m.at(qb, rb);
                        for (int j = ra; j <= rb; ++j)
                            for (int i = qa; i <= qb; ++i) {
                                const float u = static_cast<float>(i - qa) / static_cast<float>(qb - qa),
                                            v = static_cast<float>(j - ra) / static_cast<float>(rb - ra);
                                // The diagonal u + v = 1 parts the two triangles. With corners 0,
                                // 2, 4 and 10, the middle gives 0 + 1 + 2 = 3 from the first and
                                // 10 - 3 - 4 = 3 from the second, so both agree where they meet.
                                // The split has to be the one the indices below use, or the miss
                                // would be measured against another surface.
                                const float h = u + v <= 1.0f ? ha + u * (hb - ha) + v * (hc - ha)
                                                              : hd + (1.0f - u) * (hc - hd) + (1.0f - v) * (hb - hd);
                                worst = std::max(worst, std::abs(m.at(i, j) - h));
                            }
                    }
                c.error[k] = worst;
            }
            float gap = 0.0f;
            // Widens `gap` to the largest spread of heights that the levels give at any one sample
            // of an edge. The neighbour may be drawn at any level, so they are all compared, not
            // just two that follow each other.
            auto along = [&](auto heightAt, const std::array<std::vector<int>, kLevels>& kept, int from, int to) {
                for (int t = from; t <= to; ++t) {
                    // Level 0 passes through the sample itself, so the spread starts from the true
                    // height.
                    float lo = heightAt(t), hi = lo;
                    for (int k = 1; k < kLevels; ++k) {
                        const std::vector<int>& s = kept[k];
                        // The first kept sample past t. With 0, 16, 32 kept and t = 20, q is 2, so
                        // a = 16, b = 32 and f = 0.25. At the edge's last sample nothing lies past
                        // it, a and b are both that sample, and f stays 0 instead of dividing by
                        // zero.
                        const size_t q = static_cast<size_t>(std::upper_bound(s.begin(), s.end(), t) - s.begin());
                        // The kept samples either side of t (t itself at the end).
                        const int b = s[std::min(q, s.size() - 1)], a = q == s.size() ? b : s[q - 1];
                        const float f = b > a ? static_cast<float>(t - a) / static_cast<float>(b - a) : 0.0f;
                        const float h = heightAt(a) + (heightAt(b) - heightAt(a)) * f;
                        lo = std::min(lo, h);
                        hi = std::max(hi, h);
                    }
                    gap = std::max(gap, hi - lo);
                }
            };
            along([&](int i) { return m.at(i, j0); }, cols, i0, i1);
            along([&](int i) { return m.at(i, j1); }, cols, i0, i1);
            along([&](int j) { return m.at(i0, j); }, rows, j0, j1);
            along([&](int j) { return m.at(i1, j); }, rows, j0, j1);
            // A gap of 3.5 m gives skirts of 4.5 m and one of 0.4 m the least length, 2 m. The
            // neighbour shares these edge samples but may hang its own skirt to another depth.
            const float drop = std::max(kSkirtMin, gap + 1.0f);

            // Skirts hang from the sides that meet another chunk (the map's
            // outer edge has none), facing out of the chunk, in its edge's
            // normal, road and rule height: the edge's colour.
            struct Side {
                // One skirt to hang; the runs along x keep j fixed and the runs along z keep i
                // fixed.
                bool alongX; // runs along x (a row) or along z (a column)
                int fixed;
                bool flip; // winding, so the skirt faces out of the chunk
                // Where this side's hanging vertices begin in `vertices`, set once they are added.
                // Sample t of the side is then first + (t - from).
                size_t first = 0;
            };
            // Winding is matched to the grid, whose triangles {a, cc, b} face up. On the j0 side
            // {tp, tq, bp} faces towards lower z, out of the chunk. Looking out from the opposite
            // side turns the order round, hence the flip; the two x sides are flipped the other
            // way about.
            std::vector<Side> sides;
            if (j0 > 0) sides.push_back({true, j0, false});
            if (j1 < m.depth - 1) sides.push_back({true, j1, true});
            if (i0 > 0) sides.push_back({false, i0, true});
            if (i1 < m.width - 1) sides.push_back({false, i1, false});
            for (Side& s : sides) {
                s.first = vertices.size();
                const int from = s.alongX ? i0 : j0, to = s.alongX ? i1 : j1;
                for (int t = from; t <= to; ++t) {
                    // A copy, not a reference: the push_back below may move the vector. Corner
                    // samples get one hanging vertex for each side they lie on.
                    Vertex v = vertices[s.alongX ? grid(t, s.fixed) : grid(s.fixed, t)];
                    v.position[1] -= drop;
                    // The vertex shader adds this back: an edge at 12 m with a drop of 4.5 sits at
                    // 7.5 and still counts as 12 m for the height rules.
                    v.lift = drop;
                    vertices.push_back(v);
                }
            }

            for (int k = 0; k < kLevels; ++k) {
                level.clear();
                const std::vector<int>& cs = cols[k];
                const std::vector<int>& rs = rows[k];
                // The split physics uses: along (i + 1, j) - (i, j + 1).
                for (size_t r = 0; r + 1 < rs.size(); ++r)
                    for (size_t q = 0; q + 1 < cs.size(); ++q) {
                        // The quad's corners: a and b on the near row, cc and d on the far one.
                        const uint16_t a = grid(cs[q], rs[r]), b = grid(cs[q + 1], rs[r]), cc = grid(cs[q], rs[r + 1]),
                                       d = grid(cs[q + 1], rs[r + 1]);
                        // The two triangles share the edge from b to cc. Turning this diagonal
                        // would part the drawn ground from the split measured above and from the
                        // one physics uses.
                        level.insert(level.end(), {a, cc, b, b, cc, d});
                    }
                for (const Side& s : sides) {
                    // The skirt's top uses the very samples the level keeps along that edge, so
                    // surface and skirt join without a crack at each level.
                    const std::vector<int>& kept = s.alongX ? cs : rs;
                    const int from = s.alongX ? i0 : j0;
                    for (size_t q = 0; q + 1 < kept.size(); ++q) {
                        const int p0 = kept[q], p1 = kept[q + 1];
                        const uint16_t tp = s.alongX ? grid(p0, s.fixed) : grid(s.fixed, p0),
                                       tq = s.alongX ? grid(p1, s.fixed) : grid(s.fixed, p1),
                                       bp = static_cast<uint16_t>(s.first + static_cast<size_t>(p0 - from)),
                                       bq = static_cast<uint16_t>(s.first + static_cast<size_t>(p1 - from));
                        if (s.flip)
                            level.insert(level.end(), {tp, bp, tq, tq, bp, bq});
                        else
                            level.insert(level.end(), {tp, tq, bp, tq, bq, bp});
                    }
                }
                // Each level draws from a block of its own vertices: software
                // GL shades every vertex in a draw's index range, used or not.
                remap.assign(vertices.size(), -1);
                // Both starts are taken before the loop adds to the lists, so each level's indices
                // and vertices form one unbroken run.
                c.first[k] = static_cast<int>(indices.size());
                c.low[k] = static_cast<unsigned>(drawn.size());
                // The first use of a vertex in this level copies it to the end of `drawn` and
                // notes its new number; later uses take the noted one. A full chunk with four
                // skirts fills 0 to 4484 at level 0, and level 1, with 33 x 33 + 4 x 33 = 1221
                // vertices, takes 4485 to 5705. The five levels come to 6225, still within 16-bit
                // indices.
                for (const uint16_t v : level) {
                    if (remap[v] < 0) {
                        remap[v] = static_cast<int>(drawn.size());
                        drawn.push_back(vertices[v]);
                    }
                    indices.push_back(static_cast<uint16_t>(remap[v]));
                }
                // The last vertex used, not one past it, as glDrawRangeElements expects. A level
                // has at least one quad, so the subtraction cannot wrap.
                c.high[k] = static_cast<unsigned>(drawn.size()) - 1;
                c.count[k] = static_cast<int>(indices.size()) - c.first[k];
            }
            glGenVertexArrays(1, &c.vao);
            // Bound before the buffers, because the vertex array records the index buffer and the
            // attribute layout bound after it. Chunk::draw() then needs to bind nothing else.
            glBindVertexArray(c.vao);
            glGenBuffers(1, &c.vbo);
            glBindBuffer(GL_ARRAY_BUFFER, c.vbo);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(drawn.size() * sizeof(Vertex)), drawn.data(),
                         GL_STATIC_DRAW);
            glGenBuffers(1, &c.ibo);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, c.ibo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)),
                         indices.data(), GL_STATIC_DRAW);
            const GLsizei stride = sizeof(Vertex);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<void*>(offsetof(Vertex, position)));
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, normal)));
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, lift)));
            // Unbound before anything else touches the index buffer binding, which would otherwise
            // change this chunk's array.
            glBindVertexArray(0);
            // A plain copy of the GL names. Chunk has no destructor, so the local one going out of
            // scope frees nothing, and drop() is what releases them.
            g.chunks.push_back(c);
        }
    return g;
}

// Built anew for each terrain at each draw, so a change of a name, a material or a rule shows in
// the key at the next frame. The result points into the material library and pictures_, and draw()
// holds it only while it draws that terrain.
TerrainDraw::Layers TerrainDraw::layersOf(const TerrainRenderer& t) {
    MaterialLibrary& lib = materials();
    // This order is the layer number used throughout: in uMean, in uLayerSpecular and in
    // makeGrain()'s slots.
    const std::string* names[5] = {&t.grass, &t.dirt, &t.rock, &t.sand, &t.road};
    Layers out;
    for (int k = 0; k < 5; ++k) {
        const Material& mat = lib.resolve(*names[k]);
        out.material[k] = &mat;
        const Picture* pic = nullptr;
        if (!mat.texture.empty()) {
            // Read once per texture name and shared by the layers that use it. A failed read stays
            // in the map with ok false, so it is neither tried nor logged again. Pointers to the
            // pictures stay good as more are added, since the map does not move its elements.
            auto [it, fresh] = pictures_.try_emplace(mat.texture);
            if (fresh) {
                std::string why;
                Picture& p = it->second;
                // An image without pixels counts as a failure, which keeps the average below from
                // dividing by zero.
                p.ok = loadTexture(mat.texture, lib.textureRoot(), p.image, why) && !p.image.rgba.empty();
                if (p.ok) {
                    double sum[3] = {0, 0, 0};
                    for (size_t i = 0; i + 3 < p.image.rgba.size(); i += 4)
                        for (int c = 0; c < 3; ++c)
                            sum[c] += p.image.rgba[i + static_cast<size_t>(c)];
                    // Texels times 255, which brings the average to 0..1: two texels with red 255
                    // and 51 give 306 / 510 = 0.6. Alpha is left out of it.
                    const double n = static_cast<double>(p.image.rgba.size() / 4) * 255.0;
                    p.mean = Vec3(static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
                                  static_cast<float>(sum[2] / n));
                } else {
                    core::log::error("terrain: texture '" + mat.texture + "' cannot be read (" + why +
                                     "); its layer is drawn in its colour");
                }
            }
            if (it->second.ok) pic = &it->second;
        }
        out.picture[k] = pic;
        // Without a picture the texture counts as white, so the layer is its material's plain
        // colour.
        out.mean[k] = (pic ? pic->mean : Vec3(1.0f)) * Vec3(mat.color);
        char buf[160];
        // Four significant digits decide whether a value has changed: a colour part going from 0.5
        // to 0.50001 leaves the key, and so the bake, as it was.
        std::snprintf(buf, sizeof buf, "|%.4g,%.4g,%.4g,%.4g,%.4g,%.4g|", mat.color.r, mat.color.g, mat.color.b,
                      mat.tiling.x, mat.tiling.y, mat.specular);
        out.key += *names[k] + ":" + mat.texture + buf;
    }
    char rules[96];
    // The blend rules belong to the key as well, since the bake shader turns them into the stored
    // weights.
    std::snprintf(rules, sizeof rules, "%.4g,%.4g,%.4g,%.4g", t.rockSlope, t.dirtSlope, t.dirtHeight, t.sandHeight);
    out.key += rules;
    return out;
}

bool TerrainDraw::bake(Gpu& g, const mesh::Heightmap& m, const TerrainRenderer& t, const Layers& layers) {
    // An unchanged key makes this a string comparison per frame; a new map has an empty bakedFor
    // and goes on.
    if (g.colour && g.bakedFor == layers.key) return true;
    // The flag belongs to the whole pass, not to one map: after a refusal no other bake is tried.
    if (bakeFailed_) return false;
    GLint most = 4096;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
    // Two texels a cell: the rules' finest noise (about 2 m) still shows.
    const int w = std::clamp(2 * (m.width - 1), 1, static_cast<int>(most)),
              h = std::clamp(2 * (m.depth - 1), 1, static_cast<int>(most));
    // What the frame was drawing with, put back after.
    GLint drawFbo = 0, readFbo = 0, viewport[4], scissorBox[4], depthFunc = GL_LEQUAL, program = 0, active = 0;
    // The draw and read framebuffers are saved apart, as the caller may have bound two different
    // ones. The bake can come in the middle of a frame, so the state it touches here has to go
    // back to what the pass found.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    GLboolean depthMask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    const bool scissor = glIsEnabled(GL_SCISSOR_TEST), cull = glIsEnabled(GL_CULL_FACE),
               depth = glIsEnabled(GL_DEPTH_TEST), blend = glIsEnabled(GL_BLEND);

    // The colour with mipmaps, so the far ground does not shimmer; the weights
    // without, so a far road keeps its edge (the grain there is even anyway).
    for (unsigned* tex : {&g.colour, &g.weights}) {
        // A new bake keeps the texture names and only gives them fresh storage.
        if (!*tex) glGenTextures(1, tex);
        glBindTexture(GL_TEXTURE_2D, *tex);
        // Eight bits hold 0..1 only, so the bake shader stores the colour halved and the highlight
        // times 8. Colours up to 2 and highlights up to 0.125 fit; a highlight of 0.05 is stored
        // as 0.4, and kTerrainFragment multiplies by 0.125 to get it back.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, tex == &g.colour ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // Needed for this one drawing; both are deleted below whether or not the target was complete,
    // while the two textures stay.
    GLuint fbo = 0, depthBuffer = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.colour, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, g.weights, 0);
    glGenRenderbuffers(1, &depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
    // The depth buffer lets the higher surface win where a skirt lies under the edge it hangs
    // from.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
    const GLenum targets[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    // Without this only the first attachment would be written; the order matches the shader's
    // outputs 0 (colour) and 1 (weights).
    glDrawBuffers(2, targets);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glViewport(0, 0, w, h);
        glDisable(GL_SCISSOR_TEST);
        // From straight above the winding on the target is of no matter, so nothing is left out by
        // its facing.
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const Locations& l = *at_;
        glUseProgram(bakeProgram_);
        // From above, in the map's own space: x and z across the target, the
        // higher ground nearer, so a skirt never covers the surface it hangs from.
        const math::Vec2 size = m.extent() - m.origin;
        // The metre on either side keeps hi - lo at 2 or more, so flat ground does not divide by
        // zero, and holds the highest and lowest ground off the clip planes.
        const float lo = m.minHeight - 1.0f, hi = m.maxHeight + 1.0f;
        // Indexed column first, then row. Map x goes to clip x and map z to clip y, each from -1
        // at the origin to 1 at the far corner. Height goes to depth: for ground from 0 to 48 m,
        // lo is -1 and hi is 49, so -1 m lands at 1 (far) and 49 m at -1 (near).
        math::Mat4 above(0.0f);
        above[0][0] = 2.0f / size.x;
        above[3][0] = -2.0f * m.origin.x / size.x - 1.0f;
        above[2][1] = 2.0f / size.y;
        above[3][1] = -2.0f * m.origin.y / size.y - 1.0f;
        above[1][2] = -2.0f / (hi - lo);
        above[3][2] = 1.0f + 2.0f * lo / (hi - lo);
        above[3][3] = 1.0f;
        const math::Mat4 identity(1.0f);
        const glm::mat3 normals(1.0f);
        // With no model matrix the noise is laid in the map's space, so moving the terrain object
        // neither changes the bake nor calls for a new one.
        glUniformMatrix4fv(l.bakeModel, 1, GL_FALSE, &identity[0][0]);
        glUniformMatrix3fv(l.bakeNormalMatrix, 1, GL_FALSE, &normals[0][0]);
        glUniformMatrix4fv(l.bakeViewProjection, 1, GL_FALSE, &above[0][0]);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, g.roads);
        glUniform1i(l.roadLayer, 0);
        // Origin and 1 / cell turn metres into sample numbers; the shader does not read the fourth
        // value.
        glUniform4f(l.roadMap, m.origin.x, m.origin.y, 1.0f / m.cell, 0.0f);
        glUniform2f(l.roadSize, g.roadSize.x, g.roadSize.y);
        // Five colours packed as 15 floats, the layout glUniform3fv reads for an array of vec3.
        float mean[15], spec[5];
        for (int k = 0; k < 5; ++k) {
            for (int c = 0; c < 3; ++c)
                mean[3 * k + c] = layers.mean[k][c];
            spec[k] = layers.material[k]->specular;
        }
        glUniform3fv(l.mean, 5, mean);
        glUniform1fv(l.specular, 5, spec);
        // Each rule is the middle of a soft edge: with rockSlope at 38, rock starts at 34 degrees,
        // is half at 38 and full at 42, after the noise has shifted the slope.
        glUniform4f(l.rules, t.rockSlope, t.dirtSlope, t.dirtHeight, t.sandHeight);
        // Level 0 whatever the eye's distance: the bake takes slope and height from the full grid,
        // so the colours stay put when a chunk changes level.
        for (const Chunk& c : g.chunks)
            c.draw(0);
        // The smaller levels have to be built after the drawing, or far ground would read levels
        // that were never filled.
        glBindTexture(GL_TEXTURE_2D, g.colour);
        glGenerateMipmap(GL_TEXTURE_2D);
        // Set only once the ground has been drawn, so a refused target is not taken for a finished
        // bake.
        g.bakedFor = layers.key;
    } else {
        bakeFailed_ = true;
        core::log::error("terrain: the driver refuses the target the ground is baked into; no terrain is drawn");
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteRenderbuffers(1, &depthBuffer);
    glDeleteFramebuffers(1, &fbo);
    // From here on the saved state goes back, each framebuffer to its own binding.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
    (scissor ? glEnable : glDisable)(GL_SCISSOR_TEST);
    (cull ? glEnable : glDisable)(GL_CULL_FACE);
    (depth ? glEnable : glDisable)(GL_DEPTH_TEST);
    (blend ? glEnable : glDisable)(GL_BLEND);
    glDepthFunc(static_cast<GLenum>(depthFunc));
    glDepthMask(depthMask);
    glUseProgram(static_cast<GLuint>(program));
    glActiveTexture(static_cast<GLenum>(active));
    return complete;
}

namespace {

// `img` at (u, v) in repeats (wrapped), bilinear: its colour, 0..1.
Vec3 colourAt(const Image& img, float u, float v) {
    // Taking off the floor wraps any u into one repeat, and the half texel puts texel centres on
    // whole numbers. In an image 4 wide, u = 0.125 gives x = 0, texel 0 alone; u = 0 gives -0.5,
    // half of texel 3 and half of texel 0.
    const float x = (u - std::floor(u)) * static_cast<float>(img.width) - 0.5f,
                y = (v - std::floor(v)) * static_cast<float>(img.height) - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    auto at = [&](int i, int j) {
        // The remainder of a negative number is negative in C++, so the width is added before a
        // second one: -1 in a width of 4 becomes 3.
        i = ((i % img.width) + img.width) % img.width;
        j = ((j % img.height) + img.height) % img.height;
        const size_t k = (static_cast<size_t>(j) * static_cast<size_t>(img.width) + static_cast<size_t>(i)) * 4;
        return Vec3(img.rgba[k], img.rgba[k + 1], img.rgba[k + 2]) / 255.0f;
    };
    const Vec3 top = glm::mix(at(x0, y0), at(x0 + 1, y0), fx), bottom = glm::mix(at(x0, y0 + 1), at(x0 + 1, y0 + 1), fx);
    return glm::mix(top, bottom, fy);
}

// The Rec. 709 weights, which sum to 1, so a grey keeps its value.
float luminance(const Vec3& c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

} // namespace

bool TerrainDraw::makeGrain(const Layers& layers) {
    // The grass's grain in colour (its dry patches are a hue, not a shade);
    // dirt (sand shares it: both fine), rock and road in shade, one a channel.
    struct Slot {
        // `layer` counts as in layersOf(), `texture` picks grain_[0] or grain_[1], and `channel`
        // is the byte within the texel.
        int layer, texture, channel; // channel 0..2 with colour: all three
        bool colour;
    };
    // Must agree with what kTerrainFragment reads: grass in uGrain's rgb, dirt in its alpha, rock
    // in uGrain2's red and road in its green.
    constexpr Slot kSlots[4] = {{0, 0, 0, true}, {1, 0, 3, false}, {2, 1, 0, false}, {4, 1, 1, false}};
    // Holds what the grain is made from: texture names, tilings and whether each picture could be
    // read. A change of colour or rule alone therefore makes a new bake but no new grain.
    std::string key;
    for (const Slot& slot : kSlots)
        key += layers.material[slot.layer]->texture + "@" + std::to_string(layers.material[slot.layer]->tiling.x) +
               "," + std::to_string(layers.material[slot.layer]->tiling.y) + (layers.picture[slot.layer] ? "|" : "-|");
    if (grain_[0] && grainFor_ == key) return true;
    // One tile of the grass's repeat holds a whole number of each other layer's.
    const float grassTiling = layers.material[0]->tiling.x;
    // The side of one grain tile in metres. A grass tiling of 0.25 repeats per metre gives 4 m,
    // and so does one that is zero, negative or not finite.
    const float period = std::isfinite(grassTiling) && grassTiling > 1e-3f ? 1.0f / grassTiling : 4.0f;
    constexpr int kGrain = 512;
    // 128 stands for "as the average": the shader doubles it to about 1, so a channel nobody
    // writes leaves the layer's colour alone.
    std::vector<uint8_t> px[2];
    for (std::vector<uint8_t>& p : px)
        p.assign(static_cast<size_t>(kGrain) * kGrain * 4, 128);
    // A fine mottle (about 0.4 m across) over the ground but not the road, so
    // the near ground never goes smooth; on a lattice that wraps with the tile.
    const int lattice = std::max(1, static_cast<int>(std::lround(period * 2.3f)));
    // A fixed scatter of 0..1 from the cell's numbers, the same on each run. It works in unsigned
    // arithmetic, where overflow wraps by definition.
    auto hash = [](int i, int j) {
        uint32_t h = static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return static_cast<float>(h & 0xffffu) / 65535.0f;
    };
    // Smoothed noise between 0.92 and 1.08. Neighbours are taken modulo the lattice, so the last
    // cell blends into cell 0 and the tile repeats without a seam.
    auto mottle = [&](float u, float v) { // u, v in 0..1 of the tile
        const float x = u * static_cast<float>(lattice), y = v * static_cast<float>(lattice);
        const int i = static_cast<int>(x), j = static_cast<int>(y);
        const float fx = x - static_cast<float>(i), fy = y - static_cast<float>(j);
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        auto at = [&](int a, int b) { return hash(a % lattice, b % lattice); };
        const float top = at(i, j) + (at(i + 1, j) - at(i, j)) * sx;
        const float bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * sx;
        return 0.92f + 0.16f * (top + (bottom - top) * sy);
    };
    // A whole number of repeats is what lets the layer wrap with the tile. On a tile of 4 m a
    // tiling of 0.6 makes 2.4, rounded to 2. The bounds give each layer at least one repeat and at
    // most 64.
    auto repeats = [&](float t) {
        return std::isfinite(t) ? std::clamp(std::round(period * std::abs(t)), 1.0f, 64.0f) : 1.0f;
    };
    // Half-scale: a texel of 128 is the layer's average.
    auto put = [](uint8_t& to, float g) { to = static_cast<uint8_t>(std::clamp(std::lround(g * 128.0f), 0L, 255L)); };
    for (const Slot& slot : kSlots) {
        const Picture* pic = layers.picture[slot.layer];
        if (!pic) continue; // no texture: no grain, the layer's colour as it is
        const math::Vec2 tiling = layers.material[slot.layer]->tiling;
        const float ru = repeats(tiling.x), rv = repeats(tiling.y);
        // Keeps a black texture from dividing by zero below.
        const Vec3 mean = glm::max(pic->mean, Vec3(1e-3f));
        const bool road = slot.layer == 4;
        for (int y = 0; y < kGrain; ++y)
            for (int x = 0; x < kGrain; ++x) {
                // Texel centres, so s and t stay below 1 and mottle() starts from a cell within
                // the lattice.
                const float s = (static_cast<float>(x) + 0.5f) / kGrain, t = (static_cast<float>(y) + 0.5f) / kGrain;
                const Vec3 c = colourAt(pic->image, s * ru, t * rv);
                const float fine = road ? 1.0f : mottle(s, t);
                uint8_t* texel = &px[slot.texture][(static_cast<size_t>(y) * kGrain + static_cast<size_t>(x)) * 4];
                if (slot.colour)
                    for (int k = 0; k < 3; ++k)
                        put(texel[k], c[k] / mean[k] * fine);
                else
                    put(texel[slot.channel], luminance(c) / luminance(mean) * fine);
            }
    }
    for (int k = 0; k < 2; ++k) {
        // The names are made once; a later change of layers replaces only their contents.
        if (!grain_[k]) glGenTextures(1, &grain_[k]);
        glBindTexture(GL_TEXTURE_2D, grain_[k]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kGrain, kGrain, 0, GL_RGBA, GL_UNSIGNED_BYTE, px[k].data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // The shader reads the grain at world metres times the tiling, far outside 0..1, so the
        // tile has to repeat.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    grainFor_ = key;
    // The shader's repeats per metre, and the exact inverse of the tile size the repeats were
    // counted for.
    grainTiling_ = 1.0f / period;
    return true;
}

void TerrainDraw::draw(core::World& world, const TerrainView& view, Renderer::Stats& stats) {
    std::vector<TerrainRenderer*> found = world.findComponents<TerrainRenderer>();
    // The programs are linked only once a world holds a terrain.
    if (found.empty() || !ready()) return;
    const Locations& l = *at_;
    // What is the same for the whole view is set at the first terrain that gets as far as drawing.
    // Uniforms are kept by their program, so a later terrain's bake does not lose them.
    bool prepared = false;
    for (TerrainRenderer* t : found) {
        if (!t->isActiveAndEnabled()) continue;
        const int layer = t->object().layer;
        // The range is tested first because shifting by 32 or more, or by a negative count, is
        // undefined.
        if (layer < 0 || layer > 31 || !(view.cullingMask & (1u << layer))) continue;
        // Holding the pointer keeps the map alive through this terrain's drawing, even if its
        // field is changed meanwhile.
        const std::shared_ptr<const mesh::Heightmap> map = t->heightmap();
        if (!map || map->empty()) continue;
        Gpu& g = upload(map);
        // This terrain's layers, baked once for its map, materials and rules.
        const Layers layers = layersOf(*t);
        // Both come before any state is set for this terrain, as they bind textures of their own.
        // The grain pair holds one set of layers at a time, so it has to be checked for each
        // terrain right before it is drawn.
        if (!bake(g, *map, *t, layers) || !makeGrain(layers)) continue;
        if (!prepared) {
            prepared = true;
            glUseProgram(program_);
            glUniformMatrix4fv(l.viewProjection, 1, GL_FALSE, &view.viewProjection[0][0]);
            l.light.set(view.lightDirection, view.light, view.scene, view.eye, view.pointPosition, view.pointColor,
                        view.pointCount);
            l.shadow.set(view.shadowMatrix, view.shadowParams, view.eye, view.groundMatrix, view.groundParams);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glDisable(GL_BLEND);
        }
        glUseProgram(program_);
        // Units 0 to 3 carry the ground's textures, and each sampler is told its unit. Unit 0 is
        // made active again at the end, so later binds do not replace one of the others.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, g.colour);
        glUniform1i(l.groundColour, 0);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, g.weights);
        glUniform1i(l.groundWeights, 1);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, grain_[0]);
        glUniform1i(l.grain, 2);
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, grain_[1]);
        glUniform1i(l.grain2, 3);
        glActiveTexture(GL_TEXTURE0);
        glUniform1f(l.grainTiling, grainTiling_);
        // The road's colour goes straight to the shader. The bake holds only the road's field, and
        // the edge is drawn from it for each pixel.
        glUniform4f(l.road, layers.mean[4].x, layers.mean[4].y, layers.mean[4].z, layers.material[4]->specular);
        const math::Vec2 size = map->extent() - map->origin;
        // The same origin and size the bake was laid out with. On a map 256 m wide from -128, x =
        // 64 reads at 0.75, and the bake put it at clip 0.5, which is 0.75 of the target.
        glUniform4f(l.groundMap, map->origin.x, map->origin.y, 1.0f / size.x, 1.0f / size.y);
        const math::Mat4 model = t->transform().localToWorld();
        // The inverse transpose keeps normals at right angles to the ground when the object is
        // scaled unevenly.
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(model)));
        glUniformMatrix4fv(l.model, 1, GL_FALSE, &model[0][0]);
        glUniformMatrix3fv(l.normalMatrix, 1, GL_FALSE, &normalMatrix[0][0]);
        // A mirroring transform has a negative determinant and turns each triangle's winding
        // round. The front face turns with it, or culling would take away the side that faces the
        // eye.
        glFrontFace(glm::determinant(glm::mat3(model)) < 0 ? GL_CCW : GL_CW);
        // Near to far, so the hills in front hide the ground behind them
        // before it is shaded.
        std::vector<std::pair<float, const Chunk*>> seen;
        for (const Chunk& c : g.chunks) {
            // The box is kept in the map's space and moved at each draw, so a terrain object may
            // move without a new upload.
            const mesh::Bounds box = c.box.transformed(model);
            if (!view.frustum.intersects(box)) {
                ++stats.terrainCulled;
                continue;
            }
            seen.emplace_back(box.distanceTo(view.eye), &c);
        }
        // Compares distances only and is stable, so chunks equally far keep their grid order from
        // frame to frame instead of being ordered by address.
        std::stable_sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [distance, chunk] : seen) {
            const Chunk& c = *chunk;
            // lodScale stretches the distance for the choice of level only; culling and the
            // sorting use the real one.
            const int k = levelFor(distance * view.lodScale, c.error);
            c.draw(k);
            ++stats.terrainChunks;
            ++stats.drawCalls;
            // The skirts' triangles are counted too, as they are part of the level's indices.
            stats.triangles += static_cast<size_t>(c.count[k] / 3);
            stats.terrainTriangles += static_cast<size_t>(c.count[k] / 3);
        }
    }
    // A mirrored terrain may have left it turned round, and what is drawn next expects clockwise
    // fronts.
    glFrontFace(GL_CW);
}

GroundShadow TerrainDraw::groundShadow(core::World& world, const math::Vec3& lightDirection) {
    // The first terrain that is active and has a map decides; the loop returns there, and further
    // terrains cast no hills' shadow.
    for (TerrainRenderer* t : world.findComponents<TerrainRenderer>()) {
        if (!t->isActiveAndEnabled()) continue;
        const std::shared_ptr<const mesh::Heightmap> map = t->heightmap();
        if (!map || map->empty()) continue;
        // Shares the entry draw() uses, so whichever of the two runs first uploads the map.
        Gpu& g = upload(map);
        const math::Mat4 model = t->transform().localToWorld();
        const math::Mat4 toLocal = glm::inverse(model);
        // From the world into the map's space, and turned about: the sweep wants the way to the
        // light, not the way the light travels.
        Vec3 towards = -(glm::mat3(toLocal) * lightDirection);
        // Written as "not greater" so that a NaN, which fails every comparison, ends here as well
        // as a zero direction.
        if (!(glm::dot(towards, towards) > 1e-12f)) return {};
        towards = glm::normalize(towards);
        // A sun that stands still (each mission's does) is swept once.
        if (!g.shadow || glm::dot(towards, g.shadowFor) < 0.999999f) {
            const std::vector<float> heights = mesh::sunShadowHeights(*map, towards);
            if (!g.shadow) glGenTextures(1, &g.shadow);
            glBindTexture(GL_TEXTURE_2D, g.shadow);
            // Half floats: filtered on every GL (full floats are not on ES 3), a few
            // centimetres apart at these heights, under the soft edge.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R16F, map->width, map->depth, 0, GL_RED, GL_FLOAT, heights.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindTexture(GL_TEXTURE_2D, 0);
            g.shadowFor = towards;
        }
        // World to the map's space, then to texel centres (a sample a texel) and its own height.
        math::Mat4 toSample(0.0f);
        // Sample i lands on the centre of texel i, at (i + 0.5) / w. With 257 samples 2 m apart
        // from -256, x = 0 is sample 128 and gives 128.5 / 257 = 0.5.
        const float w = static_cast<float>(map->width), d = static_cast<float>(map->depth);
        toSample[0][0] = 1.0f / (map->cell * w);
        toSample[3][0] = (-map->origin.x / map->cell + 0.5f) / w;
        toSample[2][1] = 1.0f / (map->cell * d);
        toSample[3][1] = (-map->origin.y / map->cell + 0.5f) / d;
        // The third value passes the height through in the map's metres, the measure the shadow
        // heights are stored in.
        toSample[1][2] = 1.0f;
        toSample[3][3] = 1.0f;
        // The soft edge as wide on the ground, a metre and a half, whatever the sun's height.
        const float rise = towards.y / std::max(std::hypot(towards.x, towards.z), 1e-3f);
        // Applied right to left: into the map's space first, then to texels and height.
        return GroundShadow{g.shadow, toSample * toLocal, std::clamp(0.75f * rise, 0.15f, 2.0f)};
    }
    // Texture 0 tells the caller that there are no hills to shade anything.
    return {};
}

} // namespace rl::render
