// The watch on a top-level window's display window destroyed by another
// program. Two places of the display layer take part: the toolkit's event
// filter sees the display's word of the destroy before the toolkit does,
// and the X error handler drops the errors of requests that were on their
// way to the dead window, for which the toolkit's own handler ends the
// program.
#include "shell/VoDestroyWatch.h"

#include <wx/toplevel.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <atomic>

namespace {

// The watch in force; the GUI thread alone reads and writes it.
const VoDestroyWatch* g_watch = nullptr;
std::atomic<bool> g_gone{false};
std::atomic<bool> g_destroyedInThisRun{false};
XErrorHandler g_toolkitErrorHandler = nullptr;
// The GL extension's first error code; -1 without it.
int g_glFirstError = -1;

GdkWindow* WatchedWindow()
{
    if (!g_watch)
        return nullptr;
    GtkWidget* widget = g_watch->Window().GetHandle();
    return widget ? gtk_widget_get_window(widget) : nullptr;
}

// The window with that id is the watched one or lies inside it, and the
// toolkit has not destroyed it itself (it forgets the id of a window that
// the display destroyed once it hears of it). A look-up of the toolkit's
// own tables only: nothing is asked of the display.
bool IsWatchedWindow(Display* display, XID id)
{
    GdkWindow* watched = WatchedWindow();
    GdkDisplay* known = gdk_x11_lookup_xdisplay(display);
    GdkWindow* named = known ? gdk_x11_window_lookup_for_display(known, id) : nullptr;
    return watched && named && !gdk_window_is_destroyed(named) && gdk_window_get_toplevel(named) == watched;
}

void NoteGone()
{
    g_gone.store(true);
    g_destroyedInThisRun.store(true);
}

// The first word of the destroy (the display destroys a window's inner
// windows first): the toolkit takes the watched window's widgets off the
// display at once, as it does before it destroys its own windows. It then
// hears of the destroy as of its own: it neither warns of each window it
// did not expect to go nor destroys the application's widgets under it
// (the game, as it ends, destroys them itself), and none of them is left
// in the state of a shown widget without a window. (Its requests to the
// windows that are gone fail, and their errors are dropped below.)
GdkFilterReturn SeeDestroy(GdkXEvent* native, GdkEvent* /*event*/, gpointer /*data*/)
{
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type == DestroyNotify && IsWatchedWindow(event->xdestroywindow.display, event->xdestroywindow.window)) {
        NoteGone();
        gtk_widget_unrealize(g_watch->Window().GetHandle());
        // The errors of the requests the toolkit just sent to the windows
        // that are gone come in now, while the handler below is in force:
        // one that came in under an error trap of the toolkit's (for some
        // other request) would end the program there.
        XSync(event->xdestroywindow.display, False);
    }
    return GDK_FILTER_CONTINUE;
}

// A window or drawable that is not there (any more), for the core
// protocol or the GL extension (a swap of the buffers of a window that is
// gone fails so).
bool IsLostDrawableError(int code)
{
    if (code == BadWindow || code == BadDrawable)
        return true;
    // GLXBadDrawable, GLXBadCurrentWindow, GLXBadCurrentDrawable, GLXBadWindow
    const int gl = code - g_glFirstError;
    return g_glFirstError >= 0 && (gl == 2 || gl == 5 || gl == 11 || gl == 12);
}

int OnXError(Display* display, XErrorEvent* error)
{
    if (IsLostDrawableError(error->error_code) && (g_destroyedInThisRun.load() || IsWatchedWindow(display, error->resourceid))) {
        NoteGone();
        return 0;
    }
    return g_toolkitErrorHandler ? g_toolkitErrorHandler(display, error) : 0;
}

// Once per process, after the toolkit has opened its display (and put its
// own error handler in place).
void InstallOnce()
{
    static const bool installed = [] {
        int opcode = 0, firstEvent = 0;
        if (!XQueryExtension(gdk_x11_get_default_xdisplay(), "GLX", &opcode, &firstEvent, &g_glFirstError))
            g_glFirstError = -1;
        gdk_window_add_filter(nullptr, SeeDestroy, nullptr);
        g_toolkitErrorHandler = XSetErrorHandler(OnXError);
        return true;
    }();
    (void)installed;
}

}  // namespace

VoDestroyWatch::VoDestroyWatch(wxTopLevelWindow& window) : m_window(window)
{
    InstallOnce();
    g_watch = this;
    g_gone.store(false);
}

VoDestroyWatch::~VoDestroyWatch()
{
    if (g_watch == this)
        g_watch = nullptr;
}

bool VoDestroyWatch::Gone() const
{
    return g_watch == this && g_gone.load();
}

bool VoWatchedWindowDestroyed()
{
    return g_destroyedInThisRun.load();
}
