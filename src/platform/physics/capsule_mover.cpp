// The capsule mover: sweeps a capsule through the world, sliding along
// walls, stepping up ledges and walking slopes, for characters moved by code.
#include "platform/physics/physics_internal.h"

#include <algorithm>

namespace rl::physics {

namespace {

// One capsule move: the shape, its fixed rotation and what it may hit. `slide` does the travelling
// through repeated `sweep` calls, `walkable` judges each surface met, and `depenetrate` and
// `grounded` are run before and after. It holds references to the world and a shape on the
// caller's stack, so it must not outlive moveCapsule.
struct Mover {
    PhysicsWorld::Impl& impl;
    const Handle* self;
    const BodyHandle* selfBody;
    btCapsuleShape& shape;
    btQuaternion rot;
    LayerMask mask;
    float cosLimit;

    // Sweeps from `c` along unit `dir` for `dist`; fraction of `dist` travelled when hitting.
    bool sweep(const btVector3& c, const btVector3& dir, float dist, float& travel, btVector3& normal, btVector3& point,
               Handle** hit = nullptr) const {
        Sweep cb;
        cb.mask = mask;
        cb.triggers = false;
        cb.dir = dir;
        cb.self = self;
        cb.selfBody = selfBody;
        impl.dyn.convexSweepTest(&shape, btTransform(rot, c), btTransform(rot, c + dir * dist), cb, 0);
        if (!cb.hit) return false;
        // `travel` is handed back as a distance, not a fraction: with `dist` 1.02 and a hit at
        // fraction 0.5 it is 0.51.
        travel = cb.m_closestHitFraction * dist;
        normal = cb.normal;
        point = cb.point;
        if (hit) *hit = cb.hit;
        return true;
    }

    // Walkable ground: the surface normal, or for an edge the face just beyond it.
    bool walkable(const btVector3& normal, const btVector3& point, const btVector3& c) const {
        // `cosLimit` is the cosine of the slope limit, so 45 degrees asks for a normal with y of
        // at least 0.707. Anything flatter passes without the extra ray.
        if (normal.y() >= cosLimit) return true;
        if (normal.y() <= 0.05f) return false;
        // The face of an edge lies beyond the contact, away from the capsule's axis.
        btVector3 out = point - c;
        out.setY(0);
        if (out.length2() > 1e-10f) out.normalize();
        // A short ray, 0.05 above to 0.05 below the contact and 0.01 outward, reads the face
        // behind the edge. The rounded end of the capsule meets a step's edge with a tilted normal
        // although the top of the step is flat.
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
        ray.from = from;
        ray.to = to;
        impl.dyn.rayTest(from, to, ray);
        Handle* h = ray.result();
        return h && h != self && ray.normal.normalized().y() >= cosLimit;
    }

    enum class Phase { Up, Side, Down };

    // Moves `c` by `motion` with up to four slides. Returns whether it landed on walkable ground.
    bool slide(btVector3& c, btVector3 motion, Phase phase, PhysicsWorld::MoveResult& r) const {
        btVector3 original = motion;
        bool landed = false;
        for (int it = 0; it < 4; ++it) {
            float len = motion.length();
            // Stops when next to nothing is left, which also keeps the division below away from
            // zero.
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
            // Head on, a hit after 0.51 allows 0.49. At an approach of 0.5 the capsule backs off
            // 0.04 along its path, which is again 0.02 along the normal. The clamp to `len`
            // matters because the sweep looked further than the motion by the skin.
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
                    btVector3 wall(n.x(), 0, n.z());
                    if (wall.length2() < 1e-8f) wall = n;
                    wall.normalize();
                    motion = motion - wall * motion.dot(wall);
                    // Sliding along a wall may lower the capsule but not lift it, so steep faces
                    // cannot be climbed by pushing at them.
                    motion.setY(std::min(motion.y(), 0.0f));
                }
            } else {
                motion = motion - n * motion.dot(n);
                motion.setY(std::max(motion.y(), 0.0f));
            }
            // Once the slides have turned the motion against its first direction it ends, so a
            // capsule in a corner does not go back and forth.
            if (motion.dot(original) <= 0) break;
        }
        return landed;
    }

    btVector3 depenetrate(btVector3 c) const {
        btCollisionObject probe;
        probe.setCollisionShape(&shape);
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
            // Each round cures the deepest overlap alone and looks again, up to four times. The
            // extra one percent turns a push of 0.1 into 0.101, so the surfaces end up apart.
            if (cb.deepest < 1e-4f) break;
            c += cb.push * 1.01f;
        }
        return c;
    }

    bool grounded(const btVector3& c) const {
        float travel;
        btVector3 n, p;
        // The reach is 0.07: it must exceed the 0.02 skin that `slide` leaves, or a capsule at
        // rest would count as airborne.
        return sweep(c, btVector3(0, -1, 0), 2 * kSkin + 0.03f, travel, n, p) && walkable(n, p, c);
    }
};

} // namespace

PhysicsWorld::MoveResult PhysicsWorld::Impl::moveCapsule(CapsuleCollider& cap, Vec3 motion, float stepHeight,
                                                         float slopeLimit, LayerMask mask) {
    PhysicsWorld::MoveResult r;
    if (!finite(motion) || !finite(stepHeight) || !finite(slopeLimit)) {
        core::log::error(cap.describeSelf() + ": moveCapsule with a non-finite motion, step or slope; not moved");
        return r;
    }
    SceneObject& o = cap.object();
    Pose pose = poseOf(o, nullptr);
    auto [radius, straight] = capsuleDims(cap.radius, cap.height, pose.s);
    btCapsuleShape shape(radius, straight);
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
    // Stepping up needs ground underfoot and sideways motion, so neither a jump nor standing still
    // lifts the capsule.
    float step = (wasGrounded && horizontal.length2() > 1e-10f) ? std::max(0.0f, stepHeight) : 0.0f;
    float rise = std::max(vertical, 0.0f);
    float stepped = 0;
    if (rise + step > 0) {
        btVector3 before = c;
        m.slide(c, btVector3(0, rise + step, 0), Mover::Phase::Up, r);
        // Only the climb actually made beyond the wanted rise is taken back. With a step of 0.3
        // under a ceiling 0.1 above, the capsule gains 0.08 and later drops 0.08.
        stepped = std::max(0.0f, (c.y() - before.y()) - rise);
    }
    if (horizontal.length2() > 1e-10f) m.slide(c, horizontal, Mover::Phase::Side, r);
    float drop = stepped + std::max(-vertical, 0.0f);
    bool landed = false;
    if (drop > 0) landed = m.slide(c, btVector3(0, -drop, 0), Mover::Phase::Down, r);
    r.grounded = landed || m.grounded(c);
    // Measured from the pose before depenetrate, so being pushed out of an overlap counts as
    // movement too. The rotation is unchanged, hence the object's shift equals the shift of the
    // capsule's centre.
    r.moved = gv(c) - start;
    o.transform().setPosition(pose.p + r.moved);
    // Brings the collision object along at once, so queries made before the next sync find it at
    // the new place.
    if (self) syncCollider(*self);
    return r;
}

PhysicsWorld::MoveResult PhysicsWorld::moveCapsule(CapsuleCollider& capsule, Vec3 motion, float stepHeight,
                                                   float slopeLimit, LayerMask mask) {
    return impl_->moveCapsule(capsule, motion, stepHeight, slopeLimit, mask);
}

} // namespace rl::physics
