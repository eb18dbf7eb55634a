// Fixture for the layer check: game code naming a third-party header.
#pragma once
#include <btBulletDynamicsCommon.h>
