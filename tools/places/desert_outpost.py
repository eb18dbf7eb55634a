"""Desert Outpost: start slot 6.

A sandbagged square on open scrub north of the road, x -18..18, z 30..58: a gateway in the south
face, gaps in the other three; a watchtower at each front corner and one at the back, all three
seen from the road; the command post (an Outpost) on the west side, tents on the east, a dump of
drums and crates in the back corner. Outside: a forward nest by the road, rocks and dry scrub,
nothing tall, so a rifleman on the road sees the whole front.
"""
from places import prop

SLOT = 6
NAME = "Desert Outpost"
STATEMENT = "A sandbagged outpost on open scrub: three towers, tents, a post."
# On the road's south shoulder facing east, the way out along the road.
PARKING = (12, -6, 90)

# The sandbag square: walls 3 m long, their centres along each face, gaps where a centre is left out.
SOUTH, NORTH, WEST, EAST = 30.0, 58.4, -18.4, 18.4


def perimeter():
    out = []
    for x in (-16.5, -13.5, -10.5, -7.5, -4.5, 4.5, 7.5, 10.5, 13.5, 16.5):  # the gate: x -3..3
        out.append(prop("SandbagWall", x, SOUTH, 180))
    for x in (-16.5, -13.5, -10.5, -7.5, -4.5, -1.5, 1.5, 4.5, 10.5, 13.5, 16.5):  # a gap at x 6..9
        out.append(prop("SandbagWall", x, NORTH))
    for z in (32, 35, 38, 44, 47, 50, 53, 56):  # a gap at z 39.5..42.5
        out.append(prop("SandbagWall", WEST, z, -90))
    for z in (32, 35, 38, 41, 44, 50, 53, 56):  # a gap at z 45.5..48.5
        out.append(prop("SandbagWall", EAST, z, 90))
    return out


# Watchtowers: their platforms (3.6 m up) at these offsets; the front two ramp up from the yard
# (+z), the back one from the south.
TOWER_SW, TOWER_SE, TOWER_N = (-14.5, 34), (14.5, 34), (4, 54.5)


def props():
    camp = [
        prop("Watchtower", *TOWER_SW, 0, name="TowerWest"),
        prop("Watchtower", *TOWER_SE, 0, name="TowerEast"),
        prop("Watchtower", *TOWER_N, 180, name="TowerNorth"),
        prop("Outpost", -8, 49, 90),
        prop("Tent", 10.5, 46.5, -90), prop("Tent", 10.5, 40, -90), prop("Tent", -9, 38),
        prop("Jeep", 6, 35.5, -10), prop("Crate", 6.8, 43.2), prop("Crate", 7.0, 42.0, 30),
        # The dump in the back corner.
        prop("BarrelGroup", 15, 55.3), prop("BarrelGroup", 12.4, 55.6, 40),
        prop("Crate", 15.8, 52.4), prop("Crate", 15.1, 51.4, 20),
        # Drums and crates about the command post.
        prop("BarrelGroup", -14.5, 55.3, 70),
        prop("Barrel", -3.6, 45.2), prop("Barrel", -3.3, 53.1),
        prop("Crate", -15.2, 52.3), prop("Crate", -16.1, 51.5, 20),
    ]
    outside = [
        prop("SandbagNest", -8, 14, 180, name="ForwardNest"),
        # A blast wall screens the gateway from the road.
        prop("SandbagWall", 0, 27, 180, name="BlastWall"),
        prop("Jeep", 9, 12, 75), prop("Jeep", 25.5, 50, 10),
        prop("RockCluster", -27, 44, 30), prop("RockCluster", -31, 22), prop("RockCluster", 28, 38, -20),
        prop("RockCluster", 31, 61, 10), prop("RockCluster", -6, 9.5, 10), prop("RockCluster", -38, 60, 55),
        prop("RockCluster", 42, 22, -35), prop("RockCluster", 22, -18, 15),
        prop("RockCluster", -6, 65, 40), prop("RockCluster", 15, 68, -10),
        prop("BushLow", -22, 18), prop("BushLow", 20, 22), prop("BushLow", -28, 56), prop("BushLow", 24, 66),
        prop("BushLow", -12, 64), prop("BushLow", 8, 66), prop("BushLow", 36, 32), prop("BushLow", -38, 34),
        prop("BushLow", -3, 21), prop("BushLow", 17, 9), prop("BushLow", -16, -15),
        prop("BushLow", -33, 47), prop("BushLow", 33, 12),
    ]
    return perimeter() + camp + outside
