// core/scene_object: scene objects, transforms, components and behaviours.
//
// A `SceneObject` has a name, a tag, a layer (0..31), an active flag, a
// parent and children, a `Transform` and components. It is active in the
// scene when its own flag and every ancestor's are set. A `Behaviour` is a
// component with an enabled flag and lifecycle hooks; the order in which the
// frame loop calls them is written down in docs/lifecycle.md.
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

// Position, rotation and scale relative to the parent; world values derived.
class Transform {
public:
    explicit Transform(SceneObject& owner) : owner_(owner) {}

    SceneObject& object() const { return owner_; }
    Transform* parent() const;

    math::Vec3 localPosition() const { return localPosition_; }
    math::Quat localRotation() const { return localRotation_; }
    math::Vec3 localScale() const { return localScale_; }
    void setLocalPosition(math::Vec3 p) {
        localPosition_ = p;
        touch();
    }
    void setLocalRotation(math::Quat q) {
        localRotation_ = q;
        touch();
    }
    void setLocalScale(math::Vec3 s) {
        localScale_ = s;
        touch();
    }
    // Euler angles in degrees, each in [0, 360).
    math::Vec3 localEulerAngles() const { return math::eulerAngles(localRotation_); }
    void setLocalEulerAngles(math::Vec3 degrees) { setLocalRotation(math::euler(degrees)); }

    // A stamp that changes whenever the world placement may have changed: a
    // set on this transform or an ancestor, or a new parent. Never 0, so a
    // kept 0 always reads as "changed". Consumers that cache world data
    // (collider sync, the renderer) compare it with the stamp they kept.
    uint64_t worldVersion() const { return worldVersion_; }

    // World space.
    math::Vec3 position() const;
    math::Quat rotation() const;
    math::Vec3 lossyScale() const;
    void setPosition(math::Vec3 p);
    void setRotation(math::Quat q);
    math::Vec3 eulerAngles() const { return math::eulerAngles(rotation()); }
    void setEulerAngles(math::Vec3 degrees) { setRotation(math::euler(degrees)); }

    math::Vec3 forward() const { return math::forward(rotation()); }
    math::Vec3 right() const { return math::right(rotation()); }
    math::Vec3 up() const { return math::up(rotation()); }

    math::Mat4 localToWorld() const;
    math::Mat4 worldToLocal() const;
    math::Vec3 transformPoint(math::Vec3 local) const;
    math::Vec3 inverseTransformPoint(math::Vec3 world) const;
    math::Vec3 transformDirection(math::Vec3 local) const;
    math::Vec3 inverseTransformDirection(math::Vec3 world) const;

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

class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    SceneObject& object() const { return *object_; }
    Transform& transform() const;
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

class Behaviour : public Component {
public:
    Behaviour() = default;
    ~Behaviour() override;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Enabled, created and its object active in the scene.
    bool isActiveAndEnabled() const;

    // Lifecycle hooks, empty by default; see docs/lifecycle.md.
    virtual void onCreate() {}
    virtual void onActivate() {}
    virtual void onDeactivate() {}
    virtual void onBegin() {}
    virtual void onTick() {}
    virtual void onLateTick() {}
    virtual void onDestroy() {}
    virtual void onVolumeEnter(Collider& other) {}
    virtual void onVolumeStay(Collider& other) {}
    virtual void onVolumeLeave(Collider& other) {}
    virtual void onDebugDraw() {}

    // Timed routines owned by this behaviour. The routine runs at once until
    // its first wait. A behaviour that is not active in the scene cannot start
    // one (logged as an error; the handle reads as finished).
    RoutineHandle startRoutine(Routine routine);
    // Ends every routine of this behaviour; their frames are destroyed.
    void stopAllRoutines();
    // Waits for routines.
    static WaitSeconds wait(float scaledSeconds) { return WaitSeconds{scaledSeconds}; }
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
    // Logs one error naming this behaviour and `field` (once per field) when
    // `index` is outside [0, size); returns whether it is inside.
    bool checkIndex(long long index, size_t size, std::string_view field) const;
    void reportMissing(std::string_view field) const;

private:
    friend class World;
    friend class SceneObject;
    bool enabled_ = true;
    bool created_ = false;
    bool begun_ = false;
    bool activated_ = false; // onActivate ran and onDeactivate not since
    size_t worldSlot_ = SIZE_MAX;
    mutable std::vector<std::string> reported_;
};

class SceneObject : public Object {
public:
    SceneObject(World& world, std::string name);
    ~SceneObject() override;

    std::string name;
    std::string tag = "Untagged";
    int layer = 0; // 0..31

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    World& world() const { return world_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Runs onCreate/onActivate or onDeactivate on the behaviours whose
    // activity changes, and ends the routines of those that stop.
    void setActive(bool active);

    SceneObject* parent() const { return parent_; }
    const std::vector<std::unique_ptr<SceneObject>>& children() const { return children_; }
    // Moves this object under `parent` (null: to the scene root), keeping its
    // local values.
    void setParent(SceneObject* parent);
    // The child at a "/"-separated path below this object, or null.
    SceneObject* findChild(std::string_view path) const;
    // "Root/Child/Leaf".
    std::string path() const;
    SceneObject* root();

    // Adds a component; on an awake, active object a behaviour gets onCreate
    // and onActivate at once.
    template <class T, class... Args> T* addComponent(Args&&... args) {
        return static_cast<T*>(addComponent(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    Component* addComponent(std::unique_ptr<Component> component);
    template <class T> T* getComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T> T* getComponentInChildren() const {
        if (!activeInHierarchy_) return nullptr;
        if (auto* t = getComponent<T>()) return t;
        for (auto& ch : children_)
            if (auto* t = ch->getComponentInChildren<T>()) return t;
        return nullptr;
    }
    template <class T> void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_) return;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (auto& ch : children_)
            ch->getComponentsInChildren(out, includeInactive);
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Keeps this object's root across scene loads.
    void markPersistent();
    bool persistent() const;

    // True once the lifecycle has started for it (see World::awaken).
    bool awake() const { return awake_; }
    // True once destruction is requested; it goes at the end of the frame.
    bool destroyPending() const { return destroyPending_; }

private:
    friend class World;
    void refreshActive(bool parentActive, std::vector<SceneObject*>& changed);
    void updateActivity();

    World& world_;
    Transform transform_;
    SceneObject* parent_ = nullptr;
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool awake_ = false;
    bool persistent_ = false;
    bool destroyPending_ = false;
};

} // namespace rl::core
