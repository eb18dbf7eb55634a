/*
 * Builds the HUD's hit and kill markers, damage arcs and red screen edge once in onBegin, then
 * drives them and the text fields each late tick. updateFeedback compares the rack's and vitals'
 * running counters with the values last seen, and turns a rise into strengths that fade linearly
 * to 0. showFeedback then turns those strengths into colours and positions, so it must run after
 * updateFeedback. The counters are polled, so several hits within one frame give one marker and
 * one arc. watchBriefing separately closes the briefing panel once the player has had time to read
 * it and has walked away.
 */
#include "view/player_hud.h"

#include "mission/game_manager.h"
#include "platform/audio/audio.h"

#include <algorithm>
#include <cmath>

namespace rl::game {

namespace {

const math::Vec4 kHitColour{1.0f, 1.0f, 1.0f, 0.95f};
const math::Vec4 kKillColour{1.0f, 0.18f, 0.12f, 1.0f};
const math::Vec4 kArcColour{1.0f, 0.16f, 0.1f, 0.8f};
// The six bands of a side share the same outer edge, so the outermost 20 units lie under six of
// them and the innermost 20 under one.
const math::Vec4 kEdgeColour{0.75f, 0.0f, 0.0f, 0.09f}; // per band: six stack to a gradient
constexpr float kArcRadius = 150.0f;                    // canvas units from the crosshair
constexpr int kArcSquares = 17;
// 17 squares span 16 steps, 48 degrees in all. At radius 150 a step is about 7.9 units along the
// circle, less than the 10-unit square, so no gaps show.
constexpr float kArcStep = 3.0f; // degrees between two squares: they overlap into a band

const math::Vec4 kShadowColour{0.0f, 0.0f, 0.0f, 0.55f};

// Shows `group` with its squares at `strength` (0..1) of their colour; hides it at 0.
// With `shadowed`, the squares come in pairs: a dark one under each coloured one,
// so a marker reads over a white target as over the sky.
void tint(core::SceneObject* group, float strength, math::Vec4 colour, bool shadowed = false) {
    if (!group) return;
    // 0.004 is about one step of an 8-bit colour channel; below it the group is switched off
    // instead of being drawn invisibly.
    const bool show = strength > 0.004f;
    if (group->activeSelf() != show) group->setActive(show);
    if (!show) return;
    // Relies on the child order that cross builds, shadow first and then its coloured square. An
    // extra child in a marker group would swap the colours of those after it.
    bool under = shadowed;
    for (const auto& child : group->children()) {
        const math::Vec4 c = under ? kShadowColour : colour;
        if (auto* img = child->getComponent<ui::Image>())
            img->color = math::Vec4(c.r, c.g, c.b, c.a * std::min(strength, 1.0f));
        if (shadowed) under = !under;
    }
}

// Linear fall from 1 to 0 over `seconds`, stopping at 0: with 0.5 s and a 0.1 s frame, 1 becomes
// 0.8. A paused frame (dt 0) leaves the value alone, and a duration of 0 or less ends it on the
// first running frame.
float fade(float value, float dt, float seconds) {
    if (!(dt > 0)) return value;
    return seconds > 0 ? std::max(0.0f, value - dt / seconds) : 0.0f;
}

} // namespace

core::SceneObject* PlayerHud::square(core::SceneObject* parent, math::Vec2 at, float size, math::Vec4 colour) {
    core::SceneObject* o = world().createObject("Dot", parent);
    o->layer = parent->layer;
    auto* rt = o->addComponent<ui::RectTransform>();
    rt->anchoredPosition = at;
    rt->sizeDelta = math::Vec2(size, size);
    auto* img = o->addComponent<ui::Image>();
    img->color = colour;
    img->raycastTarget = false; // the fire button under a marker still takes the thumb
    return o;
}

core::SceneObject* PlayerHud::band(core::SceneObject* parent, int side, float width) {
    // side: 0 left, 1 right, 2 bottom, 3 top; spans the whole edge.
    core::SceneObject* o = world().createObject("Band", parent);
    o->layer = parent->layer;
    auto* rt = o->addComponent<ui::RectTransform>();
    const bool vertical = side < 2;
    const float at = (side == 1 || side == 3) ? 1.0f : 0.0f;
    // Both anchors sit on the chosen edge and stretch along it, and the pivot lies on that edge
    // too, so the width grows inward. For the right side the anchors are (1, 0) and (1, 1) with
    // pivot (1, 0.5).
    rt->anchorMin = vertical ? math::Vec2(at, 0) : math::Vec2(0, at);
    rt->anchorMax = vertical ? math::Vec2(at, 1) : math::Vec2(1, at);
    rt->pivot = vertical ? math::Vec2(at, 0.5f) : math::Vec2(0.5f, at);
    rt->anchoredPosition = math::Vec2(0, 0);
    // Zero along the stretched axis means exactly the parent's length.
    rt->sizeDelta = vertical ? math::Vec2(width, 0) : math::Vec2(0, width);
    auto* img = o->addComponent<ui::Image>();
    img->color = kEdgeColour;
    img->raycastTarget = false;
    return o;
}

void PlayerHud::onBegin() {
    // A second begin would otherwise build a duplicate set of groups.
    if (built_) return;
    built_ = true;
    // The groups become siblings of the crosshair, not its children, so hiding the crosshair
    // behind a scope leaves the markers visible.
    core::SceneObject* parent = crosshair && crosshair->parent() ? crosshair->parent() : &object();
    auto group = [&](const char* name) {
        core::SceneObject* g = world().createObject(name, parent);
        g->layer = parent->layer;
        auto* rt = g->addComponent<ui::RectTransform>();
        rt->sizeDelta = math::Vec2(0, 0);
        return g;
    };
    // The edge first, so the markers draw over it.
    core::SceneObject* e = group("DamageEdge");
    // Stretched over the whole parent, because the bands anchor to this group's edges; with the
    // zero size from `group` they would collapse to its centre.
    e->getComponent<ui::RectTransform>()->anchorMin = math::Vec2(0, 0);
    e->getComponent<ui::RectTransform>()->anchorMax = math::Vec2(1, 1);
    for (int side = 0; side < 4; ++side)
        for (float w : {20.0f, 40.0f, 60.0f, 80.0f, 100.0f, 120.0f})
            band(e, side, w);
    edgeObj_ = e;

    // Four short diagonal strokes round the crosshair, leaving its middle clear.
    auto cross = [&](const char* name, float from, float to, int dots, float size, math::Vec4 colour) {
        core::SceneObject* g = group(name);
        for (int sx : {-1, 1})
            for (int sy : {-1, 1})
                for (int i = 0; i < dots; ++i) {
                    // `from` and `to` are measured along the diagonal, so dividing by the square
                    // root of 2 gives the x and y parts: 14 becomes about 9.9 and 30 about 21.2.
                    // `dots` must be at least 2, or the division is 0 by 0.
                    const float d =
                        (from + (to - from) * static_cast<float>(i) / static_cast<float>(dots - 1)) / std::sqrt(2.0f);
                    const math::Vec2 at(static_cast<float>(sx) * d, static_cast<float>(sy) * d);
                    // The shadow is created before its square so that it draws underneath, and
                    // tint counts on this alternation.
                    square(g, at + math::Vec2(1.0f, -1.0f), size + 3.0f, kShadowColour);
                    square(g, at, size, colour);
                }
        return g;
    };
    hitMarkerObj_ = cross("HitMarker", 14.0f, 30.0f, 7, 4.0f, kHitColour);
    killMarkerObj_ = cross("KillMarker", 16.0f, 42.0f, 9, 6.0f, kKillColour);
    for (int a = 0; a < kArcs; ++a) {
        // The squares start stacked at the centre; showFeedback spreads them along the arc once
        // its direction is known.
        core::SceneObject* g = group("DamageArc");
        for (int i = 0; i < kArcSquares; ++i)
            square(g, math::Vec2(0, 0), 10.0f, kArcColour);
        arcObjs_[static_cast<size_t>(a)] = g;
    }
    for (core::SceneObject* g : {hitMarkerObj_.get(), killMarkerObj_.get(), edgeObj_.get()})
        g->setActive(false);
    for (auto& g : arcObjs_)
        g->setActive(false);

    // Starting from the current counts keeps hits and kills made before the HUD began from setting
    // off markers now.
    if (rack) {
        hitsSeen_ = rack->hitsLanded;
        killsSeen_ = rack->kills;
        camera_ = rack->cameraObj;
    }
    if (vitals) {
        hitsTakenSeen_ = vitals->hitsTaken;
        if (!camera_) camera_ = vitals->cameraObj;
    }
    // Last resort, when neither the rack nor the vitals name a camera; the arcs need one to get
    // their direction.
    if (!camera_) camera_ = world().findWithTag("MainCamera");
}

void PlayerHud::updateFeedback() {
    const float dt = world().time().deltaTime;
    // Fading comes before the new events below, so a marker set this frame is shown at its full
    // strength of 1.
    hitMarker = fade(hitMarker, dt, hitMarkerTime);
    killMarker = fade(killMarker, dt, killMarkerTime);
    damageFlash_ = fade(damageFlash_, dt, damageFlashTime);
    for (DamageArc& a : arcs_)
        a.strength = fade(a.strength, dt, damageArcTime);

    if (shooter::WeaponRack* r = rack.get()) {
        // A kill outranks the hit that made it: one marker, the kill's.
        auto* sound = object().getComponent<audio::AudioSource>();
        auto play = [&](const std::string& clip) {
            if (clip.empty()) return;
            // The source is added at the first clip that has to play. One already on the object is
            // used with its own settings.
            if (!sound) {
                sound = object().addComponent<audio::AudioSource>();
                sound->spatialBlend = 0; // the player's own ears, wherever the HUD sits
            }
            sound->playOneShot(clip);
        };
        // Runs before killsSeen_ is updated, since the difference is the number of new kills. It
        // is called with 0 as well, because the call also ages the lines.
        updateKillFeed(r->kills - killsSeen_);
        if (r->kills > killsSeen_) {
            killMarker = 1;
            hitMarker = 0;
            ++killMarkersShown;
            play(killSound);
        } else if (r->hitsLanded > hitsSeen_) {
            hitMarker = 1;
            ++hitMarkersShown;
            play(hitSound);
        }
        // Taken over even when a counter has dropped, so after a reset the next hit counts from
        // the lower value.
        killsSeen_ = r->kills;
        hitsSeen_ = r->hitsLanded;
    }

    shooter::PlayerVitals* v = vitals.get();
    if (!v) {
        edge = 0;
        return;
    }
    if (v->hitsTaken > hitsTakenSeen_) {
        damageFlash_ = 1;
        // The weakest arc gives way to the new one.
        DamageArc* slot = &arcs_[0];
        // Spent arcs have strength 0 and so are reused first; on a tie the earlier slot wins.
        // Strengths of 0.7 and 0.2 give up the second.
        for (DamageArc& a : arcs_)
            if (a.strength < slot->strength) slot = &a;
        *slot = DamageArc{};
        slot->strength = 1;
        // The hit number ties the arc to its hit, so the source found later goes to the right arc.
        slot->hit = v->hitsTaken;
    }
    hitsTakenSeen_ = v->hitsTaken;
    // An NPC's round is placed by the weapon feedback, maybe later this frame
    // than here: the newest arc takes its source as soon as it is known.
    for (DamageArc& a : arcs_)
        if (!a.known && a.strength > 0 && a.hit == v->hitsTaken && v->lastHitHasSource) {
            a.from = v->lastHitFrom;
            a.known = true;
        }
    if (core::SceneObject* cam = camera_.get())
        for (DamageArc& a : arcs_) {
            if (!a.known || a.strength <= 0) continue;
            // Worked out again each frame from the stored world position, so the arc swings round
            // as the player turns. Height is dropped so that looking up or down does not disturb
            // the angle.
            math::Vec3 ahead = cam->transform().forward(), to = a.from - cam->transform().position();
            ahead.y = 0;
            to.y = 0;
            if (glm::length(ahead) < 1e-4f || glm::length(to) < 1e-4f) {
                a.angle = 0; // straight above or below: shown ahead
                continue;
            }
            a.angle = math::signedAngle(ahead, to, math::kUp);
        }

    // Without a valid maximum, health counts as full and the low-health glow stays off.
    const float share = v->maxHitPoints > 0 ? v->hitPoints / v->maxHitPoints : 1.0f;
    float low = 0;
    if (!v->dead && share < lowHealthBelow && lowHealthBelow > 0) {
        // Stronger as health falls, with a slow pulse like a heartbeat.
        const float depth = 1.0f - share / lowHealthBelow;
        const float t = static_cast<float>(world().time().time);
        // With lowHealthBelow 0.4 and a share of 0.1, depth is 0.75 and the first factor 0.8625;
        // the pulse scales it between 0.6 and 1, giving about 0.52 to 0.86. One beat lasts about
        // 1.26 s.
        low = (0.45f + 0.55f * depth) * (0.8f + 0.2f * std::sin(t * 5.0f));
    }
    // The stronger of the two wins rather than their sum, so a hit at low health does not push the
    // edge past either one.
    edge = std::max(low, damageFlash_ * 0.8f);
}

void PlayerHud::showFeedback() {
    tint(hitMarkerObj_.get(), hitMarker, kHitColour, true);
    tint(killMarkerObj_.get(), killMarker, kKillColour, true);
    tint(edgeObj_.get(), edge, kEdgeColour);
    for (size_t i = 0; i < arcs_.size(); ++i) {
        core::SceneObject* g = arcObjs_[i].get();
        const DamageArc& a = arcs_[i];
        // An arc without a known source is hidden, yet its strength keeps fading meanwhile, so a
        // source that comes late shows it already weakened.
        tint(g, a.known ? a.strength : 0.0f, kArcColour);
        if (!g || !g->activeSelf()) continue;
        int k = 0;
        for (const auto& child : g->children()) {
            // Centres the band on the angle: square 0 lies 24 degrees before it, square 8 on it
            // and square 16 at 24 degrees after.
            const float deg = a.angle + (static_cast<float>(k++) - (kArcSquares - 1) * 0.5f) * kArcStep;
            const float rad = deg * math::kDeg2Rad;
            // Sine goes to x and cosine to y, so 0 degrees is straight up, ahead of the player,
            // and 90 degrees is at (150, 0), to the right.
            if (auto* rt = child->getComponent<ui::RectTransform>())
                rt->anchoredPosition = math::Vec2(std::sin(rad), std::cos(rad)) * kArcRadius;
        }
    }
}

void PlayerHud::updateKillFeed(int32_t newKills) {
    const float dt = world().time().deltaTime;
    for (FeedLine& l : killFeedLines)
        if (dt > 0) l.age += dt;
    // Old lines go before new ones come in, so a fresh line starts at age 0. The negated test also
    // drops lines at once when killFeedTime is 0.
    std::erase_if(killFeedLines, [&](const FeedLine& l) { return !(l.age < killFeedTime); });
    // The shooter framework has one collider a soldier: it cannot tell a headshot.
    for (int32_t i = 0; i < std::min<int32_t>(newKills, 3); ++i)
        killFeedLines.insert(killFeedLines.begin(), FeedLine{"Enemy down", 0});
    // Newest lines are at the front, so cutting the tail drops the oldest.
    if (killFeedLines.size() > 3) killFeedLines.resize(3);
    core::SceneObject* feed = killFeed.get();
    if (!feed) return;
    size_t k = 0;
    for (const auto& child : feed->children()) {
        auto* t = child->getComponent<ui::Text>();
        // Children without a Text are passed over without using up a line.
        if (!t) continue;
        if (k < killFeedLines.size()) {
            const FeedLine& l = killFeedLines[k];
            t->text = l.text;
            // Opaque until the last second, then fading: with killFeedTime 4, a line aged 3.4 s
            // has alpha 0.6.
            t->color.a = std::clamp(killFeedTime - l.age, 0.0f, 1.0f);
        } else {
            t->text = "";
        }
        ++k;
    }
}

void PlayerHud::watchBriefing() {
    core::SceneObject* panel = briefing.get();
    if (!panel || !panel->activeSelf()) {
        // Closing the panel clears time and start point, so the next briefing is measured afresh.
        briefingShown_ = 0;
        briefingStartKnown_ = false;
        return;
    }
    const float dt = world().time().deltaTime;
    if (dt > 0) briefingShown_ += dt;
    shooter::PlayerVitals* v = vitals.get();
    if (!v) return;
    math::Vec3 at = v->transform().position();
    if (!briefingStartKnown_) {
        // Taken in the first frame that has both an open panel and vitals, so distance counts from
        // where the player stood then.
        briefingStart_ = at;
        briefingStartKnown_ = true;
    }
    math::Vec3 moved = at - briefingStart_;
    moved.y = 0;
    // Both conditions must hold, and distance is the straight horizontal line from the start, not
    // the path walked. With 3 s and 2 m, a player 2 m away after 1 s still sees the panel until 3
    // s, and one who walks back keeps it.
    if (briefingShown_ >= briefingReadTime && math::magnitude(moved) >= briefingWalkOff)
        if (GameManager* gm = GameManager::instance.get()) gm->HideMsnBriefingNow();
}

void PlayerHud::onLateTick() {
    shooter::WeaponUnit* w = rack ? rack->currentWeapon.get() : nullptr;
    if (ui::Text* t = roundsText.get()) {
        if (!w || w->isMelee)
            t->text = "";
        else if (w->reloading)
            t->text = "Reloading...";
        else
            t->text = std::to_string(w->roundsLeft) + " / " + std::to_string(w->ammo);
    }
    if (ui::Text* t = weaponText.get()) t->text = w ? w->displayName : "";
    // Rounded up, so a living player with 0.3 points left reads "HP 1" and not "HP 0".
    if (ui::Text* t = healthText.get(); t && vitals)
        t->text = "HP " + std::to_string(static_cast<int>(std::ceil(vitals->hitPoints)));
    // A scope shows its own view: no crosshair while aiming through it.
    if (core::SceneObject* c = crosshair.get()) c->setActive(!(w && w->fpViewWhenAiming && vitals && vitals->zoomed));
    updateFeedback();
    showFeedback();
    watchBriefing();
}

void PlayerHud::describe(core::ClassInfo<PlayerHud>& c) {
    // A hint describes the field registered just before it, so the two must stay together when the
    // order changes. The strengths and counters at the end are registered too, though
    // updateFeedback overwrites them at run time.
    c.field("vitals", &PlayerHud::vitals)
        .field("rack", &PlayerHud::rack)
        .field("roundsText", &PlayerHud::roundsText)
        .field("healthText", &PlayerHud::healthText)
        .field("weaponText", &PlayerHud::weaponText)
        .field("crosshair", &PlayerHud::crosshair)
        .field("killFeed", &PlayerHud::killFeed)
        .field("briefing", &PlayerHud::briefing)
        .field("killFeedTime", &PlayerHud::killFeedTime)
        .hint(0, 20, "s")
        .field("briefingReadTime", &PlayerHud::briefingReadTime)
        .hint(0, 10, "s")
        .field("briefingWalkOff", &PlayerHud::briefingWalkOff)
        .hint(0, 10, "m")
        .field("hitMarkerTime", &PlayerHud::hitMarkerTime)
        .hint(0, 5, "s")
        .field("killMarkerTime", &PlayerHud::killMarkerTime)
        .hint(0, 5, "s")
        .field("damageArcTime", &PlayerHud::damageArcTime)
        .hint(0, 10, "s")
        .field("damageFlashTime", &PlayerHud::damageFlashTime)
        .hint(0, 5, "s")
        .field("lowHealthBelow", &PlayerHud::lowHealthBelow)
        .hint(0, 1, "")
        .field("hitSound", &PlayerHud::hitSound)
        .field("killSound", &PlayerHud::killSound)
        .field("hitMarker", &PlayerHud::hitMarker)
        .field("killMarker", &PlayerHud::killMarker)
        .field("edge", &PlayerHud::edge)
        .field("hitMarkersShown", &PlayerHud::hitMarkersShown)
        .field("killMarkersShown", &PlayerHud::killMarkersShown);
}

} // namespace rl::game
