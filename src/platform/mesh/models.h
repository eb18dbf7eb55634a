// mesh/models (private): the meshes the library starts with.
#pragma once

#include "platform/mesh/mesh.h"

#include <vector>

namespace rl::mesh {

// The primitives ("box", "plane", ...) and the composed models ("soldier",
// "tree", "truck", ...), freshly built; the library calls this once.
std::vector<Mesh> builtInMeshes();

} // namespace rl::mesh
