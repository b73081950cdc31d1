// A burst of the events the display merges (pointer motion, resizes,
// property changes) from another client, read whole before the frame
// loop's next dispatch: the dispatches still bring the last of them.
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
