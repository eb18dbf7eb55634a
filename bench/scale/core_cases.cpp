// Scale cases for the core paths.
#include "bench/scale/scale.h"

namespace rl::bench {

void addCoreCases(std::vector<ScaleCase>& out) { (void)out; }

} // namespace rl::bench
