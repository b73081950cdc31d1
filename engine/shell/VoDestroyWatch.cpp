// The watch on a top-level window's display window destroyed by another
// program. Two places of the display layer take part: the toolkit's event
// filter sees the display's word of the destroy before the toolkit does,
// and the display library's own converter of the errors concerned drops
// the errors of requests that were on their way to the dead windows, for
// which the toolkit's handler ends the program. The converter runs before
// any error handler: the toolkit puts its own in place of the program's
// while it traps the errors of a request, and an error that came in then
// would end the program there.
#include "shell/VoDestroyWatch.h"

#include "shell/VoDisplayMode.h"
#include "shell/VoLog.h"
#include "shell/VoStrings.h"

#include <wx/toplevel.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <vector>

// The library's event queue, which the error handler looks into; last, for
// its macros min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

// The watch in force; the GUI thread alone reads and writes it.
const VoDestroyWatch* g_watch = nullptr;
// The last watched window is known lost. It stays so once its watch has
// ended: the errors of the window's end may still come in.
std::atomic<bool> g_gone{false};
std::atomic<bool> g_destroyedInThisRun{false};
std::atomic<bool> g_said{false};
// The X ids of the last watched window's display windows, noted while they
// stood (GUI thread). The toolkit forgets the id of a window that it
// destroyed itself or heard was destroyed, but the errors of requests on
// their way to it may name it later.
std::vector<XID> g_windows;
// The GL and RENDER extensions' first error codes; -1 without them.
int g_glFirstError = -1;
int g_renderFirstError = -1;
// The display library's converters of the errors concerned, which the
// watch's own calls first for errors it does not drop.
using ErrorConverter = Bool (*)(Display*, XErrorEvent*, xError*);
struct TakenError {
    int code;
    ErrorConverter original;
};
std::vector<TakenError> g_takenErrors;

GdkWindow* WatchedWindow()
{
    if (!g_watch)
        return nullptr;
    GtkWidget* widget = g_watch->Window().GetHandle();
    return widget ? gtk_widget_get_window(widget) : nullptr;
}

void NoteWindow(XID id)
{
    if (std::find(g_windows.begin(), g_windows.end(), id) == g_windows.end())
        g_windows.push_back(id);
}

bool Noted(XID id)
{
    return std::find(g_windows.begin(), g_windows.end(), id) != g_windows.end();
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
    const bool watchedOne =
        watched && named && !gdk_window_is_destroyed(named) && gdk_window_get_toplevel(named) == watched;
    if (watchedOne)
        NoteWindow(id);
    return watchedOne;
}

// The display windows of the window and of every window inside it, as the
// toolkit has them (a window of the toolkit's own that has none draws to
// its parent's).
void NoteTree(GdkWindow* window)
{
    if (gdk_window_has_native(window))
        NoteWindow(GDK_WINDOW_XID(window));
    for (GList* child = gdk_window_peek_children(window); child; child = child->next)
        NoteTree(static_cast<GdkWindow*>(child->data));
}

void NoteGone()
{
    g_gone.store(true);
    g_destroyedInThisRun.store(true);
}

// The display's word that one of the watched window's windows was
// destroyed waits in the library's queue, unread by the toolkit: the
// errors of requests that came after the destroy come in before it is
// read.
bool DestroyWaits(Display* display)
{
    for (const _XQEvent* queued = display->head; queued; queued = queued->next)
        if (queued->event.type == DestroyNotify && IsWatchedWindow(display, queued->event.xdestroywindow.window))
            return true;
    return false;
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
        // that are gone come in now.
        XSync(event->xdestroywindow.display, False);
    }
    return GDK_FILTER_CONTINUE;
}

// The resource was made by this program's connection.
bool OwnResource(const Display* display, XID id)
{
    return (id & ~display->resource_mask) == display->resource_base;
}

// Whether the error (of a lost window, drawable, picture or GL drawable)
// is one of what died with the watched window.
bool DiedWithWindow(Display* display, const XErrorEvent& error)
{
    const XID id = error.resourceid;
    // One of the watched window's windows is named: it is gone (unless the
    // watch ended before, as the toolkit destroyed the windows itself).
    if (Noted(id) || IsWatchedWindow(display, id)) {
        if (g_watch)
            NoteGone();
        return true;
    }
    // A picture or GL drawable of the program's own (not a window: one
    // that is not the watched window's may be another of the program's),
    // while the window it may have been made on is known lost.
    const bool window = error.error_code == BadWindow || error.error_code == BadDrawable;
    if (!window && OwnResource(display, id) && (g_gone.load() || DestroyWaits(display))) {
        NoteGone();
        return true;
    }
    return false;
}

// Called by the display library, under its lock, for every error of the
// codes concerned before any handler sees it; False drops it.
Bool TakeError(Display* display, XErrorEvent* error, xError* wire)
{
    if (DiedWithWindow(display, *error))
        return False;
    for (const TakenError& taken : g_takenErrors)
        if (taken.code == error->error_code && taken.original)
            return taken.original(display, error, wire);
    return True;
}

int ExtensionFirstError(Display* display, const char* name)
{
    int opcode = 0, firstEvent = 0, firstError = -1;
    return XQueryExtension(display, name, &opcode, &firstEvent, &firstError) ? firstError : -1;
}

// Once per process, after the toolkit has opened its display (and put its
// own error handler in place).
void InstallOnce()
{
    static const bool installed = [] {
        Display* display = gdk_x11_get_default_xdisplay();
        g_glFirstError = ExtensionFirstError(display, "GLX");
        g_renderFirstError = ExtensionFirstError(display, "RENDER");
        // A window or drawable, the GL extension's kin (GLXBadDrawable,
        // GLXBadCurrentWindow, GLXBadCurrentDrawable, GLXBadWindow), and
        // RENDER's BadPicture: the resources the display frees with a
        // window (the toolkit draws to one through a picture made on it).
        // Graphics contexts and pixmaps outlive the window: their errors
        // are never taken.
        std::vector<int> codes = {BadWindow, BadDrawable};
        if (g_glFirstError >= 0)
            for (int gl : {2, 5, 11, 12})
                codes.push_back(g_glFirstError + gl);
        if (g_renderFirstError >= 0)
            codes.push_back(g_renderFirstError + 1);
        for (int code : codes)
            g_takenErrors.push_back({code, XESetWireToError(display, code, TakeError)});
        gdk_window_add_filter(nullptr, SeeDestroy, nullptr);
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
    g_windows.clear();
}

VoDestroyWatch::~VoDestroyWatch()
{
    if (g_watch != this)
        return;
    // The toolkit destroys the windows next: a destroy by another program
    // that came first, with a close or as the game ended, is seen now, by
    // its word or by the errors of the requests that met it.
    if (!g_gone.load() && WatchedWindow()) {
        Display* display = gdk_x11_get_default_xdisplay();
        XSync(display, False);
        if (DestroyWaits(display))
            NoteGone();
    }
    g_watch = nullptr;
}

bool VoDestroyWatch::Gone() const
{
    return g_watch == this && g_gone.load();
}

void VoDestroyWatch::NoteWindows()
{
    GdkWindow* watched = WatchedWindow();
    if (g_watch != this || g_gone.load() || !watched || gdk_window_is_destroyed(watched))
        return;
    NoteTree(watched);
}

bool VoSayWindowDestroyed()
{
    if (g_destroyedInThisRun.load() && !g_said.exchange(true))
        VoTellPlayer(VoFromUtf8(VoWindowDestroyedLine()));
    return g_said.load();
}
