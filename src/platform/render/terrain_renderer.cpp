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
#include <utility>

namespace rl::render {

using math::Vec3;

// ---- TerrainRenderer --------------------------------------------------------

std::shared_ptr<const mesh::Heightmap> TerrainRenderer::heightmap() const {
    if (given_) return given_;
    if (tried_ && loadedFor_ == terrain) return loaded_;
    tried_ = true;
    loadedFor_ = terrain;
    loaded_.reset();
    if (terrain.empty()) return nullptr;
    std::filesystem::path root;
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

const char* const kTerrainVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aLift; // how far a skirt hangs below its edge
uniform mat4 uModel;
uniform vec4 uRoadMap; // the heightmap's origin (x, z), 1 / cell, and its width and depth in samples
uniform vec2 uRoadSize;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
out vec3 vWorld;
out vec3 vNormal;
out float vHeight; // in the heightmap's own metres, for the height rules
out float vUp;     // the heightmap's own up component of the normal, for the slope rules
out vec2 vRoadUv; // on the road layer, a texel a sample
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    vHeight = aPosition.y + aLift; // a skirt takes its edge's colour
    vUp = aNormal.y;
    vRoadUv = ((aPosition.xz - uRoadMap.xy) * uRoadMap.z + 0.5) / uRoadSize;
    gl_Position = uViewProjection * world;
}
)";

// Layers: 0 grass, 1 dirt, 2 rock, 3 sand, 4 road.
const char* const kTerrainFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in float vHeight;
in float vUp;
in vec2 vRoadUv;
uniform sampler2D uRoadLayer;
uniform sampler2D uGrass;
uniform sampler2D uDirt;
uniform sampler2D uRock;
uniform sampler2D uSand;
uniform sampler2D uRoad;
uniform vec4 uTint[5];
uniform vec2 uTiling[5];
uniform float uHasTexture[5];
uniform float uLayerSpecular[5];
uniform vec4 uRules; // rock slope, dirt slope (degrees), dirt height, sand height (metres)
uniform vec3 uLightDirection;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uCameraPosition;
uniform float uFog;
uniform vec3 uFogColor;
uniform vec2 uFogRange;
uniform float uExposure;
uniform float uNight;
uniform vec4 uPointPosition[4];
uniform vec3 uPointColor[4];
uniform int uPointCount;
out vec4 fragColor;
float sunShadow(vec3 world, vec3 normal);
vec3 nightShift(vec3 c) {
    return mix(c, dot(c, vec3(0.2126, 0.7152, 0.0722)) * vec3(0.78, 0.9, 1.25), uNight * 0.45);
}
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}
vec3 layer(sampler2D t, int k, vec2 uv) {
    return uHasTexture[k] > 0.5 ? texture(t, uv * uTiling[k]).rgb * uTint[k].rgb : uTint[k].rgb;
}
void main() {
    vec3 n = normalize(vNormal);
    vec2 p = vWorld.xz;
    // Soft edges that wander, so no rule draws a line along a contour.
    float wobble = noise(p * 0.07) * 2.0 - 1.0;
    float grain = noise(p * 0.45) - 0.5;
    float slope = degrees(acos(clamp(vUp, 0.0, 1.0))) + wobble * 4.0 + grain * 3.0;
    float height = vHeight + wobble * 2.5;
    float rockW = smoothstep(uRules.x - 4.0, uRules.x + 4.0, slope);
    float dirtW = max(smoothstep(uRules.y - 5.0, uRules.y + 5.0, slope), smoothstep(uRules.z - 4.0, uRules.z + 4.0, height));
    float sandW = (1.0 - smoothstep(uRules.w - 1.5, uRules.w + 1.5, height)) * (1.0 - smoothstep(14.0, 24.0, slope));
    float roadW = smoothstep(0.42, 0.58, texture(uRoadLayer, vRoadUv).r + grain * 0.12);
    // Grass in drier and lusher patches, so its repeat does not show across
    // a field, and bare earth here and there on the flat. Each layer is read
    // only where it shows: software GL pays for every texture read.
    vec3 c = layer(uGrass, 0, p);
    float patches = noise(p * 0.035 + 7.3);
    c = mix(c * vec3(0.78, 0.86, 0.7), c * vec3(1.12, 1.02, 0.62), smoothstep(0.25, 0.75, patches));
    float mottle = 0.22 * smoothstep(0.45, 0.9, noise(p * 0.3 + 5.0));
    dirtW = max(dirtW, 0.85 * smoothstep(0.66, 0.8, noise(p * 0.021 + 1.7) + grain * 0.2));
    float spec = uLayerSpecular[0];
    if (sandW > 0.0) {
        c = mix(c, layer(uSand, 3, p), sandW);
        spec = mix(spec, uLayerSpecular[3], sandW);
    }
    if (max(mottle, dirtW) > 0.0) {
        vec3 dirt = layer(uDirt, 1, p);
        c = mix(mix(c, dirt, mottle), dirt, dirtW);
        spec = mix(spec, uLayerSpecular[1], dirtW);
    }
    if (rockW > 0.0) {
        // Rock laid from three sides: cliffs keep their grain.
        vec3 b = pow(abs(n), vec3(4.0));
        b /= (b.x + b.y + b.z);
        vec3 rock = layer(uRock, 2, vWorld.zy) * b.x + layer(uRock, 2, vWorld.xz) * b.y + layer(uRock, 2, vWorld.xy) * b.z;
        c = mix(c, rock, rockW);
        spec = mix(spec, uLayerSpecular[2], rockW);
    }
    // Broad light and dark patches, as ground never is one colour over a
    // kilometre, and a fine mottle that keeps the near ground from going smooth.
    c *= (0.82 + 0.36 * noise(p * 0.015 + 3.1)) * (0.84 + 0.32 * noise(p * 0.6)) * (0.92 + 0.16 * noise(p * 2.3));
    if (roadW > 0.0) {
        c = mix(c, layer(uRoad, 4, p), roadW);
        spec = mix(spec, uLayerSpecular[4], roadW);
    }
    vec3 toLight = -uLightDirection;
    float diffuse = max(dot(n, toLight), 0.0);
    float shade = diffuse > 0.0 ? sunShadow(vWorld, n) : 1.0;
    vec3 ambient = uAmbient * (0.6 + 0.4 * (0.5 + 0.5 * n.y));
    vec3 toEye = normalize(uCameraPosition - vWorld);
    vec3 halfway = normalize(toLight + toEye);
    float highlight = diffuse > 0.0 ? pow(max(dot(n, halfway), 0.0), 32.0) * spec * shade : 0.0;
    diffuse *= shade;
    vec3 colour = nightShift((c * (ambient + uLightColor * diffuse) + uLightColor * highlight) * uExposure);
    for (int i = 0; i < uPointCount; ++i) {
        vec3 toPoint = uPointPosition[i].xyz - vWorld;
        float d = length(toPoint);
        float fall = clamp(1.0 - d / uPointPosition[i].w, 0.0, 1.0);
        colour += c * uPointColor[i] * (uExposure * fall * fall * max(dot(n, toPoint / max(d, 1e-4)), 0.0));
    }
    if (uFog > 0.5) {
        float d = length(vWorld - uCameraPosition);
        float f = clamp((d - uFogRange.x) / max(uFogRange.y - uFogRange.x, 0.001), 0.0, 1.0);
        colour = mix(colour, nightShift(uFogColor), f);
    }
    fragColor = vec4(colour, 1.0);
}
)";

} // namespace

struct TerrainDraw::Locations {
    GLint model, viewProjection, normalMatrix, textures[5], tint, tiling, hasTexture, specular, rules, lightDirection,
        lightColor, ambient, cameraPosition, fog, fogColor, fogRange, exposure, night, pointPosition, pointColor,
        pointCount, roadLayer, roadMap, roadSize;
    ShadowUniforms shadow;
};

TerrainDraw::TerrainDraw() = default;

TerrainDraw::~TerrainDraw() {
    for (auto& [m, g] : gpu_)
        drop(g);
    if (program_) glDeleteProgram(program_);
}

bool TerrainDraw::ready() {
    if (program_) return true;
    if (failed_) return false;
    failed_ = true; // until it links
    const std::string fragment = std::string(kTerrainFragment) + kSunShadowGlsl;
    const GLuint p = linkProgram(kTerrainVertex, fragment.c_str(), "terrain");
    if (!p) return false;
    program_ = p;
    failed_ = false;
    at_ = std::make_unique<Locations>();
    auto u = [p](const char* n) { return glGetUniformLocation(p, n); };
    Locations& l = *at_;
    l.model = u("uModel");
    l.viewProjection = u("uViewProjection");
    l.normalMatrix = u("uNormalMatrix");
    const char* samplers[5] = {"uGrass", "uDirt", "uRock", "uSand", "uRoad"};
    for (int k = 0; k < 5; ++k)
        l.textures[k] = u(samplers[k]);
    l.tint = u("uTint");
    l.tiling = u("uTiling");
    l.hasTexture = u("uHasTexture");
    l.specular = u("uLayerSpecular");
    l.rules = u("uRules");
    l.lightDirection = u("uLightDirection");
    l.lightColor = u("uLightColor");
    l.ambient = u("uAmbient");
    l.cameraPosition = u("uCameraPosition");
    l.fog = u("uFog");
    l.fogColor = u("uFogColor");
    l.fogRange = u("uFogRange");
    l.exposure = u("uExposure");
    l.night = u("uNight");
    l.pointPosition = u("uPointPosition");
    l.pointColor = u("uPointColor");
    l.pointCount = u("uPointCount");
    l.shadow.find(p);
    l.roadLayer = u("uRoadLayer");
    l.roadMap = u("uRoadMap");
    l.roadSize = u("uRoadSize");
    return true;
}

void TerrainDraw::drop(Gpu& g) {
    glDeleteTextures(1, &g.roads);
    glDeleteTextures(1, &g.shadow);
    g.roads = g.shadow = 0;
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
    float position[3], normal[3], lift;
};

// The samples a level keeps along one side: every step-th, and always the last.
std::vector<int> keep(int from, int to, int step) {
    std::vector<int> out;
    for (int k = from; k < to; k += step)
        out.push_back(k);
    out.push_back(to);
    return out;
}

// How far the eye is from the nearest point of a box (0 inside it).
float distanceTo(const mesh::Bounds& box, const Vec3& eye) {
    return glm::length(glm::clamp(eye, box.min, box.max) - eye);
}

} // namespace

int TerrainDraw::levelFor(float distance) {
    return distance < TerrainRenderer::kLodNear ? 0 : distance < TerrainRenderer::kLodFar ? 1 : 2;
}

void TerrainDraw::Chunk::draw(int k) const {
    glBindVertexArray(vao);
    glDrawRangeElements(GL_TRIANGLES, low[k], high[k], count[k], GL_UNSIGNED_SHORT,
                        reinterpret_cast<void*>(static_cast<uintptr_t>(first[k]) * sizeof(uint16_t)));
}

int TerrainDraw::levelFor(float distance, const float (&error)[kLevels]) {
    int k = kLevels - 1;
    const float hidden = std::max(distance, 0.0f) * TerrainRenderer::kLodError;
    while (k > 0 && error[k] > hidden)
        --k;
    return std::max(k, levelFor(distance));
}

TerrainDraw::Gpu& TerrainDraw::upload(const std::shared_ptr<const mesh::Heightmap>& map) {
    auto it = gpu_.find(map.get());
    if (it != gpu_.end() && !it->second.source.expired()) return it->second;
    if (it != gpu_.end()) drop(it->second); // a new map where a freed one was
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
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, has ? m.width : 1, has ? m.depth : 1, 0, GL_RED, GL_UNSIGNED_BYTE,
                     has ? m.roads.data() : &none);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        g.roadSize = has ? math::Vec2(static_cast<float>(m.width), static_cast<float>(m.depth)) : math::Vec2(1.0f);
    }
    std::vector<Vertex> vertices, drawn;
    std::vector<uint16_t> indices, level;
    std::vector<int> remap;
    for (int j0 = 0; j0 + 1 < m.depth; j0 += cells)
        for (int i0 = 0; i0 + 1 < m.width; i0 += cells) {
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
                c.box.encapsulate(Vec3(x, v.position[1], z));
                return v;
            };
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i)
                    vertices.push_back(sample(i, j));
            auto grid = [&](int i, int j) { return static_cast<uint16_t>((j - j0) * across + (i - i0)); };

            // Where two levels meet, their edges part by what the coarser
            // one skips; the skirts hang past the widest such gap.
            std::array<std::vector<int>, kLevels> cols, rows;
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
                        const int qa = cols[k][q], qb = cols[k][q + 1], ra = rows[k][r], rb = rows[k][r + 1];
                        const float ha = m.at(qa, ra), hb = m.at(qb, ra), hc = m.at(qa, rb), hd = m.at(qb, rb);
                        for (int j = ra; j <= rb; ++j)
                            for (int i = qa; i <= qb; ++i) {
                                const float u = static_cast<float>(i - qa) / static_cast<float>(qb - qa),
                                            v = static_cast<float>(j - ra) / static_cast<float>(rb - ra);
                                const float h = u + v <= 1.0f ? ha + u * (hb - ha) + v * (hc - ha)
                                                              : hd + (1.0f - u) * (hc - hd) + (1.0f - v) * (hb - hd);
                                worst = std::max(worst, std::abs(m.at(i, j) - h));
                            }
                    }
                c.error[k] = worst;
            }
            float gap = 0.0f;
            auto along = [&](auto heightAt, const std::array<std::vector<int>, kLevels>& kept, int from, int to) {
                for (int t = from; t <= to; ++t) {
                    float lo = heightAt(t), hi = lo;
                    for (int k = 1; k < kLevels; ++k) {
                        const std::vector<int>& s = kept[k];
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
            const float drop = std::max(kSkirtMin, gap + 1.0f);

            // Skirts hang from the sides that meet another chunk (the map's
            // outer edge has none), facing out of the chunk, in its edge's
            // normal, road and rule height: the edge's colour.
            struct Side {
                bool alongX; // runs along x (a row) or along z (a column)
                int fixed;
                bool flip; // winding, so the skirt faces out of the chunk
                size_t first = 0;
            };
            std::vector<Side> sides;
            if (j0 > 0) sides.push_back({true, j0, false});
            if (j1 < m.depth - 1) sides.push_back({true, j1, true});
            if (i0 > 0) sides.push_back({false, i0, true});
            if (i1 < m.width - 1) sides.push_back({false, i1, false});
            for (Side& s : sides) {
                s.first = vertices.size();
                const int from = s.alongX ? i0 : j0, to = s.alongX ? i1 : j1;
                for (int t = from; t <= to; ++t) {
                    Vertex v = vertices[s.alongX ? grid(t, s.fixed) : grid(s.fixed, t)];
                    v.position[1] -= drop;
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
                        const uint16_t a = grid(cs[q], rs[r]), b = grid(cs[q + 1], rs[r]), cc = grid(cs[q], rs[r + 1]),
                                       d = grid(cs[q + 1], rs[r + 1]);
                        level.insert(level.end(), {a, cc, b, b, cc, d});
                    }
                for (const Side& s : sides) {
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
                c.first[k] = static_cast<int>(indices.size());
                c.low[k] = static_cast<unsigned>(drawn.size());
                for (const uint16_t v : level) {
                    if (remap[v] < 0) {
                        remap[v] = static_cast<int>(drawn.size());
                        drawn.push_back(vertices[v]);
                    }
                    indices.push_back(static_cast<uint16_t>(remap[v]));
                }
                c.high[k] = static_cast<unsigned>(drawn.size()) - 1;
                c.count[k] = static_cast<int>(indices.size()) - c.first[k];
            }
            glGenVertexArrays(1, &c.vao);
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
            glBindVertexArray(0);
            g.chunks.push_back(c);
        }
    return g;
}

void TerrainDraw::draw(core::World& world, const TerrainView& view, Renderer::Stats& stats) {
    std::vector<TerrainRenderer*> found = world.findComponents<TerrainRenderer>();
    if (found.empty() || !ready()) return;
    const Locations& l = *at_;
    bool prepared = false;
    for (TerrainRenderer* t : found) {
        if (!t->isActiveAndEnabled()) continue;
        const int layer = t->object().layer;
        if (layer < 0 || layer > 31 || !(view.cullingMask & (1u << layer))) continue;
        const std::shared_ptr<const mesh::Heightmap> map = t->heightmap();
        if (!map || map->empty()) continue;
        const Gpu& g = upload(map);
        if (!prepared) {
            prepared = true;
            glUseProgram(program_);
            glUniformMatrix4fv(l.viewProjection, 1, GL_FALSE, &view.viewProjection[0][0]);
            glUniform3f(l.lightDirection, view.lightDirection.x, view.lightDirection.y, view.lightDirection.z);
            glUniform3f(l.lightColor, view.light.sun.r, view.light.sun.g, view.light.sun.b);
            glUniform3f(l.ambient, view.light.ambient.r, view.light.ambient.g, view.light.ambient.b);
            glUniform3f(l.cameraPosition, view.eye.x, view.eye.y, view.eye.z);
            const bool fog = view.scene && view.scene->fog;
            glUniform1f(l.fog, fog ? 1.0f : 0.0f);
            glUniform3f(l.fogColor, view.light.fogColor.r, view.light.fogColor.g, view.light.fogColor.b);
            if (view.scene) glUniform2f(l.fogRange, view.scene->fogStart, view.scene->fogEnd);
            glUniform1f(l.exposure, view.light.exposure);
            glUniform1f(l.night, view.light.night);
            if (view.pointPosition) glUniform4fv(l.pointPosition, Light::kMaxPointLights, view.pointPosition);
            if (view.pointColor) glUniform3fv(l.pointColor, Light::kMaxPointLights, view.pointColor);
            glUniform1i(l.pointCount, view.pointCount);
            l.shadow.set(view.shadowMatrix, view.shadowParams, view.eye, view.groundMatrix, view.groundParams);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glDisable(GL_BLEND);
        }
        // This terrain's layers.
        MaterialLibrary& lib = materials();
        const std::string* names[5] = {&t->grass, &t->dirt, &t->rock, &t->sand, &t->road};
        float tint[20], tiling[10], has[5], spec[5];
        // Made first and bound after: making a texture binds it, to whichever unit is active.
        unsigned textures[5];
        for (int k = 0; k < 5; ++k)
            textures[k] = view.texture ? view.texture(lib.resolve(*names[k]).texture) : 0;
        for (int k = 0; k < 5; ++k) {
            const Material& mat = lib.resolve(*names[k]);
            const unsigned tex = textures[k];
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(k));
            glBindTexture(GL_TEXTURE_2D, tex);
            glUniform1i(l.textures[k], k);
            std::copy(&mat.color[0], &mat.color[0] + 4, &tint[4 * k]);
            tiling[2 * k] = mat.tiling.x;
            tiling[2 * k + 1] = mat.tiling.y;
            has[k] = tex ? 1.0f : 0.0f;
            spec[k] = mat.specular;
        }
        glActiveTexture(GL_TEXTURE0 + kRoadUnit);
        glBindTexture(GL_TEXTURE_2D, g.roads);
        glUniform1i(l.roadLayer, kRoadUnit);
        glUniform4f(l.roadMap, map->origin.x, map->origin.y, 1.0f / map->cell, 0.0f);
        glUniform2f(l.roadSize, g.roadSize.x, g.roadSize.y);
        glActiveTexture(GL_TEXTURE0);
        glUniform4fv(l.tint, 5, tint);
        glUniform2fv(l.tiling, 5, tiling);
        glUniform1fv(l.hasTexture, 5, has);
        glUniform1fv(l.specular, 5, spec);
        glUniform4f(l.rules, t->rockSlope, t->dirtSlope, t->dirtHeight, t->sandHeight);
        const math::Mat4 model = t->transform().localToWorld();
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(model)));
        glUniformMatrix4fv(l.model, 1, GL_FALSE, &model[0][0]);
        glUniformMatrix3fv(l.normalMatrix, 1, GL_FALSE, &normalMatrix[0][0]);
        glFrontFace(glm::determinant(glm::mat3(model)) < 0 ? GL_CCW : GL_CW);
        // Near to far, so the hills in front hide the ground behind them
        // before it is shaded.
        std::vector<std::pair<float, const Chunk*>> seen;
        for (const Chunk& c : g.chunks) {
            const mesh::Bounds box = c.box.transformed(model);
            if (!view.frustum.intersects(box)) {
                ++stats.terrainCulled;
                continue;
            }
            seen.emplace_back(distanceTo(box, view.eye), &c);
        }
        std::stable_sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [distance, chunk] : seen) {
            const Chunk& c = *chunk;
            const int k = levelFor(distance, c.error);
            c.draw(k);
            ++stats.terrainChunks;
            ++stats.drawCalls;
            stats.triangles += static_cast<size_t>(c.count[k] / 3);
            stats.terrainTriangles += static_cast<size_t>(c.count[k] / 3);
        }
    }
    glFrontFace(GL_CW);
}

GroundShadow TerrainDraw::groundShadow(core::World& world, const math::Vec3& lightDirection) {
    for (TerrainRenderer* t : world.findComponents<TerrainRenderer>()) {
        if (!t->isActiveAndEnabled()) continue;
        const std::shared_ptr<const mesh::Heightmap> map = t->heightmap();
        if (!map || map->empty()) continue;
        Gpu& g = upload(map);
        const math::Mat4 model = t->transform().localToWorld();
        const math::Mat4 toLocal = glm::inverse(model);
        Vec3 towards = -(glm::mat3(toLocal) * lightDirection);
        if (!(glm::dot(towards, towards) > 1e-12f)) return {};
        towards = glm::normalize(towards);
        // A sun that stands still (each mission's does) is swept once.
        if (!g.shadow || glm::dot(towards, g.shadowFor) < 0.999999f) {
            const std::vector<float> heights = mesh::sunShadowHeights(*map, towards);
            if (!g.shadow) glGenTextures(1, &g.shadow);
            glBindTexture(GL_TEXTURE_2D, g.shadow);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, map->width, map->depth, 0, GL_RED, GL_FLOAT, heights.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindTexture(GL_TEXTURE_2D, 0);
            g.shadowFor = towards;
        }
        // World to the map's space, then to texel centres (a sample a texel) and its own height.
        math::Mat4 toSample(0.0f);
        const float w = static_cast<float>(map->width), d = static_cast<float>(map->depth);
        toSample[0][0] = 1.0f / (map->cell * w);
        toSample[3][0] = (-map->origin.x / map->cell + 0.5f) / w;
        toSample[2][1] = 1.0f / (map->cell * d);
        toSample[3][1] = (-map->origin.y / map->cell + 0.5f) / d;
        toSample[1][2] = 1.0f;
        toSample[3][3] = 1.0f;
        // The soft edge as wide on the ground, a metre and a half, whatever the sun's height.
        const float rise = towards.y / std::max(std::hypot(towards.x, towards.z), 1e-3f);
        return GroundShadow{g.shadow, toSample * toLocal, std::clamp(0.75f * rise, 0.15f, 2.0f)};
    }
    return {};
}

} // namespace rl::render
