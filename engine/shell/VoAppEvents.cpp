// The one catcher of fault codes thrown in the handlers of the toolkit's
// events: the window's size, input and menu handlers run engine code also
// while no frame loop runs (between the start-up's ticks, after a start-up
// step failed), and a fault there must end the game as one in the loop does.
#include "shell/VoApp.h"

#include "shell/VoFault.h"
#include "shell/VoFrameWindow.h"
#include "shell/VoGameFlow.h"
#include "shell/VoLog.h"

#include <wx/event.h>

namespace {

// The engine's handler of an event, as the fault's line names it; the
// event's class for an event the engine does not handle itself.
wxString HandlerName(const wxEvent& event)
{
    if (event.GetEventType() == wxEVT_MENU) {
        if (event.GetId() == VoMenuSaveGame)
            return wxS("OnSaveGame");
        if (event.GetId() == VoMenuEngineSettings)
            return wxS("OnEngineSettings");
    }
    struct Named {
        wxEventType type;
        const wxChar* name;
    };
    static const Named handlers[] = {
        {wxEVT_SIZE, wxS("OnSize")},          {wxEVT_KEY_DOWN, wxS("OnKeyDown")},
        {wxEVT_KEY_UP, wxS("OnKeyUp")},       {wxEVT_MOTION, wxS("OnMouseMotion")},
        {wxEVT_LEFT_DOWN, wxS("OnLeftDown")}, {wxEVT_LEFT_UP, wxS("OnLeftUp")},
        {wxEVT_MOUSEWHEEL, wxS("OnMouseWheel")}, {wxEVT_JOY_BUTTON_DOWN, wxS("OnJoyButtonDown")},
        {wxEVT_CLOSE_WINDOW, wxS("OnClose")}, {wxEVT_TIMER, wxS("OnTerminationWatch")},
    };
    for (const Named& handler : handlers)
        if (handler.type == event.GetEventType())
            return handler.name;
    return event.GetClassInfo()->GetClassName();
}

} // namespace

void VoApp::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const
{
    try {
        wxGLApp::CallEventHandler(handler, functor, event);
    } catch (int code) {
        VO_LOG(0, VoFatalErrorText(code, HandlerName(event)));
        // The handler may have run inside a start-up step or a frame of the
        // loop: nothing is torn down here. The start-up goes no further, a
        // running loop ends at its next frame, and the frame closes at the
        // termination watch's next tick, which ends any box on screen first.
        if (TheGameFlow)
            TheGameFlow->RequestExit();
        if (Frame)
            Frame->CloseAfterFault();
        else
            const_cast<VoApp*>(this)->ExitMainLoopSoon();
    }
}

void VoApp::ExitMainLoopSoon()
{
    CallAfter([this] { ExitMainLoop(); });
}
