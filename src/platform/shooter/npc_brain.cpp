/*
 * Finds the NpcBrain among an object's components by dynamic_cast, on that object alone or
 * climbing its parents; a null object gives null.
 */
#include "platform/shooter/npc_brain.h"

namespace rl::shooter {

NpcBrain* brainOf(const core::SceneObject* o) {
    if (!o) return nullptr;
    for (auto& c : o->components())
        if (auto* b = dynamic_cast<NpcBrain*>(c.get())) return b;
    return nullptr;
}

NpcBrain* brainAbove(core::SceneObject* o) {
    for (; o; o = o->parent())
        if (NpcBrain* b = brainOf(o)) return b;
    return nullptr;
}

} // namespace rl::shooter
