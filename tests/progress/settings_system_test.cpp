// The sound options reach the audio system: per channel, the next frame.
#include "progress/settings_system.h"
#include "support/test_game.h"

#include "platform/audio/audio.h"
#include "platform/store/settings_store.h"
#include "progress/game_settings.h"
#include "progress/preferences.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

using game::Setting;

// Sets up one effects source and one music source in a running game and measures how loud each
// would be heard, to follow a volume option from the store to the sound. Both sources have no
// spatial blend and are heard from the origin, so the gain is just 0.8 times the master and
// channel options. The game is the first member because the sources are created in its world while
// the members are initialised. Options take effect only when a frame runs, so each test runs one
// before it measures.
struct Speakers {
    TestGame g;
    audio::AudioSource* shot = source("Shot", audio::Channel::Effects);
    audio::AudioSource* theme = source("Theme", audio::Channel::Music);

    audio::AudioSource* source(const char* name, audio::Channel channel) {
        auto* s = g.world().createObject(name)->addComponent<audio::AudioSource>();
        s->channel = channel;
        s->spatialBlend = 0;
        s->volume = 0.8f;
        return s;
    }
    float heard(const audio::AudioSource* s) const { return s->audibleGain(math::Vec3(0.0f)); }
};

TEST(SettingsSystem, TheStoredVolumesScaleEachChannelFromTheNextFrame) {
    Speakers s;
    s.g.frames(1);
    // A fresh store: master 100 %, music 70 %, effects 100 %.
    EXPECT_NEAR(s.heard(s.shot), 0.8f, 1e-6f);
    EXPECT_NEAR(s.heard(s.theme), 0.8f * 0.7f, 1e-6f);

    game::setSetting(Setting::MusicVolume, 20);
    game::setSetting(Setting::EffectsVolume, 50);
    EXPECT_NEAR(s.heard(s.theme), 0.8f * 0.7f, 1e-6f) << "not before the frame";
    s.g.frames(1);
    EXPECT_NEAR(s.heard(s.theme), 0.8f * 0.2f, 1e-6f);
    EXPECT_NEAR(s.heard(s.shot), 0.8f * 0.5f, 1e-6f);

    game::setSetting(Setting::MasterVolume, 50);
    s.g.frames(1);
    // Master and channel multiply: 0.8 * 0.5 * 0.2 = 0.08 for the music and 0.8 * 0.5 * 0.5 = 0.2
    // for the effects.
    EXPECT_NEAR(s.heard(s.theme), 0.8f * 0.5f * 0.2f, 1e-6f);
    EXPECT_NEAR(s.heard(s.shot), 0.8f * 0.5f * 0.5f, 1e-6f);
    game::setSetting(Setting::MasterVolume, 0);
    s.g.frames(1);
    // Compared exactly, since a factor of 0 leaves no rounding error to allow for.
    EXPECT_EQ(s.heard(s.theme), 0.0f) << "master 0 mutes everything";
    EXPECT_EQ(s.heard(s.shot), 0.0f);
}

TEST(SettingsSystem, ADamagedVolumeIsHeardAtItsDefaultAndTheSoundKeyMutesNothing) {
    Speakers s;
    // Stored directly, because setSetting would clamp 900 and -5 into range.
    store::settings().setInt(game::settingInfo(Setting::EffectsVolume).key, 900);
    store::settings().setInt(game::settingInfo(Setting::MusicVolume).key, -5);
    // Two frames, so that an error repeated on each frame would give four lines instead of two.
    s.g.frames(2);
    EXPECT_NEAR(s.heard(s.shot), 0.8f, 1e-6f);
    EXPECT_NEAR(s.heard(s.theme), 0.8f * 0.7f, 1e-6f);
    EXPECT_EQ(s.g.log.errors().size(), 2u) << "each reported once, not every frame";
    // "_sound" reads 0 on every fresh install and nothing sets it: it cannot be a mute.
    ASSERT_EQ(game::Preferences::Instance()->Sound(), 0);
    EXPECT_GT(s.heard(s.shot), 0.0f);
}

} // namespace
} // namespace rl::test
