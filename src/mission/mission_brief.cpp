/*
 * Copies the mission's line from scene data into its HUD label once, when the component begins.
 */
#include "mission/mission_brief.h"

namespace rl::game {

void MissionBrief::onBegin() {
    if (ui::Text* t = need(label, "label")) t->text = text;
}

void MissionBrief::describe(core::ClassInfo<MissionBrief>& c) {
    c.field("label", &MissionBrief::label).field("text", &MissionBrief::text);
}

} // namespace rl::game
