// What the shell asks of the game, handed to the current level, and the
// game's place in the application object.
#include "level/VoGame.h"

#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"
#include "shell/VoEndBound.h"

void VoGame::StopStartup()
{
    Stop();
}

void VoGame::EndAfterFault(int code, const wxChar* step)
{
    Stop();
    Level->EndAfterFault(code, step);
}

void VoGame::SaveRequestedScreenshot()
{
    if (Level && Level->ScreenshotRequest) {
        Level->ScreenshotRequest = 0;
        Level->SaveScreenshot();
    }
}

void VoGame::AskSaveLevel()
{
    Level->AskSaveLevel();
}

void VoGame::RequestExit()
{
    // Before the first level runs, the exit ends the start-up.
    StopStartup();
    if (Level)
        Level->InExit = 1;
}

void VoGame::LeaveLevel()
{
    // Only a level whose scripts started and that was not left since: a
    // level file sets the running flag as it is read, before any of its
    // scripts ran.
    if (!Level || !Level->Running || !Level->ScriptsStarted)
        return;
    const VoEndScriptBound bound;
    Level->ExitLevel();
}

bool VoGame::FrameLoopRunning() const
{
    return Level && Level->FrameInterval != 0;
}

void VoGame::OnKeyDown(wxKeyEvent& event)
{
    Level->OnKeyDown(event);
}

void VoGame::OnKeyUp(wxKeyEvent& event)
{
    Level->OnKeyUp(event);
}

void VoGame::OnMouseLeftDown(wxMouseEvent& event)
{
    Level->OnMouseLeftDown(event);
}

void VoGame::OnMouseLeftUp(wxMouseEvent& event)
{
    Level->OnMouseLeftUp(event);
}

void VoGame::OnMouseDrag(const wxPoint* delta)
{
    Level->OnMouseDrag(delta);
}

void VoGame::OnJoystickEvent(wxJoystickEvent& event)
{
    Level->OnJoystickEvent(event);
}

bool VoGame::PanCamera(int dx, int dy)
{
    if (!ActCamera)
        return false;
    ActCamera->MoveX(dx);
    ActCamera->MoveY(dy);
    return true;
}

void VoGame::SetModelsLod()
{
    Level->SetModelsLod();
}

void VoRegisterGame()
{
    VoRegisterRenderer();
    VoApp::RegisterPart([](VoApp& app) {
        app.Game = std::make_unique<VoGame>();
        TheGameFlow = app.Game.get();
    });
}
