// render/gl_program: the GLSL header every program of the renderer starts
// with, and building a program from its two stages. Inside the GL context.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/math/math.h"
#include "platform/render/render.h"

namespace rl::render {

#if defined(RL_GLES)
inline constexpr const char* kGlslVersionLine = "#version 300 es\nprecision highp float;\n";
#else
inline constexpr const char* kGlslVersionLine = "#version 330 core\n";
#endif

// How the world's surfaces (meshes, soldiers, the ground) are lit, put before
// a fragment shader that calls `litSurface`: the sun's diffuse and highlight
// (in its shadow, sunShadow() below), sky light from above, the view's
// exposure, the night's shift to blue, up to four point lights and flashes,
// and the scene's linear fog.
inline constexpr const char* kSurfaceLightGlsl = R"(
uniform vec3 uLightDirection; // where the light travels
uniform vec3 uLightColor;     // colour times intensity
uniform vec3 uAmbient;
uniform vec3 uCameraPosition;
uniform float uFog;
uniform vec3 uFogColor; // dimmed with the scene's light, drawn unexposed
uniform vec2 uFogRange;
uniform float uExposure; // the view's adaptation to a dim scene; 1 by day
uniform float uNight;    // 0 by day .. 1 under the moon
// Point lights: xyz position and range, then rgb colour times intensity.
uniform vec4 uPointPosition[4];
uniform vec3 uPointColor[4];
uniform int uPointCount;
float sunShadow(vec3 world, vec3 normal);
// Under the moon colours pale and turn blue, as they do to the eye.
vec3 nightShift(vec3 c) {
    return mix(c, dot(c, vec3(0.2126, 0.7152, 0.0722)) * vec3(0.78, 0.9, 1.25), uNight * 0.45);
}
// `albedo` at `world`, facing unit `n`, with a highlight of `specular`.
vec3 litSurface(vec3 albedo, vec3 n, vec3 world, float specular) {
    vec3 toLight = -uLightDirection;
    float diffuse = max(dot(n, toLight), 0.0);
    float shade = diffuse > 0.0 ? sunShadow(world, n) : 1.0;
    // Sky light from above, less from the ground below.
    vec3 ambient = uAmbient * (0.6 + 0.4 * (0.5 + 0.5 * n.y));
    vec3 toEye = normalize(uCameraPosition - world);
    vec3 halfway = normalize(toLight + toEye);
    float highlight = diffuse > 0.0 ? pow(max(dot(n, halfway), 0.0), 32.0) * specular * shade : 0.0;
    diffuse *= shade;
    vec3 colour = nightShift((albedo * (ambient + uLightColor * diffuse) + uLightColor * highlight) * uExposure);
    // Flashes keep their warm colour: a bright light is seen in colour even at night.
    for (int i = 0; i < uPointCount; ++i) {
        vec3 toPoint = uPointPosition[i].xyz - world;
        float d = length(toPoint);
        float fall = clamp(1.0 - d / uPointPosition[i].w, 0.0, 1.0);
        colour += albedo * uPointColor[i] * (uExposure * fall * fall * max(dot(n, toPoint / max(d, 1e-4)), 0.0));
    }
    if (uFog > 0.5) {
        float d = length(world - uCameraPosition);
        float f = clamp((d - uFogRange.x) / max(uFogRange.y - uFogRange.x, 0.001), 0.0, 1.0);
        colour = mix(colour, nightShift(uFogColor), f);
    }
    return colour;
}
)";

// The uniforms of kSurfaceLightGlsl (the sky's and the particles' shaders
// read some of them too; what a program lacks is -1 and set as nothing).
struct LightUniforms {
    GLint direction = -1, color = -1, ambient = -1, eye = -1, fog = -1, fogColor = -1, fogRange = -1, exposure = -1,
          night = -1, pointPosition = -1, pointColor = -1, pointCount = -1;
    void find(GLuint p) {
        direction = glGetUniformLocation(p, "uLightDirection");
        color = glGetUniformLocation(p, "uLightColor");
        ambient = glGetUniformLocation(p, "uAmbient");
        eye = glGetUniformLocation(p, "uCameraPosition");
        fog = glGetUniformLocation(p, "uFog");
        fogColor = glGetUniformLocation(p, "uFogColor");
        fogRange = glGetUniformLocation(p, "uFogRange");
        exposure = glGetUniformLocation(p, "uExposure");
        night = glGetUniformLocation(p, "uNight");
        pointPosition = glGetUniformLocation(p, "uPointPosition");
        pointColor = glGetUniformLocation(p, "uPointColor");
        pointCount = glGetUniformLocation(p, "uPointCount");
    }
    // For the bound program: the sun travelling `lightDirection`, the view's
    // light, the scene's fog (none without a scene), the eye, and `pointCount`
    // point lights (Light::kMaxPointLights x (xyz, range) and x rgb; null: none).
    void set(const math::Vec3& lightDirection, const ViewLight& light, const SceneLighting* scene,
             const math::Vec3& at, const float* pointPositions, const float* pointColors, int pointCount_) const {
        glUniform3f(direction, lightDirection.x, lightDirection.y, lightDirection.z);
        glUniform3f(color, light.sun.r, light.sun.g, light.sun.b);
        glUniform3f(ambient, light.ambient.r, light.ambient.g, light.ambient.b);
        glUniform3f(eye, at.x, at.y, at.z);
        glUniform1f(fog, scene && scene->fog ? 1.0f : 0.0f);
        glUniform3f(fogColor, light.fogColor.r, light.fogColor.g, light.fogColor.b);
        if (scene) glUniform2f(fogRange, scene->fogStart, scene->fogEnd);
        glUniform1f(exposure, light.exposure);
        glUniform1f(night, light.night);
        if (pointPositions) glUniform4fv(pointPosition, Light::kMaxPointLights, pointPositions);
        if (pointColors) glUniform3fv(pointColor, Light::kMaxPointLights, pointColors);
        glUniform1i(pointCount, pointCount_);
    }
};

// The sun's shadow for a lit surface, appended to every fragment shader that
// declares `float sunShadow(vec3 world, vec3 normal);` (1 lit .. 0 shadowed):
// the darker of the shadow map's and the hills'.
// The shadow map holds what stands on the ground. The point is pushed off the
// surface along its normal by a texel or so, so a surface never shadows itself
// (acne), and the casters' depth carries only a small slope offset, so a
// shadow meets its caster's foot (no peter-panning). Four compared taps, each
// filtered by the hardware, give soft edges.
// The hills shade through the ground's shadow heights (mesh::sunShadowHeights):
// below them the ground hides the sun. One read, over the whole map and not
// only the shadow map's reach, and the hills stay out of the shadow map.
inline constexpr const char* kSunShadowGlsl = R"(
uniform highp sampler2DShadow uShadowMap;
uniform mat4 uShadowMatrix;
uniform vec4 uShadowParams; // on, normal offset (m), strength, distance (m)
uniform vec3 uShadowEye;
uniform sampler2D uGroundShadow;
uniform mat4 uGroundShadowMatrix; // world to the shadow heights' (u, v) and the ground's own height
uniform vec2 uGroundShadowParams; // on, half the soft edge's height (m)
float mapShadow(vec3 world, vec3 normal) {
    if (uShadowParams.x < 0.5) return 1.0;
    float fade = smoothstep(uShadowParams.w * 0.83, uShadowParams.w, length(world - uShadowEye));
    if (fade >= 1.0) return 1.0;
    vec4 p = uShadowMatrix * vec4(world + normal * uShadowParams.y, 1.0);
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    vec2 texel = 1.0 / vec2(textureSize(uShadowMap, 0));
    // Four taps a texel and a half apart, each filtered over 2x2 texels.
    float z = p.z - 0.0004;
    float sum = texture(uShadowMap, vec3(p.xy + vec2(-0.75, -0.75) * texel, z)) +
                texture(uShadowMap, vec3(p.xy + vec2(0.75, -0.75) * texel, z)) +
                texture(uShadowMap, vec3(p.xy + vec2(-0.75, 0.75) * texel, z)) +
                texture(uShadowMap, vec3(p.xy + vec2(0.75, 0.75) * texel, z));
    return mix(1.0, sum * 0.25, uShadowParams.z * (1.0 - fade));
}
float groundShadow(vec3 world) {
    if (uGroundShadowParams.x < 0.5) return 1.0;
    vec3 q = (uGroundShadowMatrix * vec4(world, 1.0)).xyz;
    if (q.x <= 0.0 || q.x >= 1.0 || q.y <= 0.0 || q.y >= 1.0) return 1.0;
    // A little lift, so the ground between samples does not shade itself.
    float above = q.z + 0.1 - texture(uGroundShadow, q.xy).r;
    return mix(1.0, smoothstep(-uGroundShadowParams.y, uGroundShadowParams.y, above), uShadowParams.z);
}
float sunShadow(vec3 world, vec3 normal) { return min(mapShadow(world, normal), groundShadow(world)); }
)";

// The texture units the shadows are bound to while the world draws.
inline constexpr int kShadowUnit = 5;
inline constexpr int kGroundShadowUnit = 7;

// The shadow uniforms of a program that links kSunShadowGlsl.
struct ShadowUniforms {
    GLint map = -1, matrix = -1, params = -1, eye = -1, ground = -1, groundMatrix = -1, groundParams = -1;
    void find(GLuint p) {
        map = glGetUniformLocation(p, "uShadowMap");
        matrix = glGetUniformLocation(p, "uShadowMatrix");
        params = glGetUniformLocation(p, "uShadowParams");
        eye = glGetUniformLocation(p, "uShadowEye");
        ground = glGetUniformLocation(p, "uGroundShadow");
        groundMatrix = glGetUniformLocation(p, "uGroundShadowMatrix");
        groundParams = glGetUniformLocation(p, "uGroundShadowParams");
    }
    // For the bound program: the map's world-to-map matrix, its (on, normal
    // offset, strength, distance) and eye; the hills' matrix and (on, soft).
    void set(const math::Mat4& mapMatrix, const math::Vec4& mapParams, const math::Vec3& mapEye,
             const math::Mat4& hillMatrix, const math::Vec2& hillParams) const {
        glUniform1i(map, kShadowUnit);
        glUniformMatrix4fv(matrix, 1, GL_FALSE, &mapMatrix[0][0]);
        glUniform4f(params, mapParams.x, mapParams.y, mapParams.z, mapParams.w);
        glUniform3f(eye, mapEye.x, mapEye.y, mapEye.z);
        glUniform1i(ground, kGroundShadowUnit);
        glUniformMatrix4fv(groundMatrix, 1, GL_FALSE, &hillMatrix[0][0]);
        glUniform2f(groundParams, hillParams.x, hillParams.y);
    }
};

// The linked program of `vertex` and `fragment` (bodies without the version
// line), or 0 after one error line naming `what` and the compiler's or
// linker's words.
GLuint linkProgram(const char* vertex, const char* fragment, const char* what);

} // namespace rl::render
