// The frame window and its canvas: creation, full screen, close and
// destruction, also by another program.
#include "AppShellTestSupport.h"

#include "shell/VoDisplayMode.h"
#include "shell/VoEngineSettingsDlg.h"
#include "shell/VoFault.h"
#include "shell/VoFrameWindow.h"
#include "shell/VoRenderWindow.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <cstdio>
#include <functional>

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

    // Opens the frame and answers its window on the display.
    std::optional<unsigned long> OpenFrameOn(VoDisplayWindows& display)
    {
        if (!app.InitFrame())
            return std::nullopt;
        PumpEvents();
        return display.WindowTitled(getpid(), "Frame Test");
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

// Runs `request` on the toolkit's display connection under an error trap
// of the toolkit's, and answers the code of the X error of it that reached
// the toolkit's error handling (0: none did).
int ErrorReachingTheToolkit(const std::function<void(::Display*)>& request)
{
    GdkDisplay* toolkit = gdk_display_get_default();
    gdk_x11_display_error_trap_push(toolkit);
    request(wxGetX11Display());
    XSync(wxGetX11Display(), False);
    return gdk_x11_display_error_trap_pop(toolkit);
}

// The frame's watch may have asked the game to end: the level and the
// requests are as they were before the test.
class WindowLossGuard {
public:
    ~WindowLossGuard()
    {
        wxGetApp().Game->Level->InExit = m_inExit;
        VoForgetRequests();
    }

private:
    uint8_t m_inExit = wxGetApp().Game->Level->InExit;
};

// Another program destroys the frame's window on the display while a draw
// is on its way to it: the draw's X error does not end the program (the
// toolkit's own handler would), and the frame knows its window is gone.
// The display's word of the destroy took the frame's widgets off the
// display before the toolkit heard of it (which would destroy them under
// the game).
TEST_F(FrameWindow, WindowDestroyedByAnotherProgramUnderADrawIsSeenAndNoError)
{
    WindowLossGuard restore;
    VoDisplayWindows display;
    const std::optional<unsigned long> window = OpenFrameOn(display);
    ASSERT_TRUE(window) << "the frame is not on the display";
    display.Destroy(*window);
    app.Canvas->SwapBuffers();
    ASSERT_TRUE(PumpEventsUntil([&] { return !app.Frame || app.Frame->WindowGone(); }, 120000));
    ASSERT_NE(app.Frame, nullptr);
    // Every word of the display up to now has been read (the error of the
    // draw may have said the window was gone before its destroy was read).
    ::Display* toolkit = wxGetX11Display();
    XSync(toolkit, False);
    ASSERT_TRUE(PumpEventsUntil([&] { return XEventsQueued(toolkit, QueuedAlready) == 0; }, 120000));
    // Taken off the display, not destroyed: the canvas is still the
    // frame's, and neither has a display window any more.
    GtkWidget* frame = app.Frame->GetHandle();
    GtkWidget* canvas = app.Canvas->GetHandle();
    EXPECT_EQ(gtk_widget_get_toplevel(canvas), frame) << "the toolkit destroyed the frame's widgets under it";
    EXPECT_FALSE(gtk_widget_get_realized(frame)) << "the frame is still on the display";
    EXPECT_FALSE(gtk_widget_get_realized(canvas)) << "the canvas is still on the display";
}

// The toolkit draws to a window through a RENDER picture made on it, which
// the display frees with the window: a fill that meets the destroyed window
// fails with BadPicture. It never reaches the toolkit's error handling, and
// the frame is known gone, also when the error comes in before the
// toolkit has read the display's word of the destroy.
TEST_F(FrameWindow, RenderErrorOfTheDestroyedWindowIsDroppedAndMarksItGone)
{
    for (const bool destroyRead : {false, true}) {
        SCOPED_TRACE(destroyRead ? "the destroy read first" : "the error before the destroy is read");
        WindowLossGuard restore;
        VoDisplayWindows display;
        const std::optional<unsigned long> window = OpenFrameOn(display);
        ASSERT_TRUE(window) << "the frame is not on the display";
        ::Display* toolkit = wxGetX11Display();
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(toolkit, *window, &attributes));
        XRenderPictFormat* format = XRenderFindVisualFormat(toolkit, attributes.visual);
        ASSERT_NE(format, nullptr);
        const Picture picture = XRenderCreatePicture(toolkit, *window, format, 0, nullptr);
        XSync(toolkit, False);
        display.Destroy(*window);
        if (destroyRead) {
            ASSERT_TRUE(PumpEventsUntil([&] { return app.Frame->WindowGone(); }, 120000));
        }
        const XRenderColor black{};
        EXPECT_EQ(ErrorReachingTheToolkit([&](::Display* d) {
                      XRenderFillRectangle(d, PictOpSrc, picture, &black, 0, 0, 1, 1);
                  }),
                  0);
        EXPECT_TRUE(app.Frame->WindowGone());
        DestroyFrameNow(app);
    }
}

// The X error of a window that is not the game's (another program's, gone)
// still reaches the toolkit's error handling, while the frame is up and
// once it is gone, and does not mark the frame gone.
TEST_F(FrameWindow, AnotherWindowsErrorStillReachesTheToolkit)
{
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    for (const bool frameGone : {false, true}) {
        SCOPED_TRACE(frameGone ? "the frame gone" : "the frame up");
        WindowLossGuard restore;
        VoDisplayWindows display;
        const std::optional<unsigned long> window = OpenFrameOn(display);
        ASSERT_TRUE(window) << "the frame is not on the display";
        if (frameGone) {
            display.Destroy(*window);
            ASSERT_TRUE(PumpEventsUntil([&] { return app.Frame->WindowGone(); }, 120000));
        }
        const Window elsewhere = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
        XDestroyWindow(other, elsewhere);
        XSync(other, False);
        EXPECT_EQ(ErrorReachingTheToolkit([&](::Display* d) {
                      XChangeProperty(d, elsewhere, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                                      reinterpret_cast<const unsigned char*>("x"), 1);
                  }),
                  BadWindow);
        EXPECT_EQ(app.Frame->WindowGone(), frameGone);
        DestroyFrameNow(app);
    }
    XCloseDisplay(other);
}

// Another program destroys the frame's window, and the game ends on its own
// before it has read a word of the display (its last level ended, say): the
// watch's end still sees the destroy, and the game's line is said (the
// program then ends with status 1), before the toolkit destroys the window
// itself and could take the destroy for its own.
TEST_F(FrameWindow, DestroyUnreadAsTheGameEndsIsStillSeen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VoDisplayWindows display;
            const std::optional<unsigned long> window = OpenFrameOn(display);
            if (!window)
                std::_Exit(3);
            display.Destroy(*window);
            // At once, as the frame loop's end deletes it at its next idle
            // time: nothing of the display is read before.
            delete app.Frame;
            std::_Exit(VoSayWindowDestroyed() ? 5 : 6);
        },
        ::testing::ExitedWithCode(5), "was destroyed by another program\\.");
}

// A graphics context and a pixmap made on the frame's window after another
// program destroyed it, before the game has read the destroy (as the GL
// library makes its own for a drawable it meets for the first time), and
// then used: they never existed on the display, and none of their errors
// reaches the toolkit's error handling; the frame is known gone.
TEST_F(FrameWindow, ContextAndPixmapMadeOnTheDestroyedWindowAreOfItsLoss)
{
    WindowLossGuard restore;
    VoDisplayWindows display;
    const std::optional<unsigned long> window = OpenFrameOn(display);
    ASSERT_TRUE(window) << "the frame is not on the display";
    const Window canvas = GDK_WINDOW_XID(gtk_widget_get_window(app.Canvas->GetHandle()));
    display.Destroy(*window);
    EXPECT_EQ(ErrorReachingTheToolkit([&](::Display* d) {
                  const GC context = XCreateGC(d, canvas, 0, nullptr);
                  const Pixmap pixmap = XCreatePixmap(d, canvas, 4, 4, 24);
                  XCopyArea(d, pixmap, pixmap, context, 0, 0, 1, 1, 1, 1);
                  XFillRectangle(d, pixmap, context, 0, 0, 2, 2);
                  XFreePixmap(d, pixmap);
                  XFreeGC(d, context);
              }),
              0);
    EXPECT_TRUE(app.Frame->WindowGone());
    DestroyFrameNow(app);
}

// A picture of the game's own that stands on a pixmap (not on a window that
// went), used after it was freed: a fault of the game, not of a lost
// window. Its error still reaches the toolkit's error handling (here its
// trap), and the frame is not taken for gone.
TEST_F(FrameWindow, AnErrorOfTheGamesOwnPictureStillReachesTheToolkit)
{
    WindowLossGuard restore;
    VoDisplayWindows display;
    const std::optional<unsigned long> window = OpenFrameOn(display);
    ASSERT_TRUE(window) << "the frame is not on the display";
    ::Display* toolkit = wxGetX11Display();
    const Pixmap pixmap = XCreatePixmap(toolkit, *window, 4, 4, 32);
    const Picture picture =
        XRenderCreatePicture(toolkit, pixmap, XRenderFindStandardFormat(toolkit, PictStandardARGB32), 0, nullptr);
    XRenderFreePicture(toolkit, picture);
    XSync(toolkit, False);
    const XRenderColor black{};
    int renderOpcode = 0, renderEvent = 0, renderError = 0;
    ASSERT_TRUE(XQueryExtension(toolkit, "RENDER", &renderOpcode, &renderEvent, &renderError));
    EXPECT_EQ(ErrorReachingTheToolkit([&](::Display* d) {
                  XRenderFillRectangle(d, PictOpSrc, picture, &black, 0, 0, 1, 1);
              }),
              renderError + BadPicture);
    EXPECT_FALSE(app.Frame->WindowGone());
    XFreePixmap(toolkit, pixmap);
    DestroyFrameNow(app);
}

// The same error, where no trap of the toolkit's takes it: the toolkit's
// handler would end the program without a word of the game's. The game
// ends its own way: one line naming the error, the save, status 1.
TEST_F(FrameWindow, AnUntrappedErrorOfALiveResourceEndsTheGameWithItsLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VoEndOnDisplayLoss([](const std::string& line) { std::fprintf(stderr, "saved: %s\n", line.c_str()); });
            VoDisplayWindows display;
            const std::optional<unsigned long> window = OpenFrameOn(display);
            if (!window)
                std::_Exit(3);
            ::Display* toolkit = wxGetX11Display();
            const Pixmap pixmap = XCreatePixmap(toolkit, *window, 4, 4, 32);
            const Picture picture = XRenderCreatePicture(
                toolkit, pixmap, XRenderFindStandardFormat(toolkit, PictStandardARGB32), 0, nullptr);
            XRenderFreePicture(toolkit, picture);
            const XRenderColor black{};
            XRenderFillRectangle(toolkit, PictOpSrc, picture, &black, 0, 0, 1, 1);
            XSync(toolkit, False);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(1),
        "^The X display \".*\" refused a request of the game: (Render)?BadPicture \\(invalid Picture parameter\\), "
        "RENDER request [0-9]+, minor 26, resource 0x[0-9a-f]+\\.\n"
        "saved: The X display \".*\" refused a request of the game: (Render)?BadPicture [^\n]*\n$");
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
