// Scale cases for the physics paths.
#include "bench/scale/scale.h"

namespace rl::bench {

void addPhysicsCases(std::vector<ScaleCase>& out) { (void)out; }

} // namespace rl::bench
