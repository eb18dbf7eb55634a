// Queries: rays, sphere sweeps and overlaps, filtered by layer mask and
// trigger flag on the broadphase proxy before any shape is touched.
#include "platform/physics/physics_internal.h"

#include <algorithm>

namespace rl::physics {

// Each query checks its input, fills a callback with the mask, the resolved trigger choice and its
// geometry, and hands it to the Bullet world. Bullet then calls addSingleResult for the candidates
// it finds; in the ray and sweep callbacks the returned fraction is how far Bullet still needs to
// look. The query afterwards turns the stored fraction into distance, point and normal. Casts
// depend on prepareRay having run first, because it rewrites the direction and the range they
// multiply.
bool PhysicsWorld::Impl::hitTriggers(TriggerHits t) const {
    return t == TriggerHits::Collide || (t == TriggerHits::UseGlobal && owner.queriesHitTriggers);
}

// Changes dir and maxDistance in place, so callers compute the end point only afterwards. The
// negated comparison also rejects NaN, while an infinite range passes and is cut to kMaxDistance.
// A dir of (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
bool PhysicsWorld::Impl::prepareRay(Vec3 origin, Vec3& dir, float& maxDistance) {
    if (!finite(origin) || !finite(dir) || !(maxDistance > 0)) return false;
    float len = glm::length(dir);
    // Finite components can still overflow to an infinite length, so the length is checked as
    // well.
    if (!(len > 1e-8f) || !finite(len)) return false;
    if (std::abs(len - 1.0f) > 1e-6f) dir /= len;
    maxDistance = std::min(maxDistance, kMaxDistance);
    return true;
}

// ---- Callbacks -----------------------------------------------------------------------

bool exactBoxHit(btCollisionWorld::LocalRayResult& r, const btVector3& from, const btVector3& to) {
    // Replaces Bullet's fraction and normal for a box with an exact slab test. On false, r is left
    // as Bullet filled it; on true, the normal is in world space, which is why callers then set
    // normalInWorld.
    const btCollisionShape* shape = r.m_collisionObject->getCollisionShape();
    btTransform t = r.m_collisionObject->getWorldTransform();
    if (shape->isCompound()) {
        auto* c = static_cast<const btCompoundShape*>(shape);
        // For a compound, Bullet passes the child's index in m_triangleIndex.
        int i = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        if (i < 0 || i >= c->getNumChildShapes()) return false;
        t = t * c->getChildTransform(i);
        shape = c->getChildShape(i);
    }
    if (shape->getShapeType() != BOX_SHAPE_PROXYTYPE) return false;
    btVector3 half = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
    btTransform inv = t.inverse();
    // In box space the faces are axis-aligned. d keeps the full ray length, so t0 and t1 below are
    // fractions of the ray.
    btVector3 a = inv * from, d = inv * to - a;
    btScalar enter = 0, leave = 1;
    int axis = -1;
    for (int k = 0; k < 3; ++k) {
        // A ray parallel to this pair of faces would divide by almost zero. It misses if it runs
        // outside them; otherwise they set no limit.
        if (std::abs(d[k]) < 1e-12f) {
            if (std::abs(a[k]) > half[k]) return false;
            continue;
        }
        // With half 1, a -3 and d 4, t0 is (-1 + 3) / 4 = 0.5 and t1 is (1 + 3) / 4 = 1, so the
        // ray enters halfway along.
        btScalar t0 = (-half[k] - a[k]) / d[k], t1 = (half[k] - a[k]) / d[k];
        if (t0 > t1) std::swap(t0, t1);
        // Strictly greater than the initial 0, so a start inside the box or on its face leaves
        // axis at -1.
        if (t0 > enter) {
            enter = t0;
            axis = k;
        }
        leave = std::min(leave, t1);
        if (enter > leave) return false;
    }
    if (axis < 0) return false; // starts inside: as Bullet has it
    btVector3 n(0, 0, 0);
    // The entry face looks back against the ray.
    n[axis] = d[axis] > 0 ? -1 : 1;
    r.m_hitFraction = enter;
    r.m_hitNormalLocal = t.getBasis() * n;
    return true;
}

btScalar NearestRay::addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) {
    if (from != to && exactBoxHit(r, from, to)) {
        normalInWorld = true;
        // The exact fraction can be larger than the one Bullet accepted, so it is compared again
        // before it may replace a nearer hit.
        if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
    }
    int i = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    // Only a body whose colliders are partly outside the mask needs the one hit checked.
    if (static_cast<uint32_t>(r.m_collisionObject->getBroadphaseHandle()->m_collisionFilterGroup) & ~mask) {
        Handle* h = hitCollider(r.m_collisionObject, i);
        // Returning the old fraction drops this hit without shortening the ray, so colliders
        // behind it can still be found.
        if (!h || !(mask & (1u << h->layer))) return m_closestHitFraction;
    }
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    index = i;
    normal =
        normalInWorld ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    return r.m_hitFraction;
}

// Returns the unchanged fraction on every path, so Bullet keeps testing the whole ray and reports
// hits in any order.
btScalar AllRay::addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) {
    if (exactBoxHit(r, from, to)) normalInWorld = true;
    Handle* h = hitCollider(r.m_collisionObject, r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1);
    if (!h || !(mask & (1u << h->layer))) return m_closestHitFraction;
    float d = r.m_hitFraction * length;
    RaycastHit* slot = nullptr;
    // A collider can report several hits, for example many triangles of one mesh. It gets one
    // entry, overwritten only by a nearer hit.
    for (RaycastHit& e : *out)
        if (e.collider == h->self) {
            if (e.distance <= d) return m_closestHitFraction;
            slot = &e;
            break;
        }
    if (!slot) slot = &out->emplace_back();
    btVector3 n =
        normalInWorld ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    slot->collider = h->self;
    slot->distance = d;
    slot->point = gv(from.lerp(to, r.m_hitFraction));
    slot->normal = glm::normalize(gv(n));
    m_collisionObject = r.m_collisionObject;
    return m_closestHitFraction;
}

// Runs on the proxy, before any shape test. It leaves out the node the swept collider belongs to
// and, when selfBody is set, other nodes on that body.
bool Sweep::needsCollision(btBroadphaseProxy* p) const {
    if (!proxyPasses(p, mask, triggers)) return false;
    const Node* n = nodeOf(p);
    return n && (!self || n != self->node.get()) && (!selfBody || n->body != selfBody);
}

btScalar Sweep::addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) {
    Handle* h = hitCollider(r.m_hitCollisionObject, r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1);
    // Layer and trigger are checked again for the collider actually hit, because a proxy can stand
    // for several colliders that differ in both.
    if (!h || h == self || !(mask & (1u << h->layer)) || (!triggers && h->trigger)) return m_closestHitFraction;
    if (self && ignoredPair(*self, *h)) return m_closestHitFraction;
    btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Surfaces we move away from or along never stop us.
    if (n.dot(dir) > -1e-4f) return m_closestHitFraction;
    // Fraction 0 means the shape already touches at the start.
    if (skipStartInside && r.m_hitFraction <= 0) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    hit = h;
    normal = n.safeNormalize();
    // Despite its name, Bullet delivers this sweep point in world space.
    point = r.m_hitPointLocal;
    return r.m_hitFraction;
}

bool OverlapAll::needsCollision(btBroadphaseProxy* p) const {
    if (!proxyPasses(p, mask, triggers)) return false;
    const Node* n = nodeOf(p);
    return n && (!self || n != self->node.get());
}

btScalar OverlapAll::addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                     const btCollisionObjectWrapper* w1, int, int index1) {
    // Bullet may pass the probe as either side, and both the index and the normal's sign depend on
    // which.
    bool probeIsZero = w0->getCollisionObject() == probe;
    const btCollisionObject* other = probeIsZero ? w1->getCollisionObject() : w0->getCollisionObject();
    Handle* h = hitCollider(other, probeIsZero ? index1 : index0);
    if (!h || h == self || !(mask & (1u << h->layer)) || (!triggers && h->trigger)) return 0;
    if (self && ignoredPair(*self, *h)) return 0;
    float d = cp.getDistance();
    if (depenetrate) {
        // Distance is negative when shapes overlap. With deepest at 0.02, a contact at -0.05 takes
        // over: deepest becomes 0.05 and push is 0.05 long.
        if (d < -deepest) {
            deepest = -d;
            // The normal points from B to A; push the probe out.
            push = (probeIsZero ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB) * (-d);
        }
        return 0;
    }
    // Bullet also reports points that are close but still apart; gaps up to 1e-4 count as
    // touching.
    if (d > 1e-4f) return 0;
    // One collider can produce several contact points but is listed once.
    if (std::find(out->begin(), out->end(), h->self) == out->end()) out->push_back(h->self);
    return 0;
}

// ---- PhysicsWorld queries ------------------------------------------------------------

bool PhysicsWorld::raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit, LayerMask mask,
                           TriggerHits triggers) const {
    // On failure, here or on a miss, hit keeps its old contents.
    if (!impl_->prepareRay(origin, direction, maxDistance)) return false;
    btVector3 from = bt(origin), to = bt(origin + direction * maxDistance);
    NearestRay cb;
    cb.mask = mask;
    cb.triggers = impl_->hitTriggers(triggers);
    cb.from = from;
    cb.to = to;
    impl_->dyn.rayTest(from, to, cb);
    Collider::Handle* h = cb.result();
    if (!h) return false;
    hit.collider = h->self;
    // The fraction applies to the clamped range: 0.25 of 40 is a distance of 10.
    hit.distance = cb.m_closestHitFraction * maxDistance;
    hit.point = gv(from.lerp(to, cb.m_closestHitFraction));
    hit.normal = glm::normalize(gv(cb.normal));
    return true;
}

size_t PhysicsWorld::raycastAll(Vec3 origin, Vec3 direction, float maxDistance, std::vector<RaycastHit>& out,
                                LayerMask mask, TriggerHits triggers) const {
    // Cleared before the checks, so rejected input also leaves an empty list.
    out.clear();
    if (!impl_->prepareRay(origin, direction, maxDistance)) return 0;
    AllRay cb;
    cb.mask = mask;
    cb.triggers = impl_->hitTriggers(triggers);
    cb.out = &out;
    cb.from = bt(origin);
    cb.to = bt(origin + direction * maxDistance);
    cb.length = maxDistance;
    impl_->dyn.rayTest(cb.from, cb.to, cb);
    std::sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return out.size();
}

bool PhysicsWorld::sphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance, RaycastHit& hit,
                              LayerMask mask, TriggerHits triggers) const {
    if (!finite(radius) || radius < 0 || !impl_->prepareRay(origin, direction, maxDistance)) return false;
    // Radius 0 is accepted and swept as a tiny sphere.
    btSphereShape sphere(std::max(radius, 1e-4f));
    Sweep cb;
    cb.mask = mask;
    cb.triggers = impl_->hitTriggers(triggers);
    cb.dir = bt(direction);
    // Colliders the sphere already touches at the origin are passed over, so the cast can report
    // something farther on.
    cb.skipStartInside = true;
    btQuaternion id = btQuaternion::getIdentity();
    impl_->dyn.convexSweepTest(&sphere, btTransform(id, bt(origin)),
                               btTransform(id, bt(origin + direction * maxDistance)), cb, 0);
    if (!cb.hit) return false;
    hit.collider = cb.hit->self;
    // This is how far the sphere's centre travels, not the distance from origin to the contact
    // point.
    hit.distance = cb.m_closestHitFraction * maxDistance;
    hit.point = gv(cb.point);
    hit.normal = gv(cb.normal);
    return true;
}

bool PhysicsWorld::linecast(Vec3 from, Vec3 to, RaycastHit& hit, LayerMask mask, TriggerHits triggers) const {
    if (!finite(from) || !finite(to)) return false;
    // Equal ends give length 0, which prepareRay rejects, so the result is false.
    return raycast(from, to - from, glm::length(to - from), hit, mask, triggers);
}

size_t PhysicsWorld::overlapSphere(Vec3 center, float radius, std::vector<Collider*>& out, LayerMask mask,
                                   TriggerHits triggers) const {
    out.clear();
    if (!finite(center) || !finite(radius) || radius <= 0) return 0;
    btSphereShape sphere(radius);
    // The probe is never added to the world; it and its sphere only need to live until contactTest
    // returns.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(center)));
    OverlapAll cb;
    cb.mask = mask;
    cb.triggers = impl_->hitTriggers(triggers);
    cb.probe = &probe;
    cb.out = &out;
    impl_->dyn.contactTest(&probe, cb);
    return out.size();
}

} // namespace rl::physics
