// The frame loop's dispatch of window messages takes those that wait as it
// begins: a window whose every handled message brings another one still
// lets the dispatch end, and the next dispatch takes the next message. A
// burst of the events the display merges still brings the last of them.
#include "AppShellTestSupport.h"
#include "shell/VoApp.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/utils.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include <unistd.h>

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

// A frame that notes the last pointer motion it is handed.
class BurstFrame : public wxFrame {
public:
    BurstFrame() : wxFrame(nullptr, wxID_ANY, wxS("Burst frame"), wxPoint(0, 0), wxSize(200, 150), 0)
    {
        Bind(wxEVT_MOTION, [this](wxMouseEvent& event) { LastMotion = event.GetPosition(); });
        Show();
    }
    wxPoint LastMotion{-1, -1};
};

// Sends the i-th event of a burst to the frame's window; answers whether
// what the frame holds now is what the burst's last event said.
struct BurstCase {
    const char* name;
    std::function<void(::Display*, Window, int)> send;
    std::function<bool(BurstFrame&, ::Display*, int)> tookLast;
};

void PrintTo(const BurstCase& c, std::ostream* out)
{
    *out << c.name;
}

class WindowMessagesBurst : public ::testing::TestWithParam<BurstCase> {};

constexpr int BurstLength = 2000;

// Another client sends a burst of events the display's merging takes
// (pointer motion, resizes, property changes), all read before the next
// dispatch: the dispatches still hand the last one on.
TEST_P(WindowMessagesBurst, TheLastEventOfABurstArrives)
{
    const BurstCase& c = GetParam();
    VoApp& app = wxGetApp();
    VoDisplayWindows windows;
    ::Display* sender = XOpenDisplay(nullptr);
    ASSERT_NE(sender, nullptr);
    auto* frame = new BurstFrame();
    ASSERT_TRUE(PumpEventsUntil([&] { return windows.WindowTitled(getpid(), "Burst frame").has_value(); }));
    const Window window = *windows.WindowTitled(getpid(), "Burst frame");
    // The pointer in the frame first.
    c.send(sender, window, -1);
    XSync(sender, False);
    PumpEvents(20);

    for (int i = 0; i < BurstLength; ++i) {
        c.send(sender, window, i);
        if (i % 100 == 99)
            XFlush(sender);
    }
    XSync(sender, False);
    XSync(wxGetX11Display(), False);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!c.tookLast(*frame, sender, BurstLength - 1) && std::chrono::steady_clock::now() < until)
        app.DispatchWindowMessages();
    EXPECT_TRUE(c.tookLast(*frame, sender, BurstLength - 1));
    frame->Destroy();
    app.DispatchWindowMessages();
    XCloseDisplay(sender);
}

// The burst's i-th pointer position and window size (-1: the first one
// before the burst).
wxPoint BurstPoint(int i)
{
    return wxPoint(20 + (i + 1) % 97, 30 + (i + 1) % 53);
}
wxSize BurstSize(int i)
{
    return wxSize(200 + (i + 1) % 61, 150 + (i + 1) % 41);
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, WindowMessagesBurst,
    ::testing::Values(
        BurstCase{"PointerMotion",
                  [](::Display* display, Window, int i) {
                      XTestFakeMotionEvent(display, -1, BurstPoint(i).x, BurstPoint(i).y, CurrentTime);
                  },
                  [](BurstFrame& frame, ::Display*, int last) { return frame.LastMotion == BurstPoint(last); }},
        BurstCase{"Resize",
                  [](::Display* display, Window window, int i) {
                      XResizeWindow(display, window, unsigned(BurstSize(i).x), unsigned(BurstSize(i).y));
                  },
                  [](BurstFrame& frame, ::Display*, int last) { return frame.GetClientSize() == BurstSize(last); }},
        // The window's state as a window manager sets it, maximized at
        // every other change (and at the last): the toolkit reads the
        // property anew at a notice of its change.
        BurstCase{"StateProperty",
                  [](::Display* display, Window window, int i) {
                      const Atom state[] = {XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                                            XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
                      XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                                      PropModeReplace, reinterpret_cast<const unsigned char*>(state),
                                      i >= 0 && i % 2 ? 2 : 0);
                  },
                  [](BurstFrame& frame, ::Display*, int) { return frame.IsMaximized(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
