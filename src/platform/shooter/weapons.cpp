/*
 * Turns the player's input into weapon switches, grenade throws, reloads and shots. The rack's
 * tick decides whether the held weapon may act; the weapon itself keeps its rounds, reload and
 * fire interval, and traces each shot from the camera to the first thing that is not the shooter's
 * own. The two share state: the rack stamps the trigger's release on the weapon, which uses it to
 * tell bursts apart, and a switch cancels the old weapon's reload. A reload ends only when
 * updateReload is called after its end time, so both the tick and the shot call it first.
 */
#include "platform/shooter/weapons.h"

#include "platform/core/random.h"
#include "platform/shooter/common.h"
#include "platform/shooter/feedback.h"
#include "platform/shooter/motor.h"
#include "platform/shooter/view_rig.h"
#include "platform/shooter/vitals.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace rl::shooter {

using namespace detail;
using core::SceneObject;
using math::Vec3;

// ---- WeaponUnit --------------------------------------------------------------------

WeaponRack* WeaponUnit::rack() {
    if (!rack_) rack_ = findUp<WeaponRack>(&object());
    return rack_.get();
}

void WeaponUnit::updateReload() {
    if (!reloading || now(world()) + 1e-6f < reloadEnd_) return;
    // With a magazine of 30, 12 rounds left and 10 in ammo, n is min(18, 10) = 10, leaving 22 and
    // 0. The clamp at 0 keeps an overfull magazine from giving rounds back.
    int32_t n = std::max(0, std::min(magazineSize - roundsLeft, ammo));
    roundsLeft += n;
    ammo -= n;
    reloading = false;
}

void WeaponUnit::reload() {
    if (isMelee || reloading || roundsLeft >= magazineSize || ammo <= 0) return;
    reloading = true;
    reloadStart_ = now(world());
    reloadEnd_ = reloadStart_ + std::max(0.0f, reloadTime);
    // A reloadTime of 0 is already due, so it completes within this call.
    updateReload();
}

float WeaponUnit::reloadProgress() const {
    if (!reloading) return 0;
    float span = reloadEnd_ - reloadStart_;
    // A zero span counts as finished instead of dividing by zero.
    return span > 0 ? math::clamp01((now(world()) - reloadStart_) / span) : 1.0f;
}

bool WeaponUnit::fire() {
    float t = now(world());
    updateReload();
    if (reloading || (!isMelee && roundsLeft <= 0) || t + 1e-6f < nextFire_) return false;
    // A shot after the trigger came up starts a new burst.
    if (lastShot_ <= releaseTime) lastFireStart = t;
    // Stamped after the burst test, which needs the previous shot's time. Both times start at
    // -100, so the very first shot also opens a burst.
    lastShot_ = t;
    // Counted from the actual shot, so a late tick is not made up for: with an interval of 0.1, a
    // shot at 1.03 allows the next at 1.13.
    nextFire_ = t + std::max(0.0f, fireInterval);
    ++shotsFired;
    if (!isMelee) --roundsLeft;

    WeaponRack* r = rack();
    SceneObject* eye = (r && r->cameraObj) ? r->cameraObj.get() : &object();
    math::Quat aim = eye->transform().rotation();
    Vec3 dir = math::forward(aim);
    // At the sights the cone narrows to aimSpread of itself, as far as the sights are up.
    float cone = spread;
    // With spread 1, aimSpread 0.4 and aimAmount 0.5 the factor is 0.7, so the cone is 0.7
    // degrees.
    if (const AimDownSights* ads = (r && r->vitals) ? r->vitals->object().getComponent<AimDownSights>() : nullptr)
        cone *= math::lerp(1.0f, math::clamp01(aimSpread), ads->aimAmount);
    // The square root evens out the density, since a disc's area grows with the square of its
    // radius: a random value of 0.25 gives half the cone's angle. Without it shots would crowd the
    // centre.
    if (!isMelee && cone > 0) {
        // Uniform over the cone's disc: `cone` is its half-angle.
        float off = cone * std::sqrt(core::random().value());
        // The product applies right to left: tilt off the forward axis, spin that tilt around it,
        // then turn the result into the view's direction.
        float around = core::random().range(0.0f, 360.0f);
        dir = aim * (math::angleAxis(around, math::kForward) * (math::angleAxis(off, math::kRight) * math::kForward));
    }
    float reach = isMelee ? std::min(range, kMeleeReach) : range;
    SceneObject* shooter = (r && r->vitals) ? &r->vitals->object() : nullptr;
    // The end starts at full reach, which is what a miss reports; a hit overwrites it below.
    ShotReport shot{eye->transform().position(), dir, eye->transform().position() + dir * reach};
    if (physics::PhysicsWorld* phys = physics::physicsWorld(); phys && reach > 0) {
        // All hits are gathered because the nearest may be the shooter's own body. The loop takes
        // the first foreign one, so it relies on the hits coming nearest first.
        phys->raycastAll(eye->transform().position(), dir, reach, hits_, maskOf(hitMask), physics::TriggerHits::Ignore);
        // Tested apart from the shooter, because the camera rig need not hang under the player.
        SceneObject* rig = eye->parent();
        for (const physics::RaycastHit& h : hits_) {
            SceneObject* o = &h.collider->object();
            // The shooter's own body, rig and weapons do not stop its shots.
            if (isUnder(o, shooter) || isUnder(o, rig) || (r && isUnder(o, &r->object()))) continue;
            shot.hit = o;
            shot.end = h.point;
            shot.normal = h.normal;
            // A dead target still stops the round, but takes no damage and earns no credit.
            if (DamageReceiver* d = findUp<DamageReceiver>(o); d && !d->dead) {
                d->applyDamage(damage, shooter);
                // Read after the damage is applied, so d->dead tells whether this very hit killed.
                creditHit(shooter, d->dead);
            }
            break;
        }
    }
    if (r && r->look) r->look->addRecoil(recoilPitch, recoilYaw * core::random().range(-1.0f, 1.0f));
    shotEffects(*this, shot);
    return true;
}

void WeaponUnit::describe(core::ClassInfo<WeaponUnit>& c) {
    using C = WeaponUnit;
    c.field("weaponIndex", &C::weaponIndex)
        .field("displayName", &C::displayName)
        .field("owned", &C::owned)
        .field("magazineSize", &C::magazineSize)
        .field("roundsLeft", &C::roundsLeft)
        .field("ammo", &C::ammo)
        .field("reloadTime", &C::reloadTime)
        .field("fireInterval", &C::fireInterval)
        .field("damage", &C::damage)
        .field("range", &C::range)
        .field("spread", &C::spread)
        .field("automatic", &C::automatic)
        .field("silentShots", &C::silentShots)
        .field("fpViewWhenAiming", &C::fpViewWhenAiming)
        .field("isMelee", &C::isMelee)
        .field("readyTime", &C::readyTime)
        .field("meleeSwingDelay", &C::meleeSwingDelay)
        .field("releaseTime", &C::releaseTime)
        .field("lastFireStart", &C::lastFireStart)
        .field("recoilPitch", &C::recoilPitch)
        .field("recoilYaw", &C::recoilYaw)
        .field("hitMask", &C::hitMask)
        .field("reloading", &C::reloading)
        .field("shotsFired", &C::shotsFired)
        .field("shotSound", &C::shotSound)
        .field("tracerEvery", &C::tracerEvery)
        .field("aimFieldOfView", &C::aimFieldOfView)
        .field("sightPosition", &C::sightPosition)
        .field("aimTime", &C::aimTime)
        .field("aimSpread", &C::aimSpread)
        .method("Fire", &C::fire)
        .method("Reload", &C::reload);
}

// ---- WeaponRack --------------------------------------------------------------------

int32_t WeaponRack::currentIndex() const {
    const WeaponUnit* cur = currentWeapon.get();
    // Without this test an empty list entry would match a null current weapon.
    if (!cur) return -1;
    for (size_t i = 0; i < weapons.size(); ++i)
        if (weapons[i].get() == cur) return static_cast<int32_t>(i);
    return -1;
}

void WeaponRack::showCurrent() {
    const WeaponUnit* cur = currentWeapon.get();
    // A weapon on the rack's own object is skipped, since switching that object off would switch
    // off the rack as well.
    for (auto& w : weapons)
        if (WeaponUnit* u = w.get(); u && &u->object() != &object()) u->object().setActive(u == cur);
}

// Expects an index in range with a non-null entry; callers check both first.
void WeaponRack::switchTo(int32_t index) {
    WeaponUnit* next = weapons[static_cast<size_t>(index)].get();
    if (WeaponUnit* old = currentWeapon.get(); old && old != next) old->reloading = false; // a switch drops the reload
    // Staying on the same weapon leaves lastSwitchTime alone, so its ready delay does not start
    // again.
    if (currentWeapon.get() != next) {
        currentWeapon = next;
        lastSwitchTime = now(world());
    }
    showCurrent();
}

void WeaponRack::selectWeapon(int32_t index) {
    if (!checkIndex(index, weapons.size(), "weapons")) return;
    WeaponUnit* w = weapons[static_cast<size_t>(index)].get();
    if (!w || !w->owned || w == currentWeapon.get()) return;
    switchTo(index);
}

void WeaponRack::nextWeapon() {
    int32_t n = static_cast<int32_t>(weapons.size());
    int32_t from = currentIndex();
    for (int32_t k = 1; k <= n; ++k) {
        // With three weapons and the last one held, (2 + 1) % 3 gives 0; with none held the search
        // also starts at 0. An empty list never enters the loop, so there is no modulo by zero.
        int32_t i = ((from < 0 ? -1 : from) + k) % n;
        if (i < 0) i += n;
        if (i == from) break;
        if (WeaponUnit* w = weapons[static_cast<size_t>(i)].get(); w && w->owned) {
            switchTo(i);
            return;
        }
    }
}

void WeaponRack::giveWeapon(int32_t index) {
    if (!checkIndex(index, weapons.size(), "weapons")) return;
    WeaponUnit* w = weapons[static_cast<size_t>(index)].get();
    if (!w) {
        reportMissing("weapons[" + std::to_string(index) + "]");
        return;
    }
    w->owned = true;
    const WeaponUnit* cur = currentWeapon.get();
    if (!cur || !cur->owned) switchTo(index);
}

void WeaponRack::keepOnly(int32_t index, int32_t rounds) {
    if (!checkIndex(index, weapons.size(), "weapons")) return;
    WeaponUnit* keep = weapons[static_cast<size_t>(index)].get();
    if (!keep) {
        reportMissing("weapons[" + std::to_string(index) + "]");
        return;
    }
    for (auto& w : weapons)
        if (WeaponUnit* u = w.get(); u && u != keep) u->owned = false;
    keep->owned = true;
    // Needed here because switchTo drops a reload only when the weapon changes.
    keep->reloading = false;
    // Not capped at magazineSize: 40 rounds in a magazine of 30 stay 40, and reload does nothing
    // until fewer than 30 are left.
    keep->roundsLeft = std::max(0, rounds);
    switchTo(index);
}

void WeaponRack::onBegin() {
    // The camera comes first because the search for the look controller starts from it.
    if (!cameraObj) cameraObj = mainCamera(world());
    if (!input) input = world().findComponent<InputState>();
    if (!vitals) {
        // A PlayerVitals that names this object as its weaponObj is preferred; failing that, the
        // first one found is used.
        auto all = world().findComponents<PlayerVitals>();
        for (auto* v : all)
            if (v->weaponObj.get() == &object()) vitals = v;
        if (!vitals && !all.empty()) vitals = all.front();
    }
    if (!look && cameraObj) look = findUp<LookController>(cameraObj.get());
    if (!look) look = world().findComponent<LookController>();
    // The view model's kick, reload dip and the camera's shake: data may bring its own tuning.
    if (!object().getComponent<WeaponFeedback>()) object().addComponent<WeaponFeedback>();
    if (weapons.empty()) {
        // No list in the data: the weapons below this object, in tree order.
        std::vector<WeaponUnit*> found;
        object().getComponentsInChildren(found, true);
        for (auto* w : found)
            weapons.emplace_back(w);
    }
    const WeaponUnit* cur = currentWeapon.get();
    if (!cur || !cur->owned) {
        // If nothing is owned this stays null, and showCurrent then hides every listed weapon that
        // has its own object.
        currentWeapon = nullptr;
        for (auto& w : weapons)
            if (w && w->owned) {
                currentWeapon = w;
                break;
            }
    }
    showCurrent();
}

void WeaponRack::onTick() {
    if (paused(world())) return;
    InputState* in = input.get();
    // Written before the return below, so aiming is cleared when there is no input.
    if (PlayerVitals* v = vitals.get()) v->zoomed = in && in->aimHeld && !v->dead;
    if (!in) return;
    float t = now(world());
    // Number keys beyond the list or for weapons not owned are ordinary presses.
    if (in->selectWeapon >= 0 && in->selectWeapon < static_cast<int32_t>(weapons.size()))
        selectWeapon(in->selectWeapon);
    if (in->weaponNextPressed) nextWeapon();

    // The off-hand throw: the grenade leaves the hand a third of the way in.
    if (in->grenadeHeld && !prevGrenade_ && !offhandThrowing && grenades > 0 && !(vitals && vitals->dead)) {
        offhandThrowing = true;
        released_ = false;
        throwStart_ = t;
    }
    // Updated during a throw too, so holding the control throws one grenade and the next needs a
    // new press.
    prevGrenade_ = in->grenadeHeld;
    if (offhandThrowing) {
        // With throwTime 0.8 the grenade leaves about 0.27 s in and the hand is free at 0.8. The
        // release is tested before the end, so one long frame that passes both still throws.
        if (!released_ && t >= throwStart_ + throwTime / 3) {
            released_ = true;
            throwGrenade();
        }
        if (t >= throwStart_ + throwTime) offhandThrowing = false;
    }

    if (WeaponUnit* w = currentWeapon.get()) {
        w->updateReload();
        if (in->reloadPressed) w->reload();
        bool ready = t + 1e-6f >= lastSwitchTime + w->readyTime;
        bool trigger = w->automatic ? in->fireHeld : in->firePressed;
        bool alive = !(vitals && vitals->dead);
        if (ready && trigger && alive && !offhandThrowing) w->fire();
        // Runs after the shot, so firing the last round starts the reload in the same tick.
        // Repeating it every tick is harmless: reload returns while one is under way or ammo is
        // gone.
        if (!w->isMelee && w->roundsLeft <= 0) w->reload();
        // Stamped after the shot, so a round fired in this tick still belongs to the old burst,
        // and the next one, finding lastShot_ no later than releaseTime, opens a new one.
        if (prevFire_ && !in->fireHeld) w->releaseTime = t;
    }
    // A paused tick returns before this, so a trigger let go during the pause is noticed on the
    // first tick after it.
    prevFire_ = in->fireHeld;
}

void WeaponRack::describe(core::ClassInfo<WeaponRack>& c) {
    using C = WeaponRack;
    c.field("grenades", &C::grenades)
        .field("throwTime", &C::throwTime)
        .field("grenadeSpeed", &C::grenadeSpeed)
        .field("weapons", &C::weapons)
        .field("currentWeapon", &C::currentWeapon)
        .field("lastSwitchTime", &C::lastSwitchTime)
        .field("offhandThrowing", &C::offhandThrowing)
        .field("hitsLanded", &C::hitsLanded)
        .field("kills", &C::kills)
        .field("lastHitTime", &C::lastHitTime)
        .field("cameraObj", &C::cameraObj)
        .field("input", &C::input)
        .field("vitals", &C::vitals)
        .field("look", &C::look)
        .method("GiveWeapon", &C::giveWeapon)
        .method("KeepOnly", &C::keepOnly)
        .method("SelectWeapon", &C::selectWeapon)
        .method("NextWeapon", &C::nextWeapon);
}

} // namespace rl::shooter
