/*
 * Keeps four progress numbers in memory as a copy of the settings store: construction loads them,
 * and a setter changes one and stores the set. Setters leave the store unflushed; Reset flushes
 * it.
 */
#include "progress/preferences.h"

#include "platform/store/settings_store.h"

namespace rl::game {

std::shared_ptr<Preferences> Preferences::_instance;

std::shared_ptr<Preferences> Preferences::Instance() {
    // A record never sits on a scene object, so it never counts as live:
    // every access makes and loads a new one.
    _instance = std::make_shared<Preferences>();
    return _instance;
}

Preferences::Preferences() { Load(); }

void Preferences::Sound(int64_t value) {
    // Adding to 0 serves for its clamp alone: 2147483648 is kept as 2147483647.
    _sound = store::saturatingAdd(0, value);
    Save();
}

void Preferences::Level(int64_t value) {
    _Level = store::saturatingAdd(0, value);
    Save();
}

void Preferences::UnlockLevel(int64_t value) {
    _LevelUnlock = store::saturatingAdd(0, value);
    Save();
}

void Preferences::Score(int64_t value) {
    _score = store::saturatingAdd(0, value);
    Save();
}

void Preferences::Reset() {
    auto& s = store::settings();
    s.deleteAll();
    s.save();
    Load();
}

void Preferences::Load() {
    auto& s = store::settings();
    // The constructor loads at once, so these fallbacks win over the initialisers in the class: on
    // an empty store _sound reads 0, not 1.
    _sound = s.getInt("_sound", 0);
    _Level = s.getInt("_Level", 0);
    _LevelUnlock = s.getInt("_LevelUnlock", 0);
    _score = s.getInt("_score", 0);
}

void Preferences::Save() {
    auto& s = store::settings();
    s.setInt("_sound", _sound);
    s.setInt("_Level", _Level);
    s.setInt("_LevelUnlock", _LevelUnlock);
    s.setInt("_score", _score);
}

} // namespace rl::game
