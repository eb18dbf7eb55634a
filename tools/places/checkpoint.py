"""Road Checkpoint: start slot 3.

The checkpoint stands on the road east of the start: the booth on the north verge with its boom
shutting the westbound lane, jersey barriers splitting the road into a closed inspection lane and an
open eastbound one (the truck's), staggered blocks on both approaches, sandbag nests either side.
Behind it, north, the guards' yard: a watchtower over the road, the outpost building, two tents and a
wire fence. West of the start the ground is a gravel workings: a spoil heap, the sniper's rise, on
the rim of a pit that drops five metres.
"""
from places import prop, mound

SLOT = 3
NAME = "Road Checkpoint"
STATEMENT = "A road checkpoint: a booth and boom, a tower, the guards' yard."
# On the eastbound lane west of the start, facing east: open road both ways.
PARKING = (-16, -2.2, 90)

# Both stand between the terrain's flat-ground rings of 20 and 45 m, off their sample bearings.
RISE = (-17.78, 26.61)   # the spoil heap: the sniper's vantage over the checkpoint and the yard
PIT = (-6.24, 31.39)     # the gravel pit beside it: a drop with walls too steep to climb

BOOTH = (34, 8.2)        # the booth's boom post stands 1.25 m east of it, the arm reaching to z 1.5
TOWER = (24, 25)         # the watchtower: platform at its origin, ramp running north into the yard


def shape(dx, dz):
    return mound(*RISE, 2.0, 10.0, 2.5)(dx, dz) + mound(*PIT, 4.0, 7.0, -5.0)(dx, dz)


def props():
    p = []
    # The checkpoint proper.
    p.append(prop("CheckpointBooth", *BOOTH, 90, name="Booth"))
    # The median: the westbound lane behind it is the inspection lane, shut by the boom.
    p += [prop("Barrier", x, 1.0) for x in (38.5, 41.5, 44.5, 29.5)]
    # The eastbound lane's outer edge, on the south verge.
    p += [prop("Barrier", x, -5.5) for x in (27, 33, 39, 45)]
    # Staggered blocks across each lane on both approaches: a driver slows and weaves.
    p += [prop("Barrier", 14, -4.0, 90), prop("Barrier", 21, 4.0, 90),
          prop("Barrier", 55, 4.0, 90), prop("Barrier", 62, -4.0, 90)]
    p.append(prop("WreckCar", 43, 3.0, 95, name="StoppedCar"))  # a burnt car stopped at the boom
    # Sandbag nests: one watching the western approach, one across the road watching it from the south.
    p.append(prop("SandbagNest", 27, 11, -90, name="NestWest"))
    p.append(prop("SandbagNest", 42, -13, 0, name="NestSouth"))
    p.append(prop("SandbagWall", 38.5, -13.2, 0))
    # Spare barriers and a crate by the verge: cover a few steps from the start.
    p += [prop("Barrier", 6.5, 10.5, 20), prop("Barrier", 9.2, 11.6, 35), prop("Crate", -4, 9.5, 10)]

    # The guards' yard behind the checkpoint.
    p.append(prop("Watchtower", *TOWER, 0, name="Watchtower"))
    p.append(prop("Outpost", 28, 42, 180, name="Outpost"))  # door south, onto the yard
    p += [prop("Tent", 12, 40, 90), prop("Tent", 44, 40, -90)]
    p.append(prop("Jeep", 42, 20, -30, name="Jeep"))
    p += [prop("Crate", 35, 37), prop("Crate", 35.9, 37.7, 25), prop("Crate", 34.8, 38.1, 5),
          prop("BarrelGroup", 19.5, 46), prop("Barrel", 45.5, 34.5), prop("Barrel", 46.2, 35.1)]
    p += [prop("SandbagWall", 33, 24, 0), prop("CoverWall", 16, 30, 70), prop("BarrelGroup", 45, 46),
          prop("Barrel", 45.5, 23.8), prop("Barrel", 46.1, 24.4)]
    # The wire round the yard's back and east side.
    p += [prop("WireFence", 12.05 + 4.1 * k, 52, 0) for k in range(10)]
    p += [prop("WireFence", 51, 49.95 - 4.1 * k, 90) for k in range(6)]

    # Wrecks pushed off the road.
    p += [prop("WreckCar", -26, -8.5, 78), prop("WreckCar", 18, -17, 30), prop("WreckCar", 62, 9, 100)]

    # The gravel workings: a rock on the spoil heap's crest (the sniper's cover, facing the checkpoint),
    # one at its foot, and a rail fence along the pit's near rim.
    p += [prop("RockCluster", RISE[0] + 1.0, RISE[1] - 0.2, 95, scale=[0.7, 0.8, 0.7]),
          prop("RockCluster", -31, 31, 30)]
    p += [prop("Fence", PIT[0] + 8.6 * c, PIT[1] + 8.6 * s, yaw) for c, s, yaw in
          ((0.0, -1.0, 0), (0.5, -0.866, -30), (0.866, -0.5, -60))]

    # Growth: scrub on the verges, trees behind the yard and round the workings.
    p += [prop("BushLow", -10, 11), prop("BushLow", 2, 14, 40), prop("Bush", 12, -11), prop("BushLow", 50, -12),
          prop("Bush", 6, 46), prop("Bush", 56, 28), prop("BushLow", -16, 40), prop("Bush", -30, 14),
          prop("Bush", RISE[0] - 1.2, RISE[1] + 1.3)]
    p += [prop("BroadleafTree", 22, 58), prop("BroadleafTree", 40, 57), prop("PineTree", 56, 38),
          prop("PineTree", -24, 44), prop("PineTree", -34, 22), prop("BroadleafTree", 2, 52),
          prop("PineTree", -6, -22), prop("BroadleafTree", 30, -24)]
    return p
