// Colliders and rigid bodies going into and out of the simulation: where
// each collider is placed (its own node, or a child of its body's compound)
// and the body properties Bullet is given.
#include "platform/physics/physics_internal.h"

#include <algorithm>

namespace rl::physics {

// ---- Colliders in and out ------------------------------------------------------------

BodyHandle* PhysicsWorld::Impl::findBody(const SceneObject& o) const {
    // The search starts at the object itself and climbs, so the nearest registered body wins. A
    // body whose handle has a null or different `impl` is passed over. removeBody relies on that:
    // it clears `impl` before it places its riders again.
    for (const SceneObject* a = &o; a; a = a->parent())
        for (auto& comp : a->components())
            if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()); rb && rb->handle_->impl == this)
                return rb->handle_.get();
    return nullptr;
}

// The collider's world transform from a pose (world, or relative to its body).
btTransform PhysicsWorld::Impl::colliderTransform(const Handle& h, const Pose& pose) const {
    Pose w = pose;
    if (h.body) w = compose(h.body->pose, pose);
    return rigid(w.p + w.q * (w.s * h.center), w.q);
}

btTransform PhysicsWorld::Impl::childTransform(const Handle& h) const {
    // In the body's frame: its object scale applies, its rotation and position do not.
    Vec3 bodyScale = h.body->pose.s;
    // Bullet transforms carry no scale, so the body's scale is folded into the child's offset here
    // and into its shape in buildShape. With body scale 2, a collider object at (1, 0, 0) of scale
    // 1 and a center of (0, 0.5, 0), the child sits at (2, 1, 0).
    return rigid(bodyScale * (h.pose.p + h.pose.q * (h.pose.s * h.center)), h.pose.q);
}

void PhysicsWorld::Impl::place(Handle& h) {
    core::Collider& c = *h.self;
    SceneObject& o = c.object();
    h.layer = layerOf(h);
    h.trigger = c.isTrigger;
    h.center = finite(c.center) ? c.center : Vec3(0.0f);
    BodyHandle* b = findBody(o);
    h.body = b;
    h.pose = poseOf(o, b ? &b->self->object() : nullptr, &h.chain);
    h.version = o.transform().worldVersion();
    Vec3 worldScale = b ? b->pose.s * h.pose.s : h.pose.s;
    buildShape(h, worldScale);
    // Only solid primitives join the compound. A trigger, mesh or terrain keeps a node of its own
    // even on a body and is listed in `followers`, so that it can be moved along when the body
    // moves.
    if (b && !h.trigger && h.kind != Kind::Mesh && h.kind != Kind::Terrain) {
        // The index is taken before the push, and the compound gets its child right after:
        // `children[i]` and compound child i must stay the same collider, because hits on a body
        // are resolved by that index.
        h.child = static_cast<int>(b->children.size());
        b->children.push_back(&h);
        b->compound->addChildShape(childTransform(h), h.shape.get());
        bodyShapeChanged(*b);
        contactsFollow(h);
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
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    if (h.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    n.obj->setCollisionFlags(flags);
    n.obj->setWorldTransform(colliderTransform(h, h.pose));
    n.obj->setInterpolationWorldTransform(n.obj->getWorldTransform());
    refreshNodeBits(n);
    if (b) b->followers.push_back(&h);
    insert(n);
    movedStatic(n);
    contactsFollow(h);
}

void PhysicsWorld::Impl::unplace(Handle& h) {
    if (h.node) {
        extract(*h.node);
        if (h.body) std::erase(h.body->followers, &h);
        h.node.reset();
    } else if (h.child >= 0 && h.body) {
        BodyHandle& b = *h.body;
        int i = h.child;
        b.compound->removeChildShapeByIndex(i); // moves the last child into i
        // Repeats Bullet's swap so the two lists stay aligned. If `h` is itself the last child
        // these are self-assignments, which is why its own index is reset to -1 only afterwards.
        b.children[i] = b.children.back();
        b.children[i]->child = i;
        b.children.pop_back();
        h.child = -1;
        bodyShapeChanged(b);
    }
    h.body = nullptr;
    h.child = -1;
    contactsFollow(h);
}

void PhysicsWorld::Impl::replace(Handle& h) {
    unplace(h);
    place(h);
}

void PhysicsWorld::Impl::addCollider(core::Collider& c) {
    Handle& h = *c.handle_;
    if (h.impl) return;
    h.kind = kindOf(c);
    h.impl = this;
    h.slot = colliders.size();
    colliders.push_back(&h);
    place(h);
    if (h.trigger) addTrigger(h);
}

// Takes a collider out. With `hooks`, triggers it was inside hear leave now.
void PhysicsWorld::Impl::removeCollider(Handle& h, bool hooks) {
    if (h.impl != this) return;
    unplace(h);
    size_t i = h.slot;
    colliders[i] = colliders.back();
    colliders[i]->slot = i;
    colliders.pop_back();
    h.slot = SIZE_MAX;
    dropTrigger(h);
    std::vector<core::Ref<core::Collider>> told = forgetInside(h);
    // Cleared before the hooks run, so code called from a hook already sees this collider as out
    // of the world.
    h.impl = nullptr;
    if (!hooks) return;
    for (auto& t : told)
        if (core::Collider* tc = t.get(); tc && tc->handle_->impl && tc->handle_->triggerSlot != SIZE_MAX)
            callVolumeHooks(*tc, *h.self, Event::Leave, [] { return true; });
}

// ---- Bodies -------------------------------------------------------------------------

void PhysicsWorld::Impl::applyBodyProps(BodyHandle& b) {
    Rigidbody& r = *b.self;
    btRigidBody* rb = b.rb();
    // The raw fields are kept beside the clamped values so a later comparison is made with what
    // was written. A mass of -1 is applied as 0.001, and comparing against 0.001 would report a
    // change every time.
    b.fieldMass = r.mass;
    b.fieldDrag = r.drag;
    b.fieldAngularDrag = r.angularDrag;
    // Bullet takes a mass of zero to mean a static body, so a dynamic one is held at 0.001 or
    // more.
    b.mass = finite(r.mass) ? std::max(r.mass, 0.001f) : 1.0f;
    // A drag of 2 becomes a damping of 1 - e^-2, about 0.865, so after one second about 0.135 of
    // the speed is left, however many steps that second was cut into.
    b.drag = finite(r.drag) ? std::max(r.drag, 0.0f) : 0.0f;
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
        rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        rb->setGravity(btVector3(0, 0, 0));
    }
    int flags =
        rb->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (b.kinematic) {
        rb->setMassProps(0, btVector3(0, 0, 0));
        // setMassProps with zero mass marks the body static inside Bullet. Writing back the flags
        // read before that call takes the mark off again, leaving the body kinematic only.
        rb->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        rb->setLinearVelocity(btVector3(0, 0, 0));
        rb->setAngularVelocity(btVector3(0, 0, 0));
        rb->forceActivationState(DISABLE_DEACTIVATION);
    } else {
        rb->setCollisionFlags(flags);
        updateMass(b);
        // The forced call is needed because setActivationState does not leave
        // DISABLE_DEACTIVATION, the state a body has while kinematic.
        rb->forceActivationState(ACTIVE_TAG);
        rb->setDeactivationTime(0);
    }
    b.node.dynamic = !b.kinematic;
    b.kinematicTarget = false;
}

void PhysicsWorld::Impl::updateMass(BodyHandle& b) {
    if (b.kinematic) return;
    btVector3 inertia(0, 0, 0);
    if (b.children.size() == 1) {
        b.compound->getChildShape(0)->calculateLocalInertia(b.mass, inertia);
    } else if (!b.children.empty()) {
        b.compound->calculateLocalInertia(b.mass, inertia);
    } else {
        // A body without solid colliders still needs some inertia to turn: 2/5 of mass times
        // radius squared, so a mass of 10 gives 1 on each axis.
        inertia = btVector3(1, 1, 1) * (0.4f * b.mass * 0.25f); // a 0.5 m ball
    }
    b.rb()->setMassProps(b.mass, inertia);
    b.rb()->updateInertiaTensor();
}

void PhysicsWorld::Impl::bodyShapeChanged(BodyHandle& b) {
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
        b.rb()->activate(true);
    }
}

void PhysicsWorld::Impl::addBody(Rigidbody& r) {
    BodyHandle& b = *r.handle_;
    if (b.impl) return;
    b.impl = this;
    b.slot = bodies.size();
    bodies.push_back(&b);
    b.pose = poseOf(r.object(), nullptr);
    b.version = r.object().transform().worldVersion();
    b.compound = std::make_unique<btCompoundShape>(false);
    // No motion state is given, so poses are exchanged by hand. Mass 1 and unit inertia only hold
    // until applyBodyProps below.
    btRigidBody::btRigidBodyConstructionInfo ci(1.0f, nullptr, b.compound.get(), btVector3(1, 1, 1));
    b.node = Node{};
    b.node.obj = std::make_unique<btRigidBody>(ci);
    b.node.obj->setUserPointer(&b.node);
    b.node.isBody = true;
    b.node.body = &b;
    btTransform t = rigid(b.pose.p, b.pose.q);
    b.rb()->setWorldTransform(t);
    b.rb()->setInterpolationWorldTransform(t);
    b.written = t;
    // Must come before the velocity, since it sets the `kinematic` flag read there, and before
    // insert, since Bullet sorts bodies by their static and kinematic flags when they are added.
    applyBodyProps(b);
    b.rb()->setLinearVelocity(bt(b.kinematic ? Vec3(0.0f) : b.pendingVelocity));
    b.pendingVelocity = Vec3(0.0f);
    refreshNodeBits(b.node);
    insert(b.node);
    // Colliders below now ride on it.
    std::vector<core::Collider*> below;
    r.object().getComponentsInChildren(below, true);
    for (core::Collider* c : below)
        if (c->handle_->impl == this && findBody(c->object()) == &b) replace(*c->handle_);
}

void PhysicsWorld::Impl::removeBody(Rigidbody& r) {
    BodyHandle& b = *r.handle_;
    if (b.impl != this) return;
    if (!b.kinematic && b.node.obj) b.pendingVelocity = gv(b.rb()->getLinearVelocity());
    b.impl = nullptr; // findBody skips it from here on
    // A copy, because unplace removes entries from both lists while the loop runs. All riders are
    // taken off before the first is placed, so the compound is empty by the time the body goes.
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

void PhysicsWorld::Impl::setKinematic(BodyHandle& b, bool kinematic) {
    // Compares with the applied state, not the component's field, which may already hold the new
    // value. The node leaves the world for the change so that Bullet files it anew and its pairs
    // are filtered with the new `dynamic` flag.
    if (kinematic == b.kinematic) return;
    extract(b.node);
    b.self->isKinematic = kinematic;
    applyBodyProps(b);
    insert(b.node);
}

} // namespace rl::physics
