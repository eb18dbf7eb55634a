// progress/settings_system: the player's sound options, applied every frame.
//
// The executable (and the test engine) adds one to the world. Each frame it
// hands the master, music and effects volumes of the settings store to the
// audio system, so a slider moved on the options screen is heard at once.
#pragma once

#include "platform/core/world.h"

namespace rl::game {

class SettingsSystem : public core::System {
public:
    // Joins `world` until destroyed.
    explicit SettingsSystem(core::World& world);
    ~SettingsSystem() override;
    SettingsSystem(const SettingsSystem&) = delete;
    SettingsSystem& operator=(const SettingsSystem&) = delete;

    void lateTick(core::World& world) override;

private:
    core::World& world_;
};

} // namespace rl::game
