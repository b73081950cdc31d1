// "MarkCircleArea" drawn through the application's renderer on a GL canvas
// and read back, and "IsVisibleOnScreen" against a real canvas.
#include "natives/tests/Natives6Harness.h"

#include "VoGLTestCanvas.h"
#include "entities/VoCamera.h"
#include "shell/VoRenderWindow.h"

#include <wx/colour.h>

namespace {

class CanvasNatives : public Natives6Harness {
protected:
    CanvasNatives() : m_camera(*wxGetApp().Game->ActCamera), m_saved(m_camera)
    {
        // The natives draw through the application's renderer.
        m_appRenderer = std::move(wxGetApp().Renderer);
        wxGetApp().Renderer.reset(&m_gl.Renderer);
        m_camera.SetEntity(nullptr);
        m_camera.X = m_camera.Y = m_camera.OffsetX = m_camera.OffsetY = 0;
    }
    ~CanvasNatives() override
    {
        (void)wxGetApp().Renderer.release();
        wxGetApp().Renderer = std::move(m_appRenderer);
        m_camera = m_saved;
    }

    int LitIn(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                n += m_gl.WorldPixel(x, y) == VoRGB{255, 255, 255};
        return n;
    }

    VoGLTestCanvas m_gl{320, 240};
    std::unique_ptr<VoOpenGLRender> m_appRenderer;
    VoCamera& m_camera;
    VoCamera m_saved;
};

TEST_F(CanvasNatives, DotsOnAnEllipseTwiceAsWideAsHigh)
{
    VoEntity* e = Add("e", 0, -10, 5);
    e->HotspotX = 10;
    e->HotspotY = -5; // the hot spot is the centre: (0, 0)
    m_gl.Renderer.BeginFrame(false);
    EXPECT_EQ(Invoke("MarkCircleArea", Arg(H(e)) + ", " + Arg(Bits(40.0f))), 0);
    const int lit = LitIn(-45, -25, 45, 25);
    EXPECT_GE(lit, 80);
    EXPECT_LE(lit, 100);
    EXPECT_EQ(LitIn(-30, -10, 30, 10), 0); // nothing inside the ring
    // The ends of the wide axis, and of the narrow one.
    EXPECT_GE(LitIn(38, -2, 41, 2), 1);
    EXPECT_GE(LitIn(-41, -2, -38, 2), 1);
    EXPECT_GE(LitIn(-2, 17, 2, 21), 1);
    EXPECT_GE(LitIn(-2, -21, 2, -17), 1);

    // Radius 0: every dot on the centre.
    m_gl.Renderer.BeginFrame(false);
    Invoke("MarkCircleArea", Arg(H(e)) + ", " + Arg(Bits(0.0f)));
    EXPECT_EQ(LitIn(-5, -5, 5, 5), 1);

    // A null entity draws nothing.
    m_gl.Renderer.BeginFrame(false);
    Invoke("MarkCircleArea", "0, " + Arg(Bits(40.0f)));
    EXPECT_EQ(LitIn(-45, -25, 45, 25), 0);
    EXPECT_TRUE(m_session.Texts().empty());
}

// The view is the canvas's client area about the camera, measured at the
// call.
TEST_F(CanvasNatives, VisibleOnScreenUsesTheCanvasClientArea)
{
    VoApp& app = wxGetApp();
    const int32_t sizeX = app.SizeX, sizeY = app.SizeY;
    app.SizeX = 320;
    app.SizeY = 240;
    ASSERT_TRUE(app.InitFrame());
    while (app.Pending())
        app.Dispatch();
    ASSERT_NE(app.Canvas, nullptr);
    const wxSize client = app.Canvas->GetClientSize();
    ASSERT_GT(client.x, 0);
    m_camera.X = 1000;
    m_camera.Y = -500;
    const int left = 1000 - client.x / 2, top = -500 - client.y / 2;
    struct Case {
        int X, Y;
        int32_t Visible;
    };
    const Case cases[] = {
        {left - 3, top, 0},
        {left - 2, top, 1},
        {left + client.x - 1, top + client.y - 1, 1},
        {left + client.x, top, 0},
        {left, top + client.y, 0},
        {left, top - 3, 0},
    };
    for (const Case& c : cases) {
        VoEntity* e = Add("e", 0, c.X, c.Y);
        EXPECT_EQ(Invoke("IsVisibleOnScreen", Arg(H(e)) + ", 0, 0"), c.Visible) << c.X - left << "," << c.Y - top;
    }
    app.DestroyFrame();
    while (app.Pending())
        app.Dispatch();
    app.SizeX = sizeX;
    app.SizeY = sizeY;
}

} // namespace
