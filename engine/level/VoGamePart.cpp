// Compiled into every program that links the game: the application object
// it makes owns the game and a renderer.
#include "level/VoGame.h"

namespace {

[[maybe_unused]] const bool GameRegistered = (VoRegisterGame(), true);

} // namespace
