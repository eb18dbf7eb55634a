#!/usr/bin/env python3
"""Builds data/scenes/PropYard.json: every prop prefab of docs/props.md laid
out in rows on open ground, under the gameplay map's day sky, sun and fog,
with the player rig of the test range so a person can walk among them
(`ridgeline --scene PropYard`).

Rows from the player's start northwards: small cover; camp and checkpoint
pieces with the compound wall; the buildings; the crossings, where a ditch
8 m wide and 3 m deep runs 32 m east-west under the bridge (a ramp at its
west end climbs out) and a strip of water lies under the boardwalk and the
stepping stones; the plants and rocks last. `--check` only compares the
committed scene with what this file gives.
"""
import json
import math
import re
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, str(Path(__file__).resolve().parent))
from scene_parts import write_or_check  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
SCENE = ROOT / "data" / "scenes" / "PropYard.json"
RANGE = ROOT / "data" / "scenes" / "Range.json"

# (prefab, x, z, yaw[, materials]) by row; the fronts (+z) face the player's start at
# the south. Materials, where given, repaint the prefab (a variant by colour).
ROWS = [
    [("SandbagWall", -36, 0, 180), ("SandbagNest", -28, 0, 180), ("Barrier", -20, 0, 180), ("Fence", -4, 0, 180),
     ("WireFence", 3, 0, 180), ("WreckCar", 17, 0, 160), ("Jeep", 25, 0, 200), ("RockCluster", 34, 0, 0)],
    # The fuel depot's pieces together: the tank, the pump before it, drums beside it.
    [("Tent", -34, 18, 180), ("CheckpointBooth", -24, 18, 180), ("FuelTank", -9, 18, 180),
     ("BarrelGroup", -15, 14.5, 0), ("Barrel", -16.8, 16.6, 0), ("Barrel", -17.4, 15.9, 30, ["barrel_blue", "barrel_rim"]),
     ("FuelPump", -3, 15, 180),
     ("CompoundCorner", 2, 18, 180), ("CompoundWall", 6, 18, 180), ("CompoundGate", 14, 18, 180),
     ("CompoundWall", 22, 18, 180)],
    [("House", -30, 40, 180), ("Ruin", -12, 40, 180), ("Watchtower", 4, 38, 180), ("RadarMast", 20, 40, 180)],
    [("Bridge", 0, 65, 0), ("Boardwalk", 20, 65, 0), ("SteppingStones", 28, 65, 0)],
    [("Bush", -20, 86, 0), ("BushLow", -15, 86, 0), ("PineTree", -8, 88, 0), ("BroadleafTree", 2, 88, 0),
     ("Bush", 9, 86, 60), ("PineTree", 15, 90, 40), ("BushLow", 21, 86, 30)],
]

DITCH = (61.0, 69.0, 3.0)  # south edge, north edge, depth (metres)
DITCH_X = (-20.0, 12.0)    # its west and east ends
YARD = 120.0               # half the ground's side


def load_jsonc(path):
    return json.loads(re.sub(r"^\s*//.*$", "", path.read_text(), flags=re.M))


def ground(name, x0, x1, z0, z1, top, depth, material="grass"):
    """A slab of ground from x0..x1, z0..z1 with its top at `top`."""
    return {"name": name, "transform": {"position": [(x0 + x1) / 2, top - depth / 2, (z0 + z1) / 2],
                                        "scale": [x1 - x0, depth, z1 - z0]},
            "components": [{"type": "MeshRenderer", "mesh": "box", "materials": [material]}, {"type": "BoxCollider"}]}


def scene():
    south, north, depth = DITCH
    objs = [{"name": "Sun", "transform": {"rotation": [50, -30, 0]}, "components": [{"type": "Light", "intensity": 1.1}]},
            {"name": "Lighting", "components": [{"type": "RenderSettings", "ambientSkyColor": "#8a99a8ff", "skybox": "sky-day",
                                                 "fog": True, "fogColor": "#b8c4ccff", "fogStart": 80, "fogEnd": 420}]},
            ground("GroundSouth", -YARD, YARD, -YARD, south, 0, 6),
            ground("GroundNorth", -YARD, YARD, north, YARD, 0, 6),
            ground("GroundWest", -YARD, DITCH_X[0], south, north, 0, 6),
            ground("GroundEast", DITCH_X[1], YARD, south, north, 0, 6),
            ground("DitchFloor", DITCH_X[0], DITCH_X[1], south, north, -depth, 3, "dirt")]
    # Out of the ditch at its west end: 3 m up across its 8 m width.
    run = north - south
    pitch = math.degrees(math.atan2(depth, run))
    objs.append({"name": "DitchRamp", "transform": {
        "position": [DITCH_X[0] + 3, round(-depth / 2 - 0.25 / math.cos(math.radians(pitch)), 3), (south + north) / 2],
        "rotation": [round(-pitch, 3), 0, 0], "scale": [6, 0.5, round(math.hypot(run, depth) + 0.6, 3)]},
        "components": [{"type": "MeshRenderer", "mesh": "box", "materials": ["dirt"]}, {"type": "BoxCollider"}]})
    objs.append({"name": "Ford", "transform": {"position": [24, 0.04, 65], "scale": [1.6, 1, 1.0]},
                 "components": [{"type": "MeshRenderer", "mesh": "plane", "materials": ["water"]}]})
    props, count = [], {}
    for row in ROWS:
        for prefab, x, z, yaw, *paint in row:
            count[prefab] = count.get(prefab, 0) + 1
            o = {"prefab": prefab, "name": f"{prefab}{count[prefab]}",
                 "transform": {"position": [x, 0, z], "rotation": [0, yaw, 0]}}
            if paint:
                o["components"] = [{"type": "MeshRenderer", "materials": paint[0]}]
            props.append(o)
    objs.append({"name": "Props", "children": props})
    taken = {o["name"]: o for o in load_jsonc(RANGE)["objects"]}
    rig = dict(taken["PlayerRig"])
    rig["transform"] = {"position": [0, 0, -14]}
    hud = json.loads(json.dumps(taken["HUD"]))
    for child in hud["children"]:
        for comp in child.get("components", []):
            if comp.get("type") == "Text" and comp.get("text", "").startswith("Range:"):
                comp["text"] = "Prop yard" + comp["text"][len("Range"):]
    objs += [rig, hud]
    return {"name": "PropYard", "objects": objs}


def main():
    missing = [p for row in ROWS for p, *_ in row if not (ROOT / "data" / "prefabs" / f"{p}.json").exists()]
    if missing:
        print(f"no prefab for {', '.join(sorted(set(missing)))} in data/prefabs", file=sys.stderr)
        sys.exit(1)
    write_or_check(scene(), SCENE, "tools/gen_props_yard.py")


if __name__ == "__main__":
    main()
