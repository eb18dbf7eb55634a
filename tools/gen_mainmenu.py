#!/usr/bin/env python3
"""Builds data/scenes/MainMenu.json: the four modes, their mission names
(38 per mode), the paged mission grid with its locks, and the exit panel.
Run it after changing the names or the layout; `--check` only compares the
committed scene with what this file gives.
"""
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
from scene_parts import button, img, panel, rt, text, write_or_check  # noqa: E402

SCENE = Path(__file__).resolve().parent.parent / "data" / "scenes" / "MainMenu.json"
modes = [
 ("Storm Assault", "Break the lines, take the ground", "#b5532fff"),
 ("Sniper Ridge", "One shot from the high ground", "#3f7a9eff"),
 ("Night Ops", "Strike unseen after dark", "#5b4f9aff"),
 ("Last Stand", "Hold the post until relief", "#8a7a2cff"),
]
names = [
 ["First Light", "Broken Bridge", "Dust Road", "Iron Gate", "Red Quarry", "Hill 402", "Burnt Orchard", "Steel Rain", "Crow's Nest", "Border Post",
  "Ash Valley", "Lion's Den", "Rolling Thunder", "Granite Pass", "Black Creek", "Fuel Depot", "Wolf Pack", "Signal Tower", "Dead Man's Curve", "Copper Mine",
  "Shattered Dam", "Hornet Nest", "Long Convoy", "Stone Fort", "Rust Yard", "Falcon Strike", "Mud Trench", "Cold Steel", "Eagle Rock", "Shadow Ridge",
  "Fire Line", "Last Bunker", "Thunder Road", "Canyon Run", "Spear Point", "Iron Curtain", "Warlord's Keep", "Ridgeline"],
 ["Quiet Hill", "Long Shot", "Wind Check", "Still Water", "Bell Tower", "Pine Watch", "Cold Barrel", "Glass Eye", "Far Ridge", "Silent Wire",
  "Hawk's Perch", "Thin Air", "Half Mile", "Steady Hand", "Grey Ghost", "High Noon", "Needle Point", "Mirage", "Cliff Hanger", "Slow Breath",
  "Crosswind", "Echo Valley", "Lone Pine", "Red Dot", "Dry Gulch", "Snow Blind", "Ranger's Rest", "Overwatch", "Keyhole", "Stone Cold",
  "Dead Calm", "Kestrel", "Skyline", "Pinpoint", "One Bullet", "Vulture Peak", "Zero Wind", "Final Mark"],
 ["Moonless", "Blackout", "Owl's Hour", "Dark Water", "Night Owl", "Lantern Down", "Midnight Road", "Ghost Step", "Cat's Eye", "Shadow Gate",
  "Dead of Night", "Silent Knife", "Ember", "Curfew", "Night Market", "Quiet Harbour", "Raven", "Low Tide", "Smoke Screen", "Dim Light",
  "Witching Hour", "Cold Moon", "Tunnel Rat", "Starless", "Whisper", "Fog Bank", "Nightfall", "Pale Rider", "Obsidian", "Eclipse",
  "Black Ice", "Sleepwalker", "Dark Horse", "Dawn Patrol", "Night Train", "Ghost Town", "Umbra", "Daybreak"],
 ["Hold Fast", "Sandbag Wall", "Outpost Nine", "Brick House", "The Gap", "Stand Ground", "Barricade", "Water Tower", "Radio Hut", "Last Ammo",
  "Bridgehead", "Iron Will", "The Farmhouse", "Night Siege", "Ridge Camp", "Medic Tent", "The Crossing", "No Retreat", "Pillbox", "Fuel Line",
  "Hilltop Chapel", "Red Line", "Old Mill", "Supply Drop", "The Wall", "Storm Front", "Dug In", "Alamo Ridge", "Fort Hope", "Watchfire",
  "Stronghold", "Thin Red Line", "Bastion", "Siege Breaker", "Final Hour", "Hold the Line", "Relief Column", "Dawn Relief"],
]
assert all(len(n) == 38 and len(set(n)) == 38 for n in names)

def call(method, typ="CanvasMenu", target="Canvas", arg=None):
    c = {"target": target, "type": typ, "method": method}
    if arg is not None: c["arg"] = arg
    return c
# Main panel: four mode cards, play and the side buttons; the top 90 units stay clear for the banner.
cards = []
for m, (title, blurb, color) in enumerate(modes):
    x = -435 + 290 * m
    cards.append(button(f"Mode{m}", title, [x, 10], [270, 230],
        [call("SelectMode", "ModeSelection", arg=m), call("BtnPlay")], color, 36,
        [text("Info", blurb, 24, (0, -22), (-30, -150), "#f2f2e6d0"),
         {"name": "Selected", "layer": 5, "active": False, "components": [rt([0, 20], [0, 40], [0, 0], [1, 0]), img("#f4d35eff", False)],
          "children": [text("Tag", "SELECTED", 24, (0, 0), (0, 0), "#1b2420ff")]}]))
for c in cards:  # labels sit in the upper half, the blurb below
    c["children"][0]["components"].insert(0, rt([0, 55], [-20, -120], [0, 0], [1, 1]))
main = panel("MainPanel", "#17211cff", active=True, children=[
    text("Title", "RIDGELINE", 84, (0, 218), (760, 90), "#c9b27cff", False),
    # Top right, beside the title and below the banner's band.
    button("SettingsButton", "Settings", [525, 218], [180, 88], [call("Open", "SettingsPanel", "Canvas/SettingsPanel")], "#35505eff", 32),
    text("Subtitle", "Pick a mode, then a mission", 30, (0, 162), (1000, 44), "#d8d8c8ff", False),
    *cards,
    button("ExitButton", "Exit", [-520, -262], [180, 100], [call("BtnExit", arg="Canvas/ExitPanel")], "#6b2b2bff"),
    button("RateButton", "Rate Us", [-310, -262], [200, 100], [call("RateNow")], "#35505eff", 30),
    button("PlayButton", "Play", [0, -262], [300, 110], [call("BtnPlay")], "#2f7d45ff", 48),
    button("MoreGamesButton", "More Games", [300, -262], [200, 100], [call("MoreGames")], "#35505eff", 30),
    button("RemoveAdsButton", "Remove Ads", [515, -262], [200, 100], [call("RemoveAds")], "#5e4a35ff", 30),
], comps=[{"type": "SetModeItems", "modes": [f"Canvas/MainPanel/Mode{m}/Selected" for m in range(4)]}])

# Mission panel: the chosen mode's banner, four pages of ten thumb-sized mission buttons, page tabs.
def lock():
    return {"name": "_lock", "layer": 5, "active": False, "components": [rt([0, 0], [0, 0], [0, 0], [1, 1]), img("#0b0f0d8c", False)],
            "children": [
                {"name": "Shackle", "layer": 5, "components": [rt([-52, -44], [22, 20]), img("#e0c27aff", False)],
                 "children": [{"name": "Hole", "layer": 5, "components": [rt([0, -3], [12, 14]), img("#2a2f2cff", False)]}]},
                {"name": "Body", "layer": 5, "components": [rt([-52, -62], [34, 24]), img("#e0c27aff", False)]},
                text("Caption", "LOCKED", 24, (12, -58), (110, 32), "#e0c27aff", False)]}
levels, pages = [], []
for k in range(4):
    kids = []
    for j in range(10):
        i = k * 10 + j
        if i >= 38: break
        n = i + 1
        x, y = -480 + 240 * (j % 5), 75 - 190 * (j // 5)
        b = button(f"Mission{n}", names[0][i], [x, y], [220, 170], [call("PressLevel", "LevelSelection", "Canvas/MissionPanel", n)],
                   "#2f5d3aff", 30, [text("Number", f"MISSION {n}", 22, (0, 62), (0, 30), "#f4d35eff", False), lock()])
        b["children"][0]["components"].insert(0, rt([0, 0], [-16, -70], [0, 0], [1, 1]))
        b["children"][1]["components"][0] = rt([0, 62], [200, 30])
        kids.append(b)
        levels.append(f"Canvas/MissionPanel/Page{k}/Mission{n}")
    pages.append({"name": f"Page{k}", "layer": 5, "active": k == 0,
                  "components": [rt([0, 0], [0, 0], [0, 0], [1, 1])], "children": kids})
tabs = []
for k, lab in enumerate(["1-10", "11-20", "21-30", "31-38"]):
    tabs.append(button(f"Page{k}Tab", lab, [-390 + 260 * k, -290], [240, 84],
        [call("ShowPage", "MissionPages", "Canvas/MissionPanel", k), call("BtnSound")], "#35505eff", 32,
        [{"name": "Mark", "layer": 5, "active": k == 0, "components": [rt([0, 0], [0, 10], [0, 0], [1, 0]), img("#f4d35eff", False)]}]))
    tabs[-1]["children"][1]["components"][0]["anchoredPosition"] = [0, 5]
banners = []
for m, (title, blurb, color) in enumerate(modes):
    banners.append({"name": f"Mode{m}Banner", "layer": 5, "active": m == 0,
        "components": [rt([60, 218], [860, 80]), img(color, False)],
        "children": [text("Text", f"{title.upper()}  -  {blurb}", 32)]})
missions = panel("MissionPanel", "#141c18ff", [
    button("ModesButton", "< Modes", [-520, 218], [200, 88], [call("LevelBack")], "#35505eff", 32),
    *banners, *pages, *tabs,
], comps=[
    {"type": "SetModeItems", "modes": [f"Canvas/MissionPanel/Mode{m}Banner" for m in range(4)]},
    {"type": "LevelSelection", "dailLevelSelection": "Canvas/MissionPanel", "Levels": levels,
     "missions1": names[0], "missions2": names[1], "missions3": names[2], "missions4": names[3]},
    {"type": "MissionPages", "pages": [f"Canvas/MissionPanel/Page{k}" for k in range(4)],
     "marks": [f"Canvas/MissionPanel/Page{k}Tab/Mark" for k in range(4)], "perPage": 10}])

exitp = panel("ExitPanel", "#0b0f0de6", [
    {"name": "Box", "layer": 5, "components": [rt([0, -10], [760, 400]), img("#22302aff")],
     "children": [
        text("Question", "Leave the front line?", 44, (0, 110), (700, 70), "#f2f2e6ff", False),
        text("Note", "Your progress is saved.", 28, (0, 50), (700, 44), "#d8d8c8ff", False),
        button("ExitYes", "Yes, quit", [-170, -90], [280, 110], [call("BtnExitYes")], "#6b2b2bff", 38),
        button("ExitNo", "No, stay", [170, -90], [280, 110], [call("BtnExitNo")], "#2f7d45ff", 38)]}])
loadingp = panel("LoadingPanel", "#0b0f0dff", [text("Text", "Loading...", 44, (0, 0), (600, 80), stretch=False)])

scene = {"name": "MainMenu", "objects": [{
    "name": "Canvas", "layer": 5,
    "components": [{"type": "Canvas"},
                   {"type": "AudioSource", "spatialBlend": 0},
                   {"type": "CanvasMenu", "dailMainMenu": "Canvas/MainPanel", "dailExit": "Canvas/ExitPanel",
                    "dailLevelSelection": "Canvas/MissionPanel", "loading": "Canvas/LoadingPanel", "buttonSound": "ui_click"},
                   {"type": "ModeSelection"}],
    # The settings screen last, so it draws over every panel it is opened from.
    "children": [main, missions, exitp, loadingp,
                 {"prefab": "SettingsPanel", "name": "SettingsPanel",
                  "components": [{"type": "SettingsPanel", "layoutEditor": "TouchLayoutEditor"}]}]},
    {"prefab": "TouchLayoutEditor", "name": "TouchLayoutEditor"},
    # On the music channel, so the music volume governs it; the menu's clicks stay effects.
    {"name": "Music", "components": [{"type": "AudioSource", "clip": "menu_theme", "channel": 1, "loop": True,
                                      "playOnAwake": True, "spatialBlend": 0, "volume": 0.6}]}]}

write_or_check(scene, SCENE, "tools/gen_mainmenu.py")
