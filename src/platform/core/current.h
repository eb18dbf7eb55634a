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
    static T* current() { return slot(); }

protected:
    Current() : previous_(slot()) { slot() = static_cast<T*>(this); }
    ~Current() {
        if (slot() == static_cast<T*>(this)) slot() = previous_;
    }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

private:
    static T*& slot() {
        static T* instance = nullptr;
        return instance;
    }
    T* previous_;
};

} // namespace rl::core
