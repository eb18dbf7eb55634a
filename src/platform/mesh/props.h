// mesh/props (private): the props the game's places are dressed with.
#pragma once

#include "platform/mesh/mesh.h"

#include <vector>

namespace rl::mesh {

// Cover, buildings, vehicles' wrecks and vegetation ("sandbag_wall",
// "house", "bridge", "pine_tree", ...), freshly built; docs/props.md lists
// them with their sizes and slots.
std::vector<Mesh> propMeshes();

} // namespace rl::mesh
