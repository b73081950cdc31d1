// The canvas fed by the display itself, through the frame loop's dispatch:
// the pointer moved and its button pressed through the display's test
// extension by a client of the test's own, as a player's mouse would.
#include "AppShellTestSupport.h"

#include "shell/VoFrameWindow.h"
#include "shell/VoRenderWindow.h"
#include "level/VoGame.h"
#include "render/VoOpenGLRender.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

#include <chrono>
#include <functional>
#include <vector>

// Last: the X headers' macros clash with the toolkit's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// The most the display and the frames may take to bring what a test waits
// for: a guard against a hang on a loaded machine, never a measure.
constexpr auto HangGuard = std::chrono::seconds(20);

// The game the canvas hands its input to, recording each left drag's
// offset.
class DragRecordingGame : public VoGame {
public:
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

}  // namespace
