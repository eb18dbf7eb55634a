// view: the on-foot heads-up display: crosshair, rounds left, hit points, and
// the feedback of a fight: a hit marker at the crosshair when the player's
// round or grenade hurts something, a larger red kill marker when it kills, an
// arc toward where each hit taken came from (fading), a red edge that
// flashes on each hit and stays, pulsing, while health is low, and a kill
// feed: the player's last three kills, newest on top, each fading out.
// It also takes the briefing away once the player, having had time to read
// it, walks off.
//
// The markers, arcs and edge are widgets this behaviour makes at onBegin
// beside the crosshair (under its parent; under its own object without one),
// built from small squares so they need no image files; none of them takes
// the pointer. Their strengths are public fields, so headless runs and tests
// read what the screen would show. Everything runs on scaled time: a pause
// holds them.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/shooter/shooter.h"
#include "platform/ui/ui.h"

#include <array>
#include <string>
#include <vector>

namespace rl::game {

class PlayerHud : public core::Behaviour {
public:
    core::Ref<shooter::PlayerVitals> vitals; // null: no hit points shown, crosshair always on
    core::Ref<shooter::WeaponRack> rack;     // null: no weapon shown
    core::Ref<ui::Text> roundsText;          // "rounds / spare", "Reloading..." or empty for melee
    core::Ref<ui::Text> healthText;          // "HP n", rounded up
    core::Ref<ui::Text> weaponText;          // the weapon's display name
    core::Ref<core::SceneObject> crosshair;  // hidden while aiming through a scope
    core::Ref<core::SceneObject> killFeed;   // its first text children are the feed's lines, top first
    core::Ref<core::SceneObject> briefing;   // the mission controller's briefing panel

    float hitMarkerTime = 0.25f;   // seconds a hit marker takes to fade
    float killMarkerTime = 0.7f;   // seconds a kill marker takes to fade
    float damageArcTime = 1.6f;    // seconds an arc takes to fade
    float damageFlashTime = 0.35f; // seconds the red edge of a hit takes to fade
    float lowHealthBelow = 0.35f;  // share of maxHitPoints under which the edge stays
    std::string hitSound = "hit_tick", killSound = "kill_tick";
    float killFeedTime = 4.0f;       // seconds a kill stays in the feed; it fades over the last second
    float briefingReadTime = 4.5f;   // seconds the briefing shows before walking off takes it away
    float briefingWalkOff = 1.0f;    // metres the player walks (on the ground) that count as moving off

    // The kill feed, newest first: its texts and their ages in seconds.
    struct FeedLine {
        std::string text;
        float age = 0;
    };
    std::vector<FeedLine> killFeedLines;

    // What the screen shows now, 0..1 each (read by tests and dumps).
    float hitMarker = 0, killMarker = 0, edge = 0;
    int32_t hitMarkersShown = 0, killMarkersShown = 0;

    static constexpr int kArcs = 4;
    struct DamageArc {
        math::Vec3 from{0.0f}; // the world point the hit came from
        float strength = 0;    // 1 when new, fading to 0
        float angle = 0;       // degrees clockwise from straight ahead, on screen
        bool known = false;    // the source is known (else no arc shows)
        int32_t hit = 0;       // the vitals' hit count it belongs to
    };
    // The arcs, live or faded.
    const std::array<DamageArc, kArcs>& damageArcs() const { return arcs_; }

    // Makes the marker, arc and edge widgets.
    void onBegin() override;
    // Writes the texts from this frame's weapon and hit points and updates the
    // markers, arcs and edge; each empty reference is skipped.
    void onLateTick() override;
    // Names the fields scene data sets.
    static void describe(core::ClassInfo<PlayerHud>& c);

private:
    void updateFeedback();
    void showFeedback();
    void updateKillFeed(int32_t newKills);
    void watchBriefing();
    core::SceneObject* square(core::SceneObject* parent, math::Vec2 at, float size, math::Vec4 colour);
    core::SceneObject* band(core::SceneObject* parent, int side, float width);
    core::Ref<core::SceneObject> hitMarkerObj_, killMarkerObj_, edgeObj_;
    std::array<core::Ref<core::SceneObject>, kArcs> arcObjs_;
    std::array<DamageArc, kArcs> arcs_{};
    core::Ref<core::SceneObject> camera_;
    int32_t hitsSeen_ = 0, killsSeen_ = 0, hitsTakenSeen_ = 0;
    float damageFlash_ = 0;
    bool built_ = false;
    float briefingShown_ = 0;      // scaled seconds the briefing has been up
    bool briefingStartKnown_ = false;
    math::Vec3 briefingStart_{0.0f}; // where the player stood when it came up
};

} // namespace rl::game
