"""Walled Compound: start slot 10."""
from places import prop

SLOT = 10
NAME = "Walled Compound"
STATEMENT = "Blow the bridge and get clear."
PARKING = (-12, -6, -90)


def props():
    return [prop("Outpost", 30, 48, 200, name="Outpost"),
            prop("CoverWall", -8, 14), prop("CoverWall", 8, 14), prop("Crate", -3.5, 5), prop("Crate", 3.5, 6)]
