// core/scene_object: scene objects, transforms, components and behaviours.
//
// A `SceneObject` has a name, a tag, a layer (0..31), an active flag, a
// parent and children, a `Transform` and components. It is active in the
// scene when its own flag and every ancestor's are set. A `Behaviour` is a
// component with an enabled flag and lifecycle hooks; the order in which the
// frame loop calls them is written down in docs/lifecycle.md.
//
// Index
//   Transform     local position, rotation, scale; world values; the world stamp
//   Component     the base of everything attached to an object
//   Behaviour     enabled flag, lifecycle hooks, routines, delayed calls,
//                 scene-data reference checks
//   SceneObject   name, tag, layer, activity, parent and children, components
//
// Positions are in metres, angles in degrees, scaled time in seconds.
#pragma once

#include "platform/core/object.h"
#include "platform/core/routine.h"
#include "platform/math/math.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rl::core {

class SceneObject;
class World;
class Collider;

// ---- Transform ---------------------------------------------------------------------

// Position, rotation and scale relative to the parent; world values derived.
class Transform {
public:
    // The transform of `owner`; it lives exactly as long as its object.
    explicit Transform(SceneObject& owner) : owner_(owner) {}

    // The object this transform places.
    SceneObject& object() const { return owner_; }
    // The parent object's transform, or null for a root.
    Transform* parent() const;

    // Position relative to the parent, metres.
    math::Vec3 localPosition() const { return localPosition_; }
    // Rotation relative to the parent (unit quaternion).
    math::Quat localRotation() const { return localRotation_; }
    // Scale relative to the parent, per axis.
    math::Vec3 localScale() const { return localScale_; }
    // Sets the position relative to the parent, metres.
    void setLocalPosition(math::Vec3 p) {
        localPosition_ = p;
        touch();
    }
    // Sets the rotation relative to the parent (a unit quaternion).
    void setLocalRotation(math::Quat q) {
        localRotation_ = q;
        touch();
    }
    // Sets the scale relative to the parent, per axis.
    void setLocalScale(math::Vec3 s) {
        localScale_ = s;
        touch();
    }
    // Local Euler angles in degrees, each in [0, 360).
    math::Vec3 localEulerAngles() const { return math::eulerAngles(localRotation_); }
    // Sets the local rotation from Euler angles in degrees (z, then x, then y).
    void setLocalEulerAngles(math::Vec3 degrees) { setLocalRotation(math::euler(degrees)); }

    // A stamp that changes whenever the world placement may have changed: a
    // set on this transform or an ancestor, or a new parent. Never 0, so a
    // kept 0 always reads as "changed". Consumers that cache world data
    // (collider sync, the renderer) compare it with the stamp they kept.
    uint64_t worldVersion() const { return worldVersion_; }

    // World position, metres.
    math::Vec3 position() const;
    // World rotation (unit quaternion).
    math::Quat rotation() const;
    // World scale, per axis; approximate under rotated, non-uniform parents.
    math::Vec3 lossyScale() const;
    // Moves to world position `p` (metres), keeping the parent.
    void setPosition(math::Vec3 p);
    // Turns to world rotation `q`, keeping the parent.
    void setRotation(math::Quat q);
    // World Euler angles in degrees, each in [0, 360).
    math::Vec3 eulerAngles() const { return math::eulerAngles(rotation()); }
    // Sets the world rotation from Euler angles in degrees.
    void setEulerAngles(math::Vec3 degrees) { setRotation(math::euler(degrees)); }

    // World +z of this transform (unit length).
    math::Vec3 forward() const { return math::forward(rotation()); }
    // World +x of this transform (unit length).
    math::Vec3 right() const { return math::right(rotation()); }
    // World +y of this transform (unit length).
    math::Vec3 up() const { return math::up(rotation()); }

    // Local space to world space, scale included.
    math::Mat4 localToWorld() const;
    // World space to local space (the inverse of localToWorld).
    math::Mat4 worldToLocal() const;
    // A point in local space (metres) to world space.
    math::Vec3 transformPoint(math::Vec3 local) const;
    // A point in world space (metres) to local space.
    math::Vec3 inverseTransformPoint(math::Vec3 world) const;
    // A direction from local to world space: rotation only, length kept.
    math::Vec3 transformDirection(math::Vec3 local) const;
    // A direction from world to local space: rotation only, length kept.
    math::Vec3 inverseTransformDirection(math::Vec3 world) const;

    // Moves by `worldDelta` metres in world space.
    void translate(math::Vec3 worldDelta) { setPosition(position() + worldDelta); }
    // Rotates so that forward points at `target` (world), keeping `up` as up.
    void lookAt(math::Vec3 target, math::Vec3 up = math::kUp);

private:
    friend class SceneObject;
    // New stamps for this transform and everything below it.
    void touch();

    SceneObject& owner_;
    uint64_t worldVersion_ = nextVersion();
    math::Vec3 localPosition_{0.0f};
    math::Quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    math::Vec3 localScale_{1.0f};

    static uint64_t nextVersion();
};

// ---- Component ---------------------------------------------------------------------

class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    // The object this component sits on; only valid once it is added.
    SceneObject& object() const { return *object_; }
    // The transform of its object.
    Transform& transform() const;
    // The world its object lives in.
    World& world() const;
    // "Type on 'path/of/object'", for error messages.
    std::string describeSelf() const;

    // The registered type name of this component ("GameManager").
    std::string_view typeName() const;

protected:
    // Called once the component sits on its object (before any hook).
    virtual void onAttached() {}

protected:
    SceneObject* object_ = nullptr;

private:
    friend class SceneObject;
};

// ---- Behaviour ---------------------------------------------------------------------

class Behaviour : public Component {
public:
    Behaviour() = default;
    // Ends its routines; pending delayed calls read it as gone.
    ~Behaviour() override;

    // The behaviour's own switch (its object may still be inactive).
    bool enabled() const { return enabled_; }
    // Switches the behaviour; runs onActivate or onDeactivate when that
    // changes whether it is active. Routines go on while it is disabled.
    void setEnabled(bool enabled);
    // Enabled, created and its object active in the scene.
    bool isActiveAndEnabled() const;

    // Lifecycle hooks, empty by default; the full order is in docs/lifecycle.md.
    virtual void onCreate() {}                     // once, right before the first onActivate
    virtual void onActivate() {}                   // each time it becomes active
    virtual void onDeactivate() {}                 // each time it stops being active (also on destruction)
    virtual void onBegin() {}                      // once, before its first onTick
    virtual void onTick() {}                       // every frame while active
    virtual void onLateTick() {}                   // every frame, after every onTick, routine and delayed call
    virtual void onDestroy() {}                    // once, when its object goes, if it was created
    virtual void onVolumeEnter(Collider& other) {} // `other` began to overlap a trigger volume
    virtual void onVolumeStay(Collider& other) {}  // `other` still overlaps, once per physics step
    virtual void onVolumeLeave(Collider& other) {} // `other` stopped overlapping
    virtual void onDebugDraw() {}                  // the window client's debug-shape pass

    // Timed routines owned by this behaviour. The routine runs at once until
    // its first wait. A behaviour that is not active in the scene cannot start
    // one (logged as an error; the handle reads as finished).
    RoutineHandle startRoutine(Routine routine);
    // Ends every routine of this behaviour; their frames are destroyed.
    void stopAllRoutines();
    // For `co_await`: resumes once `scaledSeconds` of scaled time have passed
    // (negative counts as 0; 0 resumes next frame).
    static WaitSeconds wait(float scaledSeconds) { return WaitSeconds{scaledSeconds}; }
    // For `co_await`: resumes in the next frame.
    static WaitNextFrame nextFrame() { return {}; }

    // Runs the registered method `method` of this behaviour once, `scaledSeconds`
    // from now. Scheduling a name twice runs it twice. An unknown name is logged.
    void invoke(std::string_view method, float scaledSeconds);
    // Drops this behaviour's pending delayed calls of `method`; returns how many.
    size_t cancelInvoke(std::string_view method);

    // Logs one error naming this behaviour and `field` (once per field) when
    // `ref` is not set; returns the object or null. For scene-data references.
    template <class T> T* need(const Ref<T>& ref, std::string_view field) const {
        if (T* p = ref.get()) return p;
        reportMissing(field);
        return nullptr;
    }
    // Sets the object `ref` refers to active or inactive; when `ref` is not
    // set, logs one error naming this behaviour and `field` (once per field)
    // instead. Returns whether the reference was set.
    bool setActive(const Ref<SceneObject>& ref, std::string_view field, bool active) const;
    // Logs one error naming this behaviour and `field` (once per field) when
    // `index` is outside [0, size); returns whether it is inside.
    bool checkIndex(long long index, size_t size, std::string_view field) const;
    // Logs, once per `field`, that the scene-data field refers to nothing.
    void reportMissing(std::string_view field) const;

private:
    friend class World;
    friend class SceneObject;
    bool enabled_ = true;
    bool created_ = false;
    bool begun_ = false;
    bool activated_ = false; // onActivate ran and onDeactivate not since
    bool ticker_ = false;    // listed in the world's frame passes
    size_t worldSlot_ = SIZE_MAX;
    // Started routines, in start order; the ended ones are dropped now and then.
    std::vector<std::shared_ptr<RoutineEntry>> routines_;
    size_t routinesPruneAt_ = 8;
    mutable std::vector<std::string> reported_;
};

// ---- SceneObject -------------------------------------------------------------------

class SceneObject : public Object {
public:
    // Objects are made by World::createObject/createDetached, not directly.
    SceneObject(World& world, std::string name);
    // Children first, then components in reverse order of addition; no hooks.
    ~SceneObject() override;

    std::string name;
    std::string tag = "Untagged";
    int layer = 0; // 0..31

    // Its placement; lives as long as the object.
    Transform& transform() { return transform_; }
    // Its placement, read-only.
    const Transform& transform() const { return transform_; }
    // The world it belongs to.
    World& world() const { return world_; }

    // Its own active flag.
    bool activeSelf() const { return activeSelf_; }
    // Its own flag and every ancestor's.
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Runs onCreate/onActivate or onDeactivate on the behaviours whose
    // activity changes, and ends the routines of those that stop.
    void setActive(bool active);

    // The parent, or null for a root.
    SceneObject* parent() const { return parent_; }
    // The children in scene order; valid until the tree next changes.
    const std::vector<std::unique_ptr<SceneObject>>& children() const {
        if (childHoles_) compactChildren();
        return children_;
    }
    // Moves this object under `parent` (null: to the scene root), keeping its
    // local values.
    void setParent(SceneObject* parent);
    // The child at a "/"-separated path below this object, or null.
    SceneObject* findChild(std::string_view path) const;
    // "Root/Child/Leaf".
    std::string path() const;
    // The topmost ancestor (itself for a root).
    SceneObject* root();

    // Adds a component; on an awake, active object a behaviour gets onCreate
    // and onActivate at once.
    template <class T, class... Args> T* addComponent(Args&&... args) {
        return static_cast<T*>(addComponent(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    // Adds `component` (not null); same hooks as above. Returns it.
    Component* addComponent(std::unique_ptr<Component> component);
    // The first component of type T on this object, active or not, or null.
    template <class T> T* getComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    // The first T on this object or below (depth first), active objects only.
    template <class T> T* getComponentInChildren() const {
        if (!activeInHierarchy_) return nullptr;
        if (auto* t = getComponent<T>()) return t;
        for (auto& ch : children())
            if (auto* t = ch->getComponentInChildren<T>()) return t;
        return nullptr;
    }
    // Appends every T on this object and below (depth first), active objects
    // only unless `includeInactive`.
    template <class T> void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_) return;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (auto& ch : children())
            ch->getComponentsInChildren(out, includeInactive);
    }
    // Its components in order of addition.
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Keeps this object's root across scene loads.
    void markPersistent();
    // Whether its root is kept across scene loads.
    bool persistent() const;

    // True once the lifecycle has started for it (see World::awaken).
    bool awake() const { return awake_; }
    // True once destruction is requested; it goes at the end of the frame.
    bool destroyPending() const { return destroyPending_; }

private:
    friend class World;
    void refreshActive(bool parentActive, std::vector<SceneObject*>& changed);
    void updateActivity();
    void compactChildren() const;

    World& world_;
    Transform transform_;
    SceneObject* parent_ = nullptr;
    // Scene order. Removal leaves an empty slot, filled in by the next read,
    // so destroying many siblings costs one pass instead of one shift each.
    mutable std::vector<std::unique_ptr<SceneObject>> children_;
    mutable bool childHoles_ = false;
    size_t siblingIndex_ = 0; // place in the parent's children (or the roots), holes counted
    std::vector<std::unique_ptr<Component>> components_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool awake_ = false;
    bool persistent_ = false;
    bool destroyPending_ = false;
};

// Inline: the frame passes ask it of every active behaviour, twice a frame.
inline bool Behaviour::isActiveAndEnabled() const { return enabled_ && created_ && object_->activeInHierarchy(); }

} // namespace rl::core
