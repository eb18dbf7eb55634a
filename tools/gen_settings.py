#!/usr/bin/env python3
"""Builds data/prefabs/SettingsPanel.json: the settings screen the main menu and
the pause panel open. Tabs Play, Sound, Touch, Graphics and Keys; an option
row per entry of the options table, a key row per action, Reset to defaults
(confirmed) and Back.

The options and actions, their store keys and labels come from
src/progress/game_settings.cpp, so a new option or action makes `--check`
fail until it has a page here. Paths inside the prefab are relative, so the
instance works wherever a scene puts it; each scene points the instance's
`layoutEditor` at its TouchLayoutEditor. Run it after changing the table or
the layout; `--check` only compares the committed prefab with what this file
gives.
"""
import re
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
from scene_parts import img, rt, text, write_or_check  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
PREFAB = ROOT / "data" / "prefabs" / "SettingsPanel.json"
TABLE = ROOT / "src" / "progress" / "game_settings.cpp"

src = TABLE.read_text()
options = {m[0]: {"key": m[1], "label": m[2], "switch": m[3] == "0" and m[4] == "1"}
           for m in re.findall(r'\{Setting::(\w+), "(\w+)", "([^"]+)", (-?\d+), (-?\d+), -?\d+, \d+, "[^"]*"\}', src)}
actions = re.findall(r'\{"(\w+)", "([^"]+)", [^,]+, "\w*", [^}]+\}', src)
assert len(options) >= 13 and len(actions) >= 17, "the options table moved: update the patterns"

TABS = [
    ("Play", ["LookTouch", "LookMouse", "LookGamepad", "InvertY", "FieldOfView", "AimAssist"]),
    ("Sound", ["MasterVolume", "MusicVolume", "EffectsVolume"]),
    ("Touch", ["TouchOpacity", "LeftHanded"]),
    ("Graphics", ["ResolutionScale", "BatteryMode", "Shadows"]),
    ("Keys", []),
]
placed = [o for _, ids in TABS for o in ids]
assert sorted(placed) == sorted(options), f"every option on one tab: {sorted(set(options) ^ set(placed))}"

# Canvas 1280 x 720, origin at the centre. Nothing above y = 270 (the banner's
# band); every control 84 units tall or more, text 22 or more.
ROW_H = 84
ROW_Y = [120, 22, -76, -174]  # four rows a column; a page with more takes two columns
BAR_Y = -300                  # Reset to defaults, the hint, the Keys pager
TAB_Y = 222
KEYS_PER_PAGE = 2 * len(ROW_Y)

ROW = "#1f2b25ff"
BTN = "#2f5d3aff"
DIM = "#35505eff"
GOLD = "#c9b27cff"
HINT = "#aab8acff"


def call(method, target, typ="SettingsPanel", arg=None):
    c = {"target": target, "type": typ, "method": method}
    if arg is not None:
        c["arg"] = arg
    return c


def up(path):
    """From the object at `path` (inside the prefab) back to the prefab's root."""
    return "/".join([".."] * len(path.split("/")))


def button(name, label, pos, size, calls, color=BTN, font=32, children=()):
    return {"name": name, "layer": 5,
            "components": [rt(pos, size), img(color), {"type": "Button", "onClick": calls}],
            "children": [text("Text", label, font), *children]}


def slot(i, count):
    """Centre and width of row i of a page holding `count` rows: one wide column
    up to four, else two columns filled evenly."""
    if count <= len(ROW_Y):
        return (0, ROW_Y[i]), 960
    col, row = divmod(i, (count + 1) // 2)
    return (-315 + 630 * col, ROW_Y[row]), 620


def option_row(path, oid, pos, w):
    o = options[oid]
    name = path.rsplit("/", 1)[1]
    left = -w // 2 + 20
    right = (w // 2 - 200 if o["switch"] else w // 2 - 96 - 140 - 96) - 16  # the controls sit on the right
    font = 30 if w > 700 else 26
    label = text("Label", o["label"], font, ((left + right) // 2, 0), (right - left, ROW_H - 8), stretch=False, align=0)
    row = {"name": name, "layer": 5, "components": [rt(pos, (w, ROW_H)), img(ROW, False)]}
    here = ".."  # the buttons' parent is the row
    if o["switch"]:
        toggle = button(f"{oid}Toggle", "Off", (w // 2 - 100, 0), (200, ROW_H), [call("Step", here, "SettingRow", 1)], DIM, 32)
        row["components"].append({"type": "SettingRow", "key": o["key"], "label": "./Label", "value": f"./{oid}Toggle/Text"})
        row["children"] = [label, toggle]
    else:
        plus_x = w // 2 - 48
        value_x = plus_x - 48 - 70
        minus_x = value_x - 70 - 48
        row["components"].append({"type": "SettingRow", "key": o["key"], "label": "./Label", "value": "./Value",
                                  "minus": f"./{oid}Minus", "plus": f"./{oid}Plus"})
        row["children"] = [
            label,
            button(f"{oid}Minus", "-", (minus_x, 0), (96, ROW_H), [call("Step", here, "SettingRow", -1)], DIM, 44),
            text("Value", "", 32, (value_x, 0), (140, 44), "#f4d35eff", False),
            button(f"{oid}Plus", "+", (plus_x, 0), (96, ROW_H), [call("Step", here, "SettingRow", 1)], DIM, 44)]
    return row


def key_row(path, aid, label, pos, w):
    name = path.rsplit("/", 1)[1]
    return {"name": name, "layer": 5,
            "components": [rt(pos, (w, ROW_H)), img(ROW), {"type": "Button", "onClick": [call("Press", ".", "KeyBindingRow")]},
                           {"type": "KeyBindingRow", "action": aid, "label": "./Label", "key": "./Key/Text", "note": "./Note"}],
            "children": [
                text("Label", label, 28, (-w // 2 + 20 + 195, 12), (390, 36), stretch=False, align=0),
                text("Note", "", 22, (-w // 2 + 20 + 195, -24), (390, 28), HINT, False, 0),
                {"name": "Key", "layer": 5, "components": [rt((w // 2 - 110, 0), (200, ROW_H - 20)), img("#0f1713ff", False)],
                 "children": [text("Text", "", 30, color="#f4d35eff")]}]}


pages, tabs = [], []
for k, (tab, ids) in enumerate(TABS):
    page_path = f"Pages/{tab}"
    rows = []
    for i, oid in enumerate(ids):
        pos, w = slot(i, len(ids) + (1 if tab == "Touch" else 0))
        rows.append(option_row(f"{page_path}/{oid}", oid, pos, w))
    if tab == "Touch":
        pos, _ = slot(len(ids), len(ids) + 1)
        # The touch layout editor sits beside this panel in each scene (its own canvas draws over all).
        rows.append(button("EditLayout", "Edit layout", pos, (360, ROW_H), [call("EditLayout", "../../..")], BTN, 32))
    if tab == "Keys":
        for p in range(0, len(actions), KEYS_PER_PAGE):
            chunk = actions[p:p + KEYS_PER_PAGE]
            sub = f"{page_path}/Page{p // KEYS_PER_PAGE}"
            kids = []
            for i, (aid, label) in enumerate(chunk):
                pos, w = slot(i, KEYS_PER_PAGE)  # always two full columns: the pages look alike
                kids.append(key_row(f"{sub}/Key_{aid}", aid, label, pos, w))
            rows.append({"name": f"Page{p // KEYS_PER_PAGE}", "layer": 5, "active": p == 0,
                         "components": [rt([0, 0], [0, 0], [0, 0], [1, 1])], "children": kids})
    pages.append({"name": tab, "layer": 5, "active": k == 0,
                  "components": [rt([0, 0], [0, 0], [0, 0], [1, 1])], "children": rows})
    tab_path = f"Tabs/{tab}Tab"
    tabs.append(button(f"{tab}Tab", tab, (-340 + 208 * k, TAB_Y), (196, ROW_H), [call("ShowPage", up(tab_path), arg=k)],
                       DIM, 32, [{"name": "Mark", "layer": 5, "active": k == 0,
                                  "components": [rt([0, 5], [0, 10], [0, 0], [1, 0]), img("#f4d35eff", False)]}]))
    tabs[-1]["children"][0]["components"][0]["anchoredPosition"] = [0, 5]

key_pages = (len(actions) + KEYS_PER_PAGE - 1) // KEYS_PER_PAGE
pager = {"name": "Pager", "layer": 5, "active": False, "components": [rt([0, 0], [0, 0], [0, 0], [1, 1])], "children": [
    button("PrevKeys", "<", (330, BAR_Y), (100, ROW_H), [call("StepKeyPage", "../..", arg=-1)], DIM, 44),
    text("PageText", f"1 / {key_pages}", 28, (440, BAR_Y), (120, 44), stretch=False),
    button("NextKeys", ">", (550, BAR_Y), (100, ROW_H), [call("StepKeyPage", "../..", arg=1)], DIM, 44)]}

confirm = {"name": "ConfirmReset", "layer": 5, "active": False,
           "components": [rt([0, 0], [0, 0], [0, 0], [1, 1]), img("#0b0f0de6")],
           "children": [{"name": "Box", "layer": 5, "components": [rt([0, -20], [800, 380]), img("#22302aff")], "children": [
               text("Question", "Reset every option and key to its default?", 36, (0, 100), (740, 100), stretch=False),
               text("Note", "Your missions, cash and weapons are kept.", 26, (0, 22), (740, 40), "#d8d8c8ff", False),
               button("ResetNo", "Cancel", (-170, -100), (280, 100), [call("CancelReset", "../../..")], DIM, 36),
               button("ResetYes", "Reset", (170, -100), (280, 100), [call("ConfirmReset", "../../..")], "#6b2b2bff", 36)]}]}

panel = {
    "name": "SettingsPanel", "layer": 5, "active": False,
    "components": [
        rt([0, 0], [0, 0], [0, 0], [1, 1]), img("#101814ff"),
        {"type": "SettingsPanel", "pages": [f"./Pages/{t}" for t, _ in TABS],
         "tabMarks": [f"./Tabs/{t}Tab/Mark" for t, _ in TABS],
         "keyPages": [f"./Pages/Keys/Page{p}" for p in range(key_pages)],
         "pager": "./Pager", "pagerText": "./Pager/PageText", "confirmReset": "./ConfirmReset"}],
    "children": [
        button("SettingsBack", "< Back", (-540, TAB_Y), (180, ROW_H), [call("Back", "..")], DIM, 32),
        {"name": "Tabs", "layer": 5, "components": [rt([0, 0], [0, 0], [0, 0], [1, 1])], "children": tabs},
        {"name": "Pages", "layer": 5, "components": [rt([0, 0], [0, 0], [0, 0], [1, 1])], "children": pages},
        button("ResetDefaults", "Reset to defaults", (-450, BAR_Y), (320, ROW_H), [call("AskReset", "..")], "#5e4a35ff", 30),
        text("Hint", "Changes are saved at once", 24, (-60, BAR_Y), (400, 40), HINT, False),
        pager,
        confirm]}

write_or_check(panel, PREFAB, "tools/gen_settings.py")
