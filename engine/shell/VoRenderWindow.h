#pragma once
// The OpenGL canvas filling the frame. It resizes the renderer, pans the
// camera (middle-button drag), changes the 3D model detail (Shift + wheel),
// opens the engine settings (Alt+F9) and hands keys, left-button actions
// and joystick buttons to the current level. Alt+F9 never reaches the
// level, and a key's release reaches it only after its press did.

#include <wx/glcanvas.h>

#include <set>

class VoRenderWindow : public wxGLCanvas {
public:
    static constexpr int CanvasId = 32000;

    VoRenderWindow(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                   const int* attribList);
    ~VoRenderWindow() override;

    void OnSize(wxSizeEvent& event);
    void OnMouseMotion(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMiddleDown(wxMouseEvent& event);
    void OnMiddleUp(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnJoyButtonDown(wxJoystickEvent& event);
    void OnEraseBackground(wxEraseEvent& event);

    // Whether a pointer motion to (screenX, screenY), in pixels of the
    // screen's root window, may be the one the canvas's own pointer warp
    // makes, awaited and not yet seen: the display's merging of motions
    // leaves such a motion as it is.
    static bool IsAwaitedWarpMotion(int screenX, int screenY);

    // Where the pointer was at the last motion.
    const wxPoint& CurrentPoint() const { return m_current; }
    // Where the left or middle button went down (advanced by middle drags,
    // (0, 0) after a middle release).
    const wxPoint& PressPoint() const { return m_press; }

private:
    void PassOn(wxEvent& event);
    void PassOnMouse(wxMouseEvent& event);
    wxPoint LogicalPosition(const wxMouseEvent& event);

    wxPoint m_current{0, 0};
    wxPoint m_press{0, 0};
    // The keys whose press went to the game and whose release has not.
    std::set<int> m_keysDown;

    wxDECLARE_EVENT_TABLE();
};
