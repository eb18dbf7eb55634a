"""Road Checkpoint: start slot 3."""
from places import prop

SLOT = 3
NAME = "Road Checkpoint"
STATEMENT = "Snipe the sentries from the quarry rim."
PARKING = (-14, -1, 90)


def props():
    return [prop("Outpost", 30, 48, 200, name="Outpost"),
            prop("CoverWall", -8, 14), prop("CoverWall", 8, 14), prop("Crate", -3.5, 5), prop("Crate", 3.5, 6)]
