#include "shell/VoMessageBox.h"

#include "shell/VoFault.h"

#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/generic/msgdlgg.h>

namespace {

constexpr int EndRequestWatchMs = 100;

// The toolkit's own dialog, run by its own modal loop: a termination
// request can end it from a timer (the system's native box could not be
// ended that way). Once a request has come no box opens, and a box on
// screen watches for one itself: the frame, whose watch ends the other
// dialogs, may be gone already when the request was taken before the box.
int ShowBox(const wxString& text, const wxString& caption, long style)
{
    if (VoEndRequested())
        return wxID_CANCEL;
    wxGenericMessageDialog box(nullptr, text, caption, style);
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&box](wxTimerEvent&) {
        if (VoEndRequested() && box.IsModal())
            box.EndModal(wxID_CANCEL);
    });
    watch.Start(EndRequestWatchMs);
    return box.ShowModal();
}

class ToolkitMessageBoxes : public VoMessageBoxes {
public:
    void Show(const wxString& text, const wxString& caption) override
    {
        ShowBox(text, caption, wxOK | wxCENTRE);
    }
    bool AskYesNo(const wxString& text, const wxString& caption) override
    {
        return ShowBox(text, caption, wxYES_NO | wxCENTRE) == wxID_YES;
    }
};

ToolkitMessageBoxes g_toolkitBoxes;
VoMessageBoxes* g_boxes = &g_toolkitBoxes;

}  // namespace

VoMessageBoxes& VoGetMessageBoxes()
{
    return *g_boxes;
}

void VoSetMessageBoxes(VoMessageBoxes* boxes)
{
    g_boxes = boxes ? boxes : &g_toolkitBoxes;
}
