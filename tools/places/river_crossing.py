"""River Crossing: start slot 9.

A shallow river runs east-west across the field north of the road; a boardwalk and a ford of stepping
stones cross it to a fishing hamlet on the far bank, and the enemy holds both crossings behind sandbags.
"""
import math

from places import prop, smooth

SLOT = 9
NAME = "River Crossing"
STATEMENT = "A river ford: a boardwalk, stepping stones, a fishing hamlet."
PARKING = (-16, -1.5, 90)

# The river's line wanders a little either side of dz 30.
RIVER_Z, RIVER_SWING, RIVER_WAVE = 30.0, 2.0, 28.0
DEPTH, FLOOR, BANK = 1.3, 1.5, 3.5   # metres deep, half the flat bed, the bank's run up to the field (29 degrees at most)
FORD_X = 16.0                        # where the bed spreads wide and shallow under the stepping stones
BOARDWALK_X = -8.0


def river_z(dx):
    return RIVER_Z + RIVER_SWING * math.sin(dx / RIVER_WAVE)


def across_yaw(dx):
    """The yaw that points straight across the river at dx (south to north)."""
    slope = RIVER_SWING / RIVER_WAVE * math.cos(dx / RIVER_WAVE)
    return math.degrees(math.atan2(-slope, 1.0))


def shape(dx, dz):
    ford = 1.0 - smooth(5.0, 12.0, abs(dx - FORD_X))
    floor = FLOOR + 1.5 * ford
    depth = DEPTH - 0.6 * ford
    # The bed rises out of the field west of the boardwalk (the next start area's ground begins past
    # dx -38) and east past the hamlet, before the hills.
    fade = smooth(-38.0, -24.0, dx) * (1.0 - smooth(60.0, 90.0, dx))
    if fade <= 0.0:
        return 0.0
    return -depth * fade * (1.0 - smooth(floor, floor + BANK, abs(dz - river_z(dx))))


def _on_river(prefab, dx, yaw_extra=0.0, **kw):
    return prop(prefab, dx, round(river_z(dx), 2), round(across_yaw(dx) + yaw_extra, 2), **kw)


def _fence_run(x0, z0, x1, z1, gaps=()):
    """Rail fences 3 m apart along a straight line, leaving out the sections listed in gaps."""
    n = max(1, round(math.hypot(x1 - x0, z1 - z0) / 3.0))
    yaw = math.degrees(math.atan2(x1 - x0, z1 - z0)) - 90.0
    return [prop("Fence", x0 + (x1 - x0) * (k + 0.5) / n, z0 + (z1 - z0) * (k + 0.5) / n, yaw)
            for k in range(n) if k not in gaps]


def props():
    # The boardwalk's ends rest on the banks: its origin at the ground where its ramps land.
    bw_z = river_z(BOARDWALK_X)
    bw_y = round(min(shape(BOARDWALK_X, bw_z - 4.0), shape(BOARDWALK_X, bw_z + 4.0)), 3)
    out = [
        # The road side: cover a few strides from the start, a wreck on the shoulder.
        prop("SandbagWall", -5, 9, 8), prop("Crate", 4.5, 7.5, 10), prop("Crate", 5.4, 8.1, 35),
        prop("WreckCar", 15, 6.2, 84), prop("BushLow", -9.5, 11.5), prop("Bush", 9, 15),
        # The south bank: trees along the water, a sandbag wall at the boardwalk's foot.
        prop("SandbagWall", -13, 20.5, 5), prop("BroadleafTree", -21, 20), prop("BroadleafTree", -1, 21.5),
        prop("BroadleafTree", 27, 21), prop("BroadleafTree", 38, 23), prop("Bush", -16, 22.5),
        prop("Bush", 3, 22.5), prop("BushLow", 9, 21.5), prop("Bush", 32, 22), prop("BushLow", -27, 23),
        prop("RockCluster", 22, 20.5, 15),
        # The crossings.
        # Its posts stretched a little to reach the bed under the deck.
        _on_river("Boardwalk", BOARDWALK_X, name="Boardwalk", y=bw_y, scale=[1, 1.12, 1]),
        _on_river("SteppingStones", FORD_X, name="SteppingStones"),
        # Boulders down in the bed, along the current: cover for whoever wades, clear of both crossings.
        _on_river("RockCluster", 3, 90), _on_river("RockCluster", 33, 80), _on_river("RockCluster", 47, 100),
        # The far bank: sandbags over both crossings.
        prop("SandbagNest", -13, 38.5, 180), prop("SandbagWall", -3.5, 38.2, 180), prop("SandbagWall", -0.6, 38.6, 200),
        prop("SandbagWall", 12, 41.5, 180), prop("SandbagWall", 20.5, 41.8, 170), prop("BarrelGroup", -18, 41),
        prop("BroadleafTree", -25, 39), prop("BroadleafTree", 29, 41), prop("BroadleafTree", 41, 39.5),
        prop("Bush", -8.5, 43.5), prop("BushLow", 25, 40), prop("Bush", 36, 42), prop("RockCluster", -31, 43, 25),
        # The hamlet: the fisherman's house, a drying tent, the old boathouse and the garden behind its fence.
        prop("House", 10, 55, 180, name="FishermansHouse"), prop("Tent", -6, 55, 180),
        prop("Ruin", -21, 54, 165, name="Boathouse"), prop("Jeep", 0, 60, 95),
        prop("Crate", -2.8, 50.5, 5), prop("Crate", -2.1, 49.7, 40), prop("Barrel", -9.6, 50.6), prop("Barrel", -10.3, 50.1),
        prop("Barrel", 15.8, 50.2), prop("Crate", 3.2, 47.5, 20),
        prop("BroadleafTree", 21, 64), prop("BroadleafTree", -13, 62), prop("BroadleafTree", 4, 67),
        prop("PineTree", -4, 71), prop("PineTree", 13, 70), prop("PineTree", 28, 67), prop("PineTree", -26, 66),
        prop("Bush", 17, 45.5), prop("BushLow", -15, 48), prop("Bush", 26, 62),
    ]
    # The garden east of the house, its gate towards the river; a rail along the hamlet's front.
    out += _fence_run(17, 49.5, 26, 49.5, gaps=(1,)) + _fence_run(26, 49.5, 26, 61.5) + _fence_run(17, 61.5, 26, 61.5)
    out += _fence_run(-16, 47, -10, 47)
    # Reeds down both banks, so the bed reads from the road; none on the crossings or where the decoy falls.
    out += [prop("BushLow", x, round(river_z(x) + side * 3.6, 2), 90 + 40 * side + x)
            for side, xs in ((-1, (-28, -1, 5, 26, 33, 42, 52)), (1, (-22, -15, 1, 7, 27, 36, 46)))
            for x in xs]
    # The water: strips 8 m long down the bed, their surface 0.5 m below the field; the banks
    # rise through it, so it shows only where the bed is lower.
    out += [prop("Water", dx, round(river_z(dx), 2), round(across_yaw(dx), 2), y=-0.55, scale=[8.0, 0.1, 18.0],
                 name=f"Water{k + 1}") for k, dx in enumerate(range(-32, 72, 8))]
    return out
