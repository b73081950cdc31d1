// The frame loop's dispatch of window messages takes those that wait as it
// begins: a window whose every handled message brings another one still
// lets the dispatch end, and the next dispatch takes the next message.
#include "shell/VoApp.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/utils.h>

#include <X11/Xlib.h>

#include <string>

namespace {

// A frame that answers every close request (vetoed) with another one, sent
// on the toolkit's own connection: the round trip after it puts the new
// request in the toolkit's queue before the handler returns. It stops
// after `most`, so that a dispatch that never ends still shows as a test
// that fails.
class EchoingFrame : public wxFrame {
public:
    explicit EchoingFrame(int most)
        : wxFrame(nullptr, wxID_ANY, wxS("Echoing frame"), wxPoint(0, 0), wxSize(64, 64)), m_most(most)
    {
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            event.Veto();
            if (++Closes < m_most)
                RequestClose();
        });
        Show();
    }

    void RequestClose()
    {
        ::Display* display = wxGetX11Display();
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = XWindow(display, DefaultRootWindow(display));
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
        XSync(display, False);
    }

    int Closes = 0;

private:
    // The frame's top-level window, found by its title below `parent`.
    Window XWindow(::Display* display, Window parent)
    {
        if (m_window)
            return m_window;
        Window root = 0, ignored = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, parent, &root, &ignored, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !m_window; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name && std::string(name) == "Echoing frame")
                m_window = children[i];
            if (name)
                XFree(name);
        }
        if (children)
            XFree(children);
        return m_window;
    }

    int m_most;
    Window m_window = 0;
};

TEST(WindowMessages, ADispatchTakesWhatWaitsAsItBeginsThoughMoreKeepsComing)
{
    VoApp& app = wxGetApp();
    auto* frame = new EchoingFrame(1000);
    // The frame's own start (mapping, drawing) first.
    for (int i = 0; i < 100 && app.WindowMessagesPending(); ++i)
        app.DispatchWindowMessages();
    frame->RequestClose();
    // Each dispatch takes the request that waits as it begins, and not the
    // one its handling brings (another message of the display may come
    // first, once in a while).
    for (int dispatch = 1; dispatch <= 10; ++dispatch) {
        const int before = frame->Closes;
        app.DispatchWindowMessages();
        ASSERT_LE(frame->Closes, before + 1)
            << "dispatch " << dispatch << " took every request that came while it ran";
    }
    EXPECT_GE(frame->Closes, 5) << "the dispatches left the requests that waited";
    frame->Destroy();
    app.DispatchWindowMessages();
}

}  // namespace
