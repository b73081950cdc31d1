// The canvas fed by the display itself, through the frame loop's dispatch:
// the pointer moved, its button and the keyboard's keys pressed through the
// display's test extension by a client of the test's own, as a player's
// mouse and keyboard would.
#include "AppShellTestSupport.h"

#include "shell/VoEngineSettingsDlg.h"
#include "shell/VoFrameWindow.h"
#include "shell/VoMessageBox.h"
#include "shell/VoRenderWindow.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "script/VoEvent.h"
#include "script/VoScript.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

// Last: the X headers' macros clash with the toolkit's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The most the display and the frames may take to bring what a test waits
// for: a guard against a hang on a loaded machine, never a measure.
constexpr auto HangGuard = std::chrono::seconds(20);

// The game the canvas hands its input to, recording each left drag's
// offset; a test may have a key press do more.
class DragRecordingGame : public VoGame {
public:
    void OnKeyDown(wxKeyEvent& event) override
    {
        VoGame::OnKeyDown(event);
        if (OnPress)
            OnPress(event.GetKeyCode());
    }
    std::function<void(int)> OnPress;
    void OnMouseDrag(const wxPoint* delta) override
    {
        Drags.push_back(*delta);
        VoGame::OnMouseDrag(delta);
    }
    void OnMouseLeftUp(wxMouseEvent& event) override
    {
        ++LeftUps;
        VoGame::OnMouseLeftUp(event);
    }
    std::vector<wxPoint> Drags;
    int LeftUps = 0;
};

class CanvasUnderTheDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_input, nullptr) << "no display for the test's own client";
        app.SizeX = 320;
        app.SizeY = 240;
        ASSERT_TRUE(app.InitFrame());
        canvas = app.Canvas;
        ASSERT_TRUE(PumpEventsUntil([&] {
            return canvas->IsShownOnScreen() && canvas->GetClientSize() == wxSize(320, 240);
        }));
        app.Init3DEngine();
        m_game = TheGameFlow;
        TheGameFlow = &game;
        origin = canvas->ClientToScreen(wxPoint(0, 0));
    }
    void TearDown() override
    {
        if (m_pressed)
            Button(false);
        TheGameFlow = m_game;
        XCloseDisplay(m_input);
    }

    // The real pointer over the canvas point `at`, as the display's own
    // motion; the toolkit's connection has read it when this returns.
    void MoveTo(wxPoint at)
    {
        XTestFakeMotionEvent(m_input, -1, origin.x + at.x, origin.y + at.y, CurrentTime);
        XSync(m_input, False);
        XSync(wxGetX11Display(), False);
    }
    // The left button down or up.
    void Button(bool down)
    {
        XTestFakeButtonEvent(m_input, 1, down, CurrentTime);
        XSync(m_input, False);
        XSync(wxGetX11Display(), False);
        m_pressed = down;
    }
    // A key of the keyboard down or up, sent to the window that has the
    // keyboard.
    void Key(KeySym key, bool down)
    {
        XTestFakeKeyEvent(m_input, XKeysymToKeycode(m_input, key), down, CurrentTime);
        XSync(m_input, False);
        XSync(wxGetX11Display(), False);
    }
    // Gives the keyboard to a top-level window, as a window manager does.
    void Focus(unsigned long window)
    {
        XSetInputFocus(m_input, window, RevertToPointerRoot, CurrentTime);
        XSync(m_input, False);
    }
    // Resizes the frame's window from the test's own client.
    void Resize(wxSize size)
    {
        XResizeWindow(m_input, FrameWindow(), unsigned(size.x), unsigned(size.y));
        XSync(m_input, False);
    }
    // Whether the toolkit's queue holds the pointer warp's motion to the
    // canvas point `at`, and nothing else.
    bool WarpMotionWaits(wxPoint at)
    {
        XSync(wxGetX11Display(), False);
        XEvent next{};
        if (XEventsQueued(wxGetX11Display(), QueuedAlready) != 1)
            return false;
        XPeekEvent(wxGetX11Display(), &next);
        return next.type == MotionNotify && wxPoint(next.xmotion.x_root, next.xmotion.y_root) == origin + at;
    }
    // The frame's window: the canvas's top-level ancestor.
    Window FrameWindow() const { return VoTopLevelWindow(m_input, canvas->GetXWindow()); }
    // Moves the real pointer to a point of the screen and clicks there.
    void ClickAt(wxPoint onScreen)
    {
        XTestFakeMotionEvent(m_input, -1, onScreen.x, onScreen.y, CurrentTime);
        XTestFakeButtonEvent(m_input, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_input, 1, False, CurrentTime);
        XSync(m_input, False);
    }
    // Where the real pointer is, in canvas pixels.
    wxPoint Pointer() const
    {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        XQueryPointer(m_input, DefaultRootWindow(m_input), &root, &child, &rootX, &rootY, &x, &y, &mask);
        return wxPoint(rootX, rootY) - origin;
    }
    // Frames of the loop's dispatch until `done` holds; false when the
    // guard ran out first.
    bool FramesUntil(const std::function<bool()>& done, const std::function<void()>& beforeEach = {})
    {
        for (const auto until = std::chrono::steady_clock::now() + HangGuard; !done();) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            if (beforeEach)
                beforeEach();
            app.DispatchWindowMessages();
            ++frames;
        }
        return true;
    }

    ::Display* Input() const { return m_input; }

    VoApp& app = wxGetApp();
    AppStateGuard guard;
    DragRecordingGame game;
    VoRenderWindow* canvas = nullptr;
    wxPoint origin;
    int frames = 0;

private:
    ::Display* m_input = XOpenDisplay(nullptr);
    VoGameFlow* m_game = nullptr;
    bool m_pressed = false;
};

// What the level raises for its scripts on keys: "game key down 9",
// "key up 27" and so on.
std::vector<std::string>* g_keyEvents = nullptr;

int32_t RecordKeyEvent(const VoEvent& event)
{
    const char* what = nullptr;
    switch (event.Code) {
    case EventGameKeyDown: what = "game key down "; break;
    case EventGameKeyUp: what = "game key up "; break;
    case EventKeyDown: what = "key down "; break;
    case EventKeyUp: what = "key up "; break;
    default: return 0;
    }
    if (g_keyEvents)
        g_keyEvents->push_back(what + std::to_string(event.A2));
    return 0;
}

// The keyboard's test: keys whose automatic repeat is off while it runs (a
// key held past the repeat's delay on a loaded machine would press again),
// a running level with the default game keys, and what it raises for its
// scripts.
class KeysUnderTheDisplay : public CanvasUnderTheDisplay {
protected:
    void SetUp() override
    {
        CanvasUnderTheDisplay::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        XKeyboardState keyboard{};
        XGetKeyboardControl(Input(), &keyboard);
        m_repeated = keyboard.global_auto_repeat == AutoRepeatModeOn;
        XAutoRepeatOff(Input());
        XSync(Input(), False);
        m_gamePadKeys = app.Game->GamePadKeys;
        app.Game->GamePadKeys = {'d', 'q', 'w', 'p', WXK_ESCAPE, WXK_RETURN, WXK_F7, WXK_F8, WXK_F9, WXK_F10};
        game.Level->Running = 1;
        g_keyEvents = &keyEvents;
        m_hook = VoScript::SetDispatchHook(RecordKeyEvent);
    }
    void TearDown() override
    {
        VoScript::SetDispatchHook(m_hook);
        g_keyEvents = nullptr;
        app.Game->GamePadKeys = m_gamePadKeys;
        if (m_repeated)
            XAutoRepeatOn(Input());
        XSync(Input(), False);
        CanvasUnderTheDisplay::TearDown();
    }

    std::vector<std::string> keyEvents;

private:
    std::vector<int32_t> m_gamePadKeys;
    VoScript::DispatchHook m_hook = nullptr;
    bool m_repeated = false;
};

// A left drag whose pointer warp's motion is followed by more real motion
// before the next frame: the display's merging keeps the warp's motion
// apart, each real motion still reports its offset from the press point,
// the pointer goes back there, and only the warps' own motions are passed
// over.
TEST_F(CanvasUnderTheDisplay, LeftDragUnderMovingInputKeepsItsLastMotion)
{
    const wxPoint press(50, 60);
    MoveTo(press);
    Button(true);
    ASSERT_TRUE(FramesUntil([&] { return canvas->PressPoint() == press; }));

    // The pointer moves (twice, so that the toolkit hands the last motion
    // on at once); the canvas warps it back. Once the display has made the
    // warp's motion, it waits in the toolkit's queue (the frame that warped
    // may have read it further, on a quick machine: then the drag goes on).
    std::vector<wxPoint> drags;
    for (int x = 55; x < 65 && !WarpMotionWaits(press); ++x) {
        MoveTo(wxPoint(x - 1, 70));
        MoveTo(wxPoint(x, 70));
        drags.push_back(wxPoint(x, 70) - press);
        ASSERT_TRUE(FramesUntil([&] { return game.Drags.size() == drags.size(); }));
    }
    ASSERT_TRUE(WarpMotionWaits(press));

    // Real motion comes after it before the next frame: the merging keeps
    // the warp's motion and the last real one.
    MoveTo(wxPoint(58, 61));
    MoveTo(wxPoint(59, 61));
    EXPECT_EQ(XEventsQueued(wxGetX11Display(), QueuedAlready), 2);
    drags.push_back(wxPoint(9, 1));
    EXPECT_TRUE(FramesUntil([&] { return game.Drags.size() == drags.size(); }))
        << "the last motion was lost after " << frames << " frames";
    EXPECT_TRUE(FramesUntil([&] { return Pointer() == press; }))
        << "the pointer stays at (" << Pointer().x << ", " << Pointer().y << ")";
    EXPECT_EQ(canvas->CurrentPoint(), wxPoint(59, 61));
    // The last warp's motion, handed on before the release, is passed over
    // as well.
    Button(false);
    EXPECT_TRUE(FramesUntil([&] { return game.LeftUps == 1; }));
    EXPECT_EQ(game.Drags, drags);
}

// The frame resized by another client of the display (as a window manager
// does) while the pointer moves before every frame: the toolkit's layout
// still runs, and the canvas and the renderer learn the new size.
TEST_F(CanvasUnderTheDisplay, ResizeIsTakenWhileThePointerMovesBeforeEachFrame)
{
    ASSERT_EQ(app.Renderer->ViewportWidth, 320);
    // The pointer moves before each frame from the start; the resize comes
    // amid those frames.
    int step = 0;
    const auto move = [&] {
        MoveTo(wxPoint(100 + ++step % 2, 100));
        if (step == 20)
            Resize(wxSize(400, 300));
    };
    FramesUntil([&] { return step >= 20; }, move);
    frames = 0;
    EXPECT_TRUE(FramesUntil(
        [&] { return app.Renderer->ViewportWidth == 400 && app.Renderer->ViewportHeight == 300; }, move))
        << "the renderer saw " << app.Renderer->ViewportWidth << "x" << app.Renderer->ViewportHeight
        << " after " << frames << " frames";
    EXPECT_EQ(canvas->GetClientSize(), wxSize(400, 300));
}

// Alt+F9 pressed in play opens the settings dialog, which is left by
// Escape, by Enter, by a click on Cancel and by a window manager's close:
// neither F9 nor the key that left the dialog, released once the dialog is
// gone, reaches the level, as a game key or as any key (Alt, pressed in
// play before F9, does). D, pressed after it, does.
TEST_F(KeysUnderTheDisplay, TheSettingsDialogsKeysNeverReachTheGame)
{
    struct Ending {
        const char* name;
        // Pressed in the dialog, and released once it is gone; 0: none.
        KeySym key;
        std::function<void(wxDialog&, unsigned long)> leave;
    };
    const Ending endings[] = {
        {"Escape", XK_Escape, [&](wxDialog&, unsigned long) { Key(XK_Escape, true); }},
        {"Enter", XK_Return, [&](wxDialog&, unsigned long) { Key(XK_Return, true); }},
        {"a click on Cancel", 0,
         [&](wxDialog& dialog, unsigned long) {
             const wxRect button = dialog.FindWindow(wxID_CANCEL)->GetScreenRect();
             ClickAt(wxPoint(button.x + button.width / 2, button.y + button.height / 2));
         }},
        {"the close box", 0, [](wxDialog&, unsigned long window) { VoDisplayWindows().RequestClose(window); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        keyEvents.clear();
        Focus(FrameWindow());
        canvas->SetFocus();
        // Once the dialog is on the display, F9 and Alt are let go in it,
        // and it is left.
        bool left = false;
        wxTimer inTheDialog;
        inTheDialog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            auto* dialog = dynamic_cast<wxDialog*>(wxWindow::FindWindowById(VoEngineSettingsDlg::DialogId));
            const std::optional<unsigned long> window = VoDisplayWindows().WindowTitled(getpid(), "E");
            if (left || !dialog || !dialog->IsModal() || !window)
                return;
            left = true;
            Focus(*window);
            Key(XK_F9, false);
            Key(XK_Alt_L, false);
            ending.leave(*dialog, *window);
        });
        inTheDialog.Start(20);
        Key(XK_Alt_L, true);
        Key(XK_F9, true);
        ASSERT_TRUE(FramesUntil([&] { return left && !wxWindow::FindWindowById(VoEngineSettingsDlg::DialogId); }))
            << "the dialog did not open and end";
        inTheDialog.Stop();
        // The game's window has the keyboard again.
        Focus(FrameWindow());
        if (ending.key)
            Key(ending.key, false);
        Key(XK_d, true);
        Key(XK_d, false);
        ASSERT_TRUE(FramesUntil([&] { return !keyEvents.empty() && keyEvents.back() == "key up 68"; }))
            << "D did not reach the game";
        // Alt went down in play, before F9 made it part of Alt+F9.
        EXPECT_EQ(keyEvents, (std::vector<std::string>{"key down 307", "game key down 1", "key down 68",
                                                       "game key up 1", "key up 68"}));
    }
}

// A game key that opens a box (as a script's trace line with its box flag
// does), the box left by Enter: Enter, released once the box is gone,
// does not reach the level. The key that opened it was the game's, and is
// released to it.
TEST_F(KeysUnderTheDisplay, TheKeyThatLeavesABoxNeverReachesTheGame)
{
    // The toolkit's own boxes, as in play.
    struct ToolkitBoxes {
        ToolkitBoxes() { VoSetMessageBoxes(nullptr); }
        ~ToolkitBoxes() { VoSetMessageBoxes(&previous); }
        VoMessageBoxes& previous = VoGetMessageBoxes();
    } toolkitBoxes;
    game.OnPress = [](int code) {
        if (code == 'Q')
            VoMessageBox(wxS("A script's box"), wxS("Script box"));
    };
    Focus(FrameWindow());
    canvas->SetFocus();
    bool left = false;
    wxTimer inTheBox;
    inTheBox.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const std::optional<unsigned long> window = VoDisplayWindows().WindowTitled(getpid(), "Script box");
        if (left || !window)
            return;
        left = true;
        Focus(*window);
        Key(XK_Return, true);
    });
    inTheBox.Start(20);
    Key(XK_q, true);
    ASSERT_TRUE(FramesUntil([&] { return left && !VoDisplayWindows().WindowTitled(getpid(), "Script box"); }))
        << "the box did not open and end";
    inTheBox.Stop();
    game.OnPress = nullptr;
    Focus(FrameWindow());
    Key(XK_Return, false);
    Key(XK_q, false);
    Key(XK_d, true);
    Key(XK_d, false);
    ASSERT_TRUE(FramesUntil([&] { return !keyEvents.empty() && keyEvents.back() == "key up 68"; }))
        << "D did not reach the game";
    EXPECT_EQ(keyEvents, (std::vector<std::string>{"game key down 2", "key down 81", "game key up 2", "key up 81",
                                                   "game key down 1", "key down 68", "game key up 1", "key up 68"}));
}

}  // namespace
