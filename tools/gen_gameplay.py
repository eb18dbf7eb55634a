#!/usr/bin/env python3
"""Builds data/scenes/GamePlay.json from the ten places in tools/places/.

One outdoor map with ten start areas, each a place (tools/places/<name>.py:
its props, statement and truck parking; <name>.json: the missions played
there); a level object per mission with its enemies, objective and time of
day; the mission controller, the level set-up and the heads-up display with
every panel. Run it after changing a place; `--check` only compares the
committed scene with what the places give.
"""
import functools
import json
import math
import sys
from pathlib import Path

import places

ROOT = Path(__file__).resolve().parent.parent
SCENE = ROOT / "data" / "scenes" / "GamePlay.json"


def slot_of(mission):
    return mission % 10 or 10


def slot_origin(slot):
    return [((slot - 1) % 5) * 150.0 - 300.0, 0.0, ((slot - 1) // 5) * 250.0 - 125.0]


_surface = None


def terrain():
    """tools/gen_terrain.py and the committed heightmap it wrote, read once (it imports slot_origin from here)."""
    global _surface
    import gen_terrain
    if _surface is None:
        _surface = gen_terrain.Surface()
    return gen_terrain, _surface


def ground_y(x, z):
    return terrain()[1].height(x, z)


def at(origin, dx, dy, dz):
    """A place `dy` above the ground at the slot's offset (dx, dz)."""
    x, z = origin[0] + dx, origin[2] + dz
    return [round(x, 3), round(ground_y(x, z) + dy, 3), round(z, 3)]


def box(name, pos, scale, materials, tag=None, rot=None, layer=None):
    o = {"name": name, "transform": {"position": pos, "scale": scale},
         "components": [{"type": "MeshRenderer", "mesh": "box", "materials": materials}, {"type": "BoxCollider"}]}
    if rot:
        o["transform"]["rotation"] = rot
    if tag:
        o["tag"] = tag
    if layer is not None:
        o["layer"] = layer
    return o


def trigger(name, pos, size, components, marker=None, active=True, marker_y=0):
    o = {"name": name, "transform": {"position": pos},
         "components": [{"type": "BoxCollider", "isTrigger": True, "size": size}] + components}
    if not active:
        o["active"] = False
    if marker:
        m = {"name": "Marker", "transform": {"scale": [size[0] * 0.5, 0.05, size[2] * 0.5]},
             "components": [{"type": "MeshRenderer", "mesh": "cylinder", "materials": [marker]}]}
        if marker_y:
            m["transform"]["position"] = [0, marker_y, 0]
        o["children"] = [m]
    return o


def boom(pos, blast):
    """The blast a completed mission throws when its trigger switches it on."""
    return {"name": "Boom", "active": False, "transform": {"position": pos},
            "components": [{"type": "ParticleEmitter", "effect": "explosion", "scale": blast}]}


# Scenery that soldiers' posts and routes keep clear of (x, z offsets from a
# slot's origin are checked against these world positions).
CLEARANCE = 2.0


STEEPEST_SCENERY = 30.0  # degrees: no tree or rock on steeper ground


def scenery_fits(x, z, radius):
    """Whether a tree or rock of this footprint may stand at (x, z): off the roads and their shoulders, out
    of the ravines and their bridge spots, on ground no steeper than STEEPEST_SCENERY, inside the rim."""
    gt, surface = terrain()
    if not (gt.X0 + 120 < x < gt.X1 - 120 and gt.Z0 + 120 < z < gt.Z1 - 120):
        return False
    for axis, fixed, lo, hi in gt.ROADS:
        s, c = (x, z) if axis == "z" else (z, x)
        if math.hypot(c - fixed, s - min(max(s, lo), hi)) < gt.ROAD_HALF + gt.ROAD_SHOULDER + radius:
            return False
    if gt.in_ravine(x, z, radius + 1.0):
        return False
    ring = [(x, z)] + [(x + radius * math.cos(k * math.pi / 3), z + radius * math.sin(k * math.pi / 3)) for k in range(6)]
    return all(surface.slope(px, pz) <= STEEPEST_SCENERY for px, pz in ring)


def footing(x, z, radius):
    """The lowest ground under a footprint: standing there nothing floats on a slope."""
    ring = [(x + radius * math.cos(k * math.pi / 4), z + radius * math.sin(k * math.pi / 4)) for k in range(8)]
    return round(min([ground_y(x, z)] + [ground_y(px, pz) for px, pz in ring]), 3)


def spot(i, radius, first, step, spread, squash):
    """The i-th spot of a spiral scatter; one that does not fit steps round the spiral, never into a start area."""
    for k in range(200):
        a = first + i * step + k * 0.61
        r = spread[0] + (i * spread[1] + k * 29) % spread[2]
        x, z = round(math.cos(a) * r, 2), round(math.sin(a) * r * squash, 2)
        near_slot = min(math.hypot(x - o[0], z - o[2]) for o in map(slot_origin, range(1, 11)))
        if scenery_fits(x, z, radius) and (k == 0 or near_slot > 70.0):
            return x, z
    raise SystemExit(f"no ground for scenery spot {i}")


@functools.cache
def scatter():
    """The trees and rocks of the shared map: (name, x, z, scale, y)."""
    trees, rocks = [], []
    for i in range(60):
        x, z = spot(i, 1.0, 0.0, 2.399963, (40, 37, 420), 0.8)
        trees.append((f"Tree{i + 1}", x, z, i, footing(x, z, 0.45)))
    for i in range(24):
        s = 1.5 + (i % 4)
        x, z = spot(i, 0.8 * s, 0.5, 1.7, (60, 53, 380), 0.8)
        # Sunk by a tenth of its size besides, so its round foot meets the ground all round.
        rocks.append((f"Cliff{i + 1}", x, z, s, round(footing(x, z, 0.8 * s) - 0.1 * s, 3)))
    return trees, rocks


@functools.cache
def place_props(slot):
    return tuple(places.module(slot).props())


def check_clear(n, what, pos, slot):
    trees, rocks = scatter()
    for x, z, r in [(x, z, 0.4) for _, x, z, _, _ in trees] + [(x, z, 0.8 * s) for _, x, z, s, _ in rocks]:
        if math.hypot(pos[0] - x, pos[2] - z) < r + CLEARANCE:
            raise SystemExit(f"mission {n}: {what} at {pos} stands in scenery at ({x}, {z})")
    o = slot_origin(slot)
    for p in place_props(slot):
        if places.footprint_hit(p, pos[0] - o[0], pos[2] - o[2], CLEARANCE):
            raise SystemExit(f"mission {n}: {what} at offset ({pos[0] - o[0]:.2f}, {pos[2] - o[2]:.2f}) stands in "
                             f"{p.get('name', p['prefab'])} of {places.module(slot).NAME} at ({p['dx']}, {p['dz']}); "
                             f"move it in tools/places/{places.BY_SLOT[slot]}.json")


def yaw_towards(a, b):
    return round(math.degrees(math.atan2(b[0] - a[0], b[2] - a[2])), 2)


def soldier_skill(skill):
    """The AI and gun values a mission's difficulty sets on each of its enemies."""
    ai = {"attackRange": skill["sight"], "listenRange": skill["listen"], "shootRange": skill["shootRange"],
          "delayShootTime": skill["reaction"]}
    gun = {"spread": skill["spread"], "damage": skill["damage"], "refireInterval": skill["refire"]}
    return ai, gun


def soldiers(row, path, o):
    """The mission's enemies (Enemy1.., guards first, then patrols), their routes and friends."""
    n = row["mission"]
    slot = slot_of(n)
    ai, gun = soldier_skill(row["skill"])
    death = [{"target": path, "type": "LevelComplete", "method": "OnDieEnemy"}]
    if row["objective"] == "bomb":
        # Counted first, so the bomb's rule of four deaths sees this one.
        death.append({"target": path, "type": "LastEnemyRelay", "method": "OnEnemyDied"})
    enemies, routes, friends = [], [], []

    def enemy(pos, yaw, brain, raised=False):
        if not raised:  # a guard up on a tower or a house's floor stands in its footprint
            check_clear(n, f"Enemy{len(enemies) + 1}", pos, slot)
        enemies.append({"prefab": "Soldier", "name": f"Enemy{len(enemies) + 1}",
                        "transform": {"position": pos, "rotation": [0, yaw, 0]},
                        "components": [{"type": "AI", **ai, **brain}, {"type": "NpcGun", **gun},
                                       {"type": "DamageReceiver", "onDeath": death}]})

    for g in row["guards"]:
        # [x, z, yaw] on the ground, or [x, z, yaw, y] up on a platform y metres above the slot's ground.
        x, z, yaw = g[:3]
        if len(g) > 3:
            enemy([round(o[0] + x, 3), round(o[1] + g[3], 3), round(o[2] + z, 3)], yaw, {}, raised=True)
        else:
            enemy(at(o, x, 0, z), yaw, {})
    for k, p in enumerate(row["patrols"]):
        route = [at(o, x, 0, z) for x, z in p["route"]]
        first = p["first"]
        if not 1 <= first <= len(route):
            raise SystemExit(f"mission {n}: patrol {k + 1} starts at waypoint {first} of {len(route)}")
        for i, w in enumerate(route):
            check_clear(n, f"route {k + 1} waypoint {i + 1}", w, slot)
        rname = f"Route{k + 1}"
        routes.append({"name": rname,
                       "components": [{"type": "WaypointSet", "wayPoints": [f"./WP{i + 1}" for i in range(len(route))]}],
                       "children": [{"name": f"WP{i + 1}", "transform": {"position": w}} for i, w in enumerate(route)]})
        start = route[first - 1]
        ahead = route[first] if first < len(route) else route[first - 2]
        enemy(start, yaw_towards(start, ahead),
              {"waypointSet": f"{path}/Routes/{rname}", "firstWaypoint": first,
               "patrolOnce": p["kind"] == "once", "walkOnPatrol": p["kind"] != "run"})
    for k, (x, z) in enumerate(row["friends"]):
        pos = at(o, x, 0, z)
        check_clear(n, f"Friend{k + 1}", pos, slot)
        friends.append({"prefab": "FriendlySoldier", "name": f"Friend{k + 1}", "transform": {"position": pos}})
    # Routes come first: a patrol that wakes finds its route listed.
    out = ([{"name": "Routes", "children": routes}] if routes else []) + enemies + friends
    h = row.get("hunters")
    if h:
        # Hunters come on the mission clock; their deaths are not wired, so
        # kill targets never wait on them.
        out.append({"name": "HunterSource", "transform": {"position": at(o, h["at"][0], 0, h["at"][1]), "rotation": [0, 180, 0]},
                    "components": [{"type": "NpcSpawnSource", "npcPrefab": "Soldier", "huntPlayer": True,
                                    "maxAlive": h["maxAlive"], "totalToSpawn": h["total"], "spawnInterval": h["every"],
                                    "firstDelay": h["firstDelay"]}]})
    return out, len(enemies)


# ---- The truck ---------------------------------------------------------------

# Each place's PARKING: where its truck waits, x, z offsets from the slot and
# the yaw it faces. The driver's door is on the truck's left.
TRUCK_HALF = (1.2, 3.2)   # half width and half length of the truck's footprint (data/prefabs/Truck.json)
TRUCK_EXIT = (-2.1, 1.0)  # the prefab's ExitPoint, x and z in the truck's frame
TRUCK_KEEP_AWAY = 4.0     # metres between the footprint and a soldier, a waypoint or a trigger of the mission
TRUCK_SETTLED = -0.04     # the truck's height on its springs at rest: parked there, every wheel touches the ground
# What the truck camera's line of sight stops at: Default (ground, buildings,
# trees, rocks), Cover and Obstacle; never the truck's own layer 13 or the soldiers.
WORLD_LAYERS = (1 << 0) | (1 << 10) | (1 << 20)


def truck_frame(o, slot):
    """The truck's world position and yaw for a start area, and a mapper from its frame to the world (x, z)."""
    dx, dz, yaw = places.module(slot).PARKING
    pos = at(o, dx, TRUCK_SETTLED, dz)
    c, s = math.cos(math.radians(yaw)), math.sin(math.radians(yaw))
    # Yaw turns +z towards +x: local (x, z) lands at (x cos + z sin, -x sin + z cos).
    return pos, yaw, lambda x, z: (pos[0] + x * c + z * s, pos[2] - x * s + z * c)


def check_truck_clear(row, slot, o, children):
    """The parked truck and its exit point stand clear of scenery, of the mission's soldiers, routes and triggers."""
    n = row["mission"]
    pos, yaw, world = truck_frame(o, slot)
    hw, hl = TRUCK_HALF
    points = [("the truck", world(-hw + 2 * hw * i / 4, -hl + 2 * hl * j / 8)) for i in range(5) for j in range(9)]
    for what, (x, z) in points + [("the truck's exit point", world(*TRUCK_EXIT))]:
        try:
            check_clear(n, what, [round(x, 2), 0, round(z, 2)], slot)
        except SystemExit as e:
            raise SystemExit(f"{e} (the truck parks at PARKING in tools/places/{places.BY_SLOT[slot]}.py)") from None

    def inside(p, margin):
        # p in the truck's frame, against the footprint grown by `margin`.
        rx, rz = p[0] - pos[0], p[2] - pos[2]
        c, s = math.cos(math.radians(yaw)), math.sin(math.radians(yaw))
        lx, lz = rx * c - rz * s, rx * s + rz * c
        return abs(lx) < hw + margin and abs(lz) < hl + margin

    def walk(objs):
        for ob in objs:
            p = ob.get("transform", {}).get("position")
            size = next((cp["size"] for cp in ob.get("components", []) if cp.get("isTrigger")), None)
            margin = TRUCK_KEEP_AWAY + (max(size[0], size[2]) / 2 if size else 0)
            if p and inside(p, margin):
                raise SystemExit(f"mission {n}: the truck at {pos} is parked on {ob['name']} at {p}; move PARKING in tools/places/{places.BY_SLOT[slot]}.py")
            if not p:  # groups without a place of their own hold world positions
                walk(ob.get("children", []))
    walk(children)


def truck_parts(row, path, o):
    """The truck, its camera, driver, switch and the level's own HUD for it."""
    slot = slot_of(row["mission"])
    pos, yaw, _ = truck_frame(o, slot)
    hud = f"{path}/TruckHud"
    truck = {"prefab": "Truck", "name": "Truck", "transform": {"position": pos, "rotation": [0, yaw, 0]},
             "components": [{"type": "TruckDamage", "healthBar": f"{hud}/Driving/TruckHealth/Fill"}]}
    # Starts behind and above the parked truck, as its follow view would put it.
    back = math.radians(yaw)
    camera = {"name": "TruckCamera", "active": False,
              "transform": {"position": [round(pos[0] - 9 * math.sin(back), 3), 4.4, round(pos[2] - 9 * math.cos(back), 3)],
                            "rotation": [14, yaw, 0]},
              "components": [{"type": "Camera", "fieldOfView": 60, "nearClip": 0.1, "farClip": 800},
                             {"type": "VehicleCamera", "target": f"{path}/Truck", "distance": 9, "height": 2.2,
                              "Angle": 14, "smooth": 0.3, "cameraSwitchView": [None] * 4,
                              "lineOfSightMask": WORLD_LAYERS}]}
    driver = {"name": "TruckDriver", "active": False,
              "components": [{"type": "VehicleDriver", "vehicle": f"{path}/Truck"}]}
    on_foot = ["PlayerRig", "HUD/InPlay/OnFoot", "HUD/InPlay/Health", f"{hud}/GetIn"]
    driving = [f"{path}/TruckCamera", f"{path}/TruckDriver", f"{hud}/Driving"]
    switch = {"name": "TruckSwitch", "components": [{
        "type": "ChangeController", "fpsControls": on_foot, "rccControls": driving, "truck": f"{path}/Truck",
        "fpsPlayer": "PlayerRig/Player", "fpsPos": f"{path}/Truck/ExitPoint", "changeControllBtn": f"{hud}/GetIn",
        "mc": "HUD/InPlay/Minimap"}]}
    return [truck, camera, driver, switch, truck_hud(path)]


# The switch sits in the right thumb's reach, left of both layouts' buttons
# (on foot: RELOAD and CROUCH from x 945; driving: HAND BRAKE from x 929, all in
# 1280 x 720 canvas units from the bottom left) and under the briefing, the
# objective line, the minimap, the pause button and the banner.
SWITCH_CENTRE = (840, 380)
SWITCH_SIZE = (140, 90)


def truck_hud(path):
    """A canvas of the level's own, so only truck missions show it; under the HUD's panels and fade."""
    centre = (SWITCH_CENTRE[0] - 1280, SWITCH_CENTRE[1])  # from the bottom-right corner
    get_in = button("GetIn", "GET IN", centre, f"{path}/TruckSwitch", "ChangeController", "ChangeControll",
                    size=SWITCH_SIZE, colour="#3d5a2ee0", anchor=[1, 0])
    get_in["components"][2]["interactable"] = False  # until the player stands by the driver's door
    get_out = button("GetOut", "GET OUT", centre, f"{path}/TruckSwitch", "ChangeController", "ChangeControll",
                     size=SWITCH_SIZE, colour="#5a3d2ee0", anchor=[1, 0])
    # The truck's health in the player's bar's place (that one hides while driving), under the banner.
    health = {"name": "TruckHealth", "layer": 5,
              "components": [{"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [0, 1],
                              "anchoredPosition": list(HEALTH_AT), "sizeDelta": list(HEALTH_SIZE)},
                             {"type": "Image", "color": "#2a2a2ad0"}],
              "children": [{"name": "Fill", "layer": 5,
                            "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-6, -6]},
                                           {"type": "Image", "color": "#c8a030ff", "fillMethod": 1}]},
                           text("Label", "TRUCK", (0, 0), (300, 26), 20)]}
    driving = {"name": "Driving", "layer": 5, "active": False,
               "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
               "children": [get_out, health]}
    return {"name": "TruckHud", "layer": 5, "components": [{"type": "Canvas", "sortOrder": 0}],
            "children": [get_in, driving]}


def level(row, table):
    n = row["mission"]
    name = f"L{n}"
    path = f"Levels/{name}"
    o = slot_origin(slot_of(n))
    kind = row["objective"]
    children, enemies = soldiers(row, path, o)
    if kind == "kills" and row["kills"] > enemies:
        raise SystemExit(f"mission {n}: {row['kills']} kills needed but only {enemies} enemies count")
    if kind == "bomb" and enemies < 4:
        raise SystemExit(f"mission {n}: the bomb opens after four deaths; {enemies} enemies")
    comps = [{"type": "LevelComplete", "levelEnemyDeadTarget": [r["kills"] for r in table["missions"]]},
             {"type": "MissionAI", "mission": 2 if row["time"] == "night" else 1, "dirLight": "Sun", "nightMode": "sky-night"},
             {"type": "TimeOfDay", "time": row["time"], "sun": "Sun"},
             {"type": "MissionBrief", "label": "HUD/Briefing/Brief", "text": row.get("brief", "")}]
    zone = lambda zname, pos, active=True, parent=path: trigger(
        zname, pos, [6, 4, 6],
        [{"type": "AudioSource"}, {"type": "LevelCompleteTrigger", "exp": "explosion", "expScene": f"{parent}/{zname}/Boom"},
         {"type": "MinimapPin", "color": "#40d0ffff"}],
        marker="marker", active=active)
    zx, zz = row.get("zone", [0, 70])
    if kind == "zone":
        z = zone("Zone", at(o, zx, 1, zz))
        z["children"].append(boom([0, 2, 0], 1.5))
        children.append(z)
    if kind == "bomb":
        points = []
        spots = row.get("bombPoints", [[-12, 50], [12, 50]])
        sx, sz = row.get("safe", [0, -12])
        for k, (bx, bz) in enumerate(spots):
            pname = f"BombPoint{k + 1}"
            points.append(f"{path}/{pname}")
            children.append(trigger(pname, at(o, bx, 1, bz), [3, 4, 3],
                                    [{"type": "MinimapPin", "color": "#ffd040ff"},
                                     {"type": "Trigger_BommPlace", "safePoint": f"{path}/Safe"}], marker="yellow"))
        safe = zone("Safe", at(o, sx, 1, sz), active=False)
        # The blast goes off between the bomb points, seen from the safe point.
        mx, mz = sum(p[0] for p in spots) / len(spots), sum(p[1] for p in spots) / len(spots)
        safe["children"].append(boom([round(mx - sx, 3), 3, round(mz - sz, 3)], 3))
        children.append(safe)
        comps.append({"type": "Place_Bomb", "bombPlacerObjects": points, "missionPanel": "HUD/InPlay/Objective"})
        comps.append({"type": "LastEnemyRelay", "enemies": [f"{path}/Enemy{i + 1}" for i in range(enemies)],
                      "onLastDeath": [{"target": path, "type": "Place_Bomb", "method": "OnDieLastEnemy"}]})
    if kind == "flesh":
        px, pz = row.get("pit", [0, 25.6])
        dx, dz = row.get("decoy", [px, pz - 2.0])
        children.append({"name": "Setup1", "children": [
            {"prefab": "Target", "name": "Decoy", "tag": "Flesh",
             "transform": {"position": at(o, dx, 0, dz), "rotation": [0, yaw_towards([dx, 0, dz], [px, 0, pz]) + 180, 0]}}]})
        s2 = {"name": "Setup2", "children": [zone("Zone", at(o, zx, 1, zz), parent=f"{path}/Setup2")]}
        s2["children"][0]["children"].append(boom([0, 2, 0], 1.5))
        children.append(s2)
        children.append(trigger("Pit", at(o, px, -0.5, pz), [4, 2, 2],
                                [{"type": "triggerEnemy", "fadeAnim": "HUD/Fade", "missionPanel": "HUD/InPlay/Objective",
                                  "scene1": f"{path}/Setup1", "scene2": f"{path}/Setup2"}], marker="black"))
    fall = row.get("fall", [25, 15] if n % 3 == 0 else None)
    if fall:
        # The volume sinks below the ground; its marker sits on top, where the player sees the drop coming.
        children.append(trigger("Ravine", at(o, fall[0], -0.4, fall[1]), [8, 1.2, 8], [{"type": "PlayerFall"}],
                                marker="black", marker_y=0.42))
    comps.append(objective_line(kind, path))
    if row.get("truck"):
        check_truck_clear(row, slot_of(n), o, children)
        children += truck_parts(row, path, o)
    return {"name": name, "active": False, "components": comps, "children": children}


def objective_line(kind, path):
    """What the HUD's objective line reads for this level, live."""
    c = {"type": "ObjectiveProgress", "kind": kind, "line": "HUD/InPlay/ObjectiveLine", "map": "HUD/InPlay/Minimap"}
    if kind == "zone":
        c["zone"] = f"{path}/Zone"
    if kind == "bomb":
        c["zone"] = f"{path}/Safe"
        c["bombPoints"] = [f"{path}/BombPoint1", f"{path}/BombPoint2"]
    if kind == "flesh":
        c["zone"] = f"{path}/Setup2/Zone"
        c["decoy"] = f"{path}/Setup1/Decoy"
        c["firstStage"] = f"{path}/Setup1"
    return c


# ---- The HUD -----------------------------------------------------------------
#
# The top banner advert is a phone banner, 320 x 50 dp: 576 x 90 canvas units
# at the top centre (x 352 to 928) on 1280 x 720 and on a 2:1 screen alike
# (src/main/window_adverts.h). The HUD keeps clear of a larger 640 x 104 box
# there, so a 360 dp phone's 100-unit banner misses it too: the minimap and
# the pause button stay in the corners, the clock moves beside the banner, and
# the health bar, objective line, message line and kill feed sit under it.
# Heights below are from the top edge (canvas y = 720 - them).
BANNER_KEEP_CLEAR = (320, 960, 104)  # x from, x to, height from the top
HEALTH_AT = (410, -120)              # the bars' centre from the top-left corner: x 260..560, 107..133 from the top
HEALTH_SIZE = (300, 26)


def button(name, label, pos, target, comp, method, size=(320, 88), colour="#2f5d3aff", anchor=None):
    rt = {"type": "RectTransform", "anchoredPosition": list(pos), "sizeDelta": list(size)}
    if anchor:
        rt.update({"anchorMin": anchor, "anchorMax": anchor})
    return {"prefab": "UIButton", "name": name,
            "components": [rt, {"type": "Image", "color": colour},
                           {"type": "Button", "onClick": [{"target": target, "type": comp, "method": method}]}],
            "children": [{"name": "Text", "components": [{"type": "Text", "text": label, "fontSize": 30}]}]}


def text(name, t, pos, size, font, anchor=(0.5, 0.5), align=1, colour="#f2f2e6ff"):
    return {"prefab": "UIText", "name": name,
            "components": [{"type": "RectTransform", "anchorMin": list(anchor), "anchorMax": list(anchor),
                            "pivot": list(anchor), "anchoredPosition": list(pos), "sizeDelta": list(size)},
                           {"type": "Text", "text": t, "fontSize": font, "alignment": align, "color": colour}]}


def panel(name, colour, children, active=False):
    return {"prefab": "UIPanel", "name": name, "active": active,
            "components": [{"type": "Image", "color": colour}], "children": children}


def hud():
    gm = "GameManager"
    in_play = {"name": "InPlay", "layer": 5,
               "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
               "children": [
                   # Right of the banner, left of the pause button.
                   text("Clock", "", (-130, -12), (180, 60), 40, anchor=(1, 1)),
                   {"name": "Health", "layer": 5,
                    "components": [{"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [0, 1],
                                    "anchoredPosition": list(HEALTH_AT), "sizeDelta": list(HEALTH_SIZE)},
                                   {"type": "Image", "color": "#2a2a2ad0"}],
                    "children": [{"name": "Fill", "layer": 5,
                                  "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-6, -6]},
                                                 {"type": "Image", "color": "#d03a2aff", "fillMethod": 1}]}]},
                   text("ObjectiveLine", "", (0, -138), (520, 40), 28, anchor=(0.5, 1), colour="#ffe9a8ff"),
                   text("Message", "", (0, -180), (600, 40), 28, anchor=(0.5, 1)),
                   # The last kills, newest on top, under the banner's right end and left of VIEW.
                   {"name": "KillFeed", "layer": 5,
                    "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
                    "children": [text(f"Line{k + 1}", "", (-125, -106 - 30 * k), (210, 30), 22, anchor=(1, 1), align=2)
                                 for k in range(3)]},
                   button("PauseButton", "II", (-70, -60), gm, gm, "BtnPause", size=(96, 84), colour="#30384090", anchor=[1, 1]),
                   {"name": "Minimap", "layer": 5,
                    "components": [{"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [0, 1],
                                    "anchoredPosition": [130, -130], "sizeDelta": [220, 220]},
                                   {"type": "MinimapView", "target": "PlayerRig/Player", "range": 70}]},
                   # What only the player on foot needs; the truck's switch hides it while driving.
                   {"name": "OnFoot", "layer": 5,
                    "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
                    "children": [text("Crosshair", "+", (0, 0), (60, 60), 44, colour="#ffffffd0"),
                                 # Left of AIM and RELOAD, clear of FIRE, where the right thumb does not cover them.
                                 text("Rounds", "", (-350, 24), (300, 46), 34, anchor=(1, 0), align=2),
                                 text("WeaponName", "", (-350, 70), (300, 34), 24, anchor=(1, 0), align=2)]},
                   {"name": "Objective", "layer": 5, "active": False,
                    "components": [{"type": "RectTransform", "anchoredPosition": [0, 108], "sizeDelta": [600, 60]},
                                   {"type": "Image", "color": "#101820c0"}],
                    "children": [text("Label", "New objective: follow the markers on the map", (0, 0), (580, 50), 24)]}]}
    # Under the top band, clear of the minimap and USE, above the crosshair.
    briefing = {"name": "Briefing", "layer": 5, "active": False,
                "components": [{"type": "RectTransform", "anchoredPosition": [0, 96], "sizeDelta": [760, 150]},
                               {"type": "Image", "color": "#101820d8"}],
                "children": [text("Title", "MISSION", (0, 50), (720, 36), 26, colour="#c9b27cff"),
                             text("Statement", "", (0, 4), (720, 52), 30),
                             # This mission's own line: its time, its enemies, where to go.
                             text("Brief", "", (0, -44), (720, 40), 24, colour="#d8d2b8ff")]}
    wait = panel("WaitCover", "#000000ff", [text("Label", "Get ready...", (0, 0), (800, 80), 44)], active=True)
    pause = panel("PausePanel", "#000000b0", [
        text("Title", "Paused", (0, 160), (600, 90), 60),
        button("Resume", "Resume", (0, 30), gm, gm, "BtnResume"),
        button("MainMenu", "Main menu", (0, -70), gm, gm, "BtnMainMenu", colour="#34434aff"),
        button("Settings", "Settings", (0, -170), "HUD/SettingsPanel", "SettingsPanel", "Open", colour="#34434aff")])
    failed = panel("FailedPanel", "#300a0ad0", [
        text("Title", "Mission failed", (0, 215), (800, 90), 60),
        text("Cause", "", (0, 140), (800, 44), 34, colour="#ffc8a0ff"),
        button("Revive", "Revive", (0, 70), "PlayerRig/Player", "Player_Health", "RRR"),
        button("Replay", "Replay", (0, -30), gm, gm, "BtnReplay", colour="#34434aff"),
        button("MainMenu", "Main menu", (0, -130), gm, gm, "BtnMainMenu", colour="#34434aff"),
        button("RewardButton", "Bonus cash", (0, -230), gm, gm, "Show_RewardWindow", colour="#6a5a20ff")])
    success = panel("SuccessPanel", "#0a2a10d0", [
        text("Title", "Mission complete", (0, 215), (800, 90), 60),
        text("CashEarned", "", (-200, 140), (380, 44), 32, colour="#f0d060ff"),
        text("CashTotal", "", (200, 140), (380, 44), 32),
        button("Next", "Next mission", (0, 70), gm, gm, "NextBtn"),
        button("Replay", "Replay", (0, -30), gm, gm, "BtnReplay", colour="#34434aff"),
        button("MainMenu", "Main menu", (0, -130), gm, gm, "BtnMainMenu", colour="#34434aff"),
        button("RewardButton", "Bonus cash", (0, -230), gm, gm, "Show_RewardWindow_MissionComplete", colour="#6a5a20ff")])

    def reward(name, method):
        return panel(name, "#000000c0", [
            text("Title", "Bonus cash", (0, 90), (600, 70), 48),
            text("Amount", "0", (0, 10), (300, 70), 56, colour="#f0d060ff"),
            button("Ok", "OK", (0, -90), gm, gm, method)])

    fade = {"name": "Fade", "layer": 5,
            "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                           {"type": "Image", "color": "#00000000", "raycastTarget": False},
                           {"type": "Animator", "stateNames": ["Clear", "FadeScreen"], "stateDurations": [1, 0.8],
                            "stateLoops": [True, False], "transitionFrom": ["FadeScreen"], "transitionTo": ["Clear"],
                            "transitionWhen": [""]},
                           {"type": "StateFade"}]}
    return {"name": "HUD", "layer": 5,
            "components": [{"type": "Canvas", "sortOrder": 1},
                           {"type": "PlayerHud", "vitals": "PlayerRig/Player", "rack": "PlayerRig/CameraRig/MainCamera/Weapon",
                            "roundsText": "HUD/InPlay/OnFoot/Rounds", "weaponText": "HUD/InPlay/OnFoot/WeaponName",
                            "crosshair": "HUD/InPlay/OnFoot/Crosshair", "killFeed": "HUD/InPlay/KillFeed",
                            "briefing": "HUD/Briefing"}],
            # The briefing draws over the wait cover, so it reads from the first frame, and under the
            # panels, so it never hides a button.
            "children": [in_play, wait, briefing, pause, failed, success,
                         reward("RewardWindow", "Ok_Reward"), reward("RewardWindowMission", "Ok_Reward_Mission"), fade,
                         # Opened from the pause panel; last, so it draws over it.
                         {"prefab": "SettingsPanel", "name": "SettingsPanel",
                          "components": [{"type": "SettingsPanel", "layoutEditor": "TouchLayoutEditor"}]}]}


BRIDGE_HALF = 7.0  # the Bridge prefab is 14 m long


def scenery():
    objs = [{"name": "Sun", "transform": {"rotation": [50, -30, 0]}, "components": [{"type": "Light", "intensity": 1.1}]},
            # Wind over a low drone under the fight: an effect, so the effects volume governs it.
            {"name": "Ambience", "components": [{"type": "AudioSource", "clip": "mission_ambience", "channel": 0, "loop": True,
                                                 "playOnAwake": True, "spatialBlend": 0, "volume": 0.35}]},
            {"name": "Lighting", "components": [{"type": "RenderSettings", "ambientSkyColor": "#8a99a8ff", "skybox": "sky-day",
                                                 "fog": True, "fogColor": "#b8c4ccff", "fogStart": 80, "fogEnd": 420}]},
            # The heightmap of tools/gen_terrain.py: its road layer draws the roads.
            {"name": "Ground", "components": [{"type": "TerrainRenderer", "terrain": "gameplay"},
                                              {"type": "TerrainCollider", "terrain": "gameplay"}]},
            trigger("FallVolume", [0, -40, 0], [2000, 10, 2000], [{"type": "PlayerFall"}])]
    # Deterministic scatter: trees and rocks between the start areas.
    tree_spots, rock_spots = scatter()
    trees, rocks = [], []
    for _, x, z, i, y in tree_spots:
        trees.append({"name": f"Tree{i + 1}", "transform": {"position": [x, y, z], "scale": [1.2, 1.2 + (i % 3) * 0.3, 1.2]},
                      "components": [{"type": "MeshRenderer", "mesh": "tree", "materials": ["bark", "leaves", "bark", "leaves"]},
                                     {"type": "CapsuleCollider", "radius": 0.4, "height": 4, "center": [0, 2, 0]}]})
    for i, (_, x, z, s, y) in enumerate(rock_spots):
        rocks.append({"name": f"Cliff{i + 1}", "transform": {"position": [x, y, z], "scale": [s, s * 0.8, s]},
                      "components": [{"type": "MeshRenderer", "mesh": "rock", "materials": ["rock"]},
                                     {"type": "SphereCollider", "radius": 0.8, "center": [0, 0.4, 0]}]})
    bridges = []
    for k, (x, z, axis) in enumerate(terrain()[0].bridge_spots()):
        # Level with the road at both ends: pitched to its grade, turned along it.
        ends = [ground_y(x, z + d) if axis == "x" else ground_y(x + d, z) for d in (-BRIDGE_HALF, BRIDGE_HALF)]
        pitch = round(math.degrees(math.atan2(ends[0] - ends[1], 2 * BRIDGE_HALF)), 3)
        bridges.append({"prefab": "Bridge", "name": f"Bridge{k + 1}",
                        "transform": {"position": [round(x, 3), round(ground_y(x, z), 3), round(z, 3)],
                                      "rotation": [pitch, 0 if axis == "x" else 90, 0]}})
    spots = [{"name": places.module(slot).NAME, "children": place_objects(slot)} for slot in range(1, 11)]
    objs += [{"name": "Trees", "children": trees}, {"name": "Cliffs", "children": rocks},
             {"name": "Bridges", "children": bridges}, {"name": "Places", "children": spots}]
    return objs


def place_objects(slot):
    """A place's props as scene objects, each on the ground at its offset (the lowest ground under its
    footprint, so nothing floats on a slope) or at its own height."""
    o = slot_origin(slot)
    out, seen = [], {}
    for p in place_props(slot):
        base = p.get("name") or p["prefab"]
        seen[base] = seen.get(base, 0) + 1
        name = base if p.get("name") else f"{base}{seen[base]}"
        x, z = o[0] + p["dx"], o[2] + p["dz"]
        y = p["y"] if p.get("y") is not None else footing(x, z, places.footprint_radius(p["prefab"]) * 0.8) + p["dy"]
        t = {"position": [round(x, 3), round(y, 3), round(z, 3)], "rotation": [0, round(p["yaw"], 3), 0]}
        if p.get("scale"):
            t["scale"] = p["scale"]
        if p["prefab"] == "Outpost":
            out.append({"name": name, "transform": t,
                        "components": [{"type": "MeshRenderer", "mesh": "building",
                                        "materials": ["wall_plaster", "roof", "window_frame"]},
                                       {"type": "MeshCollider", "mesh": "building"}]})
        else:
            out.append({"prefab": p["prefab"], "name": name, "transform": t})
    if len({ob["name"] for ob in out}) != len(out):
        raise SystemExit(f"{places.module(slot).NAME}: two props share a name")
    return out


def build(table):
    missions = table["missions"]
    levels = [level(row, table) for row in missions]
    slots = [{"name": f"Slot{k}", "transform": {"position": slot_origin(k)}} for k in range(1, 11)]
    statements = table["statements"]
    # The player's weapons in the shop's order (tools/gen_shop.py): the index is the "gun" key's.
    weapons = [f"PlayerRig/CameraRig/MainCamera/Weapon/{w}" for w in ("Rifle", "Pistol", "Sniper", "SMG", "Shotgun")]
    setup = {"name": "Setup", "components": [
        {"type": "LevelManager", "Levels": [f"Levels/L{r['mission']}" for r in missions]},
        {"type": "Set_Player", "fpsPlayer": "PlayerRig", "fpsPlayerPos": [f"Slots/Slot{k}" for k in range(1, 11)],
         "missionTxt": "HUD/Briefing/Statement", "missionsStatment": statements},
        {"type": "Set_SniperMissions", "guns": weapons, "sniper": weapons[2]},
        {"type": "Unlok_Wepons", "wapons": weapons},
        {"type": "Set_Env_Texture", "cliffs": [f"Cliffs/Cliff{i + 1}" for i in range(24)],
         "trees": [f"Trees/Tree{i + 1}" for i in range(60)],
         "cliff": "concrete", "ground": "dirt", "tree": "leaves_autumn", "road": "dirt"},
        {"type": "test"}]}
    gm = {"name": "GameManager", "components": [{"type": "GameManager",
          "dailPause": "HUD/PausePanel", "dailGamePlay": "HUD/InPlay", "dailGameOver": "HUD/FailedPanel",
          "dialLevelComplete": "HUD/SuccessPanel", "pnWait": "HUD/Fade", "pnWait2": "HUD/WaitCover",
          "nextBtn": "HUD/SuccessPanel/Next", "msnPanel": "HUD/Briefing", "gameMsgs": "HUD/InPlay/Message",
          "m_text": "HUD/InPlay/Clock", "m_leftTime": 0,
          "reward_window": "HUD/RewardWindow", "reward_amount": "HUD/RewardWindow/Amount",
          "reward_button": "HUD/FailedPanel/RewardButton",
          "reward_window_mission": "HUD/RewardWindowMission", "reward_amount_mission": "HUD/RewardWindowMission/Amount",
          "reward_button_mission": "HUD/SuccessPanel/RewardButton",
          "failCauseLabel": "HUD/FailedPanel/Cause", "cashEarnedLabel": "HUD/SuccessPanel/CashEarned",
          "cashTotalLabel": "HUD/SuccessPanel/CashTotal"},
        {"type": "ProgressWatchdog", "levels": "Levels"}]}
    player = {"prefab": "PlayerRig", "name": "PlayerRig",
              "children": [{"name": "Player", "components": [{"type": "Player_Health", "health": "HUD/InPlay/Health/Fill"}]}]}
    npcs = {"name": "NPC Manager", "components": [{"type": "NpcRoster"}]}
    objs = scenery() + [{"name": "Slots", "children": slots}, {"name": "Levels", "children": levels},
                        player, npcs, gm, setup, hud(),
                        # The settings screen's "Edit layout" opens it, also over the paused mission.
                        {"prefab": "TouchLayoutEditor", "name": "TouchLayoutEditor"}]
    return {"name": "GamePlay", "objects": objs}


TIMES = ("day", "dusk", "night", "fog")
OBJECTIVES = ("kills", "zone", "bomb", "flesh")


def load_table():
    """The ten places' statements and their 38 missions, in mission order, checked for gaps and strays."""
    statements, rows = [], []
    for slot in range(1, 11):
        mod = places.module(slot)
        if mod.SLOT != slot:
            raise SystemExit(f"tools/places/{places.BY_SLOT[slot]}.py stands on slot {mod.SLOT}, listed for {slot}")
        statements.append(mod.STATEMENT)
        for r in places.missions(slot):
            if slot_of(r["mission"]) != slot:
                raise SystemExit(f"mission {r['mission']} is in {places.BY_SLOT[slot]}.json but plays on slot "
                                 f"{slot_of(r['mission'])}")
            if r["time"] not in TIMES or r["objective"] not in OBJECTIVES:
                raise SystemExit(f"mission {r['mission']}: time {r['time']!r} or objective {r['objective']!r} unknown")
            rows.append(r)
    rows.sort(key=lambda r: r["mission"])
    if [r["mission"] for r in rows] != list(range(1, 39)):
        raise SystemExit(f"the places hold missions {[r['mission'] for r in rows]}, not 1 to 38 once each")
    return {"statements": statements, "missions": rows}


def main():
    table = load_table()
    text = json.dumps(build(table), indent=1) + "\n"
    if "--check" in sys.argv:
        if not SCENE.exists() or SCENE.read_text() != text:
            print(f"{SCENE} does not match tools/places: run tools/gen_gameplay.py", file=sys.stderr)
            return 1
        return 0
    SCENE.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
