// core/current: "the running one" of an engine part, for module-level access.
//
// Engine parts that game code reaches without a handle (the world, the scene
// manager, the tween and input systems, the engine) derive from Current<T>.
// Constructing one makes it current; destroying it restores the one before,
// so tests can nest engines. Main thread only.
#pragma once

namespace rl::core {

template <class T>
class Current {
public:
    // The most recently constructed live instance, or null.
    static T* current() { return static_cast<T*>(slot()); }

protected:
    // Only base pointers here: T is not yet (or no longer) whole in these.
    Current() : previous_(slot()) { slot() = this; }
    ~Current() {
        if (slot() == this) slot() = previous_;
    }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

private:
    static Current*& slot() {
        static Current* instance = nullptr;
        return instance;
    }
    Current* previous_;
};

} // namespace rl::core
