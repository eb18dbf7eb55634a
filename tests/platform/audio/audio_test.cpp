// Audio sources on the silent backend: timing, one-shots, loops, faults,
// and what a listener hears of them (roll-off, Doppler).
#include "support/test_game.h"

#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace rl::test {
namespace {

// The clip is checked from both sides of its end: a 1.6 s clip must still sound at 1.5 s and be
// finished at 1.7 s, with the time scale at 0 throughout.
TEST(Audio, APlayLastsItsClipOnUnscaledTimeAndIsTraced) {
    TempDir d;
    TestGame g;
    // The trace has to be open before play(), or the sound event looked for at the end would not
    // be in the file.
    ASSERT_TRUE(core::log::openTrace((d.path / "t.jsonl").string()));
    auto* src = g.world().createObject("Speaker")->addComponent<audio::AudioSource>();
    src->clip = "explosion"; // the file, or a synthesised stand-in of 1.6 s without one
    const double seconds = audio::AudioSystem::current()->clipLength("explosion");
    // Keeps the run below at a positive length, and stops the test early if the clip has no usable
    // length.
    ASSERT_GT(seconds, 0.5);
    src->play();
    g.world().setTimeScale(0); // sound goes on when the game pauses
    g.run(seconds - 0.1);
    EXPECT_TRUE(src->isPlaying());
    g.run(0.2);
    EXPECT_FALSE(src->isPlaying());
    // Closing comes before reading, so that whatever the log still buffers is in the file.
    core::log::closeFiles();
    std::ifstream in(d.path / "t.jsonl");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find(R"("event":"sound","clip":"explosion","object":"Speaker")"), std::string::npos) << all;
}

TEST(Audio, OneShotsOverlapLoopsLastUntilStoppedAndUnknownClipsAreReportedOnce) {
    TestGame g;
    auto* src = g.world().createObject("Speaker")->addComponent<audio::AudioSource>();
    src->playOneShot("shot");
    src->playOneShot("footstep");
    EXPECT_TRUE(src->isPlaying());
    // Both one-shots sound at once, so the source falls silent only when the longer one ends; 0.05
    // s is added to get past that end.
    g.run(std::max(audio::AudioSystem::current()->clipLength("shot"),
                   audio::AudioSystem::current()->clipLength("footstep")) +
          0.05);
    EXPECT_FALSE(src->isPlaying());
    src->clip = "click";
    src->loop = true;
    src->play();
    // The run has to outlast one pass of the clip, or a loop could not be told from a plain play.
    g.run(5);
    EXPECT_TRUE(src->isPlaying());
    src->stop();
    EXPECT_FALSE(src->isPlaying());
    src->playOneShot("no_such_clip");
    // The second call with the same unknown name must add no error, which is why the count below
    // is 1 and not 2.
    src->playOneShot("no_such_clip");
    EXPECT_FALSE(src->isPlaying());
    EXPECT_EQ(g.log.errors().size(), 1u);
    // A different bad name gets its own report, raising the total to 2. The name climbs out of the
    // folder by a relative path and must be refused as a clip.
    src->playOneShot("../secret");
    EXPECT_EQ(g.log.errors().size(), 2u) << "a clip name never leaves the audio folder";
}

TEST(Audio, DeactivationStopsAndPlayOnAwakeStartsOnActivation) {
    TestGame g;
    // Created inactive because adding a component to an active object activates it at once, before
    // clip and playOnAwake could be set. awaken() then starts the object with both fields in
    // place.
    core::SceneObject* o = g.world().createObject("Speaker", nullptr, false);
    auto* src = o->addComponent<audio::AudioSource>();
    src->clip = "enemy_death";
    src->playOnAwake = true;
    g.world().awaken(*o);
    EXPECT_TRUE(src->isPlaying());
    o->setActive(false);
    EXPECT_FALSE(src->isPlaying());
}

// A source at the origin heard from `d` metres along x.
struct Heard {
    // The game must stay declared before src: members are initialised in order, and src is created
    // in this game's world.
    TestGame g;
    audio::AudioSource* src = g.world().createObject("Voice")->addComponent<audio::AudioSource>();
    // Here d is a world x coordinate. It equals the distance only while the source stays at the
    // origin; a test that moves the source must add the offset.
    float at(float d) const { return src->audibleGain(math::Vec3(d, 0, 0)); }
};

// Expected gain is volume * (max - d) / (max - min), held at full volume below min and at zero
// beyond max. At 3.25 m that is 0.7 * 6.75 / 9 = 0.525.
TEST(AudioGain, LinearRolloffFallsFromMinToSilenceAtMax) {
    Heard h;
    h.src->rolloffMode = audio::Rolloff::Linear;
    h.src->volume = 0.7f; // a soldier's voice: vocalVol, heard to 10 m
    h.src->minDistance = 1;
    h.src->maxDistance = 10;
    struct Case {
        float d, gain;
    } cases[] = {{0, 0.7f}, {1, 0.7f}, {3.25f, 0.525f}, {5.5f, 0.35f}, {10, 0}, {10.01f, 0}, {500, 0}};
    for (Case c : cases)
        EXPECT_NEAR(h.at(c.d), c.gain, 1e-5f) << "at " << c.d << " m";
    // The point lies sqrt(3.3² + 4.4²) = 5.5 m away, so it must match the 5.5 m row of the table;
    // x alone would give a louder result.
    EXPECT_NEAR(h.src->audibleGain(math::Vec3(3.3f, 0, 4.4f)), 0.35f, 1e-5f) << "distance, not one axis";
    // With the source at x = 100, the listener at 105.5 is again 5.5 m away and hears 0.35.
    h.src->transform().setPosition(math::Vec3(100, 0, 0));
    EXPECT_NEAR(h.at(105.5f), 0.35f, 1e-5f) << "from where the source is";

    // Equal distances make max - min zero, so the fade cannot be computed by dividing by it. At
    // exactly 4 m the gain is still full, at 4.5 m it is 0.
    h.src->minDistance = h.src->maxDistance = 4; // no fade: heard fully up to the edge, then not
    EXPECT_NEAR(h.at(104), 0.7f, 1e-6f);
    EXPECT_EQ(h.at(104.5f), 0.0f);
    // A NaN coordinate makes the distance NaN, for which every ordered comparison is false. The
    // gain must still come out as 0 and not as NaN.
    h.src->transform().setPosition(math::Vec3(NAN, 0, 0));
    EXPECT_EQ(h.at(0), 0.0f) << "a lost position is heard as far away";
}

// Expected gain is min / d, with d held between min and max: 2 / 4 = 0.5 and 2 / 50 = 0.04. Unlike
// the linear mode it never reaches silence, so 400 m still gives 0.04.
TEST(AudioGain, LogarithmicIsTheDefaultAndFallsAsMinOverDistanceUntilMax) {
    Heard h;
    EXPECT_EQ(h.src->rolloffMode, audio::Rolloff::Logarithmic);
    h.src->minDistance = 2;
    h.src->maxDistance = 50;
    struct Case {
        float d, gain;
    } cases[] = {{0, 1}, {2, 1}, {4, 0.5f}, {20, 0.1f}, {50, 0.04f}, {400, 0.04f}};
    for (Case c : cases)
        EXPECT_NEAR(h.at(c.d), c.gain, 1e-5f) << "at " << c.d << " m";
}

// The blend mixes a flat gain of 1 with the roll-off: volume * (1 - blend + blend * rolloff). At
// 11 m the roll-off is 0, so a blend of 0.25 leaves 0.75.
TEST(AudioGain, SpatialBlendAndVolumeScaleWhatIsHeard) {
    Heard h;
    h.src->rolloffMode = audio::Rolloff::Linear;
    h.src->maxDistance = 11; // min 1: at 11 m silent
    h.src->spatialBlend = 0;
    EXPECT_NEAR(h.at(11), 1.0f, 1e-6f) << "a flat source is heard alike everywhere";
    h.src->spatialBlend = 0.25f;
    EXPECT_NEAR(h.at(11), 0.75f, 1e-6f);
    h.src->spatialBlend = 1;
    h.src->volume = 3; // out of range
    // At 6 m the roll-off is (11 - 6) / 10 = 0.5, so a volume of 3 taken as it stands would give
    // 1.5.
    EXPECT_NEAR(h.at(6), 0.5f, 1e-6f) << "volume is capped at 1";
    h.src->volume = -1;
    // At 1 m the roll-off is still full, so the silence can come only from the negative volume
    // being raised to 0.
    EXPECT_EQ(h.at(1), 0.0f);
}

// Each source is scaled by the master and by its own channel. In the second row the effect gets
// 0.8 * 0.5 * 1 = 0.4 and the music 1 * 0.5 * 0.25 = 0.125.
TEST(AudioVolumes, MasterAndTheSourcesChannelScaleTheGainClampedWithNanAsFull) {
    Heard h;
    audio::AudioSystem& sys = *audio::AudioSystem::current();
    h.src->volume = 0.8f;
    // Both sources are flat, so the 3 m used in the loop has no influence and the table shows the
    // volumes alone.
    h.src->spatialBlend = 0;
    auto* music = h.g.world().createObject("Theme")->addComponent<audio::AudioSource>();
    music->channel = audio::Channel::Music;
    music->spatialBlend = 0;
    EXPECT_EQ(h.src->channel, audio::Channel::Effects) << "the default";
    struct Case {
        float master, music, effects;
        float heardEffects, heardMusic; // an effect at volume 0.8, the music at 1
    } cases[] = {
        {1, 1, 1, 0.8f, 1},         {0.5f, 0.25f, 1, 0.4f, 0.125f}, {1, 0, 0.5f, 0.4f, 0},
        {0, 1, 1, 0, 0},            {2, -1, 1.5f, 0.8f, 0},          {NAN, NAN, NAN, 0.8f, 1},
        {1, INFINITY, -INFINITY, 0, 1},
    };
    for (const Case& c : cases) {
        // Out-of-range values are clamped to 0..1: (2, -1, 1.5) acts as (1, 0, 1). Infinities
        // clamp to the nearer end, while NaN, which has no nearer end, counts as 1.
        sys.setVolumes(c.master, c.music, c.effects);
        EXPECT_NEAR(h.at(3), c.heardEffects, 1e-6f) << c.master << " " << c.music << " " << c.effects;
        EXPECT_NEAR(music->audibleGain(math::Vec3(3, 0, 0)), c.heardMusic, 1e-6f)
            << c.master << " " << c.music << " " << c.effects;
    }
    // With the roll-off: the volumes multiply what the distance leaves.
    sys.setVolumes(0.5f, 1, 0.5f);
    h.src->spatialBlend = 1;
    h.src->rolloffMode = audio::Rolloff::Linear;
    h.src->maxDistance = 11;
    // The roll-off at 6 m is (11 - 6) / 10 = 0.5, and master times effects is 0.5 * 0.5 = 0.25,
    // giving 0.1 in all.
    EXPECT_NEAR(h.at(6), 0.8f * 0.5f * 0.25f, 1e-6f);
}

// Expected pitch is 1 / (1 + level * v / 343), where v is the speed away from the listener in m/s.
// With v = 34.3 this is 1 / 1.1 at level 1 and 1 / 1.2 at level 2.
TEST(AudioDoppler, LevelScalesTheShiftAndZeroTurnsItOff) {
    Heard h;
    math::Vec3 listener(10, 0, 0);
    math::Vec3 away(-34.3f, 0, 0); // the source moves off from the listener at a tenth of sound's speed
    EXPECT_NEAR(h.src->dopplerPitch(listener, away), 1 / 1.1f, 1e-5f) << "default level 1";
    EXPECT_NEAR(h.src->dopplerPitch(listener, -away), 1 / 0.9f, 1e-5f) << "approaching sounds higher";
    // Only the part of the velocity along the line to the listener counts; here it is at right
    // angles, so the pitch stays at 1.
    EXPECT_NEAR(h.src->dopplerPitch(listener, math::Vec3(0, 0, 50)), 1.0f, 1e-6f) << "passing sideways";
    h.src->dopplerLevel = 2;
    EXPECT_NEAR(h.src->dopplerPitch(listener, away), 1 / 1.2f, 1e-5f);
    // At level 2 and ten times the speed of sound the formula would give 1 / 21, so the lower
    // bound of 0.5 takes over.
    EXPECT_EQ(h.src->dopplerPitch(listener, away * 100.0f), 0.5f) << "a teleport stays within an octave";
    h.src->dopplerLevel = 0; // the soldiers' sources
    EXPECT_EQ(h.src->dopplerPitch(listener, away), 1.0f);
    EXPECT_EQ(h.src->dopplerPitch(listener, away * 100.0f), 1.0f);
    h.src->dopplerLevel = 1;
    // With no distance between the two there is no direction to measure the speed along; the pitch
    // must be exactly 1 and not NaN.
    EXPECT_EQ(h.src->dopplerPitch(math::Vec3(0.0f), away), 1.0f) << "a listener on the source";
}

// Bad values are mended in two ways: a number outside its range goes to the nearest bound, so 9
// becomes 5, while an unknown enum value falls back to the default.
TEST(AudioFields, SceneDataSetsTheNpcSettingsAndBadValuesAreReportedAndMended) {
    TestData data(TestData::Files{{"S", R"({"objects": [
        {"name": "Footsteps", "components": [{"type": "AudioSource", "dopplerLevel": 0, "bypassEffects": true,
            "bypassListenerEffects": true, "bypassReverbZones": true, "rolloffMode": 1, "maxDistance": 10}]},
        {"name": "Theme", "components": [{"type": "AudioSource", "channel": 1, "loop": true}]},
        {"name": "Odd", "components": [{"type": "AudioSource", "dopplerLevel": 9, "rolloffMode": 4, "channel": 2}]}]})"}});
    TestGame g(data.root());
    // The lookups below are dereferenced unchecked, so a failed load has to end the test here.
    ASSERT_TRUE(g.engine->scenes().loadNow("S"));
    auto* steps = g.world().find("Footsteps")->getComponent<audio::AudioSource>();
    EXPECT_EQ(steps->dopplerLevel, 0.0f);
    EXPECT_TRUE(steps->bypassEffects && steps->bypassListenerEffects && steps->bypassReverbZones);
    EXPECT_EQ(steps->rolloffMode, audio::Rolloff::Linear);
    EXPECT_EQ(steps->maxDistance, 10.0f);
    EXPECT_EQ(steps->channel, audio::Channel::Effects);
    EXPECT_EQ(g.world().find("Theme")->getComponent<audio::AudioSource>()->channel, audio::Channel::Music);

    auto* odd = g.world().find("Odd")->getComponent<audio::AudioSource>();
    EXPECT_EQ(odd->dopplerLevel, 5.0f);
    EXPECT_EQ(odd->rolloffMode, audio::Rolloff::Logarithmic);
    EXPECT_EQ(odd->channel, audio::Channel::Effects);
    const auto errors = g.log.errors();
    EXPECT_EQ(errors.size(), 3u);
    // The messages are joined before searching, so the test does not depend on the order in which
    // the fields are reported.
    std::string all;
    for (const std::string& e : errors)
        all += e + "\n";
    for (const char* want : {"dopplerLevel 9 on 'Odd' is outside 0..5", "rolloffMode 4",
                             "channel 2 on 'Odd' is not 0 (effects) or 1 (music); using 0"})
        EXPECT_NE(all.find(want), std::string::npos) << want << " in\n" << all;
}

// The clips that play looped: the menu's theme and the missions' wind.
const std::set<std::string> kLoops = {"menu_theme", "mission_ambience"};

// A loop's end runs on into its start: the step across the loop point is no
// larger than the clip's own steps, neither end fades, and nothing clips.
TEST(AudioClips, TheLoopsMeetThemselvesAtTheLoopPointUnclipped) {
    for (const std::string& name : kLoops) {
        SCOPED_TRACE(name);
        std::ifstream in(repoData() / "audio" / (name + ".wav"), std::ios::binary);
        const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Also protects the lines below: a shorter file would be read past its end at byte 36, and
        // size() - 44 would wrap round to a huge unsigned number.
        ASSERT_GT(file.size(), 44u);
        // The canonical header the tool writes: mono 16-bit PCM, data from byte 44.
        ASSERT_EQ(std::string(file.data() + 36, 4), "data");
        std::vector<int> s((file.size() - 44) / 2);
        for (size_t i = 0; i < s.size(); ++i) {
            // char may be signed, so without the casts a low byte of 0x80 or more would turn
            // negative and overwrite the high byte when combined.
            const auto lo = static_cast<uint8_t>(file[44 + 2 * i]), hi = static_cast<uint8_t>(file[45 + 2 * i]);
            // Little-endian bytes are joined as an int and then narrowed to bring back the sign:
            // 0xFF 0xFF gives 65535, which becomes -1.
            s[i] = static_cast<int16_t>(lo | hi << 8);
        }
        std::vector<int> steps;
        for (size_t i = 1; i < s.size(); ++i)
            steps.push_back(std::abs(s[i] - s[i - 1]));
        std::sort(steps.begin(), steps.end());
        // The jump from last sample to first is held against the 99.9th percentile of the sorted
        // steps, so a few extreme steps inside the clip cannot excuse a click. Of 100000 steps it
        // uses index 99900.
        EXPECT_LE(std::abs(s.front() - s.back()), steps[steps.size() * 999 / 1000]);
        // The comparison is by magnitude but the result keeps its sign, hence the abs() in both
        // checks below.
        const int peak = *std::max_element(s.begin(), s.end(), [](int a, int b) { return std::abs(a) < std::abs(b); });
        EXPECT_LT(std::abs(peak), 32000) << "no clipping";
        EXPECT_GT(std::abs(peak), 8000) << "and loud enough to turn down";
        // Needs from + count to stay within the samples. The sum is a double because the squares
        // of thousands of 16-bit samples would overflow an int.
        auto rms = [&](size_t from, size_t count) {
            double sum = 0;
            for (size_t i = from; i < from + count; ++i)
                sum += static_cast<double>(s[i]) * s[i];
            return std::sqrt(sum / static_cast<double>(count));
        };
        const size_t half = 5512; // half a second at 11025 Hz
        const double head = rms(0, half), tail = rms(s.size() - half, half);
        // Together the two checks keep the loudness of the ends within a factor of two of each
        // other; a fade at one end would pull its level well below the other.
        EXPECT_GT(head, tail / 2) << "no fade-in at the loop point";
        EXPECT_GT(tail, head / 2) << "no fade-out at the loop point";
    }
}

// The soldiers' committed clips: each one documented is there, loads, and
// lasts what a one-shot of it lasts; nothing ships undocumented.
TEST(AudioClips, EveryDocumentedClipLoadsWithItsLengthAndNoneIsUndocumented) {
    std::ifstream doc(fs::path(RL_SOURCE_DIR) / "docs" / "audio.md");
    ASSERT_TRUE(doc) << "docs/audio.md";
    std::set<std::string> listed;
    // Takes the name between the first pair of backticks in a table row: in "| `shot` |" it starts
    // at 3 and the closing backtick is at 7, so 4 characters are cut out.
    for (std::string line; std::getline(doc, line);)
        if (line.rfind("| `", 0) == 0) listed.insert(line.substr(3, line.find('`', 3) - 3));
    std::set<std::string> shipped;
    for (auto& e : fs::directory_iterator(repoData() / "audio"))
        if (e.path().extension() == ".wav") shipped.insert(e.path().stem().string());
    EXPECT_EQ(listed, shipped);
    // Two empty sets would be equal and the loop below would check nothing, so a minimum of 21
    // clips is required.
    ASSERT_GE(listed.size(), 4u + 5 + 2 + 2 + 2 + 2 + 4);

    TestGame g;
    audio::AudioSystem* sys = audio::AudioSystem::current();
    ASSERT_NE(sys, nullptr);
    auto* src = g.world().createObject("Soldier")->addComponent<audio::AudioSource>();
    for (const std::string& name : listed) {
        double seconds = sys->clipLength(name);
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        bool step = name.rfind("step_", 0) == 0;
        bool voice = name.rfind("enemy_", 0) == 0 || name.rfind("friend_", 0) == 0;
        bool loop = kLoops.count(name) > 0;
        // Effects (shots, impacts, ticks) may be as short as a click; a loop long enough not to be heard as one.
        EXPECT_GT(seconds, loop ? 10 : step ? 0.05 : voice ? 0.4 : 0.03) << name;
        EXPECT_LT(seconds, loop ? 30 : step ? 0.3 : 4.0) << name << ": a step must fit between steps, a line stay short";
        if (name.find("joke") != std::string::npos) {
            EXPECT_GT(seconds, 1.5) << name;
        }
        // Each clip must still sound 0.02 s before its stated length and be over 0.02 s after it.
        // The source is then idle again, so the next clip is judged on its own.
        src->playOneShot(name);
        g.run(seconds - 0.02);
        EXPECT_TRUE(src->isPlaying()) << name;
        g.run(0.04);
        EXPECT_FALSE(src->isPlaying()) << name;
    }
    // front() is evaluated only if the check fails, when there is at least one error to show.
    EXPECT_TRUE(g.log.errors().empty()) << g.log.errors().front();
}

} // namespace
} // namespace rl::test
