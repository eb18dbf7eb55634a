#!/usr/bin/env python3
"""Builds data/prefabs/TouchLayoutEditor.json: the screen where the player moves
and sizes the on-screen controls. Its root carries a Canvas drawn over every
other one and the TouchLayoutEditor behaviour, and starts inactive: the
settings screen calls TouchLayoutEditor.Open on it.

The bar stays in the middle of the screen, between the thumbs' buttons of both
layouts (x 456..904 on the 1280 x 720 canvas), and below the banner's 90 units;
MOVE BAR sends it between the upper and lower half. Its buttons are thumb-sized
(84 units tall or more) with labels of 22 or more. `--check` only compares the
committed prefab with what this file gives.
"""
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
from scene_parts import button, img, rt, text, write_or_check  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
PREFAB = ROOT / "data" / "prefabs" / "TouchLayoutEditor.json"

BAR_W, ROW_H, GAP = 448, 84, 8
BAR_H = GAP + 3 * (ROW_H + GAP)                 # three rows: status, sizes, the rest
COL_W = (BAR_W - 5 * GAP) // 4                  # four columns
BAR_X = 680 - 640                               # centred on x = 680, between both layouts' buttons
BAR_UP = 620 - BAR_H // 2 - 360                 # its top 10 units under the banner's band
BAR_DOWN = 10 + BAR_H // 2 - 360                # its bottom 10 units above the screen's edge
FONT = 22


def col_x(k, span=1):
    left = -BAR_W // 2 + GAP + k * (COL_W + GAP)
    return left + (span * COL_W + (span - 1) * GAP) // 2


def row_y(r):
    return BAR_H // 2 - GAP - ROW_H // 2 - r * (ROW_H + GAP)


def call(method, arg=None):
    # From a button in the bar, "../.." is the editor's root, wherever the prefab is placed.
    c = {"target": "../..", "type": "TouchLayoutEditor", "method": method}
    if arg is not None:
        c["arg"] = arg
    return c


def key(name, label, k, r, calls, color="#2b3a33ee", extra=None):
    return button(name, label, (col_x(k), row_y(r)), (COL_W, ROW_H), calls, color, FONT, extra)


bar = {"name": "Bar", "layer": 5, "components": [rt((BAR_X, BAR_UP), (BAR_W, BAR_H)), img("#0b0f0ddd")], "children": [
    text("Status", "", FONT, (col_x(0, 3), row_y(0)), (3 * COL_W + 2 * GAP, ROW_H), "#f2f2e6ff", False),
    key("MoveBar", "MOVE\nBAR", 3, 0, [call("MoveBar")], "#35505eee"),
    key("Smaller", "SIZE -", 0, 1, [call("Smaller")]),
    key("Bigger", "SIZE +", 1, 1, [call("Bigger")]),
    key("Fainter", "OPACITY\n-", 2, 1, [call("Opacity", -1)]),
    key("Bolder", "OPACITY\n+", 3, 1, [call("Opacity", 1)]),
    key("Mirror", "MIRROR", 0, 2, [call("Mirror")]),
    key("Switch", "DRIVING", 1, 2, [call("SwitchLayout")]),
    key("Reset", "RESET", 2, 2, [call("Reset")], "#5e4a35ee"),
    key("Done", "DONE", 3, 2, [call("Done")], "#2f7d45ff"),
]}

prefab = {
    "name": "TouchLayoutEditor", "layer": 5, "active": False,
    "components": [
        {"type": "Canvas", "sortOrder": 100},  # over the HUD, the pause panel and the settings screen
        {"type": "TouchLayoutEditor", "status": "./Bar/Status", "switchLabel": "./Bar/Switch/Text", "bar": "./Bar",
         "barUp": [BAR_X, BAR_UP], "barDown": [BAR_X, BAR_DOWN]}],
    "children": [bar],
}

# The rules the screen keeps: below the banner, thumb-sized, legible.
for y in (BAR_UP, BAR_DOWN):
    assert 360 + y + BAR_H / 2 <= 720 - 90 and 360 + y - BAR_H / 2 >= 0
assert ROW_H >= 84 and FONT >= 22 and 640 + BAR_X - BAR_W / 2 >= 450 and 640 + BAR_X + BAR_W / 2 <= 906

write_or_check(prefab, PREFAB, "tools/gen_touch_editor.py")
