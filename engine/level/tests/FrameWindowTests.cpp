// The frame window and its canvas: creation, full screen, close and
// destruction, also by another program.
#include "AppShellTestSupport.h"

#include "shell/VoEngineSettingsDlg.h"
#include "shell/VoFault.h"
#include "shell/VoFrameWindow.h"
#include "shell/VoRenderWindow.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/menu.h>

#include <unistd.h>

namespace {

const wxString NotSupported = wxS("The Fullscreen Mode Is Not Supported By\nYour Video Card.");

class FrameWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.StartX = 12;
        app.StartY = 34;
        app.SizeX = 320;
        app.SizeY = 240;
        app.FullScreen = 0;
        app.AppTitle = wxS("Frame Test");
    }

    VoApp& app = wxGetApp();
    AppStateGuard guard;
    VoRecordingMessageBoxes boxes;
    RecordingDisplayModes modes;
};

TEST_F(FrameWindow, WindowedFrameOpensAtTheSettingsWithItsCanvas)
{
    ASSERT_TRUE(app.InitFrame());
    ASSERT_NE(app.Frame, nullptr);
    ASSERT_NE(app.Canvas, nullptr);
    PumpEvents();

    EXPECT_EQ(app.Frame->GetName(), wxS("frame"));
    EXPECT_EQ(app.Frame->GetTitle(), wxS("Frame Test"));
    EXPECT_EQ(app.Frame->GetWindowStyleFlag() & (wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU), 0);
    EXPECT_EQ(app.Frame->GetMenuBar(), nullptr);
    EXPECT_TRUE(app.Frame->IsShown());
    EXPECT_FALSE(app.Frame->IsFullScreen());
    EXPECT_EQ(app.Frame->GetPosition(), wxPoint(12, 34));
    EXPECT_EQ(app.Frame->GetClientSize(), wxSize(320, 240));
    EXPECT_TRUE(app.Frame->GetCursor().IsOk());

    EXPECT_EQ(app.Canvas->GetParent(), app.Frame);
    EXPECT_EQ(app.Canvas->GetId(), VoRenderWindow::CanvasId);
    EXPECT_EQ(app.Canvas->GetName(), wxS("GLCanvas"));
    EXPECT_EQ(app.Canvas->GetSize(), wxSize(320, 240));
    EXPECT_TRUE(app.Canvas->HasFlag(wxWANTS_CHARS));
    EXPECT_TRUE(app.Canvas->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    EXPECT_EQ(app.Canvas->PressPoint(), wxPoint(0, 0));

    // Windowed: no display mode is even tested, and nothing is shown.
    EXPECT_TRUE(modes.Calls.empty());
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(FrameWindow, FullScreenRefusedAtEveryDepthShowsOneMessageAndStaysWindowed)
{
    app.FullScreen = 1;
    ASSERT_TRUE(app.InitFrame());
    PumpEvents();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0], NotSupported);
    EXPECT_EQ(boxes.Captions[0], wxS("Message"));
    EXPECT_EQ(modes.Calls, (std::vector<std::string>{"test 320x240x32@0", "test 320x240x24@0",
                                                     "test 320x240x16@0"}));
    EXPECT_FALSE(app.Frame->IsFullScreen());
    EXPECT_EQ(app.Frame->GetPosition(), wxPoint(12, 34));
    EXPECT_EQ(app.Frame->GetClientSize(), wxSize(320, 240));
}

TEST_F(FrameWindow, FullScreenAcceptedSwitchesAndCoversTheScreen)
{
    app.FullScreen = 1;
    modes.Accepted = {{24, 0}, {24, 70}};
    ASSERT_TRUE(app.InitFrame());
    PumpEvents();
    EXPECT_TRUE(boxes.Shown.empty());
    ASSERT_FALSE(modes.Calls.empty());
    EXPECT_EQ(modes.Calls.back(), "apply 320x240x24@70");
    EXPECT_TRUE(app.Frame->IsFullScreen());
}

TEST_F(FrameWindow, FullScreenWithoutRateCoversTheScreenWithoutSwitching)
{
    app.FullScreen = 1;
    modes.Accepted = {{32, 0}};
    ASSERT_TRUE(app.InitFrame());
    PumpEvents();
    EXPECT_TRUE(boxes.Shown.empty());
    for (const std::string& call : modes.Calls)
        EXPECT_EQ(call.rfind("apply", 0), std::string::npos) << call;
    EXPECT_TRUE(app.Frame->IsFullScreen());
}

TEST_F(FrameWindow, FullScreenThroughTheRealLayerFailsUnderTheVirtualDisplay)
{
    VoSetDisplayModes(nullptr);
    app.FullScreen = 1;
    app.SizeX = 800;
    app.SizeY = 600;
    ASSERT_TRUE(app.InitFrame());
    PumpEvents();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0], NotSupported);
    EXPECT_FALSE(app.Frame->IsFullScreen());
    VoSetDisplayModes(&modes);
}

TEST_F(FrameWindow, CloseAsksTheLevelToStopAndEndsTheFrame)
{
    VoLevel& level = *app.Game->Level;
    const uint8_t inExit = level.InExit;
    ASSERT_TRUE(app.InitFrame());
    PumpEvents();
    EXPECT_TRUE(app.Frame->Close());
    EXPECT_EQ(level.InExit, 1);
    PumpEvents();
    // The toolkit's own close handling destroyed the frame and its canvas;
    // their destructors cleared the application's pointers.
    EXPECT_EQ(app.Frame, nullptr);
    EXPECT_EQ(app.Canvas, nullptr);
    level.InExit = inExit;
}

TEST_F(FrameWindow, DestroyFrameClearsBothPointersAndIsHarmlessTwice)
{
    ASSERT_TRUE(app.InitFrame());
    wxWindowID frameId = app.Frame->GetId();
    app.DestroyFrame();
    EXPECT_EQ(app.Frame, nullptr);
    EXPECT_EQ(app.Canvas, nullptr);
    PumpEvents();
    EXPECT_EQ(wxWindow::FindWindowById(frameId), nullptr);
    app.DestroyFrame();
    EXPECT_EQ(app.Frame, nullptr);
}

// Another program destroys the frame's window on the display while a draw
// is on its way to it: the draw's X error does not end the program (the
// toolkit's own handler would), and the frame knows its window is gone.
TEST_F(FrameWindow, WindowDestroyedByAnotherProgramUnderADrawIsSeenAndNoError)
{
    VoLevel& level = *app.Game->Level;
    const uint8_t inExit = level.InExit;
    ASSERT_TRUE(app.InitFrame());
    PumpEvents();
    VoDisplayWindows display;
    const std::optional<unsigned long> window = display.WindowTitled(getpid(), "Frame Test");
    ASSERT_TRUE(window) << "the frame is not on the display";
    display.Destroy(*window);
    app.Canvas->SwapBuffers();
    EXPECT_TRUE(PumpEventsUntil([&] { return !app.Frame || app.Frame->WindowGone(); }, 120000));
    // The frame's watch may have asked the game to end already.
    level.InExit = inExit;
    VoForgetRequests();
}

TEST_F(FrameWindow, EngineSettingsCommandRunsTheDialog)
{
    ASSERT_TRUE(app.InitFrame());
    PumpEvents();
    ModalAction action(VoEngineSettingsDlg::DialogId,
                       [](wxDialog& dialog) { ClickButton(dialog, wxID_CANCEL); });
    wxCommandEvent command(wxEVT_MENU, VoMenuEngineSettings);
    command.SetEventObject(app.Frame);
    app.Frame->GetEventHandler()->ProcessEvent(command);
    EXPECT_TRUE(action.Ran);
    EXPECT_TRUE(command.GetSkipped());
}

TEST(FrameMenuBar, HoldsFileAndSettingsMenus)
{
    std::unique_ptr<wxMenuBar> bar(wxGetApp().CreateMenuBar());
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabelText(0), wxS("File"));
    EXPECT_EQ(bar->GetMenuLabelText(1), wxS("Settings"));
    struct Item {
        int id;
        const char* label;
    };
    for (Item item : {Item{VoMenuAbout, "About"}, Item{VoMenuQuit, "Quit"},
                      Item{VoMenuEngineSettings, "Engine Settings"}, Item{VoMenuSaveGame, "Save Game"}}) {
        wxMenuItem* found = bar->FindItem(item.id);
        ASSERT_NE(found, nullptr) << item.id;
        EXPECT_EQ(found->GetItemLabelText(), wxString::FromAscii(item.label));
        EXPECT_TRUE(found->GetHelp().empty());
    }
}

}  // namespace
