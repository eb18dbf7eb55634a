// render/gl_program: the GLSL header every program of the renderer starts
// with, and building a program from its two stages. Inside the GL context.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#endif
#include <GL/gl.h>
#include <GL/glext.h>

namespace rl::render {

#if defined(RL_GLES)
inline constexpr const char* kGlslVersionLine = "#version 300 es\nprecision highp float;\n";
#else
inline constexpr const char* kGlslVersionLine = "#version 330 core\n";
#endif

// The sun's shadow for a lit surface, appended to every fragment shader that
// declares `float sunShadow(vec3 world, vec3 normal);` (1 lit .. 0 shadowed).
// The point is pushed off the surface along its normal by a texel or so, so a
// surface never shadows itself (acne), and the casters' depth carries only a
// small slope offset, so a shadow meets its caster's foot (no peter-panning).
// Four compared taps, each filtered by the hardware, give soft edges.
inline constexpr const char* kSunShadowGlsl = R"(
uniform highp sampler2DShadow uShadowMap;
uniform mat4 uShadowMatrix;
uniform vec4 uShadowParams; // on, normal offset (m), strength, distance (m)
uniform vec3 uShadowEye;
float sunShadow(vec3 world, vec3 normal) {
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
)";

// The linked program of `vertex` and `fragment` (bodies without the version
// line), or 0 after one error line naming `what` and the compiler's or
// linker's words.
GLuint linkProgram(const char* vertex, const char* fragment, const char* what);

} // namespace rl::render
