// Trigger volumes: which colliders each trigger holds, the trigger pass
// after each step, and the enter / stay / leave hooks it dispatches.
#include "platform/physics/physics_internal.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>

namespace rl::physics {

namespace {

// A trigger's contacts sit in a vector, so the pass reports them in a fixed
// order, with a hash index beside it, so finding one never scans the list.
// Each side knows where the other keeps it: removal is constant time.

Contact* findContact(Handle& trigger, const Handle* other) {
    auto it = trigger.insideAt.find(other);
    return it == trigger.insideAt.end() ? nullptr : &trigger.inside[it->second];
}

// The same, trying the place it had first: hooks rarely move contacts, so
// the pass's own reports skip the index.
Contact* findContact(Handle& trigger, const Handle* other, uint32_t slot) {
    if (slot < trigger.inside.size() && trigger.inside[slot].other == other) return &trigger.inside[slot];
    return findContact(trigger, other);
}

void addContact(Handle& trigger, Handle& other) {
    trigger.insideAt.emplace(&other, static_cast<uint32_t>(trigger.inside.size()));
    trigger.inside.push_back(
        Contact{&other, other.self, nodeOf(other), static_cast<uint32_t>(other.within.size()), false, true});
    other.within.push_back(&trigger);
}

// Takes contact `i` out of the trigger and the trigger out of the other's list.
void eraseContact(Handle& trigger, size_t i) {
    Handle& other = *trigger.inside[i].other;
    size_t w = trigger.inside[i].withinSlot;
    other.within[w] = other.within.back();
    other.within.pop_back();
    if (w < other.within.size()) {
        Handle& moved = *other.within[w];
        moved.inside[moved.insideAt.at(&other)].withinSlot = static_cast<uint32_t>(w);
    }
    trigger.insideAt.erase(&other);
    trigger.inside[i] = trigger.inside.back();
    trigger.inside.pop_back();
    if (i < trigger.inside.size()) trigger.insideAt[trigger.inside[i].other] = static_cast<uint32_t>(i);
}

void touch(Handle& trigger, Handle& other) {
    if (Contact* c = findContact(trigger, &other)) {
        c->seen = true;
        c->node = nodeOf(other);
    } else {
        addContact(trigger, other);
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

// Enter or stay on every live behaviour of the trigger's object, for as
// long as the pair stands (hooks may move, deactivate or destroy anything).
void reportPair(const core::Ref<core::Collider>& trigger, Handle& th, const Handle* other, uint32_t slot,
                Event::Type type) {
    for (size_t i = 0;; ++i) {
        core::Collider* t = trigger.get();
        if (!t) return;
        SceneObject& so = t->object();
        if (i >= so.components().size()) return;
        auto* b = dynamic_cast<core::Behaviour*>(so.components()[i].get());
        if (!b || !b->isActiveAndEnabled()) continue;
        if (th.triggerSlot == SIZE_MAX) return;
        Contact* c = findContact(th, other, slot);
        if (!c || !c->told || !c->seen) return;
        slot = static_cast<uint32_t>(c - th.inside.data());
        if (type == Event::Enter)
            b->onVolumeEnter(*c->collider);
        else
            b->onVolumeStay(*c->collider);
    }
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
    while (!h.inside.empty())
        eraseContact(h, h.inside.size() - 1);
}

void PhysicsWorld::Impl::contactsFollow(const Handle& h) {
    const Node* n = nodeOf(h);
    for (Handle* t : h.within)
        t->inside[t->insideAt.at(&h)].node = n;
}

std::vector<core::Ref<core::Collider>> PhysicsWorld::Impl::forgetInside(Handle& h) {
    std::vector<core::Ref<core::Collider>> told;
    // A copy: eraseContact reorders h.within as it goes, and the leave hooks
    // come in the order the triggers took it in.
    std::vector<Handle*> holders = h.within;
    for (Handle* t : holders) {
        auto it = t->insideAt.find(&h);
        if (it == t->insideAt.end()) continue;
        if (t->inside[it->second].told) told.emplace_back(t->self);
        eraseContact(*t, it->second);
    }
    return told;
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
    // A pair where neither side moved keeps last pass's answer; the others are
    // asked again, so a pass costs what moved, not what is inside.
    for (Handle* t : triggers) {
        bool triggerMoved = !t->node || t->node->moved == current;
        for (Contact& c : t->inside)
            if (triggerMoved || !c.node || c.node->moved == current) c.seen = false;
    }
    btBroadphasePairArray& pairs = broadphase.getOverlappingPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) {
        Node* a = nodeOf(pairs[i].m_pProxy0);
        Node* b = nodeOf(pairs[i].m_pProxy1);
        if (!a || !b || a->trigger == b->trigger) continue;
        Node* tn = a->trigger ? a : b;
        Node* on = a->trigger ? b : a;
        Handle* th = tn->collider;
        if (!th || th->triggerSlot == SIZE_MAX) continue;
        if (tn->moved != current && on->moved != current) continue;
        testPair(*th, *tn, *on);
    }
    events.clear();
    eventGroups.clear();
    for (Handle* t : triggers) {
        if (t->inside.empty()) continue;
        for (size_t i = 0; i < t->inside.size(); ++i) {
            const Contact& c = t->inside[i];
            Event::Type type = !c.seen ? Event::Leave : c.told ? Event::Stay : Event::Enter;
            events.push_back(Event{c.other, static_cast<uint32_t>(i), type});
        }
        eventGroups.push_back(EventGroup{t->self, events.size()});
    }
    size_t begin = 0;
    for (const EventGroup& g : eventGroups) {
        for (size_t i = begin; i < g.end; ++i)
            dispatch(g.trigger, events[i]);
        begin = g.end;
    }
    events.clear();
    eventGroups.clear();
}

void PhysicsWorld::Impl::dispatch(const core::Ref<core::Collider>& trigger, const Event& e) {
    core::Collider* t = trigger.get();
    if (!t) return;
    Handle& th = *t->handle_;
    if (th.triggerSlot == SIZE_MAX) return;
    Contact* c = findContact(th, e.other, e.slot);
    if (!c) return;
    switch (e.type) {
    case Event::Enter:
        if (c->told || !c->seen) return;
        c->told = true;
        break;
    case Event::Stay:
        if (!c->told || !c->seen) return;
        break;
    case Event::Leave: {
        if (c->seen) return;
        bool told = c->told;
        core::Collider& o = *c->collider;
        eraseContact(th, static_cast<size_t>(c - th.inside.data()));
        if (told) callVolumeHooks(*t, o, Event::Leave, [] { return true; });
        return;
    }
    }
    reportPair(trigger, th, e.other, static_cast<uint32_t>(c - th.inside.data()), e.type);
}

} // namespace rl::physics
