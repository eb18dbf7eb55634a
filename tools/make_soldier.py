#!/usr/bin/env python3
"""Builds data/models/soldier.glb: the skinned soldier and its clips.

Deterministic (no clock, no randomness, no network): the same script writes
the same bytes. Standard library only. Run from anywhere:

    python3 tools/make_soldier.py [OUT.glb]

The body is authored in the game's axes (+x right, +y up, +z forward, feet
at the origin) and mirrored into glTF's right-handed axes on the way out, so
the file is an ordinary glTF asset facing +z and the game's loader mirrors it
back. docs/models.md lists the bones and clips a replacement must keep.
"""

import json
import math
import os
import struct
import sys

# ---- Small vector and quaternion kit (quaternions are (x, y, z, w)) ---------


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def mul(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def length(a):
    return math.sqrt(dot(a, a))


def norm(a):
    n = length(a)
    return (a[0] / n, a[1] / n, a[2] / n) if n > 1e-12 else (0.0, 0.0, 0.0)


def lerp(a, b, t):
    return a + (b - a) * t


QI = (0.0, 0.0, 0.0, 1.0)


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw,
            aw * bw - ax * bx - ay * by - az * bz)


def qconj(q):
    return (-q[0], -q[1], -q[2], q[3])


def qrot(q, v):
    p = qmul(qmul(q, (v[0], v[1], v[2], 0.0)), qconj(q))
    return (p[0], p[1], p[2])


def qaxis(axis, degrees):
    a = norm(axis)
    h = math.radians(degrees) * 0.5
    s = math.sin(h)
    return (a[0] * s, a[1] * s, a[2] * s, math.cos(h))


def qeuler(x=0.0, y=0.0, z=0.0):
    """The game's Euler order: roll z, then pitch x, then yaw y; positive pitch looks down."""
    return qmul(qaxis((0, 1, 0), y), qmul(qaxis((1, 0, 0), x), qaxis((0, 0, 1), z)))


def qnorm(q):
    n = math.sqrt(sum(c * c for c in q))
    return tuple(c / n for c in q)


def qfrom_matrix(c0, c1, c2):
    """Rotation whose matrix has columns c0, c1, c2 (orthonormal)."""
    m00, m10, m20 = c0
    m01, m11, m21 = c1
    m02, m12, m22 = c2
    tr = m00 + m11 + m22
    if tr > 0:
        s = math.sqrt(tr + 1.0) * 2
        q = ((m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25 * s)
    elif m00 > m11 and m00 > m22:
        s = math.sqrt(1.0 + m00 - m11 - m22) * 2
        q = (0.25 * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s)
    elif m11 > m22:
        s = math.sqrt(1.0 + m11 - m00 - m22) * 2
        q = ((m01 + m10) / s, 0.25 * s, (m12 + m21) / s, (m02 - m20) / s)
    else:
        s = math.sqrt(1.0 + m22 - m00 - m11) * 2
        q = ((m02 + m20) / s, (m12 + m21) / s, 0.25 * s, (m10 - m01) / s)
    return qnorm(q)


def frame(primary, secondary):
    """An orthonormal frame (columns) with `primary` first and `secondary` as near as it can be."""
    p = norm(primary)
    s = norm(sub(secondary, mul(p, dot(secondary, p))))
    return p, s, cross(p, s)


def qframe_to_frame(bind_primary, bind_secondary, primary, secondary):
    """The rotation turning the frame of (bind_primary, bind_secondary) onto that of (primary, secondary)."""
    a = qfrom_matrix(*frame(bind_primary, bind_secondary))
    b = qfrom_matrix(*frame(primary, secondary))
    return qmul(b, qconj(a))


def qcanon(q, prev):
    """q or -q, whichever is nearer `prev`, so that keys interpolate the short way."""
    if prev is not None and sum(a * b for a, b in zip(q, prev)) < 0:
        return tuple(-c for c in q)
    return q


# ---- The skeleton ----------------------------------------------------------

# name, parent, bind position (game axes, metres). Bind rotations are all identity.
BONES = [
    ("Root", None, (0.0, 0.0, 0.0)),
    ("Hips", "Root", (0.0, 0.98, 0.0)),
    ("Spine", "Hips", (0.0, 1.10, 0.0)),
    ("Chest", "Spine", (0.0, 1.27, 0.0)),
    ("Neck", "Chest", (0.0, 1.49, 0.0)),
    ("Head", "Neck", (0.0, 1.57, 0.01)),
    ("LeftShoulder", "Chest", (-0.06, 1.44, 0.0)),
    ("LeftUpperArm", "LeftShoulder", (-0.19, 1.43, 0.0)),
    ("LeftLowerArm", "LeftUpperArm", (-0.23, 1.13, 0.0)),
    ("LeftHand", "LeftLowerArm", (-0.25, 0.85, 0.0)),
    ("RightShoulder", "Chest", (0.06, 1.44, 0.0)),
    ("RightUpperArm", "RightShoulder", (0.19, 1.43, 0.0)),
    ("RightLowerArm", "RightUpperArm", (0.23, 1.13, 0.0)),
    ("RightHand", "RightLowerArm", (0.25, 0.85, 0.0)),
    ("Weapon", "RightHand", (0.25, 0.85, 0.0)),
    ("LeftUpperLeg", "Hips", (-0.10, 0.93, 0.0)),
    ("LeftLowerLeg", "LeftUpperLeg", (-0.10, 0.51, 0.0)),
    ("LeftFoot", "LeftLowerLeg", (-0.10, 0.09, 0.0)),
    ("RightUpperLeg", "Hips", (0.10, 0.93, 0.0)),
    ("RightLowerLeg", "RightUpperLeg", (0.10, 0.51, 0.0)),
    ("RightFoot", "RightLowerLeg", (0.10, 0.09, 0.0)),
]
INDEX = {b[0]: i for i, b in enumerate(BONES)}
PARENT = [INDEX[b[1]] if b[1] else -1 for b in BONES]
BIND = [b[2] for b in BONES]
LOCAL_T = [sub(BIND[i], BIND[PARENT[i]]) if PARENT[i] >= 0 else BIND[i] for i in range(len(BONES))]


def forward_kinematics(local_r, hips_offset):
    """Global (rotation, position) of every bone from local rotations and the hips' move."""
    rot = [QI] * len(BONES)
    pos = [(0.0, 0.0, 0.0)] * len(BONES)
    for i in range(len(BONES)):
        t = LOCAL_T[i]
        if BONES[i][0] == "Hips":
            t = add(t, hips_offset)
        p = PARENT[i]
        r = local_r.get(BONES[i][0], QI)
        if p < 0:
            rot[i], pos[i] = r, t
        else:
            rot[i] = qmul(rot[p], r)
            pos[i] = add(pos[p], qrot(rot[p], t))
    return rot, pos


# ---- The body --------------------------------------------------------------

SLOTS = ["uniform", "skin", "gear", "weapon"]


class Builder:
    """Triangles per slot; each vertex carries up to two bone weights."""

    def __init__(self):
        self.parts = {s: {"p": [], "n": [], "uv": [], "j": [], "w": [], "i": []} for s in SLOTS}
        self.slot = "uniform"

    def vertex(self, p, n, uv, weights):
        d = self.parts[self.slot]
        d["p"].append(p)
        d["n"].append(norm(n))
        d["uv"].append(uv)
        js = [INDEX[b] for b, _ in weights] + [0] * (4 - len(weights))
        ws = [w for _, w in weights] + [0.0] * (4 - len(weights))
        d["j"].append(js)
        d["w"].append(ws)
        return len(d["p"]) - 1

    def tri(self, a, b, c):
        self.parts[self.slot]["i"].extend((a, b, c))

    def box(self, center, size, bone, rotation=QI, weights=None):
        """A box of `size` centred at `center`, turned by `rotation`, skinned to `bone`."""
        weights = weights or [(bone, 1.0)]
        hx, hy, hz = size[0] / 2, size[1] / 2, size[2] / 2
        faces = [((1, 0, 0), (0, 0, -1), (0, 1, 0)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
                 ((0, 1, 0), (1, 0, 0), (0, 0, -1)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
                 ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (-1, 0, 0), (0, 1, 0))]
        for n, u, v in faces:
            h = (hx, hy, hz)
            du = dot(u, (abs(u[0]) * h[0], abs(u[1]) * h[1], abs(u[2]) * h[2]))
            dv = dot(v, (abs(v[0]) * h[0], abs(v[1]) * h[1], abs(v[2]) * h[2]))
            dn = abs(n[0]) * h[0] + abs(n[1]) * h[1] + abs(n[2]) * h[2]
            idx = []
            for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                local = add(add(mul(n, dn), mul(u, su * abs(du))), mul(v, sv * abs(dv)))
                p = add(center, qrot(rotation, local))
                uv = (su * abs(du) + center[0] + center[2], sv * abs(dv) + center[1])
                idx.append(self.vertex(p, qrot(rotation, n), uv, weights))
            # Front faces: cross(b - a, c - a) along the outward normal.
            self.tri(idx[0], idx[1], idx[2])
            self.tri(idx[0], idx[2], idx[3])

    def ellipsoid(self, center, radii, bone, segments=12, rings=8, top_only=False, rotation=QI):
        """An ellipsoid (or its upper half) with half-extents `radii`, skinned to `bone`."""
        start = len(self.parts[self.slot]["p"])
        last_ring = rings // 2 if top_only else rings
        for r in range(last_ring + 1):
            phi = math.pi * r / rings  # 0 at the top
            for s in range(segments + 1):
                th = 2 * math.pi * s / segments
                unit = (math.sin(phi) * math.sin(th), math.cos(phi), math.sin(phi) * math.cos(th))
                local = (unit[0] * radii[0], unit[1] * radii[1], unit[2] * radii[2])
                n = (unit[0] / radii[0], unit[1] / radii[1], unit[2] / radii[2])
                self.vertex(add(center, qrot(rotation, local)), qrot(rotation, n),
                            (s / segments * 0.6, r / rings * 0.4), [(bone, 1.0)])
        row = segments + 1
        for r in range(last_ring):
            for s in range(segments):
                a = start + r * row + s
                b, c, d = a + 1, a + row, a + row + 1
                if r > 0:  # the first row's top corners meet at the pole
                    self.tri(a, c, b)
                if r < rings - 1:
                    self.tri(b, c, d)

    def limb(self, a, b, radius_a, radius_b, bone, parent=None, sides=8, flatten=1.0, blend=0.35):
        """A tapered prism from joint `a` to joint `b`; its top ring leans on `parent`, so joints bend softly."""
        axis = norm(sub(b, a))
        side = norm(cross(axis, (0, 0, 1))) if abs(axis[2]) < 0.9 else norm(cross(axis, (1, 0, 0)))
        other = cross(axis, side)
        start = len(self.parts[self.slot]["p"])
        ends = [(a, radius_a, [(bone, 1.0 - blend), (parent, blend)] if parent else [(bone, 1.0)]),
                (b, radius_b, [(bone, 1.0)])]
        for k in range(sides + 1):
            th = 2 * math.pi * k / sides
            ring = add(mul(side, math.cos(th)), mul(other, math.sin(th) * flatten))
            for e, (c, rad, w) in enumerate(ends):
                self.vertex(add(c, mul(ring, rad)), ring, (k / sides * 0.5, e * length(sub(b, a))), w)
        for k in range(sides):
            i0 = start + k * 2
            self.tri(i0, i0 + 3, i0 + 1)
            self.tri(i0, i0 + 2, i0 + 3)
        for c, rad, w, n in ((a, radius_a, ends[0][2], mul(axis, -1)), (b, radius_b, ends[1][2], axis)):
            centre = self.vertex(c, n, (0, 0), w)
            rim = []
            for k in range(sides):
                th = 2 * math.pi * k / sides
                ring = add(mul(side, math.cos(th)), mul(other, math.sin(th) * flatten))
                rim.append(self.vertex(add(c, mul(ring, rad)), n, (0, 0), w))
            for k in range(sides):
                p, q = rim[k], rim[(k + 1) % sides]
                if n == axis:
                    self.tri(centre, p, q)
                else:
                    self.tri(centre, q, p)

    def cylinder_z(self, center, radius, length_z, bone, sides=8):
        """A cylinder along +z (a barrel), skinned to `bone`."""
        a = sub(center, (0, 0, length_z / 2))
        b = add(center, (0, 0, length_z / 2))
        self.limb(a, b, radius, radius, bone, sides=sides)


def build_body():
    g = Builder()
    P = BIND

    # Uniform: legs, arms, torso.
    g.slot = "uniform"
    for side in ("Left", "Right"):
        g.limb(P[INDEX[side + "UpperLeg"]], P[INDEX[side + "LowerLeg"]], 0.085, 0.065, side + "UpperLeg", "Hips")
        g.limb(P[INDEX[side + "LowerLeg"]], add(P[INDEX[side + "Foot"]], (0, 0.06, 0)), 0.062, 0.05,
               side + "LowerLeg", side + "UpperLeg")
        g.limb(P[INDEX[side + "UpperArm"]], P[INDEX[side + "LowerArm"]], 0.058, 0.048, side + "UpperArm",
               side + "Shoulder")
        g.limb(P[INDEX[side + "LowerArm"]], P[INDEX[side + "Hand"]], 0.047, 0.038, side + "LowerArm",
               side + "UpperArm")
    g.box((0, 0.97, 0.0), (0.34, 0.2, 0.21), "Hips")                       # pelvis
    g.box((0, 1.13, 0.0), (0.32, 0.18, 0.2), "Spine", weights=[("Spine", 0.7), ("Hips", 0.3)])
    g.box((0, 1.33, 0.0), (0.36, 0.24, 0.21), "Chest")                     # chest under the vest
    for side, x in (("Left", -1), ("Right", 1)):
        g.ellipsoid((x * 0.185, 1.42, 0.0), (0.075, 0.07, 0.075), side + "UpperArm", 8, 6)  # shoulder

    # Skin: neck, head, hands.
    g.slot = "skin"
    g.limb((0, 1.46, 0.0), (0, 1.58, 0.01), 0.05, 0.048, "Neck", "Chest")
    g.ellipsoid((0, 1.655, 0.015), (0.088, 0.108, 0.1), "Head", 12, 8)
    g.box((0, 1.62, 0.105), (0.03, 0.05, 0.03), "Head")                    # nose
    for side in ("Left", "Right"):
        h = P[INDEX[side + "Hand"]]
        g.box(add(h, (0, -0.05, 0.0)), (0.055, 0.1, 0.08), side + "Hand")

    # Gear: boots, vest, belt, helmet, pack, pads, goggles.
    g.slot = "gear"
    for side, x in (("Left", -1), ("Right", 1)):
        f = P[INDEX[side + "Foot"]]
        g.box(add(f, (0, -0.03, 0.04)), (0.11, 0.12, 0.27), side + "Foot")   # boot
        g.box(add(f, (0, 0.08, -0.005)), (0.125, 0.1, 0.13), side + "Foot",
              weights=[(side + "Foot", 0.5), (side + "LowerLeg", 0.5)])     # boot top
        g.box((x * 0.10, 0.52, 0.07), (0.11, 0.1, 0.05), side + "LowerLeg")  # knee pad
        g.box((x * 0.19, 0.97, 0.02), (0.05, 0.14, 0.12), "Hips")             # thigh pouch
    g.box((0, 1.31, 0.0), (0.37, 0.3, 0.28), "Chest")                      # vest
    g.box((0, 1.18, 0.0), (0.35, 0.1, 0.26), "Spine", weights=[("Spine", 0.6), ("Chest", 0.4)])
    for x in (-0.1, 0.0, 0.1):
        g.box((x, 1.24, 0.155), (0.08, 0.11, 0.05), "Chest")                 # magazine pouches
    g.box((0, 0.9, 0.0), (0.36, 0.06, 0.23), "Hips")                       # belt
    g.box((0, 1.30, -0.19), (0.3, 0.36, 0.12), "Chest")                    # pack
    g.box((0, 1.44, -0.155), (0.26, 0.08, 0.1), "Chest")                   # pack top
    g.ellipsoid((0, 1.705, 0.005), (0.118, 0.1, 0.13), "Head", 14, 8, top_only=True)  # helmet shell
    g.box((0, 1.70, 0.0), (0.245, 0.03, 0.275), "Head")                    # helmet rim
    g.box((0, 1.64, 0.1), (0.15, 0.03, 0.02), "Head")                      # goggles strap front

    # Weapon: a carbine in the Weapon bone's frame (the right wrist), barrel along +z.
    g.slot = "weapon"
    w = P[INDEX["Weapon"]]

    def at(x, y, z):
        return add(w, (x, y, z))

    g.box(at(0, 0.03, 0.05), (0.045, 0.07, 0.30), "Weapon")                # receiver
    g.box(at(0, -0.05, 0.0), (0.032, 0.09, 0.04), "Weapon", qeuler(x=-15))  # pistol grip
    g.box(at(0, 0.015, -0.15), (0.04, 0.075, 0.16), "Weapon")              # stock
    g.box(at(0, 0.0, -0.24), (0.045, 0.12, 0.03), "Weapon")                # butt plate
    g.box(at(0, 0.035, 0.27), (0.052, 0.055, 0.22), "Weapon")              # handguard
    g.box(at(0, -0.055, 0.13), (0.028, 0.12, 0.055), "Weapon", qeuler(x=-12))  # magazine
    g.box(at(0, 0.085, 0.07), (0.024, 0.035, 0.09), "Weapon")              # sight
    g.cylinder_z(at(0, 0.04, 0.48), 0.011, 0.2, "Weapon", 8)               # barrel
    g.cylinder_z(at(0, 0.04, 0.595), 0.016, 0.04, "Weapon", 8)            # muzzle
    return g


# ---- The clips -------------------------------------------------------------

# Grip points in the Weapon frame: the left hand under the handguard.
LEFT_GRIP = (-0.02, -0.02, 0.19)
ARM_POLES = {"Left": (-0.7, -1.0, -0.3), "Right": (0.9, -1.0, -0.4)}


def solve_arm(side, rot, pos, wrist, hand_rot, local):
    """Two-bone IK: turns the arm of `side` so its wrist reaches `wrist`, the hand turned to `hand_rot`."""
    up, lo, ha, sh = (INDEX[side + n] for n in ("UpperArm", "LowerArm", "Hand", "Shoulder"))
    a = length(LOCAL_T[lo])
    b = length(LOCAL_T[ha])
    s = pos[up]
    to = sub(wrist, s)
    d = max(1e-4, min(length(to), (a + b) * 0.999))
    direction = norm(to)
    cos_a = max(-1.0, min(1.0, (a * a + d * d - b * b) / (2 * a * d)))
    pole = qrot(rot[INDEX["Chest"]], ARM_POLES[side])
    bend = norm(sub(pole, mul(direction, dot(pole, direction))))
    elbow = add(s, add(mul(direction, a * cos_a), mul(bend, a * math.sqrt(1 - cos_a * cos_a))))
    reach = add(elbow, mul(norm(sub(wrist, elbow)), b))
    # Bind arms hang down; their secondary axis (where the elbow points) is -z, backwards.
    up_global = qframe_to_frame(LOCAL_T[lo], (0, 0, -1), sub(elbow, s), bend)
    lo_global = qframe_to_frame(LOCAL_T[ha], (0, 0, -1), sub(reach, elbow), bend)
    local[side + "UpperArm"] = qmul(qconj(rot[sh]), up_global)
    local[side + "LowerArm"] = qmul(qconj(up_global), lo_global)
    local[side + "Hand"] = qmul(qconj(lo_global), hand_rot)
    return length(sub(wrist, reach))


def pose(body, rifle_pos, rifle_rot, hips=(0.0, 0.0, 0.0), loose=False):
    """Local rotations for a body pose (bone -> Euler degrees) with the rifle held at (rifle_pos, rifle_rot)
    in the body's frame, moved with the hips; the arms reach for it."""
    local = {name: qeuler(*angles) for name, angles in body.items()}
    rot, pos = forward_kinematics(local, hips)
    w_rot = rifle_rot
    w_pos = add(rifle_pos, hips)
    miss = solve_arm("Right", rot, pos, w_pos, w_rot, local)
    left_wrist = add(w_pos, qrot(w_rot, LEFT_GRIP))
    miss = max(miss, solve_arm("Left", rot, pos, left_wrist, qmul(w_rot, qeuler(z=-35)), local))
    # A falling body lets the grips slip; every other pose must hold them.
    if miss > 0.03 and not loose:
        raise SystemExit("make_soldier: a hand misses its grip by %.3f m; move the rifle closer" % miss)
    return local, hips


LOW_READY = ((0.12, 1.16, 0.17), qeuler(x=28, y=-30))
PORT = ((0.07, 1.24, 0.16), qeuler(x=-10, y=-48, z=-20))
AIM = ((0.11, 1.45, 0.35), qeuler(x=-1, y=0))


def clip_idle(t, dur):
    u = 2 * math.pi * t / dur
    breathe = math.sin(u)
    body = {"Spine": (1.5 * breathe, 0, 0), "Chest": (-1.0 * breathe, 0, 0), "Head": (2 + breathe, 0, 0),
            "LeftUpperLeg": (0, 0, -3), "RightUpperLeg": (0, 0, 3), "LeftFoot": (0, 0, 3), "RightFoot": (0, 0, -3)}
    (rp, rr) = LOW_READY
    return pose(body, add(rp, (0, 0.006 * breathe, 0)), rr, (0, -0.003 * (1 - breathe), 0))


def gait(t, dur, thigh, knee, lean, bob, rifle, twist):
    u = 2 * math.pi * t / dur
    s = math.sin(u)
    body = {"Hips": (0, twist * s, 0), "Spine": (lean, -twist * s * 0.6, 0), "Chest": (0, -twist * s * 0.4, 0),
            "Head": (-lean * 0.6, 0, 0)}
    for side, phase in (("Left", 0.0), ("Right", math.pi)):
        swing = math.sin(u + phase)  # > 0: the leg swings forward
        lift = max(0.0, math.cos(u + phase))  # the knee folds as the leg passes under the body
        body[side + "UpperLeg"] = (-thigh * swing - knee * 0.25 * lift, 0, 0)
        body[side + "LowerLeg"] = (knee * lift + 6, 0, 0)
        body[side + "Foot"] = (thigh * 0.35 * swing - knee * 0.2 * lift, 0, 0)
    hips = (0, -bob * (1 - abs(math.cos(u))) + bob * 0.5 - 0.01 * (knee / 40), 0)
    (rp, rr) = rifle
    return pose(body, add(rp, (0, hips[1] * 0.4, 0)), qmul(qeuler(y=twist * s * 0.3), rr), hips)


def clip_walk(t, dur):
    return gait(t, dur, thigh=24, knee=42, lean=4, bob=0.025, rifle=LOW_READY, twist=5)


def clip_run(t, dur):
    return gait(t, dur, thigh=40, knee=85, lean=14, bob=0.045, rifle=PORT, twist=8)


AIM_BODY = {"Hips": (0, 28, 0), "Spine": (6, -8, 0), "Chest": (2, -12, 0), "Neck": (0, -4, 0), "Head": (10, -4, -8),
            "LeftUpperLeg": (-12, -20, -6), "LeftLowerLeg": (14, 0, 0), "LeftFoot": (-2, -8, 0),
            "RightUpperLeg": (8, -30, 8), "RightLowerLeg": (12, 0, 0), "RightFoot": (-20, 2, 0)}


def clip_aim(t, dur):
    u = 2 * math.pi * t / dur
    body = dict(AIM_BODY)
    body["Spine"] = (6 + 0.8 * math.sin(u), -8, 0)
    (rp, rr) = AIM
    return pose(body, add(rp, (0, 0.004 * math.sin(u), 0)), qmul(qeuler(x=0.4 * math.sin(u * 2)), rr), (0, -0.03, 0))


def clip_shoot(t, dur):
    # A sharp kick back and up, then settling on target.
    k = math.exp(-t / 0.05) * (1 - math.exp(-t / 0.01)) * 1.6 if t > 0 else 0.0
    body = dict(AIM_BODY)
    body["Chest"] = (2 - 2.5 * k, -12, 0)
    body["Head"] = (10 - 2 * k, -4, -8)
    (rp, rr) = AIM
    return pose(body, add(rp, (0, 0.01 * k, -0.05 * k)), qmul(qeuler(x=-7 * k), rr), (0, -0.03, 0))


def clip_hit(t, dur):
    # Jolted back by the round, a stagger, then back to the ready stance.
    x = t / dur
    k = math.sin(math.pi * min(1.0, x * 1.6)) * (1 - x) ** 0.5
    body = {"Spine": (-16 * k, 6 * k, 4 * k), "Chest": (-10 * k, 8 * k, 0), "Head": (-18 * k, -6 * k, 6 * k),
            "LeftUpperLeg": (10 * k, 0, -3), "LeftLowerLeg": (16 * k, 0, 0),
            "RightUpperLeg": (-8 * k, 0, 3), "RightLowerLeg": (10 * k, 0, 0), "RightFoot": (-4 * k, 0, 0)}
    (rp, rr) = LOW_READY
    return pose(body, add(rp, (0, -0.05 * k, -0.05 * k)), qmul(qeuler(x=14 * k, z=10 * k), rr),
                (0, -0.04 * k, -0.05 * k))


# How far the body reaches below each bone when lying down (pack, helmet, boots).
GROUND_REACH = {"Hips": 0.12, "Spine": 0.14, "Chest": 0.27, "Head": 0.13, "LeftFoot": 0.1, "RightFoot": 0.1,
                "LeftLowerLeg": 0.07, "RightLowerLeg": 0.07}


def clip_die(t, dur):
    # Knees give, the body folds back and lands on its back; the rifle goes down with the hands.
    x = min(1.0, t / (dur * 0.8))
    fall = x * x * (3 - 2 * x)
    knees = math.sin(math.pi * min(1.0, x * 1.3)) * (1 - fall * 0.6)
    body = {"Hips": (-88 * fall ** 1.4, 8 * fall, 0), "Spine": (10 * knees - 6 * fall, 0, 0),
            "Chest": (14 * knees, 0, 0), "Head": (20 * knees - 25 * fall, 18 * fall, 0),
            "LeftUpperLeg": (-35 * knees - 8 * fall, 0, -6 * fall), "LeftLowerLeg": (60 * knees + 12 * fall, 0, 0),
            "RightUpperLeg": (-25 * knees - 22 * fall, 0, 10 * fall), "RightLowerLeg": (70 * knees + 30 * fall, 0, 0),
            "LeftFoot": (-20 * knees + 10 * fall, 0, 0), "RightFoot": (-10 * knees + 5 * fall, 0, 0)}
    hips = (0, -0.84 * fall - 0.1 * knees, -0.35 * fall)
    # Nothing goes through the ground: the hips rise until the lowest part
    # (bone minus how far the body reaches past it there) touches it.
    _, pos = forward_kinematics({n: qeuler(*a) for n, a in body.items()}, hips)
    lowest = min(pos[INDEX[n]][1] - reach for n, reach in GROUND_REACH.items())
    if lowest < 0:
        hips = (hips[0], hips[1] - lowest, hips[2])
    (rp, rr) = LOW_READY
    rifle_pos = add(rp, (0.03 * fall, -0.12 * knees + 0.05 * fall, 0.03 * fall))
    return pose(body, rifle_pos, qmul(qeuler(x=30 * knees, z=-35 * fall), rr), hips, loose=True)


# name, duration (s), keys per second, loops, pose function
CLIPS = [
    ("Idle", 2.0, 10, True, clip_idle),
    ("Walk", 1.0, 20, True, clip_walk),
    ("Run", 0.7, 20, True, clip_run),
    ("Aim", 1.5, 10, True, clip_aim),
    ("Shoot", 0.3, 30, False, clip_shoot),
    ("Hit", 0.45, 20, False, clip_hit),
    ("Die", 1.3, 20, False, clip_die),
]


# ---- glTF writing ----------------------------------------------------------


def to_gltf_vec(v):
    return (-v[0], v[1], v[2])  # the game's +x is glTF's -x


def to_gltf_quat(q):
    return (q[0], -q[1], -q[2], q[3])


class Glb:
    def __init__(self):
        self.bin = bytearray()
        self.views = []
        self.accessors = []

    def _view(self, data, target=None):
        while len(self.bin) % 4:
            self.bin.append(0)
        view = {"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data)}
        if target:
            view["target"] = target
        self.bin.extend(data)
        self.views.append(view)
        return len(self.views) - 1

    def accessor(self, values, kind, component, fmt, target=None, minmax=False, normalized=False):
        flat = [c for v in values for c in (v if isinstance(v, (tuple, list)) else (v,))]
        data = struct.pack("<%d%s" % (len(flat), fmt), *flat)
        acc = {"bufferView": self._view(data, target), "componentType": component, "count": len(values),
               "type": kind}
        if normalized:
            acc["normalized"] = True
        if minmax:
            width = len(values[0]) if isinstance(values[0], (tuple, list)) else 1
            cols = [[v[k] if width > 1 else v for v in values] for k in range(width)]
            acc["min"] = [round(min(c), 6) for c in cols]
            acc["max"] = [round(max(c), 6) for c in cols]
        self.accessors.append(acc)
        return len(self.accessors) - 1


def rounded(values, places=5):
    return [tuple(round(c, places) for c in v) for v in values]


def write(out_path):
    g = build_body()
    glb = Glb()
    FLOAT, USHORT, UBYTE = 5126, 5123, 5121
    ARRAY, ELEMENTS = 34962, 34963

    primitives = []
    materials = []
    for k, slot in enumerate(SLOTS):
        d = g.parts[slot]
        pos = rounded([to_gltf_vec(p) for p in d["p"]])
        nrm = rounded([norm(to_gltf_vec(n)) for n in d["n"]], 4)
        uv = rounded(d["uv"], 4)
        # Mirroring x turns the triangles over; swap two corners to keep them facing out.
        idx = []
        for t in range(0, len(d["i"]), 3):
            idx.extend((d["i"][t], d["i"][t + 2], d["i"][t + 1]))
        attributes = {
            "POSITION": glb.accessor(pos, "VEC3", FLOAT, "f", ARRAY, minmax=True),
            "NORMAL": glb.accessor(nrm, "VEC3", FLOAT, "f", ARRAY),
            "TEXCOORD_0": glb.accessor(uv, "VEC2", FLOAT, "f", ARRAY),
            "JOINTS_0": glb.accessor([tuple(j) for j in d["j"]], "VEC4", UBYTE, "B", ARRAY),
            "WEIGHTS_0": glb.accessor([tuple(w) for w in d["w"]], "VEC4", FLOAT, "f", ARRAY),
        }
        primitives.append({"attributes": attributes, "indices": glb.accessor(idx, "SCALAR", USHORT, "H", ELEMENTS),
                           "material": k})
        colours = {"uniform": [0.55, 0.5, 0.36, 1], "skin": [0.85, 0.65, 0.5, 1], "gear": [0.25, 0.29, 0.17, 1],
                   "weapon": [0.2, 0.2, 0.21, 1]}
        materials.append({"name": slot, "pbrMetallicRoughness": {"baseColorFactor": colours[slot],
                                                                 "metallicFactor": 0.0, "roughnessFactor": 0.9}})

    inverse_bind = []
    for p in BIND:
        q = to_gltf_vec(p)
        inverse_bind.append((1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -q[0], -q[1], -q[2], 1))
    ibm = glb.accessor(inverse_bind, "MAT4", FLOAT, "f")

    # Nodes: 0 the scene root, 1 the mesh, then the bones in skeleton order.
    first_bone = 2
    nodes = [{"name": "Soldier", "children": [1, first_bone]}, {"name": "SoldierMesh", "mesh": 0, "skin": 0}]
    for i, (name, parent, _) in enumerate(BONES):
        node = {"name": name, "translation": [round(c, 6) for c in to_gltf_vec(LOCAL_T[i])]}
        children = [first_bone + c for c in range(len(BONES)) if PARENT[c] == i]
        if children:
            node["children"] = children
        nodes.append(node)

    animations = []
    for name, dur, rate, loop, fn in CLIPS:
        count = int(round(dur * rate)) + 1
        times = [round(dur * k / (count - 1), 6) for k in range(count)]
        keys = [fn(t, dur) for t in times]
        if loop:
            keys[-1] = keys[0]  # a loop ends where it starts
        time_acc = glb.accessor(times, "SCALAR", FLOAT, "f", minmax=True)
        samplers, channels = [], []
        for i, (bone, _, _) in enumerate(BONES):
            prev, rots = None, []
            for local, _ in keys:
                q = qcanon(qnorm(to_gltf_quat(local.get(bone, QI))), prev)
                rots.append(q)
                prev = q
            if all(max(abs(a - b) for a, b in zip(r, QI)) < 1e-6 for r in rots):
                continue  # never turns in this clip: the rest pose holds
            samplers.append({"input": time_acc, "output": glb.accessor(rounded(rots, 6), "VEC4", FLOAT, "f"),
                             "interpolation": "LINEAR"})
            channels.append({"sampler": len(samplers) - 1, "target": {"node": first_bone + i, "path": "rotation"}})
        hips = [to_gltf_vec(add(LOCAL_T[INDEX["Hips"]], h)) for _, h in keys]
        samplers.append({"input": time_acc, "output": glb.accessor(rounded(hips), "VEC3", FLOAT, "f"),
                         "interpolation": "LINEAR"})
        channels.append({"sampler": len(samplers) - 1,
                         "target": {"node": first_bone + INDEX["Hips"], "path": "translation"}})
        animations.append({"name": name, "samplers": samplers, "channels": channels})

    doc = {
        "asset": {"version": "2.0", "generator": "Ridgeline tools/make_soldier.py"},
        "scene": 0,
        "scenes": [{"name": "Soldier", "nodes": [0]}],
        "nodes": nodes,
        "meshes": [{"name": "Soldier", "primitives": primitives}],
        "materials": materials,
        "skins": [{"name": "Soldier", "joints": [first_bone + i for i in range(len(BONES))],
                   "inverseBindMatrices": ibm, "skeleton": first_bone}],
        "animations": animations,
        "accessors": glb.accessors,
        "bufferViews": glb.views,
        "buffers": [{"byteLength": len(glb.bin)}],
    }
    text = json.dumps(doc, separators=(",", ":")).encode("utf-8")
    text += b" " * ((4 - len(text) % 4) % 4)
    binary = bytes(glb.bin) + b"\0" * ((4 - len(glb.bin) % 4) % 4)
    total = 12 + 8 + len(text) + 8 + len(binary)
    blob = struct.pack("<III", 0x46546C67, 2, total)
    blob += struct.pack("<II", len(text), 0x4E4F534A) + text
    blob += struct.pack("<II", len(binary), 0x004E4942) + binary
    os.makedirs(os.path.dirname(os.path.abspath(out_path)), exist_ok=True)
    with open(out_path, "wb") as f:
        f.write(blob)
    verts = sum(len(g.parts[s]["p"]) for s in SLOTS)
    tris = sum(len(g.parts[s]["i"]) // 3 for s in SLOTS)
    print("make_soldier: %s: %d bytes, %d bones, %d vertices, %d triangles, %d clips"
          % (out_path, len(blob), len(BONES), verts, tris, len(CLIPS)))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "models", "soldier.glb"))
