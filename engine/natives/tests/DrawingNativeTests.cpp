// Drawing and coordinate natives called from scripts: world and canvas
// conversions around the active camera, and what lines, bars, filled
// rectangles and entity images leave in the frame (read back from a real
// canvas).
#include "natives/tests/Natives6Harness.h"

#include "VoNativeCanvas.h"

#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"

#include <array>
#include <climits>

namespace {

using RGB = std::array<int, 3>;
const RGB Black{0, 0, 0};
const RGB White{255, 255, 255};
const RGB Red{255, 0, 0};
const RGB Green{0, 255, 0};

class DrawingNatives : public Natives6Harness {
protected:
    DrawingNatives() : m_camera(*wxGetApp().Game->ActCamera) { PlaceCamera(400, 300, 0); }
    ~DrawingNatives() override
    {
        wxGetApp().Game->ActCamera = &m_camera;
        wxGetApp().InRender = false;
        PlaceCamera(0, 0, 0);
    }

    void PlaceCamera(int x, int y, int z)
    {
        m_camera.SetEntity(nullptr);
        m_camera.SetX(x);
        m_camera.SetY(y);
        m_camera.SetZ(z);
    }

    // Runs the conversion native on script variables holding the values
    // (the z cell is passed only to the three-value native); answers the
    // result and the variables afterwards.
    std::pair<int32_t, std::array<int32_t, 3>> Convert(const std::string& native, std::array<int32_t, 3> values)
    {
        const bool three = native == "ConvertWorldToScreen";
        std::string source = ".public run\n.public where\nwhere: proc\nconst.pri v\nretn\nrun: proc\ninvoke " + native +
                             " v, w" + (three ? ", z" : "") + "\nretn\n.data\nv: .cell " + Arg(values[0]) +
                             "\nw: .cell " + Arg(values[1]) + "\nz: .cell " + Arg(values[2]) + "\n";
        VoScript& s = Load(source);
        const int32_t result = s.Call(wxS("run"), 0);
        const int32_t* cells = s.GetDataAddress(s.Call(wxS("where"), 0));
        return {result, {cells[0], cells[1], cells[2]}};
    }

    VoCamera& m_camera;
};

struct ConversionRow {
    int CameraX, CameraY, CameraZ;
    const char* Native;
    std::array<int32_t, 3> In, Out;
};

// Canvas 801 x 600: the halves are 400 and 300.
TEST_F(DrawingNatives, ConversionsMoveByTheViewCorner)
{
    VoNativeCanvas canvas(801, 600);
    const ConversionRow rows[] = {
        {400, 300, 0, "ConvertWorldToScreen", {400, 300, 7}, {400, 300, 7}},
        {400, 300, 0, "ConvertScreenToWorld", {0, 0, 9}, {0, 0, 9}},
        {1400, 300, 5, "ConvertWorldToScreen", {1010, 20, 5}, {10, 20, 0}},
        {1400, 300, 5, "ConvertWorldToScreen", {1400, 300, 5}, {400, 300, 0}},
        {1400, 300, 5, "ConvertScreenToWorld", {10, 20, 9}, {1010, 20, 9}}, // no z
        {1400, 300, 5, "ConvertScreenToWorld", {400, 300, 9}, {1400, 300, 9}},
        {-50, -70, -3, "ConvertWorldToScreen", {0, 0, 0}, {450, 370, 3}},
        {-50, -70, -3, "ConvertScreenToWorld", {450, 370, 0}, {0, 0, 0}},
        // Sums past the cell's range wrap as script arithmetic does.
        {1400, 0, 0, "ConvertScreenToWorld", {INT_MAX, 0, 0}, {INT_MIN + 999, -300, 0}},
    };
    for (const ConversionRow& row : rows) {
        SCOPED_TRACE(std::string(row.Native) + " camera " + Arg(row.CameraX) + "," + Arg(row.CameraY));
        PlaceCamera(row.CameraX, row.CameraY, row.CameraZ);
        auto [result, out] = Convert(row.Native, row.In);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(out, row.Out);
    }
}

// The conversions use the unscaled canvas, whatever the screen scale, so a
// round trip gives the point back at every scale.
TEST_F(DrawingNatives, RoundTripsIgnoreTheScreenScale)
{
    VoNativeCanvas canvas(640, 480);
    VoOpenGLRender& renderer = *wxGetApp().Renderer;
    PlaceCamera(1234, -567, 8);
    for (float scale : {1.0f, 2.0f, 0.5f, 1.25f}) {
        SCOPED_TRACE(scale);
        renderer.ScaleX = renderer.ScaleY = scale;
        auto [r1, screen] = Convert("ConvertWorldToScreen", {1300, -500, 8});
        EXPECT_EQ(screen, (std::array<int32_t, 3>{386, 307, 0}));
        auto [r2, world] = Convert("ConvertScreenToWorld", {screen[0], screen[1], 0});
        EXPECT_EQ(world[0], 1300);
        EXPECT_EQ(world[1], -500);
    }
    renderer.ScaleX = renderer.ScaleY = 1.0f;
}

TEST_F(DrawingNatives, ConversionsLeaveVariablesWithoutCameraOrAddress)
{
    // Without a canvas the view corner is the camera point itself.
    PlaceCamera(100, 50, 2);
    EXPECT_EQ(Convert("ConvertWorldToScreen", {100, 50, 2}).second, (std::array<int32_t, 3>{0, 0, 0}));

    wxGetApp().Game->ActCamera = nullptr;
    for (const char* native : {"ConvertWorldToScreen", "ConvertScreenToWorld"}) {
        auto [result, out] = Convert(native, {11, 22, 33});
        EXPECT_EQ(result, -1) << native;
        EXPECT_EQ(out, (std::array<int32_t, 3>{11, 22, 33})) << native;
    }
    wxGetApp().Game->ActCamera = &m_camera;

    // An argument that is no script variable: nothing is read or written.
    for (const char* args : {"-4, 0, 0", "0, 2147483644, 0", "0, 0, 1048576"})
        EXPECT_EQ(Invoke("ConvertWorldToScreen", args), -1) << args;
    EXPECT_EQ(Invoke("ConvertScreenToWorld", "0, -8"), -1);
}

// Results when no frame is being drawn and the renderer has no canvas:
// nothing reaches GL and nothing fails.
TEST_F(DrawingNatives, ResultsOutsideAFrame)
{
    VoEntity* crate = Add("crate");
    const std::string c = Arg(H(crate));
    const std::pair<const char*, std::string> rows[] = {
        {"SetMovie", "2.5f, 20"},
        {"DrawLine", "0, 0, 10, 10, 300, 0, 0"},
        {"DrawImage", c},
        {"DrawImage", "0"},
        {"RenderFilledRect", "10, 20, 30, 40, 256, 511, 0, 1.0f, 1"},
        {"RenderFilledInterfaceRect", "10, 20, 30, 40, 1, 2, 3, 2.0f"},
    };
    const int32_t expected[] = {0, -1, -1, -1, -1, -1};
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(Invoke(rows[i].first, rows[i].second), expected[i]) << rows[i].first;

    // While a frame is drawn, DrawImage answers 0 for what it cannot draw.
    wxGetApp().InRender = true;
    VoEntity* gone = Add("gone");
    const int32_t stale = H(gone);
    m_level.Entities.erase(gone->Id);
    delete gone;
    for (int32_t handle : {H(crate), 0, stale})
        EXPECT_EQ(Invoke("DrawImage", Arg(handle)), 0) << handle;
}

class DrawingPixels : public DrawingNatives {
protected:
    DrawingPixels() : m_canvas(800, 600) {}

    void Frame(int cameraX, int cameraY)
    {
        PlaceCamera(cameraX, cameraY, 0);
        m_canvas.BeginFrame(cameraX, cameraY);
    }

    VoNativeCanvas m_canvas;
};

struct RectRow {
    const char* Name;
    int CameraX, CameraY;
    const char* Native;
    const char* Args;
    RGB Inside;
};

// Every rectangle is 30 x 40; the pixel read is canvas (15, 25), which
// each row's rectangle covers unless it draws nothing.
TEST_F(DrawingPixels, FilledRectanglesInSceneAndCanvasCoordinates)
{
    const RectRow rows[] = {
        {"interface at the centred camera", 400, 300, "RenderFilledInterfaceRect", "10, 20, 30, 40, 256, 511, 0, 2.0f", Green},
        {"interface follows the camera", 1400, 300, "RenderFilledInterfaceRect", "10, 20, 30, 40, 255, 0, 0, 1.0f", Red},
        {"scene rectangle in world units", 1400, 300, "RenderFilledRect", "1010, 20, 30, 40, 0, 255, 0, 1.0f, 0", Green},
        {"camera flag at the centred camera", 400, 300, "RenderFilledRect", "10, 20, 30, 40, 255, 0, 0, 1.0f, 1", Red},
        // The flag takes the corner off: (10, 20) goes to (-990, 20), left
        // of a view that starts at 1000.
        {"camera flag moves away", 1400, 300, "RenderFilledRect", "10, 20, 30, 40, 255, 0, 0, 1.0f, 1", Black},
        {"alpha 0", 400, 300, "RenderFilledInterfaceRect", "10, 20, 30, 40, 255, 255, 255, 0.0f", Black},
        {"alpha below the threshold", 400, 300, "RenderFilledRect", "10, 20, 30, 40, 255, 255, 255, 0.00005f, 0", Black},
        {"half alpha", 400, 300, "RenderFilledRect", "10, 20, 30, 40, 254, 0, 0, 0.5f, 0", {127, 0, 0}},
    };
    for (const RectRow& row : rows) {
        SCOPED_TRACE(row.Name);
        Frame(row.CameraX, row.CameraY);
        EXPECT_EQ(Invoke(row.Native, row.Args), -1);
        const RGB inside = m_canvas.Pixel(15, 25);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(inside[size_t(i)], row.Inside[size_t(i)], 2);
        EXPECT_EQ(m_canvas.Pixel(45, 25), Black); // right of the rectangle
        EXPECT_EQ(m_canvas.Pixel(15, 65), Black); // below it
    }
}

// Lines and points sit on pixel corners: each is looked for among the
// pixels around its canvas position.
TEST_F(DrawingPixels, LinesUseTheLowByteOfEachColourCell)
{
    auto litNear = [this](int column, int row, const RGB& colour) {
        int lit = 0;
        for (int y = row - 1; y <= row + 1; ++y)
            for (int x = column - 1; x <= column + 1; ++x)
                lit += m_canvas.Pixel(x, y) == colour;
        return lit;
    };
    Frame(1400, 300);
    EXPECT_EQ(Invoke("DrawLine", "1010, 10, 1050, 10, 300, 512, -1"), -1);
    const RGB colour{44, 0, 255};
    EXPECT_GE(litNear(30, 10, colour), 3);
    EXPECT_GE(litNear(10, 10, colour), 1); // both ends lit
    EXPECT_GE(litNear(50, 10, colour), 1);
    EXPECT_EQ(litNear(30, 14, colour), 0);
    EXPECT_EQ(litNear(55, 10, colour), 0);
    Invoke("DrawLine", "1100, 100, 1100, 100, 255, 255, 255");
    EXPECT_EQ(litNear(100, 100, White), 1); // one dot
}

TEST_F(DrawingPixels, MovieBarsCoverTopAndBottom)
{
    struct Row {
        const char* Args;
        RGB Top, Middle, Bottom;
    };
    const Row rows[] = {
        {"2.5f, 20", Black, White, Black},
        {"0.00005f, 20", White, White, White},
        {"1.0f, 0", White, White, White},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Args);
        Frame(400, 300);
        Invoke("RenderFilledInterfaceRect", "0, 0, 800, 600, 255, 255, 255, 1.0f");
        EXPECT_EQ(Invoke("SetMovie", row.Args), 0);
        EXPECT_EQ(m_canvas.Pixel(100, 19), row.Top);
        EXPECT_EQ(m_canvas.Pixel(100, 20), White);
        EXPECT_EQ(m_canvas.Pixel(100, 300), row.Middle);
        EXPECT_EQ(m_canvas.Pixel(100, 580), row.Bottom);
        EXPECT_EQ(m_canvas.Pixel(100, 579), White);
    }
}

// DrawImage places an entity as the scene render does: a world entity at
// its position, a screen entity from the view corner, a negative screen
// coordinate from the far edge.
TEST_F(DrawingPixels, DrawImagePlacesWorldAndScreenEntities)
{
    std::array<uint8_t, 8 * 8 * 3> rgb{};
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = 255;
    VoRenderImage image;
    image.SetImageData(8, 8, nullptr, rgb.data(), nullptr);
    ASSERT_NE(image.RenderID, -1);

    struct Row {
        const char* Name;
        int Kind, PositionType, X, Y;
        float ShiftX, ShiftY;
        int CameraX, CameraY;
        int Column, Row; // where the top-left pixel lands on the canvas
    };
    const Row rows[] = {
        {"world", 0, 0, 1100, 50, 0.0f, 0.0f, 1400, 300, 100, 50},
        {"screen", 0, 1, 30, 40, 0.0f, 0.0f, 1400, 300, 30, 40},
        {"screen from the right edge", 0, 1, -10, 40, 0.0f, 0.0f, 1400, 300, 790, 40},
        {"screen from the bottom edge", 0, 1, 30, -20, 0.0f, 0.0f, 1400, 300, 30, 580},
        {"world, animation shift", 1, 0, 1100, 50, 2.5f, -3.5f, 1400, 300, 102, 46},
        {"screen, animation shift", 1, 1, 30, 40, 3.5f, 1.5f, 1400, 300, 33, 41},
        // The sum -400 + 0.5 + 30 truncates toward zero, to -369.
        {"screen, sum truncated toward zero", 1, 1, 30, 40, 0.5f, 0.0f, 0, 0, 31, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        VoEntity* e = Add("pic", row.Kind);
        e->Image = &image;
        e->PositionType = row.PositionType;
        e->X = row.X;
        e->Y = row.Y;
        if (auto* animated = dynamic_cast<VoAnimateEntity*>(e)) {
            animated->ShiftX = row.ShiftX;
            animated->ShiftY = row.ShiftY;
        }
        Frame(row.CameraX, row.CameraY);
        wxGetApp().InRender = true;
        EXPECT_EQ(Invoke("DrawImage", Arg(H(e))), 0);
        wxGetApp().InRender = false;
        EXPECT_EQ(m_canvas.Pixel(row.Column, row.Row), Red);
        EXPECT_EQ(m_canvas.Pixel(row.Column + 7, row.Row + 7), Red);
        EXPECT_EQ(m_canvas.Pixel(row.Column - 1, row.Row), Black);
        EXPECT_EQ(m_canvas.Pixel(row.Column + 8, row.Row), Black);
        EXPECT_EQ(e->DisplayValue, -2);
        EXPECT_FALSE(e->Redraw);
        e->Image = nullptr;
    }

    // Outside a frame nothing is drawn.
    VoEntity* e = Add("late");
    e->Image = &image;
    e->PositionType = 1;
    Frame(400, 300);
    EXPECT_EQ(Invoke("DrawImage", Arg(H(e))), -1);
    EXPECT_EQ(m_canvas.Pixel(0, 0), Black);
    EXPECT_TRUE(e->Redraw);
    e->Image = nullptr;
    wxGetApp().Renderer->DeleteTexture(&image);
}

} // namespace
