"""Fuel Depot: start slot 5.

A fenced tank farm on the north side of the road. The gate faces the road, its booth's boom across
the west lane; a filling bay on the forecourt; inside, two rows of three tanks with a lane between
them (where the charges go), the office by the east fence, a watchtower in the north-west corner
over the tanks, and a gap torn in the back fence.
"""
from places import prop

SLOT = 5
NAME = "Fuel Depot"
STATEMENT = "A fenced tank farm by the road: six tanks, an office, a tower."
# On the road's south shoulder facing west, the way out along the road.
PARKING = (-12, -6, -90)

# The wire runs round x -26..26, z 20..60 in 4 m sections.
WEST, EAST, SOUTH, NORTH = -26, 26, 20, 60
GATE = (-4, 0, 4)         # south sections left open: a 12 m gateway
BREACH = (16,)            # north section torn out


def fence():
    out = []
    for x in range(WEST + 2, EAST, 4):
        if x not in GATE:
            out.append(prop("WireFence", x, SOUTH))
        if x not in BREACH:
            out.append(prop("WireFence", x, NORTH, 180))
    for z in range(SOUTH + 2, NORTH, 4):
        out.append(prop("WireFence", WEST, z, 90))
        out.append(prop("WireFence", EAST, z, -90))
    return out


def props():
    tanks = [prop("FuelTank", x, z) for z in (43, 52) for x in (-14, -5, 4)]
    gate = [
        # Outside the wire by the west gatepost; its boom shuts the west lane.
        prop("CheckpointBooth", -6.85, 17.95, name="GateBooth"),
        prop("SandbagNest", 9, 25, 180),
        prop("Barrier", 3.5, 12.5, 8), prop("Barrier", -3.5, 11.5, -6),
    ]
    forecourt = [
        prop("FuelPump", -19, 12.5), prop("FuelPump", -15, 12.5), prop("FuelPump", -11, 12.5),
        prop("Jeep", -15, 9.4, 90, name="FillingJeep"),
        prop("BarrelGroup", -22.5, 14.5, 20), prop("Barrel", -12.8, 18.7), prop("Barrel", -13.5, 18.9),
        prop("WreckCar", 15.5, 5.4, 97),
    ]
    yard = [
        # The office, its door on the yard.
        prop("Outpost", 18, 31, -90),
        prop("Jeep", 21.8, 41, 180), prop("Jeep", 18.6, 41.5, 172),
        prop("Crate", 12.6, 27.2), prop("Crate", 12.9, 26.1, 25), prop("Crate", 12.6, 35.4),
        prop("Watchtower", -21.5, 55, 180, name="Tower"),
        # Drums stacked along the west wire and at the tanks' ends.
        prop("BarrelGroup", -23.2, 28, 0), prop("BarrelGroup", -23.2, 33.5, 60),
        prop("BarrelGroup", 10.2, 55, 30), prop("Barrel", 9.8, 40.6), prop("Barrel", 10.4, 41.2),
        prop("SandbagWall", -13.5, 27, 0), prop("CoverWall", -2, 33),
        prop("Crate", 22.6, 57.4), prop("Crate", 23.3, 56.3, 15),
    ]
    outside = [
        # What tore the back fence.
        prop("WreckCar", 22, 64, 28),
        prop("BushLow", -21, 17), prop("BushLow", 21, 17.2), prop("BushLow", 29, 30),
        prop("BushLow", -29, 44), prop("BushLow", -10, 63),
        prop("Bush", -29.2, 24), prop("Bush", 29.3, 38),
        prop("BroadleafTree", -32, 12), prop("BroadleafTree", 32.5, 14),
        prop("BroadleafTree", -33, 56), prop("PineTree", 33, 62), prop("PineTree", -18, 66),
        prop("RockCluster", 28, -16, 20),
    ]
    return fence() + tanks + gate + forecourt + yard + outside
