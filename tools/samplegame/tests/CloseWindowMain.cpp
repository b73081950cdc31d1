// close-window [--destroy | --close-and-destroy | --destroy-inner] WINDOW:
// asks the top-level window with that id (decimal, or hexadecimal with 0x)
// on $DISPLAY to close, as a window manager's close button does: a
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. With --destroy it
// destroys the window instead, as some desktop tools "close" one
// (XDestroyWindow): no request, the window is gone. --close-and-destroy
// sends both, the close first, in one flush; --destroy-inner destroys the
// largest window inside it (as `xdotool getwindowfocus windowclose` does
// when that window has the focus). Ends with status 0 once the display has
// taken the request, 1 when the window (or one inside it) does not exist
// or the display cannot be reached, 2 on bad usage.
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool g_failed = false;

int NoteError(Display* display, XErrorEvent* error)
{
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "close-window: %s\n", text);
    g_failed = true;
    return 0;
}

void SendClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
}

// The largest window directly inside `window`; 0 when there is none.
Window LargestInner(Display* display, Window window)
{
    Window root = 0, parent = 0, largest = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    long largestArea = -1;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes))
            continue;
        const long area = long(attributes.width) * attributes.height;
        if (area > largestArea) {
            largestArea = area;
            largest = children[i];
        }
    }
    if (children)
        XFree(children);
    return largest;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[1] : "";
    if (argc != 2 && mode != "--destroy" && mode != "--close-and-destroy" && mode != "--destroy-inner") {
        std::fprintf(stderr, "usage: close-window [--destroy | --close-and-destroy | --destroy-inner] WINDOW\n");
        return 2;
    }
    const char* id = argv[argc - 1];
    char* end = nullptr;
    errno = 0;
    const unsigned long window = std::strtoul(id, &end, 0);
    if (errno != 0 || end == id || *end != '\0' || window == 0) {
        std::fprintf(stderr, "close-window: not a window id: %s\n", id);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "close-window: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(NoteError);

    if (mode == "--destroy-inner") {
        const Window inner = LargestInner(display, window);
        if (inner)
            XDestroyWindow(display, inner);
        else
            std::fprintf(stderr, "close-window: no window inside %s\n", id);
        g_failed = g_failed || !inner;
    } else {
        if (mode != "--destroy")
            SendClose(display, window);
        if (!mode.empty())
            XDestroyWindow(display, window);
    }
    // A round trip: an unknown window's error arrives before it returns.
    XSync(display, False);
    XCloseDisplay(display);
    return g_failed ? 1 : 0;
}
