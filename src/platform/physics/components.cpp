// The components: colliders and rigid bodies as behaviours, joining and
// leaving their world's physics as they activate and deactivate, and their
// registration for scene data.
#include "platform/mesh/heightmap.h"
#include "platform/physics/physics_internal.h"
#include "platform/physics/vehicle.h"

namespace rl::core {

using physics::PhysicsWorld;

// The handle lives as long as the component and its address stays fixed, which lets the physics
// world keep raw pointers to it. Until addCollider sets `impl` the collider is outside the
// simulation.
Collider::Collider() : handle_(std::make_unique<Handle>()) { handle_->self = this; }

Collider::~Collider() {
    // At shutdown no hooks run: the collider just leaves.
    if (handle_->impl) handle_->impl->removeCollider(*handle_, false);
}

// Without a physics world nothing happens here; a PhysicsWorld created later picks up active
// colliders in its constructor.
void Collider::onActivate() {
    if (PhysicsWorld* p = PhysicsWorld::of(world())) p->impl_->addCollider(*this);
}

void Collider::onDeactivate() {
    if (handle_->impl) handle_->impl->removeCollider(*handle_, true);
}

physics::Rigidbody* Collider::attachedRigidbody() const {
    // While registered, the answer is the body the collider was placed on. Outside the simulation
    // the ancestors are searched instead, nearest first.
    if (handle_->impl) return handle_->body ? handle_->body->self : nullptr;
    for (const SceneObject* a = &object(); a; a = a->parent())
        if (auto* rb = a->getComponent<physics::Rigidbody>(); rb && rb->isActiveAndEnabled()) return rb;
    return nullptr;
}

// World box of the collider, worked out from the component's fields so that it also answers for
// one that is not registered. Terrain and meshes with a node ask the built shape instead, which
// shows the state of the last placement or sync.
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
        // The absolute rotation matrix gives the tightest axis-aligned box around a turned one. A
        // cube of size 2 turned 45 degrees about y reaches 0.707 + 0.707 = 1.414 along x and z,
        // and 1 along y.
        ext = absRot * (0.5f * glm::abs(b->size * w.s));
    } else if (auto* s = dynamic_cast<const physics::SphereCollider*>(this)) {
        ext = Vec3(std::abs(s->radius) * physics::maxAbs(w.s));
    } else if (auto* cap = dynamic_cast<const physics::CapsuleCollider*>(this)) {
        auto [r, straight] = physics::capsuleDims(cap->radius, cap->height, w.s);
        // Column 1 of the rotation is the capsule's axis in the world. Upright with radius 0.5 and
        // height 2 the straight part is 1, so the extents are (0.5, 1, 0.5).
        ext = glm::abs(rot[1]) * (straight * 0.5f) + Vec3(r);
    } else if (auto* tc = dynamic_cast<const physics::TerrainCollider*>(this)) {
        if (handle_->node && handle_->shape) {
            btVector3 lo, hi;
            handle_->shape->getAabb(handle_->node->obj->getWorldTransform(), lo, hi);
            return {physics::gv(lo), physics::gv(hi)};
        }
        const auto map = tc->heightmap();
        if (!map || map->empty()) return {c, c};
        Vec3 lo(INFINITY), hi(-INFINITY);
        // The three bits of `k` choose low or high for x, height and z, visiting all eight
        // corners: 5 is high x, lowest height, high z. Corners are needed because the object may
        // be rotated.
        for (int k = 0; k < 8; ++k) {
            const Vec3 p((k & 1) ? map->extent().x : map->origin.x, (k & 2) ? map->maxHeight : map->minHeight,
                         (k & 4) ? map->extent().y : map->origin.y);
            const Vec3 q = c + w.q * (w.s * p);
            lo = glm::min(lo, q);
            hi = glm::max(hi, q);
        }
        return {lo, hi};
    } else if (auto* m = dynamic_cast<const physics::MeshCollider*>(this)) {
        if (handle_->node && handle_->shape) {
            btVector3 lo, hi;
            handle_->shape->getAabb(handle_->node->obj->getWorldTransform(), lo, hi);
            return {physics::gv(lo), physics::gv(hi)};
        }
        std::vector<Vec3> v;
        std::vector<int32_t> idx;
        const std::vector<Vec3>* pts = &m->vertices;
        // A mesh name takes precedence over the vertex list. An unknown name yields a box of no
        // size at the center, as does an empty list.
        if (!m->mesh.empty()) pts = physics::builtinMesh(m->mesh, v, idx) ? &v : nullptr;
        if (!pts || pts->empty()) return {c, c};
        Vec3 lo(INFINITY), hi(-INFINITY);
        for (Vec3 p : *pts) {
            Vec3 q = c + w.q * (w.s * p);
            lo = glm::min(lo, q);
            hi = glm::max(hi, q);
        }
        return {lo, hi};
    }
    // A NaN or infinite size or center gives an empty box at the object's position, so such a
    // value does not spread to the caller through the center or extents.
    if (!physics::finite(ext) || !physics::finite(c)) return {w.p, w.p};
    return {c - ext, c + ext};
}

} // namespace rl::core

namespace rl::physics {

Rigidbody::Rigidbody() : handle_(std::make_unique<Handle>()) { handle_->self = this; }

Rigidbody::~Rigidbody() {
    if (handle_->impl) handle_->impl->removeBody(*this);
}

void Rigidbody::onActivate() {
    if (PhysicsWorld* p = PhysicsWorld::of(world())) p->impl_->addBody(*this);
}

void Rigidbody::onDeactivate() {
    if (handle_->impl) handle_->impl->removeBody(*this);
}

// Outside the simulation this is the velocity stored for the next addBody. removeBody fills it
// from a dynamic body, so linear velocity survives switching the component off and on.
Vec3 Rigidbody::velocity() const {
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
    // A kinematic body follows its object's pose, so a velocity set on it is dropped.
    if (handle_->kinematic) return;
    handle_->rb()->setLinearVelocity(bt(v));
    // A sleeping body is not integrated; without waking it the new velocity would have no effect.
    handle_->rb()->activate(true);
}

void Rigidbody::addForce(Vec3 force) {
    if (!finite(force) || !handle_->impl || handle_->kinematic) return;
    handle_->rb()->applyCentralForce(bt(force));
    handle_->rb()->activate(true);
}

// Changes the velocity at once by impulse over mass: 10 on a mass of 2 adds 5. Ignored while the
// body is kinematic or not registered, and not stored for later.
void Rigidbody::addImpulse(Vec3 impulse) {
    if (!finite(impulse) || !handle_->impl || handle_->kinematic) return;
    handle_->rb()->applyCentralImpulse(bt(impulse));
    handle_->rb()->activate(true);
}

void Rigidbody::setKinematic(bool kinematic) {
    // The field is written even when unregistered, so addBody applies it later.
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
    // Lets the classes be added a single time per registry, however often this is called.
    if (!r.once("physics")) return;
    r.add<Collider>("Collider").field("isTrigger", &Collider::isTrigger).field("center", &Collider::center);
    r.add<BoxCollider, Collider>("BoxCollider");
    r.add<SphereCollider, Collider>("SphereCollider");
    r.add<CapsuleCollider, Collider>("CapsuleCollider");
    r.add<MeshCollider, Collider>("MeshCollider");
    r.add<TerrainCollider, Collider>("TerrainCollider");
    r.add<Rigidbody>("Rigidbody");
    r.add<Vehicle>("Vehicle");
}

} // namespace rl::physics
