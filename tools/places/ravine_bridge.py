"""Ravine Bridge: start slot 8.

A gully six metres deep cuts across the field north of the road; a side
track leaves the road and crosses it on a bridge. The far bridge head is held:
a booth and sandbag nests at the end of the bridge, a keeper's house and a jeep
behind. On the near side, wrecks and rocks along the rim are the cover for
the approach. The gully shallows out at both ends, far to the west and east,
the long way round.
"""
import math

from places import prop, smooth

SLOT = 8
NAME = "Ravine Bridge"
STATEMENT = "A bridge over a deep gully, its far end held by sandbags and a booth."
PARKING = (10, -2, 0)  # at the side track's mouth, facing up it to the bridge

BRIDGE = (10.0, 35.0)   # the crossing: the side track runs north along x = 10
DEPTH = 6.0
# The gully's line, west to east: it wanders a little and is straight and narrow at the bridge. Its west
# end stops short of x = -44, where the terrain takes the next start area's shaping instead.
LINE = [(-44.0, 39.5), (-30.0, 38.0), (10.0, 35.0), (36.0, 35.5), (68.0, 31.0)]


def _nearest(x, z):
    """Distance from the gully's line and the line's z at x."""
    best = None
    for (ax, az), (bx, bz) in zip(LINE, LINE[1:]):
        vx, vz = bx - ax, bz - az
        t = max(0.0, min(1.0, ((x - ax) * vx + (z - az) * vz) / (vx * vx + vz * vz)))
        d = math.hypot(x - (ax + vx * t), z - (az + vz * t))
        best = d if best is None else min(best, d)
    return best


def centre(x):
    """The gully line's z at x."""
    for (ax, az), (bx, bz) in zip(LINE, LINE[1:]):
        if ax <= x <= bx:
            return az + (bz - az) * (x - ax) / (bx - ax)
    return LINE[0][1] if x < LINE[0][0] else LINE[-1][1]


def rim(x):
    """Half the gully's width at the top: 5 m at the bridge, wider away from it."""
    return 5.0 + 2.0 * smooth(4.0, 18.0, abs(x - BRIDGE[0]))


def shape(dx, dz):
    # Full depth across the field, shallowing over 20 m at either end so a man who falls in can walk out.
    depth = DEPTH * smooth(LINE[0][0], LINE[0][0] + 20.0, dx) * (1.0 - smooth(LINE[-1][0] - 20.0, LINE[-1][0], dx))
    if depth <= 0.0:
        return 0.0
    wide = smooth(4.0, 18.0, abs(dx - BRIDGE[0]))
    return -depth * (1.0 - smooth(1.5 + 0.5 * wide, rim(dx), _nearest(dx, dz)))


def _rim_south(x, back=0.0):
    return round(centre(x) - rim(x) - back, 2)


def _rim_north(x, back=0.0):
    return round(centre(x) + rim(x) + back, 2)


def props():
    bx, bz = BRIDGE
    p = [prop("Bridge", bx, bz, 0, y=0.0),
         # The side track's mouth on the road, and wrecks pushed onto the shoulders.
         prop("Barrier", 5.0, 8.5, 0), prop("Barrier", 15.0, 8.5, 0),
         prop("WreckCar", -24.0, -6.2, 95), prop("WreckCar", 36.0, 6.4, 78), prop("WreckCar", 3.0, 17.0, 20),
         # The near rim: rocks and a burnt-out jeep, cover for the approach.
         prop("RockCluster", -9.0, _rim_south(-9.0, 2.5), 10), prop("RockCluster", 24.0, _rim_south(24.0, 2.5), 160),
         prop("RockCluster", -34.0, _rim_south(-34.0, 2.5), 40), prop("RockCluster", 44.0, _rim_south(44.0, 2.5), 200),
         prop("Jeep", 19.0, 20.0, 250),
         # Rail fences along the track through the field.
         *[prop("Fence", 6.0, z, 90) for z in (12.0, 15.0, 18.0, 21.0, 24.0)],
         *[prop("Fence", 14.0, z, 90) for z in (12.0, 15.0, 18.0)],
         prop("Crate", 16.0, 24.0, 10), prop("Crate", 17.0, 24.4, 40),
         prop("SandbagWall", -2.0, 24.5, 10),
         # The far bridge head: the booth's boom shuts the rim path to the west, nests either side of the track.
         prop("CheckpointBooth", 4.5, 48.0, 180),
         prop("SandbagNest", 16.5, 46.5, 180), prop("SandbagNest", -5.5, 46.0, 185),
         prop("SandbagWall", 23.0, _rim_north(23.0, 3.0), 0), prop("SandbagWall", -13.0, _rim_north(-13.0, 3.0), 5),
         prop("RockCluster", -30.0, _rim_north(-30.0, 2.5), 190), prop("RockCluster", 34.0, _rim_north(34.0, 2.5), 20),
         # Behind it: the keeper's house, a jeep and the post's stores.
         prop("House", -16.0, 55.0, 180),
         prop("Jeep", 19.5, 56.0, 200),
         prop("Tent", 27.0, 52.0, -90),
         prop("Crate", 26.5, 57.8, 0), prop("Crate", 27.4, 58.5, 30), prop("BarrelGroup", -4.0, 54.0, 20),
         prop("Barrel", 22.5, 48.5), prop("Barrel", 23.2, 49.1),
         ]
    # Trees: clumps in the corners of the field either side, and along the far rim.
    trees = [("BroadleafTree", -30, 14), ("BroadleafTree", -36, 18), ("PineTree", -28, 21), ("BushLow", -33, 11),
             ("BroadleafTree", 30, 15), ("PineTree", 36, 20), ("BroadleafTree", 42, 14), ("Bush", 33, 11),
             ("PineTree", -40, 26), ("Bush", -18, 26), ("Bush", 37, 26),
             ("PineTree", -36, 52), ("BroadleafTree", -30, 63), ("PineTree", -42, 58), ("Bush", -26, 50),
             ("PineTree", 36, 58), ("BroadleafTree", 42, 50), ("PineTree", 30, 64), ("BushLow", 38, 45),
             ("BroadleafTree", 2, 64), ("PineTree", -6, 61), ("Bush", 6, 58), ("BushLow", -10, 50),
             ("PineTree", -26, 64), ("PineTree", 15, 67), ("BroadleafTree", 25, 66), ("PineTree", -12, 66)]
    for k, (kind, x, z) in enumerate(trees):
        p.append(prop(kind, x, z, (k * 47) % 360))
    return p
