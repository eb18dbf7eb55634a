// The OpenGL 3.3 core renderer. Shader bodies are shared with GLSL ES 3.00;
// only the version line differs.
#include "platform/render/gl_program.h"

#include "platform/core/log.h"
#include "platform/mesh/lod.h"
#include "platform/render/particles.h"
#include "platform/render/render.h"
#include "platform/render/terrain.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>

namespace rl::render {

using mesh::Bounds;
using mesh::Mesh;
using mesh::Submesh;

using math::Mat4;
using math::Vec3;
using math::Vec4;

namespace {

// The surface's vertex stage, after one of the two matrix sources below
// defines MODEL and NORMAL_MATRIX: uniforms for a renderer drawn alone, or
// per-instance attributes for many renderers of one mesh and material in one
// call (kMeshFragment shades both alike).
const char* const kMeshVertexBody = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uViewProjection;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
void main() {
    vec4 world = MODEL * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = NORMAL_MATRIX * aNormal;
    vUv = aUv;
    gl_Position = uViewProjection * world;
}
)";
const char* const kOneRendererMatrices = R"(
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
#define MODEL uModel
#define NORMAL_MATRIX uNormalMatrix
)";
const char* const kInstanceMatrices = R"(
layout(location = 5) in mat4 aModel;
layout(location = 9) in mat3 aNormalMatrix;
#define MODEL aModel
#define NORMAL_MATRIX aNormalMatrix
)";

// The bone palette and its blend, ahead of both skinned vertex shaders (the
// surface and the shadow caster pose alike): three rows of each bone's affine
// matrix, blended by the vertex's four weights (linear blend skinning). One
// palette per drawn model comes from a range of one uniform buffer.
const char* const kSkinningGlsl = R"(
layout(location = 3) in vec4 aWeights;
layout(location = 4) in uvec4 aJoints;
layout(std140) uniform Bones {
    vec4 uBoneRows[192];
};
void skinRows(out vec4 r0, out vec4 r1, out vec4 r2) {
    ivec4 j = ivec4(aJoints) * 3;
    r0 = uBoneRows[j.x] * aWeights.x + uBoneRows[j.y] * aWeights.y + uBoneRows[j.z] * aWeights.z +
         uBoneRows[j.w] * aWeights.w;
    r1 = uBoneRows[j.x + 1] * aWeights.x + uBoneRows[j.y + 1] * aWeights.y + uBoneRows[j.z + 1] * aWeights.z +
         uBoneRows[j.w + 1] * aWeights.w;
    r2 = uBoneRows[j.x + 2] * aWeights.x + uBoneRows[j.y + 2] * aWeights.y + uBoneRows[j.z + 2] * aWeights.z +
         uBoneRows[j.w + 2] * aWeights.w;
}
)";

// The same surface, posed by the palette.
const char* const kSkinnedVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
void main() {
    vec4 r0, r1, r2;
    skinRows(r0, r1, r2);
    vec4 p = vec4(aPosition, 1.0);
    vec3 posed = vec3(dot(r0, p), dot(r1, p), dot(r2, p));
    vec3 n = vec3(dot(r0.xyz, aNormal), dot(r1.xyz, aNormal), dot(r2.xyz, aNormal));
    vec4 world = uModel * vec4(posed, 1.0);
    vWorld = world.xyz;
    vNormal = uNormalMatrix * n;
    vUv = aUv;
    gl_Position = uViewProjection * world;
}
)";

const char* const kMeshFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
uniform vec4 uColor;
uniform sampler2D uTexture;
uniform float uHasTexture;
uniform float uWorldUv;
uniform vec2 uTiling;
uniform float uUnlit;
uniform float uSpecular;
out vec4 fragColor;
void main() {
    vec4 base = uColor;
    if (uHasTexture > 0.5) {
        vec2 uv = vUv * uTiling;
        if (uWorldUv > 0.5) {
            // Laid on the world plane the surface faces most.
            vec3 a = abs(vNormal);
            uv = (a.y >= a.x && a.y >= a.z ? vWorld.xz : (a.x >= a.z ? vWorld.zy : vWorld.xy)) * uTiling;
        }
        base *= texture(uTexture, uv);
    }
    vec3 colour = base.rgb;
    if (uUnlit < 0.5) colour = litSurface(base.rgb, normalize(vNormal), vWorld, uSpecular);
    fragColor = vec4(colour, base.a);
}
)";

// The shadow map's casters: depth alone. The skinned one poses as the surface shader does.
// After a matrix source, as the surface's vertex stage takes it.
const char* const kDepthVertexBody = R"(
layout(location = 0) in vec3 aPosition;
uniform mat4 uViewProjection;
void main() { gl_Position = uViewProjection * (MODEL * vec4(aPosition, 1.0)); }
)";

const char* const kSkinnedDepthVertex = R"(
layout(location = 0) in vec3 aPosition;
uniform mat4 uModel;
uniform mat4 uViewProjection;
void main() {
    vec4 r0, r1, r2;
    skinRows(r0, r1, r2);
    vec4 p = vec4(aPosition, 1.0);
    gl_Position = uViewProjection * (uModel * vec4(dot(r0, p), dot(r1, p), dot(r2, p), 1.0));
}
)";

const char* const kDepthFragment = R"(
void main() {}
)";

// One triangle over the whole viewport; the sky is looked up per pixel.
const char* const kSkyVertex = R"(
uniform mat4 uInverseViewProjection;
uniform vec3 uCameraPosition;
out vec3 vDirection;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    // The view ray in homogeneous form is linear across the screen, so it is
    // worked out per corner and interpolated instead of per pixel.
    vec4 far = uInverseViewProjection * vec4(p, 1.0, 1.0);
    vDirection = (far.xyz - uCameraPosition * far.w) * sign(far.w);
    gl_Position = vec4(p, 1.0, 1.0); // z = w: the far plane, behind everything drawn
}
)";

const char* const kSkyFragment = R"(
in vec3 vDirection;
uniform vec4 uColor;
uniform sampler2D uTexture;
uniform float uHasTexture;
uniform vec3 uLightDirection;
uniform vec3 uLightColor;
uniform float uFog;
uniform vec3 uFogColor;
uniform vec2 uFogRange;
uniform float uExposure;
uniform float uNight;
uniform float uTime; // seconds, for the clouds' drift
out vec4 fragColor;
const float PI = 3.14159265;
vec3 nightShift(vec3 c) {
    return mix(c, dot(c, vec3(0.2126, 0.7152, 0.0722)) * vec3(0.78, 0.9, 1.25), uNight * 0.45);
}
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}
float clouds(vec2 p) {
    float v = 0.0, a = 0.5;
    for (int i = 0; i < 4; ++i) {
        v += noise(p) * a;
        p = p * 2.03 + vec2(1.7, 9.2);
        a *= 0.5;
    }
    return v;
}
void main() {
    vec3 dir = normalize(vDirection);
    // A setting sun, low (under 18 degrees) and warm, colours the sky round it;
    // a white or high one leaves the sky as painted.
    vec3 sunHue = uLightColor / max(max(uLightColor.r, max(uLightColor.g, uLightColor.b)), 1e-4);
    float lowSun = (1.0 - smoothstep(0.31, 0.5, -uLightDirection.y)) * smoothstep(0.2, 0.45, sunHue.r - sunHue.b);
    // Fog that ends near at hand hides the sky as it hides the far ground: an overcast day.
    float haze = uFog > 0.5 ? 1.0 - smoothstep(100.0, 260.0, uFogRange.y) : 0.0;
    vec3 colour;
    if (uHasTexture > 0.5) {
        vec2 uv = vec2(atan(dir.x, dir.z) / (2.0 * PI) + 0.5, 1.0 - acos(clamp(dir.y, -1.0, 1.0)) / PI);
        uv.y = clamp(uv.y, 0.002, 0.998);
        colour = textureLod(uTexture, uv, 0.0).rgb * uColor.rgb;
    } else {
        float up = clamp(dir.y, 0.0, 1.0);
        colour = mix(mix(uColor.rgb, mix(vec3(1.0), sunHue, lowSun), 0.45), uColor.rgb, pow(up, 0.5));
        if (dir.y < 0.0) colour *= 0.8;
    }
    // The sun (or moon) where the light comes from.
    float d = dot(dir, -uLightDirection);
    // One logarithm serves both powers of the sun's glow.
    float l = log2(max(d, 1e-6));
    vec3 light = nightShift(uLightColor * uExposure);
    // The sky's own picture is drawn as it is; the glow adapts like the scene.
    colour += light * (exp2(900.0 * l) * 3.0 * (1.0 - uNight) + exp2(24.0 * l) * 0.12) * (1.0 - haze);
    // A setting sun lights the low sky on its side, warm, for a good way round.
    colour += sunHue * (lowSun * (1.0 - uNight) * 0.6 * exp2(2.5 * l) * pow(1.0 - clamp(dir.y, 0.0, 1.0), 1.5));
    // Soft clouds on a far layer, drifting on the wind: lit white by day, a
    // dim grey veil over the stars by night, thinning towards the horizon.
    if (dir.y > 0.0) {
        vec2 p = dir.xz / (dir.y + 0.12) * 1.6 + uTime * vec2(0.011, 0.004);
        float c = clouds(p);
        float cover = smoothstep(0.5, 0.78, c) * smoothstep(0.0, 0.3, dir.y);
        float lit = 0.82 + 0.18 * smoothstep(0.4, 1.0, d) - 0.2 * smoothstep(0.6, 0.9, c);
        vec3 cloud = mix(vec3(lit) * mix(vec3(1.0), vec3(1.0, 0.97, 0.92), 0.5), vec3(0.08, 0.09, 0.12), uNight);
        // Under a setting sun: glowing in its colour towards it, dusky mauve away from it.
        cloud = mix(cloud, mix(vec3(0.42, 0.36, 0.46) * lit, sunHue * 1.05, 0.25 + 0.75 * d * d * max(d, 0.0)),
                    lowSun * (1.0 - uNight));
        // Overcast: the layer closes into a grey roof.
        cover = mix(cover, 0.6 + 0.4 * cover, haze * smoothstep(0.0, 0.3, dir.y));
        cloud *= 1.0 - 0.18 * haze;
        colour = mix(colour, cloud, cover * mix(0.85, 0.55, uNight));
    }
    // The disc in front of the clouds' thin edges: the white sun by day, a
    // pale, mottled moon by night, a little more than a degree across.
    float disc = smoothstep(0.99965, 0.99978, d) * (1.0 - haze);
    if (disc > 0.0) {
        vec3 side = normalize(cross(-uLightDirection, vec3(0.0, 1.0, 0.0)) + vec3(1e-4));
        vec2 face = vec2(dot(dir, side), dot(dir, cross(side, -uLightDirection))) * 900.0;
        vec3 moon = vec3(0.82, 0.86, 0.95) * (0.82 + 0.2 * noise(face * 0.25 + 3.0));
        colour = mix(colour, mix(light * 3.0 + vec3(0.4), moon, uNight), disc);
    }
    if (uFog > 0.5)
        colour = mix(colour, nightShift(uFogColor),
                     max(1.0 - smoothstep(0.0, 0.22, dir.y), haze * (0.5 + 0.5 * (1.0 - clamp(dir.y, 0.0, 1.0)))));
    fragColor = vec4(colour, 1.0);
}
)";

// Particles: quads built on the CPU, premultiplied colour, one pass for
// alpha and additive alike (additive ones carry no coverage).
const char* const kParticleVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aCorner;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aShape; // shape, seed
uniform mat4 uViewProjection;
uniform vec3 uCameraPosition;
uniform float uFog;
uniform vec2 uFogRange;
out vec2 vCorner;
out vec4 vColor;
out vec2 vShape;
out float vFog;
void main() {
    vCorner = aCorner;
    vColor = aColor;
    vShape = aShape;
    float d = length(aPosition - uCameraPosition);
    vFog = uFog > 0.5 ? clamp((d - uFogRange.x) / max(uFogRange.y - uFogRange.x, 0.001), 0.0, 1.0) : 0.0;
    gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

const char* const kParticleFragment = R"(
in vec2 vCorner;
in vec4 vColor;
in vec2 vShape;
in float vFog;
uniform vec3 uFogColor;
out vec4 fragColor;
void main() {
    float r = length(vCorner);
    int shape = int(vShape.x + 0.5);
    float s = vShape.y * 6.2831853;
    float mask;
    if (shape == 1) {
        // A cloud: a soft disc with lumps that differ per particle.
        float a = atan(vCorner.y, vCorner.x);
        float lumps = 0.12 * sin(a * 3.0 + s) + 0.08 * sin(a * 5.0 - s * 2.0) + 0.05 * sin(a * 9.0 + s * 3.0);
        float inner = 0.85 + 0.15 * sin(vCorner.x * 7.0 + s) * sin(vCorner.y * 6.0 - s);
        mask = (1.0 - smoothstep(0.35, 1.0 + lumps, r + lumps * 0.5)) * inner;
    } else if (shape == 2) {
        // A streak: thin across, brightest at the head.
        float across = 1.0 - smoothstep(0.0, 1.0, abs(vCorner.x));
        mask = across * across * smoothstep(-1.0, 0.6, vCorner.y);
    } else if (shape == 3) {
        // A flash: a hot core and a few rays.
        float a = atan(vCorner.y, vCorner.x);
        float rays = pow(abs(cos(a * 2.5 + s)), 8.0) * (1.0 - smoothstep(0.2, 1.0, r));
        mask = max(1.0 - smoothstep(0.0, 0.45, r), rays * 0.9);
    } else if (shape == 4) {
        // A mark: a dark hole and a scorched rim that fades out.
        mask = 1.0 - smoothstep(0.35, 1.0, r);
        mask = max(mask * 0.55, 1.0 - smoothstep(0.3, 0.42, r));
    } else {
        mask = 1.0 - smoothstep(0.2, 1.0, r);
    }
    vec4 c = vColor * clamp(mask, 0.0, 1.0);
    // Fog hides both: light fades, smoke takes the fog's colour.
    c.rgb = mix(c.rgb, uFogColor * c.a, vFog);
    fragColor = c;
}
)";

struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    mutable GLuint instancedVao = 0; // the same buffers with per-instance matrices; made on first batch
    // Each level of detail's ranges, one a slot, and its deviation in metres
    // (mesh/lod.h); empty for a skinned model, which has one level.
    std::array<std::vector<Submesh>, mesh::kLodLevels> lod;
    std::array<float, mesh::kLodLevels> lodError{};
};

// Instanced matrices start at attribute 5 (above the skinned ones): a mat4
// in 5..8 and, for the surface, the normal matrix's columns in 9..11.
constexpr GLuint kInstanceAttribute = 5;
// One instance of the surface: the model matrix and the normal matrix, column by column.
struct InstanceRecord {
    float model[16];
    float normal[9];
};
static_assert(sizeof(InstanceRecord) == 25 * sizeof(float), "tightly packed for the attribute pointers");

// The skinning shader's palette: kMaxBones bones of three vec4 rows.
constexpr size_t kBoneRows = mesh::kMaxBones * 3;
static_assert(kBoneRows == 192, "the skinning shader's Bones block holds 192 rows");

// Uniform locations of one program, looked up once.
struct Uniforms {
    GLint model, viewProjection, normalMatrix, tiling, color, texture, hasTexture, worldUv, unlit, specular,
        inverseViewProjection, time;
    LightUniforms light;
    ShadowUniforms shadow;
    void find(GLuint p) {
        auto at = [p](const char* n) { return glGetUniformLocation(p, n); };
        model = at("uModel");
        viewProjection = at("uViewProjection");
        normalMatrix = at("uNormalMatrix");
        tiling = at("uTiling");
        color = at("uColor");
        texture = at("uTexture");
        hasTexture = at("uHasTexture");
        worldUv = at("uWorldUv");
        unlit = at("uUnlit");
        specular = at("uSpecular");
        inverseViewProjection = at("uInverseViewProjection");
        light.find(p);
        shadow.find(p);
        time = at("uTime");
    }
};

struct DrawItem {
    const GpuMesh* gpu;
    const Submesh* sub;
    const Material* material;
    const DrawList::Entry* entry; // its world matrices
    const math::Vec4* tint;       // colour multiplier, or null
    int paletteSlot;              // the skinned model's palette in the bone buffer; -1: not skinned
    uint32_t materialOrder;       // the material's place in the library, for grouping
    uint32_t sequence;            // gathering order, to break ties the same way every run
    float distance;               // from the camera, for blending order
    uint32_t group;               // the first sequence of its batch (its own when it draws alone)
    bool batchable;               // may share an instanced call with its group
};

// A shadow caster's run of submeshes next to each other in the index buffer:
// depth needs no material, so they go in one call.
struct CasterItem {
    const GpuMesh* gpu;
    const DrawList::Entry* entry;
    uint32_t firstIndex, indexCount;
    uint32_t group; // the first caster of its batch
};

// What must match for two draws to share one instanced call.
struct BatchKey {
    const void* mesh;
    const void* part;     // the submesh, or the first index of a caster's run
    const void* material; // null in the shadow pass
    uint32_t extra;       // mirrored; a caster run's index count
    bool operator==(const BatchKey&) const = default;
};
struct BatchKeyHash {
    size_t operator()(const BatchKey& k) const {
        size_t h = std::hash<const void*>()(k.mesh);
        for (size_t v : {std::hash<const void*>()(k.part), std::hash<const void*>()(k.material), size_t{k.extra}})
            h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    }
};

// A run of sorted draws that goes as one call (count 1: drawn alone, no instance data).
struct Batch {
    size_t begin, count;
    size_t firstInstance; // in this pass's instance buffer
};

// The surface attributes of the bound vertex array, from the bound buffer of
// interleaved vertices: position, normal and uv, eight floats each.
void pointSurfaceAttributes() {
    const GLsizei stride = 8 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
}

GLuint compile(GLenum type, const char* body, std::string& error) {
    GLuint s = glCreateShader(type);
    const char* parts[2] = {kGlslVersionLine, body};
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

GLuint linkProgram(const char* vertex, const char* fragment, const char* what) {
    std::string error;
    GLuint vs = compile(GL_VERTEX_SHADER, vertex, error);
    GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fragment, error) : 0;
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        core::log::error(std::string("render: the ") + what + " shader does not compile: " + error);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        core::log::error(std::string("render: the ") + what + " shader does not link: " + log);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}


// A point light chosen for a view.
struct PointLight {
    Vec3 position;
    float range;
    Vec3 color; // times intensity
    float score;
};

struct Renderer::Impl {
    GLuint meshProgram = 0, skyProgram = 0, skinnedProgram = 0, emptyVao = 0;
    Uniforms mesh{}, sky{}, skin{};
    GLuint particleProgram = 0, particleVao = 0, particleVbo = 0, particleIbo = 0;
    Uniforms particle{};
    size_t particleQuadsIndexed = 0;              // quads the index buffer covers
    std::vector<ParticleVertex> particleVertices; // kept between frames
    std::vector<PointLight> pointLights;
    std::unordered_map<const Mesh*, GpuMesh> gpuMeshes;
    // One GPU mesh per model, shared by every soldier drawing it; the model is
    // held so its address stays its own.
    std::unordered_map<const mesh::SkinnedModel*, std::pair<std::shared_ptr<const mesh::SkinnedModel>, GpuMesh>>
        skinnedMeshes;
    GLuint boneBuffer = 0;
    size_t paletteStride = 0;              // vec4s from one palette to the next (offset alignment kept)
    std::vector<math::Vec4> boneStaging;   // this draw's palettes, kept between frames
    size_t palettes = 0, uploadedPalettes = 0;
    uint64_t drawSerial = 0;
    std::map<std::string, GLuint, std::less<>> textures;    // 0: could not be made (logged once)
    std::map<std::string, GLuint, std::less<>> skyTextures; // the same without mipmaps
    Stats stats;
    bool glErrorReported = false;
    // The world's target below full resolution: made on first use, resized with the size.
    struct Offscreen {
        GLuint fbo = 0, colour = 0, depth = 0;
        int width = 0, height = 0;
        bool broken = false; // the driver refused it (logged once): drawn at full size
    } offscreen;
    std::vector<DrawItem> opaque, blended; // kept between frames: no allocation once warm
    TerrainDraw terrain; // the ground's chunks and shader
    // Instanced drawing: renderers of one mesh and material per submesh share
    // a call. The matrices of each pass go up in one buffer per frame.
    GLuint instancedProgram = 0;
    Uniforms inst{};
    GLuint surfaceInstances = 0, casterInstances = 0; // instance buffers of the main and the shadow pass
    std::vector<InstanceRecord> surfaceRecords;
    std::vector<Mat4> casterRecords;
    std::vector<Batch> batches;
    std::vector<CasterItem> casters;
    std::unordered_map<BatchKey, uint32_t, BatchKeyHash> groups;
    std::vector<Frustum> views; // this draw's cameras' views out to the shadow distance
    bool instancing = true;
    bool culling = true;
    bool lodOn = true;
    // The coarsest level of `g` whose deviation, at the entry's scale, the
    // distance from `eye` to its box hides: about a pixel, as the terrain's,
    // through a lens of `fieldOfView` degrees (a scope sees far meshes whole).
    int lodFor(const GpuMesh& g, const DrawList::Entry& e, const Vec3& eye, float fieldOfView) const {
        if (!lodOn || g.lod[0].empty()) return 0;
        const float scale = std::max({glm::length(Vec3(e.model[0])), glm::length(Vec3(e.model[1])),
                                      glm::length(Vec3(e.model[2]))});
        const float hidden = e.box.distanceTo(eye) * Renderer::kLodError * Renderer::lodDistanceScale(fieldOfView);
        int k = mesh::kLodLevels - 1;
        while (k > 0 && g.lodError[static_cast<size_t>(k)] * scale > hidden)
            --k;
        return k;
    }
    bool passTiming = false;
    std::chrono::steady_clock::time_point passStart;
    // With pass timing on: waits for the GL and adds the time since the last mark to `into`.
    void passDone(double* into) {
        if (!passTiming) return;
        glFinish();
        const auto now = std::chrono::steady_clock::now();
        if (into) *into += std::chrono::duration<double, std::milli>(now - passStart).count();
        passStart = now;
    }
    // The transforms of this draw's cameras: what rides on one (the view model) is drawn alone.
    std::vector<const core::Transform*> cameraTransforms;
    // The sun's shadow map: one depth texture, fitted each draw to the main
    // camera's view out to kShadowDistance.
    struct Shadow {
        GLuint fbo = 0, depth = 0, program = 0, skinnedProgram = 0, instancedProgram = 0;
        GLint model = -1, viewProjection = -1, skinModel = -1, skinViewProjection = -1, instViewProjection = -1;
        bool enabled = true;
        bool tried = false, broken = false; // made on first use; broken: refused (logged once)
        bool valid = false;                 // this draw has a map
        Mat4 matrix{1.0f};                  // world to map space, 0..1 on each axis
        Vec3 eye{0.0f};
        float offset = 0.0f; // the receivers' normal offset, metres
    } shadow;
    std::vector<const SkinnedMeshRenderer*> skinnedCasters;
    std::vector<const DrawList::Entry*> skinnedCasterEntries;

    // A frustum that holds everything: culling off.
    static Frustum everything() {
        Frustum f;
        for (Vec4& p : f.planes)
            p = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
        return f;
    }

    // `g`'s vertex array for instanced calls, made on first use: its own
    // buffers, and the instance attributes (pointed at each batch's records).
    GLuint instancedVao(const GpuMesh& g) {
        if (g.instancedVao) return g.instancedVao;
        glGenVertexArrays(1, &g.instancedVao);
        glBindVertexArray(g.instancedVao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        pointSurfaceAttributes();
        for (GLuint a = kInstanceAttribute; a < kInstanceAttribute + 7; ++a)
            glVertexAttribDivisor(a, 1);
        return g.instancedVao;
    }

    // Points the bound vertex array's instance attributes at `buffer` from
    // record `first`: the surface's records carry the normal matrix, the
    // casters' only the model.
    static void pointInstances(GLuint buffer, size_t first, bool surface) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        const size_t stride = surface ? sizeof(InstanceRecord) : sizeof(Mat4);
        const size_t base = first * stride;
        auto at = [](size_t bytes) { return reinterpret_cast<void*>(bytes); };
        for (GLuint c = 0; c < 4; ++c) {
            glEnableVertexAttribArray(kInstanceAttribute + c);
            glVertexAttribPointer(kInstanceAttribute + c, 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                                  at(base + c * 4 * sizeof(float)));
        }
        for (GLuint c = 0; c < 3; ++c) {
            const GLuint a = kInstanceAttribute + 4 + c;
            if (!surface) {
                glDisableVertexAttribArray(a);
                continue;
            }
            glEnableVertexAttribArray(a);
            glVertexAttribPointer(a, 3, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                                  at(base + offsetof(InstanceRecord, normal) + c * 3 * sizeof(float)));
        }
    }

    // The same key gets the first member's place as its group, so members
    // sort together and groups keep list order: the same draw every run.
    uint32_t groupOf(const BatchKey& key, uint32_t first) { return groups.try_emplace(key, first).first->second; }

    // Cuts `count` sorted items into runs that share `same(a, b)`; a run of
    // two or more takes its instance records from `stage(i)`, in order.
    template <class Same, class Stage> void cutBatches(size_t count, Same&& same, Stage&& stage) {
        batches.clear();
        size_t records = 0;
        for (size_t i = 0; i < count;) {
            size_t j = i + 1;
            while (j < count && same(i, j))
                ++j;
            Batch b{i, j - i, records};
            if (b.count > 1) {
                for (size_t k = i; k < j; ++k)
                    stage(k);
                records += b.count;
            }
            batches.push_back(b);
            i = j;
        }
    }

    // The casters gathered for instancing: grouped by mesh and run, one call per group.
    void drawCasters(const Mat4& lightViewProjection) {
        Shadow& sh = shadow;
        groups.clear();
        for (size_t i = 0; i < casters.size(); ++i) {
            const CasterItem& c = casters[i];
            casters[i].group = groupOf(
                BatchKey{c.gpu, reinterpret_cast<const void*>(static_cast<uintptr_t>(c.firstIndex)), nullptr,
                         c.indexCount},
                static_cast<uint32_t>(i));
        }
        std::stable_sort(casters.begin(), casters.end(),
                         [](const CasterItem& a, const CasterItem& b) { return a.group < b.group; });
        casterRecords.clear();
        cutBatches(
            casters.size(), [&](size_t a, size_t b) { return casters[a].group == casters[b].group; },
            [&](size_t k) { casterRecords.push_back(casters[k].entry->model); });
        if (!casterRecords.empty()) {
            if (!casterInstances) glGenBuffers(1, &casterInstances);
            glBindBuffer(GL_ARRAY_BUFFER, casterInstances);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(casterRecords.size() * sizeof(Mat4)),
                         casterRecords.data(), GL_STREAM_DRAW);
            glUseProgram(sh.instancedProgram);
            glUniformMatrix4fv(sh.instViewProjection, 1, GL_FALSE, &lightViewProjection[0][0]);
        }
        GLuint program = sh.instancedProgram;
        for (const Batch& b : batches) {
            const CasterItem& c = casters[b.begin];
            const void* first = reinterpret_cast<void*>(static_cast<uintptr_t>(c.firstIndex) * sizeof(uint32_t));
            if (b.count == 1) {
                if (program != sh.program) glUseProgram(program = sh.program);
                glUniformMatrix4fv(sh.model, 1, GL_FALSE, &c.entry->model[0][0]);
                glBindVertexArray(c.gpu->vao);
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.indexCount), GL_UNSIGNED_INT, first);
            } else {
                if (program != sh.instancedProgram) glUseProgram(program = sh.instancedProgram);
                glBindVertexArray(instancedVao(*c.gpu));
                pointInstances(casterInstances, b.firstInstance, false);
                glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(c.indexCount), GL_UNSIGNED_INT, first,
                                        static_cast<GLsizei>(b.count));
                ++stats.instancedBatches;
                stats.instances += static_cast<int>(b.count);
            }
            ++stats.drawCalls;
            ++stats.shadowDrawCalls;
        }
    }

    bool makeShadow() {
        Shadow& sh = shadow;
        if (sh.tried) return !sh.broken;
        sh.tried = true;
        sh.broken = true;
        sh.program = linkProgram((std::string(kOneRendererMatrices) + kDepthVertexBody).c_str(), kDepthFragment, "shadow depth");
        if (!sh.program) return false;
        sh.model = glGetUniformLocation(sh.program, "uModel");
        sh.viewProjection = glGetUniformLocation(sh.program, "uViewProjection");
        // Without it, casters go one by one.
        sh.instancedProgram =
            linkProgram((std::string(kInstanceMatrices) + kDepthVertexBody).c_str(), kDepthFragment, "instanced shadow depth");
        if (sh.instancedProgram)
            sh.instViewProjection = glGetUniformLocation(sh.instancedProgram, "uViewProjection");
        // Without the skinned one, soldiers cast no shadow; the rest still does.
        sh.skinnedProgram = linkProgram((std::string(kSkinningGlsl) + kSkinnedDepthVertex).c_str(), kDepthFragment, "skinned shadow depth");
        if (sh.skinnedProgram) {
            const GLuint block = glGetUniformBlockIndex(sh.skinnedProgram, "Bones");
            if (block != GL_INVALID_INDEX) glUniformBlockBinding(sh.skinnedProgram, block, 0);
            sh.skinModel = glGetUniformLocation(sh.skinnedProgram, "uModel");
            sh.skinViewProjection = glGetUniformLocation(sh.skinnedProgram, "uViewProjection");
        }
        glGenTextures(1, &sh.depth);
        glBindTexture(GL_TEXTURE_2D, sh.depth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, Renderer::kShadowMapSize, Renderer::kShadowMapSize, 0,
                     GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &sh.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, sh.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, sh.depth, 0);
        const GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            core::log::error("render: the driver refuses the shadow map; the world is drawn without shadows");
            return false;
        }
        sh.broken = false;
        return true;
    }

    // Whether `r` rides on the camera (the first-person gun and hands): those
    // would throw huge shadows from next to the eye, so they cast none.
    static bool onCamera(const MeshRenderer& r, const core::Transform* camera) {
        for (const core::Transform* t = &r.transform(); t; t = t->parent())
            if (t == camera) return true;
        return false;
    }

    // Renders the shadow map for this draw from the scene's sun, fitted to
    // `cam`'s view; leaves shadow.valid false when there is nothing to cast.
    void drawShadowMap(core::World& world, Camera& cam, float aspect, const std::vector<Camera*>& cameras) {
        Shadow& sh = shadow;
        sh.valid = false;
        if (!sh.enabled) return;
        Light* sun = mainLight(world);
        if (!sun || !(sun->intensity > 0.0f)) return;
        Vec3 dir = sun->direction();
        if (!(glm::dot(dir, dir) > 1e-8f)) return;
        dir = glm::normalize(dir);
        GLint drawFbo = 0, readFbo = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
        const bool made = makeShadow();
        if (!made) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo));
            glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo));
            return;
        }

        // A sphere round the view out to the shadow distance: its size does
        // not change as the camera turns, so with the centre snapped to whole
        // texels the edges stay put as the camera moves.
        const float nearD = cam.nearClip;
        const float farD = std::max(nearD + 1.0f, std::min(Renderer::kShadowDistance, cam.farClip));
        const float ty = std::tan(glm::radians(cam.fieldOfView) * 0.5f), tx = ty * aspect;
        const float k2 = tx * tx + ty * ty;
        const float along = std::min(farD, 0.5f * (farD + nearD) * (1.0f + k2));
        const float radius = std::max(std::hypot(farD - along, farD * std::sqrt(k2)),
                                      std::hypot(along - nearD, nearD * std::sqrt(k2)));
        const core::Transform& ct = cam.transform();
        const Vec3 eye = ct.position();
        const Vec3 centre = eye + ct.forward() * along;
        const Vec3 up = std::abs(dir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
        const Mat4 turn = glm::lookAt(Vec3(0.0f), dir, up);
        Vec3 c = Vec3(turn * Vec4(centre, 1.0f));
        const float texel = 2.0f * radius / static_cast<float>(Renderer::kShadowMapSize);
        c.x = std::floor(c.x / texel) * texel;
        c.y = std::floor(c.y / texel) * texel;
        // Casters up to this far towards the sun still throw into the view (hills, tall trees).
        constexpr float kTowardsSun = 150.0f;
        const Mat4 projection = glm::ortho(c.x - radius, c.x + radius, c.y - radius, c.y + radius,
                                           -c.z - radius - kTowardsSun, -c.z + radius);
        const Mat4 lightViewProjection = projection * turn;
        const Mat4 toMap = glm::translate(Mat4(1.0f), Vec3(0.5f)) * glm::scale(Mat4(1.0f), Vec3(0.5f));
        sh.matrix = toMap * lightViewProjection;
        sh.eye = eye;
        sh.offset = texel * 1.5f;
        const Frustum lightFrustum = culling ? Frustum::fromMatrix(lightViewProjection) : everything();
        // Much of the map lies behind or beside the view. A caster shades
        // something seen only if its box, swept away from the sun down to the
        // lowest surface in the map, meets a camera's view within the shadow
        // distance; widened by a few texels for the receivers' filter taps and
        // normal offset. Below that surface the view holds nothing to shade.
        views.clear();
        for (const Camera* other : cameras) {
            const float reach = std::min(Renderer::kShadowDistance, other->farClip);
            views.push_back(Frustum::fromMatrix(
                perspective(other->fieldOfView, aspect, other->nearClip, std::max(other->nearClip + 1.0f, reach)) *
                other->viewMatrix()));
        }
        const float mapDepth = 2.0f * radius + kTowardsSun;
        const float margin = 4.0f * texel;
        float floor = std::numeric_limits<float>::infinity();
        if (culling && dir.y < -0.05f) {
            DrawList::of(world).forEach([&](const DrawList::Entry& e) {
                if (e.renderer->isActiveAndEnabled() && lightFrustum.intersects(e.box))
                    floor = std::min(floor, e.box.min.y);
            });
            for (const TerrainRenderer* t : world.findComponents<TerrainRenderer>()) {
                if (!t->isActiveAndEnabled()) continue;
                const std::shared_ptr<const mesh::Heightmap> map = t->heightmap();
                if (!map || map->empty()) continue;
                Bounds ground;
                ground.encapsulate(Vec3(map->origin.x, map->minHeight, map->origin.y));
                ground.encapsulate(Vec3(map->extent().x, map->maxHeight, map->extent().y));
                floor = std::min(floor, ground.transformed(t->transform().localToWorld()).min.y);
            }
        }
        auto shadesView = [&](const Bounds& box) {
            if (!culling) return true;
            // A low sun, or nothing under the caster: swept through the whole map.
            const float drop = box.max.y - floor; // its top throws furthest
            const Vec3 sweep = dir * (std::isfinite(drop) ? std::clamp(drop / -dir.y, 0.0f, mapDepth) : mapDepth);
            for (const Frustum& f : views) {
                bool outside = false;
                for (const Vec4& p : f.planes) {
                    const Vec3 n(p);
                    const Vec3 corner(n.x >= 0 ? box.max.x : box.min.x, n.y >= 0 ? box.max.y : box.min.y,
                                      n.z >= 0 ? box.max.z : box.min.z);
                    const float reach = p.w + margin * (std::abs(n.x) + std::abs(n.y) + std::abs(n.z));
                    if (glm::dot(n, corner) + reach < 0 && glm::dot(n, corner + sweep) + reach < 0) {
                        outside = true;
                        break;
                    }
                }
                if (!outside) return true;
            }
            return false;
        };

        glBindFramebuffer(GL_FRAMEBUFFER, sh.fbo);
        glViewport(0, 0, Renderer::kShadowMapSize, Renderer::kShadowMapSize);
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        // Both faces: thin walls and single-sided planes cast too.
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 2.0f);
        glUseProgram(sh.program);
        glUniformMatrix4fv(sh.viewProjection, 1, GL_FALSE, &lightViewProjection[0][0]);

        MaterialLibrary& lib = materials();
        const uint32_t mask = static_cast<uint32_t>(cam.cullingMask);
        skinnedCasters.clear();
        skinnedCasterEntries.clear();
        auto drawRanges = [&](const MeshRenderer& r, const std::vector<Submesh>& ranges) {
            for (size_t i = 0; i < ranges.size(); ++i) {
                const Submesh& sub = ranges[i];
                if (sub.indexCount == 0) continue;
                const Material& mat = lib.resolve(r.materialName(i));
                if (mat.transparent || mat.unlit) continue; // glass, flashes and glows cast nothing
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(sub.indexCount), GL_UNSIGNED_INT,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(sub.firstIndex) * sizeof(uint32_t)));
                ++stats.drawCalls;
                ++stats.shadowDrawCalls;
            }
        };
        const bool batching = instancing && sh.instancedProgram;
        casters.clear();
        DrawList::of(world).forEach([&](const DrawList::Entry& e) {
            const MeshRenderer& r = *e.renderer;
            if (!e.mesh || !r.castShadows || !r.isActiveAndEnabled()) return;
            const int layer = r.object().layer;
            if (layer < 0 || layer > 31 || !(mask & (1u << layer))) return;
            if (!lightFrustum.intersects(e.box) || !shadesView(e.box) || onCamera(r, &ct)) return;
            ++stats.shadowCasters;
            const SkinnedMeshRenderer* skinned = r.skinned();
            if (skinned && skinned->model_ && &skinned->model_->mesh == e.mesh && sh.skinnedProgram &&
                skinnedProgram) {
                skinnedCasters.push_back(skinned);
                skinnedCasterEntries.push_back(&e);
                return;
            }
            const GpuMesh& gpu = upload(*e.mesh);
            // The level the view draws it at, so what casts is what is seen.
            const std::vector<Submesh>& ranges = gpu.lod[static_cast<size_t>(lodFor(gpu, e, eye, cam.fieldOfView))];
            if (!batching || skinned) {
                glUniformMatrix4fv(sh.model, 1, GL_FALSE, &e.model[0][0]);
                glBindVertexArray(gpu.vao);
                drawRanges(r, ranges);
                return;
            }
            // Casting submeshes that follow each other in the index buffer make one run.
            const size_t before = casters.size();
            for (size_t i = 0; i < ranges.size(); ++i) {
                const Submesh& sub = ranges[i];
                if (sub.indexCount == 0) continue;
                const Material& mat = lib.resolve(r.materialName(i));
                if (mat.transparent || mat.unlit) continue;
                if (casters.size() > before && casters.back().firstIndex + casters.back().indexCount == sub.firstIndex)
                    casters.back().indexCount += sub.indexCount;
                else
                    casters.push_back(CasterItem{&gpu, &e, sub.firstIndex, sub.indexCount, 0});
            }
        });
        if (!casters.empty()) drawCasters(lightViewProjection);
        passDone(&stats.passMs.shadowMeshes);
        if (!skinnedCasters.empty()) {
            std::vector<int> slots;
            slots.reserve(skinnedCasters.size());
            for (const SkinnedMeshRenderer* r : skinnedCasters)
                slots.push_back(stagePalette(*r));
            uploadPalettes();
            glUseProgram(sh.skinnedProgram);
            glUniformMatrix4fv(sh.skinViewProjection, 1, GL_FALSE, &lightViewProjection[0][0]);
            for (size_t i = 0; i < skinnedCasters.size(); ++i) {
                glBindBufferRange(GL_UNIFORM_BUFFER, 0, boneBuffer,
                                  static_cast<GLintptr>(static_cast<size_t>(slots[i]) * paletteStride * sizeof(Vec4)),
                                  static_cast<GLsizeiptr>(kBoneRows * sizeof(Vec4)));
                glUniformMatrix4fv(sh.skinModel, 1, GL_FALSE, &skinnedCasterEntries[i]->model[0][0]);
                glBindVertexArray(uploadSkinned(skinnedCasters[i]->model_).vao);
                drawRanges(*skinnedCasters[i], skinnedCasterEntries[i]->mesh->submeshes);
            }
        }
        passDone(&stats.passMs.shadowSkinned);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo));
        sh.valid = true;
    }

    // The palettes staged so far this draw go up in one upload.
    void uploadPalettes() {
        if (palettes <= uploadedPalettes) return;
        glBindBuffer(GL_UNIFORM_BUFFER, boneBuffer);
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(boneStaging.size() * sizeof(Vec4)), boneStaging.data(),
                     GL_STREAM_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
        uploadedPalettes = palettes;
    }

    ~Impl() {
        auto drop = [](GpuMesh& g) {
            glDeleteBuffers(1, &g.vbo);
            glDeleteBuffers(1, &g.ibo);
            glDeleteVertexArrays(1, &g.vao);
            if (g.instancedVao) glDeleteVertexArrays(1, &g.instancedVao);
        };
        for (auto& [m, g] : gpuMeshes)
            drop(g);
        for (auto& [m, g] : skinnedMeshes)
            drop(g.second);
        if (boneBuffer) glDeleteBuffers(1, &boneBuffer);
        if (skinnedProgram) glDeleteProgram(skinnedProgram);
        for (auto* cache : {&textures, &skyTextures})
            for (auto& [n, t] : *cache)
                if (t) glDeleteTextures(1, &t);
        if (emptyVao) glDeleteVertexArrays(1, &emptyVao);
        if (meshProgram) glDeleteProgram(meshProgram);
        if (skyProgram) glDeleteProgram(skyProgram);
        if (particleProgram) glDeleteProgram(particleProgram);
        if (particleVbo) glDeleteBuffers(1, &particleVbo);
        if (particleIbo) glDeleteBuffers(1, &particleIbo);
        if (particleVao) glDeleteVertexArrays(1, &particleVao);
        if (offscreen.fbo) glDeleteFramebuffers(1, &offscreen.fbo);
        if (offscreen.colour) glDeleteRenderbuffers(1, &offscreen.colour);
        if (offscreen.depth) glDeleteRenderbuffers(1, &offscreen.depth);
        if (shadow.fbo) glDeleteFramebuffers(1, &shadow.fbo);
        if (shadow.depth) glDeleteTextures(1, &shadow.depth);
        if (shadow.program) glDeleteProgram(shadow.program);
        if (shadow.skinnedProgram) glDeleteProgram(shadow.skinnedProgram);
        if (shadow.instancedProgram) glDeleteProgram(shadow.instancedProgram);
        if (instancedProgram) glDeleteProgram(instancedProgram);
        for (GLuint b : {surfaceInstances, casterInstances})
            if (b) glDeleteBuffers(1, &b);
    }

    // The offscreen target at w x h, bound for drawing; false (logged once) when the driver refuses it.
    bool bindOffscreen(int w, int h) {
        Offscreen& o = offscreen;
        if (o.broken) return false;
        if (!o.fbo) {
            glGenFramebuffers(1, &o.fbo);
            glGenRenderbuffers(1, &o.colour);
            glGenRenderbuffers(1, &o.depth);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, o.fbo);
        if (o.width != w || o.height != h) {
            glBindRenderbuffer(GL_RENDERBUFFER, o.colour);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
            glBindRenderbuffer(GL_RENDERBUFFER, o.depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, o.colour);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, o.depth);
            o.width = w;
            o.height = h;
            ++stats.targetResizes;
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                o.broken = true;
                core::log::error("render: the driver refuses a " + std::to_string(w) + "x" + std::to_string(h) +
                                 " offscreen target; the world is drawn at full resolution");
                return false;
            }
        }
        return true;
    }

    // The particles of `world` seen by this view, in one draw call.
    void drawParticles(core::World& world, const Mat4& view, const Mat4& viewProjection, const SceneLighting& scene,
                       Vec3 fogColor) {
        const ParticleSystem* ps = ParticleSystem::of(world);
        if (!ps || ps->liveCount() == 0 || !particleProgram) return;
        const Mat4 toWorld = glm::inverse(view);
        const Vec3 eye(toWorld[3]);
        // The view's own axes (the shake included): rows of its rotation, z mirrored.
        const Vec3 right(view[0][0], view[1][0], view[2][0]);
        const Vec3 up(view[0][1], view[1][1], view[2][1]);
        const size_t quads = ps->buildVertices(eye, right, up, particleVertices);
        if (quads == 0) return;
        glBindVertexArray(particleVao);
        if (quads > particleQuadsIndexed) {
            // Grows in steps, so a busy fight rebuilds the index buffer rarely.
            size_t want = std::max<size_t>(1024, particleQuadsIndexed * 2);
            while (want < quads)
                want *= 2;
            std::vector<uint32_t> idx(want * 6);
            for (size_t q = 0; q < want; ++q) {
                const uint32_t b = static_cast<uint32_t>(q * 4);
                const uint32_t six[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
                std::copy(six, six + 6, &idx[q * 6]);
            }
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, particleIbo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)), idx.data(),
                         GL_STATIC_DRAW);
            particleQuadsIndexed = want;
        }
        glBindBuffer(GL_ARRAY_BUFFER, particleVbo);
        // A fresh store each frame: the driver never waits for last frame's draw.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(particleVertices.size() * sizeof(ParticleVertex)),
                     particleVertices.data(), GL_STREAM_DRAW);
        glUseProgram(particleProgram);
        glUniformMatrix4fv(particle.viewProjection, 1, GL_FALSE, &viewProjection[0][0]);
        glUniform3f(particle.light.eye, eye.x, eye.y, eye.z);
        glUniform1f(particle.light.fog, scene.fog ? 1.0f : 0.0f);
        glUniform3f(particle.light.fogColor, fogColor.r, fogColor.g, fogColor.b); // the haze as the scene's light shows it
        glUniform2f(particle.light.fogRange, scene.fogStart, scene.fogEnd);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_INT, nullptr);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        ++stats.drawCalls;
        stats.particles += static_cast<int>(quads);
    }

    // The sun (as mainLight() finds it), and the point lights and flashes
    // that light this view: the strongest for their distance from the eye,
    // at most Light::kMaxPointLights.
    Light* gatherLights(core::World& world, Vec3 eye) {
        Light* sun = nullptr;
        pointLights.clear();
        auto consider = [&](Vec3 at, float range, Vec3 colour) {
            if (!(range > 0)) return;
            const float d = glm::length(at - eye);
            if (d > range * 4.0f) return; // too far to light anything near the view
            const float strength = std::max({colour.r, colour.g, colour.b});
            pointLights.push_back(PointLight{at, range, colour, strength * range / (1.0f + d)});
        };
        for (Light* l : world.findComponents<Light>()) {
            if (!l->isActiveAndEnabled()) continue;
            if (l->type == Light::Type::Directional && !sun) sun = l;
            if (l->type == Light::Type::Point)
                consider(l->transform().position(), l->range, Vec3(l->color) * std::max(l->intensity, 0.0f));
        }
        if (const ParticleSystem* ps = ParticleSystem::of(world))
            for (const Flash& f : ps->flashes())
                consider(f.position, f.range, f.color * f.intensityNow());
        std::stable_sort(pointLights.begin(), pointLights.end(),
                         [](const PointLight& a, const PointLight& b) { return a.score > b.score; });
        if (pointLights.size() > static_cast<size_t>(Light::kMaxPointLights))
            pointLights.resize(static_cast<size_t>(Light::kMaxPointLights));
        stats.pointLights = static_cast<int>(pointLights.size());
        return sun;
    }

    const GpuMesh& upload(const Mesh& m) {
        auto it = gpuMeshes.find(&m);
        if (it != gpuMeshes.end()) return it->second;
        GpuMesh g;
        // Every level's indices in the one buffer, so a level is a range like
        // a slot; the coarser levels' vertices after the mesh's own.
        mesh::MeshLods lods = mesh::buildLods(m);
        std::vector<float> interleaved;
        interleaved.reserve((m.positions.size() + lods.copies.size()) * 8);
        auto vertex = [&](size_t i) {
            const Vec3 p = m.positions[i], n = m.normals[i];
            const math::Vec2 uv = m.uvs[i];
            interleaved.insert(interleaved.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y});
        };
        for (size_t i = 0; i < m.positions.size(); ++i)
            vertex(i);
        for (const uint32_t i : lods.copies)
            vertex(i);
        glGenVertexArrays(1, &g.vao);
        glBindVertexArray(g.vao);
        glGenBuffers(1, &g.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * sizeof(float)), interleaved.data(),
                     GL_STATIC_DRAW);
        glGenBuffers(1, &g.ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(lods.indices.size() * sizeof(uint32_t)),
                     lods.indices.data(), GL_STATIC_DRAW);
        pointSurfaceAttributes();
        glBindVertexArray(0);
        g.lod = std::move(lods.submeshes);
        g.lodError = lods.error;
        return gpuMeshes.emplace(&m, std::move(g)).first->second;
    }

    const GpuMesh& uploadSkinned(const std::shared_ptr<const mesh::SkinnedModel>& model) {
        auto it = skinnedMeshes.find(model.get());
        if (it != skinnedMeshes.end()) return it->second.second;
        const Mesh& m = model->mesh;
        // Per vertex: position, normal, uv, weights (12 floats), then four byte joints.
        constexpr size_t kStride = 12 * sizeof(float) + 4;
        std::vector<uint8_t> interleaved(m.positions.size() * kStride);
        for (size_t i = 0; i < m.positions.size(); ++i) {
            const Vec3 p = m.positions[i], n = m.normals[i];
            const math::Vec2 uv = m.uvs[i];
            const Vec4 w = model->weights[i];
            const float f[12] = {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y, w.x, w.y, w.z, w.w};
            std::memcpy(&interleaved[i * kStride], f, sizeof f);
            std::memcpy(&interleaved[i * kStride + sizeof f], model->joints[i].data(), 4);
        }
        GpuMesh g;
        glGenVertexArrays(1, &g.vao);
        glBindVertexArray(g.vao);
        glGenBuffers(1, &g.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size()), interleaved.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &g.ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * sizeof(uint32_t)),
                     m.indices.data(), GL_STATIC_DRAW);
        const GLsizei stride = static_cast<GLsizei>(kStride);
        auto at = [](size_t bytes) { return reinterpret_cast<void*>(bytes); };
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, at(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, at(3 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, at(6 * sizeof(float)));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, at(8 * sizeof(float)));
        glEnableVertexAttribArray(4);
        glVertexAttribIPointer(4, 4, GL_UNSIGNED_BYTE, stride, at(12 * sizeof(float)));
        glBindVertexArray(0);
        return skinnedMeshes.emplace(model.get(), std::make_pair(model, g)).first->second.second;
    }

    // The palette slot of `r` in this draw: its pose worked out and staged
    // the first time a camera of this draw sees it, reused by later ones.
    int stagePalette(const SkinnedMeshRenderer& r) {
        if (r.drawSerial_ == drawSerial) return static_cast<int>(r.paletteSlot_);
        const std::vector<Mat4>& palette = r.palette();
        r.drawSerial_ = drawSerial;
        r.paletteSlot_ = palettes++;
        boneStaging.resize(palettes * paletteStride);
        Vec4* rows = &boneStaging[r.paletteSlot_ * paletteStride];
        for (size_t b = 0; b < palette.size() && b < mesh::kMaxBones; ++b)
            for (int row = 0; row < 3; ++row)
                rows[b * 3 + static_cast<size_t>(row)] =
                    Vec4(palette[b][0][row], palette[b][1][row], palette[b][2][row], palette[b][3][row]);
        ++stats.paletteUploads;
        return static_cast<int>(r.paletteSlot_);
    }

    // `name` as a GL texture, made on first use. Skies read only the top
    // level, so theirs get no mipmaps (a third less memory).
    GLuint texture(const std::string& name, const std::filesystem::path& root, bool mipmaps = true) {
        if (name.empty()) return 0;
        auto& cache = mipmaps ? textures : skyTextures;
        if (auto it = cache.find(name); it != cache.end()) return it->second;
        Image img;
        std::string error;
        GLuint t = 0;
        if (!loadTexture(name, root, img, error)) {
            core::log::error("render: " + error + "; drawn without it");
        } else {
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         img.rgba.data());
            if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        cache.emplace(name, t);
        return t;
    }

    void bindMaterial(const Material& m, const std::filesystem::path& root, const Uniforms& u,
                      const Vec4* tint = nullptr) {
        const GLuint t = texture(m.texture, root);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, t);
        glUniform1f(u.hasTexture, t ? 1.0f : 0.0f);
        const Vec4 c = tint ? m.color * *tint : m.color;
        glUniform4f(u.color, c.r, c.g, c.b, c.a);
        glUniform2f(u.tiling, m.tiling.x, m.tiling.y);
        glUniform1f(u.worldUv, m.worldUv ? 1.0f : 0.0f);
        glUniform1f(u.unlit, m.unlit ? 1.0f : 0.0f);
        glUniform1f(u.specular, m.specular);
    }

    void drawItem(const DrawItem& d, const std::filesystem::path& root, GLuint& program) {
        const bool skinned = d.paletteSlot >= 0;
        const GLuint want = skinned ? skinnedProgram : meshProgram;
        if (program != want) glUseProgram(program = want);
        const Uniforms& u = skinned ? skin : mesh;
        if (skinned)
            glBindBufferRange(GL_UNIFORM_BUFFER, 0, boneBuffer,
                              static_cast<GLintptr>(static_cast<size_t>(d.paletteSlot) * paletteStride * sizeof(Vec4)),
                              static_cast<GLsizeiptr>(kBoneRows * sizeof(Vec4)));
        bindMaterial(*d.material, root, u, d.tint);
        glUniformMatrix4fv(u.model, 1, GL_FALSE, &d.entry->model[0][0]);
        glUniformMatrix3fv(u.normalMatrix, 1, GL_FALSE, &d.entry->normalMatrix[0][0]);
        // A mirrored object turns its triangles over.
        glFrontFace(d.entry->mirrored ? GL_CCW : GL_CW);
        glBindVertexArray(d.gpu->vao);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.sub->indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(d.sub->firstIndex) * sizeof(uint32_t)));
        ++stats.drawCalls;
        stats.triangles += d.sub->indexCount / 3;
    }

    // A run of opaque items of one mesh, submesh and material in one instanced call.
    void drawBatch(const Batch& b, const std::filesystem::path& root, GLuint& program) {
        const DrawItem& d = opaque[b.begin];
        if (program != instancedProgram) glUseProgram(program = instancedProgram);
        bindMaterial(*d.material, root, inst);
        glFrontFace(d.entry->mirrored ? GL_CCW : GL_CW);
        glBindVertexArray(instancedVao(*d.gpu));
        pointInstances(surfaceInstances, b.firstInstance, true);
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(d.sub->indexCount), GL_UNSIGNED_INT,
                                reinterpret_cast<void*>(static_cast<uintptr_t>(d.sub->firstIndex) * sizeof(uint32_t)),
                                static_cast<GLsizei>(b.count));
        ++stats.drawCalls;
        ++stats.instancedBatches;
        stats.instances += static_cast<int>(b.count);
        stats.triangles += d.sub->indexCount / 3 * b.count;
    }

    // Whether `r` rides on one of this draw's cameras.
    bool onCamera(const MeshRenderer& r) const {
        for (const core::Transform* t = &r.transform(); t; t = t->parent())
            if (std::find(cameraTransforms.begin(), cameraTransforms.end(), t) != cameraTransforms.end()) return true;
        return false;
    }

    void drawCamera(core::World& world, Camera& cam, int x, int y, int w, int h);
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {
    const std::string surface = std::string(kSurfaceLightGlsl) + kMeshFragment + kSunShadowGlsl;
    impl_->meshProgram = linkProgram((std::string(kOneRendererMatrices) + kMeshVertexBody).c_str(), surface.c_str(), "mesh");
    impl_->skyProgram = linkProgram(kSkyVertex, kSkyFragment, "sky");
    if (impl_->meshProgram) impl_->mesh.find(impl_->meshProgram);
    // Without it, every renderer draws alone as before.
    impl_->instancedProgram =
        linkProgram((std::string(kInstanceMatrices) + kMeshVertexBody).c_str(), surface.c_str(), "instanced mesh");
    if (impl_->instancedProgram) impl_->inst.find(impl_->instancedProgram);
    if (impl_->skyProgram) impl_->sky.find(impl_->skyProgram);
    glGenVertexArrays(1, &impl_->emptyVao);
    // Without the particle shader the world draws as before, with no particles.
    impl_->particleProgram = linkProgram(kParticleVertex, kParticleFragment, "particle");
    if (impl_->particleProgram) {
        impl_->particle.find(impl_->particleProgram);
        glGenVertexArrays(1, &impl_->particleVao);
        glGenBuffers(1, &impl_->particleVbo);
        glGenBuffers(1, &impl_->particleIbo);
        glBindVertexArray(impl_->particleVao);
        glBindBuffer(GL_ARRAY_BUFFER, impl_->particleVbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, impl_->particleIbo);
        const GLsizei stride = sizeof(ParticleVertex);
        auto at = [](size_t bytes) { return reinterpret_cast<void*>(bytes); };
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(ParticleVertex, x)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(ParticleVertex, u)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(ParticleVertex, r)));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(ParticleVertex, shape)));
        glBindVertexArray(0);
    }
    // Without the skinning shader, skinned models draw stiff, in their bind pose.
    impl_->skinnedProgram = linkProgram((std::string(kSkinningGlsl) + kSkinnedVertex).c_str(), surface.c_str(), "skinned mesh");
    if (impl_->skinnedProgram) {
        impl_->skin.find(impl_->skinnedProgram);
        const GLuint block = glGetUniformBlockIndex(impl_->skinnedProgram, "Bones");
        if (block != GL_INVALID_INDEX) glUniformBlockBinding(impl_->skinnedProgram, block, 0);
        GLint align = 256;
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
        const size_t alignVec4s = std::max<size_t>(1, (static_cast<size_t>(std::max(align, 16)) + 15) / 16);
        impl_->paletteStride = (kBoneRows + alignVec4s - 1) / alignVec4s * alignVec4s;
        glGenBuffers(1, &impl_->boneBuffer);
    }
}

Renderer::~Renderer() = default;

bool Renderer::ok() const { return impl_->meshProgram && impl_->skyProgram; }

const Renderer::Stats& Renderer::stats() const { return impl_->stats; }

void Renderer::setShadows(bool on) { impl_->shadow.enabled = on; }

bool Renderer::shadows() const { return impl_->shadow.enabled; }

void Renderer::setInstancing(bool on) { impl_->instancing = on; }

bool Renderer::instancing() const { return impl_->instancing; }

void Renderer::setCulling(bool on) { impl_->culling = on; }

bool Renderer::culling() const { return impl_->culling; }

void Renderer::setPassTiming(bool on) { impl_->passTiming = on; }

void Renderer::setLod(bool on) { impl_->lodOn = on; }

float Renderer::lodDistanceScale(float fieldOfView) {
    const float f = std::isfinite(fieldOfView) ? std::clamp(fieldOfView, 1.0f, 179.0f) : 60.0f;
    return std::tan(glm::radians(f) * 0.5f) / std::tan(glm::radians(30.0f));
}

void Renderer::Impl::drawCamera(core::World& world, Camera& cam, int x, int y, int w, int h) {
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    const Mat4 view = cam.viewMatrix();
    const Mat4 viewProjection = cam.projectionMatrix(aspect) * view;
    const Vec3 eye = cam.transform().position();
    const SceneLighting& scene = lighting(world);
    MaterialLibrary& lib = materials();
    const std::filesystem::path& root = lib.textureRoot();

    Vec3 lightDirection = glm::normalize(Vec3(0.3f, -1.0f, 0.4f));
    // One walk over the lights finds the sun and the point lights together.
    Light* sun = gatherLights(world, eye);
    if (sun) {
        const Vec3 d = sun->direction();
        if (glm::dot(d, d) > 1e-8f) lightDirection = glm::normalize(d);
    }
    // The scene's sky sheds its light whichever way this camera clears.
    const ViewLight vl = viewLight(scene, scene.skybox.empty() ? nullptr : &lib.resolve(scene.skybox), sun);
    const Vec3 lightColor = vl.sun;

    glViewport(x, y, w, h);
    glScissor(x, y, w, h);
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    const Material* skyMaterial = nullptr;
    if (cam.clearFlags == Camera::Clear::Skybox && !scene.skybox.empty()) skyMaterial = &lib.resolve(scene.skybox);
    switch (cam.clearFlags) {
    case Camera::Clear::Skybox:
    case Camera::Clear::SolidColor:
        glClearColor(cam.clearColor.r, cam.clearColor.g, cam.clearColor.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        break;
    case Camera::Clear::DepthOnly:
        glClear(GL_DEPTH_BUFFER_BIT);
        break;
    case Camera::Clear::Nothing:
        break;
    }

    if (!meshProgram) return;

    // Gather what this camera sees, from the kept list (no tree search) and
    // the kept world matrices (recomputed only when a transform moved).
    const Frustum frustum = culling ? Frustum::fromMatrix(viewProjection) : everything();
    opaque.clear();
    blended.clear();
    groups.clear();
    const bool batching = instancing && instancedProgram;
    const uint32_t mask = static_cast<uint32_t>(cam.cullingMask);
    DrawList::of(world).forEach([&](const DrawList::Entry& e) {
        const MeshRenderer& r = *e.renderer;
        if (!r.isActiveAndEnabled()) return;
        const int layer = r.object().layer;
        if (layer < 0 || layer > 31 || !(mask & (1u << layer))) return;
        if (!e.mesh) return;
        if (!frustum.intersects(e.box)) {
            ++stats.culled;
            return;
        }
        ++stats.objects;
        const SkinnedMeshRenderer* skinned = r.skinned();
        const GpuMesh* gpu = nullptr;
        int paletteSlot = -1;
        if (skinned && skinned->model_ && &skinned->model_->mesh == e.mesh) {
            ++stats.skinned;
            gpu = &uploadSkinned(skinned->model_);
            if (skinnedProgram) paletteSlot = stagePalette(*skinned);
        }
        if (!gpu || paletteSlot < 0) {
            // A model the skinning shader cannot draw shows in its bind pose.
            gpu = &upload(*e.mesh);
            paletteSlot = -1;
        }
        const float distance = glm::length(e.box.center() - eye);
        // Skinned models and what rides on a camera (the gun in the hands) are drawn one by one.
        const bool shared = batching && !skinned && !onCamera(r);
        // A skinned model posed on the GPU has its one level.
        const std::vector<Submesh>& ranges =
            paletteSlot >= 0 ? e.mesh->submeshes : gpu->lod[static_cast<size_t>(lodFor(*gpu, e, eye, cam.fieldOfView))];
        for (size_t i = 0; i < ranges.size(); ++i) {
            const Submesh& sub = ranges[i];
            if (sub.indexCount == 0) continue;
            const Material& mat = lib.resolve(r.materialName(i));
            const Vec4* tint = skinned && skinned->tinted(i) ? &skinned->tint : nullptr;
            const auto sequence = static_cast<uint32_t>(opaque.size() + blended.size());
            const bool batchable = shared && !mat.transparent && !tint;
            const uint32_t group =
                batchable ? groupOf(BatchKey{gpu, &sub, &mat, e.mirrored ? 1u : 0u}, sequence) : sequence;
            (mat.transparent ? blended : opaque)
                .push_back(DrawItem{gpu, &sub, &mat, &e, tint, paletteSlot, lib.orderOf(mat), sequence, distance,
                                    group, batchable});
        }
    });
    // Fewer state changes: group by shader, then material, then batch.
    // Ties keep list order, so the same scene draws the same way every run.
    std::sort(opaque.begin(), opaque.end(), [](const DrawItem& a, const DrawItem& b) {
        const bool as = a.paletteSlot >= 0, bs = b.paletteSlot >= 0;
        if (as != bs) return bs;
        if (a.materialOrder != b.materialOrder) return a.materialOrder < b.materialOrder;
        return a.group != b.group ? a.group < b.group : a.sequence < b.sequence;
    });
    // Runs of one group share a call; their matrices go up in one buffer.
    surfaceRecords.clear();
    cutBatches(
        opaque.size(),
        [&](size_t a, size_t b) { return opaque[a].batchable && opaque[a].group == opaque[b].group; },
        [&](size_t k) {
            const DrawList::Entry& e = *opaque[k].entry;
            InstanceRecord& rec = surfaceRecords.emplace_back();
            std::memcpy(rec.model, &e.model[0][0], sizeof rec.model);
            std::memcpy(rec.normal, &e.normalMatrix[0][0], sizeof rec.normal);
        });
    if (!surfaceRecords.empty()) {
        if (!surfaceInstances) glGenBuffers(1, &surfaceInstances);
        glBindBuffer(GL_ARRAY_BUFFER, surfaceInstances);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(surfaceRecords.size() * sizeof(InstanceRecord)),
                     surfaceRecords.data(), GL_STREAM_DRAW);
    }
    // The palettes staged for this camera go up in one upload.
    uploadPalettes();
    std::sort(blended.begin(), blended.end(), [](const DrawItem& a, const DrawItem& b) {
        return a.distance != b.distance ? a.distance > b.distance : a.sequence < b.sequence;
    });

    float pointPosition[Light::kMaxPointLights * 4] = {};
    float pointColor[Light::kMaxPointLights * 3] = {};
    for (size_t i = 0; i < pointLights.size(); ++i) {
        const PointLight& p = pointLights[i];
        const float pos[4] = {p.position.x, p.position.y, p.position.z, p.range};
        const float col[3] = {p.color.r, p.color.g, p.color.b};
        std::copy(pos, pos + 4, &pointPosition[i * 4]);
        std::copy(col, col + 3, &pointColor[i * 3]);
    }
    // Moonlight throws fainter shadows than the sun: the night reads by its shapes, not its shade.
    const Vec4 shadowParams(shadow.valid ? 1.0f : 0.0f, shadow.offset, 1.0f - 0.5f * vl.night,
                            Renderer::kShadowDistance);
    // The hills shade by their own heights, as far as the map reaches, while shadows are on.
    const GroundShadow ground = shadow.valid ? terrain.groundShadow(world, lightDirection) : GroundShadow{};
    const math::Vec2 groundParams(ground.texture ? 1.0f : 0.0f, ground.soft);
    // Both surface shaders get this camera's view and light.
    for (auto [program, u] :
         {std::pair{skinnedProgram, &skin}, std::pair{instancedProgram, &inst}, std::pair{meshProgram, &mesh}}) {
        if (!program) continue;
        glUseProgram(program);
        glUniformMatrix4fv(u->viewProjection, 1, GL_FALSE, &viewProjection[0][0]);
        glUniform1i(u->texture, 0);
        u->light.set(lightDirection, vl, &scene, eye, pointPosition, pointColor, static_cast<int>(pointLights.size()));
        u->shadow.set(shadow.matrix, shadowParams, shadow.eye, ground.toMap, groundParams);
    }
    glActiveTexture(GL_TEXTURE0 + kShadowUnit);
    glBindTexture(GL_TEXTURE_2D, shadow.valid ? shadow.depth : 0);
    glActiveTexture(GL_TEXTURE0 + kGroundShadowUnit);
    glBindTexture(GL_TEXTURE_2D, ground.texture);
    glActiveTexture(GL_TEXTURE0);
    GLuint program = meshProgram;

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    for (const Batch& b : batches) {
        if (b.count == 1)
            drawItem(opaque[b.begin], root, program);
        else
            drawBatch(b, root, program);
    }
    passDone(&stats.passMs.surfaces);
    // The ground after the other opaque surfaces, which hide much of it.
    terrain.draw(world,
                 TerrainView{viewProjection, frustum, eye, Renderer::lodDistanceScale(cam.fieldOfView), lightDirection,
                             vl, &scene, mask, pointPosition, pointColor,
                             static_cast<int>(pointLights.size()), shadow.matrix, shadowParams, ground.toMap,
                             groundParams},
                 stats);
    passDone(&stats.passMs.terrain);
    // The sky goes after opaque surfaces, at the far plane, so its costly
    // per-pixel lookup runs only where nothing covers it.
    if (skyMaterial && skyProgram) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glUseProgram(skyProgram);
        const Mat4 inverse = glm::inverse(viewProjection);
        glUniformMatrix4fv(sky.inverseViewProjection, 1, GL_FALSE, &inverse[0][0]);
        glUniform3f(sky.light.eye, eye.x, eye.y, eye.z);
        const GLuint t = texture(skyMaterial->texture, root, false);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, t);
        glUniform1i(sky.texture, 0);
        glUniform1f(sky.hasTexture, t ? 1.0f : 0.0f);
        glUniform4f(sky.color, skyMaterial->color.r, skyMaterial->color.g, skyMaterial->color.b, 1.0f);
        glUniform3f(sky.light.direction, lightDirection.x, lightDirection.y, lightDirection.z);
        glUniform3f(sky.light.color, lightColor.x, lightColor.y, lightColor.z);
        glUniform1f(sky.light.fog, scene.fog ? 1.0f : 0.0f);
        glUniform3f(sky.light.fogColor, vl.fogColor.r, vl.fogColor.g, vl.fogColor.b);
        glUniform2f(sky.light.fogRange, scene.fogStart, scene.fogEnd);
        glUniform1f(sky.light.exposure, vl.exposure);
        glUniform1f(sky.light.night, vl.night);
        glUniform1f(sky.time, static_cast<float>(std::fmod(world.time().time, 3600.0)));
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDepthMask(GL_TRUE);
        ++stats.drawCalls;
    }
    passDone(&stats.passMs.sky);
    if (!blended.empty()) {
        glUseProgram(program = meshProgram);
        glEnable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        for (const DrawItem& d : blended)
            drawItem(d, root, program);
        glDepthMask(GL_TRUE);
    }
    // Particles last: they test against the whole scene's depth and write none.
    if (mask & 1u) drawParticles(world, view, viewProjection, scene, vl.fogColor);
    passDone(&stats.passMs.rest);
}

bool Renderer::draw(core::World& world, int x, int y, int width, int height, float scale) {
    impl_->stats = Stats{};
    if (width <= 0 || height <= 0) return false;
    // A new draw: every skinned model stages its palette afresh, once.
    static uint64_t draws = 0;
    impl_->drawSerial = ++draws;
    impl_->palettes = impl_->uploadedPalettes = 0;
    const std::vector<Camera*> cameras = activeCameras(world);
    if (cameras.empty()) return false;
    impl_->cameraTransforms.clear();
    for (const Camera* c : cameras)
        impl_->cameraTransforms.push_back(&c->transform());
    impl_->passDone(nullptr);

    if (Camera* main = mainCamera(world))
        impl_->drawShadowMap(world, *main, static_cast<float>(width) / static_cast<float>(height), cameras);
    else
        impl_->shadow.valid = false;

    scale = std::isnan(scale) ? 1.0f : std::clamp(scale, kMinScale, 1.0f);
    const int w = std::max(1, static_cast<int>(std::lround(static_cast<float>(width) * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(static_cast<float>(height) * scale)));
    GLint target = 0, source = 0; // the caller's framebuffers, the window's or a test's own
    const bool scaled = (w != width || h != height) && [&] {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &source);
        if (impl_->bindOffscreen(w, h)) return true;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(target));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(source));
        return false;
    }();
    if (scaled) {
        // What a camera that clears nothing draws over: black, as the window's own clear.
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        for (Camera* c : cameras)
            impl_->drawCamera(world, *c, 0, 0, w, h);
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->offscreen.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(target));
        glBlitFramebuffer(0, 0, w, h, x, y, x + width, y + height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(source));
        impl_->stats.width = w;
        impl_->stats.height = h;
    } else {
        for (Camera* c : cameras)
            impl_->drawCamera(world, *c, x, y, width, height);
        impl_->stats.width = width;
        impl_->stats.height = height;
    }

    // Back to what ImGui and the window's own clear expect.
    glBindVertexArray(0);
    glUseProgram(0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    for (const int unit : {kShadowUnit, kGroundShadowUnit, 0}) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glFrontFace(GL_CCW);
    // One line for a driver that refuses something, not one per frame.
    if (const GLenum e = glGetError(); e != GL_NO_ERROR && !impl_->glErrorReported) {
        impl_->glErrorReported = true;
        core::log::error("render: OpenGL reported error 0x" + [e] {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(e));
            return std::string(buf);
        }() + " while drawing the world");
    }
    return true;
}

} // namespace rl::render
