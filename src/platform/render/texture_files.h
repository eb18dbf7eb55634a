// render (private): the rule shared by the material file check and the texture loader.
#pragma once

#include <string_view>

namespace rl::render {

// True if `name` is a relative path that stays inside the texture folder (no "..", no root, no "\\").
bool isInsideTextureFolder(std::string_view name);

} // namespace rl::render
