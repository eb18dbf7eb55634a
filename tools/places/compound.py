"""Walled Compound: start slot 10.

A walled yard 32 x 32 m north of the road's end: its gate faces the road between two sandbag nests,
watchtowers stand in its south-west and north-east corners, and a house, a jeep and an ammunition dump
fill the yard.
"""
from places import prop

SLOT = 10
NAME = "Walled Compound"
STATEMENT = "A walled compound: a gate, two watchtowers, a house, an ammo dump."
PARKING = (-14, -1.5, 90)

WEST, EAST, SOUTH, NORTH = -16, 16, 30, 62  # the walls' lines
GATE_X = -2                                 # the gateway's middle, in the south wall


def walls():
    """Corners, 4 m sections between them and the gate in the south wall."""
    out = [prop("CompoundCorner", WEST, NORTH, 0), prop("CompoundCorner", EAST, NORTH, 90),
           prop("CompoundCorner", EAST, SOUTH, 180), prop("CompoundCorner", WEST, SOUTH, 270),
           prop("CompoundGate", GATE_X, SOUTH, 180, name="Gate")]
    for x in range(WEST + 4, EAST - 3, 4):
        out.append(prop("CompoundWall", x, NORTH, 0))
        if abs(x - GATE_X) > 4:  # the gate takes the two sections at its place
            out.append(prop("CompoundWall", x, SOUTH, 180))
    for z in range(SOUTH + 4, NORTH - 3, 4):
        out.append(prop("CompoundWall", WEST, z, 90))
        out.append(prop("CompoundWall", EAST, z, 270))
    return out


def props():
    return walls() + [
        # The towers: ramps into the yard, platforms over the walls.
        prop("Watchtower", WEST + 3, SOUTH + 3, 0, name="WestTower"),
        prop("Watchtower", EAST - 3, NORTH - 3, 180, name="EastTower"),
        # The yard: the commander's house, the barracks tent, the jeep by the gate, the ammunition dump along
        # the east wall.
        prop("House", -7, 54, 180, name="CommandHouse"), prop("Jeep", 7, 37, 10),
        prop("Crate", 12.2, 43.0, 5), prop("Crate", 13.3, 43.2, 20), prop("Crate", 12.6, 44.2, 40),
        prop("Crate", 13.6, 44.5, 0), prop("Crate", 12.4, 41.8, 15), prop("BarrelGroup", 13.5, 38.5),
        prop("Barrel", 9.5, 36.0), prop("Barrel", 10.1, 35.4), prop("Barrel", -14.2, 47.0), prop("Barrel", -14.4, 46.2),
        prop("SandbagWall", 4, 44, 0), prop("SandbagWall", -6, 41, 20), prop("Tent", 5, 54.5, 270, name="Barracks"), prop("Crate", -1.5, 57.8, 10),
        prop("Crate", 1.5, 59.6, 30), prop("Barrel", 2.6, 59.0),
        # The gate's nests, turned to the road, and a jersey barrier on each side of the approach.
        prop("SandbagNest", -11, 22, 180), prop("SandbagNest", 7, 23, 180),
        prop("Barrier", -6.5, 15, 80), prop("Barrier", 2.5, 15, 100),
        # The approach from the road: a wreck on the shoulder, rocks and bushes to crawl between.
        prop("WreckCar", 10, 7.5, 72), prop("RockCluster", -13, 11, 20), prop("BushLow", 5, 12),
        prop("Bush", -8, 6.5), prop("BushLow", 15, 18), prop("Bush", -20, 18),
        # Outside the walls: trees along the west and north, bushes against the east wall.
        prop("BroadleafTree", -24, 30), prop("BroadleafTree", -23, 46), prop("PineTree", -25, 60),
        prop("PineTree", -10, 70), prop("BroadleafTree", 6, 69), prop("PineTree", 22, 71),
        prop("Bush", 19.5, 40), prop("BushLow", 19.5, 52), prop("BroadleafTree", 27, 34), prop("RockCluster", 28, 56, 70),
    ]
