// The engine settings dialog: its controls, the values copied in and out,
// OK, Cancel and its close box.
#include "AppShellTestSupport.h"

#include "shell/VoEngineSettingsDlg.h"
#include "shell/VoFrameWindow.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <unistd.h>

namespace {

wxTextCtrl& Field(wxWindow& dialog, int id)
{
    return *wxStaticCast(dialog.FindWindow(id), wxTextCtrl);
}

wxCheckBox& Box(wxWindow& dialog, int id)
{
    return *wxStaticCast(dialog.FindWindow(id), wxCheckBox);
}

class EngineSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.AppTitle = wxS("Hollow Keep");
        app.AppVersion = 1.234f;
        app.StartX = 12;
        app.StartY = 34;
        app.SizeX = 320;
        app.SizeY = 240;
        app.FullScreen = 0;
        app.StartWithEditor = 0;
        ASSERT_TRUE(app.InitFrame());
        PumpEvents();
        framePosition = app.Frame->GetPosition();
        frameSize = app.Frame->GetSize();
    }

    // Opens the dialog through the frame's command; `inside` runs in its
    // modal loop and ends it.
    void RunDialog(std::function<void(wxDialog&)> inside)
    {
        ModalAction action(VoEngineSettingsDlg::DialogId, std::move(inside));
        wxCommandEvent command;
        app.Frame->OnEngineSettings(command);
        EXPECT_TRUE(action.Ran);
        EXPECT_TRUE(command.GetSkipped());
        PumpEvents();
    }

    void ExpectUnchangedWindow()
    {
        EXPECT_EQ(app.Frame->GetPosition(), framePosition);
        EXPECT_EQ(app.Frame->GetSize(), frameSize);
        EXPECT_FALSE(app.Frame->IsFullScreen());
        EXPECT_TRUE(modes.Calls.empty());
        EXPECT_TRUE(boxes.Shown.empty());
        // Nothing is written.
        EXPECT_FALSE(dir.Exists("GameEngine.cnf"));
    }

    VoScopedWorkDir dir;
    VoApp& app = wxGetApp();
    AppStateGuard guard;
    VoRecordingMessageBoxes boxes;
    RecordingDisplayModes modes;
    wxPoint framePosition;
    wxSize frameSize;
};

TEST_F(EngineSettings, ShowsTheApplicationValues)
{
    std::map<int, wxString> texts;
    bool fullScreen = true, editor = true;
    wxString caption, name;
    RunDialog([&](wxDialog& d) {
        for (int id : {11001, 11002, 11003, 11004, 11005, 11006})
            texts[id] = Field(d, id).GetValue();
        fullScreen = Box(d, 11007).GetValue();
        editor = Box(d, 11008).GetValue();
        caption = d.GetTitle();
        name = d.GetName();
        ClickButton(d, wxID_CANCEL);
    });
    EXPECT_EQ(texts[11001], wxS("Hollow Keep"));
    // Two decimals in a field of five.
    EXPECT_EQ(texts[11002], wxS(" 1.23"));
    EXPECT_EQ(texts[11003], wxS("12"));
    EXPECT_EQ(texts[11004], wxS("34"));
    EXPECT_EQ(texts[11005], wxS("320"));
    EXPECT_EQ(texts[11006], wxS("240"));
    EXPECT_FALSE(fullScreen);
    EXPECT_FALSE(editor);
    EXPECT_EQ(caption, wxS("E"));
    EXPECT_EQ(name, wxS("dialog"));
}

TEST_F(EngineSettings, OkWithoutEditsRereadsTheVersionFromItsText)
{
    RunDialog([](wxDialog& d) { ClickButton(d, wxID_OK); });
    EXPECT_FLOAT_EQ(app.AppVersion, 1.23f);
    EXPECT_EQ(app.AppTitle, wxS("Hollow Keep"));
    EXPECT_EQ(app.StartX, 12);
    EXPECT_EQ(app.StartY, 34);
    EXPECT_EQ(app.SizeX, 320);
    EXPECT_EQ(app.SizeY, 240);
    EXPECT_EQ(app.FullScreen, 0);
    EXPECT_EQ(app.StartWithEditor, 0);
    ExpectUnchangedWindow();
}

TEST_F(EngineSettings, OkStoresTheEditedValuesForThisRunOnly)
{
    RunDialog([](wxDialog& d) {
        Field(d, 11001).SetValue(wxS("Other Title"));
        Field(d, 11002).SetValue(wxS("2.5"));
        Field(d, 11003).SetValue(wxS("100"));
        Field(d, 11004).SetValue(wxS("-20"));
        Field(d, 11005).SetValue(wxS("1024"));
        Field(d, 11006).SetValue(wxS("768"));
        Box(d, 11007).SetValue(true);
        Box(d, 11008).SetValue(true);
        ClickButton(d, wxID_OK);
    });
    EXPECT_EQ(app.AppTitle, wxS("Other Title"));
    EXPECT_FLOAT_EQ(app.AppVersion, 2.5f);
    EXPECT_EQ(app.StartX, 100);
    EXPECT_EQ(app.StartY, -20);
    EXPECT_EQ(app.SizeX, 1024);
    EXPECT_EQ(app.SizeY, 768);
    EXPECT_EQ(app.FullScreen, 1);
    EXPECT_EQ(app.StartWithEditor, 1);
    // Ticking full screen neither moves, resizes nor switches anything.
    ExpectUnchangedWindow();
}

TEST_F(EngineSettings, CancelOrCloseChangesNothing)
{
    const std::function<void(wxDialog&)> endings[] = {
        [](wxDialog& d) { ClickButton(d, wxID_CANCEL); },
        [](wxDialog& d) { d.Close(); },
    };
    for (const auto& end : endings) {
        RunDialog([&](wxDialog& d) {
            Field(d, 11001).SetValue(wxS("Other Title"));
            Field(d, 11002).SetValue(wxS("9"));
            Box(d, 11008).SetValue(true);
            end(d);
        });
        EXPECT_EQ(app.AppTitle, wxS("Hollow Keep"));
        EXPECT_FLOAT_EQ(app.AppVersion, 1.234f);
        EXPECT_EQ(app.StartWithEditor, 0);
    }
    ExpectUnchangedWindow();
}

// Once started, sends a window manager's close request (the close box)
// through the display to this process's window of that title, as soon as
// it is shown.
class CloseBoxClick : public wxTimer {
public:
    explicit CloseBoxClick(const std::string& title) : m_title(title) {}
    void Notify() override
    {
        if (const std::optional<unsigned long> window = m_display.WindowTitled(getpid(), m_title)) {
            Stop();
            m_display.RequestClose(*window);
            Sent = true;
        }
    }
    bool Sent = false;

private:
    VoDisplayWindows m_display;
    std::string m_title;
};

// The close box reaches the dialog through the display, past the frame's
// watch on its own window's close: the dialog ends as if cancelled, and
// the game plays on.
TEST_F(EngineSettings, CloseBoxOfTheWindowManagerCancelsAndTheGamePlaysOn)
{
    VoLevel& level = *app.Game->Level;
    const uint8_t inExit = level.InExit;
    CloseBoxClick close("E");
    // Only a guard against a lost close, which leaves the dialog waiting.
    bool lost = false;
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&lost](wxTimerEvent&) {
        auto* dialog = dynamic_cast<wxDialog*>(wxWindow::FindWindowById(VoEngineSettingsDlg::DialogId));
        if (dialog && dialog->IsModal()) {
            lost = true;
            dialog->EndModal(wxID_CANCEL);
        }
    });
    guard.StartOnce(120000);
    // As the frame loop does each frame: a yield of the tests' left the
    // watch out.
    app.Frame->WatchCloses();
    RunDialog([&](wxDialog& d) {
        Field(d, 11001).SetValue(wxS("Other Title"));
        Field(d, 11002).SetValue(wxS("9"));
        Box(d, 11008).SetValue(true);
        close.Start(20);
    });
    EXPECT_TRUE(close.Sent);
    EXPECT_FALSE(lost) << "the close box did not end the dialog";
    EXPECT_EQ(app.AppTitle, wxS("Hollow Keep"));
    EXPECT_FLOAT_EQ(app.AppVersion, 1.234f);
    EXPECT_EQ(app.StartWithEditor, 0);
    EXPECT_EQ(level.InExit, inExit) << "the dialog's close asked the game to end";
    level.InExit = inExit;
    ExpectUnchangedWindow();
}

TEST_F(EngineSettings, VersionThatIsNoNumberIsStoredAsTheConversionGivesWithoutMessage)
{
    RunDialog([](wxDialog& d) {
        Field(d, 11002).SetValue(wxS("beta"));
        ClickButton(d, wxID_OK);
    });
    EXPECT_FLOAT_EQ(app.AppVersion, 0.0f);
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(EngineSettings, EmptyTitleShowsEmptyAndOkStoresTheField)
{
    app.AppTitle.clear();
    wxString shown = wxS("unset");
    RunDialog([&](wxDialog& d) {
        shown = Field(d, 11001).GetValue();
        ClickButton(d, wxID_OK);
    });
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(app.AppTitle.empty());
}

TEST(EngineSettingsDlg, BuildsTheTwoColumnGrid)
{
    VoEngineSettingsDlg dialog(nullptr, VoEngineSettingsDlg::DialogId, wxS("E"), wxPoint(0, 0),
                               wxSize(400, 300),
                               wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    auto* grid = dynamic_cast<wxFlexGridSizer*>(dialog.GetSizer());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetCols(), 2);
    EXPECT_EQ(grid->GetItemCount(), 20u);
    EXPECT_TRUE(grid->IsColGrowable(0));
    EXPECT_TRUE(grid->IsColGrowable(1));
    // Defaults before any copy: the validators bind these members.
    EXPECT_EQ(dialog.Title, wxS("Marrowgate"));
    EXPECT_EQ(dialog.Version, wxS("1.0"));
    EXPECT_TRUE(dialog.StartWithEditor);
    EXPECT_FALSE(dialog.FullScreen);

    const char* labels[] = {"Title", "Version:", "Window Start X:", "Windows Start Y:",
                            "Window Size X:", "Window Size Y:"};
    for (size_t row = 0; row < 6; ++row) {
        auto* label = dynamic_cast<wxStaticText*>(grid->GetItem(row * 2)->GetWindow());
        ASSERT_NE(label, nullptr) << row;
        EXPECT_EQ(label->GetLabel(), wxString::FromAscii(labels[row]));
        EXPECT_EQ(grid->GetItem(row * 2 + 1)->GetWindow()->GetId(), int(11001 + row));
    }
    EXPECT_EQ(Box(dialog, 11007).GetLabel(), wxS("FullScreen"));
    EXPECT_EQ(Box(dialog, 11008).GetLabel(), wxS("Start with Editor"));
    EXPECT_TRUE(grid->GetItem(size_t(15))->IsSpacer());
    EXPECT_EQ(grid->GetItem(size_t(18))->GetWindow()->GetId(), wxID_OK);
    EXPECT_EQ(grid->GetItem(size_t(19))->GetWindow()->GetId(), wxID_CANCEL);
    EXPECT_STREQ(dialog.GetClassInfo()->GetClassName(), wxS("VoEngineSettingsDlg"));
}

}  // namespace
