#include "shell/VoMessageBox.h"

#include <wx/msgdlg.h>

namespace {

class ToolkitMessageBoxes : public VoMessageBoxes {
public:
    void Show(const wxString& text, const wxString& caption) override
    {
        wxMessageBox(text, caption, wxOK | wxCENTRE);
    }
    bool AskYesNo(const wxString& text, const wxString& caption) override
    {
        return wxMessageBox(text, caption, wxYES_NO | wxCENTRE) == wxYES;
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
