/*
 * Builds, cleans up and sets the defaults of the application object, and provides the free logging
 * helpers. Makers registered through RegisterPart are kept in one list and run by each VoApp
 * constructor in registration order, before SetDefaults. Each helper reaches the object through
 * wxApp::GetInstance and skips it when there is none.
 */
#include "shell/VoApp.h"

#include "shell/VoLog.h"
#include "shell/VoLogFile.h"
#include "shell/VoSoundSystem.h"

#include <wx/fileconf.h>
#include <wx/joystick.h>
#include <wx/snglinst.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <cstdio>
#include <vector>

wxIMPLEMENT_APP_NO_MAIN(VoApp);

namespace {

// The list is a function-local static, so a maker registered during another file's static
// initialization finds it already constructed.
std::vector<VoApp::PartMaker>& PartMakers()
{
    static std::vector<VoApp::PartMaker> makers;
    return makers;
}

} // namespace

void VoApp::RegisterPart(PartMaker make)
{
    std::vector<PartMaker>& makers = PartMakers();
    // Null makers and makers already in the list are ignored, so registering one twice still makes
    // its part only once.
    if (make && std::find(makers.begin(), makers.end(), make) == makers.end())
        makers.push_back(make);
}

VoApp::VoApp()
    : SoundSystem(std::make_unique<VoSoundSystem>()),
      Joystick(std::make_unique<wxJoystick>(wxJOYSTICK1))
{
    for (PartMaker make : PartMakers())
        make(*this);
    SetDefaults();
}

VoApp::~VoApp()
{
    // The sound loader reads the file cache and the pack: it must be gone
    // before either is (CleanUp stopped it already when the toolkit ran).
    if (SoundSystem)
        SoundSystem->StopLoader();
    ClearFileCache();
    ClosePack();
}

void VoApp::CleanUp()
{
    if (SoundSystem)
        SoundSystem->StopLoader();
    // The loader is stopped before the base class cleans up, for the reason the destructor gives.
    wxGLApp::CleanUp();
}

void VoApp::SetDefaults()
{
    CacheAnims = false;
    RenderMask = false;
    RenderMaskMoving = true;
    RenderMaskStatic = true;
    EnableTraceScriptDebug = false;
    AssertToFile = false;
    ResizeFrom800 = false;
    AssertOnMissingMask = false;
    FinalVersion = false;
    LogInRelease = 0;
    LogInDebug = 1;
    StartX = 0;
    StartY = 0;
    SizeX = 800;
    SizeY = 600;
    StartWithEditor = 0;
    FullScreen = 0;
    AppVersion = 1.0f;
    AppTitle = GetAppName();
    Frame = nullptr;
    Canvas = nullptr;
}

void VoLog(int level, const wxString& text, const char* sourceFile, int line)
{
    if (VoApp* app = static_cast<VoApp*>(wxApp::GetInstance()))
        app->Log(level, text, sourceFile, line);
}

void VoLogError(const wxString& text)
{
    if (VoApp* app = static_cast<VoApp*>(wxApp::GetInstance()))
        app->LogError(text);
}

void VoTellPlayer(const wxString& text, const wxString& kind)
{
    // The text always reaches standard error and is flushed at once, even with no application
    // object. With one, it also goes to the fault log as a toolkit message of `kind`.
    std::fprintf(stderr, "%s\n", text.utf8_str().data());
    std::fflush(stderr);
    if (VoApp* app = static_cast<VoApp*>(wxApp::GetInstance()))
        app->LogToolkitMessage(kind, text);
}

void VoTellPlayerOnce(const wxString& text)
{
    VoApp* app = static_cast<VoApp*>(wxApp::GetInstance());
    // With no application object every call prints; otherwise FirstTimeSaid lets only the first
    // call with this text through.
    if (!app || app->FirstTimeSaid(text))
        VoTellPlayer(text);
}
