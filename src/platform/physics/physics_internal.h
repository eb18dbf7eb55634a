// Private to the physics module: the handles behind colliders and bodies,
// the Bullet world and the helpers its parts share.
//
// Every collider or body in the simulation is one Bullet collision object
// whose user pointer is a `Node`: a static collider, a trigger or a mesh on a
// body has its own node; a rigid body is one node whose compound shape holds
// the body's non-trigger colliders (compound child i is `children[i]`).
// The broadphase proxy's filter group carries the node's layer bits and its
// filter mask carries the trigger flag, so layer-mask queries filter on the
// proxy alone, as cheaply as Bullet's own group/mask test.
//
// Index (where each part of PhysicsWorld::Impl lives):
//   world.cpp          Bullet callbacks, filters, nodes, sync, step, PhysicsWorld
//   bodies.cpp         colliders and bodies going into and out of the simulation
//   shapes.cpp         shapes built from collider fields, shape keys, mesh triangles
//   triggers.cpp       trigger volumes: contacts, the trigger pass, hook dispatch
//   queries.cpp        rays, sweeps, overlaps
//   capsule_mover.cpp  moveCapsule
//   components.cpp     Collider and Rigidbody components, registration
#pragma once

#include "platform/physics/physics.h"

#include "platform/core/log.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rl::physics {

struct Node;
enum class Kind : uint8_t { None, Box, Sphere, Capsule, Mesh, Terrain };

// What a collider's shape was built from, to notice changes cheaply.
struct ShapeKey {
    Kind kind = Kind::None;
    math::Vec3 a{0.0f}; // box size; sphere/capsule: radius, height in x, y
    math::Vec3 scale{1.0f};
    std::string mesh;
    size_t vertexCount = 0, indexCount = 0;
    const void* vertexData = nullptr;
    const void* indexData = nullptr;
};

struct Pose {
    math::Vec3 p{0.0f};
    math::Quat q{1.0f, 0.0f, 0.0f, 0.0f};
    math::Vec3 s{1.0f};
};

// One overlap of a trigger: what the trigger's behaviours have been told.
// The other side's collider and node are kept here too, so the pass reads
// one list front to back instead of visiting every collider inside.
struct Contact {
    core::Collider::Handle* other;
    core::Collider* collider; // other->self
    const Node* node;         // the node `other` is in, or null while it is not placed
    uint32_t withinSlot;      // where the trigger sits in other->within
    bool told;                // enter was sent
    bool seen;                // overlapping at the last trigger pass
};

} // namespace rl::physics

// ---- Handles -------------------------------------------------------------------------

struct rl::core::Collider::Handle {
    physics::PhysicsWorld::Impl* impl = nullptr; // set while registered with a physics world
    Collider* self = nullptr;
    physics::Kind kind = physics::Kind::None;
    std::shared_ptr<const mesh::Heightmap> heightmap; // a terrain's samples, which its heightfield reads
    std::unique_ptr<btCollisionShape> heightfield;    // a terrain's field, the one child of `shape`
    std::unique_ptr<btCollisionShape> shape;
    std::vector<float> meshVertices; // triangle data the mesh shape reads
    std::vector<int> meshIndices;
    std::unique_ptr<btTriangleIndexVertexArray> meshArray;
    physics::ShapeKey key;
    math::Vec3 center{0.0f};
    bool trigger = false;
    int layer = 0;
    physics::Pose pose;                         // world pose (own node) or pose relative to the body's object
    uint64_t chain = 0;                         // ancestors up to the body (or the root), to notice re-parenting
    uint64_t version = 0;                       // the object's worldVersion when `pose` was read (0: never)
    std::unique_ptr<physics::Node> node;        // own collision object, or null
    physics::Rigidbody::Handle* body = nullptr; // the body this collider rides on
    int child = -1;                             // index in the body's compound, or -1
    size_t slot = SIZE_MAX;                     // in Impl::colliders
    size_t triggerSlot = SIZE_MAX;              // in Impl::triggers
    std::vector<physics::Contact> inside;       // a trigger's overlaps, in the order they are reported
    std::unordered_map<const Handle*, uint32_t> insideAt; // other collider -> its place in `inside`
    std::vector<Handle*> within;                          // triggers that list this collider
    std::vector<uint64_t> ignoring;                       // instance ids of colliders ignored against this one
    bool reported = false;

    bool placed() const { return node != nullptr || child >= 0; }
};

namespace rl::physics {

struct Node {
    std::unique_ptr<btCollisionObject> obj;     // a btRigidBody for a body
    core::Collider::Handle* collider = nullptr; // own node of a collider
    Rigidbody::Handle* body = nullptr;          // the body itself, or the body a collider node rides on
    bool isBody = false;
    bool trigger = false;
    bool dynamic = false;
    uint32_t layers = 0;   // layer bits of its colliders
    uint32_t collides = 0; // layers those collide with
    int ignores = 0;       // its colliders with ignore pairs
    uint64_t moved = 0;    // trigger pass stamp of its last change
    bool inWorld = false;
};

} // namespace rl::physics

struct rl::physics::Rigidbody::Handle {
    PhysicsWorld::Impl* impl = nullptr;
    Rigidbody* self = nullptr;
    Node node;
    std::unique_ptr<btCompoundShape> compound;
    std::vector<core::Collider::Handle*> children;  // compound child i
    std::vector<core::Collider::Handle*> followers; // own-node colliders riding on it
    Pose pose;                                      // object pose as last synced or written back
    uint64_t version = 0;                           // the object's worldVersion then (0: never)
    btTransform written;                            // Bullet transform at the last write-back
    bool kinematic = false;
    float mass = 1, drag = 0, angularDrag = 0;                // as applied
    float fieldMass = 1, fieldDrag = 0, fieldAngularDrag = 0; // the fields they came from
    bool gravity = true, freeze = false;
    btTransform kinematicFrom;
    bool kinematicTarget = false; // pose moved; reach it over this frame's steps
    math::Vec3 pendingVelocity{0.0f};
    size_t slot = SIZE_MAX;

    btRigidBody* rb() const { return static_cast<btRigidBody*>(node.obj.get()); }
};

namespace rl::physics {

using core::SceneObject;
using math::Quat;
using math::Vec3;
using Handle = core::Collider::Handle;
using BodyHandle = Rigidbody::Handle;

// ---- Helpers -------------------------------------------------------------------------

inline constexpr int kTriggerBit = 1 << 30; // in the proxy's filter mask
inline constexpr float kMaxDistance = 1e5f;
inline constexpr float kSkin = 0.02f;  // capsule mover's gap to surfaces
inline constexpr float kTouch = 1e-4f; // trigger overlaps must go deeper than this (touching is not inside)

// Conversions between glm and Bullet.
inline btVector3 bt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 gv(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
inline btQuaternion bt(Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quat gq(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }

// No NaN nor infinity.
inline bool finite(float f) { return std::isfinite(f); }
inline bool finite(Vec3 v) { return finite(v.x) && finite(v.y) && finite(v.z); }

// Bitwise, so a NaN field does not count as a change every frame.
inline bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool same(Vec3 a, Vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The node behind a Bullet object or proxy (null for a probe of our own).
inline Node* nodeOf(const btCollisionObject* o) { return o ? static_cast<Node*>(o->getUserPointer()) : nullptr; }
inline Node* nodeOf(const btBroadphaseProxy* p) {
    return nodeOf(static_cast<const btCollisionObject*>(p->m_clientObject));
}

// The node a collider is in: its own, or its body's; null while not placed.
inline const Node* nodeOf(const Handle& h) {
    return h.node ? h.node.get() : h.body && h.child >= 0 ? &h.body->node : nullptr;
}

// `child` given relative to `parent`, made relative to what `parent` is relative to.
inline Pose compose(const Pose& parent, const Pose& child) {
    return Pose{parent.p + parent.q * (parent.s * child.p), parent.q * child.q, parent.s * child.s};
}

// Pose of `o` relative to its ancestor `stop` (null: the world), and a
// fingerprint of the ancestors on the way.
Pose poseOf(const SceneObject& o, const SceneObject* stop, uint64_t* chain = nullptr);
bool samePose(const Pose& a, const Pose& b); // bitwise
// A Bullet transform without scale.
inline btTransform rigid(Vec3 p, Quat q) { return btTransform(bt(glm::normalize(q)), bt(p)); }

// The largest magnitude of the three.
inline float maxAbs(Vec3 v) { return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)}); }

// ---- Shapes (shapes.cpp) ----

Kind kindOf(const core::Collider& c);                           // which concrete collider it is
ShapeKey keyOf(const core::Collider& c, Kind kind, Vec3 scale); // what a shape is built from
// keyOf(c, kind, scale) matches k, without building a key (no string copy each frame).
bool keyMatches(const core::Collider& c, Kind kind, Vec3 scale, const ShapeKey& k);
// Capsule measures after scaling: radius and the length of the straight part.
std::pair<float, float> capsuleDims(float radius, float height, Vec3 scale);
// Triangles of a mesh of the renderer's library (its shapes and models).
bool builtinMesh(const std::string& name, std::vector<Vec3>& v, std::vector<int32_t>& idx);

// ---- Filters ----

// Whether `a` lists `b` as ignored (the lists are kept symmetric).
inline bool ignoredPair(const Handle& a, const Handle& b) {
    if (a.ignoring.empty() || b.ignoring.empty()) return false;
    uint64_t id = b.self->instanceId();
    return std::find(a.ignoring.begin(), a.ignoring.end(), id) != a.ignoring.end();
}

// The collider behind a hit on `obj` (child `index` of a body).
inline Handle* hitCollider(const btCollisionObject* obj, int index) {
    Node* n = nodeOf(obj);
    if (!n) return nullptr;
    if (!n->isBody) return n->collider;
    if (index < 0 || index >= static_cast<int>(n->body->children.size())) return nullptr;
    return n->body->children[static_cast<size_t>(index)];
}

// A proxy in the layer mask, and not a trigger unless triggers count.
inline bool proxyPasses(const btBroadphaseProxy* p, LayerMask mask, bool triggers) {
    return (static_cast<uint32_t>(p->m_collisionFilterGroup) & mask) &&
           (triggers || !(p->m_collisionFilterMask & kTriggerBit));
}

// ---- Query callbacks (queries.cpp) ----

// Bullet finds a ray's hit on a convex shape by a GJK cast, whose error grows
// with the shape: up to 7 cm on a 1 km ground box, changing as the ray moves,
// which lifted and shook the truck. A box hit is recomputed exactly into `r`
// (its fraction and world normal); false leaves `r` as Bullet found it.
bool exactBoxHit(btCollisionWorld::LocalRayResult& r, const btVector3& from, const btVector3& to);

// The nearest hit. The collider behind it is looked up once at the end,
// so a ray costs what Bullet's own closest-hit callback costs.
struct NearestRay : btCollisionWorld::RayResultCallback {
    LayerMask mask;
    bool triggers;
    btVector3 from{0, 0, 0}, to{0, 0, 0}; // the ray, for exact box hits
    int index = -1;
    btVector3 normal;
    bool needsCollision(btBroadphaseProxy* p) const override { return proxyPasses(p, mask, triggers); }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override;
    Handle* result() const { return m_collisionObject ? hitCollider(m_collisionObject, index) : nullptr; }
};

// Every hit, one per collider (its nearest), appended to `out`.
struct AllRay : btCollisionWorld::RayResultCallback {
    LayerMask mask;
    bool triggers;
    std::vector<RaycastHit>* out;
    btVector3 from, to;
    float length;
    bool needsCollision(btBroadphaseProxy* p) const override { return proxyPasses(p, mask, triggers); }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override;
};

// Sweeps for the sphere cast and the capsule mover.
struct Sweep : btCollisionWorld::ConvexResultCallback {
    LayerMask mask;
    bool triggers;
    btVector3 dir;                // unit
    const Handle* self = nullptr; // never hit
    const BodyHandle* selfBody = nullptr;
    bool skipStartInside = false; // a hit at the very start is the sphere starting inside
    Handle* hit = nullptr;
    btVector3 normal, point;
    bool needsCollision(btBroadphaseProxy* p) const override;
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override;
};

// Colliders touching a probe; or, for the capsule mover, the deepest push out.
struct OverlapAll : btCollisionWorld::ContactResultCallback {
    LayerMask mask;
    bool triggers;
    const btCollisionObject* probe;
    std::vector<core::Collider*>* out;
    const Handle* self = nullptr;
    // Capsule mover: deepest penetration to push out of.
    bool depenetrate = false;
    btVector3 push{0, 0, 0};
    float deepest = 0;
    bool needsCollision(btBroadphaseProxy* p) const override;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override;
};

// ---- Volume hooks ----

// One report of a trigger pass, for the trigger of its group. `other` is
// only compared until the trigger's list shows the pair still stands: a
// collider that goes leaves every list, and lists only grow in the pass
// itself, before any hook runs.
struct Event {
    enum Type : uint8_t { Enter, Stay, Leave };
    const Handle* other;
    uint32_t slot; // where the contact sat in the trigger's list
    Type type;
};

// The reports events[previous end, end) are the trigger's.
struct EventGroup {
    core::Ref<core::Collider> trigger;
    size_t end;
};

// Calls one volume hook on every live behaviour of the trigger's object.
// Stops when the trigger, the other collider or the trigger's object goes,
// or when `stillValid` says the pair no longer stands.
template <class Valid>
void callVolumeHooks(core::Collider& trigger, core::Collider& other, Event::Type type, Valid stillValid) {
    core::Ref<SceneObject> obj(&trigger.object());
    core::Ref<core::Collider> t(&trigger), o(&other);
    for (size_t i = 0;; ++i) {
        SceneObject* so = obj.get();
        if (!so || !t || !o || i >= so->components().size()) return;
        auto* b = dynamic_cast<core::Behaviour*>(so->components()[i].get());
        if (!b || !b->isActiveAndEnabled()) continue;
        if (!stillValid()) return;
        switch (type) {
        case Event::Enter:
            b->onVolumeEnter(*o.get());
            break;
        case Event::Stay:
            b->onVolumeStay(*o.get());
            break;
        case Event::Leave:
            b->onVolumeLeave(*o.get());
            break;
        }
    }
}

// ---- The world -----------------------------------------------------------------------

struct PhysicsWorld::Impl {
    // Bullet's algorithms ask needsCollision before they make contact points,
    // also for our own trigger tests; the step's pairs are filtered in the near
    // callback instead.
    struct Dispatcher : btCollisionDispatcher {
        Impl* impl;
        Dispatcher(btCollisionConfiguration* c, Impl* i);
        bool needsCollision(const btCollisionObject*, const btCollisionObject*) override { return true; }
        static void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info);
    };
    struct PairFilter : btOverlapFilterCallback {
        Impl* impl;
        explicit PairFilter(Impl* i) : impl(i) {}
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
    };

    PhysicsWorld& owner;
    core::World& world;
    btDefaultCollisionConfiguration config;
    Dispatcher dispatcher{&config, this};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld dyn{&dispatcher, &broadphase, &solver, &config};
    PairFilter filter{this};

    std::vector<Handle*> colliders;
    std::vector<BodyHandle*> bodies;
    std::vector<Handle*> triggers;
    uint32_t matrix[32];
    double accumulator = 0;
    uint64_t stamp = 1; // the next trigger pass
    Vec3 appliedGravity{0.0f};
    size_t addedSinceOptimize = 0;
    std::vector<Event> events; // reused by every trigger pass
    std::vector<EventGroup> eventGroups;
    std::vector<Handle*> unmoved; // reused by writeBack
    std::vector<std::pair<core::Ref<core::Collider>, core::Ref<core::Collider>>> retired;

    Impl(PhysicsWorld& o, core::World& w);

    // ---- Filters (world.cpp) ----
    bool nodesIgnored(const Node& a, const Node& b) const;      // any collider pair of the two ignored
    bool allowed(const Node& a, const Node& b) const;           // may the two nodes pair at all
    uint32_t collidesOf(uint32_t layers) const;                 // the layers any of `layers` collides with
    bool collidersMeet(const Handle& a, const Handle& b) const; // layers collide and the pair is not ignored

    // ---- Nodes (world.cpp) ----
    void setProxyBits(Node& n);    // layer group and trigger bit onto the broadphase proxy
    void insert(Node& n);          // into Bullet's world (a no-op when in)
    void extract(Node& n);         // out of it (a no-op when out)
    void reinsert(Node& n);        // drops and re-finds the node's pairs (after its filter inputs changed)
    void refreshNodeBits(Node& n); // layers, ignores and collides from its colliders
    void wakeAround(const btVector3& lo, const btVector3& hi); // wakes dynamic bodies in the box
    void movedStatic(Node& n);                                 // after code moved a node: new bounds, neighbours woken

    // ---- Shapes (shapes.cpp) ----
    int layerOf(Handle& h);                 // the object's layer, 0 (reported once) outside 0..31
    void buildShape(Handle& h, Vec3 scale); // in collider space, scaled, without the centre offset
    void buildMesh(Handle& h, const MeshCollider& m, Vec3 scale); // triangles of a mesh collider
    void buildTerrain(Handle& h, const TerrainCollider& t, Vec3 scale); // terrain_collider.cpp

    // ---- Colliders in and out (bodies.cpp) ----
    BodyHandle* findBody(const SceneObject& o) const; // the body on `o` or its nearest ancestor with one
    btTransform colliderTransform(const Handle& h, const Pose& pose) const; // world transform of an own node
    btTransform childTransform(const Handle& h) const;                      // transform in its body's compound
    void place(Handle& h);                      // into the simulation as it stands now: own node or body child
    void unplace(Handle& h);                    // out of it, leaving its bookkeeping in place
    void replace(Handle& h);                    // unplace and place again
    void addCollider(core::Collider& c);        // a collider that activates
    void removeCollider(Handle& h, bool hooks); // with `hooks`, triggers it was inside hear leave now

    // ---- Bodies (bodies.cpp) ----
    void applyBodyProps(BodyHandle& b);               // mass, damping, gravity, kinematic flag from the fields
    void updateMass(BodyHandle& b);                   // mass and inertia from its compound
    void bodyShapeChanged(BodyHandle& b);             // after a child came, went or moved
    void addBody(Rigidbody& r);                       // a body that activates; colliders below join it
    void removeBody(Rigidbody& r);                    // a body that goes; its colliders stand alone
    void setKinematic(BodyHandle& b, bool kinematic); // switches at once

    // ---- Per-frame sync and stepping (world.cpp) ----
    void syncBody(BodyHandle& b); // notices what code changed on a body since the last frame
    void moveFollower(Handle& h); // an own-node collider riding on a body follows it
    void syncCollider(Handle& h); // notices what code changed on a collider since the last frame
    void sync();                  // every body, then every collider
    void step(float dt);          // fixed steps for `dt` seconds of scaled time
    void writeBack();             // dynamic bodies' poses onto their objects

    // ---- Trigger volumes (triggers.cpp) ----
    void addTrigger(Handle& h);  // starts reporting for `h`
    void dropTrigger(Handle& h); // stops, telling its behaviours nothing
    // `h` is going: every trigger holding it forgets it; returns those that told it enter.
    std::vector<core::Ref<core::Collider>> forgetInside(Handle& h);
    void contactsFollow(const Handle& h); // after `h` changed node: the triggers holding it note the new one
    void retire(Handle& h);               // a trigger stops being one: its behaviours hear leave for what was inside
    void sendRetired();                   // those leaves, after the sync
    void testPair(Handle& th, Node& tn, Node& on); // marks the colliders of `on` inside trigger `th`
    void triggerPass();                            // after the step: find overlaps, report them
    void dispatch(const core::Ref<core::Collider>& trigger, const Event& e); // one report, if it still stands

    // ---- Queries (queries.cpp) ----
    bool hitTriggers(TriggerHits t) const; // the policy resolved against queriesHitTriggers
    // Checks a ray's input, makes `dir` unit and caps `maxDistance`; false: no query.
    static bool prepareRay(Vec3 origin, Vec3& dir, float& maxDistance);

    // ---- Capsule mover (capsule_mover.cpp) ----
    // PhysicsWorld::moveCapsule.
    PhysicsWorld::MoveResult moveCapsule(CapsuleCollider& cap, Vec3 motion, float stepHeight, float slopeLimit,
                                         LayerMask mask);

    // ---- Teardown (world.cpp) ----
    void detachAll(); // every collider and body out, as the world goes
};

} // namespace rl::physics
