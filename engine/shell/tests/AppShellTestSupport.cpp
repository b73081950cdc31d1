#include "AppShellTestSupport.h"

#include "shell/VoFrameWindow.h"
#include "shell/VoGameFlow.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <chrono>

void ClickButton(wxWindow& dialog, int buttonId)
{
    wxWindow* button = dialog.FindWindow(buttonId);
    if (!button)
        return;
    wxCommandEvent click(wxEVT_BUTTON, buttonId);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

void PumpEvents(int milliseconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        if (milliseconds > 0)
            wxMilliSleep(5);
    } while (std::chrono::steady_clock::now() < until);
}

bool PumpEventsUntil(const std::function<bool()>& done, int limitMilliseconds)
{
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMilliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        PumpEvents(5);
    }
    return true;
}

void DestroyFrameNow(VoApp& app)
{
    app.DestroyFrame();
    PumpEvents();
}

AppStateGuard::AppStateGuard()
    : m_app(wxGetApp()),
      m_startX(m_app.StartX),
      m_startY(m_app.StartY),
      m_sizeX(m_app.SizeX),
      m_sizeY(m_app.SizeY),
      m_fullScreen(m_app.FullScreen),
      m_editor(m_app.StartWithEditor),
      m_logLevel(m_app.LogInRelease),
      m_version(m_app.AppVersion),
      m_title(m_app.AppTitle),
      m_appName(m_app.GetAppName())
{
}

AppStateGuard::~AppStateGuard()
{
    DestroyFrameNow(m_app);
    // The start-up timer of the game, when the test program has one.
    if (VoGameFlow* game = m_app.Game.Face())
        game->StopStartup();
    m_app.StartupStepHook = nullptr;
    m_app.StartX = m_startX;
    m_app.StartY = m_startY;
    m_app.SizeX = m_sizeX;
    m_app.SizeY = m_sizeY;
    m_app.FullScreen = m_fullScreen;
    m_app.StartWithEditor = m_editor;
    m_app.LogInRelease = m_logLevel;
    m_app.AppVersion = m_version;
    m_app.AppTitle = m_title;
    m_app.SetAppName(m_appName);
}
