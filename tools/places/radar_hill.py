"""Radar Hill: start slot 2.

A round hill north of the road with a flat top (HILL_TOP metres across the
middle, HILL_HEIGHT up) carrying the radar mast inside a wire fence, a
watchtower, two sandbag nests and the site's jeep. A footpath climbs the south
face to the fence's south gate; a truck track leaves the road east of the
start, swings round the east flank at an even grade and comes in at the
north-east gate. Rocks and pines dot the slopes.

Heights on the hilltop: the ground is HILL_HEIGHT up, so a guard on the
watchtower's platform stands [x, z, yaw, HILL_HEIGHT + 3.6].
"""
import math

from places import footprint_radius, prop, smooth

SLOT = 2
NAME = "Radar Hill"
STATEMENT = "A radar site on a fenced hilltop, a track up its east flank."
PARKING = (30, 0, 90)

HILL = (0.0, 50.0)     # the hilltop's middle
HILL_TOP = 14.0        # flat out to here
HILL_FOOT = 40.0       # and back on the plain here (3 m short of the road's shoulder)
HILL_HEIGHT = 10.0
KNEE = 0.2             # the share of the slope rounded at its top and its foot

# The truck track: its line from the road's shoulder to the hilltop, flat for
# its first TRACK_LEVEL metres, then one even grade to the top.
TRACK = [(35.0, 5.0), (46.0, 20.0), (49.0, 40.0), (40.0, 59.0), (21.0, 67.0), (8.0, 60.0)]
TRACK_HALF = 4.5       # flat either side of its line: the truck's 2.4 m and room to steer round its bends
TRACK_BANK = 10.0      # over which its cut or fill eases into the hillside
TRACK_LEVEL = 5.0


def _slope_profile(t):
    """1 at the top's edge, 0 at the foot: straight between rounded knees, so no stretch is steeper than it must be."""
    t = min(max(t, 0.0), 1.0)
    k = KNEE
    if t < k:
        s = t * t / (2 * k * (1 - k))
    elif t > 1 - k:
        s = 1 - (1 - t) * (1 - t) / (2 * k * (1 - k))
    else:
        s = (t - k / 2) / (1 - k)
    return 1.0 - s


def hill(dx, dz):
    r = math.hypot(dx - HILL[0], dz - HILL[1])
    return HILL_HEIGHT * _slope_profile((r - HILL_TOP) / (HILL_FOOT - HILL_TOP))


def _track_lengths():
    out = [0.0]
    for (ax, az), (bx, bz) in zip(TRACK, TRACK[1:]):
        out.append(out[-1] + math.hypot(bx - ax, bz - az))
    return out


_LENGTHS = _track_lengths()
# The grade climbs to the hilltop's height where the track meets the top's edge.
_CLIMB_END = _LENGTHS[-1] - 2.0


def _track_near(dx, dz):
    """(distance from the track's line, metres along it) at the nearest point of its line."""
    best = (1e9, 0.0)
    for i, ((ax, az), (bx, bz)) in enumerate(zip(TRACK, TRACK[1:])):
        vx, vz = bx - ax, bz - az
        n = vx * vx + vz * vz
        t = max(0.0, min(1.0, ((dx - ax) * vx + (dz - az) * vz) / n))
        d = math.hypot(dx - (ax + vx * t), dz - (az + vz * t))
        if d < best[0]:
            best = (d, _LENGTHS[i] + t * math.sqrt(n))
    return best


def track_height(s):
    return HILL_HEIGHT * min(max((s - TRACK_LEVEL) / (_CLIMB_END - TRACK_LEVEL), 0.0), 1.0)


def shape(dx, dz):
    h = hill(dx, dz)
    d, s = _track_near(dx, dz)
    if d < TRACK_HALF + TRACK_BANK:
        w = 1.0 - smooth(TRACK_HALF, TRACK_HALF + TRACK_BANK, d)
        h += (track_height(s) - h) * w
    return h


def settled(prefab, dx, dz, yaw=0.0, share=1.0, **kw):
    """A prop on the slope with its origin raised from the lowest ground under it towards the ground at its
    middle (by `share`): a wall across a slope shows instead of half sinking into it; never above it."""
    radius = footprint_radius(prefab) * 0.8
    ring = [shape(dx + radius * math.cos(k * math.pi / 4), dz + radius * math.sin(k * math.pi / 4)) for k in range(8)]
    low = min([shape(dx, dz)] + ring)
    return prop(prefab, dx, dz, yaw, dy=round(max(0.0, (shape(dx, dz) - low) * share - 0.06), 3), **kw)


def fence_ring():
    """Wire fence sections round the hilltop, 20 degrees apart, open at the south gate and the track's gate."""
    out = []
    for k in range(18):
        theta = 10 + 20 * k  # degrees from +x towards +z
        if theta in (50, 70, 270):
            continue
        a = math.radians(theta)
        x, z = HILL[0] + 12.0 * math.cos(a), HILL[1] + 12.0 * math.sin(a)
        out.append(prop("WireFence", round(x, 2), round(z, 2), -(theta + 90)))
    return out


def props():
    out = fence_ring()
    # The hilltop: the mast with its cabin, fuel drums and stores beside it; the tower over the west side.
    out += [prop("RadarMast", 2, 53, 0, name="RadarMast"),
            prop("BarrelGroup", 8.5, 53.5, 20), prop("Crate", 9.0, 44.0), prop("Crate", 10.1, 44.3, 12),
            prop("Crate", 9.5, 43.1, 40), prop("Barrel", 3.5, 58.5), prop("Barrel", 4.2, 59.0),
            prop("Watchtower", -7, 57, 180, name="Watchtower"),
            prop("SandbagNest", -5, 43, 195), prop("SandbagNest", 5.5, 42.5, 160),
            prop("Jeep", -8.5, 45, 100, name="Jeep"), prop("SandbagWall", 14.5, 72.5, 155),
            prop("BushLow", 1.0, 60), prop("Bush", 3.0, 44.0, 40)]
    # The south face: sandbags and rocks along the footpath, the cover for the climb.
    out += [settled("SandbagWall", -5, 22, 0, share=0.8), settled("SandbagWall", 5.5, 27, 8, share=0.8),
            settled("RockCluster", 7.5, 18, 20, share=0.5), settled("RockCluster", -10, 28, 160, share=0.5),
            settled("RockCluster", -16, 21, 70, share=0.5), settled("RockCluster", 15, 27, 110, share=0.5),
            settled("RockCluster", -24, 42, 30, share=0.5), settled("RockCluster", -21, 60, 130, share=0.5),
            settled("RockCluster", 24, 49, 80, share=0.5), settled("RockCluster", -10, 73, 10, share=0.5),
            prop("BushLow", -6, 15), prop("Bush", 10, 24, 60), prop("BushLow", -13, 39), prop("Bush", 18, 38, 15),
            prop("BushLow", 14, 68), prop("Bush", -13.5, 32, 80), prop("BushLow", 13, 17, 40), prop("Bush", -19, 14),
            prop("BushLow", 20, 30, 110)]
    # Pines down the west and north-west slopes.
    out += [prop("PineTree", -28, 34), prop("PineTree", -31, 44), prop("PineTree", -27, 54), prop("PineTree", -22, 68),
            prop("PineTree", -33, 58), prop("PineTree", 30, 70), prop("PineTree", 27, 36)]
    # By the road: the site's post where the track leaves it, cover by the start, a wreck on the shoulder.
    out += [prop("SandbagNest", 26, 12, 215), prop("SandbagWall", -5, 10, 0),
            prop("Crate", 4, 9.5, 20), prop("WreckCar", -22, -5.6, 95), prop("BushLow", -14, 12),
            prop("Bush", 14, -11, 30)]
    return out
