// Start-up, per-frame drawing and shutdown of the application object.
#include "shell/VoApp.h"

#include "shell/VoMessageBox.h"

bool VoApp::OnInit()
{
    SetDefaults();
    return true;
}

int VoApp::OnExit()
{
    ClearFileCache();
    ClosePack();
    CloseLogs();
    return 0;
}

void VoApp::OnFatalException()
{
    VoMessageBox(wxS("Fatal Error!"), wxS("Message"));
}

bool VoApp::PreInitFrame() { return true; }
bool VoApp::InitFrame() { return true; }
bool VoApp::Init3DEngine() { return true; }
bool VoApp::InitGame() { return true; }
int VoApp::ShutdownGame() { return 0; }
void VoApp::DestroyFrame() { Canvas = nullptr; Frame = nullptr; }
bool VoApp::RenderFrame() { return true; }
