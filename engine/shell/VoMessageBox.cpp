#include "shell/VoMessageBox.h"

#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

namespace {

// The toolkit's own dialog, run by its own modal loop: a termination
// request can end it from a timer (the system's native box could not be
// ended that way).
int ShowBox(const wxString& text, const wxString& caption, long style)
{
    wxGenericMessageDialog box(nullptr, text, caption, style);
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
