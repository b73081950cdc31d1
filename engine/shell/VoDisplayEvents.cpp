// The window messages of the display, below the toolkit: the frame loop's
// dispatch, and the watch on the close of a window. The toolkit's display
// layer hands every event it reads to one handler, which passes it on to the
// toolkit: a modal dialog's grab, or the toolkit's own test for an open
// dialog, decides after that who gets it.
#include "shell/VoApp.h"
#include "shell/VoCloseWatch.h"
#include "shell/VoFrameWindow.h"

#include <wx/toplevel.h>

#include <gtk/gtk.h>

namespace {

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

bool VoApp::WindowMessagesPending()
{
    return EventsPending() || HasPendingEvents();
}

void VoApp::DispatchWindowMessages()
{
    if (Frame)
        Frame->WatchCloses();
    while (EventsPending())
        gtk_main_iteration_do(FALSE);
    ProcessPendingEvents();
    ProcessIdle();
}
