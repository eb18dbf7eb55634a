"""Village: start slot 1.

A main street runs north from the road between two rows of houses to a small
square closed by two more. Sandbags block the street's mouth; rail fences and
back gardens line the houses; a jeep stands on the square by the ammunition.
The houses' upper floors are at 3.1 m: a guard at a window there stands
[x, z, yaw, 3.1].
"""
from places import prop

SLOT = 1
NAME = "Village"
STATEMENT = "A hill village: six houses on a street, a square, a road block."
PARKING = (-12, -3, 90)

# Houses as (dx, dz, yaw). The west row faces east onto the street, the east
# row west; the square's pair faces south. Each stair climbs from the street
# (or the square's alleys) to the upper door.
HOUSES = [(-14, 24, 90), (-14, 42, 90), (14, 22, -90), (14, 40, -90), (-9, 61, 180), (9, 61, 180)]


def rail(x0, z0, x1, z1, gaps=()):
    """Rail fence sections (3 m each) from (x0, z0) to (x1, z1) along x or z, skipping section indices in gaps."""
    along_z = x0 == x1
    length = abs((z1 - z0) if along_z else (x1 - x0))
    n = int(round(length / 3.0))
    step = (1 if (z1 > z0 if along_z else x1 > x0) else -1) * 3.0
    out = []
    for i in range(n):
        if i in gaps:
            continue
        c = (z0 if along_z else x0) + step * (i + 0.5)
        out.append(prop("Fence", x0, c, 90) if along_z else prop("Fence", c, z0, 0))
    return out


def props():
    out = [prop("House", x, z, yaw) for x, z, yaw in HOUSES]
    # The road block at the street's mouth: walls either side of a lane the truck passes, a nest on the east.
    out += [prop("SandbagWall", -6.5, 10), prop("SandbagWall", -9.6, 10.8, 28), prop("SandbagWall", 5.8, 10),
            prop("SandbagNest", 9.4, 10.4, 180), prop("Crate", -12.5, 9.5, 15), prop("Barrel", 12.8, 9.2),
            prop("Barrel", 13.3, 8.5)]
    # Front gardens between the houses, fenced from the street.
    out += rail(-10.5, 29.0, -10.5, 35.0) + rail(10.5, 29.5, 10.5, 35.5)
    out += [prop("BroadleafTree", -15.0, 32.0), prop("Bush", -12.6, 30.2, 30), prop("BushLow", -16.8, 34.6),
            prop("BroadleafTree", 15.5, 32.5), prop("Bush", 12.6, 34.0, 75), prop("BushLow", 17.0, 30.4, 20)]
    # Back gardens: a rail fence behind each row, with a gap for the lane out to the fields.
    out += rail(-25, 16, -25, 49, gaps=(5,)) + rail(25, 15, 25, 48, gaps=(5,))
    out += [prop("BroadleafTree", -21.5, 20.5), prop("BroadleafTree", -21.8, 46.0), prop("Bush", -21.5, 28.0),
            prop("BushLow", -21.8, 37.5, 60), prop("BroadleafTree", 21.6, 18.0), prop("BroadleafTree", 21.5, 44.5),
            prop("Bush", 21.5, 30.5, 120), prop("BushLow", 21.8, 37.0),
            prop("PineTree", -31.0, 26.0), prop("PineTree", -33.0, 41.0), prop("PineTree", 31.5, 33.0),
            prop("Bush", -30.0, 50.0), prop("BushLow", 30.5, 50.5)]
    # The square: a shade tree, the jeep, an ammunition stack by the west house, a low wall to sit on.
    out += [prop("BroadleafTree", -5.5, 53.0), prop("BushLow", -3.5, 55.2, 10), prop("Bush", 3.0, 55.6),
            prop("Jeep", 6.0, 52.5, 200, name="Jeep"),
            prop("Crate", -11.0, 49.5), prop("Crate", -11.0, 50.6, 8), prop("Crate", -12.1, 50.0, 40),
            prop("BarrelGroup", -11.2, 53.5, 30), prop("CoverWall", 11.5, 50.5, 90)]
    # Beside the entrance and along the road: a hedge, a wreck pushed onto the shoulder.
    out += [prop("BroadleafTree", -18.5, 11.5), prop("Bush", -15.0, 12.5, 45), prop("BushLow", 16.5, 12.0),
            prop("Bush", 20.0, 14.0), prop("WreckCar", 27.0, 5.6, 84), prop("BushLow", -12.0, -11.0),
            prop("Bush", 15.0, -12.0, 20)]
    return out
