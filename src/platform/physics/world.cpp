// The physics world: filters, nodes, colliders and bodies going in and out of
// the simulation, the per-frame sync, stepping, and PhysicsWorld itself.
#include "platform/physics/physics_internal.h"

#include <algorithm>

namespace rl::physics {

namespace {

template <class F> void eachCollider(const Node& n, F f) {
    if (n.isBody) {
        for (Handle* h : n.body->children)
            f(*h);
    } else if (n.collider) {
        f(*n.collider);
    }
}

std::vector<std::pair<const core::World*, PhysicsWorld*>>& worlds() {
    static std::vector<std::pair<const core::World*, PhysicsWorld*>> w;
    return w;
}

} // namespace

Pose poseOf(const SceneObject& o, const SceneObject* stop, uint64_t* chain) {
    if (&o == stop) {
        if (chain) *chain = 0;
        return Pose{};
    }
    const core::Transform& t = o.transform();
    Pose acc{t.localPosition(), t.localRotation(), t.localScale()};
    uint64_t h = 1469598103934665603ull;
    for (const SceneObject* a = o.parent(); a && a != stop; a = a->parent()) {
        const core::Transform& at = a->transform();
        acc = compose(Pose{at.localPosition(), at.localRotation(), at.localScale()}, acc);
        h = (h ^ reinterpret_cast<uintptr_t>(a)) * 1099511628211ull;
    }
    if (chain) *chain = h;
    return acc;
}

bool samePose(const Pose& a, const Pose& b) {
    return std::memcmp(&a.p, &b.p, sizeof a.p) == 0 && std::memcmp(&a.q, &b.q, sizeof a.q) == 0 &&
           std::memcmp(&a.s, &b.s, sizeof a.s) == 0;
}

// ---- Bullet callbacks ----------------------------------------------------------------

PhysicsWorld::Impl::Dispatcher::Dispatcher(btCollisionConfiguration* c, Impl* i) : btCollisionDispatcher(c), impl(i) {
    setNearCallback(&Dispatcher::nearCallback);
}

// Triggers never make contacts; static and kinematic never touch each other.
void PhysicsWorld::Impl::Dispatcher::nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d,
                                                  const btDispatcherInfo& info) {
    auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const Node* na = nodeOf(a);
    const Node* nb = nodeOf(b);
    if (!na || !nb || na->trigger || nb->trigger || (!na->dynamic && !nb->dynamic)) return;
    if (!a->isActive() && !b->isActive()) return;
    if (!static_cast<Dispatcher&>(d).impl->allowed(*na, *nb)) return;
    btCollisionDispatcher::defaultNearCallback(pair, d, info);
}

bool PhysicsWorld::Impl::PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    const Node* a = nodeOf(p0);
    const Node* b = nodeOf(p1);
    if (!a || !b) return false;
    if (a->trigger || b->trigger) {
        if (a->trigger && b->trigger) return false;
    } else if (!a->dynamic && !b->dynamic) {
        return false;
    }
    return impl->allowed(*a, *b);
}

PhysicsWorld::Impl::Impl(PhysicsWorld& o, core::World& w) : owner(o), world(w) {
    std::fill(std::begin(matrix), std::end(matrix), 0xffffffffu);
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    dyn.setForceUpdateAllAabbs(false);
    // Moving proxies get room ahead of them, so they re-pair less often.
    broadphase.m_prediction = 1;
    appliedGravity = owner.gravity;
    dyn.setGravity(bt(appliedGravity));
}

// ---- Filters ------------------------------------------------------------------------ ----

bool PhysicsWorld::Impl::nodesIgnored(const Node& a, const Node& b) const {
    bool any = false;
    eachCollider(a,
                 [&](const Handle& x) { eachCollider(b, [&](const Handle& y) { any = any || ignoredPair(x, y); }); });
    return any;
}

bool PhysicsWorld::Impl::allowed(const Node& a, const Node& b) const {
    if (a.body && a.body == b.body) return false;
    if (!(a.layers & b.collides)) return false;
    if (a.ignores && b.ignores && nodesIgnored(a, b)) return false;
    return true;
}

uint32_t PhysicsWorld::Impl::collidesOf(uint32_t layers) const {
    uint32_t m = 0;
    for (int i = 0; i < 32; ++i)
        if (layers & (1u << i)) m |= matrix[i];
    return m;
}

bool PhysicsWorld::Impl::collidersMeet(const Handle& a, const Handle& b) const {
    return (matrix[a.layer] & (1u << b.layer)) && !ignoredPair(a, b);
}

// ---- Nodes --------------------------------------------------------------------------

void PhysicsWorld::Impl::setProxyBits(Node& n) {
    if (btBroadphaseProxy* p = n.obj->getBroadphaseHandle()) {
        p->m_collisionFilterGroup = static_cast<int>(n.layers);
        p->m_collisionFilterMask = n.trigger ? -1 : (-1 & ~kTriggerBit);
    }
}

void PhysicsWorld::Impl::insert(Node& n) {
    if (n.inWorld) return;
    int group = static_cast<int>(n.layers);
    int mask = n.trigger ? -1 : (-1 & ~kTriggerBit);
    if (n.isBody) {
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

void PhysicsWorld::Impl::extract(Node& n) {
    if (!n.inWorld) return;
    if (n.isBody)
        dyn.removeRigidBody(n.body->rb());
    else
        dyn.removeCollisionObject(n.obj.get());
    n.inWorld = false;
}

// Drops and re-finds the node's pairs (after its filter inputs changed).
void PhysicsWorld::Impl::reinsert(Node& n) {
    if (!n.inWorld) return;
    extract(n);
    insert(n);
}

void PhysicsWorld::Impl::refreshNodeBits(Node& n) {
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
void PhysicsWorld::Impl::wakeAround(const btVector3& lo, const btVector3& hi) {
    struct Waker : btBroadphaseAabbCallback {
        bool process(const btBroadphaseProxy* p) override {
            if (Node* n = nodeOf(p); n && n->isBody && n->dynamic) n->obj->activate(true);
            return true;
        }
    } waker;
    broadphase.aabbTest(lo, hi, waker);
}

void PhysicsWorld::Impl::movedStatic(Node& n) {
    n.moved = stamp;
    if (!n.inWorld) return;
    dyn.updateSingleAabb(n.obj.get());
    btVector3 lo, hi;
    n.obj->getCollisionShape()->getAabb(n.obj->getWorldTransform(), lo, hi);
    wakeAround(lo, hi);
}

// ---- Per-frame sync -----------------------------------------------------------------

void PhysicsWorld::Impl::syncBody(BodyHandle& b) {
    Rigidbody& r = *b.self;
    if (r.isKinematic != b.kinematic) setKinematic(b, r.isKinematic);
    if (!same(r.mass, b.fieldMass) || !same(r.drag, b.fieldDrag) || !same(r.angularDrag, b.fieldAngularDrag) ||
        r.useGravity != b.gravity || r.freezeRotation != b.freeze)
        applyBodyProps(b);
    // An unchanged stamp: nobody moved it (nor anything above it) since.
    uint64_t version = r.object().transform().worldVersion();
    if (version == b.version) return;
    b.version = version;
    Pose pose = poseOf(r.object(), nullptr);
    if (samePose(pose, b.pose)) return;
    bool rescaled = pose.s != b.pose.s;
    b.pose = pose;
    b.node.moved = stamp;
    btTransform t = rigid(pose.p, pose.q);
    if (b.kinematic) {
        b.kinematicTarget = true;
    } else {
        // Code moved a dynamic body: it jumps there and keeps its velocity.
        b.rb()->setWorldTransform(t);
        b.rb()->setInterpolationWorldTransform(t);
        b.written = t;
        b.rb()->activate(true);
        if (b.node.inWorld) dyn.updateSingleAabb(b.rb());
    }
    if (rescaled)
        for (Handle* h : b.children)
            h->key.scale = Vec3(NAN); // rebuilt by their sync
    for (Handle* h : b.followers)
        moveFollower(*h);
}

void PhysicsWorld::Impl::moveFollower(Handle& h) {
    if (!h.node) return;
    h.node->obj->setWorldTransform(colliderTransform(h, h.pose));
    movedStatic(*h.node);
}

// Notices what code changed on a collider since the last frame.
void PhysicsWorld::Impl::syncCollider(Handle& h) {
    core::Collider& c = *h.self;
    if (!h.placed()) {
        place(h);
        if (h.trigger && h.triggerSlot == SIZE_MAX) addTrigger(h);
        return;
    }
    // Only a new stamp sends us up the parent chain; fields are cheap to compare.
    uint64_t version = c.object().transform().worldVersion();
    uint64_t chain = h.chain;
    Pose pose = h.pose;
    if (version != h.version) {
        const SceneObject* stop = h.body ? &h.body->self->object() : nullptr;
        pose = poseOf(c.object(), stop, &chain);
        h.version = version;
    }
    int layer = c.object().layer;
    if (chain != h.chain || (layer != h.layer && !(h.layer == 0 && (layer < 0 || layer > 31))) ||
        c.isTrigger != h.trigger) {
        bool wasTrigger = h.trigger;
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
        if (n.inWorld)
            broadphase.getOverlappingPairCache()->cleanProxyFromPairs(n.obj->getBroadphaseHandle(), &dispatcher);
    }
    n.obj->setWorldTransform(colliderTransform(h, h.pose));
    movedStatic(n);
}

void PhysicsWorld::Impl::sync() {
    if (owner.gravity != appliedGravity && finite(owner.gravity)) {
        appliedGravity = owner.gravity;
        dyn.setGravity(bt(appliedGravity));
        for (BodyHandle* b : bodies)
            if (b->gravity) b->rb()->activate(true);
    }
    for (size_t i = 0; i < bodies.size(); ++i)
        syncBody(*bodies[i]);
    for (size_t i = 0; i < colliders.size(); ++i)
        syncCollider(*colliders[i]);
    sendRetired();
    if (addedSinceOptimize > 256) {
        broadphase.optimize();
        addedSinceOptimize = 0;
    }
}

// ---- Stepping -----------------------------------------------------------------------

void PhysicsWorld::Impl::step(float dt) {
    float fixed = finite(owner.fixedStep) ? std::max(owner.fixedStep, 1e-4f) : 1.0f / 60.0f;
    int cap = std::max(1, owner.maxSubSteps);
    accumulator += dt;
    int n = static_cast<int>(std::floor((accumulator + 1e-6) / fixed));
    if (n > cap) {
        n = cap;
        accumulator = 0;
    } else {
        accumulator = std::max(0.0, accumulator - n * static_cast<double>(fixed));
    }
    // Kinematic bodies reach their new pose over the frame's steps, so they push.
    for (BodyHandle* b : bodies) {
        if (!b->kinematic || !b->kinematicTarget) continue;
        b->kinematicFrom = b->rb()->getWorldTransform();
        if (n == 0) {
            btTransform t = rigid(b->pose.p, b->pose.q);
            b->rb()->setWorldTransform(t);
            b->rb()->setInterpolationWorldTransform(t);
            if (b->node.inWorld) dyn.updateSingleAabb(b->rb());
            b->kinematicTarget = false;
        }
    }
    for (int i = 0; i < n; ++i) {
        float f = static_cast<float>(i + 1) / static_cast<float>(n);
        for (BodyHandle* b : bodies) {
            if (!b->kinematic || !b->kinematicTarget) continue;
            const btTransform& from = b->kinematicFrom;
            btVector3 p = from.getOrigin().lerp(bt(b->pose.p), f);
            btQuaternion q = from.getRotation().slerp(bt(glm::normalize(b->pose.q)), f);
            if (i == n - 1) {
                p = bt(b->pose.p);
                q = bt(glm::normalize(b->pose.q));
            }
            b->rb()->setWorldTransform(btTransform(q, p));
        }
        dyn.stepSimulation(fixed, 0, fixed);
    }
    for (BodyHandle* b : bodies)
        b->kinematicTarget = false;
    if (n > 0) writeBack();
}

void PhysicsWorld::Impl::writeBack() {
    for (BodyHandle* b : bodies) {
        if (b->kinematic) continue;
        const btTransform& t = b->rb()->getWorldTransform();
        if (t.getOrigin() == b->written.getOrigin() && t.getBasis() == b->written.getBasis()) continue;
        b->written = t;
        // Our own write is no move by code: riders that were in step stay so.
        unmoved.clear();
        for (Handle* h : b->children)
            if (h->version == h->self->object().transform().worldVersion()) unmoved.push_back(h);
        for (Handle* h : b->followers)
            if (h->version == h->self->object().transform().worldVersion()) unmoved.push_back(h);
        core::Transform& tr = b->self->object().transform();
        tr.setPosition(gv(t.getOrigin()));
        tr.setRotation(gq(t.getRotation()));
        b->pose = poseOf(b->self->object(), nullptr);
        b->version = tr.worldVersion();
        for (Handle* h : unmoved)
            h->version = h->self->object().transform().worldVersion();
        b->node.moved = stamp;
        for (Handle* h : b->followers)
            moveFollower(*h);
    }
}

// ---- Teardown -----------------------------------------------------------------------

void PhysicsWorld::Impl::detachAll() {
    while (!colliders.empty()) {
        Handle& h = *colliders.back();
        unplace(h);
        dropTrigger(h);
        forgetInside(h);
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

// ---- PhysicsWorld ------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(core::World& world) : world_(world), impl_(std::make_unique<Impl>(*this, world)) {
    world_.addSystem(this);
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
    impl_->detachAll();
}

PhysicsWorld* PhysicsWorld::of(const core::World& world) {
    auto& w = worlds();
    for (auto it = w.rbegin(); it != w.rend(); ++it)
        if (it->first == &world) return it->second;
    return nullptr;
}

PhysicsWorld* physicsWorld() {
    core::World* w = core::World::current();
    return w ? PhysicsWorld::of(*w) : nullptr;
}

void PhysicsWorld::preTick(core::World& world) {
    impl_->sync();
    float dt = world.time().deltaTime;
    if (!(dt > 0)) return;
    impl_->step(dt);
    impl_->triggerPass();
}

void PhysicsWorld::onSceneUnload(core::World&) {
    // Colliders leave one by one as their objects go; a new scene starts
    // without the old one's unstepped time.
    impl_->accumulator = 0;
}

void PhysicsWorld::ignoreCollision(Collider& a, Collider& b, bool ignore) {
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
        Node* n = h->node ? h->node.get() : h->body ? &h->body->node : nullptr;
        if (!n) continue;
        impl_->refreshNodeBits(*n);
        impl_->reinsert(*n);
        n->moved = impl_->stamp;
    }
}

bool PhysicsWorld::isIgnored(const Collider& a, const Collider& b) const { return ignoredPair(*a.handle_, *b.handle_); }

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
        m[layerA] |= 1u << layerB;
        m[layerB] |= 1u << layerA;
    } else {
        m[layerA] &= ~(1u << layerB);
        m[layerB] &= ~(1u << layerA);
    }
    uint32_t touched = (1u << layerA) | (1u << layerB);
    auto refresh = [&](Node& n) {
        impl_->refreshNodeBits(n);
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

void* PhysicsWorld::bulletWorld() const { return &impl_->dyn; }

size_t PhysicsWorld::colliderCount() const { return impl_->colliders.size(); }

} // namespace rl::physics
