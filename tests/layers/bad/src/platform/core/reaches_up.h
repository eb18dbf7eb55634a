// Fixture for the layer check: core reaching up into scene and into the game.
#pragma once
#include "mission/game_manager.h"
#include "platform/scene/scene_manager.h"
