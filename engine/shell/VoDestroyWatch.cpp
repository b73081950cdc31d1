// The game's windows destroyed by another program. The toolkit's event
// filter sees the display's word of a destroy before the toolkit does; the
// errors of the requests that were on their way to what went are dropped
// by the game's end of the X error path (VoDisplayErrors.cpp), which asks
// VoErrorOfALostWindow.
#include "shell/VoDestroyWatch.h"

#include "shell/VoDisplayErrors.h"
#include "shell/VoDisplayMode.h"
#include "shell/VoLog.h"
#include "shell/VoStrings.h"

#include <wx/dialog.h>
#include <wx/toplevel.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <vector>

// The library's event queue, which the error path looks into; last, for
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
// The X ids of the game's display windows that are gone: those that went
// with a window another program destroyed, and every other whose destroy
// the display has told (the toolkit may have destroyed it after another
// program had). A request on its way to one of them fails, whatever it
// asked.
std::vector<XID> g_lostWindows;
// A destroy is being taken: what the toolkit sends meanwhile (the windows'
// own end, the pictures it drew to them through) meets what went.
bool g_takingLoss = false;
// The first id the game's connection handed out after the last destroy was
// taken. A graphics context, pixmap or picture made on a window after
// another program destroyed it, and before the game heard of it, never
// existed; the toolkit's drawing library keeps such a context for its
// later drawing to other windows, and each use fails. Whatever was made
// after the destroy was taken cannot have been made on a window that went.
XID g_madeBeforeLoss = 0;

bool Listed(const std::vector<XID>& ids, XID id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void List(std::vector<XID>& ids, XID id)
{
    if (!Listed(ids, id))
        ids.push_back(id);
}

GdkWindow* WatchedWindow()
{
    if (!g_watch)
        return nullptr;
    GtkWidget* widget = g_watch->Window().GetHandle();
    return widget ? gtk_widget_get_window(widget) : nullptr;
}

// The resource was made by this program's connection.
bool OwnResource(const Display* display, XID id)
{
    return (id & ~display->resource_mask) == display->resource_base;
}

// The toolkit's window of that id, made by the game's connection, which the
// toolkit has not destroyed itself: a window that stands, or one that
// another program destroyed and the toolkit has not heard of yet. A look-up
// of the toolkit's own tables only: nothing is asked of the display.
GdkWindow* StandingWindow(Display* display, XID id)
{
    if (!OwnResource(display, id))
        return nullptr;
    GdkDisplay* known = gdk_x11_lookup_xdisplay(display);
    GdkWindow* named = known ? gdk_x11_window_lookup_for_display(known, id) : nullptr;
    return named && !gdk_window_is_destroyed(named) ? named : nullptr;
}

// The window with that id is the watched one or lies inside it.
bool IsFrameWindow(Display* display, XID id)
{
    GdkWindow* watched = WatchedWindow();
    GdkWindow* named = watched ? StandingWindow(display, id) : nullptr;
    return named && gdk_window_get_toplevel(named) == watched;
}

// The display windows of the window and of every window inside it, as the
// toolkit has them (a window of the toolkit's own that has none draws to
// its parent's), are gone.
void NoteGoneTree(GdkWindow* window)
{
    if (gdk_window_has_native(window))
        List(g_lostWindows, GDK_WINDOW_XID(window));
    for (GList* child = gdk_window_peek_children(window); child; child = child->next)
        NoteGoneTree(static_cast<GdkWindow*>(child->data));
}

void NoteGone()
{
    g_gone.store(true);
    g_destroyedInThisRun.store(true);
}

// The display's word that one of the game's windows was destroyed waits in
// the library's queue, unread by the toolkit: the errors of requests that
// came after the destroy come in before it is read. Answers the window.
GdkWindow* DestroyWaits(Display* display)
{
    for (const _XQEvent* queued = display->head; queued; queued = queued->next)
        if (queued->event.type == DestroyNotify)
            if (GdkWindow* window = StandingWindow(display, queued->event.xdestroywindow.window))
                return window;
    return nullptr;
}

// The application's dialog (a box, the settings dialog) whose widget is
// `widget`; null for any other.
wxDialog* DialogOf(GtkWidget* widget)
{
    for (wxWindow* window : wxTopLevelWindows)
        if (window->GetHandle() == widget)
            return wxDynamicCast(window, wxDialog);
    return nullptr;
}

// Another program destroyed `window`, or the window it lies in.
void TakeLoss(Display* display, GdkWindow* window)
{
    GdkWindow* top = gdk_window_get_toplevel(window);
    NoteGoneTree(top);
    g_takingLoss = true;
    gpointer data = nullptr;
    gdk_window_get_user_data(top, &data);
    GtkWidget* widget = data && GTK_IS_WIDGET(data) ? gtk_widget_get_toplevel(GTK_WIDGET(data)) : nullptr;
    if (top == WatchedWindow())
        NoteGone();
    if (widget) {
        gtk_widget_unrealize(widget);
        wxDialog* dialog = DialogOf(widget);
        if (dialog && dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    } else {
        // The toolkit keeps its own windows (its leader window) for good:
        // the destroy drops a reference that is not the watch's to drop.
        g_object_ref(top);
        gdk_window_destroy(top);
    }
    // The errors of the requests just sent to the windows that went come in
    // now.
    XSync(display, False);
    g_takingLoss = false;
    g_madeBeforeLoss = XAllocID(display);
}

GdkFilterReturn SeeDestroy(GdkXEvent* native, GdkEvent* /*event*/, gpointer /*data*/)
{
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != DestroyNotify)
        return GDK_FILTER_CONTINUE;
    Display* display = event->xdestroywindow.display;
    const XID id = event->xdestroywindow.window;
    if (GdkWindow* window = StandingWindow(display, id))
        TakeLoss(display, window);
    else if (OwnResource(display, id))
        List(g_lostWindows, id);
    return GDK_FILTER_CONTINUE;
}

// The display's word of that window's destroy waits unread.
bool DestroyOfWaits(Display* display, XID id)
{
    for (const _XQEvent* queued = display->head; queued; queued = queued->next)
        if (queued->event.type == DestroyNotify && queued->event.xdestroywindow.window == id)
            return true;
    return false;
}

// An error that says the window or drawable it names is missing: the core
// protocol's own, or any extension's error about a window.
bool SaysMissing(int code)
{
    return code == BadWindow || code == BadDrawable || code >= FirstExtensionError;
}

}  // namespace

void VoWatchDestroys()
{
    static const bool installed = [] {
        gdk_window_add_filter(nullptr, SeeDestroy, nullptr);
        return true;
    }();
    (void)installed;
}

bool VoErrorOfALostWindow(Display* display, unsigned long resource, int code)
{
    if (Listed(g_lostWindows, resource))
        return true;
    // One of the watched window's windows is said to be missing: it is gone.
    if (SaysMissing(code) && IsFrameWindow(display, resource)) {
        if (g_watch)
            NoteGone();
        return true;
    }
    if (!OwnResource(display, resource))
        return false;
    if (SaysMissing(code) && DestroyOfWaits(display, resource))
        return true;
    if (g_gone.load() || g_takingLoss || resource < g_madeBeforeLoss)
        return true;
    GdkWindow* waiting = DestroyWaits(display);
    if (waiting && g_watch && gdk_window_get_toplevel(waiting) == WatchedWindow())
        NoteGone();
    return waiting != nullptr;
}

VoDestroyWatch::VoDestroyWatch(wxTopLevelWindow& window) : m_window(window)
{
    VoTakeDisplayErrors();
    VoWatchDestroys();
    g_watch = this;
    g_gone.store(false);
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
        GdkWindow* waiting = DestroyWaits(display);
        if (waiting && gdk_window_get_toplevel(waiting) == WatchedWindow())
            NoteGone();
    }
    g_watch = nullptr;
}

bool VoDestroyWatch::Gone() const
{
    return g_watch == this && g_gone.load();
}

bool VoSayWindowDestroyed()
{
    if (g_destroyedInThisRun.load() && !g_said.exchange(true))
        VoTellPlayer(VoFromUtf8(VoWindowDestroyedLine()));
    return g_said.load();
}
