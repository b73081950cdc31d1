// Start-up, per-frame drawing and shutdown of the application object.
#include "shell/VoApp.h"

#include "shell/VoDestroyWatch.h"
#include "shell/VoDisplayErrors.h"
#include "shell/VoDisplayMode.h"
#include "shell/VoFault.h"
#include "shell/VoFrameRenderer.h"
#include "shell/VoFrameWindow.h"
#include "shell/VoGameFlow.h"
#include "shell/VoLog.h"
#include "shell/VoMessageBox.h"
#include "shell/VoRenderWindow.h"
#include "shell/VoSoundSystem.h"
#include "shell/VoStrings.h"

#include <wx/image.h>
#include <wx/intl.h>
#include <wx/joystick.h>
#include <wx/log.h>
#include <wx/snglinst.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <cstdlib>
#include <thread>

namespace {

bool RunStep(VoApp& app, VoApp::StartupStep step)
{
    if (app.StartupStepHook)
        return app.StartupStepHook(step);
    switch (step) {
    case VoApp::StartupStep::InitFrame: return app.InitFrame();
    case VoApp::StartupStep::Init3DEngine: return app.Init3DEngine();
    case VoApp::StartupStep::InitGame: return app.InitGame();
    }
    return false;
}

// A step of the shutdown. A fault code thrown in it is logged as the frame
// loop logs one, naming the operation, and the shutdown goes on with its
// next step: the player's game is still saved, and the program still ends.
template <class Step>
void RunShutdownStep(const wxChar* operation, Step&& step)
{
    try {
        step();
    } catch (int code) {
        VO_LOG(0, VoFatalErrorText(code, operation));
    }
}

// A failed step: logged, shown, and the steps after it are skipped.
void ReportStepFailure(const wxString& text)
{
    VO_LOG(1, text);
    VoMessageBox(text, wxS("Message"));
}

// A fault code thrown in a step: the game ends as the frame loop ends it on
// a fault, the line naming the step, and the steps after it are skipped.
// Without a frame, whose deletion ends the toolkit's loop, the loop ends as
// soon as it runs.
void EndAfterStepFault(VoApp& app, int code, const wxChar* step)
{
    const bool framed = app.Frame != nullptr;
    TheGameFlow->EndAfterFault(code, step);
    if (!framed)
        app.ExitMainLoopSoon();
}

// Steps 13 to 16: the frame, the renderer, the joystick and the game, with
// the game's start (its timer armed and its warm-up draw).
void RunEngineSteps(VoApp& app)
{
    const wxChar* step = wxS("InitFrame");
    try {
        VO_LOG(3, wxS("InitFrame"));
        if (!RunStep(app, VoApp::StartupStep::InitFrame)) {
            ReportStepFailure(wxS("InitFrame Error!"));
            return;
        }
        step = wxS("Init3DEngine");
        VO_LOG(3, wxS("Init3DEngine"));
        if (!RunStep(app, VoApp::StartupStep::Init3DEngine)) {
            ReportStepFailure(wxS("Init3DEngine Error!"));
            return;
        }
        step = wxS("SetCapture");
        if (app.Joystick && app.Joystick->IsOk() && app.Canvas)
            app.Joystick->SetCapture(app.Canvas, 0);

        step = wxS("InitGame");
        VO_LOG(3, wxS("InitGameEngine"));
        if (RunStep(app, VoApp::StartupStep::InitGame)) {
            VO_LOG(3, wxS("InitGameEngine Ok."));
            VO_LOG(3, wxS("StartGame"));
            step = wxS("StartGame");
            TheGameFlow->StartGame();
        } else {
            ReportStepFailure(wxS("InitGameEngine Error!"));
        }
    } catch (int code) {
        EndAfterStepFault(app, code, step);
        return;
    }
    VO_LOG(3, wxS("InitGameEngine end."));
}

// Another instance holds the lock. The refusal goes to the toolkit's error
// log, which writes it to stderr and into the fault log of the instance
// that runs (the settings name its folder and title); then the box. Nothing
// else is created, and later lines are dropped.
void ReportAnotherInstance(VoApp& app)
{
    const wxString text = wxGetTranslation(wxS("Another program instance is already running, aborting."));
    VO_LOG(1, text);
    app.CreateConfig();
    app.LoadConfig(wxS("GameEngine.cnf"));
    app.AppendToFaultLog();
    wxLogError(wxS("%s"), text);
    app.CloseLogs();
    VoMessageBox(text, wxString::Format(wxS("%s Error"), app.GetAppDisplayName()));
}

// The display went away, or refused a request of the game's that the
// toolkit would end the program on: called inside the X library, on the
// thread whose call found it, after the line is on stderr. The
// line goes to the fault log as well, and the game writes "Game.cnf" from
// its state in memory. Nothing here may call the display, GL or a window.
void SaveAfterDisplayLoss(const std::string& line)
{
    if (auto* app = static_cast<VoApp*>(wxApp::GetInstance()))
        app->LogToolkitMessage(wxS("Error"), VoFromUtf8(line));
    if (TheGameFlow)
        TheGameFlow->SavePlayersState();
}

}  // namespace

// The checker made on its own thread; the thread has ended once the check
// is taken over or dropped.
struct VoApp::EarlyInstanceCheck {
    wxString name;
    std::unique_ptr<wxSingleInstanceChecker> checker;
    std::thread thread;
};

void VoApp::EarlyInstanceCheckEnd::operator()(EarlyInstanceCheck* check) const
{
    if (check->thread.joinable())
        check->thread.join();
    delete check;
}

void VoApp::BeginInstanceCheck(const wxString& name)
{
    m_earlyInstanceCheck.reset(new EarlyInstanceCheck);
    EarlyInstanceCheck& check = *m_earlyInstanceCheck;
    check.name = name;
    // The thread works on copies of its own: a string's conversion caches
    // are not shared between threads. The home folder is looked up here:
    // the toolkit's look-up of an environment variable returns a buffer it
    // shares with every thread, and the toolkit reads others as it starts.
    // A fault code leaves no checker: OnInit then makes its own.
    check.thread = std::thread([&check, own = wxString(name.wc_str()), folder = wxString(wxGetHomeDir().wc_str())] {
        try {
            check.checker = std::make_unique<wxSingleInstanceChecker>(own, folder);
        } catch (int code) {
            VoEndAfterThreadFault(code, wxS("VoApp::BeginInstanceCheck"));
        }
    });
}

bool VoApp::Initialize(int& argc, wxChar** argv)
{
    PrepareWindowMessages();
    const bool started = wxGLApp::Initialize(argc, argv);
    if (started)
        CoalesceWindowMessages();
    // A little further into its start the toolkit learns which thread is its
    // main one; from then on a message of the check's thread would wait for
    // an idle main loop (which a running game never has), or be dropped
    // while no log target is in force. Until then it goes to the target in
    // force, as the main thread's messages do: the thread ends here.
    if (m_earlyInstanceCheck && m_earlyInstanceCheck->thread.joinable())
        m_earlyInstanceCheck->thread.join();
    return started;
}

std::unique_ptr<wxSingleInstanceChecker> VoApp::TakeInstanceChecker(const wxString& name)
{
    if (m_earlyInstanceCheck) {
        const auto early = std::move(m_earlyInstanceCheck);
        if (early->thread.joinable())
            early->thread.join();
        if (early->name == name && early->checker)
            return std::move(early->checker);
    }
    return std::make_unique<wxSingleInstanceChecker>(name);
}

bool VoApp::OnInit()
{
    // The early check may still be logging through the target replaced next.
    if (m_earlyInstanceCheck && m_earlyInstanceCheck->thread.joinable())
        m_earlyInstanceCheck->thread.join();
    if (LogToolkitToFaultLog)
        delete wxLog::SetActiveTarget(VoCreateToolkitLog());
    VoEndOnDisplayLoss(SaveAfterDisplayLoss);
    VoTakeDisplayErrors();
    VoWatchDestroys();
    SetDefaults();

    // The instance name is the toolkit's application name: the title of
    // "GameEngine.cnf" has not been read yet.
    m_instanceChecker = TakeInstanceChecker(AppTitle);
    if (m_instanceChecker->IsAnotherRunning()) {
        ReportAnotherInstance(*this);
        return false;
    }

    VoInstallSignalHandlers();
    CreateConfig();
    LoadConfig(wxS("GameEngine.cnf"));
    std::srand(static_cast<unsigned>(wxGetLocalTimeMillis().GetValue() & 0xFFFFFFFF));
    wxInitAllImageHandlers();
    CreateFaultLog();
    ReadDebugSettings();
    if (!PackFileName.empty())
        OpenPack();
    PreInitFrame();

    RunEngineSteps(*this);

    VO_LOG(3, wxS("App Init End"));
    return true;
}

int VoApp::OnExit()
{
    // A window another program destroyed is said before "Game.cnf" is
    // written, whatever ended the game (its close, its own end).
    VoSayWindowDestroyed();
    ShutdownGame();
    // "Game.cnf" is written: a display lost from here on only ends the
    // program, with its line.
    VoEndOnDisplayLoss(nullptr);
    const wxChar* const operation = wxS("OnExit");
    RunShutdownStep(operation, [this] { Renderer.Face()->Shutdown(); });
    DestroyFrame();
    if (FullScreen)
        RunShutdownStep(operation, [] { VoGetDisplayModes().Restore(); });
    ClearFileCache();
    ClosePack();
    CloseLogs();
    m_instanceChecker.reset();
    return 0;
}

void VoApp::OnFatalException()
{
    VoMessageBox(wxS("Fatal Error!"), wxS("Message"));
}

bool VoApp::PreInitFrame()
{
    return true;
}

bool VoApp::InitFrame()
{
    CreateFrame(nullptr, wxID_ANY, AppTitle, wxPoint(StartX, StartY), wxSize(SizeX, SizeY));
    return true;
}

bool VoApp::Init3DEngine()
{
    Renderer.Face()->Init(Canvas, SizeX, SizeY);
    // The renderer starts with an 800 x 600 view, but the canvas has its
    // size already and need not send another size event: a window of any
    // other size would show the scene shifted.
    if (Canvas) {
        const wxSize size = Canvas->GetClientSize();
        if (size.x > 0 && size.y > 0)
            Renderer.Face()->Resize(size.x, size.y);
    }
    return true;
}

bool VoApp::InitGame()
{
    return TheGameFlow->Init();
}

int VoApp::ShutdownGame()
{
    const wxChar* const operation = wxS("ShutdownGame");
    // First, while sound and textures are still there for its listeners.
    RunShutdownStep(operation, [] { TheGameFlow->LeaveLevel(); });
    RunShutdownStep(operation, [this] { Renderer.Face()->DeleteAll(); });
    RunShutdownStep(operation, [this] { SoundSystem->Shutdown(); });
    TheGameFlow->StopStartup();
    // The level's timer may still be armed: should it fire after the exit,
    // its frame loop must end at once rather than run frames without a
    // window that nothing can end.
    TheGameFlow->RequestExit();
    RunShutdownStep(operation, [] { TheGameFlow->SavePlayersState(); });
    RunShutdownStep(operation, [] { TheGameFlow->FreeFonts(); });
    return 0;
}

void VoApp::DestroyFrame()
{
    if (Frame)
        Frame->Destroy();
    Canvas = nullptr;
    Frame = nullptr;
}

bool VoApp::RenderFrame()
{
    // A movie level draws its own frames while rendering is suspended. A
    // window another program destroyed takes no draw.
    if (RenderSuspended || InRender || !Canvas || (Frame && Frame->WindowGone()))
        return true;
    InRender = true;
    // A fault unwinding out of the draw must not leave drawing switched off.
    struct ClearInRender {
        bool& flag;
        ~ClearInRender() { flag = false; }
    } clear{InRender};
    Renderer.Face()->BeginFrame(StartWithEditor != 0);
    TheGameFlow->Render();
    // A requested screenshot is read from the finished frame before it is
    // shown: after the swap the back buffer is undefined, and reading the
    // front buffer gives nothing on some drivers.
    TheGameFlow->SaveRequestedScreenshot();
    Renderer.Face()->SwapBuffers();
    return true;
}
