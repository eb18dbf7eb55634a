// Trigger volumes: which colliders each trigger holds, the trigger pass
// after each step, and the enter / stay / leave hooks it dispatches.
#include "platform/physics/physics_internal.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>

namespace rl::physics {

namespace {

Contact* findContact(Handle& trigger, const Handle* other) {
    for (Contact& c : trigger.inside)
        if (c.other == other) return &c;
    return nullptr;
}

void eraseWithin(Handle& h, const Handle* trigger) {
    auto it = std::find(h.within.begin(), h.within.end(), trigger);
    if (it != h.within.end()) {
        *it = h.within.back();
        h.within.pop_back();
    }
}

void touch(Handle& trigger, Handle& other) {
    if (Contact* c = findContact(trigger, &other)) {
        c->seen = true;
    } else {
        trigger.inside.push_back(Contact{&other, false, true});
        other.within.push_back(&trigger);
    }
}

// Bullet's contact test for meshes: marks the colliders it finds inside.
struct OverlapCollector : btCollisionWorld::ContactResultCallback {
    PhysicsWorld::Impl* impl;
    Handle* trigger;
    const btCollisionObject* triggerObj;
    Node* other;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        if (cp.getDistance() > -kTouch) return 0;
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

// Whether two convex shapes overlap (more than touching). GJK on the shapes'
// cores plus their margins: no penetration depth is needed here.
bool convexOverlap(const btConvexShape* a, const btTransform& ta, const btConvexShape* b, const btTransform& tb,
                   bool& failed) {
    btGjkEpaSolver2::sResults res;
    btVector3 guess = tb.getOrigin() - ta.getOrigin();
    if (guess.length2() < 1e-12f) guess = btVector3(1, 0, 0);
    if (btGjkEpaSolver2::Distance(a, ta, b, tb, guess, res))
        return res.distance < a->getMargin() + b->getMargin() - kTouch;
    failed = res.status != btGjkEpaSolver2::sResults::Penetrating;
    return true;
}

} // namespace

void PhysicsWorld::Impl::addTrigger(Handle& h) {
    h.triggerSlot = triggers.size();
    triggers.push_back(&h);
}

void PhysicsWorld::Impl::dropTrigger(Handle& h) {
    if (h.triggerSlot == SIZE_MAX) return;
    size_t i = h.triggerSlot;
    triggers[i] = triggers.back();
    triggers[i]->triggerSlot = i;
    triggers.pop_back();
    h.triggerSlot = SIZE_MAX;
    // Its own going tells its behaviours nothing; the others forget it.
    for (Contact& c : h.inside)
        eraseWithin(*c.other, &h);
    h.inside.clear();
}

void PhysicsWorld::Impl::retire(Handle& h) {
    for (Contact& c : h.inside)
        if (c.told) retired.emplace_back(h.self, c.other->self);
    dropTrigger(h);
}

void PhysicsWorld::Impl::sendRetired() {
    if (retired.empty()) return;
    auto list = std::move(retired);
    retired.clear();
    for (auto& [t, o] : list)
        if (t && o) callVolumeHooks(*t.get(), *o.get(), Event::Leave, [] { return true; });
}

// Tests one trigger against one node; marks the colliders found inside.
void PhysicsWorld::Impl::testPair(Handle& th, Node& tn, Node& on) {
    btBroadphaseProxy* tp = tn.obj->getBroadphaseHandle();
    btBroadphaseProxy* op = on.obj->getBroadphaseHandle();
    // The pair cache keeps pairs of swollen boxes: most fail on the exact ones.
    if (!TestAabbAgainstAabb2(tp->m_aabbMin, tp->m_aabbMax, op->m_aabbMin, op->m_aabbMax)) return;
    const btCollisionShape* ts = tn.obj->getCollisionShape();
    const btTransform& tt = tn.obj->getWorldTransform();
    bool fallback = !ts->isConvex();
    if (!fallback) {
        auto* tc = static_cast<const btConvexShape*>(ts);
        auto one = [&](Handle& oh, const btCollisionShape* s, const btTransform& t) {
            if (oh.trigger || !collidersMeet(th, oh)) return;
            if (!s->isConvex()) {
                fallback = true;
                return;
            }
            btVector3 lo, hi;
            s->getAabb(t, lo, hi);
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
    dyn.contactPairTest(tn.obj.get(), on.obj.get(), cb);
}

void PhysicsWorld::Impl::triggerPass() {
    uint64_t current = stamp++;
    dyn.updateAabbs();
    dyn.computeOverlappingPairs();
    for (Handle* t : triggers)
        for (Contact& c : t->inside)
            c.seen = false;
    btBroadphasePairArray& pairs = broadphase.getOverlappingPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) {
        Node* a = nodeOf(pairs[i].m_pProxy0);
        Node* b = nodeOf(pairs[i].m_pProxy1);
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
    for (size_t i = 0; i < events.size(); ++i)
        dispatch(events[i]);
    events.clear();
}

void PhysicsWorld::Impl::dispatch(const Event& e) {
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
        if (told) callVolumeHooks(*t, *o, Event::Leave, [] { return true; });
        return;
    }
    }
    callVolumeHooks(*t, *o, e.type, [&th, oh] {
        if (th.triggerSlot == SIZE_MAX) return false;
        Contact* c = findContact(th, oh);
        return c && c->told && c->seen;
    });
}

} // namespace rl::physics
