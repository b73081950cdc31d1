#include "level/VoGame.h"

#include "entities/VoProperty.h"
#include "level/VoLevel.h"
#include "shell/VoTextServer.h"

VoGame::VoGame()
    : TextServer(std::make_unique<VoTextServer>()),
      m_level(std::make_unique<VoLevel>())
{
    Level = m_level.get();
}

VoGame::~VoGame() = default;

// "Game.cnf" is written by the configuration writer of the game; until it is
// part of the game nothing is written.
bool VoGame::SaveConfig(const wxString& fileName)
{
    return false;
}
