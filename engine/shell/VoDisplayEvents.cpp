// The window messages of the display, below the toolkit: the frame loop's
// dispatch, the merging of floods, and the watch on the close of a window.
// The toolkit's display layer hands every event it reads to one handler,
// which passes it on to the toolkit: a modal dialog's grab, or the toolkit's
// own test for an open dialog, decides after that who gets it.
#include "shell/VoApp.h"
#include "shell/VoCloseWatch.h"
#include "shell/VoFrameWindow.h"
#include "shell/VoRenderWindow.h"

#include <wx/toplevel.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <utility>

// The library's own event queue and converters; last, for its macros min
// and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

// The most one dispatch of the frame loop goes on for: a guard, so that the
// frame always goes on to its level change and its next frame.
constexpr auto DispatchBudget = std::chrono::milliseconds(50);

// The display library's own converters of the events that a flood brings,
// which the merging below calls first. The library keeps no data of a
// caller's beside a converter: these are the one place they are kept.
struct FloodConverter {
    int type;
    Bool (*original)(Display*, XEvent*, xEvent*);
};
FloodConverter g_floodConverters[] = {{MotionNotify, nullptr}, {ConfigureNotify, nullptr}, {PropertyNotify, nullptr}};

// Whether a motion may be the canvas's own pointer warp's: that one the
// canvas passes over, so it must never take a real motion's place, nor a
// real one its place.
bool MayBeWarpMotion(const XMotionEvent& motion)
{
    return VoRenderWindow::IsAwaitedWarpMotion(motion.x_root, motion.y_root);
}

// Whether `later` makes `earlier` worthless: pointer motion over the same
// window with the same buttons and modifiers is worth its latest position
// (the warp's motion apart), a ConfigureNotify of a window its last (sent
// ones apart), a PropertyNotify its last of the same window, property and
// state.
bool Supersedes(const XEvent& later, const XEvent& earlier)
{
    if (later.type != earlier.type || later.xany.send_event != earlier.xany.send_event)
        return false;
    switch (later.type) {
    case MotionNotify: {
        const XMotionEvent &a = later.xmotion, &b = earlier.xmotion;
        return a.window == b.window && a.subwindow == b.subwindow && a.state == b.state &&
               a.is_hint == b.is_hint && a.same_screen == b.same_screen && !MayBeWarpMotion(a) &&
               !MayBeWarpMotion(b);
    }
    case ConfigureNotify:
        return later.xconfigure.event == earlier.xconfigure.event &&
               later.xconfigure.window == earlier.xconfigure.window;
    case PropertyNotify:
        return later.xproperty.window == earlier.xproperty.window &&
               later.xproperty.atom == earlier.xproperty.atom && later.xproperty.state == earlier.xproperty.state;
    }
    return false;
}

bool Floods(const XEvent& event)
{
    return event.type == MotionNotify || event.type == ConfigureNotify || event.type == PropertyNotify;
}

// The queue is walked for a superseded event while it holds no more than
// this many; a longer one (a backlog of other input) is only looked at at
// its end, so that a flood never costs more than a few steps an event.
constexpr int MaxWalkedQueue = 64;

// The event of the queue's last run of such events (no other event queued
// after it) that `event` supersedes, and the one before it, for the
// library's unlinking; nullptr when there is none.
std::pair<_XQEvent*, _XQEvent*> SupersededInLastRun(Display* display, const XEvent& event)
{
    std::pair<_XQEvent*, _XQEvent*> found{};
    _XQEvent* previous = nullptr;
    for (_XQEvent* queued = display->head; queued; previous = queued, queued = queued->next) {
        if (!Floods(queued->event))
            found = {};
        else if (Supersedes(event, queued->event))
            found = {queued, previous};
    }
    return found;
}

// Called by the display library, under its lock, for every such event it
// reads, before the event joins its queue: an earlier event of the queue's
// last run of such events that it supersedes leaves the queue, and the new
// one joins it at its end (any other event queued in between ends a run, so
// keys, buttons, closes and the rest keep their order and are never
// dropped). A flood therefore keeps a few events queued, however long it
// lasts and whatever round trip reads it.
Bool ConvertMerging(Display* display, XEvent* event, xEvent* wire)
{
    const int type = wire->u.u.type & 0x7f;
    for (const FloodConverter& converter : g_floodConverters) {
        if (converter.type != type)
            continue;
        if (!converter.original(display, event, wire))
            return False;
        _XQEvent* last = display->tail;
        if (display->qlen > MaxWalkedQueue) {
            // A long queue: only a superseded last event is replaced.
            if (!last || !Supersedes(*event, last->event))
                return True;
            last->event = *event;
            return False;
        }
        if (const auto [superseded, previous] = SupersededInLastRun(display, *event); superseded)
            _XDeq(display, previous, superseded);
        return True;
    }
    return True;
}

Display* ToolkitDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// The events that wait in the display's queue at this moment; at least one
// (the toolkit's own queue, which cannot be counted, may hold one read
// ahead).
int PendingDisplayEvents()
{
    Display* display = ToolkitDisplay();
    return display ? std::max(1, XEventsQueued(display, QueuedAfterReading)) : 1;
}

void PassOn(GdkEvent* event, gpointer /*data*/)
{
    // The source whose dispatch hands the event on is the toolkit's source
    // of the display's events.
    if (GSource* source = g_main_current_source(); source && wxTheApp)
        wxGetApp().DisplayEventSource = g_source_get_id(source);
    gtk_main_do_event(event);
}

// The most sources of the main loop that the toolkit's turn runs: a guard,
// its own work takes two (the clock's flush of the events, then its layout
// and paint).
constexpr int MostToolkitSteps = 8;

gboolean MarkReached(gpointer reached)
{
    *static_cast<bool*>(reached) = true;
    return G_SOURCE_REMOVE;
}

// The toolkit's own work that ranks below the display's events, above all
// its frame clock (its windows' layout, where the canvas learns its size,
// and their paint): the main loop dispatches only the most urgent of the
// sources that are ready, so while input waits at every counted step of a
// dispatch that work never runs. Here the display's events are ranked, for
// a moment, below a marker that is always ready, itself just below the
// clock's paint: each step dispatches the most urgent ready source above
// the marker, and the marker's own step ends the turn. No display event is
// handled here, whatever waits.
void RunToolkitsOwnWork(unsigned displayEventSource)
{
    GSource* events = displayEventSource ? g_main_context_find_source_by_id(nullptr, displayEventSource) : nullptr;
    if (!events)
        return;
    const int priority = g_source_get_priority(events);
    g_source_set_priority(events, GDK_PRIORITY_REDRAW + 2);
    bool reached = false;
    GSource* marker = g_idle_source_new();
    g_source_set_priority(marker, GDK_PRIORITY_REDRAW + 1);
    g_source_set_callback(marker, MarkReached, &reached, nullptr);
    g_source_attach(marker, nullptr);
    for (int step = 0; step < MostToolkitSteps && !reached; ++step)
        g_main_context_iteration(nullptr, FALSE);
    g_source_destroy(marker);
    g_source_unref(marker);
    g_source_set_priority(events, priority);
}

void HandleEvent(GdkEvent* event, gpointer data)
{
    if (event->type == GDK_DELETE)
        static_cast<const VoCloseWatch*>(data)->Seen(event->any.window);
    PassOn(event, nullptr);
}

} // namespace

VoCloseWatch::VoCloseWatch(wxTopLevelWindow& window, std::function<void()> onClose)
    : m_window(window), m_onClose(std::move(onClose))
{
    Renew();
}

VoCloseWatch::~VoCloseWatch()
{
    gdk_event_handler_set(PassOn, nullptr, nullptr);
}

void VoCloseWatch::Renew()
{
    gdk_event_handler_set(HandleEvent, this, nullptr);
}

void VoCloseWatch::Seen(GdkWindow* window) const
{
    GtkWidget* widget = m_window.GetHandle();
    if (widget && window && gtk_widget_get_window(widget) == window)
        m_onClose();
}

void VoApp::PrepareWindowMessages()
{
    gdk_disable_multidevice();
}

void VoApp::CoalesceWindowMessages()
{
    Display* display = ToolkitDisplay();
    if (!display)
        return;
    for (FloodConverter& converter : g_floodConverters) {
        const auto previous = XESetWireToEvent(display, converter.type, ConvertMerging);
        if (previous != ConvertMerging)
            converter.original = previous;
    }
}

bool VoApp::WindowMessagesPending()
{
    return EventsPending() || HasPendingEvents();
}

void VoApp::DispatchWindowMessages()
{
    if (Frame)
        Frame->WatchCloses();
    const auto deadline = std::chrono::steady_clock::now() + DispatchBudget;
    for (int left = PendingDisplayEvents(); left > 0 && EventsPending() &&
                                            std::chrono::steady_clock::now() < deadline; --left)
        gtk_main_iteration_do(FALSE);
    RunToolkitsOwnWork(DisplayEventSource);
    ProcessPendingEvents();
    ProcessIdle();
}
