"""Ravine Bridge: start slot 8."""
from places import prop

SLOT = 8
NAME = "Ravine Bridge"
STATEMENT = "Push the decoy into the ravine."
PARKING = (-14, -1, 90)


def props():
    return [prop("Outpost", 30, 48, 200, name="Outpost"),
            prop("CoverWall", -8, 14), prop("CoverWall", 8, 14), prop("Crate", -3.5, 5), prop("Crate", 3.5, 6)]
