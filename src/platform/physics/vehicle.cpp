// The truck: Bullet's raycast vehicle on a Rigidbody chassis, acting inside
// each fixed physics step as one of the Bullet world's actions.
#include "platform/physics/vehicle.h"

#include "platform/core/format.h"
#include "platform/physics/physics_internal.h"

#include <algorithm>
#include <cmath>

namespace rl::physics {

namespace {

constexpr float kDeg = 3.14159265358979f / 180.0f;
constexpr int kWheels = 4;
const char* const kWheelFields[kWheels] = {"wheelFrontLeft", "wheelFrontRight", "wheelRearLeft", "wheelRearRight"};

// A wheel ray: nearest hit among what the chassis may touch.
struct WheelRay : btCollisionWorld::ClosestRayResultCallback {
    const PhysicsWorld::Impl* physics;
    const Node* chassis;
    WheelRay(const btVector3& from, const btVector3& to, const PhysicsWorld::Impl* p, const Node* c)
        : ClosestRayResultCallback(from, to), physics(p), chassis(c) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const Node* n = nodeOf(proxy);
        return n && !n->trigger && physics->allowed(*chassis, *n);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        if (exactBoxHit(r, m_rayFromWorld, m_rayToWorld)) {
            if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
            normalInWorld = true;
        }
        return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
    }
};

} // namespace

struct Vehicle::Impl {
    struct Raycaster : btVehicleRaycaster {
        Impl* impl = nullptr;
        void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override;
    };
    // Reads the driver's inputs once per fixed step, where their dt is known.
    struct Car : btRaycastVehicle {
        Impl* impl;
        Car(const btVehicleTuning& t, btRigidBody* chassis, btVehicleRaycaster* r, Impl* i)
            : btRaycastVehicle(t, chassis, r), impl(i) {}
        void updateAction(btCollisionWorld*, btScalar step) override { impl->stepCar(static_cast<float>(step)); }
    };

    Vehicle& owner;
    Raycaster raycaster;
    std::unique_ptr<Car> car;
    const core::World* world = nullptr; // compared only, never read: it may have gone
    PhysicsWorld* physics = nullptr;
    core::Ref<Rigidbody> body;
    btRigidBody* chassis = nullptr;
    std::array<core::Ref<SceneObject>, kWheels> wheels;
    std::array<Quat, kWheels> restRotation{}; // each wheel model's rotation in the chassis' frame at set-up
    float steerAngle = 0.0f;                  // radians, now
    bool failed = false;                      // set-up refused until the next activation
    bool badInput = false;                    // a non-finite input was reported and has not cleared yet
    bool frozenApplied = false;               // the car acts as frozen: the chassis is kinematic in the simulation
    bool kinematicSeen = false;               // the chassis' isKinematic at the last look (kept across set-ups)
    bool frozenSeen = false;                  // `frozen` as it was left at the last look
    float lastBrake = 0.0f;                   // the brake input of the last step, 0..1
    bool lastHandbrake = false;

    explicit Impl(Vehicle& v) : owner(v) { raycaster.impl = this; }

    // The chassis this car was built on is still the one in our physics world.
    bool valid() const {
        Rigidbody* rb = body.get();
        return car && rb && rb->handle()->impl && rb->handle()->rb() == chassis && PhysicsWorld::of(*world) == physics;
    }
    void stepCar(float dt);
    void follow(bool kinematic);
};

// The car follows the chassis' kinematic state in the simulation, whoever changed it.
void Vehicle::Impl::follow(bool kinematic) {
    if (kinematic == frozenApplied) return;
    frozenApplied = kinematic;
    for (int i = 0; i < kWheels; ++i)
        car->m_wheelInfo[i].m_deltaRotation = 0;
    if (kinematic) return;
    // Released where it stands and from rest: Bullet gives a kinematic body the
    // velocity of its last move, which must not launch the truck.
    chassis->setLinearVelocity(btVector3(0, 0, 0));
    chassis->setAngularVelocity(btVector3(0, 0, 0));
    chassis->activate(true);
}

void* Vehicle::Impl::Raycaster::castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) {
    if (!impl->valid()) return nullptr;
    const BodyHandle& b = *impl->body->handle();
    WheelRay ray(from, to, b.impl, &b.node);
    b.impl->dyn.rayTest(from, to, ray);
    if (!ray.hasHit()) return nullptr;
    result.m_hitPointInWorld = ray.m_hitPointWorld;
    result.m_hitNormalInWorld = ray.m_hitNormalWorld.safeNormalize();
    result.m_distFraction = ray.m_closestHitFraction;
    // Bullet reads the pointer only as "hit something"; the ground counts as fixed.
    return const_cast<btCollisionObject*>(ray.m_collisionObject);
}

void Vehicle::Impl::stepCar(float dt) {
    if (!valid()) return; // the chassis went; the next tick drops the car
    Vehicle& v = owner;
    follow(body->handle()->kinematic); // set at once by Rigidbody::setKinematic, or by this frame's sync
    if (frozenApplied) {
        // Kinematic and still: only the rays, so the grounded count stays true. Bullet
        // has just given the chassis the velocity of any move made by code; it must not
        // be there when the truck is released.
        chassis->setLinearVelocity(btVector3(0, 0, 0));
        chassis->setAngularVelocity(btVector3(0, 0, 0));
        for (int i = 0; i < kWheels; ++i) {
            btWheelInfo& w = car->m_wheelInfo[i];
            car->updateWheelTransformsWS(w, false);
            car->rayCast(w);
            w.m_deltaRotation = 0;
        }
        return;
    }
    auto input = [&](float value, float lo, float hi, const char* name) {
        if (finite(value)) return std::clamp(value, lo, hi);
        if (!badInput) // one report while the bad value stays
            core::log::error(v.describeSelf() + ": " + name +
                             " is not a finite number; refused (counts as 0 until every input is finite)");
        badInput = true;
        return 0.0f;
    };
    float throttle = input(v.throttle, -1.0f, 1.0f, "throttle");
    float steer = input(v.steer, -1.0f, 1.0f, "steer");
    float brake = input(v.brake, 0.0f, 1.0f, "brake");
    if (finite(v.throttle) && finite(v.steer) && finite(v.brake)) badInput = false;

    float maxSteer = (finite(v.maxSteerAngle) ? std::clamp(v.maxSteerAngle, 0.0f, 80.0f) : 35.0f) * kDeg;
    float rate = (finite(v.steerSpeed) && v.steerSpeed > 0 ? v.steerSpeed : 120.0f) * kDeg * dt;
    float target = steer * maxSteer;
    float steerBefore = steerAngle;
    steerAngle += std::clamp(target - steerAngle, -rate, rate);
    float engine = (finite(v.maxEngineForce) ? std::max(v.maxEngineForce, 0.0f) : 0.0f) * throttle / kWheels;
    float brakeForce = finite(v.maxBrakeForce) ? std::max(v.maxBrakeForce, 0.0f) : 0.0f;

    // Standing on its brakes, the truck may fall asleep: awake it would creep down a slope,
    // as the brakes stop the wheels only after each step has moved them. Letting go wakes it.
    bool released = brake < lastBrake || (lastHandbrake && !v.handbrake);
    lastBrake = brake;
    lastHandbrake = v.handbrake;
    bool driving = throttle != 0 || released || steerAngle != steerBefore;
    if (!chassis->isActive()) {
        // A sleeping chassis gets no gravity: the springs would lift it while it sleeps.
        if (!driving) return;
        chassis->activate(true);
    }
    for (int i = 0; i < kWheels; ++i) {
        bool front = i < 2;
        car->setSteeringValue(front ? steerAngle : 0.0f, i);
        float b = brake * brakeForce;
        if (!front && v.handbrake) b = brakeForce;
        // Bullet takes the brake as the largest impulse per step.
        car->setBrake(b * dt, i);
        car->applyEngineForce(b > 0 ? 0.0f : engine, i);
    }
    car->updateVehicle(dt);
}

// ---- Vehicle --------------------------------------------------------------------------

Vehicle::Vehicle() : impl_(std::make_unique<Impl>(*this)) {}

Vehicle::~Vehicle() { detach(); }

bool Vehicle::attached() const { return impl_->valid(); }

float Vehicle::wheelSteerDegrees(int i) const {
    if (!attached() || i < 0 || i > 1) return 0.0f;
    return static_cast<float>(impl_->car->m_wheelInfo[i].m_steering) / kDeg;
}

float Vehicle::wheelSpinDegrees(int i) const {
    if (!attached() || i < 0 || i >= kWheels) return 0.0f;
    return static_cast<float>(impl_->car->m_wheelInfo[i].m_rotation) / kDeg;
}

void Vehicle::onBegin() {
    begun_ = true;
    attach();
}

void Vehicle::onActivate() {
    impl_->failed = false;
    if (begun_) attach();
}

void Vehicle::onDeactivate() { detach(); }

void Vehicle::onTick() {
    Impl& m = *impl_;
    if (m.car && !m.valid()) detach();
    if (!m.car && !m.failed) {
        Rigidbody* rb = object().getComponent<Rigidbody>();
        if (!rb || !rb->isActiveAndEnabled() || !rb->handle()->impl) {
            if (PhysicsWorld::of(world()))
                core::log::error(describeSelf() +
                                 ": needs an active Rigidbody on its object (the chassis); the vehicle does nothing");
            m.failed = true;
        } else {
            attach();
        }
    }
    if (!m.valid()) {
        speedKmh = 0;
        groundedWheels = 0;
        return;
    }
    applyFrozen();
    const btTransform& t = m.chassis->getWorldTransform();
    btVector3 forward = t.getBasis().getColumn(2);
    speedKmh =
        frozen || m.frozenApplied ? 0.0f : static_cast<float>(m.chassis->getLinearVelocity().dot(forward)) * 3.6f;
    int grounded = 0;
    for (int i = 0; i < kWheels; ++i)
        grounded += m.car->m_wheelInfo[i].m_raycastInfo.m_isInContact ? 1 : 0;
    groundedWheels = grounded;
    updateWheelModels();
}

void Vehicle::setFrozen(bool freeze) {
    frozen = freeze;
    if (!impl_->valid()) return; // set-up passes it on
    impl_->body->setKinematic(freeze);
    applyFrozen();
}

// The chassis' kinematic flag is the truth and `frozen` mirrors it; a write to
// `frozen` since the last look is a request to change the flag.
void Vehicle::applyFrozen() {
    Impl& m = *impl_;
    Rigidbody& rb = *m.body;
    if (rb.isKinematic == m.kinematicSeen && frozen != m.frozenSeen)
        rb.setKinematic(frozen); // kinematic drops the velocity: it stops where it stands
    frozen = m.kinematicSeen = m.frozenSeen = rb.isKinematic;
    // A flag written as a field reaches the simulation at the next sync; setKinematic at once.
    m.follow(rb.handle()->kinematic);
}

bool Vehicle::attach() {
    Impl& m = *impl_;
    if (m.car) return true;
    if (m.failed) return false;
    PhysicsWorld* pw = PhysicsWorld::of(world());
    Rigidbody* rb = object().getComponent<Rigidbody>();
    if (!pw || !rb || !rb->isActiveAndEnabled() || !rb->handle()->impl) return false; // onTick reports it
    // Wheels first: a missing one is a scene-data fault, reported once per field.
    core::Ref<SceneObject>* refs[kWheels] = {&wheelFrontLeft, &wheelFrontRight, &wheelRearLeft, &wheelRearRight};
    bool complete = true;
    for (int i = 0; i < kWheels; ++i) {
        m.wheels[i] = core::Ref<SceneObject>(need(*refs[i], kWheelFields[i]));
        complete = complete && m.wheels[i];
    }
    if (!complete) {
        m.failed = true;
        return false;
    }
    // Tuning: non-finite or out-of-range values are reported and replaced.
    auto tuned = [&](float value, float lo, float hi, float fallback, const char* name) {
        if (finite(value) && value >= lo && value <= hi) return value;
        float use = finite(value) ? std::clamp(value, lo, hi) : fallback;
        core::log::error(describeSelf() + ": " + name + " must be a number in " + core::formatGeneral(lo) + ".." +
                         core::formatGeneral(hi) + "; using " + core::formatGeneral(use));
        return use;
    };
    // Corrected in place, so the fields show what is used and a bad value is reported once.
    wheelRadius = tuned(wheelRadius, 0.01f, 10.0f, 0.5f, "wheelRadius");
    suspensionRestLength = tuned(suspensionRestLength, 0.01f, 10.0f, 0.35f, "suspensionRestLength");
    // Stiffer springs ring faster than a 60 Hz step can follow.
    suspensionStiffness = tuned(suspensionStiffness, 0.01f, 500.0f, 25.0f, "suspensionStiffness");
    dampingCompression = tuned(dampingCompression, 0.0f, 1e3f, 2.5f, "dampingCompression");
    dampingRelaxation = tuned(dampingRelaxation, 0.0f, 1e3f, 3.5f, "dampingRelaxation");
    frictionSlip = tuned(frictionSlip, 0.0f, 1e3f, 2.0f, "frictionSlip");
    rollInfluence = tuned(rollInfluence, 0.0f, 1.0f, 0.1f, "rollInfluence");
    float radius = wheelRadius, rest = suspensionRestLength, stiffness = suspensionStiffness;
    float compression = dampingCompression, relaxation = dampingRelaxation, slip = frictionSlip;
    float roll = rollInfluence;
    maxEngineForce = tuned(maxEngineForce, 0.0f, 1e6f, 8000.0f, "maxEngineForce");
    maxBrakeForce = tuned(maxBrakeForce, 0.0f, 1e6f, 4000.0f, "maxBrakeForce");
    maxSteerAngle = tuned(maxSteerAngle, 0.0f, 80.0f, 35.0f, "maxSteerAngle");
    steerSpeed = tuned(steerSpeed, 0.01f, 1e4f, 120.0f, "steerSpeed");

    BodyHandle& bh = *rb->handle();
    float mass = finite(rb->mass) ? std::max(rb->mass, 0.001f) : 1.0f;
    m.body = core::Ref<Rigidbody>(rb);
    m.chassis = bh.rb();
    m.physics = pw;
    m.world = &world();
    btRaycastVehicle::btVehicleTuning tuning;
    tuning.m_suspensionStiffness = stiffness;
    tuning.m_suspensionCompression = compression;
    tuning.m_suspensionDamping = relaxation;
    tuning.m_frictionSlip = slip;
    tuning.m_maxSuspensionTravelCm = rest * 100.0f;
    tuning.m_maxSuspensionForce = mass * 100.0f; // ~10 g on one wheel: only a crash landing is clipped
    m.car = std::make_unique<Impl::Car>(tuning, m.chassis, &m.raycaster, &m);
    m.car->setCoordinateSystem(0, 1, 2);

    const core::Transform& ct = object().transform();
    Quat inv = glm::inverse(glm::normalize(ct.rotation()));
    for (int i = 0; i < kWheels; ++i) {
        const core::Transform& wt = m.wheels[i]->transform();
        Vec3 centre = inv * (wt.position() - ct.position());
        m.restRotation[i] = inv * glm::normalize(wt.rotation());
        btWheelInfo& w = m.car->addWheel(bt(centre + Vec3(0, rest, 0)), btVector3(0, -1, 0), btVector3(-1, 0, 0), rest,
                                         radius, tuning, i < 2);
        w.m_rollInfluence = roll;
    }
    m.car->resetSuspension();
    m.steerAngle = 0;
    m.frozenApplied = bh.kinematic;
    bh.impl->dyn.addAction(m.car.get());
    applyFrozen();
    return true;
}

void Vehicle::detach() {
    Impl& m = *impl_;
    if (!m.car) return;
    // Only a physics world that is still there holds the action.
    if (m.physics && PhysicsWorld::of(*m.world) == m.physics)
        static_cast<btDiscreteDynamicsWorld*>(m.physics->bulletWorld())->removeAction(m.car.get());
    m.car.reset();
    m.body.reset();
    m.chassis = nullptr;
    m.physics = nullptr;
    speedKmh = 0;
    groundedWheels = 0;
}

// Each model turns as its wheel spins (about the chassis' x) and, in front, steers (about its y).
void Vehicle::updateWheelModels() {
    Impl& m = *impl_;
    Quat chassis = glm::normalize(object().transform().rotation());
    for (int i = 0; i < kWheels; ++i) {
        SceneObject* w = m.wheels[i].get();
        if (!w) continue;
        const btWheelInfo& info = m.car->m_wheelInfo[i];
        float spin = static_cast<float>(std::fmod(info.m_rotation, 2.0 * 3.14159265358979));
        Quat local = glm::angleAxis(static_cast<float>(info.m_steering), Vec3(0, 1, 0)) *
                     glm::angleAxis(spin, Vec3(1, 0, 0)) * m.restRotation[i];
        if (w->parent() == &object())
            w->transform().setLocalRotation(local);
        else
            w->transform().setRotation(chassis * local);
    }
}

void Vehicle::describe(core::ClassInfo<Vehicle>& c) {
    c.field("wheelFrontLeft", &Vehicle::wheelFrontLeft)
        .field("wheelFrontRight", &Vehicle::wheelFrontRight)
        .field("wheelRearLeft", &Vehicle::wheelRearLeft)
        .field("wheelRearRight", &Vehicle::wheelRearRight)
        .field("wheelRadius", &Vehicle::wheelRadius)
        .field("suspensionRestLength", &Vehicle::suspensionRestLength)
        .field("suspensionStiffness", &Vehicle::suspensionStiffness)
        .field("dampingCompression", &Vehicle::dampingCompression)
        .field("dampingRelaxation", &Vehicle::dampingRelaxation)
        .field("frictionSlip", &Vehicle::frictionSlip)
        .field("rollInfluence", &Vehicle::rollInfluence)
        .field("maxEngineForce", &Vehicle::maxEngineForce)
        .field("maxBrakeForce", &Vehicle::maxBrakeForce)
        .field("maxSteerAngle", &Vehicle::maxSteerAngle)
        .field("steerSpeed", &Vehicle::steerSpeed)
        .field("throttle", &Vehicle::throttle)
        .field("steer", &Vehicle::steer)
        .field("brake", &Vehicle::brake)
        .field("handbrake", &Vehicle::handbrake)
        .field("frozen", &Vehicle::frozen)
        .field("speedKmh", &Vehicle::speedKmh)
        .field("groundedWheels", &Vehicle::groundedWheels)
        .method("setFrozen", &Vehicle::setFrozen);
}

} // namespace rl::physics
