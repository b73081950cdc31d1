#include "level/VoGame.h"

#include "level/VoLevel.h"

VoGame::VoGame()
    : m_level(std::make_unique<VoLevel>())
{
    Level = m_level.get();
}

VoGame::~VoGame() = default;
