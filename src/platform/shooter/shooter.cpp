#include "platform/shooter/shooter.h"

#include "platform/audio/audio.h"
#include "platform/render/render.h"

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/input/input.h"

#include <algorithm>
#include <cmath>

namespace rl::shooter {

namespace {

using core::SceneObject;
using math::Vec3;

float now(const core::World& w) { return static_cast<float>(w.time().time); }

// Scaled time stands still: nothing of the player moves, turns or fires.
bool paused(const core::World& w) { return w.time().timeScale <= 0 || w.time().deltaTime <= 0; }

// Fraction of the way to a target covered in `dt` at `rate` per second, frame-rate independent.
float easeStep(float rate, float dt) { return rate > 0 ? 1.0f - std::exp(-rate * dt) : 1.0f; }

float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

physics::LayerMask maskOf(int32_t bits) { return static_cast<physics::LayerMask>(bits); }

SceneObject* findTaggedIn(SceneObject& o, std::string_view tag) {
    if (!o.activeInHierarchy()) return nullptr;
    if (o.tag == tag) return &o;
    for (auto& c : o.children())
        if (SceneObject* f = findTaggedIn(*c, tag)) return f;
    return nullptr;
}

SceneObject* findTagged(const core::World& w, std::string_view tag) {
    for (auto& r : w.roots())
        if (SceneObject* f = findTaggedIn(*r, tag)) return f;
    return nullptr;
}

// `o` or its nearest ancestor carrying a T.
template <class T> T* findUp(SceneObject* o) {
    for (; o; o = o->parent())
        if (T* t = o->getComponent<T>()) return t;
    return nullptr;
}

bool isUnder(const SceneObject* o, const SceneObject* root) {
    if (!root) return false;
    for (; o; o = o->parent())
        if (o == root) return true;
    return false;
}

// The rig turning `player`, else the first rig in the world.
LookController* lookFor(const core::World& w, const SceneObject* player) {
    auto all = w.findComponents<LookController>();
    for (auto* l : all)
        if (player && l->playerObj.get() == player) return l;
    return all.empty() ? nullptr : all.front();
}

// The component of `o` whose registered class is `className` (or derives from it).
core::Component* componentOfClass(const SceneObject& o, std::string_view className) {
    const core::ClassInfoBase* want = core::registry().find(className);
    if (!want) return nullptr;
    for (auto& c : o.components())
        if (const core::ClassInfoBase* info = core::registry().of(*c); info && info->isA(*want)) return c.get();
    return nullptr;
}

// A registered field of `c` of the given kind, or null.
const core::FieldInfo* fieldOf(const core::Component& c, std::string_view name, core::FieldKind kind) {
    const core::ClassInfoBase* info = core::registry().of(c);
    if (!info) return nullptr;
    const core::FieldInfo* f = info->findField(name);
    return f && f->type->kind == kind ? f : nullptr;
}

template <class V> V* fieldPtr(core::Component& c, std::string_view name, core::FieldKind kind) {
    const core::FieldInfo* f = fieldOf(c, name, kind);
    return f ? static_cast<V*>(f->access(c)) : nullptr;
}

bool setRefField(core::Component& c, std::string_view name, core::FieldKind kind, core::Object* target) {
    const core::FieldInfo* f = fieldOf(c, name, kind);
    if (!f) return false;
    if (kind == core::FieldKind::ComponentRef && target &&
        !f->type->accepts(dynamic_cast<const core::Component*>(target)))
        return false;
    f->type->setRef(f->access(c), target);
    return true;
}

// Calls the no-argument method `method` on the first active component of `o`
// or an ancestor whose class has it; false if none has.
bool callUpward(SceneObject* o, std::string_view method) {
    for (; o; o = o->parent()) {
        for (auto& c : o->components()) {
            if (auto* b = dynamic_cast<core::Behaviour*>(c.get()); b && !b->isActiveAndEnabled()) continue;
            const core::ClassInfoBase* info = core::registry().of(*c);
            const core::MethodInfo* m = info ? info->findMethod(method) : nullptr;
            if (!m) continue;
            std::string err = m->invoke(*c, {});
            if (!err.empty()) core::log::error(c->describeSelf() + ": " + err);
            return true;
        }
    }
    return false;
}

// The camera's registered CameraControl, on the active object tagged MainCamera.
core::Component* mainCameraControl(const core::World& w, SceneObject** cameraOut = nullptr) {
    SceneObject* cam = findTagged(w, "MainCamera");
    if (cameraOut) *cameraOut = cam;
    return cam ? componentOfClass(*cam, "CameraControl") : nullptr;
}

} // namespace

// ---- InputState --------------------------------------------------------------------

void InputState::onTick() {
    if (!readFromTouchInput) return;
    using input::TouchInput;
    moveX = math::clamp(finiteOr0(TouchInput::GetAxis("Horizontal")), -1.0f, 1.0f);
    moveY = math::clamp(finiteOr0(TouchInput::GetAxis("Vertical")), -1.0f, 1.0f);
    lookX = finiteOr0(TouchInput::GetAxis("Mouse X"));
    lookY = finiteOr0(TouchInput::GetAxis("Mouse Y"));

    fireHeld = TouchInput::GetButton("Fire");
    firePressed = TouchInput::GetButtonDown("Fire");
    aimHeld = TouchInput::GetButton("Aim");
    jumpPressed = TouchInput::GetButtonDown("Jump");
    crouchPressed = TouchInput::GetButtonDown("Crouch");
    pronePressed = TouchInput::GetButtonDown("Prone");
    sprintHeld = TouchInput::GetButton("Sprint");
    reloadPressed = TouchInput::GetButtonDown("Reload");
    usePressed = TouchInput::GetButtonDown("Use");
    grenadeHeld = TouchInput::GetButton("Grenade");
    meleePressed = TouchInput::GetButtonDown("Melee");
    cameraToggleHeld = TouchInput::GetButton("Camera");
    cameraToggleDown = TouchInput::GetButtonDown("Camera");
    weaponNextPressed = TouchInput::GetButtonDown("Weapon");

    selectWeapon = -1;
    for (int code = 49; code <= 57; ++code) // the number keys 1..9
        if (TouchInput::GetKeyDown(code)) {
            selectWeapon = code - 49;
            break;
        }
    leanInput = (TouchInput::GetButton("LeanRight") ? 1.0f : 0.0f) - (TouchInput::GetButton("LeanLeft") ? 1.0f : 0.0f);

    // The runner's axes hold their last value, so only a change is an aim.
    float ay = finiteOr0(TouchInput::GetAxis("Aim Yaw")), ap = finiteOr0(TouchInput::GetAxis("Aim Pitch"));
    aimChanged = ay != aimYaw || ap != aimPitch;
    aimYaw = ay;
    aimPitch = ap;
}

void InputState::describe(core::ClassInfo<InputState>& c) {
    using C = InputState;
    c.field("moveX", &C::moveX)
        .field("moveY", &C::moveY)
        .field("lookX", &C::lookX)
        .field("lookY", &C::lookY)
        .field("fireHeld", &C::fireHeld)
        .field("firePressed", &C::firePressed)
        .field("aimHeld", &C::aimHeld)
        .field("jumpPressed", &C::jumpPressed)
        .field("crouchPressed", &C::crouchPressed)
        .field("pronePressed", &C::pronePressed)
        .field("sprintHeld", &C::sprintHeld)
        .field("reloadPressed", &C::reloadPressed)
        .field("usePressed", &C::usePressed)
        .field("grenadeHeld", &C::grenadeHeld)
        .field("meleePressed", &C::meleePressed)
        .field("cameraToggleDown", &C::cameraToggleDown)
        .field("cameraToggleHeld", &C::cameraToggleHeld)
        .field("weaponNextPressed", &C::weaponNextPressed)
        .field("selectWeapon", &C::selectWeapon)
        .field("leanInput", &C::leanInput)
        .field("aimYaw", &C::aimYaw)
        .field("aimPitch", &C::aimPitch)
        .field("aimChanged", &C::aimChanged)
        .field("readFromTouchInput", &C::readFromTouchInput);
}

// ---- PlayerMotor -------------------------------------------------------------------

float PlayerMotor::capsuleHeight() const {
    if (swimming) return standHeight;
    return prone ? proneHeight : (crouched ? crouchHeight : standHeight);
}

void PlayerMotor::applyCapsuleHeight() {
    physics::CapsuleCollider* c = capsule.get();
    if (!c) return;
    // Below two radii the capsule is a sphere; keep the feet where they are.
    float h = std::max(capsuleHeight(), 2 * c->radius);
    float hs = std::max(standHeight, 2 * c->radius);
    c->height = h;
    c->center.y = baseCenterY_ - (hs - h) * 0.5f;
}

bool PlayerMotor::hasHeadroom(float height) const {
    const physics::CapsuleCollider* c = capsule.get();
    physics::PhysicsWorld* phys = physics::physicsWorld();
    if (!c || !phys || height <= c->height) return true;
    float r = c->radius;
    Vec3 feet = transform().position() + Vec3(0, c->center.y - c->height * 0.5f, 0);
    float from = c->height - r, to = height - r; // heights of the top sphere's centre
    std::vector<physics::Collider*> found;
    // Spheres a little thinner than the capsule, so touching walls do not count.
    for (float y = from + r * 0.5f;; y = std::min(to, y + r * 0.5f)) {
        phys->overlapSphere(feet + Vec3(0, y, 0), r * 0.9f, found, maskOf(groundMask), physics::TriggerHits::Ignore);
        for (physics::Collider* o : found)
            if (!isUnder(&o->object(), &object()) && o != leanCollider.get()) return false;
        if (y >= to) break;
    }
    return true;
}

Vec3 PlayerMotor::desiredVelocity() const {
    math::Vec2 in(inputX, inputY);
    if (glm::length(in) > 1) in = glm::normalize(in);
    float speed = swimming    ? swimSpeed
                  : prone     ? proneSpeed
                  : crouched  ? crouchSpeed
                  : sprinting ? sprintSpeed
                              : walkSpeed;
    if (swimming) {
        // Swimming goes where the view looks, up and down included.
        math::Quat view = look ? math::euler(-look->pitch, look->yaw, 0) : transform().rotation();
        return (math::forward(view) * in.y + math::right(view) * in.x) * speed;
    }
    float yawDeg = transform().eulerAngles().y;
    math::Quat yawRot = math::euler(0, yawDeg, 0);
    return (math::forward(yawRot) * in.y + math::right(yawRot) * in.x) * speed;
}

void PlayerMotor::onBegin() {
    if (!capsule) capsule = object().getComponent<physics::CapsuleCollider>();
    if (!input) input = object().getComponent<InputState>();
    if (!input) input = world().findComponent<InputState>();
    if (!look) look = lookFor(world(), &object());
    vitals_ = object().getComponent<PlayerVitals>();
    if (physics::CapsuleCollider* c = capsule.get()) baseCenterY_ = c->center.y;
    applyCapsuleHeight();
    if (physics::PhysicsWorld* phys = physics::physicsWorld(); phys && capsule && leanCollider)
        phys->ignoreCollision(*capsule, *leanCollider);
    fallStartY_ = transform().position().y;
    wasGrounded_ = false;
    eyeHeightTarget = standEyeHeight;
    eyeSmoothTime = standEyeSmooth;
}

void PlayerMotor::warp(Vec3 position) {
    transform().setPosition(position);
    velocity = Vec3(0.0f);
    fallingDistance = 0;
    fallStartY_ = position.y;
    jumping = false;
    grounded = false;
    wasGrounded_ = false;
}

void PlayerMotor::onTick() {
    const InputState* in = input.get();
    inputX = in ? in->moveX : 0.0f;
    inputY = in ? in->moveY : 0.0f;
    if (paused(world())) return;
    float dt = world().time().deltaTime;
    physics::CapsuleCollider* cap = need(capsule, "capsule");
    physics::PhysicsWorld* phys = physics::physicsWorld();
    if (!cap) return;
    if (!phys) {
        reportMissing("the physics world");
        return;
    }
    bool aiming = (vitals_ && vitals_->zoomed) || (in && in->aimHeld);

    // Stance. Standing up needs room above; in water the player always swims upright.
    swimming = waterVolumes > 0;
    bool jumpPressed = in && in->jumpPressed;
    if (swimming) {
        if ((crouched || prone) && hasHeadroom(standHeight)) crouched = prone = false;
    } else if (in) {
        if (in->pronePressed) {
            if (!prone) {
                prone = true;
                crouched = false;
            } else if (hasHeadroom(standHeight)) {
                prone = false;
            }
        } else if (in->crouchPressed) {
            if (prone) {
                if (hasHeadroom(crouchHeight)) {
                    prone = false;
                    crouched = true;
                }
            } else if (crouched) {
                if (hasHeadroom(standHeight)) crouched = false;
            } else {
                crouched = true;
            }
        }
        // Jump from a low stance stands up instead.
        if (jumpPressed && (crouched || prone)) {
            if (hasHeadroom(standHeight)) crouched = prone = false;
            jumpPressed = false;
        }
    }
    applyCapsuleHeight();
    sprinting = in && in->sprintHeld && inputY > 0.1f && !crouched && !prone && !aiming && !swimming;

    // Velocity.
    Vec3 wish = desiredVelocity();
    float stick = 0;
    if (swimming) {
        velocity = math::lerp(velocity, wish, easeStep(6.0f, dt)); // water drag, no gravity
        if (jumpPressed) velocity.y = std::max(velocity.y, swimSpeed);
        jumping = false;
    } else if (grounded) {
        velocity.x = wish.x;
        velocity.z = wish.z;
        velocity.y = 0;
        if (jumpPressed) {
            velocity.y = jumpSpeed;
            jumping = true;
        } else {
            // Hug the ground down slopes up to the slope limit.
            float along = glm::length(math::Vec2(wish.x, wish.z)) * dt;
            stick = along * std::tan(math::clamp(slopeLimit, 0.0f, 80.0f) * math::kDeg2Rad) + 0.01f;
        }
    } else {
        // Some steering in the air, never faster than on the ground.
        math::Vec2 h(velocity.x, velocity.z), w(wish.x, wish.z);
        math::Vec2 d = w - h;
        float maxStep = walkSpeed * 2 * dt;
        if (glm::length(d) > maxStep) d = glm::normalize(d) * maxStep;
        velocity.x += d.x;
        velocity.z += d.y;
        velocity.y -= gravity * dt;
    }

    Vec3 motion = velocity * dt - Vec3(0, stick, 0);
    physics::PhysicsWorld::MoveResult r = phys->moveCapsule(*cap, motion, stepHeight, slopeLimit, maskOf(groundMask));

    // What really happened: walls take the horizontal speed, ceilings stop a rise.
    velocity.x = r.moved.x / dt;
    velocity.z = r.moved.z / dt;
    if (r.hitAbove && velocity.y > 0) velocity.y = 0;
    grounded = r.grounded && velocity.y <= 0;
    if (grounded) {
        velocity.y = 0;
        jumping = false;
    }
    moving = glm::length(math::Vec2(velocity.x, velocity.z)) > 0.1f;

    // Fall height: from the highest point since leaving the ground; it stays
    // for the landing frame and is cleared the frame after.
    float y = transform().position().y;
    if (swimming) {
        fallingDistance = 0;
        fallStartY_ = y;
    } else if (grounded) {
        fallingDistance = wasGrounded_ ? 0 : std::max(0.0f, fallStartY_ - y);
        fallStartY_ = y;
    } else {
        fallStartY_ = std::max(fallStartY_, y);
        fallingDistance = std::max(0.0f, fallStartY_ - y);
    }
    wasGrounded_ = grounded;

    updateLean(dt);

    eyeHeightTarget = swimming ? swimEyeHeight : prone ? proneEyeHeight : crouched ? crouchEyeHeight : standEyeHeight;
    eyeSmoothTime = prone ? proneEyeSmooth : (crouched && !swimming) ? crouchEyeSmooth : standEyeSmooth;
}

void PlayerMotor::updateLean(float dt) {
    const InputState* in = input.get();
    float target = (in && grounded && !sprinting && !swimming) ? math::clamp(in->leanInput, -1.0f, 1.0f) : 0.0f;
    physics::PhysicsWorld* phys = physics::physicsWorld();
    if (target != 0 && phys && leanDistance > 0) {
        // A wall at the side limits how far the head goes round it.
        Vec3 eye = transform().position() + Vec3(0, eyeHeightTarget, 0);
        Vec3 side = math::normalized(math::projectOnPlane(transform().right(), math::kUp)) * math::sign(target);
        float reach = leanDistance * std::abs(target);
        phys->raycastAll(eye, side, reach + kLeanClearance, leanHits_, maskOf(groundMask),
                         physics::TriggerHits::Ignore);
        for (const physics::RaycastHit& h : leanHits_) {
            if (isUnder(&h.collider->object(), &object()) || h.collider == leanCollider.get()) continue;
            float room = std::max(0.0f, h.distance - kLeanClearance);
            target = math::sign(target) * std::min(std::abs(target), room / leanDistance);
            break;
        }
    }
    leanAmt += (target - leanAmt) * easeStep(leanSpeed, dt);
    if (std::abs(target - leanAmt) < 1e-3f) leanAmt = target;
    leanOffset = leanAmt * leanDistance;
    if (SceneObject* l = leanObj.get()) {
        // The rest position is taken the first time a lean point is seen (scene data may change it).
        if (leanBaseOf_.get() != l) {
            leanBase_ = l->transform().localPosition();
            leanBaseOf_ = l;
        }
        l->transform().setLocalPosition(leanBase_ + Vec3(leanOffset, 0, 0));
    }
}

void PlayerMotor::describe(core::ClassInfo<PlayerMotor>& c) {
    using C = PlayerMotor;
    c.field("walkSpeed", &C::walkSpeed)
        .field("sprintSpeed", &C::sprintSpeed)
        .field("crouchSpeed", &C::crouchSpeed)
        .field("proneSpeed", &C::proneSpeed)
        .field("swimSpeed", &C::swimSpeed)
        .field("jumpSpeed", &C::jumpSpeed)
        .field("gravity", &C::gravity)
        .field("standHeight", &C::standHeight)
        .field("crouchHeight", &C::crouchHeight)
        .field("proneHeight", &C::proneHeight)
        .field("standEyeHeight", &C::standEyeHeight)
        .field("crouchEyeHeight", &C::crouchEyeHeight)
        .field("proneEyeHeight", &C::proneEyeHeight)
        .field("swimEyeHeight", &C::swimEyeHeight)
        .field("standEyeSmooth", &C::standEyeSmooth)
        .field("crouchEyeSmooth", &C::crouchEyeSmooth)
        .field("proneEyeSmooth", &C::proneEyeSmooth)
        .field("stepHeight", &C::stepHeight)
        .field("slopeLimit", &C::slopeLimit)
        .field("leanDistance", &C::leanDistance)
        .field("leanSpeed", &C::leanSpeed)
        .field("groundMask", &C::groundMask)
        .field("mainObj", &C::mainObj)
        .field("leanObj", &C::leanObj)
        .field("leanCollider", &C::leanCollider)
        .field("capsule", &C::capsule)
        .field("input", &C::input)
        .field("look", &C::look)
        .field("grounded", &C::grounded)
        .field("moving", &C::moving)
        .field("sprinting", &C::sprinting)
        .field("crouched", &C::crouched)
        .field("prone", &C::prone)
        .field("swimming", &C::swimming)
        .field("jumping", &C::jumping)
        .field("inputX", &C::inputX)
        .field("inputY", &C::inputY)
        .field("fallingDistance", &C::fallingDistance)
        .field("leanAmt", &C::leanAmt)
        .field("leanOffset", &C::leanOffset)
        .field("eyeHeightTarget", &C::eyeHeightTarget)
        .field("eyeSmoothTime", &C::eyeSmoothTime)
        .field("dropTime", &C::dropTime)
        .field("velocity", &C::velocity)
        .field("waterVolumes", &C::waterVolumes);
}

// ---- PlayerVitals ------------------------------------------------------------------

void PlayerVitals::onBegin() {
    input_ = object().getComponent<InputState>();
    if (!cameraObj) cameraObj = findTagged(world(), "MainCamera");
}

void PlayerVitals::ApplyDamage(float amount) {
    if (!(amount >= 0)) {
        core::log::error(describeSelf() + ": ApplyDamage takes an amount of 0 or more, got " + std::to_string(amount));
        return;
    }
    if (dead || amount == 0) return;
    hitPoints = std::max(0.0f, hitPoints - amount);
    if (hitPoints <= 0) {
        dead = true;
        onDeath.invoke();
    }
}

void PlayerVitals::HealPlayer(float amount) {
    if (!(amount >= 0)) {
        core::log::error(describeSelf() + ": HealPlayer takes an amount of 0 or more, got " + std::to_string(amount));
        return;
    }
    if (dead) return;
    hitPoints = std::min(maxHitPoints, hitPoints + amount);
}

void PlayerVitals::Use() {
    lastUsed = nullptr;
    SceneObject* cam = cameraObj.get();
    if (!cam) cam = findTagged(world(), "MainCamera");
    if (!cam) {
        reportMissing("cameraObj");
        return;
    }
    physics::PhysicsWorld* phys = physics::physicsWorld();
    if (!phys || !(useDistance > 0)) return;
    std::vector<physics::RaycastHit> hits;
    phys->raycastAll(cam->transform().position(), cam->transform().forward(), useDistance, hits, maskOf(useMask),
                     physics::TriggerHits::Collide);
    SceneObject* rig = cam->parent();
    for (const physics::RaycastHit& h : hits) {
        SceneObject* o = &h.collider->object();
        if (isUnder(o, &object()) || isUnder(o, rig) || isUnder(o, weaponObj.get())) continue;
        bool used = callUpward(o, "OnUse");
        bool commanded = callUpward(o, "CommandNPC");
        if (used || commanded) {
            lastUsed = o;
            return;
        }
        // A trigger with nothing to use lets the ray through; a solid thing stops it.
        if (!h.collider->isTrigger) return;
    }
}

void PlayerVitals::onTick() {
    if (paused(world())) return;
    if (const InputState* in = input_.get(); in && in->usePressed && !dead) Use();
}

void PlayerVitals::describe(core::ClassInfo<PlayerVitals>& c) {
    using C = PlayerVitals;
    c.field("hitPoints", &C::hitPoints)
        .field("maxHitPoints", &C::maxHitPoints)
        .field("dead", &C::dead)
        .field("zoomed", &C::zoomed)
        .field("rigDetached", &C::rigDetached)
        .field("useDistance", &C::useDistance)
        .field("weaponObj", &C::weaponObj)
        .field("cameraObj", &C::cameraObj)
        .field("useMask", &C::useMask)
        .field("lastUsed", &C::lastUsed)
        .field("onDeath", &C::onDeath)
        .method("ApplyDamage", &C::ApplyDamage)
        .method("HealPlayer", &C::HealPlayer)
        .method("Use", &C::Use);
}

// ---- LookController ----------------------------------------------------------------

void LookController::AddRecoil(float pitchKick, float yawKick) {
    // Up is positive pitch. Capped so a long burst cannot spin the view.
    recoilX = math::clamp(recoilX + finiteOr0(pitchKick), -kMaxRecoil, kMaxRecoil);
    recoilY = math::clamp(recoilY + finiteOr0(yawKick), -kMaxRecoil, kMaxRecoil);
}

void LookController::onBegin() {
    if (!playerObj)
        if (auto* m = world().findComponent<PlayerMotor>()) playerObj = &m->object();
    if (!input && playerObj) input = playerObj->getComponent<InputState>();
    if (!input) input = world().findComponent<InputState>();
    // Start looking the way the scene placed the player and the rig.
    yaw = playerObj ? playerObj->transform().eulerAngles().y : transform().eulerAngles().y;
    // Look pitch is positive up; a transform's pitch is positive down.
    float p = transform().eulerAngles().x;
    pitch = math::clamp(-(p > 180 ? p - 360 : p), minPitch, maxPitch);
}

void LookController::onTick() {
    lookDeltaX = lookDeltaY = 0;
    if (paused(world())) return;
    float dt = world().time().deltaTime;
    const InputState* in = input.get();
    if (in && now(world()) >= movedStamp + 0.1f) {
        lookDeltaX = in->lookX * sensitivity;
        lookDeltaY = in->lookY * sensitivity; // mouse up looks up: positive pitch
        yaw += lookDeltaX;
        pitch += lookDeltaY;
    }
    if (in && in->aimChanged) {
        yaw = in->aimYaw;
        pitch = in->aimPitch;
    }
    pitch = math::clamp(pitch, minPitch, maxPitch);
    yaw = std::fmod(yaw, 360.0f);

    float decay = std::exp(-std::max(0.0f, recoilRecovery) * dt);
    recoilX *= decay;
    recoilY *= decay;
    if (std::abs(recoilX) < 1e-3f) recoilX = 0;
    if (std::abs(recoilY) < 1e-3f) recoilY = 0;

    yawRotation = math::euler(0, yaw + recoilY, 0);
    pitchRotation = math::euler(-(pitch + recoilX), 0, 0);
    baseRotation = math::euler(-pitch, yaw, 0);
    SceneObject* player = playerObj.get();
    if (!thirdPerson) {
        if (player && player != &object()) player->transform().setRotation(math::euler(0, yaw, 0));
        transform().setRotation(math::euler(-(pitch + recoilX), yaw + recoilY, 0));
    } else if (!idleOrbit && player && player != &object()) {
        player->transform().setRotation(math::euler(0, yaw, 0));
    }
}

void LookController::describe(core::ClassInfo<LookController>& c) {
    using C = LookController;
    c.field("sensitivity", &C::sensitivity)
        .field("minPitch", &C::minPitch)
        .field("maxPitch", &C::maxPitch)
        .field("yaw", &C::yaw)
        .field("pitch", &C::pitch)
        .field("recoilX", &C::recoilX)
        .field("recoilY", &C::recoilY)
        .field("recoilRecovery", &C::recoilRecovery)
        .field("lookDeltaX", &C::lookDeltaX)
        .field("lookDeltaY", &C::lookDeltaY)
        .field("thirdPerson", &C::thirdPerson)
        .field("idleOrbit", &C::idleOrbit)
        .field("movedStamp", &C::movedStamp)
        .field("playerObj", &C::playerObj)
        .field("input", &C::input)
        .method("AddRecoil", &C::AddRecoil);
}

// ---- AimDownSights -----------------------------------------------------------------

void AimDownSights::onBegin() {
    motor_ = object().getComponent<PlayerMotor>();
    input_ = object().getComponent<InputState>();
    look_ = lookFor(world(), &object());
    if (!weaponObj)
        if (auto* v = object().getComponent<PlayerVitals>()) weaponObj = v->weaponObj;
}

void AimDownSights::onTick() {
    if (paused(world())) return;
    float dt = world().time().deltaTime;
    const PlayerMotor* m = motor_.get();
    if (!m) {
        reportMissing("PlayerMotor (on the same object)");
        return;
    }
    // The gait sets the bob: none standing or in the air, more sprinting, less crouched.
    float weight = 0, rate = 1;
    if (m->moving && m->grounded && !m->swimming) {
        weight = m->sprinting ? 2.0f : (m->crouched || m->prone) ? 0.6f : 1.0f;
        rate = m->sprinting ? 1.4f : (m->crouched || m->prone) ? 0.7f : 1.0f;
    }
    const InputState* in = input_.get();
    if (in && in->aimHeld) weight *= 0.3f;
    bobWeight_ = math::moveTowards(bobWeight_, weight, dt * 4);
    if (bobWeight_ > 0)
        bobPhase_ = std::fmod(bobPhase_ + dt * bobSpeed * rate, 2 * math::kPi);
    else
        bobPhase_ = 0;
    float a = bobAmount * bobWeight_;
    float s1 = std::sin(bobPhase_), s2 = std::sin(2 * bobPhase_);
    camPositionBob = math::Vec2(s1 * a, s2 * a * 0.5f);
    camAngleBob = Vec3(s2 * a * 5, s1 * a * 10, s1 * a * 5);

    // Strafing and turning push the weapon sideways; looking and rising raise it.
    const LookController* l = look_.get();
    float side = math::clamp(m->inputX * 0.5f + (l ? l->lookDeltaX : 0) * 0.05f, -1.0f, 1.0f);
    float raise = math::clamp(-(l ? l->lookDeltaY : 0) * 0.05f + m->velocity.y * 0.03f, -1.0f, 1.0f);
    float k = easeStep(8.0f, dt);
    sideAmt += (side - sideAmt) * k;
    raiseAmt += (raise - raiseAmt) * k;

    // jumpAmt is the camera's landing dip (negative while the weapon goes down).
    if (SceneObject* w = weaponObj.get()) {
        Vec3 offset(camPositionBob.x * 0.5f, camPositionBob.y * 0.5f + jumpAmt, 0);
        w->transform().setLocalPosition(w->transform().localPosition() - weaponApplied_ + offset);
        weaponApplied_ = offset;
    }
}

void AimDownSights::describe(core::ClassInfo<AimDownSights>& c) {
    using C = AimDownSights;
    c.field("camPositionBob", &C::camPositionBob)
        .field("camAngleBob", &C::camAngleBob)
        .field("bobSpeed", &C::bobSpeed)
        .field("bobAmount", &C::bobAmount)
        .field("rollReturnSpeed", &C::rollReturnSpeed)
        .field("underwaterRollReturnSpeed", &C::underwaterRollReturnSpeed)
        .field("sprintStrafeRoll", &C::sprintStrafeRoll)
        .field("walkStrafeRoll", &C::walkStrafeRoll)
        .field("lookRoll", &C::lookRoll)
        .field("slowMoLookRoll", &C::slowMoLookRoll)
        .field("underwaterLookRoll", &C::underwaterLookRoll)
        .field("sideAmt", &C::sideAmt)
        .field("raiseAmt", &C::raiseAmt)
        .field("jumpAmt", &C::jumpAmt)
        .field("weaponObj", &C::weaponObj);
}

// ---- WeaponSway --------------------------------------------------------------------

void WeaponSway::onBegin() {
    if (restPosition == Vec3(0.0f))
        restPosition = transform().localPosition();
    else
        transform().setLocalPosition(restPosition);
    applied_ = Vec3(0.0f);
    if (!look) look = world().findComponent<LookController>();
}

void WeaponSway::onTick() {
    if (paused(world())) return;
    float dt = world().time().deltaTime;
    float side = 0, raise = 0;
    if (const LookController* l = look.get()) {
        // Turning right leaves the weapon behind to the left; looking down leaves it up.
        side = -math::clamp(l->lookDeltaX / 10, -1.0f, 1.0f) * swayAmount;
        raise = math::clamp(l->lookDeltaY / 10, -1.0f, 1.0f) * swayAmount;
    }
    float k = easeStep(swaySmooth, dt);
    localSide += (side - localSide) * k;
    localRaise += (raise - localRaise) * k;
    Vec3 offset(localSide, localRaise, 0);
    transform().setLocalPosition(transform().localPosition() - applied_ + offset);
    applied_ = offset;
}

void WeaponSway::describe(core::ClassInfo<WeaponSway>& c) {
    using C = WeaponSway;
    c.field("swayAmount", &C::swayAmount)
        .field("swaySmooth", &C::swaySmooth)
        .field("localRaise", &C::localRaise)
        .field("localSide", &C::localSide)
        .field("restPosition", &C::restPosition)
        .field("look", &C::look);
}

// ---- ViewAnimRig -------------------------------------------------------------------

void ViewAnimRig::describe(core::ClassInfo<ViewAnimRig>& c) {
    c.field("camPositionOffset", &ViewAnimRig::camPositionOffset).field("camAngleOffset", &ViewAnimRig::camAngleOffset);
}

// ---- OriginShifter -----------------------------------------------------------------

void OriginShifter::onLateTick() {
    if (!(threshold > 0)) {
        if (!warned_) core::log::error(describeSelf() + ": threshold must be a distance above 0; no recentring");
        warned_ = true;
        return;
    }
    Vec3 p = transform().position();
    if (p.x * p.x + p.z * p.z <= threshold * threshold) return;
    Vec3 offset(-p.x, 0, -p.z);
    for (auto& r : world().roots())
        r->transform().setLocalPosition(r->transform().localPosition() + offset);
    lastShiftTime = now(world());
    ++shiftCount;
}

void OriginShifter::describe(core::ClassInfo<OriginShifter>& c) {
    c.field("threshold", &OriginShifter::threshold)
        .field("lastShiftTime", &OriginShifter::lastShiftTime)
        .field("shiftCount", &OriginShifter::shiftCount);
}

// ---- PlayerBody --------------------------------------------------------------------

core::Component* PlayerBody::cameraControl() {
    if (core::Component* c = camera_.get()) return c;
    if (!cameraObj) cameraObj = findTagged(world(), "MainCamera");
    if (SceneObject* cam = cameraObj.get()) camera_ = componentOfClass(*cam, "CameraControl");
    return camera_.get();
}

void PlayerBody::writeCamera(core::Component& cam, const char* field, bool value) {
    if (bool* b = fieldPtr<bool>(cam, field, core::FieldKind::Bool))
        *b = value;
    else
        reportMissing(std::string("CameraControl.") + field);
}

void PlayerBody::onBegin() {
    input_ = world().findComponent<InputState>();
    vitals_ = world().findComponent<PlayerVitals>();
    if (core::Component* cam = cameraControl()) {
        if (!setRefField(*cam, "PlayerBodyObj", core::FieldKind::ObjectRef, model.get()))
            reportMissing("CameraControl.PlayerBodyObj");
        if (!setRefField(*cam, "PlayerBodyComponent", core::FieldKind::ComponentRef, this))
            reportMissing("CameraControl.PlayerBodyComponent");
    }
    shown = model && model->activeSelf();
    onTick();
}

void PlayerBody::onTick() {
    const InputState* in = input_.get();
    constantLooking = (vitals_ && vitals_->zoomed) || (in && (in->aimHeld || in->fireHeld));
    bool thirdPerson = false;
    if (core::Component* cam = cameraControl()) {
        if (bool* tp = fieldPtr<bool>(*cam, "thirdPersonActive", core::FieldKind::Bool))
            thirdPerson = *tp;
        else
            reportMissing("CameraControl.thirdPersonActive");
        writeCamera(*cam, "constantLooking", constantLooking);
    }
    if (SceneObject* m = model.get(); m && shown != thirdPerson) {
        m->setActive(thirdPerson);
        // The body carries its own rifle; the first-person weapon models would float at the camera.
        if (SceneObject* w = vitals_ ? vitals_->weaponObj.get() : nullptr) {
            std::vector<render::MeshRenderer*> views;
            w->getComponentsInChildren(views, true);
            for (render::MeshRenderer* r : views)
                r->setEnabled(!thirdPerson);
        }
    }
    shown = thirdPerson && model;
}

void PlayerBody::describe(core::ClassInfo<PlayerBody>& c) {
    using C = PlayerBody;
    c.field("model", &C::model)
        .field("cameraObj", &C::cameraObj)
        .field("lastFirstPersonSwitch", &C::lastFirstPersonSwitch)
        .field("constantLooking", &C::constantLooking)
        .field("shown", &C::shown);
}

// ---- DamageReceiver ----------------------------------------------------------------

void DamageReceiver::onBegin() { initialHitPoints = hitPoints; }

void DamageReceiver::ApplyDamage(float amount, SceneObject* attacker) {
    if (!(amount >= 0)) {
        core::log::error(describeSelf() + ": ApplyDamage takes an amount of 0 or more, got " + std::to_string(amount));
        return;
    }
    if (dead) return;
    lastAttacker = attacker;
    hitPoints -= amount;
    if (hitPoints > 0) return;
    hitPoints = 0;
    dead = true;
    if (fallOnDeath) {
        fallFrom_ = transform().rotation();
        fallPos_ = transform().position();
        fallAxis_ = transform().right();
        // Tip about the foot of the collider, so a standing target falls onto the ground.
        fallPivot_ = fallPos_;
        if (auto* col = object().getComponent<physics::Collider>()) fallPivot_.y = col->bounds().first.y;
        fallStart_ = now(world());
        fallDone_ = fallStart_ + std::max(0.0f, fallTime);
        falling_ = true;
        if (fallTime <= 0 || !isActiveAndEnabled()) {
            tip(1);
            falling_ = false;
        }
    }
    onDeath.invoke();
}

void DamageReceiver::tip(float fraction) {
    float f = math::clamp01(fraction);
    // Backwards (the top away from the front), accelerating like a fall.
    math::Quat q = math::angleAxis(-90.0f * f * f, fallAxis_);
    transform().setRotation(q * fallFrom_);
    transform().setPosition(fallPivot_ + q * (fallPos_ - fallPivot_));
}

void DamageReceiver::onTick() {
    if (!falling_) return;
    float t = now(world());
    float span = fallDone_ - fallStart_;
    float f = span > 0 ? (t - fallStart_) / span : 1.0f;
    tip(f);
    if (f >= 1) falling_ = false;
}

void DamageReceiver::describe(core::ClassInfo<DamageReceiver>& c) {
    using C = DamageReceiver;
    c.field("hitPoints", &C::hitPoints)
        .field("initialHitPoints", &C::initialHitPoints)
        .field("dead", &C::dead)
        .field("fallOnDeath", &C::fallOnDeath)
        .field("fallTime", &C::fallTime)
        .field("lastAttacker", &C::lastAttacker)
        .field("onDeath", &C::onDeath)
        .method("ApplyDamage", &C::Damage)
        .method("ApplyDamageFrom", &C::ApplyDamage);
}

// ---- WaterVolume -------------------------------------------------------------------

namespace {

// Whether the main camera is in any water volume this frame: every volume
// adds its answer in onTick, and all of them write the same total in onLateTick.
struct UnderwaterFrame {
    const core::World* world = nullptr;
    uint64_t frame = UINT64_MAX;
    bool any = false;
};

UnderwaterFrame& underwaterFrame(const core::World& w) {
    static UnderwaterFrame f;
    if (f.world != &w || f.frame != w.time().frameCount) f = UnderwaterFrame{&w, w.time().frameCount, false};
    return f;
}

void writeUnderwater(const core::World& w, bool value) {
    if (core::Component* cam = mainCameraControl(w))
        if (bool* b = fieldPtr<bool>(*cam, "viewUnderwater", core::FieldKind::Bool)) *b = value;
}

bool contains(const physics::Collider& c, Vec3 p) {
    auto [lo, hi] = c.bounds();
    return glm::all(glm::greaterThanEqual(p, lo)) && glm::all(glm::lessThanEqual(p, hi));
}

} // namespace

void WaterVolume::leave() {
    if (PlayerMotor* m = counted_.get()) m->waterVolumes = std::max(0, m->waterVolumes - 1);
    counted_ = nullptr;
    playerInside = false;
}

void WaterVolume::onTick() {
    auto* col = object().getComponent<physics::Collider>();
    if (!col) {
        reportMissing("a collider on this object (the water's bounds)");
        return;
    }
    if (!player) player = world().findComponent<PlayerMotor>();
    PlayerMotor* m = player.get();
    bool in = m && m->isActiveAndEnabled() && contains(*col, m->transform().position());
    if (in && counted_.get() != m) {
        leave();
        ++m->waterVolumes;
        counted_ = m;
        playerInside = true;
    } else if (!in && counted_) {
        leave();
    }

    if (!camera_ || !camera_->activeInHierarchy()) camera_ = findTagged(world(), "MainCamera");
    SceneObject* cam = camera_.get();
    cameraInside = cam && contains(*col, cam->transform().position());
    underwaterFrame(world()).any |= cameraInside;
}

void WaterVolume::onLateTick() { writeUnderwater(world(), underwaterFrame(world()).any); }

void WaterVolume::onDeactivate() {
    leave();
    if (cameraInside) writeUnderwater(world(), false);
    cameraInside = false;
}

void WaterVolume::describe(core::ClassInfo<WaterVolume>& c) {
    c.field("playerInside", &WaterVolume::playerInside)
        .field("cameraInside", &WaterVolume::cameraInside)
        .field("player", &WaterVolume::player);
}

// ---- Teleport ----------------------------------------------------------------------

void TeleportPoint::Teleport() {
    SceneObject* to = destination ? destination.get() : &object();
    teleportPlayer(world(), to->transform().position());
}

void TeleportPoint::describe(core::ClassInfo<TeleportPoint>& c) {
    c.field("destination", &TeleportPoint::destination)
        .method("Teleport", &TeleportPoint::Teleport)
        .method("OnUse", &TeleportPoint::OnUse);
}

bool teleportPlayer(core::World& world, Vec3 position) {
    PlayerMotor* motor = world.findComponent<PlayerMotor>();
    if (!motor) {
        core::log::error("teleport: no active PlayerMotor in the scene; nothing moved");
        return false;
    }
    SceneObject& player = motor->object();
    Vec3 offset = position - player.transform().position();
    motor->warp(position);

    // The rig and the camera keep their place relative to the player, unless
    // they hang under it already.
    SceneObject* camera = nullptr;
    core::Component* cameraControl = mainCameraControl(world, &camera);
    LookController* look = motor->look ? motor->look.get() : lookFor(world, &player);
    std::vector<SceneObject*> moved{&player};
    auto follow = [&](SceneObject* o) {
        if (!o) return;
        for (SceneObject* m : moved)
            if (isUnder(o, m)) return;
        o->transform().translate(offset);
        moved.push_back(o);
    };
    if (look) follow(&look->object());
    follow(camera);
    if (cameraControl)
        if (float* t = fieldPtr<float>(*cameraControl, "movingTime", core::FieldKind::Float)) *t = now(world);
    return true;
}

// ---- WeaponUnit --------------------------------------------------------------------

WeaponRack* WeaponUnit::rack() {
    if (!rack_) rack_ = findUp<WeaponRack>(&object());
    return rack_.get();
}

void WeaponUnit::updateReload() {
    if (!reloading || now(world()) + 1e-6f < reloadEnd_) return;
    int32_t n = std::max(0, std::min(magazineSize - roundsLeft, ammo));
    roundsLeft += n;
    ammo -= n;
    reloading = false;
}

void WeaponUnit::Reload() {
    if (isMelee || reloading || roundsLeft >= magazineSize || ammo <= 0) return;
    reloading = true;
    reloadEnd_ = now(world()) + std::max(0.0f, reloadTime);
    updateReload();
}

bool WeaponUnit::Fire() {
    float t = now(world());
    updateReload();
    if (reloading || (!isMelee && roundsLeft <= 0) || t + 1e-6f < nextFire_) return false;
    // A shot after the trigger came up starts a new burst.
    if (lastShot_ <= releaseTime) lastFireStart = t;
    lastShot_ = t;
    nextFire_ = t + std::max(0.0f, fireInterval);
    ++shotsFired;
    if (!isMelee) --roundsLeft;

    WeaponRack* r = rack();
    SceneObject* eye = (r && r->cameraObj) ? r->cameraObj.get() : &object();
    math::Quat aim = eye->transform().rotation();
    Vec3 dir = math::forward(aim);
    if (!isMelee && spread > 0) {
        // Uniform over the cone's disc: `spread` is its half-angle.
        float off = spread * std::sqrt(core::random().value());
        float around = core::random().range(0.0f, 360.0f);
        dir = aim * (math::angleAxis(around, math::kForward) * (math::angleAxis(off, math::kRight) * math::kForward));
    }
    float reach = isMelee ? std::min(range, kMeleeReach) : range;
    SceneObject* shooter = (r && r->vitals) ? &r->vitals->object() : nullptr;
    if (physics::PhysicsWorld* phys = physics::physicsWorld(); phys && reach > 0) {
        phys->raycastAll(eye->transform().position(), dir, reach, hits_, maskOf(hitMask), physics::TriggerHits::Ignore);
        SceneObject* rig = eye->parent();
        for (const physics::RaycastHit& h : hits_) {
            SceneObject* o = &h.collider->object();
            // The shooter's own body, rig and weapons do not stop its shots.
            if (isUnder(o, shooter) || isUnder(o, rig) || (r && isUnder(o, &r->object()))) continue;
            if (DamageReceiver* d = findUp<DamageReceiver>(o)) d->ApplyDamage(damage, shooter);
            break;
        }
    }
    if (r && r->look) r->look->AddRecoil(recoilPitch, recoilYaw * core::random().range(-1.0f, 1.0f));
    return true;
}

void WeaponUnit::describe(core::ClassInfo<WeaponUnit>& c) {
    using C = WeaponUnit;
    c.field("weaponIndex", &C::weaponIndex)
        .field("displayName", &C::displayName)
        .field("owned", &C::owned)
        .field("magazineSize", &C::magazineSize)
        .field("roundsLeft", &C::roundsLeft)
        .field("ammo", &C::ammo)
        .field("reloadTime", &C::reloadTime)
        .field("fireInterval", &C::fireInterval)
        .field("damage", &C::damage)
        .field("range", &C::range)
        .field("spread", &C::spread)
        .field("automatic", &C::automatic)
        .field("silentShots", &C::silentShots)
        .field("fpViewWhenAiming", &C::fpViewWhenAiming)
        .field("isMelee", &C::isMelee)
        .field("readyTime", &C::readyTime)
        .field("meleeSwingDelay", &C::meleeSwingDelay)
        .field("releaseTime", &C::releaseTime)
        .field("lastFireStart", &C::lastFireStart)
        .field("recoilPitch", &C::recoilPitch)
        .field("recoilYaw", &C::recoilYaw)
        .field("hitMask", &C::hitMask)
        .field("reloading", &C::reloading)
        .field("shotsFired", &C::shotsFired)
        .method("Fire", &C::Fire)
        .method("Reload", &C::Reload);
}

// ---- WeaponRack --------------------------------------------------------------------

int32_t WeaponRack::currentIndex() const {
    const WeaponUnit* cur = currentWeapon.get();
    if (!cur) return -1;
    for (size_t i = 0; i < weapons.size(); ++i)
        if (weapons[i].get() == cur) return static_cast<int32_t>(i);
    return -1;
}

void WeaponRack::showCurrent() {
    const WeaponUnit* cur = currentWeapon.get();
    for (auto& w : weapons)
        if (WeaponUnit* u = w.get(); u && &u->object() != &object()) u->object().setActive(u == cur);
}

void WeaponRack::switchTo(int32_t index) {
    WeaponUnit* next = weapons[static_cast<size_t>(index)].get();
    if (WeaponUnit* old = currentWeapon.get(); old && old != next) old->reloading = false; // a switch drops the reload
    if (currentWeapon.get() != next) {
        currentWeapon = next;
        lastSwitchTime = now(world());
    }
    showCurrent();
}

void WeaponRack::SelectWeapon(int32_t index) {
    if (!checkIndex(index, weapons.size(), "weapons")) return;
    WeaponUnit* w = weapons[static_cast<size_t>(index)].get();
    if (!w || !w->owned || w == currentWeapon.get()) return;
    switchTo(index);
}

void WeaponRack::NextWeapon() {
    int32_t n = static_cast<int32_t>(weapons.size());
    int32_t from = currentIndex();
    for (int32_t k = 1; k <= n; ++k) {
        int32_t i = ((from < 0 ? -1 : from) + k) % n;
        if (i < 0) i += n;
        if (i == from) break;
        if (WeaponUnit* w = weapons[static_cast<size_t>(i)].get(); w && w->owned) {
            switchTo(i);
            return;
        }
    }
}

void WeaponRack::GiveWeapon(int32_t index) {
    if (!checkIndex(index, weapons.size(), "weapons")) return;
    WeaponUnit* w = weapons[static_cast<size_t>(index)].get();
    if (!w) {
        reportMissing("weapons[" + std::to_string(index) + "]");
        return;
    }
    w->owned = true;
    const WeaponUnit* cur = currentWeapon.get();
    if (!cur || !cur->owned) switchTo(index);
}

void WeaponRack::KeepOnly(int32_t index, int32_t rounds) {
    if (!checkIndex(index, weapons.size(), "weapons")) return;
    WeaponUnit* keep = weapons[static_cast<size_t>(index)].get();
    if (!keep) {
        reportMissing("weapons[" + std::to_string(index) + "]");
        return;
    }
    for (auto& w : weapons)
        if (WeaponUnit* u = w.get(); u && u != keep) u->owned = false;
    keep->owned = true;
    keep->reloading = false;
    keep->roundsLeft = std::max(0, rounds);
    switchTo(index);
}

void WeaponRack::onBegin() {
    if (!cameraObj) cameraObj = findTagged(world(), "MainCamera");
    if (!input) input = world().findComponent<InputState>();
    if (!vitals) {
        auto all = world().findComponents<PlayerVitals>();
        for (auto* v : all)
            if (v->weaponObj.get() == &object()) vitals = v;
        if (!vitals && !all.empty()) vitals = all.front();
    }
    if (!look && cameraObj) look = findUp<LookController>(cameraObj.get());
    if (!look) look = world().findComponent<LookController>();
    if (weapons.empty()) {
        // No list in the data: the weapons below this object, in tree order.
        std::vector<WeaponUnit*> found;
        object().getComponentsInChildren(found, true);
        for (auto* w : found)
            weapons.emplace_back(w);
    }
    const WeaponUnit* cur = currentWeapon.get();
    if (!cur || !cur->owned) {
        currentWeapon = nullptr;
        for (auto& w : weapons)
            if (w && w->owned) {
                currentWeapon = w;
                break;
            }
    }
    showCurrent();
}

void WeaponRack::onTick() {
    if (paused(world())) return;
    InputState* in = input.get();
    if (PlayerVitals* v = vitals.get()) v->zoomed = in && in->aimHeld && !v->dead;
    if (!in) return;
    float t = now(world());
    // Number keys beyond the list or for weapons not owned are ordinary presses.
    if (in->selectWeapon >= 0 && in->selectWeapon < static_cast<int32_t>(weapons.size()))
        SelectWeapon(in->selectWeapon);
    if (in->weaponNextPressed) NextWeapon();

    // The off-hand throw: the grenade leaves the hand a third of the way in.
    if (in->grenadeHeld && !prevGrenade_ && !offhandThrowing && grenades > 0 && !(vitals && vitals->dead)) {
        offhandThrowing = true;
        released_ = false;
        throwStart_ = t;
    }
    prevGrenade_ = in->grenadeHeld;
    if (offhandThrowing) {
        if (!released_ && t >= throwStart_ + throwTime / 3) {
            released_ = true;
            throwGrenade();
        }
        if (t >= throwStart_ + throwTime) offhandThrowing = false;
    }

    if (WeaponUnit* w = currentWeapon.get()) {
        w->updateReload();
        if (in->reloadPressed) w->Reload();
        bool ready = t + 1e-6f >= lastSwitchTime + w->readyTime;
        bool trigger = w->automatic ? in->fireHeld : in->firePressed;
        bool alive = !(vitals && vitals->dead);
        if (ready && trigger && alive && !offhandThrowing) w->Fire();
        if (!w->isMelee && w->roundsLeft <= 0) w->Reload();
        if (prevFire_ && !in->fireHeld) w->releaseTime = t;
    }
    prevFire_ = in->fireHeld;
}

void WeaponRack::throwGrenade() {
    core::SceneObject* cam = cameraObj.get();
    if (!cam) {
        reportMissing("cameraObj (the grenade is thrown from the camera)");
        return;
    }
    --grenades;
    core::Transform& view = cam->transform();
    core::SceneObject* g = world().createObject("Grenade", nullptr, false);
    g->transform().setPosition(view.position() + view.forward() * 0.6f - view.up() * 0.1f);
    g->transform().setLocalScale(math::Vec3(0.16f));
    auto* mr = g->addComponent<render::MeshRenderer>();
    mr->mesh = "sphere";
    mr->materials = {"gun_metal"};
    g->addComponent<physics::SphereCollider>()->radius = 0.5f; // scaled with the object: 8 cm
    auto* body = g->addComponent<physics::Rigidbody>();
    body->mass = 0.4f;
    auto* grenade = g->addComponent<Grenade>();
    grenade->thrower = vitals ? &vitals->object() : nullptr;
    world().awaken(*g);
    body->setVelocity(view.forward() * grenadeSpeed + math::kUp * 2.5f);
    // The thrower's own capsule must not swat its grenade away.
    if (vitals)
        if (auto* own = vitals->object().getComponent<physics::Collider>())
            if (auto* phys = physics::physicsWorld())
                phys->ignoreCollision(*own, *g->getComponent<physics::SphereCollider>());
}

void WeaponRack::describe(core::ClassInfo<WeaponRack>& c) {
    using C = WeaponRack;
    c.field("grenades", &C::grenades)
        .field("throwTime", &C::throwTime)
        .field("grenadeSpeed", &C::grenadeSpeed)
        .field("weapons", &C::weapons)
        .field("currentWeapon", &C::currentWeapon)
        .field("lastSwitchTime", &C::lastSwitchTime)
        .field("offhandThrowing", &C::offhandThrowing)
        .field("cameraObj", &C::cameraObj)
        .field("input", &C::input)
        .field("vitals", &C::vitals)
        .field("look", &C::look)
        .method("GiveWeapon", &C::GiveWeapon)
        .method("KeepOnly", &C::KeepOnly)
        .method("SelectWeapon", &C::SelectWeapon)
        .method("NextWeapon", &C::NextWeapon);
}

// ---- Grenade ----------------------------------------------------------------------------

void Grenade::onBegin() { explodeAt_ = now(world()) + fuse; }

void Grenade::onTick() {
    if (exploded_) {
        // Gone once the bang has played out.
        auto* src = object().getComponent<audio::AudioSource>();
        if (!src || !src->isPlaying()) world().destroy(object());
        return;
    }
    if (paused(world()) || now(world()) < explodeAt_) return;
    exploded_ = true;
    math::Vec3 centre = transform().position();
    std::vector<core::Collider*> near;
    if (auto* phys = physics::physicsWorld())
        phys->overlapSphere(centre, radius, near, -1, physics::TriggerHits::Ignore);
    // Each receiver once, however many colliders it has.
    std::vector<core::Object*> hurt;
    for (core::Collider* c : near) {
        for (core::SceneObject* o = &c->object(); o; o = o->parent()) {
            auto* dr = o->getComponent<DamageReceiver>();
            auto* pv = o->getComponent<PlayerVitals>();
            core::Object* who = dr ? static_cast<core::Object*>(dr) : static_cast<core::Object*>(pv);
            if (!who) continue;
            if (std::find(hurt.begin(), hurt.end(), who) == hurt.end()) {
                hurt.push_back(who);
                float d = math::distance(centre, o->transform().position());
                float amount = damage * std::clamp(1.0f - d / radius, 0.1f, 1.0f);
                if (dr)
                    dr->ApplyDamage(amount, thrower.get());
                else
                    pv->ApplyDamage(amount);
            }
            break;
        }
    }
    if (auto* mr = object().getComponent<render::MeshRenderer>()) mr->setEnabled(false);
    if (auto* body = object().getComponent<physics::Rigidbody>()) body->setKinematic(true);
    object().addComponent<audio::AudioSource>()->PlayOneShot("explosion");
}

void Grenade::describe(core::ClassInfo<Grenade>& c) {
    c.field("fuse", &Grenade::fuse).field("radius", &Grenade::radius).field("damage", &Grenade::damage);
}

// ---- Registration ------------------------------------------------------------------

void registerClasses(core::Registry& r) {
    if (r.find("PlayerMotor")) return;
    r.add<InputState>("InputState");
    r.add<PlayerMotor>("PlayerMotor");
    r.add<PlayerVitals>("PlayerVitals");
    r.add<LookController>("LookController");
    r.add<AimDownSights>("AimDownSights");
    r.add<WeaponSway>("WeaponSway");
    r.add<ViewAnimRig>("ViewAnimRig");
    r.add<OriginShifter>("OriginShifter");
    r.add<WeaponUnit>("WeaponUnit");
    r.add<WeaponRack>("WeaponRack");
    r.add<PlayerBody>("PlayerBody");
    r.add<DamageReceiver>("DamageReceiver");
    r.add<WaterVolume>("WaterVolume");
    r.add<TeleportPoint>("TeleportPoint");
    r.add<Grenade>("Grenade");
}

} // namespace rl::shooter
