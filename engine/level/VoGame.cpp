#include "level/VoGame.h"

#include "level/VoLevel.h"
#include "shell/VoTextServer.h"

VoGame::VoGame()
    : TextServer(std::make_unique<VoTextServer>()),
      m_level(std::make_unique<VoLevel>())
{
    Level = m_level.get();
}

VoGame::~VoGame() = default;
