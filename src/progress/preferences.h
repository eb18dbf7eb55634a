// progress: the player's progress record over the settings store.
//
// `Preferences` owns four stored values (sound setting, current mission,
// unlock value, score) and writes all four back whenever one is set. Every
// access of `Instance()` makes a fresh record loaded from the store, so a
// reader always sees the stored values of that moment.
#pragma once

#include "platform/core/scene_object.h"

#include <cstdint>
#include <memory>

namespace rl::game {

class Preferences : public core::Behaviour {
public:
    // A new record, loaded from the store; also kept in `_instance`. Hold the
    // returned pointer for as long as you use the record.
    static std::shared_ptr<Preferences> Instance();
    static std::shared_ptr<Preferences> _instance;

    Preferences();

    // The stored values. The setters take 64 bits and clamp to the 32-bit
    // range, so `Level(int64_t{Level()} + 1)` cannot overflow; each writes all four.
    int32_t Sound() const { return _sound; }
    void Sound(int64_t value);
    int32_t Level() const { return _Level; }
    void Level(int64_t value);
    int32_t UnlockLevel() const { return _LevelUnlock; }
    void UnlockLevel(int64_t value);
    int32_t Score() const { return _score; }
    void Score(int64_t value);

    // Deletes every key of the store (not only these four), flushes, reloads.
    void Reset();

private:
    void Load();
    void Save();

    int32_t _sound = 1;
    int32_t _Level = 1;
    int32_t _LevelUnlock = 1;
    int32_t _score = 0;
};

} // namespace rl::game
