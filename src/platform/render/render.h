// render: what the 3D world looks like: materials, textures, cameras, the
// sun and the scene's lighting, plus the OpenGL renderer the window draws with.
//
// Everything but `Renderer` works headless: meshes are plain CPU data of the
// mesh module, the material library is read from data/materials/materials.json,
// and the camera maths is testable.
//
// Index
//   Materials     Material, MaterialLibrary, materials(), MaterialsRoot
//   Textures      Image, isProceduralTexture(), loadTexture()
//   Components    MeshRenderer, SkinnedMeshRenderer, Light, Camera, RenderSettings, lighting()
//   View light    ViewLight, viewLight(): exposure and night shift from the scene's light
//   Draw list     DrawList: the mesh renderers a world draws, world matrices kept
//   Camera maths  viewMatrix(), perspective(), Frustum
//   Drawing       Renderer
//
// Winding: a front-facing triangle (a, b, c) has cross(b - a, c - a) along its
// outward normal, taking the engine's axes (+x right, +y up, +z forward) as
// plain numbers. The view matrix mirrors z into OpenGL's right-handed clip
// space, so on screen front faces turn clockwise.
#pragma once

#include "platform/core/current.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"
#include "platform/mesh/mesh.h"
#include "platform/mesh/skinned.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rl::render {

// ---- Materials --------------------------------------------------------------

// How a surface looks. Colours are RGBA, 0..1, multiplied with the texture.
struct Material {
    std::string name;
    math::Vec4 color{1.0f};
    // "" (plain colour), a built-in procedural texture ("grass", "dirt",
    // "concrete", "camo", "bark", "leaves", "water", "metal", "sand", "wood",
    // "stone", "sky-day", "sky-night") or an image file under data/textures.
    std::string texture;
    math::Vec2 tiling{1.0f, 1.0f}; // texture repeats per uv unit (per metre with worldUv)
    bool worldUv = false;          // texture laid by world position, so scaled ground and walls keep its size
    bool unlit = false;            // emissive: full colour, no light, no fog
    bool transparent = false;      // blended with color.a, drawn after opaque surfaces
    float specular = 0.1f;         // highlight strength, 0..1
    // Skies: the light the sky sheds on the scene, added to the scene's
    // ambient colour (a moonlit night sky lights the ground it covers).
    math::Vec4 skyLight{0.0f, 0.0f, 0.0f, 1.0f};
};

// Material assets by name, from one JSON file:
//   {"materials": [{"name": "grass", "color": "#5a8a3aff", "texture": "grass",
//                   "tiling": [0.25, 0.25], "worldUv": true, "unlit": false,
//                   "transparent": false, "specular": 0.05}, ...]}
// Faults are logged as "file: json-path: what is wrong" and the entry is
// skipped (or the field keeps its default); nothing throws.
class MaterialLibrary {
public:
    // Replaces the contents with `file`'s. Returns false when anything was wrong.
    bool loadFile(const std::filesystem::path& file);
    // Same for JSON text; `fileName` prefixes the error lines.
    bool loadText(std::string_view text, std::string_view fileName);
    // The folder image textures are read from (data/textures); loadFile sets it, loadText keeps it.
    const std::filesystem::path& textureRoot() const { return textureRoot_; }
    // Sets that folder, for text loaded with loadText.
    void setTextureRoot(std::filesystem::path root) { textureRoot_ = std::move(root); }

    // The material called `name`, or null (no log). Lives until the next load.
    const Material* find(std::string_view name) const;
    // find(), but an unknown name gives missing() and logs one error per name;
    // an empty name gives defaultMaterial().
    const Material& resolve(std::string_view name) const;
    // Material names in file order, and how many there are.
    std::vector<std::string> names() const;
    size_t size() const { return materials_.size(); }
    // Where `m` sorts when draws are grouped: its file position for an entry
    // of this library, then defaultMaterial(), then missing() and any other.
    uint32_t orderOf(const Material& m) const;
    // The data root this library was loaded for (empty if never loaded); materials() compares it.
    const std::filesystem::path& loadedFrom() const { return loadedFrom_; }
    // Records the data root of the contents (loadMaterials sets it).
    void setLoadedFrom(std::filesystem::path root) { loadedFrom_ = std::move(root); }

    // Plain grey, for slots with no material.
    static const Material& defaultMaterial();
    // Magenta, for names not in the library.
    static const Material& missing();

private:
    std::vector<Material> materials_;
    std::filesystem::path textureRoot_;
    std::filesystem::path loadedFrom_;
    mutable std::vector<std::string> reported_;
};

// The material library of the running game: loaded from the current
// MaterialsRoot's materials/materials.json on first use, and again when that
// root changes. With none alive, whatever was loaded last (maybe nothing).
// Main thread only.
MaterialLibrary& materials();

// While it lives, materials() follows `dataRoot`; the newest live one wins, so
// nested engines (each owns one) and tests swap data roots freely.
class MaterialsRoot : public core::Current<MaterialsRoot> {
public:
    // Becomes the current root until destroyed.
    explicit MaterialsRoot(std::filesystem::path dataRoot) : dataRoot_(std::move(dataRoot)) {}
    // The data root ("" follows nothing).
    const std::filesystem::path& dataRoot() const { return dataRoot_; }

private:
    std::filesystem::path dataRoot_;
};

// Loads `dataRoot`/materials/materials.json into materials() now. False when anything was wrong.
bool loadMaterials(const std::filesystem::path& dataRoot);

// ---- Textures ---------------------------------------------------------------

// An RGBA8 image, rows from the bottom (OpenGL's order: row 0 is v = 0).
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};
// True if `name` is one of the built-in procedural textures.
bool isProceduralTexture(std::string_view name);
// The pixels of texture `name`: a procedural one, or a PNG/JPEG file under
// `textureRoot` (no "..", no absolute paths). False with `error` set otherwise.
bool loadTexture(std::string_view name, const std::filesystem::path& textureRoot, Image& out, std::string& error);

// ---- Components -------------------------------------------------------------

class DrawList;
class SkinnedMeshRenderer;

// Draws a mesh of the library with one material per slot.
class MeshRenderer : public core::Behaviour {
public:
    std::string mesh;                   // a mesh library name
    std::vector<std::string> materials; // one name per slot; missing slots use the last, or grey
    bool castShadows = true;            // throws a shadow in the sun (never for what rides on the camera)

    // Slots to fill: the mesh's slot count (at least 1), or the list's
    // length when that is longer or the mesh is unknown.
    size_t materialCount() const;
    // The material name slot `i` draws with ("" for the default grey).
    std::string material(size_t i) const { return materialName(i); }
    // The same without a copy; the reference lives until `materials` changes.
    const std::string& materialName(size_t i) const;
    // Replaces slot `i`'s material. i >= materialCount() logs an error and returns false.
    bool setMaterial(size_t i, std::string name);
    // The mesh, or null when the name is unknown (logged once). A skinned
    // renderer gives its model's bind-pose mesh.
    virtual const mesh::Mesh* meshData() const;
    // This renderer as a skinned one, or null.
    virtual const SkinnedMeshRenderer* skinned() const { return nullptr; }
    // The mesh's box in world space (empty for an unknown mesh).
    mesh::Bounds worldBounds() const;
    // setMaterial for scripts and events ("setMaterial", [slot, name]); negative slots refused.
    bool setMaterialByIndex(int i, std::string name);

    // Registers "mesh", "materials", "castShadows" and the method "setMaterial".
    static void describe(core::ClassInfo<MeshRenderer>& c);

    // Joins its world's DrawList as it starts drawing.
    void onActivate() override;
    // Leaves the DrawList as it stops drawing, and when destroyed.
    void onDeactivate() override;
    ~MeshRenderer() override;

private:
    friend class DrawList;
    mutable bool meshReported_ = false;
    DrawList* drawList_ = nullptr; // the list it is in, or null
    size_t drawSlot_ = 0;          // its index there
};

// Draws a skinned model in the pose the Animator on its object gives (the
// model's "Idle" clip, or its rest, without one), one material per slot as
// MeshRenderer. The model is read once per process and shared by every
// renderer that names it. When it cannot be read (logged once), the static
// `mesh` is drawn instead, so a broken file shows a stiff soldier, not none.
//   {"type": "SkinnedMeshRenderer", "model": "soldier", "mesh": "soldier",
//    "materials": ["uniform_enemy", "skin", "gear", "gun_metal"],
//    "tint": [0.6, 0.8, 1, 1]}
class SkinnedMeshRenderer : public MeshRenderer {
public:
    std::string model = "soldier";   // a file in data/models: "soldier" reads soldier.glb
    math::Vec4 tint{1.0f};           // RGBA multiplied into the colour of the tinted slots
    std::vector<int> tintSlots{0, 2}; // the slots `tint` colours (uniform and gear by default)

    SkinnedMeshRenderer();
    // The model, or null while it cannot be read (then `mesh` is drawn). Main thread.
    const mesh::SkinnedModel* skinnedModel() const;
    const mesh::Mesh* meshData() const override;
    const SkinnedMeshRenderer* skinned() const override { return this; }
    // Whether material slot `slot` takes the tint.
    bool tinted(size_t slot) const;
    // The skinning palette for the current pose, one matrix per bone, worked
    // out at most once per frame (empty without a model). Lives until the next call.
    const std::vector<math::Mat4>& palette() const;
    // The local bone pose behind palette(), for tests and tools.
    const mesh::Pose& pose() const;

    // Reads the model (once per process) before joining the draw list.
    void onActivate() override;
    // Registers "model", "tint" and "tintSlots"; MeshRenderer's fields come with it.
    static void describe(core::ClassInfo<SkinnedMeshRenderer>& c);

private:
    friend class Renderer;
    void update() const;
    mutable std::shared_ptr<const mesh::SkinnedModel> model_;
    mutable std::string loadedName_; // the `model` value model_ was read for
    mutable bool loaded_ = false;
    mutable mesh::Pose pose_, scratch_;
    mutable std::vector<math::Mat4> globals_, palette_;
    mutable uint64_t poseFrame_ = ~uint64_t{0};
    mutable uint64_t drawSerial_ = 0; // the renderer's draw that last uploaded this palette
    mutable size_t paletteSlot_ = 0;  // where in that draw's palette buffer
};

// A light. The first active directional light is the sun, and casts the
// shadow map (Renderer::setShadows); point lights
// (with the particle system's flashes) light what lies within their range,
// at most kMaxPointLights of them per view, the strongest near the camera.
// Spot lights are not drawn.
class Light : public core::Behaviour {
public:
    enum class Type { Directional = 0, Point = 1, Spot = 2 };
    static constexpr int kMaxPointLights = 4;
    Type type = Type::Directional;
    math::Vec4 color{1.0f, 0.96f, 0.88f, 1.0f};
    float intensity = 1.0f; // 0 is dark; 1 full sun; above brightens
    float range = 10.0f;    // point lights: metres to where the light has faded out

    // Where the light travels: the transform's forward (unit).
    math::Vec3 direction() const { return transform().forward(); }
    // Registers the fields "type", "color", "intensity" and "range".
    static void describe(core::ClassInfo<Light>& c);
};

// A ray from `origin` along unit `direction`.
struct Ray {
    math::Vec3 origin{0.0f};
    math::Vec3 direction{0.0f, 0.0f, 1.0f};
    // The point `distance` metres along the ray.
    math::Vec3 at(float distance) const { return origin + direction * distance; }
};

// A view into the world from its transform, looking along forward.
class Camera : public core::Behaviour {
public:
    enum class Clear { Skybox = 0, SolidColor = 1, DepthOnly = 2, Nothing = 3 };
    float fieldOfView = 60.0f; // vertical, degrees, kept in [1, 179]
    float nearClip = 0.3f;     // metres, > 0
    float farClip = 1000.0f;   // metres, > nearClip
    math::Vec4 clearColor{0.19f, 0.3f, 0.47f, 1.0f};
    Clear clearFlags = Clear::Skybox;
    float depth = 0.0f;       // cameras draw in ascending depth; later ones on top
    int32_t cullingMask = -1; // bit per layer drawn; -1 all
    // A shake laid over the drawn view only (the transform, and every shot
    // aimed along it, stay put): a local offset in metres and local angles in
    // degrees (pitch, yaw, roll). Whoever shakes writes them every frame.
    math::Vec3 shakeOffset{0.0f};
    math::Vec3 shakeAngles{0.0f};

    // World to view (OpenGL eye space: looks down -z), the shake included.
    math::Mat4 viewMatrix() const;
    // View to clip for `aspect` = width / height (> 0).
    math::Mat4 projectionMatrix(float aspect) const;
    // A world point in viewport units: x, y in 0..1 from the bottom-left,
    // z the distance in front of the camera (negative: behind).
    math::Vec3 worldToViewportPoint(math::Vec3 world, float aspect) const;
    // The ray from the camera through viewport point (x, y), 0..1 from the bottom-left.
    Ray viewportPointToRay(math::Vec2 viewport, float aspect) const;

    // Registers the camera's fields, keeping their values in range.
    static void describe(core::ClassInfo<Camera>& c);
};

// The main camera: the first active Camera on an active object tagged
// "MainCamera", else the first active Camera; null when there is none.
Camera* mainCamera(core::World& world);
// Every active, enabled camera, in ascending depth (ties keep scene order).
std::vector<Camera*> activeCameras(core::World& world);
// The sun: the first active, enabled directional Light, or null.
Light* mainLight(core::World& world);

// The scene's sky, ambient light and fog. Writable at run time (night mode:
// skybox "sky-night", a black ambient colour, a dim light).
struct SceneLighting {
    math::Vec4 ambientSkyColor{0.42f, 0.46f, 0.52f, 1.0f}; // light from everywhere, added to the sun's
    std::string skybox = "sky-day";                        // a material name; "" clears to the camera colour
    bool fog = false;
    math::Vec4 fogColor{0.62f, 0.68f, 0.74f, 1.0f};
    float fogStart = 60.0f; // metres from the camera, linear up to fogEnd
    float fogEnd = 400.0f;
};

// One per scene: the scene's lighting as data.
class RenderSettings : public core::Behaviour, public SceneLighting {
public:
    // For scripts and events: the sky material, and an opaque ambient colour (0..1 each).
    void setSkybox(std::string material);
    void setAmbient(float r, float g, float b);
    // Registers the lighting fields and the two methods above.
    static void describe(core::ClassInfo<RenderSettings>& c);
};

// The lighting in force for `world`: its first active RenderSettings, or the
// engine-wide defaults when the scene has none. The reference lives as long
// as that component (the defaults: for the process). Changes draw at once.
SceneLighting& lighting(core::World& world);
// lighting() of the current world; the engine-wide defaults without one.
SceneLighting& lighting();

// ---- View light -------------------------------------------------------------

// The light a view is drawn with, worked out from the scene's settings as an
// eye adapts to them: a scene lit less than daylight (kDaylight) is drawn
// brighter, up to kMaxExposure times, and shifts towards moonlight's blue,
// paler colours; the fog, being the scene's light scattered in the air,
// dims with the scene. A daylit scene is drawn exactly as its settings say.
struct ViewLight {
    static constexpr float kDaylight = 0.8f;  // the light level from which no adaptation is needed
    static constexpr float kMoonlight = 0.3f; // at and below it the night shift is complete
    static constexpr float kMaxExposure = 3.0f;
    math::Vec3 ambient{0.0f};  // the scene's ambient colour plus what its sky sheds
    math::Vec3 sun{0.0f};      // the sun's (or moon's) colour times intensity
    math::Vec3 fogColor{0.0f}; // the fog as the scene's light shows it
    float level = 0.0f;        // the scene's overall light: half the sun's luminance plus the ambient's
    float exposure = 1.0f;     // 1..kMaxExposure, multiplies everything lit
    float night = 0.0f;        // 0 (daylight) .. 1 (moonlight): how far colours shift
};
// The view light for `scene` with `sky` (the skybox material, or null) and
// `sun` (the main light, or null for none).
ViewLight viewLight(const SceneLighting& scene, const Material* sky, const Light* sun);

// ---- Draw list --------------------------------------------------------------

// The mesh renderers one world draws, so the renderer never searches the
// object tree. A MeshRenderer joins as it activates (enabled, its object active
// in the scene) and leaves as it deactivates or is destroyed, so no entry
// outlives its component. Entries keep activation order, which the same scene
// and inputs repeat exactly. Each entry keeps its world matrix and box until
// the transform's worldVersion() changes. Main thread only.
class DrawList {
public:
    struct Entry {
        MeshRenderer* renderer = nullptr; // null: left; dropped at the next forEach
        uint64_t version = 0;             // the worldVersion() the cache was taken at (0: none)
        const mesh::Mesh* mesh = nullptr; // null while the renderer's mesh name is unknown
        std::string meshName;             // the name `mesh` was looked up for
        math::Mat4 model{1.0f};           // local to world
        glm::mat3 normalMatrix{1.0f};     // inverse transpose of the model's 3x3
        bool mirrored = false;            // the model turns triangles over (negative determinant)
        mesh::Bounds box;                 // the mesh's box in world space; empty without a mesh
    };

    // The list of `world`, made on first use; it goes when its last renderer leaves.
    static DrawList& of(const core::World& world);
    // How many lists exist (one per world with a drawing mesh renderer).
    static size_t listCount();

    // Renderers in the list.
    size_t size() const { return live_; }
    // Brings every entry's cache up to date, then calls fn(const Entry&) in
    // list order. fn must not activate or deactivate mesh renderers.
    template <class Fn> void forEach(Fn&& fn) {
        refresh();
        for (const Entry& e : entries_)
            fn(e);
    }
    // World matrices computed so far (a transform that did not move costs none).
    uint64_t matrixUpdates() const { return matrixUpdates_; }

private:
    friend class MeshRenderer;
    void add(MeshRenderer& r);
    void remove(MeshRenderer& r);
    void refresh();

    const core::World* world_ = nullptr;
    std::vector<Entry> entries_;
    size_t live_ = 0;
    bool holes_ = false;
    uint64_t matrixUpdates_ = 0;
};

// ---- Camera maths -----------------------------------------------------------

// World to view for a camera at `position` with `rotation`, mirroring z.
math::Mat4 viewMatrix(math::Vec3 position, math::Quat rotation);
// OpenGL perspective projection; fovY in degrees, aspect = width / height.
math::Mat4 perspective(float fovYDegrees, float aspect, float nearClip, float farClip);

// The six planes of a view-projection matrix, for culling.
struct Frustum {
    math::Vec4 planes[6]; // (normal, d) with inside where dot(n, p) + d >= 0
    // The planes of `viewProjection` (clip = viewProjection * world), normalised.
    static Frustum fromMatrix(const math::Mat4& viewProjection);
    // False only when the box lies wholly outside one plane. Empty boxes: false.
    bool intersects(const mesh::Bounds& box) const;
};

// ---- Drawing ----------------------------------------------------------------

// Draws worlds with OpenGL 3.3 core (shaders also valid as GLSL ES 3.00).
// Construct, use and destroy it with the same GL context current.
class Renderer {
public:
    // Builds the shaders; needs a current GL 3.3 context.
    Renderer();
    // Frees its GL objects; needs the same context.
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // False when the shaders could not be built (logged); draw() then does nothing.
    bool ok() const;
    // Draws every active camera's view of `world` into the viewport (pixels,
    // bottom-left origin, like glViewport) of the bound framebuffer. False, and
    // nothing touched, when there is no camera. Leaves GL state as ImGui
    // expects to find it.
    //
    // `scale` (kept within kMinScale..1; NaN counts as 1) is the fraction of
    // the viewport's width and height the world is drawn at: below 1 it is
    // drawn into an offscreen target of that size (resized only when the size
    // changes) and stretched, filtered, over the viewport; at 1 it is drawn
    // straight in, with no copy.
    bool draw(core::World& world, int x, int y, int width, int height, float scale = 1.0f);
    static constexpr float kMinScale = 0.5f;

    // Sun shadows (on at first): off skips the shadow pass altogether and
    // every surface takes the sun unshadowed.
    void setShadows(bool on);
    bool shadows() const;
    // The shadow map covers the main camera's view out to this many metres,
    // fading out over its last sixth.
    static constexpr float kShadowDistance = 100.0f;
    static constexpr int kShadowMapSize = 2048;

    // For measuring (both on at first): instancing off draws every renderer
    // alone, one call per submesh in each pass; culling off draws every mesh
    // renderer and terrain chunk, seen or not, into the view and the shadow map.
    void setInstancing(bool on);
    bool instancing() const;
    void setCulling(bool on);
    bool culling() const;
    // For measuring only: wait for the GL after each pass of a draw and time
    // it into Stats::passMs. The passes no longer overlap, so frames slow.
    void setPassTiming(bool on);
    // Far meshes draw a coarser level of detail (mesh/lod.h): the coarsest
    // that misses by at most kLodError per metre of distance, about a pixel
    // at 720 lines. On by default; off, for measuring, every mesh draws whole.
    static constexpr float kLodError = 0.002f;
    void setLod(bool on);
    // How far a distance counts for the levels of detail through a lens of
    // `fieldOfView` degrees: 1 at 60 (what kLodError is for), less through a
    // narrower one, so what a scope magnifies keeps its detail.
    static float lodDistanceScale(float fieldOfView);

    struct Stats {
        int objects = 0; // mesh renderers drawn
        int skinned = 0; // of them, skinned models posed on the GPU
        int paletteUploads = 0; // bone palettes sent to the GPU (one per skinned model drawn)
        int culled = 0;  // skipped outside the view
        int particles = 0;   // particle quads drawn
        int pointLights = 0; // point lights and flashes lighting the last view
        int drawCalls = 0;
        size_t triangles = 0;
        int width = 0, height = 0; // the pixels the world was drawn at
        int targetResizes = 0;     // 1 when this draw had to make or resize the offscreen target
        int terrainChunks = 0;     // terrain chunks drawn (render/terrain.h)
        int terrainCulled = 0;     // of them, skipped outside the view
        size_t terrainTriangles = 0; // of triangles, the terrain's in the view (fewer on far chunks)
        int shadowCasters = 0;     // mesh renderers drawn into the shadow map (0: no shadow pass)
        int shadowDrawCalls = 0;   // of drawCalls, those of the shadow pass
        int instancedBatches = 0;  // of drawCalls, those drawing several renderers at once (both passes)
        int instances = 0;         // what those drew: a renderer's submesh each (shadows: its casting submeshes)
        // Milliseconds each pass took, with setPassTiming on (else 0): the
        // shadow map's meshes and soldiers, then the view's opaque surfaces,
        // terrain, sky, and what follows (glass, particles).
        struct PassTimes {
            double shadowMeshes = 0, shadowSkinned = 0, surfaces = 0, terrain = 0, sky = 0, rest = 0;
        } passMs;
    };
    // Counts of the last draw().
    const Stats& stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Registers MeshRenderer, SkinnedMeshRenderer, Light, Camera, RenderSettings, ParticleEmitter and
// TerrainRenderer (render/terrain.h).
void registerClasses(core::Registry& r);

} // namespace rl::render
