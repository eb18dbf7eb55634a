/*
 * Turns play requests on audio sources into timed playback, heard through OpenAL when a device
 * opened. A request loads its clip by name from a cache, a WAV file or a synthesiser, and sets an
 * end time on the unscaled clock; with no context it ends there. Otherwise it also creates an
 * OpenAL source, whose handle goes both to the requesting object and into the system's table of
 * voices. Each frame lateTick() walks that table, drops finished voices and refreshes gain, pitch
 * and position of the others. Whether something plays is answered from the end times, not from
 * OpenAL, so both backends agree.
 */
#include "platform/audio/audio.h"

#include "platform/core/log.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace rl::audio {

namespace {

struct Clip {
    double seconds = 0;
    ALuint buffer = 0; // 0 in the silent backend
};

// `samples` counts every channel's values, so a stereo clip holds two per frame; lengths must be
// divided by `channels` as well as by `rate`.
struct Pcm {
    std::vector<int16_t> samples; // interleaved
    int channels = 1;
    int rate = 22050;
};

// The top byte is cast before its shift because a value of 128 or more would otherwise move into
// the sign bit of an int. The bytes 44 AC 00 00 (hex) give 0xAC44, which is 44100.
uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// 16-bit PCM WAV files only; false with a reason otherwise.
bool readWav(const std::filesystem::path& file, Pcm& out, std::string& why) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) || std::memcmp(d.data() + 8, "WAVE", 4)) {
        why = "not a WAV file";
        return false;
    }
    bool haveFormat = false;
    // Walks the RIFF chunks that follow the 12-byte file header. Each has a four-letter tag and a
    // 32-bit size, 8 bytes together, and unknown tags are stepped over.
    for (size_t p = 12; p + 8 <= d.size();) {
        uint32_t size = le32(&d[p + 4]);
        const unsigned char* body = &d[p + 8];
        // A chunk that claims more bytes than the file holds ends the walk, so a truncated file is
        // reported as having no PCM data and nothing is read past the buffer.
        if (p + 8 + size > d.size()) break;
        // The 16 bytes are needed because the last field read, bits per sample, sits at offset 14
        // and is two bytes long.
        if (!std::memcmp(&d[p], "fmt ", 4) && size >= 16) {
            if (le16(body) != 1 || le16(body + 14) != 16) {
                why = "only 16-bit PCM is supported";
                return false;
            }
            out.channels = le16(body + 2);
            out.rate = static_cast<int>(le32(body + 4));
            // Only mono and stereo pass, matching the two buffer formats load() can choose. The
            // rate must be above zero because load() divides by it.
            haveFormat = out.channels >= 1 && out.channels <= 2 && out.rate > 0;
        } else if (!std::memcmp(&d[p], "data", 4) && haveFormat) {
            // An odd trailing byte is dropped by the division. The copy takes the file's
            // little-endian samples as they are, so it relies on a little-endian machine.
            out.samples.resize(size / 2);
            std::memcpy(out.samples.data(), body, out.samples.size() * 2);
            return true;
        }
        // Chunks are padded to an even length and the size field leaves the pad byte out: a chunk
        // of size 5 advances 8 + 5 + 1 = 14 bytes.
        p += 8 + size + (size & 1);
    }
    why = "no PCM data";
    return false;
}

// Stand-ins for the game's few sounds when no file is shipped.
bool synthesise(const std::string& name, Pcm& out) {
    const int rate = 22050;
    double seconds;
    if (name == "explosion")
        seconds = 1.6;
    else if (name == "shot")
        seconds = 0.25;
    else if (name == "footstep")
        seconds = 0.12;
    else if (name == "click")
        seconds = 0.06;
    else if (name == "enemy_death")
        seconds = 0.6;
    else
        return false;
    out.rate = rate;
    out.channels = 1;
    // The fraction is cut off: a shot of 0.25 s at 22050 Hz is 5512.5, so 5512 samples.
    size_t n = static_cast<size_t>(seconds * rate);
    out.samples.resize(n);
    // A fixed seed makes each sound come out the same sample for sample on every run.
    uint32_t noise = 12345;
    double low = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        // A linear congruential generator; it depends on unsigned arithmetic wrapping at 32 bits.
        noise = noise * 1664525u + 1013904223u;
        // The upper 24 bits run from 0 to 16777215, which this maps to -1 up to just below 1.
        double white = (static_cast<double>(noise >> 8) / 8388608.0) - 1.0;
        double v;
        if (name == "explosion") {
            // A one-pole low-pass: `low` moves 5% of the way to the new noise value at each
            // sample, which leaves a rumble. Filtering weakens the signal, hence the factor 3 on
            // the next line.
            low += (white - low) * 0.05;
            v = low * 3.0 * std::exp(-t * 2.5);
        } else if (name == "shot") {
            v = white * std::exp(-t * 25);
        } else if (name == "footstep") {
            low += (white - low) * 0.1;
            v = low * 2.0 * std::exp(-t * 40);
        } else if (name == "click") {
            v = std::sin(t * 2 * M_PI * 1000) * std::exp(-t * 60) * 0.5;
        } else {
            // A falling tone. The pitch heard is the rate of change of t * (400 - 300t), which is
            // 400 - 600t: 400 Hz at the start and 40 Hz at the end, 0.6 s later.
            v = std::sin(t * 2 * M_PI * (400 - 300 * t)) * std::exp(-t * 4) * 0.6;
        }
        // Clamping comes first because converting a value outside the int16_t range is undefined;
        // the filtered noise is scaled up and could pass 1.
        out.samples[i] = static_cast<int16_t>(std::clamp(v, -1.0, 1.0) * 30000);
    }
    return true;
}

} // namespace

// Metres per second; the Doppler shift is reckoned against it.
constexpr float kSpeedOfSound = 343.0f;

// The state shared by the system and its sources. `clips` and `missing` remember the outcome of
// each load by name, so a bad name is logged once. `voices` holds what OpenAL is playing and stays
// empty in the silent backend. `listener` keeps its last position on frames where no listener is
// found.
struct AudioSystem::Impl {
    std::filesystem::path root;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    std::map<std::string, Clip> clips;
    std::set<std::string> missing;
    struct Voice {
        core::Ref<AudioSource> owner;
        math::Vec3 last{0.0f}; // where it was heard last frame, for its velocity
        bool placed = false;
    };
    std::map<ALuint, Voice> voices; // AL source → its owner
    math::Vec3 listener{0.0f}, listenerLast{0.0f};
    bool listenerPlaced = false;
    float master = 1.0f, music = 1.0f, effects = 1.0f;

    // Gain and pitch of one voice as heard now; `velocity` relative to the listener.
    void place(ALuint id, const AudioSource& owner, math::Vec3 velocity) const {
        alSourcef(id, AL_GAIN, owner.audibleGain(listener));
        // The floor of 0.01 keeps the value positive, as OpenAL requires. start() uses the same
        // floor when it works out the end time.
        alSourcef(id, AL_PITCH, std::max(0.01f, owner.pitch) * owner.dopplerPitch(listener, velocity));
        if (owner.spatialBlend >= 0.5f) {
            // Only positional voices are moved; a flat one stays at the origin start() gave it,
            // relative to the listener.
            math::Vec3 p = owner.transform().position();
            alSource3f(id, AL_POSITION, p.x, p.y, -p.z);
        }
    }

    // Returns the cached clip, or null for a name that failed. The pointer stays valid as long as
    // the system does, because map entries do not move when others are added and no clip is erased
    // before the end.
    const Clip* load(const std::string& name) {
        if (auto it = clips.find(name); it != clips.end()) return &it->second;
        if (missing.count(name)) return nullptr;
        Pcm pcm;
        std::string why = "no such file";
        std::filesystem::path file = root / (name + ".wav");
        // Names with a slash or ".." are refused so that lookups stay inside `root`. A file that
        // exists but cannot be read falls back to the synthesiser, and `why` keeps the reader's
        // reason for the log if that has no such name either.
        bool ok = name.find("..") == std::string::npos && name.find('/') == std::string::npos &&
                  ((std::filesystem::exists(file) && readWav(file, pcm, why)) || synthesise(name, pcm));
        if (!ok) {
            missing.insert(name);
            core::log::error("audio clip '" + name + "': " + why + " (" + file.string() + ")");
            return nullptr;
        }
        Clip c;
        // Samples over channels gives frames, and frames over rate gives seconds: 44100 stereo
        // samples at 22050 Hz last 1 s.
        c.seconds = static_cast<double>(pcm.samples.size()) / pcm.channels / pcm.rate;
        if (context) {
            alGenBuffers(1, &c.buffer);
            alBufferData(c.buffer, pcm.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.samples.data(),
                         static_cast<ALsizei>(pcm.samples.size() * 2), pcm.rate);
        }
        return &clips.emplace(name, c).first->second;
    }
};

AudioSystem::AudioSystem(core::World& world, std::filesystem::path audioRoot, bool openDevice)
    : world_(world), impl_(std::make_unique<Impl>()) {
    impl_->root = std::move(audioRoot);
    // Without any sound hardware, asking OpenAL only fills the terminal with driver noise.
    std::error_code ec;
    if (openDevice && !std::filesystem::exists("/dev/snd", ec) && !std::getenv("PULSE_SERVER") &&
        !std::getenv("XDG_RUNTIME_DIR"))
        openDevice = false;
    if (openDevice) {
        impl_->device = alcOpenDevice(nullptr);
        if (impl_->device) impl_->context = alcCreateContext(impl_->device, nullptr);
        if (impl_->context) {
            alcMakeContextCurrent(impl_->context);
            // Distance and Doppler are ours, per source (see the header); OpenAL only pans.
            alDistanceModel(AL_NONE);
            alDopplerFactor(0.0f);
        } else if (impl_->device) {
            // A device without a context is of no use, so it is closed here. From then on
            // `context` alone decides which backend runs.
            alcCloseDevice(impl_->device);
            impl_->device = nullptr;
        }
        if (!impl_->context) std::fprintf(stderr, "ridgeline: no sound device; playing silently\n");
    }
    world_.addSystem(this);
}

AudioSystem::~AudioSystem() {
    world_.removeSystem(this);
    // The order matters: OpenAL refuses to delete a buffer still attached to a source, so sources
    // go first, and the context must be released and destroyed before its device is closed.
    if (impl_->context) {
        for (auto& [id, owner] : impl_->voices)
            alDeleteSources(1, &id);
        for (auto& [name, clip] : impl_->clips)
            alDeleteBuffers(1, &clip.buffer);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(impl_->context);
        alcCloseDevice(impl_->device);
    }
}

bool AudioSystem::silent() const { return impl_->context == nullptr; }

void AudioSystem::setVolumes(float master, float music, float effects) {
    // NaN is tested separately because std::clamp would pass it through, and it would then spread
    // into every gain.
    auto level = [](float v) { return std::isnan(v) ? 1.0f : std::clamp(v, 0.0f, 1.0f); };
    master = level(master);
    music = level(music);
    effects = level(effects);
    Impl& i = *impl_;
    if (master == i.master && music == i.music && effects == i.effects) return;
    i.master = master;
    i.music = music;
    i.effects = effects;
    // Heard at once, not from the next placing pass.
    if (i.context)
        for (auto& [id, v] : i.voices)
            if (const AudioSource* owner = v.owner.get()) alSourcef(id, AL_GAIN, owner->audibleGain(i.listener));
}

float AudioSystem::channelGain(Channel channel) const {
    return impl_->master * (channel == Channel::Music ? impl_->music : impl_->effects);
}

// Loads the clip if it is not cached yet, so the first call for a name may read a file or write
// the error line.
double AudioSystem::clipLength(const std::string& name) {
    const Clip* c = impl_->load(name);
    return c ? c->seconds : 0;
}

void AudioSystem::lateTick(core::World& world) {
    if (!impl_->context) return;
    // Velocities come from how far things moved this real frame; a paused or
    // zero-length frame moves nothing and bends no pitch.
    float dt = world.time().unscaledDeltaTime;
    // Something that moved 0.5 m in a 0.02 s frame has a velocity of 25 m/s. Without an earlier
    // position the result is zero, so a new voice does not seem to rush in from the origin.
    auto velocity = [dt](math::Vec3 now, math::Vec3 last, bool placed) {
        return placed && dt > 0 ? (now - last) / dt : math::Vec3(0.0f);
    };
    // OpenAL is right-handed: the game's +z forward is -z there.
    if (auto* listener = world.findComponent<AudioListener>()) {
        core::Transform& t = listener->transform();
        math::Vec3 p = t.position(), f = t.forward(), u = t.up();
        // Kept for place() below and for setVolumes(), which computes gains between frames.
        impl_->listener = p;
        alListener3f(AL_POSITION, p.x, p.y, -p.z);
        float orient[6] = {f.x, f.y, -f.z, u.x, u.y, -u.z};
        alListenerfv(AL_ORIENTATION, orient);
    }
    math::Vec3 listenerVelocity = velocity(impl_->listener, impl_->listenerLast, impl_->listenerPlaced);
    // Must come after the velocity above, which needs the previous frame's position.
    impl_->listenerLast = impl_->listener;
    impl_->listenerPlaced = true;
    for (auto it = impl_->voices.begin(); it != impl_->voices.end();) {
        ALint state = AL_STOPPED;
        alGetSourcei(it->first, AL_SOURCE_STATE, &state);
        Impl::Voice& v = it->second;
        AudioSource* owner = v.owner.get();
        // A voice ends when its clip has run out or its owner no longer exists. erase() returns
        // the next entry, so the loop must not advance again.
        if (state == AL_STOPPED || !owner) {
            alDeleteSources(1, &it->first);
            it = impl_->voices.erase(it);
            continue;
        }
        math::Vec3 p = owner->transform().position();
        impl_->place(it->first, *owner, velocity(p, v.last, v.placed) - listenerVelocity);
        v.last = p;
        v.placed = true;
        ++it;
    }
}

// ---- AudioSource ----------------------------------------------------------------------

AudioSource::~AudioSource() { stop(); }

std::string AudioSource::where() const {
    if (!object_) return "an unplaced source";
    std::string s = object_->path();
    s.insert(s.begin(), '\'');
    s.push_back('\'');
    return s;
}

// Multiplies the clamped volume by the channel's gain and then by the distance fall-off, mixed in
// by `spatialBlend`. With volume and channel gain 1, blend 0.5, minDistance 1 and logarithmic
// roll-off, a listener 4 m away gets a fall of 0.25 and a gain of 0.5 + 0.5 * 0.25 = 0.625.
float AudioSource::audibleGain(math::Vec3 listenerPosition) const {
    float gain = std::clamp(volume, 0.0f, 1.0f);
    if (const AudioSystem* sys = AudioSystem::current()) gain *= sys->channelGain(channel);
    float blend = std::clamp(spatialBlend, 0.0f, 1.0f);
    if (!object_ || blend == 0.0f) return gain;
    // Keeps 0 < lo <= hi whatever the fields hold; the logarithmic branch needs that order for its
    // clamp.
    float lo = std::max(minDistance, 0.01f), hi = std::max(maxDistance, lo);
    float d = glm::length(transform().position() - listenerPosition);
    if (!std::isfinite(d)) d = std::numeric_limits<float>::infinity(); // a lost position: as far as can be
    float fall;
    // When both distances are equal there is no span to divide by, so the linear fall becomes a
    // step: full up to that distance, silent past it.
    if (rolloffMode == Rolloff::Linear)
        fall = hi > lo ? std::clamp(1.0f - (d - lo) / (hi - lo), 0.0f, 1.0f) : (d <= lo ? 1.0f : 0.0f);
    else
        fall = lo / std::clamp(d, lo, hi);
    // A half-positional source is heard partly as if beside the listener.
    return gain * (1.0f - blend + blend * fall);
}

float AudioSource::dopplerPitch(math::Vec3 listenerPosition, math::Vec3 relativeVelocity) const {
    float level = std::clamp(dopplerLevel, 0.0f, 5.0f);
    if (!object_ || level == 0.0f || spatialBlend < 0.5f) return 1.0f;
    math::Vec3 away = transform().position() - listenerPosition;
    float d = glm::length(away);
    // Written as a negated comparison so that NaN is caught too. A source on top of the listener
    // has no direction to divide out.
    if (!(d > 1e-4f) || !std::isfinite(d)) return 1.0f;
    // Only motion along the line between the two counts; moving sideways gives 0. At level 1,
    // parting at 34.3 m/s gives 343 / 377.3, a pitch of about 0.91, and closing at that speed
    // gives 343 / 308.7, about 1.11.
    float receding = level * glm::dot(relativeVelocity, away / d); // m/s, > 0: moving apart
    if (!std::isfinite(receding)) return 1.0f;
    // Clamped so a teleport or a wild level stays within an octave either way.
    return std::clamp(kSpeedOfSound / (kSpeedOfSound + receding), 0.5f, 2.0f);
}

// Shared by play() and playOneShot(); `main` tells them apart. An empty or unknown clip returns
// before any state changes. The end times and the trace event are set before the context check, so
// the silent backend gets them too.
void AudioSource::start(const std::string& clipName, bool main) {
    AudioSystem* sys = AudioSystem::current();
    if (clipName.empty() || !sys) return;
    const Clip* c = sys->impl_->load(clipName);
    if (!c) return;
    double now = world().time().unscaledTime;
    // Pitch changes the playing time: a 1.6 s clip at pitch 2 ends after 0.8 s. Doppler is left
    // out, so the end time does not depend on the listener.
    double ends = now + c->seconds / std::max(0.01f, pitch);
    if (main) {
        mainEnds_ = ends;
        // Copied at the start, so changing `loop` later does not alter what isPlaying() says about
        // the current clip.
        mainLoops_ = loop;
    } else {
        // One-shots overlap and share one end time; the maximum keeps a short one from cutting off
        // a longer one started earlier.
        oneShotEnds_ = std::max(oneShotEnds_, ends);
    }
    core::log::trace("sound", {{"clip", clipName}, {"object", object().path()}});
    if (!sys->impl_->context) return;
    ALuint id;
    alGenSources(1, &id);
    alSourcei(id, AL_BUFFER, static_cast<ALint>(c->buffer));
    alSourcei(id, AL_LOOPING, main && loop ? AL_TRUE : AL_FALSE);
    // A flat source sits at the origin relative to the listener, so it is not panned to any side.
    bool flat = spatialBlend < 0.5f;
    alSourcei(id, AL_SOURCE_RELATIVE, flat ? AL_TRUE : AL_FALSE);
    alSource3f(id, AL_POSITION, 0, 0, 0);
    // Set before playback starts, so the first samples already have the right gain, pitch and
    // position and do not wait for lateTick().
    sys->impl_->place(id, *this, math::Vec3(0.0f));
    alSourcePlay(id);
    sys->impl_->voices.emplace(id, AudioSystem::Impl::Voice{core::Ref<AudioSource>(this)});
    voices_.push_back(id);
}

// The stop comes first and also ends this source's one-shots, even if `clip` then turns out to be
// empty or unknown.
void AudioSource::play() {
    stop();
    start(clip, true);
}

void AudioSource::playOneShot(const std::string& clipName) { start(clipName, false); }

void AudioSource::stop() {
    // Clearing the times is what makes isPlaying() false, and in the silent backend it is all that
    // stopping takes.
    mainEnds_ = oneShotEnds_ = 0;
    mainLoops_ = false;
    AudioSystem* sys = AudioSystem::current();
    if (sys && sys->impl_->context)
        for (ALuint id : voices_)
            if (sys->impl_->voices.erase(id)) {
                alSourceStop(id);
                alDeleteSources(1, &id);
            }
    voices_.clear();
}

bool AudioSource::isPlaying() const {
    if (!object_) return false;
    double now = world().time().unscaledTime;
    // A looping clip counts as playing until stop(), whatever the clock says: started at 10 s with
    // a length of 2 s, it still plays at 50 s.
    return (mainLoops_ && mainEnds_ > 0) || now < mainEnds_ || now < oneShotEnds_;
}

void AudioSource::onActivate() {
    if (playOnAwake) play();
}

// Stopping also forgets the position in the clip, so a source activated again starts over, and
// only if `playOnAwake` is set.
void AudioSource::onDeactivate() { stop(); }

// Lists the fields and methods under their reflected names. The functions attached to some fields
// log a bad value and replace it. audibleGain() and dopplerPitch() still clamp for themselves,
// since the fields are public and code can write them directly.
void AudioSource::describe(core::ClassInfo<AudioSource>& c) {
    c.field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("pitch", &AudioSource::pitch)
        .field("loop", &AudioSource::loop)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .field("spatialBlend", &AudioSource::spatialBlend)
        .hint(0, 1)
        .field("dopplerLevel", &AudioSource::dopplerLevel,
               [](AudioSource& s) {
                   // The negated form also catches NaN, which fails both comparisons.
                   if (!(s.dopplerLevel >= 0 && s.dopplerLevel <= 5)) {
                       char level[32];
                       std::snprintf(level, sizeof level, "%g", static_cast<double>(s.dopplerLevel));
                       core::log::error("AudioSource.dopplerLevel " + std::string(level) + " on " + s.where() +
                                        " is outside 0..5; clamped");
                       // 7 becomes 5 and -1 becomes 0, while NaN and the infinities become the
                       // default, 1.
                       s.dopplerLevel = std::isfinite(s.dopplerLevel) ? std::clamp(s.dopplerLevel, 0.0f, 5.0f) : 1.0f;
                   }
               })
        .hint(0, 5)
        .field("bypassEffects", &AudioSource::bypassEffects)
        .field("bypassListenerEffects", &AudioSource::bypassListenerEffects)
        .field("bypassReverbZones", &AudioSource::bypassReverbZones)
        .field("rolloffMode", &AudioSource::rolloffMode,
               [](AudioSource& s) {
                   // An enum class can hold any int32_t, so a number read from data may match
                   // neither name.
                   if (s.rolloffMode != Rolloff::Logarithmic && s.rolloffMode != Rolloff::Linear) {
                       core::log::error("AudioSource.rolloffMode " +
                                        std::to_string(static_cast<int32_t>(s.rolloffMode)) + " on " + s.where() +
                                        " is not 0 (logarithmic) or 1 (linear); using 0");
                       s.rolloffMode = Rolloff::Logarithmic;
                   }
               })
        .field("channel", &AudioSource::channel,
               [](AudioSource& s) {
                   if (s.channel != Channel::Effects && s.channel != Channel::Music) {
                       core::log::error("AudioSource.channel " + std::to_string(static_cast<int32_t>(s.channel)) +
                                        " on " + s.where() + " is not 0 (effects) or 1 (music); using 0");
                       s.channel = Channel::Effects;
                   }
               })
        .field("minDistance", &AudioSource::minDistance)
        .hint(0, 500, "m")
        .field("maxDistance", &AudioSource::maxDistance)
        .hint(0, 500, "m")
        .method("Play", &AudioSource::play)
        .method("Stop", &AudioSource::stop)
        .method("PlayOneShot", &AudioSource::playOneShot)
        .method("isPlaying", &AudioSource::isPlaying);
}

void registerClasses(core::Registry& r) {
    if (!r.once("audio")) return;
    r.add<AudioSource>("AudioSource");
    r.add<AudioListener>("AudioListener");
}

} // namespace rl::audio
