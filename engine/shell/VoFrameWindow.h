#pragma once
// The one top-level window: no border, caption or menu bar; its only child
// is the OpenGL canvas. Closing it asks the running level to stop.

#include "shell/VoCloseWatch.h"
#include "shell/VoDestroyWatch.h"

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

// A modal box or dialog (the settings dialog) is on screen.
bool VoModalDialogOnScreen();

class VoFrameWindow : public wxFrame {
public:
    VoFrameWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                  const wxPoint& position, const wxSize& size, long style);
    ~VoFrameWindow() override;

    void OnClose(wxCloseEvent& event);
    void OnEngineSettings(wxCommandEvent& event);
    void OnSaveGame(wxCommandEvent& event);

    // Acts on SIGTERM, SIGINT and SIGHUP, on a fault caught in an event
    // handler, on a close of the window that the toolkit passed over and
    // on the window destroyed by another program (a timer asks every
    // 100 ms): ends a modal box or dialog first; SIGINT, SIGHUP, the fault,
    // the close and the destroy close the frame; a SIGTERM that no frame
    // loop is there to take (before the first level runs, or when a
    // start-up step failed) closes it too. Closing the frame ends the
    // program through the usual shutdown.
    void CheckTerminationRequest();
    // The window on the display was destroyed by another program: nothing
    // may draw to it any more.
    bool WindowGone() const { return m_destroyWatch.Gone(); }
    // A fault code was caught in an event handler: the watch's next tick
    // closes the frame as SIGINT does (a box on screen is ended first).
    void CloseAfterFault() { m_closeAfterFault = true; }
    // Makes sure that the display's close requests are seen (a yield of
    // the toolkit's, in a test or a dialog, leaves the watch out).
    void WatchCloses() { m_closeWatch.Renew(); }

private:
    void OnDestroy(wxWindowDestroyEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnTerminationWatch(wxTimerEvent& event);
    void OnCloseAsked();
    void OnWindowGone();
    bool CloseAskedAndPassedOver();

    wxTimer m_terminationWatch;
    bool m_closeAfterFault = false;
    // The window manager asked for a close that no close event has taken
    // yet; the watch has seen it waiting on a tick of its own.
    bool m_closeAsked = false;
    bool m_closeWaited = false;
    bool m_goneTaken = false;
    VoCloseWatch m_closeWatch;
    VoDestroyWatch m_destroyWatch;

    wxDECLARE_EVENT_TABLE();
};
