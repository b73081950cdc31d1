/*
 * Implements the shell-test helpers declared in the header. Event pumping lets the toolkit run
 * idle handlers, timers and pending deletions between test steps. AppStateGuard copies the
 * application object's window, log and version settings when it is built. When it is destroyed, it
 * tears down the frame, stops the game's start-up timer and clears the step hook before writing
 * those settings back. VoDisplayWindows is an Xlib client with its own connection: it matches the
 * root's direct children to a process through _NET_WM_PID, and sends close requests, keys and
 * destruction to them.
 */
#include "AppShellTestSupport.h"

#include "shell/VoFrameWindow.h"
#include "shell/VoGameFlow.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <chrono>

// Last: the X headers' macros (None, Status, Bool) would clash with the
// toolkit's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

void ClickButton(wxWindow& dialog, int buttonId)
{
    wxWindow* button = dialog.FindWindow(buttonId);
    if (!button)
        return;
    wxCommandEvent click(wxEVT_BUTTON, buttonId);
    click.SetEventObject(button);
    // Setting the event object and sending the event through the button's own handler lets
    // handlers bound on the button, and the command event's propagation up to the dialog, see it
    // as a real click.
    button->GetEventHandler()->ProcessEvent(click);
}

void PumpEvents(int milliseconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The loop is do-while, so the default of 0 ms still yields once; PumpEvents(20) runs roughly
    // four passes of event work plus a 5 ms sleep.
    do {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        if (milliseconds > 0)
            wxMilliSleep(5);
    } while (std::chrono::steady_clock::now() < until);
}

bool PumpEventsUntil(const std::function<bool()>& done, int limitMilliseconds)
{
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMilliseconds);
    // `done` is tested before any pumping, so a condition that already holds returns true at once;
    // the deadline is checked only when `done` is false.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        PumpEvents(5);
    }
    return true;
}

void DestroyFrameNow(VoApp& app)
{
    app.DestroyFrame();
    // DestroyFrame may leave the frame for deferred deletion, and the pump lets the toolkit carry
    // it out before the caller continues.
    PumpEvents();
}

// m_app is declared first, so it is bound before the other initialisers read through it.
AppStateGuard::AppStateGuard()
    : m_app(wxGetApp()),
      m_startX(m_app.StartX),
      m_startY(m_app.StartY),
      m_sizeX(m_app.SizeX),
      m_sizeY(m_app.SizeY),
      m_fullScreen(m_app.FullScreen),
      m_editor(m_app.StartWithEditor),
      m_logLevel(m_app.LogInRelease),
      m_version(m_app.AppVersion),
      m_title(m_app.AppTitle),
      m_appName(m_app.GetAppName())
{
}

AppStateGuard::~AppStateGuard()
{
    // Teardown runs before the values are written back, so nothing the test left running acts on
    // the restored settings.
    DestroyFrameNow(m_app);
    // The start-up timer of the game, when the test program has one.
    if (VoGameFlow* game = m_app.Game.Face())
        game->StopStartup();
    m_app.StartupStepHook = nullptr;
    m_app.StartX = m_startX;
    m_app.StartY = m_startY;
    m_app.SizeX = m_sizeX;
    m_app.SizeY = m_sizeY;
    m_app.FullScreen = m_fullScreen;
    m_app.StartWithEditor = m_editor;
    m_app.LogInRelease = m_logLevel;
    m_app.AppVersion = m_version;
    m_app.AppTitle = m_title;
    m_app.SetAppName(m_appName);
}

VoDisplayWindows::VoDisplayWindows(const char* name) : m_display(XOpenDisplay(name)) {}

VoDisplayWindows::~VoDisplayWindows()
{
    if (m_display)
        XCloseDisplay(m_display);
}

std::vector<std::pair<unsigned long, std::string>> VoDisplayWindows::WindowsOf(pid_t pid)
{
    std::vector<std::pair<unsigned long, std::string>> found;
    // Only one level below the root is searched.
    if (m_display)
        Collect(DefaultRootWindow(m_display), pid, found);
    return found;
}

std::optional<unsigned long> VoDisplayWindows::WindowTitled(pid_t pid, const std::string& title)
{
    // Children come in stacking order from the bottom, so with duplicate titles the lowest
    // matching window is returned.
    for (const auto& [window, name] : WindowsOf(pid))
        if (name == title)
            return window;
    return std::nullopt;
}

std::pair<int, int> VoDisplayWindows::ScreenSize() const
{
    if (!m_display)
        return {0, 0};
    return {DisplayWidth(m_display, DefaultScreen(m_display)), DisplayHeight(m_display, DefaultScreen(m_display))};
}

void VoDisplayWindows::RequestClose(unsigned long window)
{
    SendClose(window);
    // SendClose only queues the message; the flush sends it without waiting for the server.
    XFlush(m_display);
}

void VoDisplayWindows::SendClose(unsigned long window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // WM_DELETE_WINDOW goes as a format-32 WM_PROTOCOLS message; an empty event mask delivers it
    // to the window's creating client.
    event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, window, False, NoEventMask, &event);
}

void VoDisplayWindows::Destroy(unsigned long window)
{
    XDestroyWindow(m_display, window);
    // XSync waits until the server has processed the destruction, so the window is gone when this
    // returns.
    XSync(m_display, False);
}

void VoDisplayWindows::CloseAndDestroy(unsigned long window)
{
    CloseAndDestroy(window, window);
}

void VoDisplayWindows::CloseAndDestroy(unsigned long closed, unsigned long destroyed)
{
    // The close request is queued first; Destroy's XSync then carries both to the server together.
    SendClose(closed);
    Destroy(destroyed);
}

std::optional<unsigned long> VoDisplayWindows::ClientLeader(unsigned long window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> leader;
    // Only one 32-bit WINDOW item is accepted; format-32 data arrives in Xlib as longs, hence the
    // unsigned long read.
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "WM_CLIENT_LEADER", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        leader = reinterpret_cast<const unsigned long*>(data)[0];
    // Data may be allocated even when the type checks fail, so it is freed either way.
    if (data)
        XFree(data);
    return leader;
}

void VoDisplayWindows::SendKey(unsigned long window, unsigned long keysym, unsigned state)
{
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = m_display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(m_display);
    event.xkey.time = CurrentTime;
    event.xkey.x = event.xkey.y = event.xkey.x_root = event.xkey.y_root = 1;
    event.xkey.state = state;
    event.xkey.keycode = XKeysymToKeycode(m_display, keysym);
    event.xkey.same_screen = True;
    // The same event is reused for the release with only its type changed; the key is sent with
    // the modifiers in `state`.
    XSendEvent(m_display, window, True, KeyPressMask, &event);
    event.xkey.type = KeyRelease;
    XSendEvent(m_display, window, True, KeyReleaseMask, &event);
    XSync(m_display, False);
}

std::optional<unsigned long> VoDisplayWindows::LargestInner(unsigned long window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<unsigned long> largest;
    // Because the start is -1 and the comparison is strict, the first of equal-sized children
    // wins, a child whose attributes cannot be read is never picked, and no children gives
    // nullopt.
    long largestArea = -1;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // The product is taken in long to avoid int overflow.
        const long area = XGetWindowAttributes(m_display, children[i], &attributes)
                              ? long(attributes.width) * attributes.height
                              : -1;
        if (area > largestArea) {
            largestArea = area;
            largest = children[i];
        }
    }
    if (children)
        XFree(children);
    return largest;
}

void VoDisplayWindows::Collect(unsigned long window, pid_t pid,
                               std::vector<std::pair<unsigned long, std::string>>& found)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (WindowPid(children[i]) == pid && XGetWindowAttributes(m_display, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
            char* name = nullptr;
            XFetchName(m_display, children[i], &name);
            // An untitled window is still listed, with an empty name.
            found.emplace_back(children[i], name ? name : "");
            if (name)
                XFree(name);
        }
    }
    if (children)
        XFree(children);
}

pid_t VoDisplayWindows::WindowPid(unsigned long window)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
    // A missing, wrongly typed or unreadable property yields 0.
    pid_t pid = 0;
    if (XGetWindowProperty(m_display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1)
        pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}
