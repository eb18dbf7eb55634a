"""The ten start areas as places, one module per place, and the missions played there.

A place module (tools/places/<name>.py) holds:
  SLOT       the start slot it stands on, 1..10 (missions n with n % 10 == SLOT, 10 for 0)
  NAME       its name as the scene shows it ("Village")
  STATEMENT  the briefing line of every mission played there: what the player finds there
  PARKING    (dx, dz, yaw): where the truck waits in the place's truck missions
  props()    its scenery: a list of prop(...) placements in slot offsets
  shape(dx, dz)  optional: metres added to the ground at that offset (hills, gullies); run
             tools/gen_terrain.py after changing it, then tools/gen_gameplay.py

and beside it tools/places/<name>.json holds its missions: {"missions": [row, ...]}.

Offsets are metres from the slot's origin: the player starts at (0, 0) facing +z, +x on his right;
the ground is flat at y = 0 out to 64 m (the terrain's start areas) unless shape() says otherwise,
and every placement is set on the ground as it lies. Yaw is degrees about +y, turning +z towards +x.

A mission row:
  mission    1..38; objective: "kills" (kills: the enemy deaths that win), "zone" (reach the zone),
             "bomb" (the last enemy's death opens the two bomb points: place the bomb, reach the safe
             point; at least four enemies), "flesh" (push the decoy into the pit, then reach the zone)
  time       "day", "dusk", "night" or "fog"
  brief      one line under the statement: what this mission holds (time, enemies, where to go)
  truck      the mission has the player's truck, parked at PARKING, with its switch button
  skill      every enemy's sight, listen, shootRange, spread (degrees), damage, refire, reaction (s)
  guards     [x, z, yaw]: posts held on the ground; [x, z, yaw, y]: up on a platform (a watchtower's
             at 3.6 m, a house's upper floor) y metres above the slot's flat ground
  patrols    {"route": [[x, z], ...], "first": 1-based waypoint, "kind": "walk" | "run" | "once"}
  hunters    null or {"at": [x, z], "maxAlive", "total", "every", "firstDelay"}: soldiers sent after
             the player on the mission clock (above mission 20); their deaths do not count
  friends    [x, z]: the player's soldiers, who follow or stay on the use action
  zone       [x, z] of the objective zone (zone and flesh missions; default [0, 70])
  bombPoints [[x, z], [x, z]] (default [[-12, 50], [12, 50]]); safe [x, z] (default [0, -12])
  pit        [x, z] of the decoy's pit (default [0, 25.6]); decoy [x, z] (default 2 m before it)
  fall       [x, z] of a drop that kills the player, or null (default: [25, 15] in every third mission)
Every soldier, waypoint and trigger keeps 2 m clear of the place's solid props.
"""
import importlib
import json
import math
from pathlib import Path

HERE = Path(__file__).resolve().parent

# Slot -> place module, in slot order.
BY_SLOT = {1: "village", 2: "radar_hill", 3: "checkpoint", 4: "ruins", 5: "fuel_depot",
           6: "desert_outpost", 7: "forest_camp", 8: "ravine_bridge", 9: "river_crossing", 10: "compound"}

# Plan footprints of the props that stop a walker, as (x from, x to, z from, z to) in the prop's
# own frame before its yaw: the bounds of its mesh (src/platform/mesh/props.cpp), so the watchtower's
# ramp and the house's outside stair count. Props not listed (bushes) stop nothing.
FOOTPRINT = {
    "SandbagWall": (-1.51, 1.53, -0.38, 0.39), "SandbagNest": (-1.73, 1.73, -1.23, 1.48),
    "Barrier": (-1.5, 1.5, -0.3, 0.3), "Barrel": (-0.3, 0.3, -0.3, 0.3), "BarrelGroup": (-0.61, 1.3, -0.61, 1.25),
    "Fence": (-1.51, 1.5, -0.06, 0.08), "WireFence": (-2.04, 2.04, -0.04, 0.33),
    "CompoundWall": (-2.35, 2.0, -0.35, 0.35), "CompoundCorner": (-0.35, 2.0, -2.0, 0.35),
    "CompoundGate": (-4.35, 4.0, -2.0, 0.45), "Watchtower": (-2.05, 2.05, -2.05, 8.08),
    "Tent": (-2.29, 2.29, -2.8, 2.8), "CheckpointBooth": (-1.2, 1.2, -1.2, 1.2),
    "FuelTank": (-3.9, 3.3, -1.22, 1.32), "FuelPump": (-0.8, 0.8, -0.45, 0.45), "WreckCar": (-0.88, 0.88, -2.17, 2.17),
    "Jeep": (-0.87, 0.87, -1.86, 1.86), "House": (-4.63, 6.7, -3.63, 4.0), "Ruin": (-4.78, 4.59, -3.92, 3.5),
    "RadarMast": (-1.6, 4.6, -1.5, 1.5), "Bridge": (-3.0, 3.0, -7.0, 7.0), "Boardwalk": (-0.8, 0.8, -4.0, 4.0),
    "SteppingStones": (-0.68, 0.77, -4.04, 3.98), "PineTree": (-0.45, 0.45, -0.45, 0.45),
    "BroadleafTree": (-0.45, 0.45, -0.45, 0.45), "RockCluster": (-2.1, 2.31, -1.76, 1.36),
    "CoverWall": (-1.5, 1.5, -0.2, 0.2), "Crate": (-0.51, 0.51, -0.51, 0.51), "Outpost": (-4.0, 4.0, -4.0, 4.0),
}


def prop(prefab, dx, dz, yaw=0.0, name=None, dy=0.0, scale=None, y=None):
    """One placement: a prefab of data/prefabs (or "Outpost", the small concrete building) at a slot
    offset, `dy` above the lowest ground under it (or at height `y` above the slot's flat ground, for a
    bridge over a gully), turned by `yaw`. Unnamed props are named after their prefab and a count."""
    p = {"prefab": prefab, "dx": float(dx), "dz": float(dz), "yaw": float(yaw), "dy": float(dy), "y": y}
    if name:
        p["name"] = name
    if scale:
        p["scale"] = scale
    return p


def module(slot):
    return importlib.import_module(f"places.{BY_SLOT[slot]}")


def missions(slot):
    return json.loads((HERE / f"{BY_SLOT[slot]}.json").read_text())["missions"]


def shape(slot, dx, dz):
    f = getattr(module(slot), "shape", None)
    return f(dx, dz) if f else 0.0


def footprint_radius(prefab):
    """Half the diagonal of a prop's footprint (0.42 m for one not listed): how far its ground reaches."""
    box = FOOTPRINT.get(prefab, (-0.3, 0.3, -0.3, 0.3))
    return math.hypot(box[1] - box[0], box[3] - box[2]) / 2


def footprint_hit(p, x, z, margin):
    """Whether the slot-offset point (x, z) is within `margin` of placement p's footprint."""
    box = FOOTPRINT.get(p["prefab"])
    if not box:
        return False
    s = p.get("scale") or [1, 1, 1]
    c, sn = math.cos(math.radians(p["yaw"])), math.sin(math.radians(p["yaw"]))
    rx, rz = x - p["dx"], z - p["dz"]
    # Into the prop's frame: the inverse of local (x, z) -> (x cos + z sin, -x sin + z cos).
    lx, lz = rx * c - rz * sn, rx * sn + rz * c
    ox = max(box[0] * s[0] - lx, lx - box[1] * s[0], 0.0)
    oz = max(box[2] * s[2] - lz, lz - box[3] * s[2], 0.0)
    return math.hypot(ox, oz) < margin


# Shapes for shape(): each returns metres to add at a slot offset.
def smooth(a, b, v):
    """Smoothstep from a to b; a step at b when the two meet."""
    if a == b:
        return 1.0 if v >= b else 0.0
    t = min(max((v - a) / (b - a), 0.0), 1.0)
    return t * t * (3 - 2 * t)


def mound(cx, cz, top, foot, height):
    """A round hill: flat on top out to `top` metres, easing down to the ground at `foot`."""
    return lambda x, z: height * (1.0 - smooth(top, foot, math.hypot(x - cx, z - cz)))


def channel(ax, az, bx, bz, floor, rim, depth):
    """A gully along the segment a-b: a flat floor `floor` metres either side of its line, easing up to
    the ground `rim` metres out, `depth` deep; its ends are rounded."""
    def f(x, z):
        vx, vz = bx - ax, bz - az
        t = max(0.0, min(1.0, ((x - ax) * vx + (z - az) * vz) / (vx * vx + vz * vz)))
        d = math.hypot(x - (ax + vx * t), z - (az + vz * t))
        return -depth * (1.0 - smooth(floor, rim, d))
    return f
