// physics: colliders, rigid bodies, queries and trigger volumes over Bullet.
//
// Colliders are components (box, sphere, capsule, static mesh); a collider
// marked `isTrigger` is a trigger volume: it blocks nothing and calls
// onVolumeEnter / onVolumeStay / onVolumeLeave on the behaviours of its own
// object with the other collider (one enter per entry, one leave per exit,
// also when the other object is deactivated, destroyed or teleported out).
// Each collider sits on its object's layer (0..31); queries take a mask of
// layers. The simulation steps on scaled time in fixed steps (none at time
// scale 0) in the frame's physics phase; colliders follow their objects'
// transforms, dynamic rigid bodies move their objects.
//
// Trigger rules:
//   - A trigger reports every non-trigger collider it overlaps by more than
//     0.1 mm (touching is not inside) whose layer collides with its own and
//     that is not ignored against it: static, kinematic, dynamic or moved by
//     moveCapsule alike. Two triggers never report each other; a trigger
//     never reports colliders of its own body.
//   - Enter comes in the first physics phase that sees the overlap, stay in
//     every later phase (each frame with scaled time running), leave in the
//     first phase that no longer sees it. Nothing is reported at time scale 0.
//   - When the other collider is deactivated, disabled or destroyed while
//     inside, leave is sent at that moment, from its deactivation, while it
//     is still whole. A collider that stops being a trigger sends leave too.
//   - A trigger that is itself deactivated, disabled or destroyed sends no
//     leave (its behaviours are going); when it comes back, enter is sent
//     again for whatever is inside.
//   - Hooks may move, deactivate or destroy anything; a pair is reported at
//     most once per phase and never after its leave.
//   - A mesh trigger sees convex colliders only (no mesh against mesh).
//
// Shapes follow the object's lossy scale (a sphere takes the largest axis, a
// capsule its largest horizontal axis for the radius). A collider enters the
// simulation as it stands when it activates; later changes to shape fields,
// `center`, `isTrigger`, the object's layer, parent or transform (also those
// made right after addComponent) take effect at the next physics phase. Mesh
// triangles are read again when `mesh` or the size or storage of `vertices`
// / `indices` changes.
//
// A rigid body meets other colliders by the union of its colliders' layers,
// and ignoring one of its colliders against another collider ignores the
// whole body for contacts; queries, triggers and moveCapsule look at each
// collider on its own.
//
// Queries never allocate in the hot path when given a buffer; results are
// sorted by distance. Main thread only.
//
// Index
//   ---- Collider ----        the base of every collider (in rl::core, for the volume hooks)
//   ---- Layers ----          LayerMask, layerBit, TriggerHits
//   ---- Collider shapes ---- BoxCollider, SphereCollider, CapsuleCollider, MeshCollider, TerrainCollider
//   ---- Rigidbody ----       dynamic and kinematic bodies
//   ---- PhysicsWorld ----    the frame's physics phase, settings, queries, collision
//                             filters, the capsule mover, raw access
//   ---- Module ----          physicsWorld(), registerClasses()
//   physics/vehicle.h         Vehicle: the truck over Bullet's raycast vehicle (its own header)
#pragma once

#include "platform/core/current.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rl::physics {
class Rigidbody;
class PhysicsWorld;
} // namespace rl::physics
namespace rl::mesh {
struct Heightmap;
} // namespace rl::mesh

// ---- Collider ------------------------------------------------------------------------

namespace rl::core {

// The base of every collider. It is defined in core because the behaviour
// hooks (onVolumeEnter/Stay/Leave) name it; physics code calls it
// physics::Collider (the same type).
class Collider : public Behaviour {
public:
    // Leaves the simulation without calling any volume hook (the world may be going).
    ~Collider() override;
    bool isTrigger = false;
    math::Vec3 center{0.0f}; // local offset from the object's origin, metres; non-finite counts as zero

    // The rigid body on this object or an ancestor, or null (a static collider);
    // valid until that body is destroyed.
    physics::Rigidbody* attachedRigidbody() const;
    // World-space bounds (min, max) in metres of the shape as it stands now (in
    // the simulation or not); a single point when it has no shape.
    std::pair<math::Vec3, math::Vec3> bounds() const;

    // Joins the current world's physics (a no-op in an engine without it).
    void onActivate() override;
    // Leaves it; triggers it was inside hear leave at once.
    void onDeactivate() override;

    // Implementation handle (private to the physics module).
    struct Handle;
    // The handle; lives as long as the collider.
    Handle* handle() const { return handle_.get(); }

protected:
    Collider(); // only the concrete shapes below are made (scene data cannot make a bare "Collider")
    friend class physics::PhysicsWorld;
    std::unique_ptr<Handle> handle_;
};

} // namespace rl::core

namespace rl::physics {

using Collider = core::Collider;

// ---- Layers --------------------------------------------------------------------------

using LayerMask = uint32_t; // bit i: layer i
inline constexpr LayerMask kAllLayers = 0xffffffffu;
// The mask of one layer; `layer` in 0..31.
constexpr LayerMask layerBit(int layer) { return 1u << layer; }

// Whether queries see trigger colliders.
enum class TriggerHits { UseGlobal, Ignore, Collide };

// ---- Collider shapes -----------------------------------------------------------------
// Sizes are metres before the object's scale and count by their magnitude;
// zero or non-finite sizes become 0.1 mm, so a shape never vanishes.

class BoxCollider : public Collider {
public:
    math::Vec3 size{1.0f}; // full extents, metres
    // Registers "size".
    static void describe(core::ClassInfo<BoxCollider>& c);
};

class SphereCollider : public Collider {
public:
    float radius = 0.5f; // metres, scaled by the largest axis of the object's scale
    // Registers "radius".
    static void describe(core::ClassInfo<SphereCollider>& c);
};

// Upright capsule along the local y axis: `height` includes the two caps.
class CapsuleCollider : public Collider {
public:
    float radius = 0.5f; // metres, scaled by the larger horizontal axis
    float height = 2.0f; // metres; below 2 * radius the capsule is a sphere
    // Registers "radius" and "height".
    static void describe(core::ClassInfo<CapsuleCollider>& c);
};

// A static triangle mesh: a named primitive or model mesh from the renderer's
// mesh library ("plane", "ramp", "building", ...), or explicit triangles.
// Built in for now: "plane" (10 x 10 m on y = 0, centred) and "box" (1 m cube,
// centred). On a rigid body it follows the body but adds no mass and does not
// collide as part of it. An unknown name or triangles with bad indices log
// one error; the collider keeps what is sound (possibly no shape at all).
class MeshCollider : public Collider {
public:
    std::string mesh;
    std::vector<math::Vec3> vertices; // used when `mesh` is empty
    std::vector<int32_t> indices;     // three per triangle
    // Registers "mesh", "vertices" and "indices".
    static void describe(core::ClassInfo<MeshCollider>& c);
};

// Ground from a heightmap (mesh/heightmap.h) on Bullet's heightfield, for
// terrain too big for a triangle mesh. Static: on a rigid body it follows the
// body as a mesh collider does. The heightmap's origin and heights are in the
// object's space (position, rotation and scale apply; the scale's x and z
// stretch the cells). Rays land on the heightmap's surface, height(x, z).
// A terrain that cannot be read logs one error and the collider has no shape
// (nor has one with neither a name nor a heightmap given).
class TerrainCollider : public Collider {
public:
    std::string terrain; // a file in data/terrain: "gameplay" reads gameplay.json

    // The heightmap in use: the one given to setHeightmap, else `terrain`'s,
    // read once per process (null while it cannot be read). Main thread.
    std::shared_ptr<const mesh::Heightmap> heightmap() const;
    // Uses `map` instead of a file (tests, tools, generated ground); null goes back to `terrain`.
    void setHeightmap(std::shared_ptr<const mesh::Heightmap> map);
    // Registers "terrain".
    static void describe(core::ClassInfo<TerrainCollider>& c);

private:
    std::shared_ptr<const mesh::Heightmap> given_;
    mutable std::shared_ptr<const mesh::Heightmap> loaded_;
    mutable std::string loadedFor_; // the `terrain` value loaded_ was read for
    mutable bool tried_ = false;
};

// ---- Rigidbody -----------------------------------------------------------------------

// A body moved by the simulation (dynamic) or by its transform (kinematic).
// Colliders on its object and on children without a body of their own make
// up its shape; their centre of mass is the object's origin.
class Rigidbody : public core::Behaviour {
public:
    Rigidbody();
    // Leaves the simulation; its colliders stand alone until they go too.
    ~Rigidbody() override;
    float mass = 1.0f;        // kilograms, > 0 (smaller values use 0.001)
    bool isKinematic = false; // moved by its transform, pushes dynamic bodies
    bool useGravity = true;
    float drag = 0.0f;           // linear damping per second, >= 0
    float angularDrag = 0.05f;   // angular damping per second, >= 0
    bool freezeRotation = false; // contacts never turn it
    // World velocity in metres per second (while outside the simulation: the
    // velocity it will start with).
    math::Vec3 velocity() const;
    // Sets the world velocity (metres per second) at once; kept for later while
    // outside the simulation, ignored while kinematic; non-finite: logged, unchanged.
    void setVelocity(math::Vec3 v);
    // Pushes with `force` newtons through the next step; ignored while kinematic,
    // outside the simulation or non-finite.
    void addForce(math::Vec3 force);
    // Changes the momentum by `impulse` newton-seconds at once; ignored as addForce.
    void addImpulse(math::Vec3 impulse);
    // Kinematic flag at run time (the truck is frozen while on foot); applies at once.
    void setKinematic(bool kinematic);
    // Registers the fields above and the method "setKinematic".
    static void describe(core::ClassInfo<Rigidbody>& c);

    // Joins the current world's physics; colliders below it now ride on it.
    void onActivate() override;
    // Leaves it, keeping its velocity for when it comes back.
    void onDeactivate() override;

    // Implementation handle (private to the physics module).
    struct Handle;
    // The handle; lives as long as the body.
    Handle* handle() const { return handle_.get(); }

private:
    friend class PhysicsWorld;
    std::unique_ptr<Handle> handle_;
};

// One query hit. `collider` stays valid until that collider is destroyed.
struct RaycastHit {
    Collider* collider = nullptr;
    math::Vec3 point{0.0f};  // world, metres
    math::Vec3 normal{0.0f}; // unit, world
    float distance = 0.0f;   // metres from the query's origin
};

// ---- PhysicsWorld --------------------------------------------------------------------

// The physics of one world. The engine makes one; game code uses the
// functions below, which reach the current one.
class PhysicsWorld : public core::System, public core::Current<PhysicsWorld> {
public:
    // Joins `world` (which must outlive it) and takes in every active collider and body.
    explicit PhysicsWorld(core::World& world);
    // Leaves the world; colliders and bodies stay as components, outside any simulation.
    ~PhysicsWorld() override;

    // The frame's physics phase: sync from transforms, step, write bodies back,
    // trigger hooks. Only syncs when the frame's scaled delta is 0.
    void preTick(core::World& world) override;
    // Drops the time not yet stepped, so a new scene starts fresh.
    void onSceneUnload(core::World& world) override;

    // Engine-wide: do queries with TriggerHits::UseGlobal see triggers (default true).
    bool queriesHitTriggers = true;
    math::Vec3 gravity{0.0f, -9.81f, 0.0f}; // metres per second squared; non-finite values are ignored
    float fixedStep = 1.0f / 60.0f;         // seconds of scaled time per step (at least 0.0001)
    int maxSubSteps = 8;                    // steps per frame at most; time beyond is dropped

    // ---- Queries ----
    // Directions need not be unit length; a zero or non-finite direction, a
    // distance <= 0 or non-finite input gives no hit (and leaves `hit` as it
    // was). Distances above 100 km count as 100 km. Hit pointers stay valid
    // until the collider is destroyed.

    // The nearest hit along the ray within `maxDistance` metres, if any.
    bool raycast(math::Vec3 origin, math::Vec3 direction, float maxDistance, RaycastHit& hit,
                 LayerMask mask = kAllLayers, TriggerHits triggers = TriggerHits::UseGlobal) const;
    // Every hit along the ray, nearest first, into `out` (cleared first); returns the count.
    // One hit per collider (its nearest).
    size_t raycastAll(math::Vec3 origin, math::Vec3 direction, float maxDistance, std::vector<RaycastHit>& out,
                      LayerMask mask = kAllLayers, TriggerHits triggers = TriggerHits::UseGlobal) const;
    // A sphere of `radius` metres (0 counts as 0.1 mm; negative or non-finite:
    // no hit) swept along the ray; the nearest hit. A sphere that starts
    // inside a collider does not report it. `distance` is how far the
    // sphere's centre travels before touching.
    bool sphereCast(math::Vec3 origin, float radius, math::Vec3 direction, float maxDistance, RaycastHit& hit,
                    LayerMask mask = kAllLayers, TriggerHits triggers = TriggerHits::UseGlobal) const;
    // Any hit on the segment from `from` to `to` (the nearest); none when they coincide.
    bool linecast(math::Vec3 from, math::Vec3 to, RaycastHit& hit, LayerMask mask = kAllLayers,
                  TriggerHits triggers = TriggerHits::UseGlobal) const;
    // Colliders overlapping a sphere (touching counts), into `out` (cleared first); returns the count.
    // A radius <= 0 or non-finite input finds nothing.
    size_t overlapSphere(math::Vec3 center, float radius, std::vector<Collider*>& out, LayerMask mask = kAllLayers,
                         TriggerHits triggers = TriggerHits::UseGlobal) const;

    // ---- Collision filters ----

    // Colliders that must not collide or touch (triggers included); `ignore`
    // false pairs them again. Kept while both colliders live, across
    // deactivation; a collider with itself is a no-op.
    void ignoreCollision(Collider& a, Collider& b, bool ignore = true);
    // Whether the pair is ignored.
    bool isIgnored(const Collider& a, const Collider& b) const;
    // Which layers collide with which (all by default); layers outside 0..31
    // are refused with a logged error.
    void setLayerCollision(int layerA, int layerB, bool collide);
    // Whether two layers collide; false for layers outside 0..31.
    bool layersCollide(int layerA, int layerB) const;

    // ---- Capsule mover ----

    struct MoveResult {
        math::Vec3 moved{0.0f}; // the motion done, world metres
        bool grounded = false;  // walkable ground right below at the end
        bool hitSides = false;  // a wall took some of the horizontal motion
        bool hitAbove = false;  // a ceiling stopped the way up
    };
    // Moves a capsule by `motion` (world metres) with collisions: slides along
    // walls, climbs steps up to `stepHeight` metres (negative: none), walks
    // slopes up to `slopeLimit` degrees (clamped to 0..90) and treats steeper
    // ones as walls. It moves the capsule's object (and its collider) at once;
    // a capsule stuck in a collider is pushed out first, also for a zero
    // motion. Gravity is the caller's: put it in `motion`. Triggers, the
    // capsule itself and colliders ignored against it never block. Non-finite
    // input is logged and moves nothing.
    MoveResult moveCapsule(CapsuleCollider& capsule, math::Vec3 motion, float stepHeight, float slopeLimit,
                           LayerMask mask = kAllLayers);

    // ---- Raw access ----

    // For benchmarks comparing with Bullet itself: the btDiscreteDynamicsWorld*,
    // alive as long as this PhysicsWorld.
    void* bulletWorld() const;
    // Colliders in the simulation now (active and enabled).
    size_t colliderCount() const;

    // The physics of `world`, or null; alive until that PhysicsWorld is destroyed.
    static PhysicsWorld* of(const core::World& world);

    struct Impl;

private:
    friend class core::Collider;
    friend class Rigidbody;
    core::World& world_;
    std::unique_ptr<Impl> impl_;
};

// ---- Module --------------------------------------------------------------------------

// The current world's physics, or null in an engine without it.
PhysicsWorld* physicsWorld();

// Registers "Collider" (the base, with isTrigger and center), "BoxCollider",
// "SphereCollider", "CapsuleCollider", "MeshCollider", "TerrainCollider", "Rigidbody" and
// "Vehicle" (physics/vehicle.h); once.
void registerClasses(core::Registry& r);

} // namespace rl::physics
