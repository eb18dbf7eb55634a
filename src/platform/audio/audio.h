// audio: positional audio sources over OpenAL Soft, with a silent backend.
//
// An `AudioSource` plays clips at its object's position; the `AudioListener`
// (on the main camera) hears them. Clips are WAV files under data/audio
// (data/audio/<name>.wav); a few names the game uses have a synthesised
// stand-in when no file exists ("explosion", "shot", "footstep", "click",
// "enemy_death"). Headless runs and machines without a sound device use the
// silent backend: nothing is heard, but playing, durations and `isPlaying`
// behave the same, so runs repeat exactly. Every play writes a `sound` trace
// event (clip, object). Playback runs on unscaled time, as sound does.
//
// Distance and Doppler are computed here, per source, not by OpenAL: its
// distance model and Doppler factor are global to the context, while each
// source picks its own roll-off and Doppler level. Both backends therefore
// hear the same gain (`audibleGain`), and the OpenAL backend only pans.
#pragma once

#include "platform/core/current.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rl::audio {

// How a positional source fades with distance d (metres) between min and max.
enum class Rolloff : int32_t {
    Logarithmic = 0, // min / d: the natural fall, and no further fall beyond max
    Linear = 1,      // 1 at min down to 0 at max: silent beyond max
};

// Which of the player's volume sliders a source follows (besides the master volume).
enum class Channel : int32_t {
    Effects = 0, // shots, voices, footsteps, clicks, ambience
    Music = 1,
};

class AudioSource : public core::Behaviour {
public:
    std::string clip;    // the clip that play() plays
    float volume = 1.0f; // 0..1
    float pitch = 1.0f;
    bool loop = false;
    bool playOnAwake = false;
    float spatialBlend = 1.0f; // 0: heard everywhere alike, 1: fully positional
    float dopplerLevel = 1.0f; // 0..5: how much motion toward or away from the listener bends the pitch; 0 none
    // No effect chain or reverb zone exists in the engine yet: these are kept
    // so scene data says what a source wants, and any later effect stage must honour them.
    bool bypassEffects = false;
    bool bypassListenerEffects = false;
    bool bypassReverbZones = false;
    Rolloff rolloffMode = Rolloff::Logarithmic;
    float minDistance = 1.0f, maxDistance = 200.0f; // metres; min is clamped to >= 0.01, max to >= min
    Channel channel = Channel::Effects;

    // Gain 0..1 this source is heard with by a listener at `listenerPosition`
    // (world metres): volume, roll-off, spatial blend and the current audio
    // system's volumes for its channel. Same in both backends.
    float audibleGain(math::Vec3 listenerPosition) const;
    // Pitch factor (0.5..2) the Doppler effect gives this source when it moves at
    // `relativeVelocity` (m/s, its velocity minus the listener's); 1 when dopplerLevel is 0.
    float dopplerPitch(math::Vec3 listenerPosition, math::Vec3 relativeVelocity) const;

    ~AudioSource() override;
    // Starts `clip` from its beginning, over nothing else of this source's.
    void play();
    // Silences the clip and every one-shot of this source.
    void stop();
    // Plays `clipName` once over whatever plays; an empty name is ignored.
    void playOneShot(const std::string& clipName);
    // Something (play() or a one-shot) is still sounding.
    bool isPlaying() const;

    void onActivate() override;
    void onDeactivate() override;
    static void describe(core::ClassInfo<AudioSource>& c);

private:
    friend class AudioSystem;
    void start(const std::string& clipName, bool main);
    std::string where() const;              // for error messages
    double mainEnds_ = 0, oneShotEnds_ = 0; // unscaled time
    bool mainLoops_ = false;
    std::vector<unsigned> voices_; // backend handles of what still sounds
};

class AudioListener : public core::Behaviour {
public:
    static void describe(core::ClassInfo<AudioListener>&) {}
};

// The engine's audio: loads clips once, places voices every frame.
class AudioSystem : public core::System, public core::Current<AudioSystem> {
public:
    // `openDevice` false (headless): the silent backend, always.
    AudioSystem(core::World& world, std::filesystem::path audioRoot, bool openDevice);
    ~AudioSystem() override;

    void lateTick(core::World& world) override;
    // True when no device opened (headless, or none present): clips are timed, not heard.
    bool silent() const;
    // Seconds a clip lasts; 0 for an unknown clip (logged once).
    double clipLength(const std::string& name);

    // The player's volumes, 0..1 each (clamped; NaN counts as 1): every voice's
    // gain is multiplied by master and by its channel's, from this call on.
    void setVolumes(float master, float music, float effects);
    // What a source of `channel` is multiplied by now: master times the channel's volume.
    float channelGain(Channel channel) const;

    struct Impl;

private:
    friend class AudioSource;
    core::World& world_;
    std::unique_ptr<Impl> impl_;
};

void registerClasses(core::Registry& r);

} // namespace rl::audio
