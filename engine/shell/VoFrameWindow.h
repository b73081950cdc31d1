#pragma once
// The one top-level window: no border, caption or menu bar; its only child
// is the OpenGL canvas. Closing it asks the running level to stop.

#include <wx/frame.h>
#include <wx/timer.h>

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

    // Acts on SIGTERM, SIGINT and SIGHUP and on a fault caught in an event
    // handler (a timer asks every 100 ms): ends a modal box or dialog first;
    // SIGINT, SIGHUP and the fault close the frame; a SIGTERM that no frame
    // loop is there to take (before the first level runs, or when a
    // start-up step failed) closes it too. Closing the frame ends the
    // program through the usual shutdown.
    void CheckTerminationRequest();
    // A fault code was caught in an event handler: the watch's next tick
    // closes the frame as SIGINT does (a box on screen is ended first).
    void CloseAfterFault() { m_closeAfterFault = true; }

private:
    void OnDestroy(wxWindowDestroyEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnTerminationWatch(wxTimerEvent& event);

    wxTimer m_terminationWatch;
    bool m_closeAfterFault = false;

    wxDECLARE_EVENT_TABLE();
};
