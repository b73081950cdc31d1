#pragma once
// The one top-level window: no border, caption or menu bar; its only child
// is the OpenGL canvas. Closing it asks the running level to stop.

#include <wx/frame.h>

// Menu commands of the frame (the frame carries no menu bar; the canvas
// opens the engine settings with Alt+F9).
enum : int {
    VoMenuAbout = 10001,
    VoMenuQuit = 10002,
    VoMenuEngineSettings = 10003,
    VoMenuSaveGame = 10004,
};

class VoFrameWindow : public wxFrame {
public:
    VoFrameWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                  const wxPoint& position, const wxSize& size, long style);
    ~VoFrameWindow() override;

    void OnClose(wxCloseEvent& event);
    void OnEngineSettings(wxCommandEvent& event);
    void OnSaveGame(wxCommandEvent& event);

private:
    void OnDestroy(wxWindowDestroyEvent& event);
    void OnKeyDown(wxKeyEvent& event);

    wxDECLARE_EVENT_TABLE();
};
