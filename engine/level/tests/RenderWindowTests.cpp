// Input through the canvas with synthesised toolkit events: keys to the
// level, Alt+F9, the middle-button drag, the left drag's pointer warp,
// Shift with the wheel, joystick buttons and the events only passed on.
#include "AppShellTestSupport.h"

#include "shell/VoEngineSettingsDlg.h"
#include "shell/VoFrameWindow.h"
#include "shell/VoRenderWindow.h"
#include "entities/VoCamera.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Records what the canvas hands to the level's key handlers.
class RecordingLevel : public VoLevel {
public:
    void OnKeyDown(wxKeyEvent& event) override
    {
        Down.push_back(event.GetKeyCode());
        SkippedOnArrival.push_back(event.GetSkipped());
        VoLevel::OnKeyDown(event);
    }
    void OnKeyUp(wxKeyEvent& event) override
    {
        Up.push_back(event.GetKeyCode());
        VoLevel::OnKeyUp(event);
    }
    std::vector<int> Down;
    std::vector<int> Up;
    std::vector<bool> SkippedOnArrival;
};

struct Buttons {
    bool left = false;
    bool middle = false;
    bool shift = false;
    bool ctrl = false;
};

class CanvasInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.SizeX = 320;
        app.SizeY = 240;
        ASSERT_TRUE(app.InitFrame());
        PumpEvents();
        canvas = app.Canvas;
        m_level = app.Game->Level;
        app.Game->Level = &level;
        m_camera = app.Game->ActCamera;
        m_lod = app.Game->ModelLod;
    }
    void TearDown() override
    {
        app.Game->Level = m_level;
        app.Game->ActCamera = m_camera;
        app.Game->ModelLod = m_lod;
    }

    bool Send(wxEvent& event)
    {
        event.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(event);
        return event.GetSkipped();
    }

    bool Key(wxEventType type, int code, bool alt = false)
    {
        wxKeyEvent event(type);
        event.m_keyCode = code;
        event.SetAltDown(alt);
        return Send(event);
    }

    bool Mouse(wxEventType type, int x, int y, Buttons b = {})
    {
        wxMouseEvent event(type);
        event.m_x = x;
        event.m_y = y;
        event.SetLeftDown(b.left);
        event.SetMiddleDown(b.middle);
        event.SetShiftDown(b.shift);
        event.SetControlDown(b.ctrl);
        return Send(event);
    }

    bool Wheel(int rotation, bool shift)
    {
        wxMouseEvent event(wxEVT_MOUSEWHEEL);
        event.m_wheelRotation = rotation;
        event.m_wheelDelta = 120;
        event.SetShiftDown(shift);
        return Send(event);
    }

    VoApp& app = wxGetApp();
    AppStateGuard guard;
    VoRecordingMessageBoxes boxes;
    RecordingLevel level;
    VoRenderWindow* canvas = nullptr;

private:
    VoLevel* m_level = nullptr;
    VoCamera* m_camera = nullptr;
    float m_lod = 1.0f;
};

TEST_F(CanvasInput, KeysReachTheLevel)
{
    EXPECT_TRUE(Key(wxEVT_KEY_DOWN, 'A'));
    EXPECT_FALSE(Key(wxEVT_KEY_UP, 'A'));
    // F9 without Alt is an ordinary key.
    EXPECT_TRUE(Key(wxEVT_KEY_DOWN, WXK_F9));
    EXPECT_EQ(level.Down, (std::vector<int>{'A', WXK_F9}));
    EXPECT_EQ(level.Up, (std::vector<int>{'A'}));
    EXPECT_EQ(level.SkippedOnArrival, (std::vector<bool>{true, true}));
}

// Alt+F9 is the canvas's own: the dialog opens, and neither the key nor
// its release, nor the release of the key that left the dialog, reaches
// the level, whichever way the dialog ends. A key pressed after it does.
TEST_F(CanvasInput, AltF9OpensTheSettingsAndNeverReachesTheLevel)
{
    const std::function<void(wxDialog&)> endings[] = {
        [](wxDialog& d) { ClickButton(d, wxID_CANCEL); },
        [](wxDialog& d) { ClickButton(d, wxID_OK); },
        [](wxDialog& d) { d.Close(); },
    };
    for (const auto& end : endings) {
        level.Down.clear();
        level.Up.clear();
        bool opened = false;
        ModalAction action(VoEngineSettingsDlg::DialogId, [&](wxDialog& dialog) {
            opened = true;
            end(dialog);
        });
        // The canvas consumes the key.
        EXPECT_FALSE(Key(wxEVT_KEY_DOWN, WXK_F9, true));
        EXPECT_TRUE(opened);
        // F9's release and Escape's come once the dialog is gone.
        Key(wxEVT_KEY_UP, WXK_F9, true);
        Key(wxEVT_KEY_UP, WXK_F9);
        Key(wxEVT_KEY_UP, WXK_ESCAPE);
        EXPECT_TRUE(level.Down.empty());
        EXPECT_TRUE(level.Up.empty());
        // A key pressed after the dialog reaches the level, pressed and
        // released; a second release does not.
        Key(wxEVT_KEY_DOWN, WXK_ESCAPE);
        Key(wxEVT_KEY_UP, WXK_ESCAPE);
        Key(wxEVT_KEY_UP, WXK_ESCAPE);
        EXPECT_EQ(level.Down, (std::vector<int>{WXK_ESCAPE}));
        EXPECT_EQ(level.Up, (std::vector<int>{WXK_ESCAPE}));
    }
}

TEST_F(CanvasInput, MiddleDragWithoutCameraChangesNothing)
{
    app.Game->ActCamera = nullptr;
    Mouse(wxEVT_MIDDLE_DOWN, 100, 80);
    EXPECT_EQ(canvas->PressPoint(), wxPoint(100, 80));
    EXPECT_TRUE(Mouse(wxEVT_MOTION, 90, 95, {.middle = true}));
    EXPECT_EQ(canvas->CurrentPoint(), wxPoint(90, 95));
    EXPECT_EQ(canvas->PressPoint(), wxPoint(100, 80));
    EXPECT_FALSE(canvas->GetCursor().IsOk());
    Mouse(wxEVT_MIDDLE_UP, 90, 95);
    EXPECT_EQ(canvas->PressPoint(), wxPoint(0, 0));
}

TEST_F(CanvasInput, MiddleDragPansTheCameraAgainstThePointer)
{
    VoCamera camera;
    camera.SetX(500);
    camera.SetY(300);
    app.Game->ActCamera = &camera;
    Mouse(wxEVT_MIDDLE_DOWN, 100, 80);
    // Pointer right and down by (10, 15): the camera goes left and up.
    Mouse(wxEVT_MOTION, 110, 95, {.middle = true});
    EXPECT_EQ(camera.GetX(), 490);
    EXPECT_EQ(camera.GetY(), 285);
    EXPECT_EQ(canvas->PressPoint(), wxPoint(110, 95));
    EXPECT_TRUE(canvas->GetCursor().IsOk());
    // Each motion moves by the step since the previous one; with the left
    // button down as well only the pan happens (no warp, so the next
    // motion still counts).
    Mouse(wxEVT_MOTION, 100, 95, {.left = true, .middle = true});
    EXPECT_EQ(camera.GetX(), 500);
    Mouse(wxEVT_MOTION, 100, 90, {.left = true, .middle = true});
    EXPECT_EQ(camera.GetY(), 290);
    Mouse(wxEVT_MIDDLE_UP, 100, 90);
    EXPECT_EQ(canvas->PressPoint(), wxPoint(0, 0));
}

TEST_F(CanvasInput, LeftDragWarpsBackAndIgnoresTheWarpsMotion)
{
    EXPECT_TRUE(Mouse(wxEVT_LEFT_DOWN, 50, 60, {.left = true}));
    EXPECT_EQ(canvas->PressPoint(), wxPoint(50, 60));
    Mouse(wxEVT_MOTION, 55, 70, {.left = true});
    EXPECT_EQ(canvas->CurrentPoint(), wxPoint(55, 70));
    // The motion the warp causes is dropped; the next one counts again.
    Mouse(wxEVT_MOTION, 50, 60, {.left = true});
    EXPECT_EQ(canvas->CurrentPoint(), wxPoint(55, 70));
    Mouse(wxEVT_MOTION, 58, 61, {.left = true});
    EXPECT_EQ(canvas->CurrentPoint(), wxPoint(58, 61));
    EXPECT_TRUE(Mouse(wxEVT_LEFT_UP, 58, 61));
    // A left release keeps the press point.
    EXPECT_EQ(canvas->PressPoint(), wxPoint(50, 60));
    PumpEvents(20);
}

TEST_F(CanvasInput, LeftDragWithShiftOrCtrlDoesNotWarp)
{
    for (Buttons held : {Buttons{.left = true, .shift = true}, Buttons{.left = true, .ctrl = true}}) {
        Mouse(wxEVT_LEFT_DOWN, 50, 60, held);
        Mouse(wxEVT_MOTION, 55, 70, held);
        Mouse(wxEVT_MOTION, 60, 80, held);
        EXPECT_EQ(canvas->CurrentPoint(), wxPoint(60, 80));
        EXPECT_EQ(canvas->PressPoint(), wxPoint(50, 60));
        Mouse(wxEVT_LEFT_UP, 60, 80);
    }
}

TEST_F(CanvasInput, ShiftWheelChangesModelDetailWithinItsBounds)
{
    VoGame& game = *app.Game;
    game.ModelLod = 1.0f;
    // Towards the user at the top: no change.
    EXPECT_TRUE(Wheel(-120, true));
    EXPECT_FLOAT_EQ(game.ModelLod, 1.0f);
    // Without Shift the wheel is only passed on.
    EXPECT_TRUE(Wheel(120, false));
    EXPECT_FLOAT_EQ(game.ModelLod, 1.0f);

    // Away from the user lowers by 0.01; towards the user raises only while
    // below 0.99, so 1.0 is not reached again.
    Wheel(120, true);
    Wheel(120, true);
    EXPECT_FLOAT_EQ(game.ModelLod, 0.98f);
    Wheel(-120, true);
    EXPECT_FLOAT_EQ(game.ModelLod, 0.99f);
    Wheel(-120, true);
    EXPECT_FLOAT_EQ(game.ModelLod, 0.99f);

    game.ModelLod = 1.0f;
    for (int notch = 0; notch < 99; ++notch)
        Wheel(120, true);
    EXPECT_FLOAT_EQ(game.ModelLod, 0.01f);
    for (int notch = 0; notch < 20; ++notch)
        Wheel(120, true);
    EXPECT_FLOAT_EQ(game.ModelLod, 0.01f);
}

TEST_F(CanvasInput, EventsOnlyPassedOn)
{
    for (wxEventType type : {wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK,
                             wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DCLICK, wxEVT_ENTER_WINDOW,
                             wxEVT_LEAVE_WINDOW})
        EXPECT_TRUE(Mouse(type, 5, 5)) << type;
    wxKeyEvent character(wxEVT_CHAR);
    character.m_keyCode = 'x';
    EXPECT_TRUE(Send(character));
    EXPECT_TRUE(level.Down.empty());
    // The background is never erased.
    wxEraseEvent erase(canvas->GetId());
    EXPECT_FALSE(Send(erase));
}

}  // namespace
