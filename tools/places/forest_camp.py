"""Forest Camp: start slot 7.

A clearing in pine woods north of the road: tents round a fire pit, a
watchtower on its north-east edge over the camp, sandbag nests at the mouth of
the track in from the road. Paths run through the woods west, east and north
of the camp for the patrols, and a ditch in the western woods is the flesh
mission's pit.
"""
import math

from places import footprint_hit, prop

SLOT = 7
NAME = "Forest Camp"
STATEMENT = "A camp in the pines: tents, a watchtower, paths through the woods."
PARKING = (-20, -1.5, 90)

CLEARING = (0.0, 45.0, 15.0)     # centre and radius of the camp's clearing
TRACK_HALF = 5.0                 # the track from the road up to the nests
PATHS = [((-24, 12), (-24, 66)), ((24, 12), (24, 66)), ((-24, 68), (24, 68)),
         ((-24, 45), (-14, 45)), ((14, 45), (24, 45))]
PATH_HALF = 3.5
DITCH = (-34.0, 55.0, 6.5)       # the flesh mission's pit in the western woods: centre, open radius
EXITS = [(-20.0, 74.0), (8.0, 71.0)]  # glades at the woods' far edge where the missions' zones lie


def _seg_dist(x, z, a, b):
    vx, vz = b[0] - a[0], b[1] - a[1]
    t = max(0.0, min(1.0, ((x - a[0]) * vx + (z - a[1]) * vz) / (vx * vx + vz * vz)))
    return math.hypot(x - (a[0] + vx * t), z - (a[1] + vz * t))


def _jitter(i, j, k):
    # A fixed scramble, so the woods are the same every run without a random module.
    h = (i * 73856093 ^ j * 19349663 ^ k * 83492791) & 0xFFFF
    return h / 65535.0 - 0.5


def _open(x, z):
    """Ground the woods leave open: the clearing, the track, the paths, the ditch and the road's verge."""
    cx, cz, r = CLEARING
    if math.hypot(x - cx, z - cz) < r or z < 15.0 or (abs(x) < TRACK_HALF + 4.0 and z < 33.0):
        return True
    if any(_seg_dist(x, z, a, b) < PATH_HALF for a, b in PATHS):
        return True
    if math.hypot(x - DITCH[0], z - DITCH[1]) < DITCH[2]:
        return True
    if math.hypot(x - 15.0, z - 55.0) < 5.5 or math.hypot(x - 11.0, z - 51.0) < 4.0:  # the tower and its ramp
        return True
    if any(math.hypot(x - ox, z - oz) < 5.5 for ox, oz in EXITS):
        return True
    return math.hypot(x, z) > 68.0 or abs(x) > 42.0


def _woods(camp):
    """Pines on a loose 5.6 m lattice over the woods, bushes in the gaps under them, none against the
    camp's own props."""
    out = []
    for i in range(-8, 9):
        for j in range(0, 13):
            x = i * 5.6 + 2.2 * _jitter(i, j, 1) + (2.8 if j % 2 else 0.0)
            z = 17.0 + j * 5.0 + 2.0 * _jitter(i, j, 2)
            if _open(x, z) or any(footprint_hit(c, x, z, 2.5) for c in camp):
                continue
            yaw = round(360 * (_jitter(i, j, 3) + 0.5))
            s = round(0.85 + 0.35 * (_jitter(i, j, 4) + 0.5), 2)
            out.append(prop("PineTree", round(x, 2), round(z, 2), yaw, scale=[s, s, s]))
            if (i + j) % 4 == 0:
                bx, bz = x + 2.4, z - 1.6
                if not _open(bx, bz):
                    out.append(prop("Bush" if j % 2 else "BushLow", round(bx, 2), round(bz, 2), yaw))
    return out


def props():
    cx, cz, _ = CLEARING
    p = [
        # The mouth of the track: a parked jeep and a log store by the road, the nests across the way in.
        prop("Jeep", 7.5, 11.0, 15),
        prop("Crate", -6.0, 10.5, 10), prop("Crate", -7.1, 10.9, 35), prop("Crate", -6.4, 11.7, 20),
        prop("SandbagNest", -4.5, 27.0, 180), prop("SandbagNest", 4.5, 27.0, 180),
        prop("SandbagWall", -9.5, 28.5, 165), prop("SandbagWall", 9.5, 28.5, 195),
        # Tents round the clearing, their flaps to the fire.
        prop("Tent", -11.0, 39.0, 90), prop("Tent", -11.5, 49.0, 100),
        prop("Tent", 11.0, 38.5, -90), prop("Tent", -4.0, 57.5, 170), prop("Tent", 5.0, 58.0, 190),
        # The watchtower on the north-east edge, its ramp down into the clearing.
        prop("Watchtower", 15.0, 55.0, 225),
        # The fire pit: a ring of stones, crates and drums to sit on.
        prop("RockCluster", cx - 1.3, cz + 1.0, 0, scale=[0.3, 0.35, 0.3]),
        prop("RockCluster", cx + 1.2, cz + 1.3, 70, scale=[0.3, 0.35, 0.3]),
        prop("RockCluster", cx + 0.9, cz - 1.2, 140, scale=[0.3, 0.35, 0.3]),
        prop("RockCluster", cx - 1.0, cz - 1.1, 215, scale=[0.3, 0.35, 0.3]),
        prop("Crate", cx - 3.2, cz + 0.4, 25), prop("Crate", cx + 3.1, cz - 0.6, 60),
        prop("Barrel", cx + 0.4, cz + 3.2), prop("Barrel", cx - 0.6, cz - 3.3),
        # The supply corner behind the east tent, cover for a fight in the camp.
        prop("Crate", 9.0, 45.5, 0), prop("Crate", 10.1, 45.7, 15), prop("Crate", 9.5, 46.7, 5),
        prop("BarrelGroup", 12.0, 31.5, 30),
        prop("SandbagWall", -2.0, 53.0, 0),
        prop("Barrel", -15.5, 44.0), prop("Barrel", -15.8, 43.2),
        # The ditch in the woods: rocks along its lip.
        prop("RockCluster", DITCH[0] - 4.0, DITCH[1] + 1.0, 80, scale=[0.7, 0.7, 0.7]),
        prop("RockCluster", DITCH[0] + 3.5, DITCH[1] + 2.5, 200, scale=[0.6, 0.6, 0.6]),
    ]
    return p + _woods(p)
