// Audio sources on the silent backend: timing, one-shots, loops, faults.
#include "support/test_game.h"

#include "platform/audio/audio.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

TEST(Audio, APlayLastsItsClipOnUnscaledTimeAndIsTraced) {
    TempDir d;
    TestGame g;
    ASSERT_TRUE(core::log::openTrace((d.path / "t.jsonl").string()));
    auto* src = g.world().createObject("Speaker")->addComponent<audio::AudioSource>();
    src->clip = "explosion"; // a synthesised stand-in: 1.6 s
    src->play();
    g.world().setTimeScale(0); // sound goes on when the game pauses
    g.run(1.5);
    EXPECT_TRUE(src->isPlaying());
    g.run(0.2);
    EXPECT_FALSE(src->isPlaying());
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
    g.run(0.3);
    EXPECT_FALSE(src->isPlaying());
    src->clip = "click";
    src->loop = true;
    src->play();
    g.run(5);
    EXPECT_TRUE(src->isPlaying());
    src->stop();
    EXPECT_FALSE(src->isPlaying());
    src->playOneShot("no_such_clip");
    src->playOneShot("no_such_clip");
    EXPECT_FALSE(src->isPlaying());
    EXPECT_EQ(g.log.errors().size(), 1u);
    src->playOneShot("../secret");
    EXPECT_EQ(g.log.errors().size(), 2u) << "a clip name never leaves the audio folder";
}

TEST(Audio, DeactivationStopsAndPlayOnAwakeStartsOnActivation) {
    TestGame g;
    core::SceneObject* o = g.world().createObject("Speaker", nullptr, false);
    auto* src = o->addComponent<audio::AudioSource>();
    src->clip = "enemy_death";
    src->playOnAwake = true;
    g.world().awaken(*o);
    EXPECT_TRUE(src->isPlaying());
    o->setActive(false);
    EXPECT_FALSE(src->isPlaying());
}

} // namespace
} // namespace rl::test
