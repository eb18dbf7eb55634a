"""Desert Outpost: start slot 6."""
from places import prop

SLOT = 6
NAME = "Desert Outpost"
STATEMENT = "Pick off the watchtower crews."
PARKING = (12, -6, 90)


def props():
    return [prop("Outpost", 30, 48, 200, name="Outpost"),
            prop("CoverWall", -8, 14), prop("CoverWall", 8, 14), prop("Crate", -3.5, 5), prop("Crate", 3.5, 6)]
