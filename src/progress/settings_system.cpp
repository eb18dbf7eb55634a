#include "progress/settings_system.h"

#include "platform/audio/audio.h"
#include "progress/game_settings.h"

namespace rl::game {

SettingsSystem::SettingsSystem(core::World& world) : world_(world) { world_.addSystem(this); }

SettingsSystem::~SettingsSystem() { world_.removeSystem(this); }

// "_sound" of Preferences is not a mute: it reads 0 on every fresh install and
// nothing in the game sets it. The master volume at 0 is the mute.
void SettingsSystem::lateTick(core::World&) {
    audio::AudioSystem* sound = audio::AudioSystem::current();
    if (!sound) return;
    sound->setVolumes(settingFactor(Setting::MasterVolume), settingFactor(Setting::MusicVolume),
                      settingFactor(Setting::EffectsVolume));
}

} // namespace rl::game
