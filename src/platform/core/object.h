// core/object: identity and stale-safe references for everything the engine owns.
//
// Every scene object and component is an `Object`. A `Ref<T>` remembers an
// object together with its life token, so a reference kept past the object's
// destruction reads as null instead of dangling.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

namespace rl::core {

class Object {
public:
    // A new identity and a live token.
    Object();
    // Turns the life token false, so every Ref to it reads null from now on.
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Unique for the whole run, never reused.
    uint64_t instanceId() const { return id_; }
    // Shared flag that turns false when this object is destroyed.
    const std::shared_ptr<bool>& lifeToken() const { return life_; }

private:
    uint64_t id_;
    std::shared_ptr<bool> life_;
};

// A reference that tells when its object has gone. Cheap to copy.
template <class T> class Ref {
public:
    // An unset reference (reads null, not stale).
    Ref() = default;
    // An unset reference.
    Ref(std::nullptr_t) {}
    // A reference to `object` (null gives an unset one).
    Ref(T* object) : ptr_(object), life_(object ? object->lifeToken() : nullptr) {}
    // A reference to the same object as `other`, seen as a base type.
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(other.get()) {}

    // The object, or null if never set or destroyed since.
    T* get() const { return (life_ && *life_) ? ptr_ : nullptr; }
    // The object; check it first, a gone object gives null.
    T* operator->() const { return get(); }
    // The object; only for a reference known to be alive.
    T& operator*() const { return *get(); }
    // Whether the object is set and alive.
    explicit operator bool() const { return get() != nullptr; }
    // True if it was set once and its object is gone (a stale reference).
    bool stale() const { return ptr_ && !(life_ && *life_); }
    // Back to unset (no longer stale).
    void reset() {
        ptr_ = nullptr;
        life_.reset();
    }

    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

private:
    T* ptr_ = nullptr;
    std::shared_ptr<bool> life_;
};

} // namespace rl::core
