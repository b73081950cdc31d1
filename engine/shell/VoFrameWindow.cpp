#include "shell/VoFrameWindow.h"

#include "shell/VoApp.h"
#include "shell/VoDisplayMode.h"
#include "shell/VoEngineSettingsDlg.h"
#include "shell/VoFault.h"
#include "shell/VoGameFlow.h"
#include "shell/VoLog.h"
#include "shell/VoMessageBox.h"
#include "shell/VoRenderWindow.h"
#include "shell/VoStrings.h"

#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/modalhook.h>

#include <utility>
#include <vector>

namespace {

constexpr int TerminationWatchMs = 100;

// The modal dialogs on screen, innermost last. The frame must not be closed
// under one: a dialog of its own handlers lives on their stack.
class ModalDialogs : public wxModalDialogHook {
public:
    ModalDialogs() { Register(); }
    std::vector<wxDialog*> Open;

protected:
    int Enter(wxDialog* dialog) override
    {
        Open.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override { std::erase(Open, dialog); }
};

ModalDialogs& OpenModalDialogs()
{
    // Never destroyed: the toolkit's hook list may outlive static objects.
    static ModalDialogs* dialogs = new ModalDialogs;
    return *dialogs;
}

}  // namespace

bool VoModalDialogOnScreen()
{
    return !OpenModalDialogs().Open.empty();
}

wxBEGIN_EVENT_TABLE(VoFrameWindow, wxFrame)
    EVT_CLOSE(VoFrameWindow::OnClose)
    EVT_WINDOW_DESTROY(VoFrameWindow::OnDestroy)
    EVT_MENU(VoMenuEngineSettings, VoFrameWindow::OnEngineSettings)
    EVT_MENU(VoMenuSaveGame, VoFrameWindow::OnSaveGame)
    EVT_KEY_DOWN(VoFrameWindow::OnKeyDown)
wxEND_EVENT_TABLE()

VoFrameWindow::VoFrameWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& position, const wxSize& size, long style)
    : wxFrame(parent, id, title, position, size, style, wxS("frame")),
      m_terminationWatch(this),
      m_closeWatch(*this, [this] { OnCloseAsked(); }),
      m_destroyWatch(*this)
{
    OpenModalDialogs();
    Bind(wxEVT_TIMER, &VoFrameWindow::OnTerminationWatch, this, m_terminationWatch.GetId());
    m_terminationWatch.Start(TerminationWatchMs);
}

VoFrameWindow::~VoFrameWindow()
{
    m_terminationWatch.Stop();
    SetCursor(wxNullCursor);
    VoApp& app = wxGetApp();
    if (app.Frame == this)
        app.Frame = nullptr;
}

void VoFrameWindow::OnClose(wxCloseEvent& event)
{
    m_closeAsked = m_closeWaited = false;
    if (VoGameFlow* game = TheGameFlow)
        game->RequestExit();
    event.Skip();
}

void VoFrameWindow::OnDestroy(wxWindowDestroyEvent& event)
{
    event.Skip();
}

void VoFrameWindow::OnKeyDown(wxKeyEvent& event)
{
    event.Skip();
}

void VoFrameWindow::OnEngineSettings(wxCommandEvent& event)
{
    VoApp& app = wxGetApp();
    VoEngineSettingsDlg dialog(this, VoEngineSettingsDlg::DialogId, wxGetTranslation(wxS("E")),
                               wxPoint(0, 0), wxSize(400, 300),
                               wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog.CopyFrom(app);
    if (dialog.ShowModal() == wxID_OK)
        dialog.CopyTo(app);
    event.Skip();
}

void VoFrameWindow::OnSaveGame(wxCommandEvent& event)
{
    VoGameFlow& game = *TheGameFlow;
    game.SavePlayersState();
    game.AskSaveLevel();
    event.Skip();
}

void VoFrameWindow::OnTerminationWatch(wxTimerEvent&)
{
    CheckTerminationRequest();
}

// The player asked for the end: the level stops at once (a start-up under
// a box starts no level after it), whether or not the toolkit goes on to
// close the frame. While a modal box or dialog holds the input it does
// not, and the watch closes it instead.
void VoFrameWindow::OnCloseAsked()
{
    m_closeAsked = true;
    if (VoGameFlow* game = TheGameFlow)
        game->RequestExit();
}

// The window is gone from the display: the game ends as on a close that
// the toolkit passed over, with one line that says why, and nothing may
// wait for the player any more (no box opens, and one on screen ends as if
// cancelled).
void VoFrameWindow::OnWindowGone()
{
    VoSayWindowDestroyed();
    VoRequestEndWithoutSignal();
    OnCloseAsked();
}

// A close the toolkit did not take: it is still waiting on the second tick
// of the watch that sees it (the toolkit takes one it does not pass over
// in the dispatch that read it).
bool VoFrameWindow::CloseAskedAndPassedOver()
{
    if (!m_closeAsked)
        return false;
    return std::exchange(m_closeWaited, true);
}

void VoFrameWindow::CheckTerminationRequest()
{
    if (WindowGone() && !std::exchange(m_goneTaken, true))
        OnWindowGone();
    const bool closePassedOver = CloseAskedAndPassedOver();
    if (!VoFaultRequested() && !VoCloseRequested() && !m_closeAfterFault && !m_closeAsked)
        return;
    // A box or dialog on screen is ended first, as if cancelled: the code
    // that showed it goes on, and a frame loop under it reaches its next
    // frame. The request is acted on at a later tick.
    const std::vector<wxDialog*>& modal = OpenModalDialogs().Open;
    if (!modal.empty()) {
        wxDialog* innermost = modal.back();
        if (innermost->IsModal())
            innermost->EndModal(wxID_CANCEL);
        return;
    }
    // SIGINT and SIGHUP: a close request of the window; a fault caught in
    // a handler, and a close the toolkit passed over, close it the same way.
    const bool faulted = std::exchange(m_closeAfterFault, false);
    if (VoTakeCloseRequest() || faulted || closePassedOver) {
        Close(true);
        return;
    }
    // SIGTERM, a sent fault signal or another thread's fault: a running
    // frame loop takes the request itself, as the fault code; without one
    // the frame is closed here.
    const VoGameFlow* game = TheGameFlow;
    if (game && game->FrameLoopRunning())
        return;
    bool logged = false;
    const std::optional<int> code = VoTakeFaultRequest(&logged);
    if (!code)
        return;
    if (!logged)
        VO_LOG(0, VoFatalErrorText(*code, wxS("CheckTerminationRequest")));
    m_terminationWatch.Stop();
    Close(true);
}

VoRenderWindow* VoApp::CreateFrame(wxWindow* /*parent*/, wxWindowID id, const wxString& title,
                                   const wxPoint& position, const wxSize& size)
{
    // Double-buffered RGBA, 16-bit colour and depth, four aux buffers and a
    // 16-bit-per-channel accumulation buffer; without aux and accumulation
    // buffers where the display has none.
    static const int requested[] = {
        WX_GL_DOUBLEBUFFER, WX_GL_RGBA, WX_GL_BUFFER_SIZE, 16, WX_GL_DEPTH_SIZE, 16,
        WX_GL_AUX_BUFFERS, 4, WX_GL_MIN_ACCUM_RED, 16, WX_GL_MIN_ACCUM_GREEN, 16,
        WX_GL_MIN_ACCUM_BLUE, 16, WX_GL_MIN_ACCUM_ALPHA, 16, 0};
    static const int fallback[] = {
        WX_GL_DOUBLEBUFFER, WX_GL_RGBA, WX_GL_BUFFER_SIZE, 16, WX_GL_DEPTH_SIZE, 16, 0};
    const int* attributes = wxGLCanvas::IsDisplaySupported(requested) ? requested : fallback;

    Frame = new VoFrameWindow(nullptr, id, title, position, size, 0);
    Canvas = new VoRenderWindow(Frame, VoRenderWindow::CanvasId, wxPoint(0, 0), size, attributes);
    Frame->SetCursor(wxCursor(wxCURSOR_BLANK));
    Canvas->SetSize(-1, -1, size.x, size.y, wxSIZE_AUTO);

    if (FullScreen) {
        if (VoSwitchDisplayMode(VoGetDisplayModes(), SizeX, SizeY) == VoFullScreenSwitch::NoDepth)
            VoMessageBox(wxS("The Fullscreen Mode Is Not Supported By\nYour Video Card."),
                         wxS("Message"));
        else
            Frame->ShowFullScreen(true, wxFULLSCREEN_ALL);
    }
    Frame->Show();
    return Canvas;
}

wxMenuBar* VoApp::CreateMenuBar()
{
    auto* file = new wxMenu;
    file->Append(VoMenuAbout, wxS("About"), wxString());
    file->Append(VoMenuQuit, wxS("Quit"), wxString());
    auto* settings = new wxMenu;
    settings->Append(VoMenuEngineSettings, wxS("Engine Settings"), wxString());
    settings->Append(VoMenuSaveGame, wxS("Save Game"), wxString());
    auto* bar = new wxMenuBar;
    bar->Append(file, wxS("File"));
    bar->Append(settings, wxS("Settings"));
    return bar;
}
