// TouchInput frame boundaries and the on-screen controls' model.
#include "support/test_game.h"

#include "platform/input/input.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace rl::test {
namespace {

using input::TouchInput;
using input::TouchPad;

// Reads the controls in its tick, as gameplay code does: one word per frame.
class InputProbe : public core::Behaviour {
public:
    // Holds one word per tick, in order. run() empties it first, so it also collects words from
    // frames stepped outside run().
    std::vector<std::string> frames;
    // Must be set before the first frame, since onTick calls it without a check and an empty
    // std::function throws. SetUp installs fireWord and some tests put in their own reader.
    std::function<std::string()> read;
    // Optional. It runs after read in the same tick, so what it feeds cannot change the word just
    // recorded.
    std::function<void()> duringTick;
    void onTick() override {
        frames.push_back(read());
        if (duringTick) duringTick();
    }
};

// Joins the level and both edges into one word, so a single string comparison checks the three
// together. A fresh press reads "held+down", a release reads "up", and an idle button reads "-".
// Odd mixes such as "held+up" would show up in the word too.
std::string fireWord() {
    std::string w;
    if (TouchInput::getButton("Fire")) w += "held";
    if (TouchInput::getButtonDown("Fire")) w += w.empty() ? "down" : "+down";
    if (TouchInput::getButtonUp("Fire")) w += w.empty() ? "up" : "+up";
    return w.empty() ? "-" : w;
}

struct InputTest : ::testing::Test {
    TestGame game;
    // Points at the component added in SetUp; the fixture does not delete it.
    InputProbe* probe = nullptr;
    void SetUp() override {
        probe = game.world().createObject("Probe")->addComponent<InputProbe>();
        probe->read = fireWord;
    }
    // Runs one frame per entry, calling the entry's feed before it.
    std::vector<std::string> run(const std::vector<std::function<void()>>& feeds) {
        // A test may call run() several times, and each result must hold just the frames of that
        // call.
        probe->frames.clear();
        for (const auto& feed : feeds) {
            // A nullptr entry feeds nothing but still costs a frame, so the result has as many
            // words as there are entries.
            if (feed) feed();
            game.frames(1);
        }
        // Returns a copy, so clearing the probe on the next run leaves earlier results intact.
        return probe->frames;
    }
};

using Words = std::vector<std::string>;
// At namespace scope, so the captureless feeds in the tables below can call it, and it can also
// stand as a feed itself.
auto press = [] { TouchInput::setButton("Fire", true); };
auto release = [] { TouchInput::setButton("Fire", false); };

TEST_F(InputTest, ButtonEdgesLastExactlyOneFrameAndShortTapsAreNotLost) {
    struct Case {
        const char* what;
        std::vector<std::function<void()>> feeds;
        Words expected;
    };
    // Feed n runs just before frame n. A press and release ahead of frame 1 still read "held+down"
    // there, with the "up" put off to frame 2. Release then press on a held button likewise
    // spreads over two frames: "up", then "held+down".
    const std::vector<Case> cases = {
        {"press, hold, release", {press, nullptr, release, nullptr}, {"held+down", "held", "up", "-"}},
        {"tap between two frames",
         {[] {
              press();
              release();
          },
          nullptr, nullptr},
         {"held+down", "up", "-"}},
        {"many taps between two frames count as one",
         {[] {
              // Five taps fall before a single frame, so one down and one up come out of them, not
              // five pairs spread over later frames.
              for (int i = 0; i < 5; ++i) {
                  press();
                  release();
              }
          },
          nullptr, nullptr},
         {"held+down", "up", "-"}},
        {"release and press again while held",
         {press,
          [] {
              // The order matters: ending on a press leaves the button held, so the frame after
              // the "up" must show a new press.
              release();
              press();
          },
          nullptr},
         {"held+down", "up", "held+down"}},
        {"repeated presses are one press",
         {[] {
              // The second press, and the one fed before the next frame, find the button already
              // down and so give no new edge.
              press();
              press();
          },
          press, release},
         {"held+down", "held", "up"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.feeds), c.expected) << c.what;
        // A case may end with Fire held. Releasing and stepping two frames lets the "up" pass, so
        // the next case starts from idle; run() drops the words recorded here.
        release();
        game.frames(2);
    }
}

TEST_F(InputTest, WhatIsFedDuringAFrameBelongsToTheNextOne) {
    // Another behaviour presses during the tick: nobody sees it until the next frame starts.
    probe->duringTick = [] { TouchInput::setButton("Fire", true); };
    EXPECT_EQ(run({nullptr}), Words{"-"});
    // Cleared so that the next two frames get no further feed and show just what the earlier press
    // left behind.
    probe->duringTick = nullptr;
    // The press made inside the last tick arrives whole: its down edge is not used up by the frame
    // it was made in.
    EXPECT_EQ(run({nullptr, nullptr}), (Words{"held+down", "held"}));
    EXPECT_FALSE(TouchInput::getButtonDown("Fire")) << "between frames nothing reads as pressed";
    EXPECT_TRUE(TouchInput::getButton("Fire")) << "held stays held";
}

TEST_F(InputTest, KeysTapOrHoldByCode) {
    // This reader has no "-" for idle, and a release reads "+up" because the "held" part before it
    // is empty.
    probe->read = [] {
        return std::string(TouchInput::getKey('i') ? "held" : "") + (TouchInput::getKeyDown('i') ? "+down" : "") +
               (TouchInput::getKeyUp('i') ? "+up" : "");
    };
    // 105 is the character code of 'i', so a key pressed by number is read back by letter.
    // pressKey needs no matching release: the key goes up by itself one frame later.
    EXPECT_EQ(run({[] { TouchInput::pressKey(105); }, nullptr, nullptr}), (Words{"held+down", "+up", ""}));
    // The tap in the second frame must neither give another down edge nor let go of the key, which
    // stays held until setKey passes false.
    EXPECT_EQ(run({[] { TouchInput::setKey('i', true); }, [] { TouchInput::pressKey('i'); }, nullptr,
                   [] { TouchInput::setKey('i', false); }}),
              (Words{"held+down", "held", "held", "+up"}))
        << "a tap on a held key changes nothing";
    EXPECT_FALSE(TouchInput::getKeyDown(99)) << "a key never pressed";
}

TEST_F(InputTest, HeldAxesStayAndDeltasCountForOneFrame) {
    // Axes are read as rounded hundredths, so 1.75 becomes "175" and frames can be compared as
    // exact strings.
    probe->read = [] {
        return std::to_string(std::lround(TouchInput::getAxis("Horizontal") * 100)) + " " +
               std::to_string(std::lround(TouchInput::getAxis("Mouse X") * 100));
    };
    // Frame 1 reads 1.5 + 0.25 = 1.75 on Mouse X, and frame 2 reads 0 because deltas are spent.
    // Frame 3 holds 0.1, frame 4 reads 0.1 + 1.0 = 1.1, and frame 5 falls back to 0.1. Horizontal
    // is set once and stays at 0.5 throughout.
    const Words got = run({[] {
                               TouchInput::setAxis("Horizontal", 0.5f);
                               TouchInput::addAxisDelta("Mouse X", 1.5f);
                               TouchInput::addAxisDelta("Mouse X", 0.25f);
                           },
                           nullptr, [] { TouchInput::setAxis("Mouse X", 0.1f); },
                           [] { TouchInput::addAxisDelta("Mouse X", 1.0f); }, nullptr});
    EXPECT_EQ(got, (Words{"50 175", "50 0", "50 10", "50 110", "50 10"}))
        << "deltas sum into the next frame, then vanish; a held value adds under them";
    // Fed and read outside a tick, this delta is invisible on both sides of its frame; code that
    // wants it must read during the frame.
    TouchInput::addAxisDelta("Mouse Y", 2.0f);
    EXPECT_EQ(TouchInput::getAxis("Mouse Y"), 0.0f) << "not before its frame";
    game.frames(1);
    EXPECT_EQ(TouchInput::getAxis("Mouse Y"), 0.0f) << "spent after its frame";
    EXPECT_NEAR(TouchInput::getAxis("Mouse X"), 0.1f, 1e-6f) << "held values stay between frames";

    // Emptied so that the error count below covers just the two refused values.
    game.log.clear();
    TouchInput::setAxis("Horizontal", NAN);
    TouchInput::addAxisDelta("Mouse X", INFINITY);
    game.frames(1);
    // Both axes keep the held values they had: NAN does not overwrite the 0.5 and INFINITY adds
    // nothing to the 0.1.
    EXPECT_EQ(probe->frames.back(), "50 10") << "non-finite values change nothing";
    // One logged error for each of the two refused calls.
    EXPECT_EQ(game.log.errors().size(), 2u);
}

// ---- TouchPad ---------------------------------------------------------------------

int indexOf(const TouchPad& pad, const std::string& name) {
    // Finds a button by its input name and returns the first match, or -1. Most callers index with
    // the result directly, so the name must be one the layout has.
    for (size_t i = 0; i < pad.buttons().size(); ++i)
        if (pad.buttons()[i].name == name) return static_cast<int>(i);
    return -1;
}

TEST(TouchPad, PointsFallToStickLookButtonsOrNothing) {
    TouchPad pad;
    const math::Vec2 fire = pad.buttons()[static_cast<size_t>(indexOf(pad, "Fire"))].centre;
    const float fireRadius = pad.buttons()[static_cast<size_t>(indexOf(pad, "Fire"))].radius;
    struct Case {
        math::Vec2 p;
        TouchPad::Role role;
        std::string button;
    };
    // 639 and 640 sit on either side of the middle of the 1280-wide canvas, where stick turns into
    // look. The second Fire point lies outside the drawn circle but one unit within the slack, so
    // it still hits. Points off the canvas or with a NAN coordinate have no role.
    const std::vector<Case> cases = {
        {{200, 200}, TouchPad::Role::Stick, ""},
        {{639, 700}, TouchPad::Role::Stick, ""},
        {{640, 400}, TouchPad::Role::Look, ""},
        {fire, TouchPad::Role::Button, "Fire"},
        {fire + math::Vec2(fireRadius + TouchPad::kHitSlack - 1, 0), TouchPad::Role::Button, "Fire"},
        {{-1, 100}, TouchPad::Role::None, ""},
        {{100, 721}, TouchPad::Role::None, ""},
        {{NAN, 100}, TouchPad::Role::None, ""},
    };
    for (const Case& c : cases) {
        int button = -1;
        EXPECT_EQ(pad.roleAt(c.p, &button), c.role) << c.p.x << "," << c.p.y;
        // The index is compared for button rows only; for other roles the test does not pin what
        // roleAt leaves in it.
        if (!c.button.empty()) {
            EXPECT_EQ(button, indexOf(pad, c.button));
        }
    }
    // Every button is reachable: none hides another, all lie on the right half.
    for (size_t i = 0; i < pad.buttons().size(); ++i) {
        int button = -1;
        EXPECT_EQ(pad.roleAt(pad.buttons()[i].centre, &button), TouchPad::Role::Button);
        // If another button lay over this centre and won the hit, its index would come back
        // instead.
        EXPECT_EQ(button, static_cast<int>(i)) << pad.buttons()[i].name;
        // The left rim, not just the centre, must clear the middle, which keeps the stick half
        // free of buttons.
        EXPECT_GT(pad.buttons()[i].centre.x - pad.buttons()[i].radius, TouchPad::kWidth / 2);
    }
}

TEST(TouchPad, TheStickFloatsWhereTheThumbLandsAndClampsToItsRing) {
    TouchPad pad;
    const float r = TouchPad::kStickRadius, dz = TouchPad::kStickDeadZone;
    ASSERT_EQ(pad.press(1, {300, 200}), TouchPad::Role::Stick);
    EXPECT_TRUE(pad.stickActive());
    // The origin is the exact landing point, and later moves are measured from it.
    EXPECT_EQ(pad.stickOrigin(), math::Vec2(300, 200));
    struct Case {
        math::Vec2 at;
        math::Vec2 value;
    };
    // Deflection is rescaled so the stick leaves the dead zone at 0 and reaches 1 at the ring,
    // with no jump. With a dead zone of 0.2, for example, half way out would give 0.3 / 0.8 =
    // 0.375.
    const float half = (0.5f - dz) / (1 - dz);
    // The rows share one finger, but each position is taken relative to the origin, so they do not
    // build on each other. The diagonal is cut to length 1 as a whole, giving -0.7071 twice;
    // clamping each component would give -1 twice.
    const std::vector<Case> cases = {
        {{300 + r * 0.05f, 200}, {0, 0}},                           // inside the dead zone
        {{300 + r * 0.5f, 200}, {half, 0}},                         // half way right
        {{300, 200 - r * 0.5f}, {0, -half}},                        // half way back
        {{300, 200 + 4 * r}, {0, 1}},                               // far past the ring: full forward
        {{300 - 3 * r, 200 - 3 * r}, {-0.70710677f, -0.70710677f}}, // diagonal keeps its direction
    };
    for (const Case& c : cases) {
        pad.move(1, c.at);
        EXPECT_NEAR(pad.stick().x, c.value.x, 1e-4f) << c.at.x << "," << c.at.y;
        EXPECT_NEAR(pad.stick().y, c.value.y, 1e-4f) << c.at.x << "," << c.at.y;
    }
    // The last row left the finger about 4.24 radii away, yet the thumb stays one radius from the
    // origin.
    EXPECT_NEAR(glm::length(pad.stickThumb() - pad.stickOrigin()), r, 1e-3f) << "the thumb is drawn on the ring";

    EXPECT_EQ(pad.press(2, {100, 500}), TouchPad::Role::None) << "one stick at a time";
    pad.release(1);
    EXPECT_FALSE(pad.stickActive());
    EXPECT_EQ(pad.stick(), math::Vec2(0.0f));
    // The point refused a moment ago takes the stick once finger 1 has let go, with a new origin.
    EXPECT_EQ(pad.press(2, {100, 500}), TouchPad::Role::Stick);
    EXPECT_EQ(pad.stickOrigin(), math::Vec2(100, 500));
}

TEST(TouchPad, MoveLookAndFireWorkTogether) {
    TouchPad pad;
    const math::Vec2 fire = pad.buttons()[static_cast<size_t>(indexOf(pad, "Fire"))].centre;
    ASSERT_EQ(pad.press(10, {200, 200}), TouchPad::Role::Stick);
    ASSERT_EQ(pad.press(11, {800, 400}), TouchPad::Role::Look);
    ASSERT_EQ(pad.press(12, fire), TouchPad::Role::Button);
    // One full radius up from the landing point is full forward.
    pad.move(10, {200, 200 + TouchPad::kStickRadius});
    pad.move(11, {810, 395});
    pad.move(12, fire + math::Vec2(5, 0)); // dragging on fire also turns the view
    EXPECT_NEAR(pad.stick().y, 1.0f, 1e-5f);
    EXPECT_TRUE(pad.held("Fire"));
    EXPECT_FALSE(pad.held("Aim"));
    // Look adds up over fingers: (10, -5) from finger 11 and (5, 0) from the one on Fire make (15,
    // -5). Taking it also resets it.
    const math::Vec2 look = pad.takeLook();
    EXPECT_NEAR(look.x, 15 * TouchPad::kLookPerUnit, 1e-5f);
    EXPECT_NEAR(look.y, -5 * TouchPad::kLookPerUnit, 1e-5f) << "a drag down looks down";
    EXPECT_EQ(pad.takeLook(), math::Vec2(0.0f)) << "taken once";

    pad.release(12);
    EXPECT_FALSE(pad.held("Fire"));
    EXPECT_NEAR(pad.stick().y, 1.0f, 1e-5f) << "other fingers carry on";
    pad.move(99, {700, 300}); // unknown fingers are ignored
    pad.release(99);
    // A NAN position is dropped whole, so the look read next stays zero.
    pad.move(11, {NAN, 300});
    EXPECT_EQ(pad.takeLook(), math::Vec2(0.0f));
    // Fingers 10 and 11 are still down here, so this has both a stick and a look finger to let go.
    pad.releaseAll();
    EXPECT_FALSE(pad.stickActive());
    EXPECT_FALSE(pad.owns(11));
}

TEST(TouchPad, TwoFingersOnTheLookSidePinchToZoomInsteadOfTurning) {
    TouchPad pad;
    ASSERT_EQ(pad.press(1, {700, 400}), TouchPad::Role::Look);
    ASSERT_EQ(pad.press(2, {800, 400}), TouchPad::Role::Look);
    // The gap goes from 100 to 140 and then, with finger 1 moving out, to 150: a spread of 50
    // taken as one zoom.
    pad.move(2, {840, 400});
    pad.move(1, {690, 400});
    EXPECT_NEAR(pad.takeZoom(), 50 * TouchPad::kZoomPerUnit, 1e-5f) << "apart: zoom in (positive)";
    EXPECT_EQ(pad.takeLook(), math::Vec2(0.0f));
    // The gap shrinks from 150 back to 100, hence the negative zoom.
    pad.move(2, {790, 400});
    EXPECT_NEAR(pad.takeZoom(), -50 * TouchPad::kZoomPerUnit, 1e-5f);
    pad.release(1);
    // The turn is counted from finger 2's last place at 790, so the pinch before it adds nothing
    // and the look is 10 units.
    pad.move(2, {800, 400});
    EXPECT_NEAR(pad.takeLook().x, 10 * TouchPad::kLookPerUnit, 1e-5f) << "one finger left: it turns again";
    EXPECT_EQ(pad.takeZoom(), 0.0f);
}

// What both layouts must leave free: the banner advert along the top, the minimap's
// corner and the pause button's (the HUD in tools/gen_gameplay.py).
TEST(TouchPad, BothLayoutsKeepClearOfTheBannerAndTheHudAndNoButtonHidesAnother) {
    struct Box {
        math::Vec2 min, max;
    };
    // Boxes in canvas units, with y growing upwards, so the minimap is at the top left and pause
    // at the top right.
    const Box minimap{{20, 480}, {240, 700}}, pause{{1165, 625}, {1255, 695}};
    for (TouchPad::Layout layout : {TouchPad::Layout::OnFoot, TouchPad::Layout::Driving}) {
        const TouchPad pad(layout);
        const bool driving = layout == TouchPad::Layout::Driving;
        SCOPED_TRACE(driving ? "driving" : "on foot");
        ASSERT_EQ(pad.layout(), layout);
        for (size_t i = 0; i < pad.buttons().size(); ++i) {
            const TouchPad::Button& b = pad.buttons()[i];
            SCOPED_TRACE(b.label);
            // A positive size marks a rectangular button; otherwise it is a circle, boxed here by
            // its radius.
            const math::Vec2 half = b.size.x > 0 ? b.size * 0.5f : math::Vec2(b.radius);
            const Box box{b.centre - half, b.centre + half};
            EXPECT_GE(box.min.x, 0.0f);
            EXPECT_GE(box.min.y, 0.0f);
            EXPECT_LE(box.max.x, TouchPad::kWidth);
            EXPECT_LE(box.max.y, TouchPad::kHeight - 90) << "under the banner";
            // Two boxes are clear of each other as soon as they are apart along one axis, so one
            // true comparison is enough.
            for (const Box& hud : {minimap, pause})
                EXPECT_TRUE(box.max.x < hud.min.x || box.min.x > hud.max.x || box.max.y < hud.min.y ||
                            box.min.y > hud.max.y)
                    << "on the HUD";
            EXPECT_NE(b.key, 105) << "105 switches between on foot and driving";
            int hit = -1;
            EXPECT_EQ(pad.roleAt(b.centre, &hit), TouchPad::Role::Button);
            EXPECT_EQ(hit, static_cast<int>(i));
            // With j below i, each pair is tested once. The smaller half extent is passed, so a
            // wide pad counts by its narrow side.
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(pad.buttons()[j].covers(b.centre, half.x < half.y ? half.x : half.y))
                    << "overlaps " << pad.buttons()[j].label;
            if (driving) {
                // The narrow side decides, so a long flat pad does not pass on its width.
                EXPECT_GE(2 * std::min(half.x, half.y), 88.0f) << "thumb-sized";
                EXPECT_GE(b.radius, 44.0f) << "labels are drawn at a legible size";
            }
        }
    }
}

TEST(TouchPad, DrivingPadsPushTheAxesAndAThumbRocksBetweenThem) {
    TouchPad pad(TouchPad::Layout::Driving);
    // Looks up by label, as a pad such as VIEW has an empty name. A missing label fails the test
    // and returns a point off the canvas.
    auto centre = [&](const std::string& label) {
        for (const TouchPad::Button& b : pad.buttons())
            if (b.label == label) return b.centre;
        ADD_FAILURE() << "no " << label;
        return math::Vec2(-1.0f);
    };
    ASSERT_EQ(pad.press(1, centre("LEFT")), TouchPad::Role::Button);
    EXPECT_EQ(pad.axis("Horizontal"), -1.0f);
    ASSERT_EQ(pad.press(2, centre("RIGHT")), TouchPad::Role::Button);
    // Opposite pads add up: -1 and 1 cancel to 0.
    EXPECT_EQ(pad.axis("Horizontal"), 0.0f) << "both: straight on";
    pad.release(1);
    EXPECT_EQ(pad.axis("Horizontal"), 1.0f);
    // Finger 2 slides from RIGHT to LEFT, so the axis flips without a release in between.
    pad.move(2, centre("LEFT"));
    EXPECT_EQ(pad.axis("Horizontal"), -1.0f) << "rocked over without lifting";

    ASSERT_EQ(pad.press(3, centre("GAS")), TouchPad::Role::Button);
    EXPECT_EQ(pad.axis("Vertical"), 1.0f);
    EXPECT_EQ(pad.axis("Horizontal"), -1.0f) << "steer and gas together";
    pad.move(3, centre("BRAKE\nREVERSE"));
    EXPECT_EQ(pad.axis("Vertical"), -1.0f);
    // Sliding onto the handbrake does not pull it, as the finger keeps the pedal it had; a fresh
    // press, as finger 4 makes below, does.
    pad.move(3, centre("HAND\nBRAKE"));
    pad.move(3, {700, 600});
    EXPECT_EQ(pad.axis("Vertical"), -1.0f) << "off the pedals, or onto another kind of button, it stays on its pedal";
    EXPECT_FALSE(pad.held("Handbrake"));
    EXPECT_EQ(pad.axis("Mouse X"), 0.0f);

    ASSERT_EQ(pad.press(4, centre("HAND\nBRAKE")), TouchPad::Role::Button);
    EXPECT_TRUE(pad.held("Handbrake"));
    for (const TouchPad::Button& b : pad.buttons())
        if (b.label == "VIEW") {
            // VIEW works through a key code rather than a named button.
            EXPECT_EQ(b.key, 'c') << "the truck camera cycles its views on C";
            EXPECT_TRUE(b.name.empty());
        }
    // Between the controls nothing answers: no stick, no look.
    EXPECT_EQ(pad.press(5, {250, 500}), TouchPad::Role::None);
    EXPECT_EQ(pad.press(6, {700, 300}), TouchPad::Role::None);
    EXPECT_FALSE(pad.stickActive());
    EXPECT_EQ(pad.takeLook(), math::Vec2(0.0f));

    // Getting out: every finger lifts, and the on-foot layout is back with its stick.
    pad.setLayout(TouchPad::Layout::OnFoot);
    // These three were still down when the layout changed, so the switch itself must have let them
    // go.
    EXPECT_FALSE(pad.owns(2) || pad.owns(3) || pad.owns(4));
    EXPECT_EQ(pad.axis("Horizontal"), 0.0f);
    EXPECT_EQ(pad.press(1, {200, 200}), TouchPad::Role::Stick);
    // Asking for the layout already in use must not lift the finger that has just taken the stick.
    pad.setLayout(TouchPad::Layout::OnFoot);
    EXPECT_TRUE(pad.owns(1)) << "the same layout again changes nothing";
}

} // namespace
} // namespace rl::test
