"""River Crossing: start slot 9."""
from places import prop

SLOT = 9
NAME = "River Crossing"
STATEMENT = "Hold the crossroads."
PARKING = (-30, 0, -90)


def props():
    return [prop("Outpost", 30, 48, 200, name="Outpost"),
            prop("CoverWall", -8, 14), prop("CoverWall", 8, 14), prop("Crate", -3.5, 5), prop("Crate", 3.5, 6)]
