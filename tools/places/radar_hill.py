"""Radar Hill: start slot 2."""
from places import prop

SLOT = 2
NAME = "Radar Hill"
STATEMENT = "Reach the radio mast before dark."
PARKING = (30, 0, 90)


def props():
    return [prop("Outpost", 30, 48, 200, name="Outpost"),
            prop("CoverWall", -8, 14), prop("CoverWall", 8, 14), prop("Crate", -3.5, 5), prop("Crate", 3.5, 6)]
