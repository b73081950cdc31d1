#include "level/VoGame.h"

#include "entities/VoProperty.h"
#include "level/VoLevel.h"
#include "shell/VoTextServer.h"

VoGame::VoGame()
    : wxTimer(this),
      TextServer(std::make_unique<VoTextServer>()),
      m_level(std::make_unique<VoLevel>())
{
    Level = m_level.get();
}

VoGame::~VoGame() = default;

bool VoGame::Init()
{
    ActCamera = &Camera;
    ModelLod = 1.0f;
    return true;
}

bool VoGame::StartGame()
{
    Start(100, wxTIMER_ONE_SHOT);
    return true;
}

void VoGame::Render()
{
}

bool VoGame::SaveConfig(const wxString&)
{
    return false;
}

void VoGame::FreeFonts()
{
    ActCamera = nullptr;
}
