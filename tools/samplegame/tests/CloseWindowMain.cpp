// close-window [--destroy] WINDOW: asks the top-level window with that id
// (decimal, or hexadecimal with 0x) on $DISPLAY to close, as a window
// manager's close button does: a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW. With --destroy it destroys the window instead, as some
// desktop tools "close" one (XDestroyWindow): no request, the window is
// gone. Ends with status 0 once the display has taken the message, 1 when
// the window does not exist or the display cannot be reached, 2 on bad
// usage.
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

} // namespace

int main(int argc, char** argv)
{
    const bool destroy = argc == 3 && std::strcmp(argv[1], "--destroy") == 0;
    if (argc != 2 && !destroy) {
        std::fprintf(stderr, "usage: close-window [--destroy] WINDOW\n");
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

    if (destroy) {
        XDestroyWindow(display, window);
    } else {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    // A round trip: an unknown window's error arrives before it returns.
    XSync(display, False);
    XCloseDisplay(display);
    return g_failed ? 1 : 0;
}
