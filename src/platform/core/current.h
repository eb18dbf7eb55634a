// core/current: "the running one" of an engine part, for module-level access.
//
// Engine parts that game code reaches without a handle (the world, the scene
// manager, the tween, input, audio and physics systems, the engine) derive
// from Current<T>. The newest live instance is current; destroying one, in
// any order, leaves the newest of those still alive, so tests can replace
// or nest engines freely. Main thread only.
#pragma once

#include <algorithm>
#include <vector>

namespace rl::core {

template <class T> class Current {
public:
    // The most recently constructed live instance, or null.
    static T* current() { return live().empty() ? nullptr : static_cast<T*>(live().back()); }

protected:
    // Only base pointers here: T is not yet (or no longer) whole in these.
    Current() { live().push_back(this); }
    ~Current() {
        auto& l = live();
        l.erase(std::remove(l.begin(), l.end(), this), l.end());
    }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

private:
    static std::vector<Current*>& live() {
        static std::vector<Current*> instances;
        return instances;
    }
};

} // namespace rl::core
