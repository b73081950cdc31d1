// Leaks on purpose, from inside a handler of ours that a system library
// calls: under the sanitizers the leak check must report this leak (and
// nothing else) with the leak suppressions in force, although the
// library's own functions stand below the handler on the stack.
//   leak_in_library_callback timer: a timer handler the toolkit's main
//     loop calls (GTK and GLib below it);
//   leak_in_library_callback xerror: an X error handler, as the display
//     mode code installs one (Xlib below it).
#include <X11/Xlib.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <cstring>

namespace {

char* volatile g_dropped = nullptr;

__attribute__((noinline)) void LeakFromHandler()
{
    g_dropped = new char[4711];
    g_dropped = nullptr;
}

class LeakingTimer : public wxTimer {
public:
    void Notify() override
    {
        LeakFromHandler();
        wxTheApp->ExitMainLoop();
    }
};

int RunTimer(int argc, char** argv)
{
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return 2;
    int status = 0;
    {
        LeakingTimer timer;
        timer.StartOnce(10);
        status = wxTheApp->OnRun();
    }
    wxEntryCleanup();
    return status;
}

int LeakingXErrorHandler(Display*, XErrorEvent*)
{
    LeakFromHandler();
    return 0;
}

int RunXError()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    XErrorHandler previous = XSetErrorHandler(LeakingXErrorHandler);
    // No pixmap has this identifier: the server answers with an error.
    XFreePixmap(display, 1);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "timer") == 0)
        return RunTimer(1, argv);
    if (argc == 2 && std::strcmp(argv[1], "xerror") == 0)
        return RunXError();
    return 2;
}
