// physics over Bullet: components, the world, stepping, trigger volumes,
// queries and the capsule mover.
//
// Every collider or body in the simulation is one Bullet collision object
// whose user pointer is a `Node`: a static collider, a trigger or a mesh on a
// body has its own node; a rigid body is one node whose compound shape holds
// the body's non-trigger colliders (compound child i is `children[i]`).
// The broadphase proxy's filter group carries the node's layer bits and its
// filter mask carries the trigger flag, so layer-mask queries filter on the
// proxy alone, as cheaply as Bullet's own group/mask test.
#include "platform/physics/physics.h"

#include "platform/mesh/mesh.h"

#include "platform/core/log.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rl::physics {
struct Node;
// The kind is found by kindOf when a collider is added and kept in its handle, so later work
// switches on it instead of casting again. `None` gets an empty shape.
enum class Kind : uint8_t { None, Box, Sphere, Capsule, Mesh };

// What a collider's shape was built from, to notice changes cheaply.
struct ShapeKey {
    // The key stores raw field values, before any clamping, together with the world scale.
    // buildShape writes it and keyMatches compares against it on each sync.
    Kind kind = Kind::None;
    math::Vec3 a{0.0f}; // box size; sphere/capsule: radius, height in x, y
    math::Vec3 scale{1.0f};
    std::string mesh;
    size_t vertexCount = 0, indexCount = 0;
    // The addresses are compared and not read through. Mesh data is recognised by buffer address
    // and element count, which spares comparing every vertex each frame.
    const void* vertexData = nullptr;
    const void* indexData = nullptr;
};

// Position, rotation and scale kept apart, as glm values. A pose has no room for shear, and
// `compose` is the one place where two of them are joined.
struct Pose {
    math::Vec3 p{0.0f};
    math::Quat q{1.0f, 0.0f, 0.0f, 0.0f};
    math::Vec3 s{1.0f};
};

// One overlap of a trigger: what the trigger's behaviours have been told.
struct Contact {
    core::Collider::Handle* other;
    bool told; // enter was sent
    bool seen; // overlapping at the last trigger pass
};
} // namespace rl::physics

// ---- Handles -------------------------------------------------------------------------

struct rl::core::Collider::Handle {
    // Null means outside the simulation. Most entry points test this first, and addCollider and
    // removeCollider are the pair that set and clear it; detachAll clears it at teardown.
    physics::PhysicsWorld::Impl* impl = nullptr; // set while registered with a physics world
    Collider* self = nullptr;
    physics::Kind kind = physics::Kind::None;
    std::unique_ptr<btCollisionShape> shape;
    // Bullet's triangle array keeps plain pointers into these two vectors, so they may not grow,
    // shrink or be reassigned while a mesh shape built from them exists.
    std::vector<float> meshVertices; // triangle data the mesh shape reads
    std::vector<int> meshIndices;
    std::unique_ptr<btTriangleIndexVertexArray> meshArray;
    physics::ShapeKey key;
    math::Vec3 center{0.0f};
    bool trigger = false;
    int layer = 0;
    physics::Pose pose;                         // world pose (own node) or pose relative to the body's object
    uint64_t chain = 0;                         // ancestors up to the body (or the root), to notice re-parenting
    std::unique_ptr<physics::Node> node;        // own collision object, or null
    // Set by place and cleared by unplace. For a solid primitive it goes with `child`, for a
    // trigger or mesh with `node` and an entry in the body's `followers`.
    physics::Rigidbody::Handle* body = nullptr; // the body this collider rides on
    int child = -1;                             // index in the body's compound, or -1
    // Own position in the world's list, so removal can swap with the last entry instead of
    // searching. SIZE_MAX stands for not listed.
    size_t slot = SIZE_MAX;                     // in Impl::colliders
    size_t triggerSlot = SIZE_MAX;              // in Impl::triggers
    std::vector<physics::Contact> inside;       // a trigger's overlaps
    // The back references to `inside`: if a trigger lists this collider, the trigger appears here.
    // touch, eraseWithin, dropTrigger and removeCollider keep both sides in step, so that neither
    // is left pointing to a collider that has gone.
    std::vector<Handle*> within;                // triggers that list this collider
    // Ids instead of pointers, so an entry for a destroyed collider cannot dangle.
    std::vector<uint64_t> ignoring;             // instance ids of colliders ignored against this one
    // Makes the message about a bad layer appear once per collider and not at each placement.
    bool reported = false;

    // Exactly one of the two holds while the collider is placed: its own node, or a seat in a
    // body's compound. A registered collider can be unplaced, and syncCollider then places it.
    bool placed() const { return node != nullptr || child >= 0; }
};

namespace rl::physics {

using math::Quat;
using math::Vec3;

// Bullet's view of one collision object, reached through its user pointer. Since that pointer is
// raw, a node must not move in memory while its object exists: a collider holds its node by
// unique_ptr, and a body's node is a member of its heap-allocated handle.
struct Node {
    std::unique_ptr<btCollisionObject> obj;     // a btRigidBody for a body
    core::Collider::Handle* collider = nullptr; // own node of a collider
    Rigidbody::Handle* body = nullptr;          // the body itself, or the body a collider node rides on
    bool isBody = false;
    bool trigger = false;
    // True for a non-kinematic body only. The pair filter and near callback use it to drop pairs
    // in which nothing could be moved by the contact.
    bool dynamic = false;
    uint32_t layers = 0;   // layer bits of its colliders
    // The union of the matrix rows of all layers in `layers`. For a body with several colliders
    // this is a coarse answer; collidersMeet gives the exact one per collider.
    uint32_t collides = 0; // layers those collide with
    // A count, used as a cheap sign that the full ignore lists need to be looked at.
    int ignores = 0;       // its colliders with ignore pairs
    // Compared with the pass number in triggerPass: if neither node of a pair carries the current
    // one, the pair is not tested again.
    uint64_t moved = 0;    // trigger pass stamp of its last change
    bool inWorld = false;
};

} // namespace rl::physics

// A rigid body's state in the simulation. The Bullet object and compound exist between addBody and
// removeBody; the handle itself lives as long as the component. `pose` and `written` remember both
// sides of the exchange with the scene, so syncBody can tell a move made by code from one made by
// the simulation.
struct rl::physics::Rigidbody::Handle {
    PhysicsWorld::Impl* impl = nullptr;
    Rigidbody* self = nullptr;
    Node node;
    std::unique_ptr<btCompoundShape> compound;
    std::vector<core::Collider::Handle*> children;  // compound child i
    std::vector<core::Collider::Handle*> followers; // own-node colliders riding on it
    Pose pose;                                      // object pose as last synced or written back
    // writeBack compares Bullet's transform with this one, so a body that did not move costs no
    // scene update.
    btTransform written;                            // Bullet transform at the last write-back
    bool kinematic = false;
    // Clamped values as Bullet has them. The raw ones on the next line are what syncBody compares,
    // so an out-of-range field does not look changed every frame.
    float mass = 1, drag = 0, angularDrag = 0;                // as applied
    float fieldMass = 1, fieldDrag = 0, fieldAngularDrag = 0; // the fields they came from
    bool gravity = true, freeze = false;
    // Where a kinematic body stood at the start of this frame's steps; `step` interpolates from
    // here to `pose`.
    btTransform kinematicFrom;
    bool kinematicTarget = false; // pose moved; reach it over this frame's steps
    // Holds a velocity while there is no Bullet body to hold it: set through setVelocity or saved
    // by removeBody, used up by addBody.
    math::Vec3 pendingVelocity{0.0f};
    size_t slot = SIZE_MAX;

    // The cast holds because addBody creates this object as a btRigidBody. It gives null outside
    // the simulation, so callers check `impl` first.
    btRigidBody* rb() const { return static_cast<btRigidBody*>(node.obj.get()); }
};

namespace rl::physics {

namespace {

using core::SceneObject;
using Handle = core::Collider::Handle;
using BodyHandle = Rigidbody::Handle;

// Set in the proxy mask of triggers and cleared for all else. proxyPasses reads it to leave
// triggers out of a query without going to the node.
constexpr int kTriggerBit = 1 << 30; // in the proxy's filter mask
constexpr float kMaxDistance = 1e5f;
constexpr float kSkin = 0.02f;  // capsule mover's gap to surfaces
constexpr float kTouch = 1e-4f; // trigger overlaps must go deeper than this (touching is not inside)

btVector3 bt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
Vec3 gv(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
// The orders differ: Bullet's constructor takes w last, glm's takes it first. Both conversions
// spell the parts out so that they are not mixed up.
btQuaternion bt(Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }
Quat gq(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }

bool finite(float f) { return std::isfinite(f); }
bool finite(Vec3 v) { return finite(v.x) && finite(v.y) && finite(v.z); }

// The user pointer is set for each object put into the world. The temporary probes used by queries
// have none, so null must be expected here.
Node* nodeOf(const btCollisionObject* o) { return o ? static_cast<Node*>(o->getUserPointer()) : nullptr; }
Node* nodeOf(const btBroadphaseProxy* p) { return nodeOf(static_cast<const btCollisionObject*>(p->m_clientObject)); }

// Applies the parent's scale, then rotation, then position to the child's offset. A parent at (1,
// 0, 0) with scale 2 and no rotation puts a child at (0, 0, 3) to (1, 0, 6). Scales multiply per
// axis.
Pose compose(const Pose& parent, const Pose& child) {
    return Pose{parent.p + parent.q * (parent.s * child.p), parent.q * child.q, parent.s * child.s};
}

// Pose of `o` relative to its ancestor `stop` (null: the world), and a
// fingerprint of the ancestors on the way.
Pose poseOf(const SceneObject& o, const SceneObject* stop, uint64_t* chain = nullptr) {
    // A collider on the body's own object has the identity pose and a chain of 0. Without this
    // case its local transform would be counted a second time on top of the body's.
    if (&o == stop) {
        if (chain) *chain = 0;
        return Pose{};
    }
    const core::Transform& t = o.transform();
    Pose acc{t.localPosition(), t.localRotation(), t.localScale()};
    uint64_t h = 1469598103934665603ull;
    // Climbs from the object outward, so each parent is composed in front of what has been
    // gathered. `stop` is left out: the result is in its frame, unscaled by it.
    for (const SceneObject* a = o.parent(); a && a != stop; a = a->parent()) {
        const core::Transform& at = a->transform();
        acc = compose(Pose{at.localPosition(), at.localRotation(), at.localScale()}, acc);
        // Mixes in the address of each ancestor in order, so that a parent put in, taken out or
        // swapped gives a different value even when the pose stays the same. Moving the ancestors
        // does not affect it.
        h = (h ^ reinterpret_cast<uintptr_t>(a)) * 1099511628211ull;
    }
    if (chain) *chain = h;
    return acc;
}

// Bitwise, so a pose holding NaN equals itself and is not synced every frame. Zero and minus zero
// count as different, which costs one needless sync at most.
bool samePose(const Pose& a, const Pose& b) {
    return std::memcmp(&a.p, &b.p, sizeof a.p) == 0 && std::memcmp(&a.q, &b.q, sizeof a.q) == 0 &&
           std::memcmp(&a.s, &b.s, sizeof a.s) == 0;
}

// The rotation is normalized because Bullet expects a pure rotation. Scale is left out on purpose
// of the type: it is built into the shapes.
btTransform rigid(Vec3 p, Quat q) { return btTransform(bt(glm::normalize(q)), bt(p)); }

Vec3 absv(Vec3 v) { return glm::abs(v); }
float maxAbs(Vec3 v) { return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)}); }

Kind kindOf(const core::Collider& c) {
    if (dynamic_cast<const BoxCollider*>(&c)) return Kind::Box;
    if (dynamic_cast<const SphereCollider*>(&c)) return Kind::Sphere;
    if (dynamic_cast<const CapsuleCollider*>(&c)) return Kind::Capsule;
    if (dynamic_cast<const MeshCollider*>(&c)) return Kind::Mesh;
    return Kind::None;
}

// Copies the fields relevant to the kind and leaves the rest at their defaults. keyMatches must
// test the same fields, so a field added to one belongs in the other as well.
ShapeKey keyOf(const core::Collider& c, Kind kind, Vec3 scale) {
    ShapeKey k;
    k.kind = kind;
    k.scale = scale;
    switch (kind) {
    case Kind::Box:
        k.a = static_cast<const BoxCollider&>(c).size;
        break;
    case Kind::Sphere:
        k.a = Vec3(static_cast<const SphereCollider&>(c).radius, 0, 0);
        break;
    case Kind::Capsule: {
        auto& cap = static_cast<const CapsuleCollider&>(c);
        k.a = Vec3(cap.radius, cap.height, 0);
        break;
    }
    case Kind::Mesh: {
        auto& m = static_cast<const MeshCollider&>(c);
        k.mesh = m.mesh;
        k.vertexCount = m.vertices.size();
        k.indexCount = m.indices.size();
        k.vertexData = m.vertices.data();
        k.indexData = m.indices.data();
        break;
    }
    case Kind::None:
        break;
    }
    return k;
}

// Bitwise, so a NaN field does not count as a change every frame.
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(Vec3 a, Vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// keyOf(c, kind, scale) matches k, without building a key (no string copy each frame).
bool keyMatches(const core::Collider& c, Kind kind, Vec3 scale, const ShapeKey& k) {
    // The kind and scale come first since they matter for every shape. syncBody makes use of the
    // scale test: it writes NaN into a key's scale to force a rebuild.
    if (k.kind != kind || !same(k.scale, scale)) return false;
    switch (kind) {
    case Kind::Box:
        return same(k.a, static_cast<const BoxCollider&>(c).size);
    case Kind::Sphere:
        return same(k.a.x, static_cast<const SphereCollider&>(c).radius);
    case Kind::Capsule: {
        auto& cap = static_cast<const CapsuleCollider&>(c);
        return same(k.a.x, cap.radius) && same(k.a.y, cap.height);
    }
    case Kind::Mesh: {
        auto& m = static_cast<const MeshCollider&>(c);
        // The cheap comparisons of counts and addresses come before the string comparison, which
        // is reached only if all of them agree.
        return k.vertexCount == m.vertices.size() && k.indexCount == m.indices.size() &&
               k.vertexData == m.vertices.data() && k.indexData == m.indices.data() && k.mesh == m.mesh;
    }
    case Kind::None:
        return true;
    }
    return true;
}

// Turns any number into a usable size: -2 becomes 2, while 0, NaN and infinity become 0.0001.
// Bullet shapes thus do not get a zero or negative extent.
float safeSize(float v) { return finite(v) ? std::max(std::abs(v), 1e-4f) : 1e-4f; }

// Capsule measures after scaling: radius and the length of the straight part.
std::pair<float, float> capsuleDims(float radius, float height, Vec3 scale) {
    // The radius follows the larger of the x and z scales, the height follows y. Radius 0.5 and
    // height 2 at scale 1 give a straight part of 1. If the height is less than twice the radius,
    // the straight part is 0 and the capsule is a sphere.
    float r = safeSize(radius * std::max(std::abs(scale.x), std::abs(scale.z)));
    float total = finite(height * scale.y) ? std::abs(height * scale.y) : 0.0f;
    return {r, std::max(0.0f, total - 2 * r)};
}

// Triangles of a mesh of the renderer's library (its shapes and models).
bool builtinMesh(const std::string& name, std::vector<Vec3>& v, std::vector<int32_t>& idx) {
    // Both outputs are copies, so the caller may scale or filter them. If the name is not found
    // they are left untouched and false is returned.
    const mesh::Mesh* m = mesh::meshes().find(name);
    if (!m) return false;
    v = m->positions;
    idx.assign(m->indices.begin(), m->indices.end());
    return true;
}

// One message for the volume hooks, gathered during a trigger pass and sent after it. It holds
// Refs, because a hook run for an earlier event may destroy either collider.
struct Event {
    enum Type : uint8_t { Enter, Stay, Leave };
    core::Ref<core::Collider> trigger;
    core::Ref<core::Collider> other;
    Type type;
};

// Linear search of the trigger's list. The pointer is good only until `inside` changes, so code
// that has run hooks must search again.
Contact* findContact(Handle& trigger, const Handle* other) {
    for (Contact& c : trigger.inside)
        if (c.other == other) return &c;
    return nullptr;
}

void eraseWithin(Handle& h, const Handle* trigger) {
    // Fills the gap with the last entry; the order of `within` has no meaning. Nothing happens if
    // the trigger is not listed.
    auto it = std::find(h.within.begin(), h.within.end(), trigger);
    if (it != h.within.end()) {
        *it = h.within.back();
        h.within.pop_back();
    }
}

// Calls one volume hook on every live behaviour of the trigger's object.
// Stops when the trigger, the other collider or the trigger's object goes,
// or when `stillValid` says the pair no longer stands.
template <class Valid>
void callVolumeHooks(core::Collider& trigger, core::Collider& other, Event::Type type, Valid stillValid) {
    core::Ref<SceneObject> obj(&trigger.object());
    core::Ref<core::Collider> t(&trigger), o(&other);
    // Walks by index and reads the size anew each round, since a hook may add or remove components
    // and invalidate any iterator.
    for (size_t i = 0;; ++i) {
        SceneObject* so = obj.get();
        // The Refs are checked before `stillValid`, so that callback may use the trigger's handle
        // without a check of its own.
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

// A function-local static, so the list exists by the first call no matter in what order global
// objects are constructed. The PhysicsWorld constructor adds an entry and the destructor erases
// it.
std::vector<std::pair<const core::World*, PhysicsWorld*>>& worlds() {
    static std::vector<std::pair<const core::World*, PhysicsWorld*>> w;
    return w;
}

} // namespace

// ---- The world -----------------------------------------------------------------------

struct PhysicsWorld::Impl {
    // Bullet's algorithms ask needsCollision before they make contact points,
    // also for our own trigger tests; the step's pairs are filtered in the near
    // callback instead.
    struct Dispatcher : btCollisionDispatcher {
        Impl* impl;
        Dispatcher(btCollisionConfiguration* c, Impl* i) : btCollisionDispatcher(c), impl(i) {
            // Replaces Bullet's handling of each cached pair during a step. Filtering has to be
            // done there because needsCollision below answers yes to everything.
            setNearCallback(&Dispatcher::nearCallback);
        }
        bool needsCollision(const btCollisionObject*, const btCollisionObject*) override { return true; }
        // Triggers never make contacts; static and kinematic never touch each other.
        static void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
            auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
            auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
            const Node* na = nodeOf(a);
            const Node* nb = nodeOf(b);
            // Pairs with a trigger stay in the cache for triggerPass but stop here, so the solver
            // does not see them.
            if (!na || !nb || na->trigger || nb->trigger || (!na->dynamic && !nb->dynamic)) return;
            // Static nodes are marked sleeping in `insert`, so this also passes over a sleeping
            // body resting on a static collider.
            if (!a->isActive() && !b->isActive()) return;
            // Asked again although the pair filter asked when the pair was found, because a cached
            // pair can be older than the current filter bits.
            if (!static_cast<Dispatcher&>(d).impl->allowed(*na, *nb)) return;
            btCollisionDispatcher::defaultNearCallback(pair, d, info);
        }
    };
    struct PairFilter : btOverlapFilterCallback {
        Impl* impl;
        explicit PairFilter(Impl* i) : impl(i) {}
        // Decides which overlapping boxes become cached pairs. With this callback set, Bullet no
        // longer compares the proxies' group and mask, which frees those fields for the queries.
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            const Node* a = nodeOf(p0);
            const Node* b = nodeOf(p1);
            if (!a || !b) return false;
            if (a->trigger || b->trigger) {
                // A trigger pairs with anything but another trigger, including static colliders.
                // Two solids need at least one dynamic node.
                if (a->trigger && b->trigger) return false;
            } else if (!a->dynamic && !b->dynamic) {
                return false;
            }
            return impl->allowed(*a, *b);
        }
    };

    PhysicsWorld& owner;
    core::World& world;
    // The next members are declared in the order they depend on each other: `dyn` takes the
    // addresses of those above it, so it must be built after them and destroyed before them.
    btDefaultCollisionConfiguration config;
    Dispatcher dispatcher{&config, this};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld dyn{&dispatcher, &broadphase, &solver, &config};
    PairFilter filter{this};

    std::vector<Handle*> colliders;
    std::vector<BodyHandle*> bodies;
    std::vector<Handle*> triggers;
    // Row i has a bit for each layer that layer i collides with. The constructor sets every bit,
    // and setLayerCollision writes both halves, so the matrix stays symmetric and `allowed` needs
    // to test one direction only.
    uint32_t matrix[32];
    // Frame time not yet simulated, in seconds. A double, so adding up many small frame times
    // loses less than a float would.
    double accumulator = 0;
    // Changes are marked with the number of the pass that will look at them. triggerPass takes
    // this number and raises it before any hook runs, so a change made by a hook belongs to the
    // following pass.
    uint64_t stamp = 1; // the next trigger pass
    Vec3 appliedGravity{0.0f};
    size_t addedSinceOptimize = 0;
    std::vector<Event> events; // reused by every trigger pass
    // Trigger and other collider of pairs whose trigger stopped being one during a sync;
    // sendRetired tells them once the loops are done.
    std::vector<std::pair<core::Ref<core::Collider>, core::Ref<core::Collider>>> retired;

    Impl(PhysicsWorld& o, core::World& w) : owner(o), world(w) {
        std::fill(std::begin(matrix), std::end(matrix), 0xffffffffu);
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
        // Bullet then refreshes the boxes of active objects only. Sleeping and static ones need an
        // explicit updateSingleAabb when they are moved, which movedStatic and the body code do.
        dyn.setForceUpdateAllAabbs(false);
        // Moving proxies get room ahead of them, so they re-pair less often.
        broadphase.m_prediction = 1;
        appliedGravity = owner.gravity;
        dyn.setGravity(bt(appliedGravity));
    }

    // ---- filters ----

    static bool ignoredPair(const Handle& a, const Handle& b) {
        // ignoreCollision writes the id into both lists, so an empty list on either side settles
        // it and searching one list is enough.
        if (a.ignoring.empty() || b.ignoring.empty()) return false;
        uint64_t id = b.self->instanceId();
        return std::find(a.ignoring.begin(), a.ignoring.end(), id) != a.ignoring.end();
    }

    // Visits the colliders a node stands for: the compound's children for a body, or the single
    // owner. A body's followers are not visited, since they have nodes of their own.
    template <class F> static void eachCollider(const Node& n, F f) {
        if (n.isBody) {
            for (Handle* h : n.body->children)
                f(*h);
        } else if (n.collider) {
            f(*n.collider);
        }
    }

    // Bullet pairs whole nodes, so a single ignored pair of colliders parts the two nodes
    // completely.
    bool nodesIgnored(const Node& a, const Node& b) const {
        bool any = false;
        eachCollider(
            a, [&](const Handle& x) { eachCollider(b, [&](const Handle& y) { any = any || ignoredPair(x, y); }); });
        return any;
    }

    bool allowed(const Node& a, const Node& b) const {
        // Keeps a body from pairing with its own triggers and meshes, whose nodes carry the same
        // `body`. Two standalone colliders both have null here and must go on to the next test.
        if (a.body && a.body == b.body) return false;
        if (!(a.layers & b.collides)) return false;
        if (a.ignores && b.ignores && nodesIgnored(a, b)) return false;
        return true;
    }

    // Joins the matrix rows of all set layers: for layers 1 and 3 the result is row 1 | row 3. A
    // node without colliders gets 0 and pairs with nothing.
    uint32_t collidesOf(uint32_t layers) const {
        uint32_t m = 0;
        for (int i = 0; i < 32; ++i)
            if (layers & (1u << i)) m |= matrix[i];
        return m;
    }

    // Per collider, where `allowed` is per node. If a body has colliders on layers 1 and 2 and a
    // trigger's layer meets only layer 1, the nodes pair, but just the collider on layer 1 may
    // enter.
    bool collidersMeet(const Handle& a, const Handle& b) const {
        return (matrix[a.layer] & (1u << b.layer)) && !ignoredPair(a, b);
    }

    // ---- nodes ----

    void setProxyBits(Node& n) {
        if (btBroadphaseProxy* p = n.obj->getBroadphaseHandle()) {
            // The group field holds the layer bits as they are, so a collider on layer 3 has 8
            // here, and a query tests it against its LayerMask with a single AND.
            p->m_collisionFilterGroup = static_cast<int>(n.layers);
            p->m_collisionFilterMask = n.trigger ? -1 : (-1 & ~kTriggerBit);
        }
    }

    void insert(Node& n) {
        if (n.inWorld) return;
        // Takes the bits from the node, so refreshNodeBits has to run before the first insert.
        // Later changes go through setProxyBits or a reinsert.
        int group = static_cast<int>(n.layers);
        int mask = n.trigger ? -1 : (-1 & ~kTriggerBit);
        if (n.isBody) {
            // Bullet looks at the static and kinematic flags while adding a body, so they must be
            // final by now.
            dyn.addRigidBody(n.body->rb(), group, mask);
        } else {
            dyn.addCollisionObject(n.obj.get(), group, mask);
            // Static objects are never refreshed by Bullet; we update them when they move.
            n.obj->setActivationState(ISLAND_SLEEPING);
        }
        n.inWorld = true;
        n.moved = stamp;
        ++addedSinceOptimize;
    }

    // Calling this on a node that is not in the world does nothing, as does inserting one that is.
    // Callers therefore need no check, and `inWorld` mirrors Bullet's own list.
    void extract(Node& n) {
        if (!n.inWorld) return;
        if (n.isBody)
            dyn.removeRigidBody(n.body->rb());
        else
            dyn.removeCollisionObject(n.obj.get());
        n.inWorld = false;
    }

    // Drops and re-finds the node's pairs (after its filter inputs changed).
    void reinsert(Node& n) {
        if (!n.inWorld) return;
        extract(n);
        insert(n);
    }

    // Recomputes everything the filters read from the colliders and the matrix. It does not find
    // pairs again; a caller whose bits changed must reinsert the node as well.
    void refreshNodeBits(Node& n) {
        if (n.isBody) {
            uint32_t layers = 0;
            int ignores = 0;
            for (Handle* h : n.body->children) {
                layers |= 1u << h->layer;
                ignores += h->ignoring.empty() ? 0 : 1;
            }
            n.layers = layers;
            n.ignores = ignores;
        } else if (n.collider) {
            n.layers = 1u << n.collider->layer;
            n.ignores = n.collider->ignoring.empty() ? 0 : 1;
        }
        n.collides = collidesOf(n.layers);
        setProxyBits(n);
    }

    // Wakes dynamic bodies around a box (a static collider moved next to them).
    void wakeAround(const btVector3& lo, const btVector3& hi) {
        struct Waker : btBroadphaseAabbCallback {
            bool process(const btBroadphaseProxy* p) override {
                // Only dynamic bodies are woken, for example one asleep on a platform that has
                // just been moved away.
                if (Node* n = nodeOf(p); n && n->isBody && n->dynamic) n->obj->activate(true);
                // Returning true keeps the search going to the next proxy.
                return true;
            }
        } waker;
        broadphase.aabbTest(lo, hi, waker);
    }

    void movedStatic(Node& n) {
        // Stamped even when out of the world, so the next trigger pass tests the node's pairs
        // again.
        n.moved = stamp;
        if (!n.inWorld) return;
        dyn.updateSingleAabb(n.obj.get());
        btVector3 lo, hi;
        n.obj->getCollisionShape()->getAabb(n.obj->getWorldTransform(), lo, hi);
        // Looks around the new position only; the box is read after the transform has been set.
        wakeAround(lo, hi);
    }

    // ---- shapes ----

    int layerOf(Handle& h) {
        // Returns a value in 0..31 in every case, because it is used as a shift count and as an
        // index into `matrix`.
        int l = h.self->object().layer;
        if (l < 0 || l > 31) {
            if (!h.reported) {
                core::log::error(h.self->describeSelf() + ": layer " + std::to_string(l) +
                                 " is outside 0..31; layer 0 used");
                h.reported = true;
            }
            return 0;
        }
        return l;
    }

    // Builds the shape in collider space, scaled, without the centre offset.
    void buildShape(Handle& h, Vec3 scale) {
        core::Collider& c = *h.self;
        h.key = keyOf(c, h.kind, scale);
        // The shape goes before the triangle array it reads, and both go before buildMesh clears
        // the vectors below them.
        h.shape.reset();
        h.meshArray.reset();
        switch (h.kind) {
        case Kind::Box: {
            Vec3 half = 0.5f * absv(h.key.a * scale);
            // Each half extent is made positive and at least 0.0001, so a flat or mirrored box
            // still yields a usable shape.
            half = Vec3(safeSize(half.x), safeSize(half.y), safeSize(half.z));
            auto box = std::make_unique<btBoxShape>(bt(half));
            // Bullet's box keeps its outer size when the margin changes, but the core inside must
            // not vanish. Half extents of 0.5 keep the usual 0.04; with a smallest half extent of
            // 0.1 the margin shrinks to 0.025.
            box->setMargin(std::min(0.04f, 0.25f * std::min({half.x, half.y, half.z})));
            h.shape = std::move(box);
            break;
        }
        case Kind::Sphere:
            // A sphere cannot be stretched, so the largest axis scale decides: radius 0.5 at scale
            // (1, 3, 2) becomes 1.5.
            h.shape = std::make_unique<btSphereShape>(safeSize(h.key.a.x * maxAbs(scale)));
            break;
        case Kind::Capsule: {
            auto [r, straight] = capsuleDims(h.key.a.x, h.key.a.y, scale);
            h.shape = std::make_unique<btCapsuleShape>(r, straight);
            break;
        }
        case Kind::Mesh:
            buildMesh(h, static_cast<MeshCollider&>(c), scale);
            break;
        case Kind::None:
            break;
        }
        // A Bullet collision object needs a shape. A mesh that could not be built, or an unknown
        // kind, gets an empty one, so the collider stays registered and can be rebuilt when its
        // key changes.
        if (!h.shape) h.shape = std::make_unique<btEmptyShape>();
        h.shape->setUserPointer(&h);
    }

    void buildMesh(Handle& h, const MeshCollider& m, Vec3 scale) {
        std::vector<Vec3> builtinV;
        std::vector<int32_t> builtinI;
        // Points at the component's own lists or at the local copies, so the rest of the function
        // treats both sources alike.
        const std::vector<Vec3>* v = &m.vertices;
        const std::vector<int32_t>* idx = &m.indices;
        if (!m.mesh.empty()) {
            if (!builtinMesh(m.mesh, builtinV, builtinI)) {
                core::log::error(m.describeSelf() + ": no mesh called '" + m.mesh +
                                 "' in the mesh library; the collider has no shape");
                // Leaves `h.shape` empty; buildShape then fills in the empty shape.
                return;
            }
            v = &builtinV;
            idx = &builtinI;
        }
        h.meshVertices.clear();
        h.meshIndices.clear();
        for (Vec3 p : *v) {
            // Scale is baked into the vertices, because the collision object's transform holds
            // only rotation and position.
            Vec3 s = p * scale;
            // A bad vertex is moved to the origin and not skipped, since skipping it would shift
            // all later indices.
            if (!finite(s)) s = Vec3(0.0f);
            h.meshVertices.insert(h.meshVertices.end(), {s.x, s.y, s.z});
        }
        size_t bad = 0;
        int n = static_cast<int>(v->size());
        // Works in whole triples: with 7 indices it reads 0..5 as two triangles and leaves the
        // last one out. A triangle with an index outside 0..n-1 is counted and dropped, as Bullet
        // would read past the vertex data.
        for (size_t i = 0; i + 2 < idx->size(); i += 3) {
            int a = (*idx)[i], b = (*idx)[i + 1], c = (*idx)[i + 2];
            if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) {
                ++bad;
                continue;
            }
            h.meshIndices.insert(h.meshIndices.end(), {a, b, c});
        }
        if (bad || idx->size() % 3)
            core::log::error(
                m.describeSelf() + ": " + std::to_string(bad) + " triangle(s) with indices outside the vertex list" +
                (idx->size() % 3 ? " and an index count that is not a multiple of 3" : "") + "; those are left out");
        if (h.meshIndices.empty()) return;
        // From here on Bullet reads straight from the handle's vectors, so nothing may be appended
        // after this point. The strides are three ints and three floats, tightly packed.
        h.meshArray = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(h.meshIndices.size() / 3), h.meshIndices.data(), static_cast<int>(3 * sizeof(int)),
            static_cast<int>(h.meshVertices.size() / 3), h.meshVertices.data(), static_cast<int>(3 * sizeof(float)));
        // The second argument asks for quantized nodes in the tree, which take less memory.
        h.shape = std::make_unique<btBvhTriangleMeshShape>(h.meshArray.get(), true);
    }

    // ---- placement ----

    BodyHandle* findBody(const SceneObject& o) const {
        // Ancestors are tried from the object upward and the first body registered with this world
        // is taken. During removeBody the leaving body no longer matches, so its riders find the
        // next one up or none.
        for (const SceneObject* a = &o; a; a = a->parent())
            for (auto& comp : a->components())
                if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()); rb && rb->handle_->impl == this)
                    return rb->handle_.get();
        return nullptr;
    }

    // The collider's world transform from a pose (world, or relative to its body).
    btTransform colliderTransform(const Handle& h, const Pose& pose) const {
        Pose w = pose;
        // With a body the given pose is in the body's frame and needs composing; without one it is
        // already in world space. The body's stored `pose` is used, so it must be up to date
        // before followers are moved.
        if (h.body) w = compose(h.body->pose, pose);
        // The center goes through scale and rotation like any point of the collider. At scale 2
        // and no rotation, a center of (0, 1, 0) lifts the shape by 2.
        return rigid(w.p + w.q * (w.s * h.center), w.q);
    }

    btTransform childTransform(const Handle& h) const {
        // In the body's frame: its object scale applies, its rotation and position do not.
        Vec3 bodyScale = h.body->pose.s;
        // The body's own rotation and position stay out since Bullet applies them to the whole
        // compound. Its scale has to be applied here, as the compound does not know it.
        return rigid(bodyScale * (h.pose.p + h.pose.q * (h.pose.s * h.center)), h.pose.q);
    }

    // Reads the component afresh and builds everything from it, then takes one of two ways: a seat
    // in the body's compound, or a node of its own. The collider must be unplaced beforehand,
    // otherwise an old node or child entry would be left behind.
    void place(Handle& h) {
        core::Collider& c = *h.self;
        SceneObject& o = c.object();
        h.layer = layerOf(h);
        h.trigger = c.isTrigger;
        h.center = finite(c.center) ? c.center : Vec3(0.0f);
        BodyHandle* b = findBody(o);
        h.body = b;
        h.pose = poseOf(o, b ? &b->self->object() : nullptr, &h.chain);
        Vec3 worldScale = b ? b->pose.s * h.pose.s : h.pose.s;
        // Built with the full world scale, since neither the node's nor the child's transform can
        // hold one.
        buildShape(h, worldScale);
        if (b && !h.trigger && h.kind != Kind::Mesh) {
            // The new index, the entry in `children` and the compound child are added together,
            // because hitCollider turns Bullet's child index back into a collider through this
            // list.
            h.child = static_cast<int>(b->children.size());
            b->children.push_back(&h);
            b->compound->addChildShape(childTransform(h), h.shape.get());
            bodyShapeChanged(*b);
            return;
        }
        h.node = std::make_unique<Node>();
        Node& n = *h.node;
        n.collider = &h;
        n.body = b;
        n.trigger = h.trigger;
        n.obj = std::make_unique<btCollisionObject>();
        n.obj->setUserPointer(&n);
        n.obj->setCollisionShape(h.shape.get());
        // Static in Bullet's eyes even when it rides on a body: moveFollower sets its transform,
        // the solver does not.
        int flags = btCollisionObject::CF_STATIC_OBJECT;
        if (h.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        n.obj->setCollisionFlags(flags);
        n.obj->setWorldTransform(colliderTransform(h, h.pose));
        n.obj->setInterpolationWorldTransform(n.obj->getWorldTransform());
        // Needs `collider` to be set and has to precede insert, which passes the layer bits on to
        // Bullet.
        refreshNodeBits(n);
        if (b) b->followers.push_back(&h);
        insert(n);
        movedStatic(n);
    }

    // Undoes place without touching the registration: the collider stays in `colliders` and keeps
    // its contacts. Called on an unplaced collider it only clears fields.
    void unplace(Handle& h) {
        if (h.node) {
            extract(*h.node);
            if (h.body) std::erase(h.body->followers, &h);
            h.node.reset();
        } else if (h.child >= 0 && h.body) {
            BodyHandle& b = *h.body;
            int i = h.child;
            b.compound->removeChildShapeByIndex(i); // moves the last child into i
            // Follows the swap Bullet has just made. With children A, B, C and A leaving, C moves
            // to index 0 and its handle is told so.
            b.children[i] = b.children.back();
            b.children[i]->child = i;
            b.children.pop_back();
            h.child = -1;
            // Needed after the removal as well: mass distribution, layer bits and box all depend
            // on the remaining children.
            bodyShapeChanged(b);
        }
        h.body = nullptr;
        h.child = -1;
    }

    void replace(Handle& h) {
        unplace(h);
        place(h);
    }

    void addCollider(core::Collider& c) {
        Handle& h = *c.handle_;
        // Adding twice is harmless, so activation and the PhysicsWorld constructor may both reach
        // the same collider.
        if (h.impl) return;
        h.kind = kindOf(c);
        h.impl = this;
        h.slot = colliders.size();
        colliders.push_back(&h);
        place(h);
        if (h.trigger) addTrigger(h);
    }

    void addTrigger(Handle& h) {
        // Only listed triggers take part in triggerPass and dispatch. triggerSlot doubles as the
        // test for being listed.
        h.triggerSlot = triggers.size();
        triggers.push_back(&h);
    }

    void dropTrigger(Handle& h) {
        if (h.triggerSlot == SIZE_MAX) return;
        size_t i = h.triggerSlot;
        triggers[i] = triggers.back();
        // Comes before the handle's own slot is reset: if it was the last entry, this line writes
        // to itself.
        triggers[i]->triggerSlot = i;
        triggers.pop_back();
        h.triggerSlot = SIZE_MAX;
        // Its own going tells its behaviours nothing; the others forget it.
        for (Contact& c : h.inside)
            eraseWithin(*c.other, &h);
        h.inside.clear();
    }

    // Takes a collider out. With `hooks`, triggers it was inside hear leave now.
    void removeCollider(Handle& h, bool hooks) {
        if (h.impl != this) return;
        // Taken off its body or out of Bullet first, while `impl` is still set; then the two lists
        // forget it.
        unplace(h);
        size_t i = h.slot;
        colliders[i] = colliders.back();
        colliders[i]->slot = i;
        colliders.pop_back();
        h.slot = SIZE_MAX;
        dropTrigger(h);
        std::vector<core::Ref<core::Collider>> told;
        for (Handle* t : h.within) {
            // Finds this collider in each trigger's list and removes it there. Only triggers that
            // were told of the entry are remembered, so a leave is not sent without an enter
            // before it.
            auto it = std::find_if(t->inside.begin(), t->inside.end(), [&](const Contact& c) { return c.other == &h; });
            if (it == t->inside.end()) continue;
            if (it->told && hooks) told.emplace_back(t->self);
            *it = t->inside.back();
            t->inside.pop_back();
        }
        h.within.clear();
        // Done before the hooks, which may run any game code, even code that adds this collider
        // again.
        h.impl = nullptr;
        for (auto& t : told)
            if (core::Collider* tc = t.get(); tc && tc->handle_->impl && tc->handle_->triggerSlot != SIZE_MAX)
                callVolumeHooks(*tc, *h.self, Event::Leave, [] { return true; });
    }

    // ---- bodies ----

    void applyBodyProps(BodyHandle& b) {
        Rigidbody& r = *b.self;
        btRigidBody* rb = b.rb();
        b.fieldMass = r.mass;
        b.fieldDrag = r.drag;
        b.fieldAngularDrag = r.angularDrag;
        // The lower limit keeps a dynamic body from reaching zero mass, which Bullet reads as
        // immovable. A non-finite mass falls back to 1.
        b.mass = finite(r.mass) ? std::max(r.mass, 0.001f) : 1.0f;
        b.drag = finite(r.drag) ? std::max(r.drag, 0.0f) : 0.0f;
        // With a drag of 1 the damping is 1 - e^-1, about 0.632. Bullet raises the remainder to
        // the power of the step length, so after a second 0.368 of the spin is left whatever the
        // step.
        b.angularDrag = finite(r.angularDrag) ? std::max(r.angularDrag, 0.0f) : 0.0f;
        b.gravity = r.useGravity;
        b.freeze = r.freezeRotation;
        b.kinematic = r.isKinematic;
        // Damping per second turned into Bullet's fraction per second.
        rb->setDamping(1.0f - std::exp(-b.drag), 1.0f - std::exp(-b.angularDrag));
        rb->setAngularFactor(b.freeze ? btVector3(0, 0, 0) : btVector3(1, 1, 1));
        if (b.gravity) {
            rb->setFlags(rb->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
            rb->setGravity(dyn.getGravity());
        } else {
            // The flag is needed besides the zero gravity: without it Bullet would set world
            // gravity on the body again when the body is added or the world's gravity changes.
            rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            rb->setGravity(btVector3(0, 0, 0));
        }
        int flags =
            rb->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
        if (b.kinematic) {
            rb->setMassProps(0, btVector3(0, 0, 0));
            // `flags` was read before setMassProps, which sets the static bit for zero mass.
            // Writing it here removes that bit; with it the body would be added as static and
            // pushing others would not work.
            rb->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
            rb->setLinearVelocity(btVector3(0, 0, 0));
            rb->setAngularVelocity(btVector3(0, 0, 0));
            // A kinematic body has to stay awake, because Bullet works out the velocity of moving
            // kinematic bodies only while they are not asleep.
            rb->forceActivationState(DISABLE_DEACTIVATION);
        } else {
            rb->setCollisionFlags(flags);
            updateMass(b);
            // Forced, because a plain setActivationState is ignored while the state is
            // DISABLE_DEACTIVATION, and the body may just have been kinematic.
            rb->forceActivationState(ACTIVE_TAG);
            rb->setDeactivationTime(0);
        }
        b.node.dynamic = !b.kinematic;
        b.kinematicTarget = false;
    }

    void updateMass(BodyHandle& b) {
        // A kinematic body keeps the zero mass from applyBodyProps; a mass set here would make
        // Bullet treat it as movable.
        if (b.kinematic) return;
        btVector3 inertia(0, 0, 0);
        // For a single collider its own formula is used, such as the exact one for a sphere.
        // Bullet's compound version works from the bounding box of all children.
        if (b.children.size() == 1) {
            b.compound->getChildShape(0)->calculateLocalInertia(b.mass, inertia);
        } else if (!b.children.empty()) {
            b.compound->calculateLocalInertia(b.mass, inertia);
        } else {
            // Two fifths of mass times radius squared: a mass of 4 gives 0.4 on each axis.
            inertia = btVector3(1, 1, 1) * (0.4f * b.mass * 0.25f); // a 0.5 m ball
        }
        b.rb()->setMassProps(b.mass, inertia);
        // setMassProps stores the inertia in the body's own axes; this turns it into world axes
        // for the current rotation.
        b.rb()->updateInertiaTensor();
    }

    // To be called after any change to a body's children or their transforms. Order matters
    // inside: the old bits are saved before refreshNodeBits overwrites them, so the two can be
    // compared.
    void bodyShapeChanged(BodyHandle& b) {
        b.compound->recalculateLocalAabb();
        uint32_t layers = b.node.layers, collides = b.node.collides;
        int ignores = b.node.ignores;
        refreshNodeBits(b.node);
        updateMass(b);
        // Pairs are filtered when found: find them again if the filter's inputs changed.
        if (layers != b.node.layers || collides != b.node.collides || ignores != b.node.ignores) reinsert(b.node);
        b.node.moved = stamp;
        if (b.node.inWorld) {
            dyn.updateSingleAabb(b.rb());
            // A body at rest has to react if its support or balance changed with its shape.
            b.rb()->activate(true);
        }
    }

    void addBody(Rigidbody& r) {
        BodyHandle& b = *r.handle_;
        if (b.impl) return;
        b.impl = this;
        b.slot = bodies.size();
        bodies.push_back(&b);
        // Set before any collider is placed, since place and childTransform read the body's scale
        // from it.
        b.pose = poseOf(r.object(), nullptr);
        b.compound = std::make_unique<btCompoundShape>(false);
        btRigidBody::btRigidBodyConstructionInfo ci(1.0f, nullptr, b.compound.get(), btVector3(1, 1, 1));
        // Resets the node in place; its address does not change, which the user pointer set next
        // depends on.
        b.node = Node{};
        b.node.obj = std::make_unique<btRigidBody>(ci);
        b.node.obj->setUserPointer(&b.node);
        b.node.isBody = true;
        b.node.body = &b;
        btTransform t = rigid(b.pose.p, b.pose.q);
        b.rb()->setWorldTransform(t);
        b.rb()->setInterpolationWorldTransform(t);
        b.written = t;
        // Decides `kinematic` for the velocity line that follows and sets the flags that insert
        // needs.
        applyBodyProps(b);
        b.rb()->setLinearVelocity(bt(b.kinematic ? Vec3(0.0f) : b.pendingVelocity));
        // Used up, even when a kinematic body had no use for it, so that an old velocity does not
        // return at a later activation.
        b.pendingVelocity = Vec3(0.0f);
        refreshNodeBits(b.node);
        insert(b.node);
        // Colliders below now ride on it.
        std::vector<core::Collider*> below;
        // Includes inactive objects, but only registered colliders are taken. The findBody test
        // leaves out those below a nearer body, which keep riding on that one.
        r.object().getComponentsInChildren(below, true);
        for (core::Collider* c : below)
            if (c->handle_->impl == this && findBody(c->object()) == &b) replace(*c->handle_);
    }

    void removeBody(Rigidbody& r) {
        BodyHandle& b = *r.handle_;
        if (b.impl != this) return;
        // Kept so a body that is switched off and on goes on moving. Angular velocity is not
        // carried over.
        if (!b.kinematic && b.node.obj) b.pendingVelocity = gv(b.rb()->getLinearVelocity());
        b.impl = nullptr; // findBody skips it from here on
        // Copied since unplace edits both lists. The body's node must still exist during that
        // loop, because each removed child updates the compound, the mass and the box.
        std::vector<Handle*> riders = b.children;
        riders.insert(riders.end(), b.followers.begin(), b.followers.end());
        for (Handle* h : riders)
            unplace(*h);
        // They stand alone (or join a body further up) unless they are going too.
        for (Handle* h : riders)
            if (!h->self->object().destroyPending() && h->self->isActiveAndEnabled()) place(*h);
        extract(b.node);
        b.node.obj.reset();
        b.compound.reset();
        size_t i = b.slot;
        bodies[i] = bodies.back();
        bodies[i]->slot = i;
        bodies.pop_back();
        b.slot = SIZE_MAX;
    }

    void setKinematic(BodyHandle& b, bool kinematic) {
        if (kinematic == b.kinematic) return;
        // Out of the world for the change: Bullet files a body by its flags when it is added, and
        // its pairs depend on `dynamic`. The insert afterwards brings both up to date.
        extract(b.node);
        b.self->isKinematic = kinematic;
        applyBodyProps(b);
        insert(b.node);
    }

    // ---- per-frame sync ----

    void syncBody(BodyHandle& b) {
        Rigidbody& r = *b.self;
        // Catches a component field written directly, without the setter. It must run before the
        // pose is handled, as the two kinds of body take different paths there.
        if (r.isKinematic != b.kinematic) setKinematic(b, r.isKinematic);
        if (!same(r.mass, b.fieldMass) || !same(r.drag, b.fieldDrag) || !same(r.angularDrag, b.fieldAngularDrag) ||
            r.useGravity != b.gravity || r.freezeRotation != b.freeze)
            applyBodyProps(b);
        Pose pose = poseOf(r.object(), nullptr);
        // Equal to the pose last synced or written back means no code moved the object; the
        // simulation's own moves do not show up here because writeBack refreshes `b.pose`.
        if (samePose(pose, b.pose)) return;
        bool rescaled = pose.s != b.pose.s;
        b.pose = pose;
        b.node.moved = stamp;
        btTransform t = rigid(pose.p, pose.q);
        if (b.kinematic) {
            // Not moved yet: `step` carries it there over the substeps, giving it a velocity on
            // the way.
            b.kinematicTarget = true;
        } else {
            // Code moved a dynamic body: it jumps there and keeps its velocity.
            b.rb()->setWorldTransform(t);
            b.rb()->setInterpolationWorldTransform(t);
            b.written = t;
            b.rb()->activate(true);
            if (b.node.inWorld) dyn.updateSingleAabb(b.rb());
        }
        // Children have the body's scale in shape and offset. NaN cannot match a finite scale, so
        // syncCollider, which runs after all bodies, rebuilds them.
        if (rescaled)
            for (Handle* h : b.children)
                h->key.scale = Vec3(NAN); // rebuilt by their sync
        for (Handle* h : b.followers)
            moveFollower(*h);
    }

    void moveFollower(Handle& h) {
        if (!h.node) return;
        // The collider's pose relative to the body is unchanged; only the body's pose it is
        // composed with has moved.
        h.node->obj->setWorldTransform(colliderTransform(h, h.pose));
        movedStatic(*h.node);
    }

    // Notices what code changed on a collider since the last frame.
    void syncCollider(Handle& h) {
        core::Collider& c = *h.self;
        // Happens for a collider that lost its body without being placed again. It may have become
        // a trigger in the meantime, so the trigger list is seen to as well.
        if (!h.placed()) {
            place(h);
            if (h.trigger && h.triggerSlot == SIZE_MAX) addTrigger(h);
            return;
        }
        const SceneObject* stop = h.body ? &h.body->self->object() : nullptr;
        uint64_t chain;
        Pose pose = poseOf(c.object(), stop, &chain);
        int layer = c.object().layer;
        // An out-of-range layer is stored as 0. The extra condition accepts that state, since
        // comparing a layer of 40 with 0 alone would place the collider anew on every sync.
        if (chain != h.chain || (layer != h.layer && !(h.layer == 0 && (layer < 0 || layer > 31))) ||
            c.isTrigger != h.trigger) {
            bool wasTrigger = h.trigger;
            // Before replace, while the list of overlaps still shows who has to be told.
            if (wasTrigger && !c.isTrigger) retire(h);
            replace(h);
            if (h.trigger && !wasTrigger) addTrigger(h);
            return;
        }
        Vec3 worldScale = h.body ? h.body->pose.s * pose.s : pose.s;
        Vec3 center = finite(c.center) ? c.center : Vec3(0.0f);
        bool shapeChanged = !keyMatches(c, h.kind, worldScale, h.key);
        if (!shapeChanged && samePose(pose, h.pose) && same(center, h.center)) return;
        h.pose = pose;
        h.center = center;
        if (h.child >= 0) {
            if (shapeChanged) {
                // A changed child is taken out and put back, because the compound holds a pointer
                // to the shape that is about to be destroyed.
                replace(h);
                return;
            }
            BodyHandle& b = *h.body;
            b.compound->updateChildTransform(h.child, childTransform(h));
            bodyShapeChanged(b);
            return;
        }
        Node& n = *h.node;
        if (shapeChanged) {
            buildShape(h, worldScale);
            n.obj->setCollisionShape(h.shape.get());
            // Cached pairs may hold collision algorithms made for the old shape; they are dropped
            // and Bullet creates new ones for the new shape.
            if (n.inWorld)
                broadphase.getOverlappingPairCache()->cleanProxyFromPairs(n.obj->getBroadphaseHandle(), &dispatcher);
        }
        n.obj->setWorldTransform(colliderTransform(h, h.pose));
        movedStatic(n);
    }

    // A trigger stops being one: its behaviours hear leave for what was inside.
    void retire(Handle& h) {
        // Only noted down here. Calling hooks in the middle of the sync loop could add or remove
        // colliders in the list being walked.
        for (Contact& c : h.inside)
            if (c.told) retired.emplace_back(h.self, c.other->self);
        dropTrigger(h);
    }

    void sendRetired() {
        if (retired.empty()) return;
        // Taken out of the member first, so a hook that causes another retirement adds to a fresh
        // list and not to the one being walked.
        auto list = std::move(retired);
        retired.clear();
        for (auto& [t, o] : list)
            if (t && o) callVolumeHooks(*t.get(), *o.get(), Event::Leave, [] { return true; });
    }

    void sync() {
        if (owner.gravity != appliedGravity && finite(owner.gravity)) {
            appliedGravity = owner.gravity;
            dyn.setGravity(bt(appliedGravity));
            for (BodyHandle* b : bodies)
                if (b->gravity) b->rb()->activate(true);
        }
        // Bodies come before colliders: a collider's world scale and transform are worked out from
        // its body's pose, which has to be current.
        for (size_t i = 0; i < bodies.size(); ++i)
            syncBody(*bodies[i]);
        for (size_t i = 0; i < colliders.size(); ++i)
            syncCollider(*colliders[i]);
        // After both loops, when the lists may change freely.
        sendRetired();
        // Many additions leave the broadphase tree uneven, so it is rebuilt now and then and not
        // for each insert.
        if (addedSinceOptimize > 256) {
            broadphase.optimize();
            addedSinceOptimize = 0;
        }
    }

    // ---- stepping ----

    void step(float dt) {
        // A step of zero or less is raised to 0.0001 and a non-finite one becomes 1/60, so the
        // division below is always defined.
        float fixed = finite(owner.fixedStep) ? std::max(owner.fixedStep, 1e-4f) : 1.0f / 60.0f;
        int cap = std::max(1, owner.maxSubSteps);
        accumulator += dt;
        // The tiny addition keeps rounding from losing a step: with a step of 0.02, a stored
        // 0.0399999 counts as two steps and not one.
        int n = static_cast<int>(std::floor((accumulator + 1e-6) / fixed));
        if (n > cap) {
            n = cap;
            // Beyond the cap the remaining time is thrown away. With a step of 0.02, a cap of 5
            // and a frame of 0.3 seconds, 5 of 15 steps run and the world falls behind by 0.2
            // seconds, so a slow frame does not make the next one slower still.
            accumulator = 0;
        } else {
            // Can come out slightly below zero because of the tolerance above, hence the clamp.
            accumulator = std::max(0.0, accumulator - n * static_cast<double>(fixed));
        }
        // Kinematic bodies reach their new pose over the frame's steps, so they push.
        for (BodyHandle* b : bodies) {
            if (!b->kinematic || !b->kinematicTarget) continue;
            b->kinematicFrom = b->rb()->getWorldTransform();
            // No step this frame, so the body is put in place directly and queries find it there.
            // With both transforms set it gains no velocity from the jump.
            if (n == 0) {
                btTransform t = rigid(b->pose.p, b->pose.q);
                b->rb()->setWorldTransform(t);
                b->rb()->setInterpolationWorldTransform(t);
                if (b->node.inWorld) dyn.updateSingleAabb(b->rb());
                b->kinematicTarget = false;
            }
        }
        for (int i = 0; i < n; ++i) {
            // With 4 steps `f` runs 0.25, 0.5, 0.75, 1, so the body covers equal parts and has a
            // steady speed.
            float f = static_cast<float>(i + 1) / static_cast<float>(n);
            for (BodyHandle* b : bodies) {
                if (!b->kinematic || !b->kinematicTarget) continue;
                const btTransform& from = b->kinematicFrom;
                btVector3 p = from.getOrigin().lerp(bt(b->pose.p), f);
                btQuaternion q = from.getRotation().slerp(bt(glm::normalize(b->pose.q)), f);
                // The last step uses the target itself, so rounding in the interpolation does not
                // leave the body a little off.
                if (i == n - 1) {
                    p = bt(b->pose.p);
                    q = bt(glm::normalize(b->pose.q));
                }
                // Only the world transform is set. Bullet takes the difference from the
                // interpolation transform as the kinematic body's velocity, and this is what
                // pushes and carries others.
                b->rb()->setWorldTransform(btTransform(q, p));
            }
            // Zero substeps tells Bullet to advance by exactly the time given, without an
            // accumulator of its own beside the one here.
            dyn.stepSimulation(fixed, 0, fixed);
        }
        for (BodyHandle* b : bodies)
            b->kinematicTarget = false;
        if (n > 0) writeBack();
    }

    void writeBack() {
        for (BodyHandle* b : bodies) {
            if (b->kinematic) continue;
            const btTransform& t = b->rb()->getWorldTransform();
            // Exact comparison: a sleeping body keeps the very same transform and is skipped, so
            // its object is not written to.
            if (t.getOrigin() == b->written.getOrigin() && t.getBasis() == b->written.getBasis()) continue;
            b->written = t;
            core::Transform& tr = b->self->object().transform();
            tr.setPosition(gv(t.getOrigin()));
            tr.setRotation(gq(t.getRotation()));
            // Read back from the object, as conversion to local values and back may round. Storing
            // Bullet's values instead could make the next sync take the difference for a move by
            // code.
            b->pose = poseOf(b->self->object(), nullptr);
            b->node.moved = stamp;
            // Triggers and meshes on the body are not part of its compound and have to be brought
            // along here.
            for (Handle* h : b->followers)
                moveFollower(*h);
        }
    }

    // ---- trigger volumes ----

    struct OverlapCollector : btCollisionWorld::ContactResultCallback {
        Impl* impl;
        Handle* trigger;
        const btCollisionObject* triggerObj;
        Node* other;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper* w1, int, int index1) override {
            // Bullet reports penetration as a negative distance, so only depths of more than
            // 0.0001 get past this line.
            if (cp.getDistance() > -kTouch) return 0;
            // Bullet may hand over the two objects in either order; the index wanted belongs to
            // the side that is not the trigger.
            bool otherIsOne = w1->getCollisionObject() != triggerObj;
            int index = otherIsOne ? index1 : index0;
            Handle* oh = other->collider;
            if (other->isBody) {
                if (index < 0 || index >= static_cast<int>(other->body->children.size())) return 0;
                oh = other->body->children[static_cast<size_t>(index)];
            }
            if (oh && !oh->trigger && impl->collidersMeet(*trigger, *oh)) touch(*trigger, *oh);
            return 0;
        }
    };

    // Marks an overlap as present. A new one starts with `told` false, which the event list turns
    // into an enter. Finding the same overlap twice in a pass changes nothing, so the fallback
    // test may repeat work.
    static void touch(Handle& trigger, Handle& other) {
        if (Contact* c = findContact(trigger, &other)) {
            c->seen = true;
        } else {
            trigger.inside.push_back(Contact{&other, false, true});
            other.within.push_back(&trigger);
        }
    }

    // Whether two convex shapes overlap (more than touching). GJK on the shapes'
    // cores plus their margins: no penetration depth is needed here.
    static bool convexOverlap(const btConvexShape* a, const btTransform& ta, const btConvexShape* b,
                              const btTransform& tb, bool& failed) {
        btGjkEpaSolver2::sResults res;
        btVector3 guess = tb.getOrigin() - ta.getOrigin();
        // The solver needs a direction to begin with; with coinciding centers the difference is
        // zero, so any axis will do.
        if (guess.length2() < 1e-12f) guess = btVector3(1, 0, 0);
        // The distance is between the cores without margins. For two spheres of radius 0.5 the
        // cores are points: centers 0.9 apart overlap since 0.9 is under 1 - 0.0001, while at
        // exactly 1 they only touch and do not count.
        if (btGjkEpaSolver2::Distance(a, ta, b, tb, guess, res))
            return res.distance < a->getMargin() + b->getMargin() - kTouch;
        // A false return means either that the cores themselves overlap, a sure hit, or that the
        // solver gave up. `failed` tells these apart and must be read before the result.
        failed = res.status != btGjkEpaSolver2::sResults::Penetrating;
        return true;
    }

    // Tests one trigger against one node; marks the colliders found inside.
    void testPair(Handle& th, Node& tn, Node& on) {
        btBroadphaseProxy* tp = tn.obj->getBroadphaseHandle();
        btBroadphaseProxy* op = on.obj->getBroadphaseHandle();
        // The pair cache keeps pairs of swollen boxes: most fail on the exact ones.
        if (!TestAabbAgainstAabb2(tp->m_aabbMin, tp->m_aabbMax, op->m_aabbMin, op->m_aabbMax)) return;
        const btCollisionShape* ts = tn.obj->getCollisionShape();
        const btTransform& tt = tn.obj->getWorldTransform();
        // The quick path needs convex shapes on both sides; a concave trigger goes straight to
        // Bullet's contact test.
        bool fallback = !ts->isConvex();
        if (!fallback) {
            auto* tc = static_cast<const btConvexShape*>(ts);
            auto one = [&](Handle& oh, const btCollisionShape* s, const btTransform& t) {
                // Filters per collider, since the node pair was admitted on the union of the
                // body's layers.
                if (oh.trigger || !collidersMeet(th, oh)) return;
                if (!s->isConvex()) {
                    fallback = true;
                    return;
                }
                btVector3 lo, hi;
                s->getAabb(t, lo, hi);
                // For a compound the outer box says little about each child, so every child's own
                // box is tested before the costlier GJK.
                if (!TestAabbAgainstAabb2(tp->m_aabbMin, tp->m_aabbMax, lo, hi)) return;
                bool failed = false;
                bool hit = convexOverlap(tc, tt, static_cast<const btConvexShape*>(s), t, failed);
                if (failed)
                    fallback = true;
                else if (hit)
                    touch(th, oh);
            };
            if (on.isBody) {
                const btTransform& bt0 = on.obj->getWorldTransform();
                BodyHandle& b = *on.body;
                // Ends early once a child needs the fallback, because that test covers the entire
                // node again.
                for (size_t i = 0; i < b.children.size() && !fallback; ++i)
                    one(*b.children[i], b.compound->getChildShape(static_cast<int>(i)),
                        bt0 * b.compound->getChildTransform(static_cast<int>(i)));
            } else if (on.collider) {
                one(*on.collider, on.obj->getCollisionShape(), on.obj->getWorldTransform());
            }
        }
        if (!fallback) return;
        // Meshes (and the odd GJK failure): Bullet's own contact test.
        OverlapCollector cb;
        cb.impl = this;
        cb.trigger = &th;
        cb.triggerObj = tn.obj.get();
        cb.other = &on;
        // Reports contacts through addSingleResult above. The dispatcher's needsCollision returns
        // true so that this test is not refused for triggers.
        dyn.contactPairTest(tn.obj.get(), on.obj.get(), cb);
    }

    // Brings the pairs up to date, marks which overlaps still stand, and then turns the marks into
    // events. Marks and events are kept apart because hooks may move, add or remove colliders,
    // which must not disturb the pair list while it is being read.
    void triggerPass() {
        uint64_t current = stamp++;
        // Runs after the steps, so that the boxes and pairs match the final positions of this
        // frame and not those of the last step's start.
        dyn.updateAabbs();
        dyn.computeOverlappingPairs();
        for (Handle* t : triggers)
            for (Contact& c : t->inside)
                c.seen = false;
        btBroadphasePairArray& pairs = broadphase.getOverlappingPairCache()->getOverlappingPairArray();
        for (int i = 0; i < pairs.size(); ++i) {
            Node* a = nodeOf(pairs[i].m_pProxy0);
            Node* b = nodeOf(pairs[i].m_pProxy1);
            // Exactly one side must be a trigger.
            if (!a || !b || a->trigger == b->trigger) continue;
            Node* tn = a->trigger ? a : b;
            Node* on = a->trigger ? b : a;
            Handle* th = tn->collider;
            if (!th || th->triggerSlot == SIZE_MAX) continue;
            if (tn->moved != current && on->moved != current) {
                // Neither moved: last pass's answer stands.
                for (Contact& c : th->inside)
                    if ((c.other->node ? c.other->node.get() : c.other->body ? &c.other->body->node : nullptr) == on)
                        c.seen = true;
                continue;
            }
            testPair(*th, *tn, *on);
        }
        events.clear();
        for (Handle* t : triggers)
            for (Contact& c : t->inside)
                events.push_back(Event{t->self, c.other->self,
                                       !c.seen  ? Event::Leave
                                       : c.told ? Event::Stay
                                                : Event::Enter});
        // The list is walked by index and each event is passed on to `dispatch`, which checks it
        // against the current state first.
        for (size_t i = 0; i < events.size(); ++i)
            dispatch(events[i]);
        events.clear();
    }

    // Events are some hooks old by the time they are sent. Each is checked again: both colliders
    // alive, the trigger still listed, the contact still there and in the state the event claims.
    void dispatch(const Event& e) {
        core::Collider* t = e.trigger.get();
        core::Collider* o = e.other.get();
        if (!t || !o) return;
        Handle& th = *t->handle_;
        Handle* oh = o->handle_.get();
        if (th.triggerSlot == SIZE_MAX) return;
        auto it = std::find_if(th.inside.begin(), th.inside.end(), [&](const Contact& c) { return c.other == oh; });
        if (it == th.inside.end()) return;
        switch (e.type) {
        case Event::Enter:
            if (it->told || !it->seen) return;
            // Set before the hooks are called, so a collider removed from within its own enter
            // hook still gets its leave.
            it->told = true;
            break;
        case Event::Stay:
            if (!it->told || !it->seen) return;
            break;
        case Event::Leave: {
            if (it->seen) return;
            bool told = it->told;
            *it = th.inside.back();
            th.inside.pop_back();
            eraseWithin(*oh, &th);
            // An overlap that ended before its enter was sent disappears without a word.
            if (told) callVolumeHooks(*t, *o, Event::Leave, [] { return true; });
            return;
        }
        }
        // Checked before each behaviour, since an earlier one may have ended the overlap. It
        // searches again instead of keeping `it`, and `oh` is only compared, not read.
        callVolumeHooks(*t, *o, e.type, [&th, oh] {
            if (th.triggerSlot == SIZE_MAX) return false;
            Contact* c = findContact(th, oh);
            return c && c->told && c->seen;
        });
    }

    // ---- queries ----

    bool hitTriggers(TriggerHits t) const {
        // Collide decides by itself, UseGlobal defers to the world's `queriesHitTriggers`, and any
        // other value leaves triggers out.
        return t == TriggerHits::Collide || (t == TriggerHits::UseGlobal && owner.queriesHitTriggers);
    }

    // The collider behind a hit on `obj` (child `index` of a body).
    static Handle* hitCollider(const btCollisionObject* obj, int index) {
        Node* n = nodeOf(obj);
        if (!n) return nullptr;
        if (!n->isBody) return n->collider;
        // A body hit is worth nothing without a valid child index, so it resolves to null and
        // callers pass over it.
        if (index < 0 || index >= static_cast<int>(n->body->children.size())) return nullptr;
        return n->body->children[static_cast<size_t>(index)];
    }

    static bool proxyPasses(const btBroadphaseProxy* p, LayerMask mask, bool triggers) {
        // Passes a node if any of its layers is in the mask. For a body with mixed layers this is
        // not yet the answer for the collider hit, which each callback checks for itself.
        return (static_cast<uint32_t>(p->m_collisionFilterGroup) & mask) &&
               (triggers || !(p->m_collisionFilterMask & kTriggerBit));
    }

    // The nearest hit. The collider behind it is looked up once at the end,
    // so a ray costs what Bullet's own closest-hit callback costs.
    struct NearestRay : btCollisionWorld::RayResultCallback {
        LayerMask mask;
        bool triggers;
        int index = -1;
        btVector3 normal;
        bool needsCollision(btBroadphaseProxy* p) const override { return proxyPasses(p, mask, triggers); }
        // The returned fraction tells Bullet how far the ray still reaches. A rejected hit returns
        // the present limit and changes nothing; an accepted one shortens the ray, so farther
        // objects are cut off early.
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
            // For a compound Bullet puts the child's index into this field, which is what
            // hitCollider expects.
            int i = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            // Only a body whose colliders are partly outside the mask needs the one hit checked.
            if (static_cast<uint32_t>(r.m_collisionObject->getBroadphaseHandle()->m_collisionFilterGroup) & ~mask) {
                Handle* h = hitCollider(r.m_collisionObject, i);
                if (!h || !(mask & (1u << h->layer))) return m_closestHitFraction;
            }
            m_closestHitFraction = r.m_hitFraction;
            m_collisionObject = r.m_collisionObject;
            index = i;
            normal = normalInWorld ? r.m_hitNormalLocal
                                   : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            return r.m_hitFraction;
        }
        Handle* result() const { return m_collisionObject ? hitCollider(m_collisionObject, index) : nullptr; }
    };

    // Gathers one hit per collider, the nearest. The limit is returned unchanged each time, so no
    // hit hides those behind it.
    struct AllRay : btCollisionWorld::RayResultCallback {
        LayerMask mask;
        bool triggers;
        std::vector<RaycastHit>* out;
        btVector3 from, to;
        float length;
        bool needsCollision(btBroadphaseProxy* p) const override { return proxyPasses(p, mask, triggers); }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
            Handle* h = hitCollider(r.m_collisionObject, r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1);
            if (!h || !(mask & (1u << h->layer))) return m_closestHitFraction;
            float d = r.m_hitFraction * length;
            RaycastHit* slot = nullptr;
            for (RaycastHit& e : *out)
                if (e.collider == h->self) {
                    if (e.distance <= d) return m_closestHitFraction;
                    slot = &e;
                    break;
                }
            if (!slot) slot = &out->emplace_back();
            btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                        : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            slot->collider = h->self;
            slot->distance = d;
            slot->point = gv(from.lerp(to, r.m_hitFraction));
            slot->normal = glm::normalize(gv(n));
            m_collisionObject = r.m_collisionObject;
            return m_closestHitFraction;
        }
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
        bool needsCollision(btBroadphaseProxy* p) const override {
            if (!proxyPasses(p, mask, triggers)) return false;
            const Node* n = nodeOf(p);
            // The collider's own node and all nodes of its body are refused here, before any
            // narrow test. A collider sitting in a compound has no node, which is why
            // addSingleResult compares handles too.
            return n && (!self || n != self->node.get()) && (!selfBody || n->body != selfBody);
        }
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
            Handle* h =
                hitCollider(r.m_hitCollisionObject, r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1);
            if (!h || h == self || !(mask & (1u << h->layer)) || (!triggers && h->trigger)) return m_closestHitFraction;
            if (self && ignoredPair(*self, *h)) return m_closestHitFraction;
            btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                        : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            // Surfaces we move away from or along never stop us.
            if (n.dot(dir) > -1e-4f) return m_closestHitFraction;
            if (skipStartInside && r.m_hitFraction <= 0) return m_closestHitFraction;
            m_closestHitFraction = r.m_hitFraction;
            hit = h;
            normal = n.safeNormalize();
            point = r.m_hitPointLocal;
            return r.m_hitFraction;
        }
    };

    // Used in two ways: it lists the colliders touching a probe for overlapSphere, or with
    // `depenetrate` finds the one deepest contact for the mover, where `out` is null and is not
    // used.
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
        bool needsCollision(btBroadphaseProxy* p) const override {
            if (!proxyPasses(p, mask, triggers)) return false;
            const Node* n = nodeOf(p);
            return n && (!self || n != self->node.get());
        }
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper* w1, int, int index1) override {
            bool probeIsZero = w0->getCollisionObject() == probe;
            const btCollisionObject* other = probeIsZero ? w1->getCollisionObject() : w0->getCollisionObject();
            Handle* h = hitCollider(other, probeIsZero ? index1 : index0);
            if (!h || h == self || !(mask & (1u << h->layer)) || (!triggers && h->trigger)) return 0;
            if (self && ignoredPair(*self, *h)) return 0;
            float d = cp.getDistance();
            if (depenetrate) {
                // `deepest` is positive while distances are negative. After a contact of -0.02,
                // one of -0.05 replaces it and one of -0.01 does not.
                if (d < -deepest) {
                    deepest = -d;
                    // The normal points from B to A; push the probe out.
                    push = (probeIsZero ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB) * (-d);
                }
                return 0;
            }
            // Unlike trigger overlaps, touching counts here, with a tolerance of 0.0001.
            if (d > 1e-4f) return 0;
            // One collider can give several contact points but is listed once.
            if (std::find(out->begin(), out->end(), h->self) == out->end()) out->push_back(h->self);
            return 0;
        }
    };

    bool prepareRay(Vec3 origin, Vec3& dir, float& maxDistance) const {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // distances. Infinity passes and is cut to kMaxDistance below.
        if (!finite(origin) || !finite(dir) || !(maxDistance > 0)) return false;
        float len = glm::length(dir);
        if (!(len > 1e-8f) || !finite(len)) return false;
        // A direction of (0, 0, 2) becomes (0, 0, 1) and the distance keeps its meaning in world
        // units. One that is close enough to unit length is left as it is, without another
        // rounding.
        if (std::abs(len - 1.0f) > 1e-6f) dir /= len;
        maxDistance = std::min(maxDistance, kMaxDistance);
        return true;
    }

    // ---- capsule mover ----

    struct Mover {
        Impl& impl;
        const Handle* self;
        const BodyHandle* selfBody;
        btCapsuleShape& shape;
        btQuaternion rot;
        LayerMask mask;
        float cosLimit;

        // Sweeps from `c` along unit `dir` for `dist`; fraction of `dist` travelled when hitting.
        bool sweep(const btVector3& c, const btVector3& dir, float dist, float& travel, btVector3& normal,
                   btVector3& point, Handle** hit = nullptr) const {
            Sweep cb;
            cb.mask = mask;
            cb.triggers = false;
            cb.dir = dir;
            cb.self = self;
            cb.selfBody = selfBody;
            impl.dyn.convexSweepTest(&shape, btTransform(rot, c), btTransform(rot, c + dir * dist), cb, 0);
            if (!cb.hit) return false;
            // Converted from a fraction to a distance, which is what `slide` works with.
            travel = cb.m_closestHitFraction * dist;
            normal = cb.normal;
            point = cb.point;
            if (hit) *hit = cb.hit;
            return true;
        }

        // Walkable ground: the surface normal, or for an edge the face just beyond it.
        bool walkable(const btVector3& normal, const btVector3& point, const btVector3& c) const {
            if (normal.y() >= cosLimit) return true;
            if (normal.y() <= 0.05f) return false;
            // The face of an edge lies beyond the contact, away from the capsule's axis.
            btVector3 out = point - c;
            out.setY(0);
            if (out.length2() > 1e-10f) out.normalize();
            // The ray starts 0.05 above the contact and 0.01 beyond it, and ends 0.05 below it. On
            // a step's edge it lands on the flat top and finds a normal pointing up, where the
            // contact's own normal is tilted.
            btVector3 from = point + out * 0.01f + btVector3(0, 0.05f, 0);
            btVector3 to = from - btVector3(0, 0.1f, 0);
            struct SkipSelf : NearestRay {
                const Node* skip;
                bool needsCollision(btBroadphaseProxy* p) const override {
                    return NearestRay::needsCollision(p) && nodeOf(p) != skip;
                }
            } ray;
            ray.mask = mask;
            ray.triggers = false;
            ray.skip = self ? self->node.get() : nullptr;
            impl.dyn.rayTest(from, to, ray);
            Handle* h = ray.result();
            // Nothing hit means there is no ground behind the edge, so it does not count as
            // walkable.
            return h && h != self && ray.normal.normalized().y() >= cosLimit;
        }

        // The phase decides what happens to the motion left after a hit: `Up` must not sink,
        // `Side` follows slopes and walls, `Down` ends on ground.
        enum class Phase { Up, Side, Down };

        // Moves `c` by `motion` with up to four slides. Returns whether it landed on walkable ground.
        bool slide(btVector3& c, btVector3 motion, Phase phase, PhysicsWorld::MoveResult& r) const {
            btVector3 original = motion;
            bool landed = false;
            for (int it = 0; it < 4; ++it) {
                float len = motion.length();
                if (len < 1e-5f) break;
                btVector3 dir = motion / len;
                float travel;
                btVector3 n, p;
                if (!sweep(c, dir, len + kSkin, travel, n, p)) {
                    c += motion;
                    break;
                }
                // Keep the skin along the surface normal, so oblique hits do not creep closer.
                float approach = std::max(-dir.dot(n), 0.05f);
                // For a straight hit after 0.51 the capsule goes 0.49. At a grazing angle the
                // retreat grows to 0.02 divided by the approach, at most 0.4, and the result is
                // kept within 0 and the wanted length.
                float go = std::min(std::max(0.0f, travel - kSkin / approach), len);
                c += dir * go;
                motion -= dir * go;
                if (n.y() < -0.3f) r.hitAbove = true;
                bool ground = n.y() > 0.05f && walkable(n, p, c);
                if (phase == Phase::Down) {
                    if (ground) {
                        landed = true;
                        break;
                    }
                    motion = motion - n * motion.dot(n); // slide down what is too steep
                } else if (phase == Phase::Side) {
                    if (ground) {
                        motion = motion - n * motion.dot(n); // walk up the slope
                    } else {
                        r.hitSides = r.hitSides || n.y() > -0.3f;
                        // The wall is taken as upright, so a steep slope turns the capsule aside
                        // without pushing it up or down. If the normal has no horizontal part, it
                        // is used as it is.
                        btVector3 wall(n.x(), 0, n.z());
                        if (wall.length2() < 1e-8f) wall = n;
                        wall.normalize();
                        motion = motion - wall * motion.dot(wall);
                        motion.setY(std::min(motion.y(), 0.0f));
                    }
                } else {
                    motion = motion - n * motion.dot(n);
                    motion.setY(std::max(motion.y(), 0.0f));
                }
                // Ends the move when the rest no longer leads in the wanted direction, for
                // instance in a narrow corner.
                if (motion.dot(original) <= 0) break;
            }
            return landed;
        }

        btVector3 depenetrate(btVector3 c) const {
            btCollisionObject probe;
            probe.setCollisionShape(&shape);
            // Overlaps with several surfaces are undone one after the other, deepest first. Four
            // rounds bound the cost; the capsule may then still overlap a little.
            for (int it = 0; it < 4; ++it) {
                probe.setWorldTransform(btTransform(rot, c));
                OverlapAll cb;
                cb.mask = mask;
                cb.triggers = false;
                cb.probe = &probe;
                cb.out = nullptr;
                cb.self = self;
                cb.depenetrate = true;
                impl.dyn.contactTest(&probe, cb);
                if (cb.deepest < 1e-4f) break;
                c += cb.push * 1.01f;
            }
            return c;
        }

        bool grounded(const btVector3& c) const {
            float travel;
            btVector3 n, p;
            // Looks 0.07 downward, further than the 0.02 gap that a landing leaves.
            return sweep(c, btVector3(0, -1, 0), 2 * kSkin + 0.03f, travel, n, p) && walkable(n, p, c);
        }
    };

    PhysicsWorld::MoveResult moveCapsule(CapsuleCollider& cap, Vec3 motion, float stepHeight, float slopeLimit,
                                         LayerMask mask) {
        PhysicsWorld::MoveResult r;
        if (!finite(motion) || !finite(stepHeight) || !finite(slopeLimit)) {
            core::log::error(cap.describeSelf() + ": moveCapsule with a non-finite motion, step or slope; not moved");
            // The result still has its default values, and neither the object nor the collider was
            // touched.
            return r;
        }
        SceneObject& o = cap.object();
        Pose pose = poseOf(o, nullptr);
        auto [radius, straight] = capsuleDims(cap.radius, cap.height, pose.s);
        btCapsuleShape shape(radius, straight);
        // A capsule that is not registered here can be moved too: it is swept with its own
        // measures, but has no body to leave out and no collider to sync.
        Handle* self = cap.handle_->impl == this ? cap.handle_.get() : nullptr;
        Vec3 center = finite(cap.center) ? cap.center : Vec3(0.0f);
        Vec3 start = pose.p + pose.q * (pose.s * center);
        Mover m{*this,
                cap.handle_.get(),
                self ? self->body : nullptr,
                shape,
                bt(glm::normalize(pose.q)),
                mask,
                std::cos(math::clamp(slopeLimit, 0.0f, 90.0f) * math::kDeg2Rad)};
        btVector3 c = m.depenetrate(bt(start));
        btVector3 horizontal(motion.x, 0, motion.z);
        float vertical = motion.y;
        bool wasGrounded = m.grounded(c);
        // The capsule is lifted by the step height, moved sideways and set down again, so a low
        // ledge is passed over without being found as such.
        float step = (wasGrounded && horizontal.length2() > 1e-10f) ? std::max(0.0f, stepHeight) : 0.0f;
        float rise = std::max(vertical, 0.0f);
        float stepped = 0;
        if (rise + step > 0) {
            btVector3 before = c;
            m.slide(c, btVector3(0, rise + step, 0), Mover::Phase::Up, r);
            // The part of the lift that belongs to the step. Moving up 0.2 with a step of 0.3 and
            // a free path rises by 0.5, of which 0.3 is taken back.
            stepped = std::max(0.0f, (c.y() - before.y()) - rise);
        }
        if (horizontal.length2() > 1e-10f) m.slide(c, horizontal, Mover::Phase::Side, r);
        // Walking with a motion of -0.05 in y after a full step of 0.3 goes down by 0.35, which
        // also keeps the capsule on ground that falls away by that much.
        float drop = stepped + std::max(-vertical, 0.0f);
        bool landed = false;
        if (drop > 0) landed = m.slide(c, btVector3(0, -drop, 0), Mover::Phase::Down, r);
        r.grounded = landed || m.grounded(c);
        r.moved = gv(c) - start;
        // The object's position is not the capsule's centre, so the shift is applied and not the
        // end point.
        o.transform().setPosition(pose.p + r.moved);
        if (self) syncCollider(*self);
        return r;
    }

    // ---- teardown ----

    void detachAll() {
        while (!colliders.empty()) {
            Handle& h = *colliders.back();
            // Colliders go first, since unplace reaches into the body's compound and node.
            unplace(h);
            dropTrigger(h);
            h.within.clear();
            h.impl = nullptr;
            h.slot = SIZE_MAX;
            colliders.pop_back();
        }
        while (!bodies.empty()) {
            BodyHandle& b = *bodies.back();
            extract(b.node);
            b.node.obj.reset();
            b.compound.reset();
            b.children.clear();
            b.followers.clear();
            b.impl = nullptr;
            b.slot = SIZE_MAX;
            bodies.pop_back();
        }
    }
};

// ---- PhysicsWorld ------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(core::World& world) : world_(world), impl_(std::make_unique<Impl>(*this, world)) {
    world_.addSystem(this);
    // Registered before anything is added. An `of` lookup finds the latest entry for a world
    // first.
    worlds().emplace_back(&world_, this);
    // Pick up what is already alive: bodies first, so colliders join them.
    for (Rigidbody* rb : world_.findComponents<Rigidbody>())
        if (rb->isActiveAndEnabled()) impl_->addBody(*rb);
    for (core::Collider* c : world_.findComponents<core::Collider>())
        if (c->isActiveAndEnabled()) impl_->addCollider(*c);
}

PhysicsWorld::~PhysicsWorld() {
    world_.removeSystem(this);
    std::erase_if(worlds(), [this](const auto& e) { return e.second == this; });
    // Must happen while `impl_` is still whole, as the Bullet objects have to be taken out of
    // `dyn` before it is destroyed.
    impl_->detachAll();
}

PhysicsWorld* PhysicsWorld::of(const core::World& world) {
    auto& w = worlds();
    for (auto it = w.rbegin(); it != w.rend(); ++it)
        if (it->first == &world) return it->second;
    return nullptr;
}

// Null if there is no current world, or if it has no physics.
PhysicsWorld* physicsWorld() {
    core::World* w = core::World::current();
    return w ? PhysicsWorld::of(*w) : nullptr;
}

// One frame of physics: take over what code changed, advance the simulation, then report trigger
// overlaps at the new positions. The sync also runs with a delta time of zero, so queries in a
// paused world see moved colliders.
void PhysicsWorld::preTick(core::World& world) {
    impl_->sync();
    float dt = world.time().deltaTime;
    // Negated, so that a NaN delta time stops here as well.
    if (!(dt > 0)) return;
    impl_->step(dt);
    impl_->triggerPass();
}

void PhysicsWorld::onSceneUnload(core::World&) {
    // Colliders leave one by one as their objects go; a new scene starts
    // without the old one's unstepped time.
    impl_->accumulator = 0;
}

bool PhysicsWorld::raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit, LayerMask mask,
                           TriggerHits triggers) const {
    if (!impl_->prepareRay(origin, direction, maxDistance)) return false;
    btVector3 from = bt(origin), to = bt(origin + direction * maxDistance);
    Impl::NearestRay cb;
    cb.mask = mask;
    cb.triggers = impl_->hitTriggers(triggers);
    impl_->dyn.rayTest(from, to, cb);
    Collider::Handle* h = cb.result();
    if (!h) return false;
    hit.collider = h->self;
    // `prepareRay` may have shortened maxDistance, and the ray was built from the shortened value,
    // so the fraction applies to it: 0.25 of 40 is 10.
    hit.distance = cb.m_closestHitFraction * maxDistance;
    hit.point = gv(from.lerp(to, cb.m_closestHitFraction));
    hit.normal = glm::normalize(gv(cb.normal));
    return true;
}

size_t PhysicsWorld::raycastAll(Vec3 origin, Vec3 direction, float maxDistance, std::vector<RaycastHit>& out,
                                LayerMask mask, TriggerHits triggers) const {
    // Cleared before the checks, so a refused ray leaves an empty list and not the caller's old
    // hits.
    out.clear();
    if (!impl_->prepareRay(origin, direction, maxDistance)) return 0;
    Impl::AllRay cb;
    cb.mask = mask;
    cb.triggers = impl_->hitTriggers(triggers);
    cb.out = &out;
    cb.from = bt(origin);
    cb.to = bt(origin + direction * maxDistance);
    cb.length = maxDistance;
    impl_->dyn.rayTest(cb.from, cb.to, cb);
    // Bullet reports hits in no set order; sorting makes the first entry the nearest.
    std::sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return out.size();
}

bool PhysicsWorld::sphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance, RaycastHit& hit,
                              LayerMask mask, TriggerHits triggers) const {
    if (!finite(radius) || radius < 0 || !impl_->prepareRay(origin, direction, maxDistance)) return false;
    // A radius of 0 is allowed and swept as a tiny sphere.
    btSphereShape sphere(std::max(radius, 1e-4f));
    Impl::Sweep cb;
    cb.mask = mask;
    cb.triggers = impl_->hitTriggers(triggers);
    cb.dir = bt(direction);
    // Surfaces the sphere already overlaps at its origin are passed over, and the cast goes on to
    // the next one.
    cb.skipStartInside = true;
    btQuaternion id = btQuaternion::getIdentity();
    impl_->dyn.convexSweepTest(&sphere, btTransform(id, bt(origin)),
                               btTransform(id, bt(origin + direction * maxDistance)), cb, 0);
    if (!cb.hit) return false;
    hit.collider = cb.hit->self;
    hit.distance = cb.m_closestHitFraction * maxDistance;
    hit.point = gv(cb.point);
    hit.normal = gv(cb.normal);
    return true;
}

bool PhysicsWorld::linecast(Vec3 from, Vec3 to, RaycastHit& hit, LayerMask mask, TriggerHits triggers) const {
    if (!finite(from) || !finite(to)) return false;
    // The unnormalized difference is passed on and prepareRay brings it to unit length. Equal end
    // points give a length of 0, which it refuses, so the result is false.
    return raycast(from, to - from, glm::length(to - from), hit, mask, triggers);
}

size_t PhysicsWorld::overlapSphere(Vec3 center, float radius, std::vector<Collider*>& out, LayerMask mask,
                                   TriggerHits triggers) const {
    out.clear();
    if (!finite(center) || !finite(radius) || radius <= 0) return 0;
    btSphereShape sphere(radius);
    // The probe is not added to the world; it lives for the length of this call and has no user
    // pointer.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(center)));
    Impl::OverlapAll cb;
    cb.mask = mask;
    cb.triggers = impl_->hitTriggers(triggers);
    cb.probe = &probe;
    cb.out = &out;
    impl_->dyn.contactTest(&probe, cb);
    return out.size();
}

void PhysicsWorld::ignoreCollision(Collider& a, Collider& b, bool ignore) {
    // A collider does not meet itself, and its own id in its list would only slow down the filter.
    if (&a == &b) return;
    Collider::Handle& ha = *a.handle_;
    Collider::Handle& hb = *b.handle_;
    auto set = [ignore](Collider::Handle& h, uint64_t id) {
        auto it = std::find(h.ignoring.begin(), h.ignoring.end(), id);
        if (ignore && it == h.ignoring.end()) h.ignoring.push_back(id);
        if (!ignore && it != h.ignoring.end()) h.ignoring.erase(it);
    };
    set(ha, b.instanceId());
    set(hb, a.instanceId());
    // Pairs are filtered when found: make the two nodes find theirs again.
    for (Collider::Handle* h : {&ha, &hb}) {
        if (h->impl != impl_.get()) continue;
        // The node that stands for the collider in Bullet: its own, or the body's if it is a
        // compound child. An unplaced collider has none, and its list is read when it is placed.
        Node* n = h->node ? h->node.get() : h->body ? &h->body->node : nullptr;
        if (!n) continue;
        impl_->refreshNodeBits(*n);
        impl_->reinsert(*n);
        // Makes the next trigger pass test the node's pairs afresh, so ignoring can end an overlap
        // although nothing moved.
        n->moved = impl_->stamp;
    }
}

bool PhysicsWorld::isIgnored(const Collider& a, const Collider& b) const {
    return Impl::ignoredPair(*a.handle_, *b.handle_);
}

void PhysicsWorld::setLayerCollision(int layerA, int layerB, bool collide) {
    if (layerA < 0 || layerA > 31 || layerB < 0 || layerB > 31) {
        core::log::error("setLayerCollision: layers must be 0..31 (got " + std::to_string(layerA) + ", " +
                         std::to_string(layerB) + "); unchanged");
        return;
    }
    uint32_t* m = impl_->matrix;
    bool now = (m[layerA] >> layerB) & 1u;
    if (now == collide) return;
    if (collide) {
        // Both directions are written: for layers 2 and 5, row 2 gets the bit worth 32 and row 5
        // the bit worth 4. With two equal layers the same bit is written twice.
        m[layerA] |= 1u << layerB;
        m[layerB] |= 1u << layerA;
    } else {
        m[layerA] &= ~(1u << layerB);
        m[layerB] &= ~(1u << layerA);
    }
    uint32_t touched = (1u << layerA) | (1u << layerB);
    auto refresh = [&](Node& n) {
        impl_->refreshNodeBits(n);
        // Only nodes on one of the two layers can gain or lose pairs. Of two such nodes, the one
        // reinserted later finds its pairs when both already have their new bits.
        if (n.layers & touched) {
            impl_->reinsert(n);
            n.moved = impl_->stamp;
        }
    };
    for (Collider::Handle* h : impl_->colliders)
        if (h->node) refresh(*h->node);
    for (Rigidbody::Handle* b : impl_->bodies)
        refresh(b->node);
}

bool PhysicsWorld::layersCollide(int layerA, int layerB) const {
    if (layerA < 0 || layerA > 31 || layerB < 0 || layerB > 31) return false;
    return (impl_->matrix[layerA] >> layerB) & 1u;
}

PhysicsWorld::MoveResult PhysicsWorld::moveCapsule(CapsuleCollider& capsule, Vec3 motion, float stepHeight,
                                                   float slopeLimit, LayerMask mask) {
    return impl_->moveCapsule(capsule, motion, stepHeight, slopeLimit, mask);
}

// Points to a btDiscreteDynamicsWorld and must be cast back to exactly that type. The physics
// world keeps ownership, so it is valid only as long as this object.
void* PhysicsWorld::bulletWorld() const { return &impl_->dyn; }

size_t PhysicsWorld::colliderCount() const { return impl_->colliders.size(); }

} // namespace rl::physics

// ---- Components ----------------------------------------------------------------------

namespace rl::core {

using physics::PhysicsWorld;

// Ties the handle to its component for life. Bullet data is reached through the handle, which
// keeps Bullet's types out of the component itself.
Collider::Collider() : handle_(std::make_unique<Handle>()) { handle_->self = this; }

Collider::~Collider() {
    // At shutdown no hooks run: the collider just leaves.
    if (handle_->impl) handle_->impl->removeCollider(*handle_, false);
}

void Collider::onActivate() {
    // The collider joins the physics of its own world; if there is none it stays unregistered, and
    // every other method has to cope with that.
    if (PhysicsWorld* p = PhysicsWorld::of(world())) p->impl_->addCollider(*this);
}

void Collider::onDeactivate() {
    // With hooks, unlike in the destructor, so triggers learn of colliders that are switched off.
    if (handle_->impl) handle_->impl->removeCollider(*handle_, true);
}

physics::Rigidbody* Collider::attachedRigidbody() const {
    // Asks the recorded placement first, which is also what the simulation uses. The search up the
    // tree is for colliders outside it and accepts active bodies only.
    if (handle_->impl) return handle_->body ? handle_->body->self : nullptr;
    for (const SceneObject* a = &object(); a; a = a->parent())
        if (auto* rb = a->getComponent<physics::Rigidbody>(); rb && rb->isActiveAndEnabled()) return rb;
    return nullptr;
}

std::pair<math::Vec3, math::Vec3> Collider::bounds() const {
    using math::Vec3;
    physics::Pose w = physics::poseOf(object(), nullptr);
    Vec3 c = w.p + w.q * (w.s * (physics::finite(center) ? center : Vec3(0.0f)));
    glm::mat3 rot = glm::mat3_cast(glm::normalize(w.q));
    glm::mat3 absRot;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            absRot[i][j] = std::abs(rot[i][j]);
    Vec3 ext(0.0f);
    if (auto* b = dynamic_cast<const physics::BoxCollider*>(this)) {
        ext = absRot * (0.5f * glm::abs(b->size * w.s));
    } else if (auto* s = dynamic_cast<const physics::SphereCollider*>(this)) {
        // Uses the largest axis scale like buildShape, so the box fits the simulated sphere.
        ext = Vec3(std::abs(s->radius) * physics::maxAbs(w.s));
    } else if (auto* cap = dynamic_cast<const physics::CapsuleCollider*>(this)) {
        auto [r, straight] = physics::capsuleDims(cap->radius, cap->height, w.s);
        // The straight part reaches along the capsule's axis, the round ends equally in all
        // directions. Lying along x with radius 0.5 and a straight part of 1, the extents are (1,
        // 0.5, 0.5).
        ext = glm::abs(rot[1]) * (straight * 0.5f) + Vec3(r);
    } else if (auto* m = dynamic_cast<const physics::MeshCollider*>(this)) {
        // A registered mesh has its own node, so its built shape can answer without going through
        // all vertices.
        if (handle_->node && handle_->shape) {
            btVector3 lo, hi;
            handle_->shape->getAabb(handle_->node->obj->getWorldTransform(), lo, hi);
            return {physics::gv(lo), physics::gv(hi)};
        }
        std::vector<Vec3> v;
        std::vector<int32_t> idx;
        const std::vector<Vec3>* pts = &m->vertices;
        if (!m->mesh.empty()) pts = physics::builtinMesh(m->mesh, v, idx) ? &v : nullptr;
        if (!pts || pts->empty()) return {c, c};
        // Starting from inverted infinities, the first vertex sets both corners. The empty list
        // was returned above, so they do not reach the caller.
        Vec3 lo(INFINITY), hi(-INFINITY);
        for (Vec3 p : *pts) {
            Vec3 q = c + w.q * (w.s * p);
            lo = glm::min(lo, q);
            hi = glm::max(hi, q);
        }
        return {lo, hi};
    }
    if (!physics::finite(ext) || !physics::finite(c)) return {w.p, w.p};
    return {c - ext, c + ext};
}

} // namespace rl::core

namespace rl::physics {

Rigidbody::Rigidbody() : handle_(std::make_unique<Handle>()) { handle_->self = this; }

Rigidbody::~Rigidbody() {
    // Covers a body destroyed while still registered; after onDeactivate `impl` is null and
    // nothing is left to do.
    if (handle_->impl) handle_->impl->removeBody(*this);
}

void Rigidbody::onActivate() {
    if (PhysicsWorld* p = PhysicsWorld::of(world())) p->impl_->addBody(*this);
}

void Rigidbody::onDeactivate() {
    if (handle_->impl) handle_->impl->removeBody(*this);
}

Vec3 Rigidbody::velocity() const {
    // The stored value is what addBody will start with, so a velocity set before activation can be
    // read back.
    if (!handle_->impl) return handle_->pendingVelocity;
    return gv(handle_->rb()->getLinearVelocity());
}

void Rigidbody::setVelocity(Vec3 v) {
    if (!finite(v)) {
        core::log::error(describeSelf() + ": setVelocity with a non-finite value; unchanged");
        return;
    }
    if (!handle_->impl) {
        handle_->pendingVelocity = v;
        return;
    }
    // A kinematic body gets its velocity from the movement of its object, so the value is ignored
    // and not kept for later.
    if (handle_->kinematic) return;
    handle_->rb()->setLinearVelocity(bt(v));
    handle_->rb()->activate(true);
}

// Adds to the force Bullet collects until its next stepSimulation call, which clears it. A lasting
// push therefore has to be applied again each frame.
void Rigidbody::addForce(Vec3 force) {
    if (!finite(force) || !handle_->impl || handle_->kinematic) return;
    handle_->rb()->applyCentralForce(bt(force));
    handle_->rb()->activate(true);
}

void Rigidbody::addImpulse(Vec3 impulse) {
    if (!finite(impulse) || !handle_->impl || handle_->kinematic) return;
    handle_->rb()->applyCentralImpulse(bt(impulse));
    // Sleeping bodies are skipped by the integration, so the body has to be woken for the change
    // to show.
    handle_->rb()->activate(true);
}

void Rigidbody::setKinematic(bool kinematic) {
    // Written first and unconditionally. The world's setKinematic compares with the applied state
    // in the handle, so this does not hide the change from it.
    isKinematic = kinematic;
    if (handle_->impl) handle_->impl->setKinematic(*handle_, kinematic);
}

// ---- Registration ------------------------------------------------------------------

void BoxCollider::describe(core::ClassInfo<BoxCollider>& c) { c.field("size", &BoxCollider::size); }

void SphereCollider::describe(core::ClassInfo<SphereCollider>& c) { c.field("radius", &SphereCollider::radius); }

void CapsuleCollider::describe(core::ClassInfo<CapsuleCollider>& c) {
    c.field("radius", &CapsuleCollider::radius).field("height", &CapsuleCollider::height);
}

void MeshCollider::describe(core::ClassInfo<MeshCollider>& c) {
    c.field("mesh", &MeshCollider::mesh)
        .field("vertices", &MeshCollider::vertices)
        .field("indices", &MeshCollider::indices);
}

void Rigidbody::describe(core::ClassInfo<Rigidbody>& c) {
    c.field("mass", &Rigidbody::mass)
        .field("isKinematic", &Rigidbody::isKinematic)
        .field("useGravity", &Rigidbody::useGravity)
        .field("drag", &Rigidbody::drag)
        .field("angularDrag", &Rigidbody::angularDrag)
        .field("freezeRotation", &Rigidbody::freezeRotation)
        .method("setKinematic", &Rigidbody::setKinematic);
}

void registerClasses(core::Registry& r) {
    // The base class is registered with the shared fields, and the collider classes after it name
    // it as their base.
    r.add<Collider>("Collider").field("isTrigger", &Collider::isTrigger).field("center", &Collider::center);
    r.add<BoxCollider, Collider>("BoxCollider");
    r.add<SphereCollider, Collider>("SphereCollider");
    r.add<CapsuleCollider, Collider>("CapsuleCollider");
    r.add<MeshCollider, Collider>("MeshCollider");
    r.add<Rigidbody>("Rigidbody");
}

} // namespace rl::physics
