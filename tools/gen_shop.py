#!/usr/bin/env python3
"""Builds data/scenes/Gun_Selection.json: the armoury between the main menu and
a mission. One weapon turns on a lit stand; the card beside it shows its
rounds, reload time, damage and price; arrows browse, Buy spends the visit's
cash, Next goes on to the loading screen and Back to the menu.

The weapons, their order, models and figures come from the player rig
(data/prefabs/PlayerRig.json), so the shop and play list the same weapons
under the same "gun" keys; only names, blurbs, prices and display sizes live
here. Run it after changing either; `--check` only compares the committed
scene with what this file gives.
"""
import json
import math
import re
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
from scene_parts import button, img, panel, rt, text, write_or_check  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
SCENE = ROOT / "data" / "scenes" / "Gun_Selection.json"
RIG = ROOT / "data" / "prefabs" / "PlayerRig.json"

# By the rig's object name. Weapon 0 is free; every visit starts with 20000, so
# each other price stays at most that, and together they are well over it.
SHOP = {
    "Rifle": ("ASSAULT RIFLE", "Steady all-rounder for any mission", 0, 1.6),
    "Pistol": ("PISTOL", "Light sidearm, quick to bring up", 3000, 3.4),
    "Sniper": ("SNIPER RIFLE", "One shot from the high ground", 16000, 1.2),
    "SMG": ("SUBMACHINE GUN", "Close quarters, fast fire", 8000, 2.2),
    "Shotgun": ("SHOTGUN", "Hits hard up close", 11000, 1.4),
}
VISIT_CASH = 20000


def rig_weapons():
    """The rack's weapons in order: (object name, WeaponUnit fields, MeshRenderer fields)."""
    text = re.sub(r"^\s*//.*$", "", RIG.read_text(), flags=re.M)
    rig = json.loads(text)

    def find(node, name):
        if node.get("name") == name:
            return node
        for c in node.get("children", []):
            f = find(c, name)
            if f:
                return f
        return None
    holder = find(rig, "Weapon")
    rack = next(c for c in holder["components"] if c["type"] == "WeaponRack")
    out = []
    for ref in rack["weapons"]:
        node = next(c for c in holder["children"] if c["name"] == ref[2:])
        unit = next(c for c in node["components"] if c["type"] == "WeaponUnit")
        model = next(c for c in node["components"] if c["type"] == "MeshRenderer")
        out.append((node["name"], unit, model))
    return out


weapons = rig_weapons()
for i, (name, unit, _) in enumerate(weapons):
    assert unit["weaponIndex"] == i, f"{name}: the rack's order is the weapon index"
    assert name in SHOP, f"{name}: give it a name, blurb, price and display size in SHOP"
prices = [SHOP[n][2] for n, _, _ in weapons]
assert prices[0] == 0 and all(0 < p <= VISIT_CASH for p in prices[1:])
assert sum(prices) > VISIT_CASH, "one visit must not buy everything"


# ---- UI pieces (canvas 1280 x 720, origin at the centre, y up) -------------------------

def rect(name, pos, size, color, children=None):
    r = {"name": name, "layer": 5, "components": [rt(pos, size), img(color, False)]}
    if children:
        r["children"] = children
    return r


def call(method, typ="Gun_Selection", arg=None, target="Canvas"):
    c = {"target": target, "type": typ, "method": method}
    if arg is not None:
        c["arg"] = arg
    return c


def dialog(name, title, lines, ok_name, ok_calls, accent):
    body = [text(f"Line{k + 1}", s, 28, (0, 40 - 44 * k), (640, 40), "#d8d8c8ff", False) for k, s in enumerate(lines)]
    return panel(name, "#05080699", [
        {"name": "Box", "layer": 5, "components": [rt((0, -30), (720, 400)), img("#1f2b25ff")], "children": [
            rect("Stripe", (0, 190), (720, 20), accent),
            text("Title", title, 44, (0, 120), (680, 64), accent, False),
            *body,
            button(ok_name, "OK", (0, -120), (280, 100), ok_calls, "#2f7d45ff", 40)]}])


# ---- the 3D armoury ---------------------------------------------------------------------

def box(name, pos, size, material, rot=None):
    t = {"position": list(pos), "scale": list(size)}
    if rot:
        t["rotation"] = list(rot)
    return {"name": name, "transform": t, "components": [{"type": "MeshRenderer", "mesh": "box", "materials": [material]}]}


def model(name, mesh, materials, pos, rot=(0, 0, 0), scale=1.0):
    return {"name": name, "transform": {"position": list(pos), "rotation": list(rot), "scale": [scale] * 3},
            "components": [{"type": "MeshRenderer", "mesh": mesh, "materials": materials}]}


def look(eye, target, lift_deg=0.0, turn_deg=0.0):
    """Euler angles for a camera at `eye` facing `target`, pitched `lift_deg` further down and
    turned `turn_deg` to the right (so the target sits left of the screen centre)."""
    dx, dy, dz = (target[i] - eye[i] for i in range(3))
    yaw = math.degrees(math.atan2(dx, dz)) + turn_deg
    pitch = -math.degrees(math.atan2(dy, math.hypot(dx, dz))) + lift_deg
    return [round(pitch, 2), round(yaw, 2), 0]


STAND_TOP = 0.95  # the turntable's surface
guns = []
for i, (name, unit, mr) in enumerate(weapons):
    title, blurb, price, scale = SHOP[name]
    # Its own caption, shown and hidden with it.
    caption = {"name": "Caption", "layer": 5, "components": [{"type": "Canvas"}], "children": [
        rect("Plate", (-240, -196), (600, 100), "#0b0f0dcc"),
        text("Name", title, 40, (-240, -176), (580, 52), "#f4d35eff", False),
        text("Blurb", blurb, 26, (-240, -220), (580, 36), "#d8d8c8ff", False)]}
    guns.append({"name": f"Gun{i}", "active": i == 0,
                 "components": [{"type": "Guns_Specification", "bullets": unit["magazineSize"],
                                 "reloadTime": unit["reloadTime"], "damage": unit["damage"], "price": price}],
                 # Lying on its side across the view, its middle over the turntable's axis.
                 "children": [model("Model", mr["mesh"], mr["materials"], [0, 0, 0], [0, 90, 0], scale), caption]})

# Centre each model over the axis and stand it just clear of the turntable: the
# meshes have the grip at the origin and the muzzle ahead (+z, turned to +x here).
MESH_BOX = {"rifle": (-0.32, 0.8, -0.14), "pistol": (-0.04, 0.17, -0.085), "sniper_rifle": (-0.39, 1.18, -0.1),
            "smg": (-0.3, 0.41, -0.15), "shotgun": (-0.42, 0.91, -0.09)}  # min z, max z, min y; metres
for g, (name, _, mr) in zip(guns, weapons):
    lo, hi, bottom = MESH_BOX[mr["mesh"]]
    s = SHOP[name][3]
    g["children"][0]["transform"]["position"] = [round(-(lo + hi) / 2 * s, 3), round(0.06 - bottom * s, 3), 0]

stand = {"name": "Stand", "children": [
    {"name": "Pedestal", "transform": {"position": [0, 0.42, 0], "scale": [1.1, 0.42, 1.1]},
     "components": [{"type": "MeshRenderer", "mesh": "cylinder", "materials": ["gear_black"]}]},
    {"name": "Trim", "transform": {"position": [0, 0.86, 0], "scale": [1.3, 0.04, 1.3]},
     "components": [{"type": "MeshRenderer", "mesh": "cylinder", "materials": ["crate_trim"]}]},
    {"name": "Glow", "transform": {"position": [0, 0.9, 0], "scale": [1.36, 0.01, 1.36]},
     "components": [{"type": "MeshRenderer", "mesh": "cylinder", "materials": ["muzzle_flash"]}]},
    {"name": "Turntable", "transform": {"position": [0, STAND_TOP, 0]},
     "components": [{"type": "Rotate_Guns", "speed": 30}],
     "children": [
        {"name": "Disc", "transform": {"position": [0, -0.02, 0], "scale": [1.25, 0.02, 1.25]},
         "components": [{"type": "MeshRenderer", "mesh": "cylinder", "materials": ["metal"]}]},
        {"name": "Guns", "children": guns}]}]}

# The back wall: two rows of weapons hung side-on, as in any armoury.
racks = []
hung = [("rifle", ["gun_metal", "gun_wood"]), ("smg", ["gun_metal", "gun_polymer"]),
        ("shotgun", ["gun_metal", "gun_wood"]), ("sniper_rifle", ["gun_metal", "gun_polymer"])]
for row, y in enumerate([1.3, 1.95]):
    for k in range(6):
        mesh, mats = hung[(k + 2 * row) % len(hung)]
        racks.append(model(f"Rack{row}{k}", mesh, mats, [-3.6 + 1.35 * k, y, 3.78], [0, 90, 0], 1.0))
room = {"name": "Armoury", "children": [
    box("Floor", [0, -0.05, 0], [14, 0.1, 14], "asphalt"),
    box("BackWall", [0, 2.2, 4], [14, 4.4, 0.3], "roof"),
    box("LeftWall", [-4.6, 2.2, 0], [0.3, 4.4, 8], "roof"),
    box("RightWall", [4.6, 2.2, 0], [0.3, 4.4, 8], "roof"),
    box("RackBoard", [0, 1.62, 3.84], [8.6, 1.5, 0.04], "gear"),
    box("RackRailLow", [0, 0.84, 3.8], [8.8, 0.08, 0.12], "crate_trim"),
    box("RackRailHigh", [0, 2.4, 3.8], [8.8, 0.08, 0.12], "crate_trim"),
    *racks,
    box("LampStrip", [0, 3.2, 3.8], [8.6, 0.08, 0.08], "muzzle_flash"),
    model("CrateLeft1", "crate", ["crate_wood", "crate_trim"], [-3.3, 0, 2.4], [0, 15, 0]),
    model("CrateLeft2", "crate", ["crate_wood", "crate_trim"], [-3.5, 1, 2.5], [0, -10, 0], 0.8),
    model("CrateLeft3", "crate", ["crate_wood", "crate_trim"], [-2.2, 0, 3.0], [0, 5, 0]),
    model("CrateRight1", "crate", ["crate_wood", "crate_trim"], [3.4, 0, 2.2], [0, -20, 0]),
    model("CrateRight2", "crate", ["crate_wood", "crate_trim"], [3.2, 1, 2.3], [0, 12, 0], 0.85),
]}

EYE = [0, 2.1, -4.8]
TARGET = [0, STAND_TOP + 0.2, 0]
camera = {"name": "ShopCamera", "tag": "MainCamera", "transform": {"position": EYE, "rotation": look(EYE, TARGET, 1.5, 10)},
          "components": [{"type": "Camera", "fieldOfView": 30, "nearClip": 0.1, "farClip": 60,
                          "clearFlags": 1, "clearColor": "#0d1310ff"}]}
light = {"name": "Light", "transform": {"rotation": [48, 25, 0]},
         "components": [{"type": "Light", "color": "#fff1dcff", "intensity": 1.35}]}
lighting = {"name": "Lighting", "components": [{"type": "RenderSettings", "skybox": "", "ambientSkyColor": "#4a4d55ff"}]}

# ---- the canvas -------------------------------------------------------------------------

spec_rows = []
for k, (caption, field) in enumerate([("ROUNDS", "Rounds"), ("RELOAD", "Reload"), ("DAMAGE", "Damage")]):
    y = 96 - 68 * k
    spec_rows += [rect(f"{field}Row", (0, y), (380, 58), "#26342cff", [
        text("Caption", caption, 26, (-90, 0), (180, 40), "#aab8acff", False, 0),
        text("Value", "", 34, (80, 0), (200, 44), "#f2f2e6ff", False, 2)])]
card = {"name": "Card", "layer": 5, "components": [rt((420, -28), (420, 396)), img("#17211cee")], "children": [
    rect("Stripe", (0, 192), (420, 12), "#c9b27cff"),
    text("Header", "SPECIFICATIONS", 26, (0, 150), (380, 40), "#c9b27cff", False),
    *spec_rows,
    rect("PriceRow", (0, -128), (380, 90), "#2b2a1cff", [
        text("Caption", "PRICE", 26, (-110, 0), (140, 40), "#aab8acff", False, 0),
        text("Value", "Un Locked", 40, (60, 0), (240, 56), "#f4d35eff", False, 2)]),
]}
C = "Canvas/Card"
cash = {"name": "Cash", "layer": 5, "components": [rt((470, 222), (320, 88)), img("#17211cee")], "children": [
    {"name": "Coin", "layer": 5, "components": [rt((-118, 0), (56, 56)), img("#e0b840ff", False)],
     "children": [text("Sign", "$", 36, color="#3a2a08ff")]},
    text("Caption", "CASH", 22, (10, 22), (180, 30), "#aab8acff", False, 0),
    text("Amount", str(VISIT_CASH), 38, (30, -14), (220, 48), "#f4d35eff", False, 0)]}

canvas = {
    "name": "Canvas", "layer": 5,
    "components": [
        {"type": "Canvas", "sortOrder": 1},  # over the weapons' captions, so the dialogs cover them
        {"type": "Gun_Selection", "guns": [f"Stand/Turntable/Guns/Gun{i}" for i in range(len(guns))],
         "bullet": f"{C}/RoundsRow/Value", "reloadTime": f"{C}/ReloadRow/Value", "damage": f"{C}/DamageRow/Value",
         "price": f"{C}/PriceRow/Value", "total_cash": "Canvas/Cash/Amount", "nextBtn": "Canvas/Next",
         "noCashDialogue": "Canvas/NoCashPanel"},
        {"type": "No_Video_Available", "no_Video_Panel": "Canvas/NoVideoPanel"}],
    # Everything stays below the top 90 units, where the banner advert shows.
    "children": [
        button("Back", "< Menu", (-530, 222), (200, 88), [call("Button_Click", arg="back")], "#35505eff", 32),
        rect("TitlePlate", (-240, 222), (380, 80), "#0b0f0dcc", [text("Title", "ARMOURY", 48, color="#c9b27cff")]),
        cash,
        button("Left", "<", (-575, 10), (100, 160), [call("Button_Click", arg="left")], "#26342cdd", 64),
        button("Right", ">", (95, 10), (100, 160), [call("Button_Click", arg="right")], "#26342cdd", 64),
        card,
        button("FreeVideo", "Free Video", (-470, -296), (280, 96),
               [call("Show_Rewarded_Video"), call("show", "No_Video_Available")], "#5e4a35ff", 30),
        button("Buy", "BUY", (245, -296), (230, 100), [call("UnLock_Gun")], "#8a6d1fff", 40),
        button("Next", "NEXT  >", (500, -296), (250, 100), [call("Button_Click", arg="next")], "#2f7d45ff", 40),
        dialog("NoCashPanel", "NOT ENOUGH CASH", ["This weapon costs more than you have left.",
                                                   f"Every visit starts with {VISIT_CASH} to spend."],
               "NoCashOk", [call("noCashHide")], "#e07a5fff"),
        dialog("NoVideoPanel", "NO VIDEO AVAILABLE", ["There is no free video to watch right now.",
                                                      "Try again later."],
               "NoVideoOk", [call("cancel", "No_Video_Available")], "#7fa7c9ff"),
    ]}

scene = {"name": "Gun_Selection", "objects": [lighting, light, camera, room, stand, canvas]}


write_or_check(scene, SCENE, "tools/gen_shop.py")
