#include "shell/VoRenderWindow.h"

#include "shell/VoApp.h"
#include "shell/VoFrameRenderer.h"
#include "shell/VoFrameWindow.h"
#include "shell/VoGameFlow.h"

#include <wx/dcclient.h>
#include <wx/joystick.h>

#include <cmath>

namespace {

// The pointer warp's skip flag, with where the warp sends the pointer: set
// just before the canvas warps the pointer itself, so that the motion event
// the warp causes, the one at that point, is ignored. Other motions still
// count: those that come first (the pointer moved on before the warp took
// effect) and those that come in its place (the toolkit hands on only the
// last of a run of motions, which may have begun with the warp's).
struct WarpMotion {
    bool awaited = false;
    // In canvas pixels, and in pixels of the screen's root window.
    wxPoint at;
    wxPoint atOnScreen;
};
WarpMotion g_warpMotion;

}  // namespace

bool VoRenderWindow::IsAwaitedWarpMotion(int screenX, int screenY)
{
    return g_warpMotion.awaited && g_warpMotion.atOnScreen == wxPoint(screenX, screenY);
}

wxBEGIN_EVENT_TABLE(VoRenderWindow, wxGLCanvas)
    EVT_CUSTOM(wxEVT_CLOSE_WINDOW, wxID_ANY, VoRenderWindow::PassOn)
    EVT_SIZE(VoRenderWindow::OnSize)
    EVT_MOTION(VoRenderWindow::OnMouseMotion)
    EVT_LEFT_DOWN(VoRenderWindow::OnLeftDown)
    EVT_LEFT_UP(VoRenderWindow::OnLeftUp)
    EVT_LEFT_DCLICK(VoRenderWindow::PassOnMouse)
    EVT_MIDDLE_DOWN(VoRenderWindow::OnMiddleDown)
    EVT_MIDDLE_UP(VoRenderWindow::OnMiddleUp)
    EVT_MIDDLE_DCLICK(VoRenderWindow::PassOnMouse)
    EVT_RIGHT_DOWN(VoRenderWindow::PassOnMouse)
    EVT_RIGHT_UP(VoRenderWindow::PassOnMouse)
    EVT_RIGHT_DCLICK(VoRenderWindow::PassOnMouse)
    EVT_MOUSEWHEEL(VoRenderWindow::OnMouseWheel)
    EVT_ENTER_WINDOW(VoRenderWindow::PassOnMouse)
    EVT_LEAVE_WINDOW(VoRenderWindow::PassOnMouse)
    EVT_KEY_DOWN(VoRenderWindow::OnKeyDown)
    EVT_KEY_UP(VoRenderWindow::OnKeyUp)
    EVT_CUSTOM(wxEVT_CHAR, wxID_ANY, VoRenderWindow::PassOn)
    EVT_CUSTOM(wxEVT_DESTROY, wxID_ANY, VoRenderWindow::PassOn)
    EVT_CUSTOM(wxEVT_PAINT, wxID_ANY, VoRenderWindow::PassOn)
    EVT_JOY_BUTTON_DOWN(VoRenderWindow::OnJoyButtonDown)
    EVT_ERASE_BACKGROUND(VoRenderWindow::OnEraseBackground)
wxEND_EVENT_TABLE()

VoRenderWindow::VoRenderWindow(wxWindow* parent, wxWindowID id, const wxPoint& position,
                               const wxSize& size, const int* attribList)
    : wxGLCanvas(parent, id, attribList, position, size, wxTAB_TRAVERSAL | wxWANTS_CHARS,
                 wxS("GLCanvas"))
{
    m_current = wxPoint(0, 0);
    m_press = wxPoint(0, 0);
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
}

VoRenderWindow::~VoRenderWindow()
{
    // The application must not keep a pointer to a destroyed canvas (the
    // frame may go first, taking its child with it).
    VoApp& app = wxGetApp();
    if (app.Canvas == this)
        app.Canvas = nullptr;
    // The joystick's reader thread must not post to a destroyed window.
    if (app.Joystick && app.Joystick->IsOk())
        app.Joystick->ReleaseCapture();
}

void VoRenderWindow::PassOn(wxEvent& event)
{
    event.Skip();
}

void VoRenderWindow::PassOnMouse(wxMouseEvent& event)
{
    event.Skip();
}

wxPoint VoRenderWindow::LogicalPosition(const wxMouseEvent& event)
{
    wxClientDC dc(this);
    return event.GetLogicalPosition(dc);
}

void VoRenderWindow::OnSize(wxSizeEvent& event)
{
    const wxSize size = event.GetSize();
    wxGetApp().Renderer.Face()->Resize(size.x, size.y);
    event.Skip();
}

void VoRenderWindow::OnMouseMotion(wxMouseEvent& event)
{
    event.Skip();
    const wxPoint position = LogicalPosition(event);
    if (g_warpMotion.awaited && position == g_warpMotion.at) {
        g_warpMotion.awaited = false;
        return;
    }
    m_current = position;
    VoGameFlow& game = *TheGameFlow;
    if (event.MiddleIsDown()) {
        if (game.PanCamera(m_press.x - m_current.x, m_press.y - m_current.y)) {
            SetCursor(wxCursor(wxCURSOR_HAND));
            m_press = m_current;
        }
    } else if (event.LeftIsDown()) {
        const wxPoint delta = m_current - m_press;
        game.OnMouseDrag(&delta);
        if (!event.ShiftDown() && !event.ControlDown()) {
            g_warpMotion = {true, m_press, ClientToScreen(m_press)};
            WarpPointer(m_press.x, m_press.y);
        }
    }
}

void VoRenderWindow::OnLeftDown(wxMouseEvent& event)
{
    event.Skip();
    m_press = LogicalPosition(event);
    TheGameFlow->OnMouseLeftDown(event);
    SetFocus();
}

void VoRenderWindow::OnLeftUp(wxMouseEvent& event)
{
    event.Skip();
    TheGameFlow->OnMouseLeftUp(event);
    SetFocus();
}

void VoRenderWindow::OnMiddleDown(wxMouseEvent& event)
{
    m_press = LogicalPosition(event);
    event.Skip();
}

void VoRenderWindow::OnMiddleUp(wxMouseEvent& event)
{
    SetCursor(*wxSTANDARD_CURSOR);
    m_press = wxPoint(0, 0);
    event.Skip();
}

void VoRenderWindow::OnMouseWheel(wxMouseEvent& event)
{
    event.Skip();
    if (!event.ShiftDown())
        return;
    const int delta = event.GetWheelDelta();
    const float r = delta ? float(event.GetWheelRotation()) / float(delta) : 0.0f;
    // Steps of one hundredth, kept on whole hundredths so that repeated
    // steps stop at 0.01 and 0.99 instead of drifting past them.
    VoGameFlow& game = *TheGameFlow;
    const float step = r < 0 ? 0.01f : -0.01f;
    if ((r < 0 && game.ModelLod < 0.99f) || (r >= 0 && game.ModelLod > 0.01f))
        game.ModelLod = std::round((game.ModelLod + step) * 100.0f) / 100.0f;
    game.SetModelsLod();
}

void VoRenderWindow::OnKeyDown(wxKeyEvent& event)
{
    event.Skip();
    // Alt+F9 is the engine's own key: it opens the settings dialog and is
    // not the game's, neither now nor once the dialog is gone.
    if (event.GetKeyCode() == WXK_F9 && event.AltDown()) {
        event.Skip(false);
        if (VoFrameWindow* frame = wxGetApp().Frame) {
            wxCommandEvent command;
            frame->OnEngineSettings(command);
        }
        return;
    }
    m_keysDown.insert(event.GetKeyCode());
    TheGameFlow->OnKeyDown(event);
}

void VoRenderWindow::OnKeyUp(wxKeyEvent& event)
{
    // The game gets the release of the keys whose press it got. A key
    // pressed in a dialog or box (the Escape or Enter that left it, the F9
    // that opened it) is released here once the dialog is gone.
    if (m_keysDown.erase(event.GetKeyCode()) == 0)
        return;
    TheGameFlow->OnKeyUp(event);
}

void VoRenderWindow::OnJoyButtonDown(wxJoystickEvent& event)
{
    TheGameFlow->OnJoystickEvent(event);
}

void VoRenderWindow::OnEraseBackground(wxEraseEvent&)
{
}
