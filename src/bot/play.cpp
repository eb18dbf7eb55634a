// bot: playing the mission. Perceive (soldiers in sight, the objective), pick
// a goal, then drive the controls toward it: walk a navigation path, turn the
// view at a bounded rate, aim and fire, reload, get into the truck.
#include "bot/bot.h"

#include "mission/game_manager.h"
#include "mission/objectives.h"
#include "mission/progress_watchdog.h"
#include "npc/ai.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/minimap/minimap.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/physics/vehicle.h"
#include "platform/shooter/shooter.h"
#include "view/change_controller.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace rl::bot {

using input::TouchInput;
using math::Vec3;

namespace {

constexpr float kSightRange = 110;     // metres a soldier is made out at over open ground
constexpr float kEngageRange = 95;     // metres the bot shoots from
constexpr float kChest = 1.25f;        // metres above a soldier's feet
constexpr float kTurnRate = 300;       // degrees a second at most, as a thumb swipes
constexpr float kWalkTurnRate = 220;   // while only walking
constexpr float kRepath = 1.0f;        // seconds between path updates
constexpr int kPlayerLayerMask = -257; // everything but the player's own layer (8), as his rounds fly

float horiz(Vec3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }
float len(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// View angles (yaw turning +z toward +x, pitch up) of direction d.
void anglesOf(Vec3 d, float& yaw, float& pitch) {
    yaw = std::atan2(d.x, d.z) * math::kRad2Deg;
    pitch = std::atan2(d.y, horiz(d)) * math::kRad2Deg;
}

bool isUnder(const core::SceneObject* o, const core::SceneObject* root) {
    for (; o; o = o->parent())
        if (o == root) return true;
    return false;
}

} // namespace

shooter::PlayerMotor* Bot::activeMotor() const {
    shooter::PlayerMotor* m = motor_.get();
    return m && m->isActiveAndEnabled() ? m : nullptr;
}

template <class T> T* Bot::find(core::Ref<T>& cached) {
    T* t = cached.get();
    if (!t || !t->isActiveAndEnabled()) {
        t = engine_.world().findComponent<T>();
        cached = t;
    }
    return t;
}

void Bot::see(core::World&) {
    find(vitals_);
    find(motor_);
    find(look_);
    find(rack_);
    find(objective_);
    find(map_);
    shooter::PlayerVitals* v = vitals_.get();
    camera_ = v && v->isActiveAndEnabled() ? v->cameraObj.get() : nullptr;
}

bool Bot::lineOfSight(Vec3 from, Vec3 to, const core::SceneObject* target) const {
    physics::PhysicsWorld* phys = physics::physicsWorld();
    if (!phys) return false;
    Vec3 d = to - from;
    float dist = len(d);
    if (dist < 0.01f) return true;
    physics::RaycastHit hit;
    if (!phys->raycast(from, d * (1.0f / dist), dist + 0.5f, hit, kPlayerLayerMask, physics::TriggerHits::Ignore))
        return target == nullptr;
    if (target && hit.collider && isUnder(&hit.collider->object(), target)) return true;
    return hit.distance >= dist - 0.05f && target == nullptr;
}

bool Bot::path(Vec3 from, Vec3 to, std::vector<Vec3>& out) const {
    nav::NavSystem* navs = nav::NavSystem::of(engine_.world());
    nav::NavQuery* q = navs ? navs->query() : nullptr;
    out.clear();
    if (!q) return false;
    std::array<Vec3, 128> corners{};
    bool complete = false;
    size_t n = q->path(from, to, corners, &complete);
    if (n == 0) {
        // Off the mesh by more than its snap: look wider for where to stand.
        Vec3 near{0.0f};
        if (q->nearestPoint(to, Vec3(4.0f, 6.0f, 4.0f), near)) n = q->path(from, near, corners, &complete);
    }
    out.assign(corners.begin(), corners.begin() + static_cast<long>(n));
    goRound(out);
    return !out.empty();
}

// What a path must go round though the mesh runs through it: the drops that
// end a run at once (PlayerFall volumes, drawn as black marks) and the parked
// truck (the mesh is built without it). Each is a box in plan, turned with its
// object; a path over one goes round it by the box's corners.
void Bot::goRound(std::vector<Vec3>& corners) const {
    struct Box {
        Vec3 c, ax, az; // centre and unit axes in plan
        float hx, hz;   // half extents, grown by the walker's reach
    };
    std::vector<Box> boxes;
    auto plan = [](Vec3 v) {
        v.y = 0;
        float h = horiz(v);
        return h > 1e-4f ? v * (1.0f / h) : Vec3(1, 0, 0);
    };
    for (game::PlayerFall* f : engine_.world().findComponents<game::PlayerFall>()) {
        const core::Transform& t = f->object().transform();
        float hx = 4, hz = 4;
        if (auto* box = f->object().getComponent<physics::BoxCollider>()) {
            Vec3 sc = t.lossyScale();
            hx = box->size.x * std::abs(sc.x) * 0.5f;
            hz = box->size.z * std::abs(sc.z) * 0.5f;
        }
        // A catch-all under the map is no drop to walk round.
        if (hx > 20 || hz > 20) continue;
        boxes.push_back({t.position(), plan(t.right()), plan(t.forward()), hx + 1.6f, hz + 1.6f});
    }
    if (game::ChangeController* sw = game::ChangeController::instance.get(); sw && sw->isActiveAndEnabled())
        if (core::SceneObject* truck = sw->truck.get(); truck && truck->activeInHierarchy()) {
            const core::Transform& t = truck->transform();
            boxes.push_back({t.position(), plan(t.right()), plan(t.forward()), 1.2f + 0.8f, 3.3f + 0.8f});
        }
    if (boxes.empty() || corners.size() < 2) return;
    for (const Box& b : boxes) {
        auto local = [&](Vec3 p) {
            Vec3 d = p - b.c;
            return math::Vec2(d.x * b.ax.x + d.z * b.ax.z, d.x * b.az.x + d.z * b.az.z);
        };
        auto inside = [&](Vec3 p) {
            math::Vec2 l = local(p);
            return std::abs(l.x) < b.hx && std::abs(l.y) < b.hz;
        };
        const float gx = b.hx + 0.6f, gz = b.hz + 0.6f;
        for (size_t i = 0; i + 1 < corners.size() && corners.size() < 64; ++i) {
            Vec3 a = corners[i], e = corners[i + 1];
            if (inside(a)) continue; // already over it: nothing to go round
            bool crosses = false;
            const int steps = std::max(2, static_cast<int>(horiz(e - a) / 0.5f));
            for (int k = 0; k <= steps && !crosses; ++k)
                crosses = inside(a + (e - a) * (static_cast<float>(k) / static_cast<float>(steps)));
            if (!crosses) continue;
            std::array<Vec3, 4> box;
            const float sx[4] = {-1, 1, 1, -1}, sz[4] = {-1, -1, 1, 1};
            for (size_t k = 0; k < 4; ++k) {
                box[k] = b.c + b.ax * (sx[k] * gx) + b.az * (sz[k] * gz);
                box[k].y = a.y;
            }
            auto nearest = [&](Vec3 p) {
                size_t best = 0;
                for (size_t k = 1; k < 4; ++k)
                    if (horiz(box[k] - p) < horiz(box[best] - p)) best = k;
                return best;
            };
            // The corner nearest a, then round toward b the shorter way.
            size_t from = nearest(a), to = nearest(e);
            std::vector<Vec3> around{box[from]};
            if (from != to) {
                const size_t cw = (to + 4 - from) % 4, ccw = (from + 4 - to) % 4;
                const int dir = cw <= ccw ? 1 : -1;
                for (size_t k = from; k != to;) {
                    k = static_cast<size_t>((static_cast<int>(k) + dir + 4) % 4);
                    around.push_back(box[k]);
                }
            }
            corners.insert(corners.begin() + static_cast<long>(i) + 1, around.begin(), around.end());
            i += around.size();
        }
    }
}

// A press and its release between two frames read as one frame's press.
void Bot::tap(const char* button) {
    TouchInput::setButton(button, true);
    TouchInput::setButton(button, false);
}

void Bot::setMove(Vec3 dir, bool sprint) {
    // The stick is read in the view's frame: right and forward of where the player looks.
    core::SceneObject* cam = camera_;
    Vec3 fwd = cam ? cam->transform().forward() : math::kForward;
    fwd.y = 0;
    if (horiz(fwd) < 1e-4f) fwd = math::kForward;
    fwd = fwd * (1.0f / horiz(fwd));
    const Vec3 right(fwd.z, 0, -fwd.x);
    float h = horiz(dir);
    float x = 0, y = 0;
    if (h > 1e-4f) {
        x = (dir.x * right.x + dir.z * right.z) / h;
        y = (dir.x * fwd.x + dir.z * fwd.z) / h;
    }
    TouchInput::setAxis("Horizontal", x);
    TouchInput::setAxis("Vertical", y);
    TouchInput::setButton("Sprint", sprint && y > 0.7f);
}

void Bot::lookToward(Vec3 point, float dt, float maxRate) {
    shooter::LookController* look = look_.get();
    core::SceneObject* cam = camera_;
    if (!look || !cam) return;
    float wantYaw, wantPitch, camYaw, camPitch;
    anglesOf(point - cam->transform().position(), wantYaw, wantPitch);
    anglesOf(cam->transform().forward(), camYaw, camPitch);
    // What the camera shows is the look plus recoil and sway: correct the error it shows.
    float ey = math::deltaAngle(camYaw, wantYaw), ep = wantPitch - camPitch;
    float step = maxRate * dt;
    // Slower as the crosshair closes in, so it settles instead of overshooting.
    float err = std::sqrt(ey * ey + ep * ep);
    if (err > 1e-4f) {
        float s = std::min({step, err, std::max(err * 0.5f, 0.02f)}) / err;
        ey *= s;
        ep *= s;
    }
    float y = look->yaw + ey, p = std::clamp(look->pitch + ep, look->minPitch + 1, look->maxPitch - 1);
    // The look takes the angles only when they change.
    if (y == round_.prevYawPitch_.x && p == round_.prevYawPitch_.y) y += 1e-4f;
    round_.prevYawPitch_ = Vec3(y, p, 0);
    TouchInput::setAxis("Aim Yaw", y);
    TouchInput::setAxis("Aim Pitch", p);
}

void Bot::perceive(core::World& world, float dt) {
    shooter::PlayerVitals* vitals = camera_ ? vitals_.get() : nullptr;
    core::SceneObject* cam = camera_;
    Vec3 eye = cam ? cam->transform().position() : Vec3(0.0f);
    minimap::MinimapView* map = map_.get();
    std::vector<Enemy> seen;
    for (game::AI* ai : world.findComponents<game::AI>()) {
        if (ai->factionNum == 1) continue; // the player's side
        auto* body = ai->object().getComponent<shooter::DamageReceiver>();
        if (!body || body->dead || body->hitPoints <= 0) continue;
        Enemy e;
        e.object = &ai->object();
        e.body = body;
        e.position = ai->object().transform().position();
        for (const Enemy& old : round_.enemies_)
            if (old.object == e.object) {
                if (dt > 0) e.velocity = (e.position - old.position) * (1.0f / dt);
                e.known = old.known;
                e.lastKnown = old.lastKnown;
            }
        e.distance = len(e.position - eye);
        e.visible = cam && e.distance < kSightRange && lineOfSight(eye, e.position + Vec3(0, kChest, 0), e.object);
        // The minimap's red pin shows him while he is inside its range.
        auto* pin = ai->object().getComponent<minimap::MinimapPin>();
        math::Vec2 onMap{0.0f};
        const bool pinned =
            map && pin && pin->showing && pin->isActiveAndEnabled() && minimap::project(*map, e.position, onMap);
        if (e.visible || pinned) {
            e.known = true;
            e.lastKnown = e.position;
        }
        seen.push_back(e);
    }
    round_.enemies_ = std::move(seen);
    if (vitals) {
        if (round_.lastHealth_ >= 0 && vitals->hitPoints < round_.lastHealth_) {
            round_.hurtAt_ = world.time().time;
            if (vitals->lastHitHasSource) round_.threat_ = vitals->lastHitFrom;
        }
        round_.lastHealth_ = vitals->hitPoints;
        round_.health_ = vitals->hitPoints;
    }
    if (shooter::WeaponRack* rack = rack_.get()) {
        int shots = 0;
        for (auto& w : rack->weapons)
            if (w) shots += w->shotsFired;
        round_.shots_ = shots;
        round_.hits_ = rack->hitsLanded;
    }
}

void Bot::shootAt(Vec3 point, core::SceneObject* target, float dt, bool precise) {
    shooter::WeaponRack* rack = rack_.get();
    core::SceneObject* cam = camera_;
    shooter::WeaponUnit* w = rack ? rack->currentWeapon.get() : nullptr;
    if (!cam || !w) return;
    const double now = engine_.world().time().time;
    TouchInput::setButton("Aim", true);
    if (!round_.aiming_) {
        round_.aiming_ = true;
        round_.aimSince_ = now;
    }
    lookToward(point, dt, kTurnRate);
    if (w->roundsLeft <= 0) {
        if (w->ammo > 0 && !w->reloading) tap("Reload");
        return;
    }
    Vec3 to = point - cam->transform().position();
    float dist = len(to);
    float off = math::angle(cam->transform().forward(), to);
    // Fire once the crosshair sits on him: a third of a body's width at that range.
    float allowed = std::atan2(precise ? 0.16f : 0.3f, dist) * math::kRad2Deg;
    bool settled = now - round_.aimSince_ > w->aimTime + 0.1;
    if (off < allowed && settled && lineOfSight(cam->transform().position(), point, target) &&
        now - round_.lastShot_ > w->fireInterval + 0.05 && !w->reloading) {
        tap("Fire");
        round_.lastShot_ = now;
    }
}

void Bot::fight(const Enemy& e, float dt) {
    // Lead him by his walk over the frame the look takes to land.
    Vec3 aim = e.position + Vec3(0, kChest, 0) + e.velocity * (dt * 2);
    TouchInput::setAxis("Horizontal", 0);
    TouchInput::setAxis("Vertical", 0);
    TouchInput::setButton("Sprint", false);
    shootAt(aim, e.object, dt, false);
}

Vec3 Bot::nextCorner(Vec3 pos, Vec3 goal, float reach) {
    const double now = engine_.world().time().time;
    if (horiz(goal - round_.pathGoal_) > 1.5f || now - round_.pathTime_ > kRepath || round_.path_.empty()) {
        path(pos, goal, round_.path_);
        round_.pathGoal_ = goal;
        round_.pathTime_ = now;
        round_.corner_ = round_.path_.size() > 1 ? 1 : 0;
    }
    while (round_.corner_ + 1 < round_.path_.size() && horiz(round_.path_[round_.corner_] - pos) < reach)
        ++round_.corner_;
    return round_.corner_ < round_.path_.size() ? round_.path_[round_.corner_] : goal;
}

void Bot::walkTo(Vec3 goal, float dt, float arrive) {
    shooter::PlayerMotor* motor = activeMotor();
    if (!motor) return;
    const double now = engine_.world().time().time;
    Vec3 pos = motor->object().transform().position();
    if (round_.aiming_) {
        TouchInput::setButton("Aim", false);
        round_.aiming_ = false;
    }
    if (horiz(goal - pos) < arrive) {
        TouchInput::setAxis("Horizontal", 0);
        TouchInput::setAxis("Vertical", 0);
        return;
    }
    Vec3 dir = nextCorner(pos, goal, 0.7f) - pos;
    // Stuck on a ledge or a soldier: sidestep and hop for a moment, then go on.
    if (len(pos - round_.stuckFrom_) > 1.0f) {
        round_.stuckFrom_ = pos;
        round_.stuckSince_ = now;
    } else if (now - round_.stuckSince_ > 2.0) {
        round_.unstickUntil_ = now + 0.8;
        round_.unstickSide_ = -round_.unstickSide_;
        round_.stuckSince_ = now;
        tap("Jump");
        round_.pathTime_ = -100;
    }
    if (now < round_.unstickUntil_) dir = dir + Vec3(dir.z, 0, -dir.x) * round_.unstickSide_;
    bool quiet = std::any_of(round_.enemies_.begin(), round_.enemies_.end(), [](const Enemy& e) { return e.distance < 45; });
    setMove(dir, !quiet);
    if (core::SceneObject* cam = camera_) {
        Vec3 ahead = cam->transform().position() + Vec3(dir.x, 0, dir.z) * (1.0f / std::max(horiz(dir), 1e-3f));
        lookToward(ahead, dt, kWalkTurnRate);
    }
}

void Bot::takeCover(float dt) {
    shooter::PlayerMotor* motor = activeMotor();
    if (!motor) return;
    const double now = engine_.world().time().time;
    Vec3 pos = motor->object().transform().position();
    if (!round_.hasCover_ || now > round_.coverUntil_) {
        // The nearest spot, a few metres off, that the shot's source cannot see.
        round_.hasCover_ = false;
        nav::NavSystem* navs = nav::NavSystem::of(engine_.world());
        nav::NavQuery* q = navs ? navs->query() : nullptr;
        float best = 1e9f;
        for (int ring = 1; ring <= 3 && q; ++ring)
            for (int k = 0; k < 12; ++k) {
                float a = static_cast<float>(k) * 30.0f * math::kDeg2Rad;
                Vec3 p = pos + Vec3(std::sin(a), 0, std::cos(a)) * (3.0f * static_cast<float>(ring));
                Vec3 on{0.0f};
                if (!q->nearestPoint(p, Vec3(1.0f, 2.0f, 1.0f), on)) continue;
                if (lineOfSight(round_.threat_, on + Vec3(0, 1.2f, 0), nullptr)) continue;
                float d = horiz(on - pos);
                if (d < best) {
                    best = d;
                    round_.cover_ = on;
                    round_.hasCover_ = true;
                }
            }
        round_.coverUntil_ = now + 3.0;
    }
    if (round_.hasCover_)
        walkTo(round_.cover_, dt, 0.5f);
    else
        walkTo(pos + (pos - round_.threat_) * (6.0f / std::max(horiz(pos - round_.threat_), 1.0f)), dt, 0.5f);
}

void Bot::play(core::World& world) {
    const core::Time& t = world.time();
    round_.gameSeconds_ = t.time - round_.missionStart_;
    game::GameManager* gm = game::GameManager::instance.get();
    if (gm && gm->isLC) {
        end(Outcome::Won, "");
        return;
    }
    if (gm && gm->isFinished) {
        const char* why = game::failCauseText(gm->failCause);
        end(Outcome::Failed, *why ? why : "mission failed");
        return;
    }
    // Paused (the window lost focus): resume as a player taps Resume.
    if (core::SceneObject* pause = gm ? gm->dailPause.get() : nullptr; pause && pause->activeInHierarchy()) {
        if (round_.pausedAt_ < 0) round_.pausedAt_ = t.unscaledTime;
        if (t.unscaledTime - round_.pausedAt_ > 0.5 && t.unscaledTime - lastClick_ > 0.5) click("Resume");
        return;
    }
    round_.pausedAt_ = -1;
    if (t.deltaTime <= 0) return; // the time stop after an end
    const float dt = t.deltaTime;
    see(world);
    perceive(world, dt);
    // The mission's own watchdog saw it stand still: a soft-lock, whatever the bot thinks.
    if (game::ProgressWatchdog::stalls() > round_.stallsAtStart_) {
        auto* dog = world.findComponent<game::ProgressWatchdog>();
        end(Outcome::SoftLock, "the watchdog saw no progress; last: " + (dog ? dog->lastProgress : std::string("?")));
        return;
    }
    decide(world);
    if (t.time - round_.lastTrace_ >= 1.0) {
        // Once a second: where it is and what for, so a trace shows how a run went.
        round_.lastTrace_ = t.time;
        Vec3 p{0.0f};
        if (shooter::PlayerMotor* motor = activeMotor()) p = motor->object().transform().position();
        game::ObjectiveProgress* op = objective_.get();
        core::log::trace(
            "bot", {{"doing", round_.doing_},
                    {"at", core::log::RawJson{"[" + std::to_string(p.x) + "," + std::to_string(p.y) + "," +
                                              std::to_string(p.z) + "]"}},
                    {"goal", core::log::RawJson{"[" + std::to_string(round_.goal_.x) + "," + std::to_string(round_.goal_.y) + "," +
                                                std::to_string(round_.goal_.z) + "]"}},
                    {"objective", op ? op->text : std::string()},
                    {"corners", static_cast<int>(round_.path_.size())},
                    {"corner", static_cast<int>(round_.corner_)},
                    {"next", core::log::RawJson{round_.corner_ < round_.path_.size() ? "[" + std::to_string(round_.path_[round_.corner_].x) + "," +
                                                                             std::to_string(round_.path_[round_.corner_].z) + "]"
                                                                       : "null"}},
                    {"health", static_cast<double>(round_.health_)}});
    }
}

void Bot::decide(core::World& world) {
    const double now = world.time().time;
    const float dt = world.time().deltaTime;
    shooter::PlayerMotor* motor = activeMotor();
    shooter::WeaponRack* rack = rack_.get();
    game::ObjectiveProgress* op = objective_.get();
    if (!op) return;
    if (!motor) {
        // In the truck: the rig is off.
        drive();
        return;
    }
    Vec3 pos = motor->object().transform().position();
    if (!round_.started_) {
        round_.started_ = true;
        round_.start_ = pos;
    }

    // The sniper rifle when it has rounds, else the rifle (number keys pick by the rack's order).
    if (rack && now - round_.weaponPick_ > 1.0) {
        round_.weaponPick_ = now;
        int want = 0;
        if (rack->weapons.size() > 2 && rack->weapons[2] && rack->weapons[2]->owned &&
            rack->weapons[2]->roundsLeft + rack->weapons[2]->ammo > 0)
            want = 2;
        else {
            for (size_t i = 0; i < rack->weapons.size(); ++i)
                if (rack->weapons[i] && rack->weapons[i]->owned &&
                    rack->weapons[i]->roundsLeft + rack->weapons[i]->ammo > 0) {
                    want = static_cast<int>(i);
                    break;
                }
        }
        if (rack->currentIndex() != want) TouchInput::pressKey(49 + want);
    }

    // The goal the objective sets.
    std::optional<Vec3> goal;
    core::SceneObject* shootTarget = nullptr;
    Vec3 shootPoint{0.0f};
    bool huntEnemies = op->kind == "kills";
    auto activeObject = [](const core::Ref<core::SceneObject>& r) {
        core::SceneObject* o = r.get();
        return o && o->activeInHierarchy() ? o : nullptr;
    };
    core::SceneObject* sent = op->goal(pos);
    if (sent) goal = sent->transform().position();
    // The bomb places open once the soldiers are down: until then, them.
    if (op->kind == "bomb" && !sent) huntEnemies = true;
    if (op->kind == "flesh" && sent && sent == activeObject(op->decoy)) {
        auto* body = sent->getComponent<shooter::DamageReceiver>();
        if (body && !body->dead) {
            shootTarget = sent;
            shootPoint = sent->transform().position() + Vec3(0, 1.2f, 0);
        }
    }

    // Soldiers in sight come first: one round each, before they close in.
    const Enemy* threat = nullptr;
    for (const Enemy& e : round_.enemies_)
        if (e.visible && e.distance < kEngageRange && (!threat || e.distance < threat->distance)) threat = &e;
    const bool atGoal = goal && horiz(*goal - pos) < 6.0f && op->kind != "kills";
    // Reloading with a soldier close enough to hit it: out of his line until the rifle is ready.
    shooter::WeaponUnit* gun = rack ? rack->currentWeapon.get() : nullptr;
    if (threat && gun && (gun->reloading || gun->roundsLeft == 0) && threat->distance < 40 && !atGoal) {
        round_.threat_ = threat->position + Vec3(0, 1.6f, 0);
        if (gun->roundsLeft == 0 && !gun->reloading && gun->ammo > 0) tap("Reload");
        round_.doing_ = "cover";
        round_.goal_ = round_.cover_;
        takeCover(dt);
        return;
    }
    if (threat && !atGoal) {
        round_.hasCover_ = false;
        round_.doing_ = "fight";
        round_.goal_ = threat->position;
        fight(*threat, dt);
        return;
    }
    // Hurt by someone out of sight: off his line first.
    if (now - round_.hurtAt_ < 2.0 && !threat) {
        round_.doing_ = "cover";
        round_.goal_ = round_.cover_;
        takeCover(dt);
        return;
    }
    // Between fights, a magazine under half is filled again, as a player does on the move.
    if (shooter::WeaponUnit* w = rack ? rack->currentWeapon.get() : nullptr;
        w && !w->reloading && w->ammo > 0 && w->roundsLeft * 2 < w->magazineSize &&
        std::none_of(round_.enemies_.begin(), round_.enemies_.end(), [](const Enemy& e) { return e.visible; }))
        tap("Reload");
    if (shootTarget) {
        core::SceneObject* cam = camera_;
        if (cam && len(shootPoint - cam->transform().position()) < 45 &&
            lineOfSight(cam->transform().position(), shootPoint, shootTarget)) {
            TouchInput::setAxis("Horizontal", 0);
            TouchInput::setAxis("Vertical", 0);
            round_.doing_ = "shoot target";
            round_.goal_ = shootPoint;
            shootAt(shootPoint, shootTarget, dt, true);
            return;
        }
        round_.doing_ = "to target";
        round_.goal_ = *goal;
        walkTo(*goal, dt, 2.0f);
        return;
    }
    std::vector<const Enemy*> order;
    for (const Enemy& e : round_.enemies_)
        if (e.known) order.push_back(&e);
    if (huntEnemies && order.empty() && !round_.enemies_.empty()) {
        // No soldier seen or on the map yet: look from spots ahead of the start, as the briefing points.
        static constexpr std::array<std::array<float, 2>, 6> kSpots{
            {{0, 45}, {-25, 60}, {25, 60}, {0, 80}, {-40, 30}, {40, 30}}};
        const auto& spot = kSpots[round_.explore_ % kSpots.size()];
        Vec3 at = round_.start_ + Vec3(spot[0], 0, spot[1]);
        if (horiz(at - pos) < 6 || (round_.targetSince_ > 0 && now - round_.targetSince_ > 40)) {
            ++round_.explore_;
            round_.targetSince_ = now;
        }
        round_.doing_ = "explore";
        round_.goal_ = at;
        walkTo(at, dt, 2.0f);
        return;
    }
    if (huntEnemies && !order.empty()) {
        // Toward a soldier seen or on the map: the nearest, or the next after one it could not reach.
        std::sort(order.begin(), order.end(), [&](const Enemy* a, const Enemy* b) {
            return horiz(a->lastKnown - pos) < horiz(b->lastKnown - pos);
        });
        size_t pick = (static_cast<size_t>(round_.skip_) + static_cast<size_t>(config_.seed % 2)) % order.size();
        const Enemy* e = order[pick];
        // Keep after the one it went for unless another is much nearer: two at about the same
        // distance would have it turn back and forth between them.
        for (const Enemy* kept : order)
            if (kept->object == round_.target_ && kept->object != e->object &&
                horiz(kept->lastKnown - pos) < 1.6f * horiz(e->lastKnown - pos))
                e = kept;
        if (e->object != round_.target_) {
            round_.target_ = e->object;
            round_.targetSince_ = now;
        } else if (now - round_.targetSince_ > 40) {
            ++round_.skip_;
            round_.targetSince_ = now;
        }
        round_.doing_ = "hunt";
        round_.goal_ = e->lastKnown;
        walkTo(e->lastKnown, dt, 1.5f);
        return;
    }
    if (goal && (op->kind != "bomb" || round_.enemies_.empty()) && boardTruck(*goal, dt)) return;
    if (goal) {
        round_.doing_ = "to goal";
        round_.goal_ = *goal;
        walkTo(*goal, dt, 0.8f);
        return;
    }
    // Nothing to go for: stand and reload.
    round_.doing_ = "wait";
    TouchInput::setAxis("Horizontal", 0);
    TouchInput::setAxis("Vertical", 0);
    if (rack && rack->currentWeapon && rack->currentWeapon->roundsLeft < rack->currentWeapon->magazineSize &&
        rack->currentWeapon->ammo > 0 && !rack->currentWeapon->reloading)
        tap("Reload");
}

namespace {
constexpr float kTruckTrip = 35;  // metres to a goal worth driving
constexpr float kTruckReach = 40; // metres to the truck worth walking
constexpr float kGetOutNear = 14; // metres from the goal where it stops and gets out
constexpr float kCruiseKmh = 28, kBendKmh = 12;
} // namespace

bool Bot::boardTruck(Vec3 goal, float dt) {
    game::ChangeController* sw = game::ChangeController::instance.get();
    if (round_.truckDone_ || !sw || !sw->isActiveAndEnabled()) return false;
    core::SceneObject* truck = sw->truck.get();
    core::SceneObject* door = sw->fpsPos.get();
    shooter::PlayerMotor* motor = activeMotor();
    if (!truck || !door || !motor || !truck->activeInHierarchy()) return false;
    Vec3 pos = motor->object().transform().position();
    if (horiz(goal - pos) < kTruckTrip || horiz(truck->transform().position() - pos) > kTruckReach) return false;
    // By the driver's door the switch lights: press it as a thumb would.
    ui::Button* getIn = sw->changeControllBtn.get();
    if (getIn && getIn->isActiveAndEnabled() && getIn->interactable) {
        TouchInput::setAxis("Horizontal", 0);
        TouchInput::setAxis("Vertical", 0);
        if (click(getIn->object().name)) {
            round_.driveGoal_ = goal;
            round_.driveSince_ = engine_.world().time().time;
            round_.slowSince_ = -100;
            releaseAll();
        }
        round_.doing_ = "get in";
        return true;
    }
    round_.doing_ = "to truck";
    round_.goal_ = door->transform().position();
    walkTo(door->transform().position(), dt, 0.4f);
    return true;
}

void Bot::drive() {
    game::ChangeController* sw = game::ChangeController::instance.get();
    core::SceneObject* truck = sw ? sw->truck.get() : nullptr;
    auto* vehicle = truck ? truck->getComponent<physics::Vehicle>() : nullptr;
    if (!truck || !vehicle) return;
    const double now = engine_.world().time().time;
    Vec3 pos = truck->transform().position();
    round_.doing_ = "drive";
    round_.goal_ = round_.driveGoal_;
    auto getOut = [&] {
        TouchInput::setAxis("Vertical", 0);
        TouchInput::setAxis("Horizontal", 0);
        TouchInput::setButton("Handbrake", true);
        if (std::abs(vehicle->speedKmh) < 2) {
            TouchInput::setButton("Handbrake", false);
            TouchInput::pressKey(105);
            round_.truckDone_ = true;
            round_.doing_ = "get out";
        }
    };
    game::GameManager* gm = game::GameManager::instance.get();
    // Near the goal, stalled against something, or the truck badly hit: on foot from here.
    if (horiz(round_.driveGoal_ - pos) < kGetOutNear || (gm && gm->currentHealth < 0.5f) || now - round_.driveSince_ > 60) {
        getOut();
        return;
    }
    if (std::abs(vehicle->speedKmh) < 3 && now - round_.driveSince_ > 4) {
        if (round_.slowSince_ < 0) round_.slowSince_ = now;
        if (now - round_.slowSince_ > 3) {
            getOut();
            return;
        }
    } else {
        round_.slowSince_ = -100;
    }
    // Steer for the first corner a truck's length ahead.
    const Vec3 next = nextCorner(pos, round_.driveGoal_, 6.0f);
    float wantYaw, pitch, yaw, p2;
    anglesOf(next - pos, wantYaw, pitch);
    anglesOf(truck->transform().forward(), yaw, p2);
    const float turn = math::deltaAngle(yaw, wantYaw);
    TouchInput::setAxis("Horizontal", std::clamp(turn / 25.0f, -1.0f, 1.0f));
    const float want = std::abs(turn) > 25 ? kBendKmh : kCruiseKmh;
    float pedal = vehicle->speedKmh < want ? 1.0f : vehicle->speedKmh > want + 8 ? -0.6f : 0.0f;
    TouchInput::setAxis("Vertical", pedal);
}

} // namespace rl::bot
