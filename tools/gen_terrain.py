#!/usr/bin/env python3
"""Builds the gameplay map's ground, data/terrain/gameplay.*, from rules.

Rolling hills and valleys, flat ground at y = 0 round each start area of
tools/gen_gameplay.py, roads graded to a drivable slope and level across,
two ravines the roads cross on flat bridge spots, and hills and a steep
rim at the map's edge. The same bytes every run (integer hashing, no
random module, no libm beyond sqrt); `--check` only compares the committed
files with what the rules give. The format is in docs/terrain.md.
"""
import json
import math
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, str(Path(__file__).resolve().parent))
from gen_gameplay import slot_origin  # noqa: E402
import places  # noqa: E402
from places import smooth  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "data" / "terrain"
NAME = "gameplay"

CELL = 2.0
X0, X1 = -520.0, 520.0
Z0, Z1 = -420.0, 420.0
W = int((X1 - X0) / CELL) + 1
D = int((Z1 - Z0) / CELL) + 1
# 1/512 m steps, with 0 exactly representable: what stands at y = 0 stays on the ground.
H_MIN = -32.0
H_MAX = H_MIN + 65535 / 512

SLOTS = [slot_origin(s) for s in range(1, 11)]
FLAT = 64.0    # metres round a start area flat at y = 0 (60 m and the cells that reach past it)
BLEND = 50.0   # and over this much further it eases into the hills

ROAD_HALF = 4.0       # half the asphalt's width
ROAD_SHOULDER = 3.0   # flat beside it
ROAD_EMBANK = 26.0    # over which the ground eases from the road into the hills
GRADE = 0.08          # steepest slope along a road
# Each road: a fixed coordinate and the span of the other one.
# z = +-125 join the five start areas of a row; x = -225, 75, 225 join the rows.
ROADS = [("z", -125.0, -320.0, 320.0), ("z", 125.0, -320.0, 320.0),
         ("x", -225.0, -125.0, 125.0), ("x", 75.0, -125.0, 125.0), ("x", 225.0, -125.0, 125.0)]

# Ravines between the rows: along x at about z0, from xa to xb, this deep.
RAVINES = [(-6.0, -300.0, -30.0, 8.0), (-4.0, 35.0, 300.0, 9.0)]
RAVINE_FLOOR = 2.0    # half width of the flat floor
RAVINE_RIM = 9.0      # half width at the top
BRIDGE_HALF = 6.0     # the 12 m flat gap at a road, where the bridge will go


def hash01(ix, iz, seed):
    h = (ix * 374761393 + iz * 668265263 + seed * 1442695041) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h ^= h >> 16
    return (h & 0xFFFFFF) / float(0x1000000)


def value_noise(x, z, wave, seed):
    u, v = x / wave, z / wave
    ix, iz = math.floor(u), math.floor(v)
    fx, fz = u - ix, v - iz
    sx, sz = fx * fx * (3 - 2 * fx), fz * fz * (3 - 2 * fz)
    a = hash01(ix, iz, seed) + (hash01(ix + 1, iz, seed) - hash01(ix, iz, seed)) * sx
    b = hash01(ix, iz + 1, seed) + (hash01(ix + 1, iz + 1, seed) - hash01(ix, iz + 1, seed)) * sx
    return a + (b - a) * sz - 0.5


def hills(x, z):
    h = 30.0 * value_noise(x, z, 230.0, 1) + 13.0 * value_noise(x, z, 95.0, 2)
    h += 5.0 * value_noise(x, z, 41.0, 3) + 1.2 * value_noise(x, z, 17.0, 4)
    # The rim: hills rising towards the edge, then a wall too steep to climb.
    ex = max(abs(x) - 420.0, 0.0) / 80.0
    ez = max(abs(z) - 320.0, 0.0) / 80.0
    h += 30.0 * smooth(0.0, 1.0, max(ex, ez))
    wall = max(abs(x) - (X1 - 28.0), abs(z) - (Z1 - 28.0), 0.0)
    h += 1.6 * min(wall, 26.0)
    return h + 2.0


def slot_weight(x, z):
    d = min(math.sqrt((x - o[0]) ** 2 + (z - o[2]) ** 2) for o in SLOTS)
    return 1.0 - smooth(FLAT, FLAT + BLEND, d)


def ground(x, z):
    """The hills with the start areas flattened: what roads are graded from."""
    return hills(x, z) * (1.0 - slot_weight(x, z))


def crossings(axis, fixed):
    """Where the road meets the roads of the other direction (along its own span)."""
    return [r[1] for r in ROADS if r[0] != axis and r[2] <= fixed <= r[3]]


def road_profile(axis, fixed, lo, hi):
    """Heights along a road's centre line, one per CELL: the ground smoothed, then held to GRADE."""
    n = int(round((hi - lo) / CELL)) + 1
    pos = [lo + k * CELL for k in range(n)]
    raw = [ground(s, fixed) if axis == "z" else ground(fixed, s) for s in pos]
    r = 12  # 24 m of averaging either way
    p = [sum(raw[max(0, k - r):k + r + 1]) / len(raw[max(0, k - r):k + r + 1]) for k in range(n)]
    pinned = set()
    for k, s in enumerate(pos):
        x, z = (s, fixed) if axis == "z" else (fixed, s)
        # Level with a start area wherever the road's embankment would reach into its flat ground.
        near = min(math.sqrt((x - o[0]) ** 2 + (z - o[2]) ** 2) for o in SLOTS)
        if near <= FLAT + ROAD_HALF + ROAD_SHOULDER + ROAD_EMBANK or any(abs(s - c) <= 16.0 for c in crossings(axis, fixed)):
            pinned.add(k)
    g = GRADE * CELL * 0.98
    for _ in range(400):
        before = list(p)
        for k in pinned:
            p[k] = 0.0
        for k in range(1, n):
            if k not in pinned:
                p[k] = min(max(p[k], p[k - 1] - g), p[k - 1] + g)
        for k in range(n - 2, -1, -1):
            if k not in pinned:
                p[k] = min(max(p[k], p[k + 1] - g), p[k + 1] + g)
        if p == before:
            break
    for k in pinned:
        assert abs(p[k]) < 1e-9, "a road's pinned point could not be held at 0"
    return pos, p


def profile_at(prof, s):
    pos, p = prof
    t = min(max((s - pos[0]) / CELL, 0.0), len(p) - 1.0)
    k = min(int(t), len(p) - 2)
    return p[k] + (p[k + 1] - p[k]) * (t - k)


def road_near(x, z, profiles):
    """(distance from the nearest road's centre, its graded height there, along-coordinate, road)."""
    best = None
    for road, prof in zip(ROADS, profiles):
        axis, fixed, lo, hi = road
        s, c = (x, z) if axis == "z" else (z, x)
        along = min(max(s, lo), hi)
        d = math.sqrt((c - fixed) ** 2 + (s - along) ** 2)
        if best is None or d < best[0]:
            best = (d, profile_at(prof, along), s, road)
    return best


PLACE_REACH = FLAT + BLEND  # how far from its slot a place may shape the ground
PLACE_ROAD_EASE = 4.0       # metres beyond a road's shoulder over which a place's shaping fades in


def place_shaping(x, z):
    """What the place of the nearest start area adds to the ground here (its hills and gullies)."""
    d2, slot = min(((x - o[0]) ** 2 + (z - o[2]) ** 2, k) for k, o in enumerate(SLOTS, start=1))
    if d2 >= PLACE_REACH * PLACE_REACH:
        return 0.0
    o = SLOTS[slot - 1]
    return places.shape(slot, x - o[0], z - o[2])


def ravine_cut(x, z):
    """How far the ravines cut below the ground at (x, z); nothing in a bridge gap."""
    cut = 0.0
    for z0, xa, xb, depth in RAVINES:
        # A gentle wander, so it reads as worn by water, not drawn with a ruler.
        zc = ravine_centre(x, z0)
        d = abs(z - zc)
        across = 1.0 - smooth(RAVINE_FLOOR, RAVINE_RIM, d)
        ends = smooth(xa, xa + 30.0, x) * (1.0 - smooth(xb - 30.0, xb, x))
        gap = 1.0
        for axis, fixed, lo, hi in ROADS:
            if axis == "x" and lo <= zc <= hi:
                gap = min(gap, smooth(BRIDGE_HALF + 1.0, BRIDGE_HALF + 4.0, abs(x - fixed)))
        cut = max(cut, depth * across * ends * gap)
    return cut


def ravine_centre(x, z0):
    """The ravine's wandering centre line at x."""
    return z0 + 7.0 * value_noise(x, 0.0, 60.0, 11) * 2


def bridge_spots():
    """Where a road crosses a ravine: (x, z) of the crossing's middle on the road's centre line, and the
    road's axis ("x" runs along z). The ground there is left uncut for the bridge."""
    spots = []
    for z0, xa, xb, _ in RAVINES:
        for axis, fixed, lo, hi in ROADS:
            if axis == "x" and xa < fixed < xb:
                zc = ravine_centre(fixed, z0)
                if lo <= zc <= hi:
                    spots.append((fixed, zc, axis))
    return spots


class Surface:
    """The committed heightmap as the game reads it: heights over the same two triangles a cell as
    mesh::Heightmap::height, the road layer bilinear, slopes from the triangle's plane."""

    def __init__(self, name=NAME):
        header = json.loads((OUT / f"{name}.json").read_text())
        self.w, self.d, self.cell = header["width"], header["depth"], header["cell"]
        self.x0, self.z0 = header["origin"]
        lo, hi = header["minHeight"], header["maxHeight"]
        raw = (OUT / header["heights"]).read_bytes()
        step = (hi - lo) / 65535
        self.h = [lo + step * (raw[2 * k] | (raw[2 * k + 1] << 8)) for k in range(self.w * self.d)]
        self.r = (OUT / header["roads"]).read_bytes() if header.get("roads") else bytes(self.w * self.d)

    def _cell(self, x, z):
        u = min(max((x - self.x0) / self.cell, 0.0), self.w - 1.0)
        v = min(max((z - self.z0) / self.cell, 0.0), self.d - 1.0)
        i, j = min(int(u), self.w - 2), min(int(v), self.d - 2)
        return i, j, u - i, v - j

    def _at(self, i, j):
        return self.h[j * self.w + i]

    def height(self, x, z):
        i, j, fx, fz = self._cell(x, z)
        h10, h01 = self._at(i + 1, j), self._at(i, j + 1)
        if fx + fz <= 1.0:
            h00 = self._at(i, j)
            return h00 + (h10 - h00) * fx + (h01 - h00) * fz
        h11 = self._at(i + 1, j + 1)
        return h11 + (h01 - h11) * (1.0 - fx) + (h10 - h11) * (1.0 - fz)

    def slope(self, x, z):
        """Degrees, of the cell's triangle under (x, z)."""
        i, j, fx, fz = self._cell(x, z)
        h10, h01 = self._at(i + 1, j), self._at(i, j + 1)
        if fx + fz <= 1.0:
            h00 = self._at(i, j)
            gx, gz = h10 - h00, h01 - h00
        else:
            h11 = self._at(i + 1, j + 1)
            gx, gz = h11 - h01, h11 - h10
        return math.degrees(math.atan(math.sqrt(gx * gx + gz * gz) / self.cell))

    def road(self, x, z):
        i, j, fx, fz = self._cell(x, z)
        r = lambda a, b: self.r[b * self.w + a] / 255.0
        a = r(i, j) + (r(i + 1, j) - r(i, j)) * fx
        b = r(i, j + 1) + (r(i + 1, j + 1) - r(i, j + 1)) * fx
        return a + (b - a) * fz


def in_ravine(x, z, margin=0.0):
    """Whether (x, z) is within a ravine's cut (its rim `margin` metres wider), bridge spots included."""
    for z0, xa, xb, _ in RAVINES:
        if xa <= x <= xb and abs(z - ravine_centre(x, z0)) < RAVINE_RIM + margin:
            return True
    return False


def build():
    profiles = [road_profile(*r) for r in ROADS]
    heights = bytearray(2 * W * D)
    roads = bytearray(W * D)
    lo_seen, hi_seen = 1e9, -1e9
    for j in range(D):
        z = Z0 + j * CELL
        for i in range(W):
            x = X0 + i * CELL
            h = ground(x, z)
            d, p, _, _ = road_near(x, z, profiles)
            w = 1.0 - smooth(ROAD_HALF + ROAD_SHOULDER, ROAD_HALF + ROAD_SHOULDER + ROAD_EMBANK, d)
            h = h + (p - h) * w
            h -= ravine_cut(x, z)
            # A place's hills and gullies leave the road and its shoulders level.
            h += place_shaping(x, z) * smooth(ROAD_HALF + ROAD_SHOULDER, ROAD_HALF + ROAD_SHOULDER + PLACE_ROAD_EASE, d)
            h = min(max(h, H_MIN), H_MAX)
            lo_seen, hi_seen = min(lo_seen, h), max(hi_seen, h)
            v = int(round((h - H_MIN) * 512))
            k = j * W + i
            heights[2 * k] = v & 0xFF
            heights[2 * k + 1] = v >> 8
            roads[k] = int(round(255 * (1.0 - smooth(ROAD_HALF - 0.5, ROAD_HALF + 1.5, d))))
    header = {"format": "ridgeline-heightmap", "version": 1, "width": W, "depth": D, "cell": CELL,
              "origin": [X0, Z0], "minHeight": H_MIN, "maxHeight": H_MAX,
              "heights": f"{NAME}.heights.u16", "roads": f"{NAME}.roads.u8"}
    return header, bytes(heights), bytes(roads), (lo_seen, hi_seen)


def main():
    header, heights, roads, (lo, hi) = build()
    files = {OUT / f"{NAME}.json": (json.dumps(header, indent=1) + "\n").encode(),
             OUT / header["heights"]: heights, OUT / header["roads"]: roads}
    if "--check" in sys.argv:
        stale = [p.name for p, data in files.items() if not p.exists() or p.read_bytes() != data]
        if stale:
            print(f"{', '.join(stale)} do not match the rules: run tools/gen_terrain.py", file=sys.stderr)
            return 1
        return 0
    OUT.mkdir(parents=True, exist_ok=True)
    for p, data in files.items():
        p.write_bytes(data)
    print(f"{W} x {D} samples, {CELL} m cells, heights {lo:.2f} .. {hi:.2f} m")
    return 0


if __name__ == "__main__":
    sys.exit(main())
