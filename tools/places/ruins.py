"""Ruins: start slot 4.

A town broken down to its walls. A street runs north from the road between ruins into the old square,
a courtyard closed by a ruin on each side and two houses that still stand (the east one's upper
windows look down the street, the west one's over the square). Trees grow up through the shells;
rubble and rock lie where walls came down. West of the street a house's cellar has caved in: a drop
the player does not climb out of. The far ruins round the town's edge give the hunters their cover.
"""
from places import prop, mound

SLOT = 4
NAME = "Ruins"
STATEMENT = "A ruined town: a street of broken walls, the old square, two houses."
# On the eastbound lane west of the start, facing east along the road.
PARKING = (-22, -2.2, 90)

# Between the terrain's flat-ground rings of 20 and 45 m, off their sample bearings.
CELLAR = (-26.6, 17.8)
PIT = (-6, 47)           # the decoy's drop, against a broken wall on the square's north-west side


def shape(dx, dz):
    return mound(*CELLAR, 4.0, 7.0, -4.5)(dx, dz)


def props():
    p = []
    # The street: ruins either side of it from the road to the square. It stays open down its
    # middle, so a soldier in the square runs straight at the road.
    p += [prop("Ruin", -12, 14, 90), prop("Ruin", -14, 27, 90), prop("Ruin", 11, 14, -90)]
    p.append(prop("House", 14, 29, -90, name="StreetHouse"))  # front door on the street, stair up its north side
    # The square.
    p.append(prop("House", -16, 42, 90, name="SquareHouse"))  # front door on the square, stair up its south side
    p += [prop("Ruin", 0, 56, 180), prop("Ruin", 15, 45, -90)]
    # The town's edge.
    p += [prop("Ruin", -24, 59, 160), prop("Ruin", 24, 60, 195), prop("Ruin", 35, 40, -100), prop("Ruin", -35, 40, 75)]

    # Trees grown up through the shells and over the square.
    p += [prop("BroadleafTree", 1.8, 57.6), prop("BroadleafTree", 12.5, 12.2), prop("BroadleafTree", -24.5, 59.8),
          prop("BroadleafTree", 35.5, 41), prop("BroadleafTree", 7.5, 52), prop("BroadleafTree", -9, 55)]
    # The pit's broken wall and the square's cover: wall stubs, a burnt car, drums, crates.
    p.append(prop("CoverWall", PIT[0], PIT[1] + 3.5, 0, name="BrokenWall"))
    p += [prop("CoverWall", -3.5, 39.5, 15), prop("CoverWall", 4, 40.5, -20),
          prop("Barrel", 3.5, 50.5), prop("Barrel", 4.2, 50.9), prop("Crate", 9.2, 40.5, 20), prop("Crate", 9.4, 39.4)]
    # Rubble where walls came down, and cover by the road within a few steps of the start.
    p += [prop("RockCluster", -7.5, 7.5, 20), prop("RockCluster", 5.2, 20.8, 75), prop("RockCluster", -20, 36, 40),
          prop("RockCluster", 26, 46, 110), prop("CoverWall", 4.5, 8.5, 10)]
    # The caved-in cellar: the stubs of its walls round the rim.
    p += [prop("CoverWall", CELLAR[0] + 8.5, CELLAR[1] + 1, 90), prop("CoverWall", CELLAR[0] - 1, CELLAR[1] + 8.5, 0),
          prop("CoverWall", CELLAR[0] - 6.2, CELLAR[1] - 6.2, -45)]
    # What the street's people left: a car against the wall, drums, crates, a garden's fence.
    p += [prop("WreckCar", 5.5, 16, 5), prop("BarrelGroup", -7.5, 20.5), prop("Crate", -6, 11, 30),
          prop("Fence", 22, 30, 90), prop("Fence", 22.2, 33.1, 84), prop("RockCluster", -19.5, 6, 150),
          prop("RockCluster", 20.5, 22, 10)]
    p += [prop("BroadleafTree", -14.5, 28), prop("BroadleafTree", 15.5, 46.5)]
    # Wrecks by the road.
    p += [prop("WreckCar", -32, -8, 80), prop("WreckCar", 27, 7.5, 100), prop("Jeep", 44, -9, 60)]
    # Scrub at the feet of the walls.
    p += [prop("BushLow", -7, 19), prop("Bush", 7.5, 26), prop("BushLow", -9.5, 33), prop("Bush", 10, 50),
          prop("BushLow", -15, 50), prop("Bush", 20, 38), prop("BushLow", -30, 48), prop("Bush", 30, 52),
          prop("BushLow", 16, -10), prop("Bush", -14, -11)]
    return p
