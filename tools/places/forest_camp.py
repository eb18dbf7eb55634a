"""Forest Camp: start slot 7."""
from places import prop

SLOT = 7
NAME = "Forest Camp"
STATEMENT = "Slip through to the extraction zone."
PARKING = (30, 0, 90)


def props():
    return [prop("Outpost", 30, 48, 200, name="Outpost"),
            prop("CoverWall", -8, 14), prop("CoverWall", 8, 14), prop("Crate", -3.5, 5), prop("Crate", 3.5, 6)]
