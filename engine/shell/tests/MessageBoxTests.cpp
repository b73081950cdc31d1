// The toolkit's message boxes give way to a termination or close request:
// a box on screen ends as if cancelled when one arrives, and once one has
// come no box holds the program up at all, whether or not the frame (whose
// watch ends the other dialogs) is still there.
#include "AppShellTestSupport.h"

#include "shell/VoFault.h"
#include "shell/VoMessageBox.h"

#include <gtest/gtest.h>

#include <wx/toplevel.h>

#include <csignal>

namespace {

wxDialog* OpenModalDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
            return dialog;
    return nullptr;
}

// Watches the boxes a test opens: notes each box that came up, runs
// `OnOpen` on it once, and ends a box still open after ten seconds (one
// that would otherwise hold the program forever: the test then fails).
class BoxWatch : public wxTimer {
public:
    BoxWatch() { Start(20); }
    void Notify() override
    {
        wxDialog* dialog = OpenModalDialog();
        if (dialog != m_open) {
            m_open = dialog;
            m_openSince = wxGetLocalTimeMillis();
            if (dialog) {
                ++Opened;
                if (OnOpen)
                    OnOpen();
            }
        } else if (dialog && wxGetLocalTimeMillis() - m_openSince > 10000) {
            ++LeftOpen;
            m_open = nullptr;
            dialog->EndModal(wxID_OK);
        }
    }
    int Opened = 0;
    int LeftOpen = 0;
    std::function<void()> OnOpen;

private:
    wxDialog* m_open = nullptr;
    wxLongLong m_openSince;
};

TEST(ToolkitMessageBoxes, EndOnARequestAndOpenNoMoreAfterIt)
{
    // The request is for the whole process: nothing before may have sent one.
    ASSERT_FALSE(VoEndRequested());
    VoInstallSignalHandlers();
    VoMessageBoxes& previous = VoGetMessageBoxes();
    VoSetMessageBoxes(nullptr);
    BoxWatch watch;

    // A box on screen when SIGINT arrives: it ends as if cancelled (no).
    watch.OnOpen = [] { std::raise(SIGINT); };
    EXPECT_FALSE(VoGetMessageBoxes().AskYesNo(wxS("Go on?"), wxS("Message")));
    EXPECT_EQ(watch.Opened, 1);
    EXPECT_EQ(watch.LeftOpen, 0);

    // The request taken (the frame closes on it), a box that comes after
    // it opens no more, and the code that asked for it goes on.
    watch.OnOpen = nullptr;
    EXPECT_TRUE(VoTakeCloseRequest());
    VoMessageBox(wxS("Sound Engine Error!"));
    EXPECT_FALSE(VoGetMessageBoxes().AskYesNo(wxS("Save?"), wxS("Message")));
    EXPECT_EQ(watch.Opened, 1);
    EXPECT_EQ(watch.LeftOpen, 0);
    EXPECT_TRUE(VoEndRequested());

    VoSetMessageBoxes(&previous);
}

}  // namespace
