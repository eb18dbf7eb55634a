/*
 * Helpers that find a player's look controller in the world and call a reflected method by name,
 * searching up an object's parents.
 */
#include "platform/shooter/common.h"

#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/shooter/view_rig.h"

namespace rl::shooter::detail {

// A null player, or one no controller points to, gets the first controller found; null if there is
// none.
LookController* lookFor(const core::World& w, const core::SceneObject* player) {
    auto all = w.findComponents<LookController>();
    for (auto* l : all)
        if (player && l->playerObj.get() == player) return l;
    return all.empty() ? nullptr : all.front();
}

// The nearest object wins, skipping inactive behaviours. A failing call is logged and still ends
// the search with true.
bool callUpward(core::SceneObject* o, std::string_view method) {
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

} // namespace rl::shooter::detail
