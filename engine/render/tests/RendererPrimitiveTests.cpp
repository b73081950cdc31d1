// Lines, filled rectangles, the fade, film bars and the grid, read back
// from the frame.

#include "VoGLTestCanvas.h"

#include <gtest/gtest.h>
#include <wx/colour.h>

#include <GL/gl.h>

#include <cstring>

namespace {

const VoRGB Black = {0, 0, 0};
const VoRGB White = {255, 255, 255};
const VoRGB Red = {255, 0, 0};
const VoRGB Green = {0, 255, 0};

// Any nonzero channel counts as lit, so blended or dim pixels count as well as pure colours.
bool Lit(const VoRGB& c)
{
    return c[0] || c[1] || c[2];
}

// Lit pixels in the square of world points [x0, x1] x [y0, y1].
int CountLit(const VoGLTestCanvas& gl, int x0, int y0, int x1, int y1)
{
    // Both bounds are inclusive: CountLit(gl, 7, 7, 13, 13) scans a 7 x 7 block of 49 points, so a
    // point that lands a pixel off its world position is still counted.
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += Lit(gl.WorldPixel(x, y));
    return n;
}

// The default tolerance of 2 allows for rounding in blended values, for example half of 255 =
// 127.5, which reads back as 127 or 128.
void ExpectNear(const VoRGB& actual, const VoRGB& expected, int tolerance = 2)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "channel " << i;
}

} // namespace

TEST(RendererPrimitives, LineLightsBothEndsAndADegenerateLineOnePoint)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    r.BeginFrame(false);
    // A line from a point to itself must still light exactly one pixel in the block around (10,
    // 10).
    r.DrawLine(10, 10, 10, 10, wxColour(255, 255, 255));
    EXPECT_EQ(CountLit(gl, 7, 7, 13, 13), 1);

    r.BeginFrame(false);
    r.DrawLine(-100, 50, 100, 50, wxColour(0, 255, 0));
    int onRow = 0;
    // A horizontal line at integer y may land on row 50 or row 49, so both rows are checked. Of
    // the 201 x positions, at least 200 must be green, which allows one end to miss.
    for (int x = -100; x <= 100; ++x)
        onRow += gl.WorldPixel(x, 50) == Green || gl.WorldPixel(x, 49) == Green;
    EXPECT_GE(onRow, 200);
    // Lines leave texturing and the depth test on.
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST(RendererPrimitives, ForcedRenderModeMakesLinesAdditive)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    r.BeginFrame(false);
    // An opaque red square under the lines makes the blend visible: a normal blend leaves plain
    // green, and an additive one adds green to red.
    r.FillRect(-50, -50, 100, 100, wxColour(255, 0, 0), 1.0f);
    r.DrawLine(-40, 0, 40, 0, wxColour(0, 255, 0));
    EXPECT_EQ(r.CurrentRenderMode, 0) << "nothing forced: mode 0, drawn as mode 1";
    // The row offset (0 or -1) is whichever row the first line landed on. The second line at y =
    // 20 is then checked on the matching row 20 + row.
    const int row = gl.WorldPixel(0, 0) == Green ? 0 : -1;
    EXPECT_EQ(gl.WorldPixel(0, row), Green);

    // Forcing mode 3 overrides the mode the line would choose. The additive blend adds green onto
    // the red square, giving {255, 255, 0}.
    r.ForcedRenderMode = 3;
    r.DrawLine(-40, 20, 40, 20, wxColour(0, 255, 0));
    EXPECT_EQ(r.CurrentRenderMode, 3);
    EXPECT_EQ(gl.WorldPixel(0, 20 + row), (VoRGB{255, 255, 0}));
}

TEST(RendererPrimitives, FillRectClampsAlphaAndSkipsTheInvisible)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    r.BeginFrame(false);
    r.FillRect(0, 0, 20, 20, wxColour(255, 255, 255), 0.5f);
    // Half-transparent white over the black frame gives about 128 in each channel.
    ExpectNear(gl.WorldPixel(5, 5), {128, 128, 128});
    // An alpha this small is expected to draw nothing, so the pixel keeps the grey from the
    // previous fill.
    r.FillRect(0, 0, 20, 20, wxColour(255, 0, 0), 0.00005f);
    ExpectNear(gl.WorldPixel(5, 5), {128, 128, 128});
    // Above 1.0 counts as 1.0: an opaque red.
    r.FillRect(0, 0, 20, 20, wxColour(255, 0, 0), 2.0f);
    EXPECT_EQ(gl.WorldPixel(5, 5), Red);
    // A rectangle at 0 of width 20 covers world points 0 to 19, so (20, 20) stays black.
    EXPECT_EQ(gl.WorldPixel(20, 20), Black);
    // After a fill, no texture is bound (-1) and the mode is 1.
    EXPECT_EQ(r.LastBoundTexture(), -1);
    EXPECT_EQ(r.CurrentRenderMode, 1);
}

TEST(RendererPrimitives, FillScreenCoversTheViewWhereverTheCameraIs)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    // The camera is far from the origin, so a fill at fixed world coordinates would miss the view.
    // FillScreen has to follow the view.
    r.SetCameraPosition(5001.0, -7000.0);
    r.BeginFrame(false);
    r.FillScreen(wxColour(255, 0, 0), 0.00005f);
    // A near-zero alpha leaves the frame black.
    EXPECT_EQ(gl.Pixel(400, 300), Black);
    r.FillScreen(wxColour(255, 0, 0), 1.0f);
    r.FillScreen(wxColour(0, 0, 255), 0.5f);
    // Half-transparent blue over opaque red gives red 255 * 0.5 = 127.5 (read as 127) and blue
    // about 128. The result is checked at all four corners and at the centre.
    for (auto [c, row] : {std::pair{0, 0}, {799, 0}, {0, 599}, {799, 599}, {400, 300}})
        ExpectNear(gl.Pixel(c, row), {127, 0, 128});
    // No upper clamp: GL clamps the colour itself.
    r.FillScreen(wxColour(0, 255, 0), 2.0f);
    EXPECT_EQ(gl.Pixel(400, 300), Green);
}

TEST(RendererPrimitives, MovieBarsCoverTopAndBottom)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    // A white clear colour lets the black bars stand out.
    r.SetClearColor(wxColour(255, 255, 255));
    r.BeginFrame(false);
    // A negligible alpha draws no bars.
    r.DrawMovieBars(0.00005f, 50);
    EXPECT_EQ(gl.Pixel(10, 10), White);
    // A bar height of 0 draws nothing, even with full alpha.
    r.DrawMovieBars(1.0f, 0);
    EXPECT_EQ(gl.Pixel(10, 0), White);
    EXPECT_EQ(gl.Pixel(10, 599), White);
    // Alpha 5 acts as opaque. Bars 50 pixels high cover rows 0 to 49 and 550 to 599 of the 600,
    // and rows 50 to 549 stay white.
    r.DrawMovieBars(5.0f, 50);
    EXPECT_EQ(gl.Pixel(10, 0), Black);
    EXPECT_EQ(gl.Pixel(10, 49), Black);
    EXPECT_EQ(gl.Pixel(10, 50), White);
    EXPECT_EQ(gl.Pixel(10, 549), White);
    EXPECT_EQ(gl.Pixel(10, 550), Black);
    EXPECT_EQ(gl.Pixel(799, 599), Black);
}

TEST(RendererPrimitives, GridDrawsWhiteLinesAtMultiplesOfTheSteps)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    r.BeginFrame(false);
    r.DrawGrid();
    EXPECT_EQ(CountLit(gl, -30, -30, 30, 30), 0) << "hidden grid";
    r.GridVisible = true;
    // A zero step must give no lines, even with the grid visible.
    r.GridStepX = 0;
    r.DrawGrid();
    EXPECT_EQ(CountLit(gl, -30, -30, 30, 30), 0) << "zero step";

    r.GridStepX = 24;
    r.GridStepY = 32;
    // The camera sits at a position that is not a multiple of either step, so the lines must stay
    // at world multiples rather than move with the view.
    r.SetCameraPosition(13.0, 7.0);
    r.DrawGrid();
    // Vertical lines at x = 0, 24, 48; horizontal at y = 0, 32. A line at
    // integer x lights one of the two columns beside it.
    auto column = [&](int x, int y) {
        return gl.WorldPixel(x, y) == White || gl.WorldPixel(x - 1, y) == White;
    };
    auto row = [&](int x, int y) {
        return gl.WorldPixel(x, y) == White || gl.WorldPixel(x, y - 1) == White;
    };
    for (int x : {-24, 0, 24, 48})
        EXPECT_TRUE(column(x, 10)) << x;
    for (int y : {-32, 0, 32})
        EXPECT_TRUE(row(10, y)) << y;
    EXPECT_EQ(gl.WorldPixel(12, 12), Black);
    EXPECT_EQ(gl.WorldPixel(36, 16), Black);
    // Lines reach the view's edges.
    EXPECT_TRUE(row(static_cast<int>(r.ViewLeft), 0));
    EXPECT_TRUE(row(static_cast<int>(r.ViewRight) - 1, 0));
    EXPECT_TRUE(column(0, static_cast<int>(r.ViewTop)));
    EXPECT_TRUE(column(0, static_cast<int>(r.ViewBottom) - 1));
}

TEST(RendererPrimitives, PerspectiveMatrixFollowsFovAndAspect)
{
    VoGLTestCanvas gl;
    // With a 90-degree field of view, the cotangent of half the angle is 1. With near 1 and far 3,
    // (far + near) / (near - far) = 4 / -2 = -2 is the expected m[10].
    gl.Renderer.SetPerspective(90.0, 2.0, 1.0, 3.0);
    double m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[0], 1.0, 1e-9);
    EXPECT_NEAR(m[5], 2.0, 1e-9);
    EXPECT_NEAR(m[10], -2.0, 1e-9);
    EXPECT_NEAR(m[11], -3.0, 1e-9);
    EXPECT_NEAR(m[14], -1.0, 1e-9);
    EXPECT_EQ(m[15], 0.0);
    // This resets the modelview matrix, which SetPerspective is shown to change.
    glLoadIdentity();
}

TEST(RendererPrimitives, MultiplyMatricesKeepsTheStack)
{
    VoGLTestCanvas gl;
    float a[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}; // translate (5, 6, 7)
    const float b[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1};
    glLoadIdentity();
    // The product is written back into a. b supplies the diagonal 2, 3, 4, and the translation
    // becomes a's (5, 6, 7) plus b's (1, 1, 1), which is (6, 7, 8).
    gl.Renderer.MultiplyMatrices(a, b);
    EXPECT_FLOAT_EQ(a[0], 2.0f);
    EXPECT_FLOAT_EQ(a[5], 3.0f);
    EXPECT_FLOAT_EQ(a[12], 6.0f);
    EXPECT_FLOAT_EQ(a[13], 7.0f);
    EXPECT_FLOAT_EQ(a[14], 8.0f);
    float current[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, current);
    // The modelview matrix is still the identity, so the product leaves no change on the GL stack.
    EXPECT_FLOAT_EQ(current[12], 0.0f);
}

// The screenshot buffer is exactly width x height x 3 bytes; GL's default
// pack alignment would pad each 801-pixel row to 2404 bytes.
TEST(RendererReadBack, OddWidthFramesAreReadPackedWithinTheBuffer)
{
    // At 801 pixels a row is 2403 bytes, which is not a multiple of 4. At 800 a row is 2400 bytes,
    // so this width serves as the control.
    for (int width : {801, 800}) {
        VoGLTestCanvas gl(width, 600);
        VoOpenGLRender& r = gl.Renderer;
        r.Resize(width, 600);
        r.BeginFrame(false);
        // The right-most column red, the bottom row green.
        r.FillRect(static_cast<int>(r.ViewRight) - 1, -300, 1, 600, wxColour(255, 0, 0), 1.0f);
        // y = 299 is the last world row of a view spanning -300 to 300. Since y grows downwards,
        // this is the bottom screen row.
        r.FillRect(-400, 299, width, 1, wxColour(0, 255, 0), 1.0f);

        const size_t size = size_t(width) * 600 * 3;
        // 64 guard bytes of 0xAB after the image reveal any write past width x height x 3.
        std::vector<uint8_t> buffer(size + 64, 0xAB);
        r.ReadPixels(buffer.data(), 0, 0, width, 600);
        for (size_t i = size; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xAB) << "written past the buffer, width " << width;
        auto at = [&](int column, int rowFromBottom) {
            // Offsets assume tightly packed rows with no padding, read bottom row first.
            const uint8_t* p = &buffer[(size_t(rowFromBottom) * width + column) * 3];
            return VoRGB{p[0], p[1], p[2]};
        };
        EXPECT_EQ(at(width - 1, 599), Red) << width; // top row, last column
        EXPECT_EQ(at(width - 1, 300), Red) << width;
        EXPECT_EQ(at(0, 0), Green) << width;         // bottom row first
        EXPECT_EQ(at(5, 1), Black) << width;
        GLint alignment = 0;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4) << "pack alignment restored";
    }
}
