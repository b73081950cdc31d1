// The window messages of the display, below the toolkit: the frame loop's
// dispatch, the merging of floods, and the watch on the close of a window.
// The toolkit's display layer hands every event it reads to one handler,
// which passes it on to the toolkit: a modal dialog's grab, or the toolkit's
// own test for an open dialog, decides after that who gets it.
#include "shell/VoApp.h"
#include "shell/VoCloseWatch.h"
#include "shell/VoFrameWindow.h"

#include <wx/toplevel.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

// The library's own event queue; last, for its macros min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

// The most one dispatch of the frame loop goes on for: a guard, so that the
// frame always goes on to its level change and its next frame.
constexpr auto DispatchBudget = std::chrono::milliseconds(50);

// The display's queue is looked over for superseded events once it holds
// this many, and then again once it has doubled.
constexpr int MinBacklog = 64;
int g_coalesceAt = MinBacklog;
// The major opcode of the X input extension; 0 without it.
int g_inputOpcode = 0;

// What a queued event is worth no more than a later one of: pointer motion
// is worth its latest position (per window, device and modifiers), a
// ConfigureNotify of a window its last (sent ones apart), a PropertyNotify
// its last of the same window, property and state.
struct FloodKey {
    int type = 0;
    int detail = 0;
    unsigned long window = 0;
    unsigned long other = 0;
    uint64_t extra = 0;
    bool operator==(const FloodKey&) const = default;
};

struct FloodKeyHash {
    size_t operator()(const FloodKey& key) const
    {
        size_t hash = std::hash<unsigned long>()(key.window);
        for (uint64_t part : {uint64_t(key.type), uint64_t(key.detail), uint64_t(key.other), key.extra})
            hash = hash * 1000003u ^ std::hash<uint64_t>()(part);
        return hash;
    }
};

std::optional<FloodKey> FloodKeyOf(const XEvent& event)
{
    switch (event.type) {
    case MotionNotify: {
        const XMotionEvent& motion = event.xmotion;
        return FloodKey{MotionNotify, motion.is_hint, motion.window, motion.subwindow, motion.state};
    }
    case ConfigureNotify: {
        const XConfigureEvent& configure = event.xconfigure;
        return FloodKey{ConfigureNotify, configure.send_event, configure.event, configure.window, 0};
    }
    case PropertyNotify: {
        const XPropertyEvent& property = event.xproperty;
        return FloodKey{PropertyNotify, property.state, property.window, property.atom, 0};
    }
    case GenericEvent: {
        const XGenericEventCookie& cookie = event.xcookie;
        if (!g_inputOpcode || cookie.extension != g_inputOpcode || cookie.evtype != XI_Motion || !cookie.data)
            return std::nullopt;
        const auto& motion = *static_cast<const XIDeviceEvent*>(cookie.data);
        return FloodKey{GenericEvent, motion.deviceid << 16 | motion.sourceid, motion.event, motion.child,
                        uint64_t(unsigned(motion.flags)) << 32 | unsigned(motion.mods.effective)};
    }
    }
    return std::nullopt;
}

// Takes out of the display's queue every event that a later one of the same
// key supersedes within the same run of such events (any other event ends a
// run: keys, buttons, closes and the rest keep their order and are never
// dropped). Returns whether `current`, taken from the queue just before,
// is superseded too. The queue is walked in place (the library's own list,
// under its lock): a flood brings hundreds of thousands of events a second.
bool CoalesceQueue(Display* display, const XEvent* current)
{
    LockDisplay(display);
    std::vector<_XQEvent*> queued;
    queued.reserve(size_t(display->qlen));
    for (_XQEvent* element = display->head; element; element = element->next)
        queued.push_back(element);
    std::unordered_set<FloodKey, FloodKeyHash> later;
    std::vector<bool> superseded(queued.size());
    for (size_t i = queued.size(); i-- > 0;) {
        if (const std::optional<FloodKey> key = FloodKeyOf(queued[i]->event))
            superseded[i] = !later.insert(*key).second;
        else
            later.clear();
    }
    _XQEvent* previous = nullptr;
    for (size_t i = 0; i < queued.size(); ++i) {
        if (!superseded[i]) {
            previous = queued[i];
            continue;
        }
        XEvent& event = queued[i]->event;
        if (event.type == GenericEvent && event.xcookie.data)
            XFree(event.xcookie.data);
        event.xcookie.data = nullptr;
        _XDeq(display, previous, queued[i]);
    }
    UnlockDisplay(display);
    const std::optional<FloodKey> key = current ? FloodKeyOf(*current) : std::nullopt;
    return key && later.contains(*key);
}

// Every event the toolkit reads passes here first. Input that comes faster
// than it is handled piles up in the display's queue, where each handled
// event (most make a round trip to the display) brings in all that came
// meanwhile; merged there, a flood leaves a few events to handle.
GdkFilterReturn CoalesceFloods(GdkXEvent* xevent, GdkEvent* /*event*/, gpointer /*data*/)
{
    auto* event = static_cast<XEvent*>(xevent);
    Display* display = event->xany.display;
    if (XEventsQueued(display, QueuedAlready) < g_coalesceAt)
        return GDK_FILTER_CONTINUE;
    const bool superseded = CoalesceQueue(display, event);
    g_coalesceAt = std::max(MinBacklog, 2 * XEventsQueued(display, QueuedAlready));
    return superseded ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

Display* ToolkitDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// The events that wait in the display's queue at this moment, the
// superseded ones taken out; at least one (the toolkit's own queue, which
// cannot be counted, may hold one read ahead).
int PendingDisplayEvents()
{
    Display* display = ToolkitDisplay();
    if (!display)
        return 1;
    if (XEventsQueued(display, QueuedAfterReading) > 1)
        CoalesceQueue(display, nullptr);
    return std::max(1, XEventsQueued(display, QueuedAlready));
}

void PassOn(GdkEvent* event, gpointer /*data*/)
{
    gtk_main_do_event(event);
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

void VoApp::CoalesceWindowMessages()
{
    Display* display = ToolkitDisplay();
    if (!display)
        return;
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &g_inputOpcode, &event, &error))
        g_inputOpcode = 0;
    gdk_window_add_filter(nullptr, CoalesceFloods, nullptr);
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
    ProcessPendingEvents();
    ProcessIdle();
}
