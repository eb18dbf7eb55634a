// Render components, camera maths and culling.
#include "platform/core/log.h"
#include "platform/render/particles.h"
#include "platform/render/render.h"
#include "platform/render/terrain.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace rl::render {

using mesh::Bounds;
using mesh::Mesh;

using math::Mat4;
using math::Vec3;
using math::Vec4;

// ---- Camera maths -------------------------------------------------------------

Mat4 viewMatrix(Vec3 position, math::Quat rotation) {
    // The engine's forward is +z; OpenGL's eye looks down -z.
    const Mat4 mirror = glm::scale(Mat4(1.0f), Vec3(1.0f, 1.0f, -1.0f));
    const Mat4 inverseRotation = glm::mat4_cast(glm::conjugate(glm::normalize(rotation)));
    return mirror * inverseRotation * glm::translate(Mat4(1.0f), -position);
}

Mat4 perspective(float fovYDegrees, float aspect, float nearClip, float farClip) {
    fovYDegrees = std::clamp(fovYDegrees, 1.0f, 179.0f);
    if (!(aspect > 0)) aspect = 1;
    if (!(nearClip > 0)) nearClip = 0.01f;
    if (!(farClip > nearClip)) farClip = nearClip + 1;
    return glm::perspective(fovYDegrees * math::kDeg2Rad, aspect, nearClip, farClip);
}

Frustum Frustum::fromMatrix(const Mat4& m) {
    Frustum f;
    const Vec4 row0(m[0][0], m[1][0], m[2][0], m[3][0]);
    const Vec4 row1(m[0][1], m[1][1], m[2][1], m[3][1]);
    const Vec4 row2(m[0][2], m[1][2], m[2][2], m[3][2]);
    const Vec4 row3(m[0][3], m[1][3], m[2][3], m[3][3]);
    f.planes[0] = row3 + row0;
    f.planes[1] = row3 - row0;
    f.planes[2] = row3 + row1;
    f.planes[3] = row3 - row1;
    f.planes[4] = row3 + row2;
    f.planes[5] = row3 - row2;
    for (Vec4& p : f.planes) {
        const float len = glm::length(Vec3(p));
        if (len > 0) p /= len;
    }
    return f;
}

bool Frustum::intersects(const Bounds& box) const {
    if (!box.valid) return false;
    for (const Vec4& p : planes) {
        // The box corner furthest along the plane normal.
        const Vec3 far(p.x >= 0 ? box.max.x : box.min.x, p.y >= 0 ? box.max.y : box.min.y,
                       p.z >= 0 ? box.max.z : box.min.z);
        if (glm::dot(Vec3(p), far) + p.w < 0) return false;
    }
    return true;
}

// ---- MeshRenderer -----------------------------------------------------------

const Mesh* MeshRenderer::meshData() const {
    const Mesh* m = mesh::meshes().find(mesh);
    if (!m && !meshReported_) {
        meshReported_ = true;
        core::log::error(describeSelf() + ": no mesh called '" + mesh + "' in the mesh library");
    }
    return m;
}

size_t MeshRenderer::materialCount() const {
    const Mesh* m = mesh::meshes().find(mesh);
    const size_t slots = m ? std::max<size_t>(m->slotCount(), 1) : 1;
    return std::max(slots, materials.size());
}

const std::string& MeshRenderer::materialName(size_t i) const {
    static const std::string none;
    if (materials.empty()) return none;
    return i < materials.size() ? materials[i] : materials.back();
}

void MeshRenderer::onActivate() { DrawList::of(world()).add(*this); }

void MeshRenderer::onDeactivate() {
    if (drawList_) drawList_->remove(*this);
}

MeshRenderer::~MeshRenderer() {
    if (drawList_) drawList_->remove(*this);
}

bool MeshRenderer::setMaterial(size_t i, std::string name) {
    const size_t count = materialCount();
    if (i >= count) {
        core::log::error(describeSelf() + ": material slot " + std::to_string(i) + " is outside its " +
                         std::to_string(count) + " slots; not changed");
        return false;
    }
    // Slots that used the last entry keep what they showed.
    if (i >= materials.size()) {
        const std::string fill = materials.empty() ? std::string() : materials.back();
        materials.resize(i + 1, fill);
    }
    materials[i] = std::move(name);
    return true;
}

Bounds MeshRenderer::worldBounds() const {
    const Mesh* m = skinned() ? meshData() : mesh::meshes().find(mesh);
    if (!m) return {};
    return m->bounds.transformed(transform().localToWorld());
}

void MeshRenderer::describe(core::ClassInfo<MeshRenderer>& c) {
    c.field("mesh", &MeshRenderer::mesh, [](MeshRenderer& r) { r.meshReported_ = false; })
        .field("materials", &MeshRenderer::materials)
        .field("castShadows", &MeshRenderer::castShadows)
        .method("setMaterial", &MeshRenderer::setMaterialByIndex);
}

bool MeshRenderer::setMaterialByIndex(int i, std::string name) {
    if (i < 0) {
        core::log::error(describeSelf() + ": material slot " + std::to_string(i) + " is negative; not changed");
        return false;
    }
    return setMaterial(static_cast<size_t>(i), std::move(name));
}

// ---- Light ------------------------------------------------------------------

void Light::describe(core::ClassInfo<Light>& c) {
    c.field("type", &Light::type)
        .field("color", &Light::color)
        .field("intensity", &Light::intensity, [](Light& l) { l.intensity = std::max(l.intensity, 0.0f); })
        .field("range", &Light::range, [](Light& l) { l.range = l.range > 0 ? l.range : 0.0f; });
}

// ---- Camera -------------------------------------------------------------------

Mat4 Camera::viewMatrix() const {
    const math::Quat rotation = transform().rotation();
    const bool still = shakeOffset == Vec3(0.0f) && shakeAngles == Vec3(0.0f);
    if (still) return render::viewMatrix(transform().position(), rotation);
    return render::viewMatrix(transform().position() + rotation * shakeOffset, rotation * math::euler(shakeAngles));
}

Mat4 Camera::projectionMatrix(float aspect) const { return perspective(fieldOfView, aspect, nearClip, farClip); }

Vec3 Camera::worldToViewportPoint(Vec3 world, float aspect) const {
    const Vec4 eye = viewMatrix() * Vec4(world, 1.0f);
    const Vec4 clip = projectionMatrix(aspect) * eye;
    const float w = std::abs(clip.w) > 1e-8f ? clip.w : 1e-8f;
    return Vec3(clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, -eye.z);
}

Ray Camera::viewportPointToRay(math::Vec2 viewport, float aspect) const {
    const float tanHalf = std::tan(std::clamp(fieldOfView, 1.0f, 179.0f) * 0.5f * math::kDeg2Rad);
    if (!(aspect > 0)) aspect = 1;
    const Vec3 local((viewport.x * 2 - 1) * tanHalf * aspect, (viewport.y * 2 - 1) * tanHalf, 1.0f);
    Ray r;
    r.origin = transform().position();
    r.direction = glm::normalize(transform().rotation() * local);
    return r;
}

void Camera::describe(core::ClassInfo<Camera>& c) {
    c.field(
         "fieldOfView", &Camera::fieldOfView,
         [](Camera& k) { k.fieldOfView = std::isnan(k.fieldOfView) ? 60.0f : std::clamp(k.fieldOfView, 1.0f, 179.0f); })
        .field("nearClip", &Camera::nearClip, [](Camera& k) { k.nearClip = k.nearClip > 0 ? k.nearClip : 0.01f; })
        .field("farClip", &Camera::farClip,
               [](Camera& k) { k.farClip = k.farClip > k.nearClip ? k.farClip : k.nearClip + 1.0f; })
        .field("clearColor", &Camera::clearColor)
        .field("clearFlags", &Camera::clearFlags)
        .field("depth", &Camera::depth)
        .field("cullingMask", &Camera::cullingMask);
}

Camera* mainCamera(core::World& world) {
    Camera* first = nullptr;
    for (Camera* c : world.findComponents<Camera>()) {
        if (!c->isActiveAndEnabled()) continue;
        if (c->object().tag == "MainCamera") return c;
        if (!first) first = c;
    }
    return first;
}

std::vector<Camera*> activeCameras(core::World& world) {
    std::vector<Camera*> out;
    for (Camera* c : world.findComponents<Camera>())
        if (c->isActiveAndEnabled()) out.push_back(c);
    std::stable_sort(out.begin(), out.end(), [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
    return out;
}

Light* mainLight(core::World& world) {
    for (Light* l : world.findComponents<Light>())
        if (l->isActiveAndEnabled() && l->type == Light::Type::Directional) return l;
    return nullptr;
}

// ---- RenderSettings -----------------------------------------------------------

void RenderSettings::describe(core::ClassInfo<RenderSettings>& c) {
    c.field("ambientSkyColor", &RenderSettings::ambientSkyColor)
        .field("skybox", &RenderSettings::skybox)
        .field("fog", &RenderSettings::fog)
        .field("fogColor", &RenderSettings::fogColor)
        .field("fogStart", &RenderSettings::fogStart)
        .field("fogEnd", &RenderSettings::fogEnd)
        .method("setSkybox", &RenderSettings::setSkybox)
        .method("setAmbient", &RenderSettings::setAmbient);
}

void RenderSettings::setSkybox(std::string material) { skybox = std::move(material); }

void RenderSettings::setAmbient(float r, float g, float b) { ambientSkyColor = Vec4(r, g, b, 1.0f); }

namespace {
SceneLighting& engineDefaults() {
    static SceneLighting defaults;
    return defaults;
}
} // namespace

SceneLighting& lighting(core::World& world) {
    for (RenderSettings* s : world.findComponents<RenderSettings>())
        if (s->isActiveAndEnabled()) return *s;
    return engineDefaults();
}

SceneLighting& lighting() {
    if (core::World* w = core::World::current()) return lighting(*w);
    return engineDefaults();
}

// ---- View light ---------------------------------------------------------------

namespace {
float luminance(Vec3 c) { return glm::dot(c, Vec3(0.2126f, 0.7152f, 0.0722f)); }
} // namespace

ViewLight viewLight(const SceneLighting& scene, const Material* sky, const Light* sun) {
    ViewLight v;
    v.ambient = Vec3(scene.ambientSkyColor);
    if (sky) v.ambient += Vec3(sky->skyLight);
    if (sun) v.sun = Vec3(sun->color) * std::max(sun->intensity, 0.0f);
    // A surface faces the sun at half strength on average; the ambient reaches it all.
    v.level = 0.5f * luminance(v.sun) + luminance(v.ambient);
    const float dark = std::max(v.level, 1e-4f);
    v.exposure = std::clamp(ViewLight::kDaylight / dark, 1.0f, ViewLight::kMaxExposure);
    const float t =
        std::clamp((ViewLight::kDaylight - v.level) / (ViewLight::kDaylight - ViewLight::kMoonlight), 0.0f, 1.0f);
    v.night = t * t * (3.0f - 2.0f * t);
    v.fogColor = Vec3(scene.fogColor) * std::min(v.level / ViewLight::kDaylight, 1.0f);
    return v;
}

void registerClasses(core::Registry& r) {
    if (!r.once("render")) return;
    r.add<MeshRenderer>("MeshRenderer");
    r.add<SkinnedMeshRenderer, MeshRenderer>("SkinnedMeshRenderer");
    r.add<Light>("Light");
    r.add<Camera>("Camera");
    r.add<RenderSettings>("RenderSettings");
    r.add<ParticleEmitter>("ParticleEmitter");
    r.add<TerrainRenderer>("TerrainRenderer");
}

} // namespace rl::render
