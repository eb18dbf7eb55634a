"""Ruins: start slot 4."""
from places import prop

SLOT = 4
NAME = "Ruins"
STATEMENT = "Sweep the farm houses."
PARKING = (-30, 0, -90)


def props():
    return [prop("Outpost", 30, 48, 200, name="Outpost"),
            prop("CoverWall", -8, 14), prop("CoverWall", 8, 14), prop("Crate", -3.5, 5), prop("Crate", 3.5, 6)]
