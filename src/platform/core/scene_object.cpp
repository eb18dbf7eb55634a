/*
 * Implements the scene tree: objects own their children and components, and world transforms,
 * activity and component lifetime follow from that ownership. World-space values are worked out on
 * demand by walking up the parents, while changes such as a move or an activity switch are pushed
 * down to the children. Activity is updated in two passes: flags are settled for the whole subtree
 * first, then the hooks run through the world. Behaviours reach routines and delayed calls through
 * the world of their object, so they need to be attached before using them.
 */
#include "platform/core/scene_object.h"

#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

#include <algorithm>
#include <atomic>

namespace rl::core {

// ---- Transform ---------------------------------------------------------------

Transform* Transform::parent() const {
    SceneObject* p = owner_.parent();
    return p ? &p->transform() : nullptr;
}

math::Vec3 Transform::position() const {
    const Transform* p = parent();
    return p ? p->transformPoint(localPosition_) : localPosition_;
}

// Parent rotation goes on the left, so the local rotation applies first. Normalizing at each level
// stops rounding errors from building up in deep trees.
math::Quat Transform::rotation() const {
    const Transform* p = parent();
    return p ? glm::normalize(p->rotation() * localRotation_) : localRotation_;
}

// Multiplies scales per axis and ignores rotation: parent (2,1,1) and child (3,1,1) give (6,1,1).
// Skew from a rotated child under an unevenly scaled parent is not represented.
math::Vec3 Transform::lossyScale() const {
    const Transform* p = parent();
    return p ? p->lossyScale() * localScale_ : localScale_;
}

// Stores the world point in the parent's space. With an unrotated, unscaled parent at x = 10,
// setting x = 12 stores a local x of 2.
void Transform::setPosition(math::Vec3 p) {
    const Transform* par = parent();
    localPosition_ = par ? par->inverseTransformPoint(p) : p;
    touch();
}

void Transform::setRotation(math::Quat q) {
    const Transform* par = parent();
    localRotation_ = par ? glm::normalize(math::inverse(par->rotation()) * q) : q;
    touch();
}

uint64_t Transform::nextVersion() {
    // Atomic only so that objects built off the main thread get unique stamps.
    static std::atomic<uint64_t> counter{0};
    // fetch_add returns the old value, so the first stamp is 1 and 0 is never handed out.
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Descendants are stamped too, because their world placement depends on this transform even though
// their local values stay the same.
void Transform::touch() {
    worldVersion_ = nextVersion();
    for (auto& child : owner_.children())
        child->transform().touch();
}

math::Mat4 Transform::localToWorld() const {
    math::Mat4 local = math::trs(localPosition_, localRotation_, localScale_);
    const Transform* p = parent();
    return p ? p->localToWorld() * local : local;
}

math::Mat4 Transform::worldToLocal() const { return glm::inverse(localToWorld()); }

// The w of 1 makes the translation apply; transformDirection uses the rotation alone, so it
// ignores position and scale.
math::Vec3 Transform::transformPoint(math::Vec3 local) const {
    return math::Vec3(localToWorld() * math::Vec4(local, 1.0f));
}

math::Vec3 Transform::inverseTransformPoint(math::Vec3 world) const {
    return math::Vec3(worldToLocal() * math::Vec4(world, 1.0f));
}

math::Vec3 Transform::transformDirection(math::Vec3 local) const { return rotation() * local; }

math::Vec3 Transform::inverseTransformDirection(math::Vec3 world) const { return math::inverse(rotation()) * world; }

void Transform::lookAt(math::Vec3 target, math::Vec3 up) {
    math::Vec3 dir = target - position();
    // A target at the object's own position gives no direction, so the rotation is left as it is.
    if (math::magnitude(dir) < 1e-6f) return;
    setRotation(math::lookRotation(dir, up));
}

// ---- Component ----------------------------------------------------------------

Component::~Component() = default;

Transform& Component::transform() const { return object_->transform(); }

World& Component::world() const { return object_->world(); }

std::string_view Component::typeName() const {
    if (const auto* info = core::registry().of(*this)) return info->name();
    return "component";
}

std::string Component::describeSelf() const {
    return std::string(typeName()) + " on '" + (object_ ? object_->path() : std::string("?")) + "'";
}

// ---- Behaviour ----------------------------------------------------------------

Behaviour::~Behaviour() {
    // object_ is null for a behaviour never added to an object, and worldSlot_ is SIZE_MAX while
    // it is not registered.
    if (object_) object_->world().stopRoutines(*this);
    if (worldSlot_ != SIZE_MAX && object_) object_->world().unregisterBehaviour(*this);
}

void Behaviour::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Before creation or under an inactive object only the flag changes; no hook runs here.
    if (!created_ || !object_->activeInHierarchy()) return;
    if (enabled)
        world().noteActivity(*this);
    else if (ticker_)
        world().tickersStale_ = true;
    if (enabled) {
        // activated_ keeps the hooks paired. It is set before the hook runs, so a nested
        // setEnabled call inside the hook sees the new state.
        if (!activated_) {
            activated_ = true;
            onActivate();
        }
    } else if (activated_) {
        activated_ = false;
        onDeactivate();
    }
}

RoutineHandle Behaviour::startRoutine(Routine routine) { return world().startRoutine(*this, std::move(routine)); }

void Behaviour::stopAllRoutines() { world().stopRoutines(*this); }

void Behaviour::invoke(std::string_view method, float scaledSeconds) { world().invoke(*this, method, scaledSeconds); }

size_t Behaviour::cancelInvoke(std::string_view method) { return world().cancelInvoke(*this, method); }

void Behaviour::reportMissing(std::string_view field) const {
    if (std::find(reported_.begin(), reported_.end(), field) != reported_.end()) return;
    reported_.emplace_back(field);
    log::error(describeSelf() + ": field '" + std::string(field) + "' refers to nothing; statement skipped");
}

bool Behaviour::setActive(const Ref<SceneObject>& ref, std::string_view field, bool active) const {
    SceneObject* o = need(ref, field);
    if (o) o->setActive(active);
    return o != nullptr;
}

bool Behaviour::checkIndex(long long index, size_t size, std::string_view field) const {
    if (index >= 0 && static_cast<size_t>(index) < size) return true;
    // The key includes the index, so each bad index is logged once per behaviour. With 3 entries,
    // index 3 of "items" is remembered as "items#3"; later calls still return false, but silently.
    std::string key = std::string(field) + "#" + std::to_string(index);
    if (std::find(reported_.begin(), reported_.end(), key) == reported_.end()) {
        reported_.push_back(key);
        log::error(describeSelf() + ": index " + std::to_string(index) + " is outside '" + std::string(field) + "' (" +
                   std::to_string(size) + " entries); statement skipped");
    }
    return false;
}

// ---- SceneObject --------------------------------------------------------------

SceneObject::SceneObject(World& world, std::string objectName)
    : name(std::move(objectName)), world_(world), transform_(*this) {}

SceneObject::~SceneObject() {
    // Children first, then components in reverse order of addition.
    children_.clear();
    // Emptying the lists here, while the object's members are still alive, matters because
    // ~Behaviour reaches the world through object_. A vector's own destructor promises no order.
    while (!components_.empty())
        components_.pop_back();
}

// Only updates flags and collects the changed objects, parents before children; updateActivity
// runs the hooks afterwards.
void SceneObject::refreshActive(bool parentActive, std::vector<SceneObject*>& changed) {
    bool now = parentActive && activeSelf_;
    if (now != activeInHierarchy_) {
        activeInHierarchy_ = now;
        changed.push_back(this);
        // Behaviours already created are active from here on, whatever the
        // hooks below do; the frame passes must know at once.
        if (!now)
            world_.tickersStale_ = true;
        else
            for (auto& c : components_)
                if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && b->created_) world_.noteActivity(*b);
    }
    for (auto& c : children())
        c->refreshActive(now, changed);
}

// Closes null slots and renumbers: [A, null, B] becomes [A, B], and B's siblingIndex_ is 1.
void SceneObject::compactChildren() const {
    std::erase(children_, nullptr);
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->siblingIndex_ = i;
    childHoles_ = false;
}

// Recomputes activity below this object and runs the hooks of the
// behaviours whose activity changed.
void SceneObject::updateActivity() {
    std::vector<SceneObject*> changed;
    refreshActive(parent_ ? parent_->activeInHierarchy_ : true, changed);
    // Before the object is awake the flags are updated but no hooks run.
    if (!awake_) return;
    // Hooks may change the tree; re-check each object before calling its hooks.
    std::vector<Ref<SceneObject>> refs(changed.begin(), changed.end());
    for (auto& r : refs) {
        SceneObject* o = r.get();
        if (!o) continue;
        // Indexing with a fresh size on each pass copes with a hook adding components, which could
        // invalidate iterators.
        for (size_t i = 0; i < o->components_.size(); ++i) {
            auto* b = dynamic_cast<Behaviour*>(o->components_[i].get());
            if (!b) continue;
            if (o->activeInHierarchy_)
                world_.activateBehaviour(*b);
            else
                world_.deactivateBehaviour(*b);
        }
    }
}

void SceneObject::setActive(bool active) {
    if (active == activeSelf_) return;
    activeSelf_ = active;
    updateActivity();
}

void SceneObject::setParent(SceneObject* newParent) {
    if (newParent == parent_) return;
    // Walking up from the new parent finds a cycle before anything is detached, so a refused move
    // changes nothing.
    for (SceneObject* p = newParent; p; p = p->parent_)
        if (p == this) {
            log::error("cannot move '" + path() + "' under its own child");
            return;
        }
    std::unique_ptr<SceneObject> self = world_.detach(*this);
    // The local transform is kept, so the object may move in the world. The parent must be set
    // before touch() and updateActivity(), as activity is read from it.
    parent_ = newParent;
    auto& list = newParent ? newParent->children_ : world_.roots_;
    siblingIndex_ = list.size();
    list.push_back(std::move(self));
    transform_.touch();
    updateActivity();
}

// Empty parts and "." are skipped, so an empty path returns this object. "A/../B" enters A, comes
// back and finds B. Among children with equal names the first wins, and ".." above a root gives
// null.
SceneObject* SceneObject::findChild(std::string_view p) const {
    const SceneObject* cur = this;
    while (!p.empty()) {
        size_t slash = p.find('/');
        std::string_view part = p.substr(0, slash);
        p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            cur = cur->parent_;
            if (!cur) return nullptr;
            continue;
        }
        const SceneObject* next = nullptr;
        for (auto& c : cur->children())
            if (c->name == part) {
                next = c.get();
                break;
            }
        if (!next) return nullptr;
        cur = next;
    }
    return const_cast<SceneObject*>(cur);
}

std::string SceneObject::path() const { return parent_ ? parent_->path() + "/" + name : name; }

SceneObject* SceneObject::root() {
    SceneObject* r = this;
    while (r->parent_)
        r = r->parent_;
    return r;
}

Component* SceneObject::addComponent(std::unique_ptr<Component> component) {
    Component* c = component.get();
    // The owner is set before onAttached so the hook can reach its object, and a behaviour is
    // registered before it is activated.
    c->object_ = this;
    components_.push_back(std::move(component));
    c->onAttached();
    if (auto* b = dynamic_cast<Behaviour*>(c)) {
        world_.registerBehaviour(*b);
        if (awake_ && activeInHierarchy_) world_.activateBehaviour(*b);
    }
    return c;
}

// The mark is kept on the root, so it covers the whole tree, and an object moved under another
// root follows that root's mark.
void SceneObject::markPersistent() { root()->persistent_ = true; }

bool SceneObject::persistent() const {
    const SceneObject* r = this;
    while (r->parent_)
        r = r->parent_;
    return r->persistent_;
}

} // namespace rl::core
