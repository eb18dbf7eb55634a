// game/classes: the one explicit list of every component class, engine and game.
#pragma once

namespace rl::game {
// Registers every class once (later calls do nothing). Call before loading scenes.
void registerAllClasses();
} // namespace rl::game
