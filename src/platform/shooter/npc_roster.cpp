/*
 * Keeps the registered brains and decides whom a calling brain fights: the nearest hostile member
 * or the player. A tick, a search or a move order first calls refresh(), which drops destroyed
 * members and rebuilds the position grid when it is stale. A search then gathers one Pick, from
 * the grid or from a plain scan, and choose() weighs it against the player and writes the result
 * into the caller. members_ and alive_ run in parallel, and positions_ and gridOrder_ refer to the
 * same indices, so a change to the list must touch both vectors and mark the grid dirty.
 */
#include "platform/shooter/npc_roster.h"

#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/shooter/motor.h"
#include "platform/shooter/npc_common.h"

#include <algorithm>
#include <cmath>

namespace rl::shooter {

using math::Vec3;

// Argument order matters, because the relation is not symmetric for values outside 1 to 3: (3, 0)
// is true while (0, 3) is false. The equality test comes first, so case 3 can answer true without
// excluding 3 itself.
bool factionsHostile(int32_t a, int32_t b) {
    if (a == b) return false;
    switch (a) {
    case 1: return b == 2 || b == 3;
    case 2: return b == 1 || b == 3;
    case 3: return true;
    default: return false;
    }
}

NpcRoster* rosterOf(const core::World& world) {
    core::SceneObject* o = world.findActiveByName("NPC Manager");
    return o ? o->getComponent<NpcRoster>() : nullptr;
}

// ---- Members -------------------------------------------------------------------------

void NpcRoster::add(NpcBrain& brain) {
    if (contains(brain)) return;
    members_.push_back(&brain);
    alive_.emplace_back(&brain.brainBehaviour());
    gridDirty_ = true;
}

void NpcRoster::remove(NpcBrain& brain) {
    auto it = std::find(members_.begin(), members_.end(), &brain);
    if (it == members_.end()) return;
    // The index is taken from `it`, so alive_ is erased first; erasing from members_ invalidates
    // the iterator.
    alive_.erase(alive_.begin() + (it - members_.begin()));
    members_.erase(it);
    // Later members have moved down one index, so the indices in gridOrder_ no longer fit. The
    // flag forces a rebuild even if the grid was already built this frame.
    gridDirty_ = true;
}

bool NpcRoster::contains(const NpcBrain& brain) const {
    return std::find(members_.begin(), members_.end(), &brain) != members_.end();
}

void NpcRoster::refresh() {
    uint64_t frame = world().time().frameCount;
    // The first caller in a frame pays for the rebuild and later ones return here, unless add() or
    // remove() has marked the grid dirty in between.
    if (!gridDirty_ && frame == gridFrame_) return;
    // A soldier destroyed without dying (a scene change, a spawn chance) leaves no dangling entry.
    for (size_t i = 0; i < members_.size();) {
        // `i` advances only past a live entry; after an erase the next member already sits in slot
        // `i`.
        if (alive_[i]) {
            ++i;
            continue;
        }
        members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
        alive_.erase(alive_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    rebuildGrid();
}

PlayerMotor* NpcRoster::player() { return detail::playerMotorOf(world(), playerMotor); }

void NpcRoster::onBegin() { player(); }

void NpcRoster::onTick() { refresh(); }

// ---- Grid ----------------------------------------------------------------------------

namespace {

// Cell coordinate of `v` for cells `size` wide; far-away values are clamped so the cast stays defined.
int32_t cellOf(float v, float size) {
    // Rounds down rather than towards zero: with 32-wide cells, 5 falls in cell 0 and -5 in cell
    // -1, where a bare cast would put both in cell 0.
    double c = std::floor(static_cast<double>(v) / size);
    return static_cast<int32_t>(std::clamp(c, -1.0e9, 1.0e9));
}

} // namespace

void NpcRoster::rebuildGrid() {
    gridFrame_ = world().time().frameCount;
    gridDirty_ = false;
    // A non-finite or tiny size falls back to 32. Searches read cellSize_, not gridCellSize, so
    // they match the grid as built even if the field changes later in the frame.
    cellSize_ = (std::isfinite(gridCellSize) && gridCellSize > 0.01f) ? gridCellSize : 32.0f;
    const size_t n = members_.size();
    positions_.resize(n);
    gridOrder_.resize(n);
    // Sort keys: (cell x, cell z, member index), so each cell's run keeps registration order.
    struct Key {
        int32_t x, z;
        uint32_t i;
    };
    std::vector<Key> keys(n);
    for (size_t i = 0; i < n; ++i) {
        positions_[i] = members_[i]->brainObject().transform().position();
        keys[i] = Key{cellOf(positions_[i].x, cellSize_), cellOf(positions_[i].z, cellSize_), static_cast<uint32_t>(i)};
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.z != b.z) return a.z < b.z;
        return a.i < b.i;
    });
    cells_.clear();
    // Turns the sorted keys into runs. Keys (0,0,1), (0,0,4), (0,2,0) give gridOrder_ 1, 4, 0 and
    // two cells: (0,0) with first 0 and count 2, (0,2) with first 2 and count 1.
    for (size_t k = 0; k < n; ++k) {
        gridOrder_[k] = keys[k].i;
        if (cells_.empty() || cells_.back().x != keys[k].x || cells_.back().z != keys[k].z)
            cells_.push_back(Cell{keys[k].x, keys[k].z, static_cast<uint32_t>(k), 0});
        ++cells_.back().count;
    }
}

// ---- Search --------------------------------------------------------------------------

void NpcRoster::consider(NpcBrain& caller, int32_t faction, Vec3 position, float range, uint32_t index,
                         Pick& best) const {
    // Checked per candidate as well: a brain destroyed at once mid-frame is skipped until the next prune.
    if (!alive_[index]) return;
    NpcBrain* other = members_[index];
    if (other == &caller || !other->thinking()) return;
    NpcShared s = other->shared();
    if (!factionsHostile(faction, s.factionNum)) return;
    // Measures to the member's current position, not the one cached in positions_, so the grid
    // search and the plain scan compare the same distances.
    float d = math::distance(position, other->brainObject().transform().position());
    // Written as a negation so that a NaN distance is rejected too; a member exactly at `range` is
    // out.
    if (!(d < range)) return;
    // Nearest first; at equal distance the one registered first.
    if (!best.brain || d < best.distance || (d == best.distance && index < best.index)) best = Pick{other, d, index};
}

NpcRoster::Pick NpcRoster::scanAll(NpcBrain& caller, int32_t faction, Vec3 position, float range) const {
    Pick best;
    for (uint32_t i = 0; i < members_.size(); ++i)
        consider(caller, faction, position, range, i, best);
    return best;
}

void NpcRoster::findNearestTargetNaive(core::SceneObject& npcObj, NpcBrain& caller, Vec3 position, float range,
                                       int32_t faction) {
    refresh();
    choose(caller, position, range, faction, scanAll(caller, faction, position, range));
}

void NpcRoster::findNearestTarget(core::SceneObject& npcObj, NpcBrain& caller, Vec3 position, float range,
                                  int32_t faction) {
    refresh();
    Pick best;
    bool scanned = false;
    // A NaN would pass through the clamp in cellOf() and leave its cast undefined, so non-finite
    // input goes to the plain scan instead.
    if (range > 0 && std::isfinite(range) && std::isfinite(position.x) && std::isfinite(position.z) &&
        !cells_.empty()) {
        int32_t x0 = cellOf(position.x - range, cellSize_), x1 = cellOf(position.x + range, cellSize_);
        int32_t z0 = cellOf(position.z - range, cellSize_), z1 = cellOf(position.z + range, cellSize_);
        // With 32-wide cells, range 40 around the origin spans cells -2 to 1 on both axes, so 16
        // are covered and the grid is used only if at least 16 are occupied. The product is formed
        // in double because it can exceed int32_t.
        double covered = (static_cast<double>(x1) - x0 + 1) * (static_cast<double>(z1) - z0 + 1);
        // A range wider than the occupied cells is cheaper as a plain scan.
        if (covered <= static_cast<double>(cells_.size())) {
            scanned = true;
            // Range 100 gives a reach of 100.11; comparing squares spares a square root per
            // member.
            const float reach = range * 1.001f + 0.01f;
            const float reach2 = reach * reach;
            for (int32_t x = x0; x <= x1; ++x) {
                // Finds the first occupied cell of column `x` at or after z0, then walks on until
                // the column or z1 ends. This relies on cells_ being sorted by x, then z.
                auto it = std::lower_bound(cells_.begin(), cells_.end(), std::pair{x, z0},
                                           [](const Cell& c, std::pair<int32_t, int32_t> k) {
                                               return c.x < k.first || (c.x == k.first && c.z < k.second);
                                           });
                for (; it != cells_.end() && it->x == x && it->z <= z1; ++it)
                    for (uint32_t k = it->first; k < it->first + it->count; ++k) {
                        // The frame's positions sort out the far ones cheaply; the margin keeps
                        // every member the plain scan could choose.
                        uint32_t i = gridOrder_[k];
                        Vec3 d = positions_[i] - position;
                        if (d.x * d.x + d.y * d.y + d.z * d.z > reach2) continue;
                        consider(caller, faction, position, range, i, best);
                    }
            }
        }
    }
    if (!scanned) best = scanAll(caller, faction, position, range);
    choose(caller, position, range, faction, best);
}

// Settles between the NPC pick and the player. The player wins only when within the
// stance-adjusted range and strictly nearer than the pick; faction 1 takes the NPC branch
// regardless, and huntPlayer overrides both rules.
void NpcRoster::choose(NpcBrain& caller, Vec3 position, float range, int32_t faction, const Pick& pick) {
    NpcShared me = caller.shared();
    PlayerMotor* motor = player();
    core::SceneObject* body = motor ? &motor->object() : nullptr;
    // A driver is where the vehicle is; the switched-off rig's stance means nothing then.
    core::SceneObject* vehicle = playerVehicle.get();
    core::SceneObject* where = vehicle ? vehicle : body;
    bool playerThere = body && where->activeInHierarchy();
    float playerRange = range;
    // With range 40 and sneakRangeMod 0.5, a crouched player is noticed within 20 and a prone one
    // within 15. A caller that has heard the player keeps the full range.
    if (motor && !vehicle && !me.heardPlayer) {
        if (motor->prone)
            playerRange *= me.sneakRangeMod * 0.75f;
        else if (motor->crouched)
            playerRange *= me.sneakRangeMod;
    }
    float dPlayer = playerThere ? math::distance(position, where->transform().position()) : 0.0f;
    bool playerInRange = playerThere && dPlayer < playerRange;
    // With a pick at 12 and the player in range at 10, faction 2 turns to the player; at equal
    // distance the NPC is kept.
    float bar = pick.brain ? pick.distance : range;
    bool npcFirst = faction == 1 || !playerInRange || !(dPlayer < bar);
    // Without a pick this branch returns and the caller's target stays as it was. A hunter skips
    // it, and so takes the player even beyond `range`.
    if (npcFirst && !me.huntPlayer) {
        if (!pick.brain) return;
        NpcShared t = pick.brain->shared();
        core::Transform& tt = pick.brain->brainObject().transform();
        caller.setTargetBrain(pick.brain);
        me.target = &pick.brain->brainObject();
        me.targetEyeHeight = t.eyeHeight;
        me.lastVisibleTargetPosition = tt.position() + tt.up() * t.eyeHeight;
        return;
    }
    // A hunter with no player to hunt keeps what it had.
    if (!playerThere) return;
    me.target = body; // also while driving: the brain looks through the body to the vehicle
    caller.setTargetBrain(nullptr);
    me.targetEyeHeight = detail::playerAimHeight(*motor);
}

// ---- Orders --------------------------------------------------------------------------

void NpcRoster::moveFollowers(Vec3 position) {
    refresh();
    bool spoken = false;
    // A copy: an order may make a brain leave the roster.
    std::vector<NpcBrain*> list = members_;
    for (NpcBrain* b : list) {
        // Looked up afresh each time, since an earlier order may have shifted the indices that
        // alive_ shares with members_.
        auto at = std::find(members_.begin(), members_.end(), b);
        if (at == members_.end() || !alive_[static_cast<size_t>(at - members_.begin())] || !b->thinking()) continue;
        NpcShared s = b->shared();
        if (s.factionNum != 1 || s.leadPlayer || !(s.followPlayer || s.orderedMove)) continue;
        b->goToPosition(position, true);
        s.followPlayer = false;
        if (spoken) continue;
        // Set before the line and voice are checked, so if the first soldier has neither, no other
        // speaks in its place.
        spoken = true;
        const std::string& line = core::random().value() > 0.5f ? s.moveToFx1 : s.moveToFx2;
        if (audio::AudioSource* voice = s.vocalFx.get(); voice && !line.empty()) voice->playOneShot(line);
    }
}

void NpcRoster::moveFollowersTo(core::SceneObject* place) {
    if (!place) {
        core::log::error(describeSelf() + ": MoveFollowers needs the object to move to, got none");
        return;
    }
    moveFollowers(place->transform().position());
}

void NpcRoster::describe(core::ClassInfo<NpcRoster>& c) {
    using C = NpcRoster;
    // "MoveFollowers" is bound to the overload-free moveFollowersTo(), which takes an object and
    // not a position.
    c.field("gridCellSize", &C::gridCellSize)
        .hint(1, 512, "m")
        .field("playerMotor", &C::playerMotor)
        .field("playerVehicle", &C::playerVehicle)
        .method("MoveFollowers", &C::moveFollowersTo);
}

} // namespace rl::shooter
