// mission: the line under the start area's statement that tells what this
// mission holds (its time of day, its enemies, where the objective is).
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

#include <string>

namespace rl::game {

class MissionBrief : public core::Behaviour {
public:
    core::Ref<ui::Text> label; // the HUD text it fills
    std::string text;          // this mission's line

    // Writes `text` into `label`; a missing label is logged once and nothing else changes.
    void onBegin() override;
    // Names the fields scene data sets.
    static void describe(core::ClassInfo<MissionBrief>& c);
};

} // namespace rl::game
