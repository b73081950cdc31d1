#include "level/VoGame.h"

#include "entities/VoEntity.h"
#include "entities/VoProperty.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"
#include "shell/VoLog.h"
#include "shell/VoTextServer.h"

#include <array>

namespace {

constexpr std::array<int32_t, VoGame::GamePadCount> DefaultGamePadKeys{
    100, 113, 119, 112, 27, 13, 346, 347, 348, 349};

} // namespace

VoGame::VoGame()
    : wxTimer(this),
      m_level(std::make_unique<VoLevel>())
{
    Level = m_level.get();
}

VoGame::~VoGame()
{
    delete LoadingScreenEntity;
    LoadingScreenEntity = nullptr;
}

void VoGame::ResetGamePads()
{
    GamePadNames.clear();
    GamePadExtra.clear();
    GamePadKeys.clear();
    for (int i = 0; i < GamePadCount; ++i) {
        GamePadNames.push_back(wxString::Format(wxS("GamePad%02d"), i + 1));
        GamePadExtra.push_back(0);
        GamePadKeys.push_back(DefaultGamePadKeys[i]);
    }
}

// Widens the dead zone until the stick's resting position lies inside it,
// at the latest until it reaches the axis maximum. The centre is the middle
// of the axis range (the axes run from negative to positive values).
void VoGame::CalibrateDeadZone()
{
    VoJoystickState state;
    if (!Level->ReadJoystick || !Level->ReadJoystick(state))
        return;
    const int32_t centreX = int32_t((int64_t(state.XMin) + state.XMax) / 2);
    const int32_t centreY = int32_t((int64_t(state.YMin) + state.YMax) / 2);
    bool outside = false;
    do {
        if (!Level->ReadJoystick(state))
            return;
        DeadZoneX += 100;
        DeadZoneY += 100;
        outside = state.X < centreX - DeadZoneX || state.X > centreX + DeadZoneX ||
                  state.Y < centreY - DeadZoneY || state.Y > centreY + DeadZoneY;
    } while (outside && DeadZoneX < state.XMax && DeadZoneY < state.YMax);
}

bool VoGame::Init()
{
    m_configLoaded = false;
    DeadZoneX = DeadZoneY = 1200;
    ActCamera = &Camera;
    GameTransparency = 0.5f;
    SpareFloat = 40.0f;
    LoadingScreenEntity = nullptr;
    Difficulty = 0;
    StartStage = 0;
    CurrentFont = 0;
    FadeAlpha = 1.0f;
    FadeActive = 1;
    GameTransparencyFadeTime = 500;
    MusicVolume = 128;
    EffectVolume = 255;
    ModelLod = 1.0f;

    ResetGamePads();
    CalibrateDeadZone();

    VO_LOG(3, wxS("Load Game.cnf"));
    LoadConfigFile(wxS("Game.cnf"));
    VO_LOG(3, wxS("TextServer.Init()"));
    TextServer->Init();
    VO_LOG(3, wxS("FontServer.Init()"));
    std::vector<float> fontScale;
    if (auto it = GameProperties.find(wxS("FontScale")); it != GameProperties.end()) {
        for (unsigned i = 0; i < it->second->GetCount(); ++i)
            fontScale.push_back(float(it->second->GetFloat(int(i))));
    }
    VoLoadFontList(Fonts, fontScale, *wxGetApp().Renderer);
    m_configLoaded = true;
    VO_LOG(3, wxS("GameInit End"));
    return true;
}

bool VoGame::StartGame()
{
    Start(100, wxTIMER_ONE_SHOT);
    // While the timer runs, the driver gets ready to draw images the way
    // the loading screen's entity (of a new entity's render mode) is drawn:
    // most of the first frame's time otherwise.
    wxGetApp().Renderer->PrepareImageDrawing(VoEntity::NewRenderMode);
    return true;
}

void VoGame::FreeFonts()
{
    ActCamera = nullptr;
    RenderList.clear();
    // The start-up's loading screen is left when the start-up ended before
    // the first level was read, which otherwise deletes it.
    Level->DeleteLoadingScreen(LoadingScreenEntity);
    Level->NewLevel();
    Fonts.clear();
    // The exit has saved the player's state; what is left of it in memory
    // is written no more.
    m_configLoaded = false;
}
