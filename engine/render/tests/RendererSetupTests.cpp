// Set-up, projection, frame and render modes, on a real GL context.

#include "VoGLTestCanvas.h"

#include <gtest/gtest.h>
#include <wx/colour.h>

#include <GL/gl.h>
#include <GL/glx.h>

namespace {

const VoRGB Red = {255, 0, 0};
const VoRGB Black = {0, 0, 0};

// GL returns the projection matrix in column-major order.
std::array<double, 16> ProjectionMatrix()
{
    std::array<double, 16> m{};
    glGetDoublev(GL_PROJECTION_MATRIX, m.data());
    return m;
}

// World x of the left and right edges under the current orthographic matrix.
std::pair<double, double> ViewEdgesX()
{
    auto m = ProjectionMatrix();
    // x_ndc = m0 * x + m12: solve for -1 and 1.
    return {(-1.0 - m[12]) / m[0], (1.0 - m[12]) / m[0]};
}

std::pair<double, double> ViewEdgesY() // top (ndc +1), bottom (ndc -1)
{
    auto m = ProjectionMatrix();
    // The edges are solved the same way from m[5] and m[13]. For a view with top -300 and bottom
    // 300, m[5] is negative, so ndc +1 maps to -300: world y grows downwards on screen.
    return {(1.0 - m[13]) / m[5], (-1.0 - m[13]) / m[5]};
}

} // namespace

TEST(RendererSetup, ConstructionWithoutContextLeavesFlagsClear)
{
    // Without a GL context, no extension flags are set and the fields keep their defaults.
    VoOpenGLRender renderer;
    EXPECT_FALSE(renderer.HasSwapControl);
    EXPECT_FALSE(renderer.HasTextureCompression);
    EXPECT_FALSE(renderer.HasS3TC);
    EXPECT_EQ(renderer.ViewportWidth, 800);
    EXPECT_EQ(renderer.ViewRight, 800.0);
    EXPECT_EQ(renderer.CurrentRenderMode, 0);
    // The vertex buffers have their sizes fixed at construction, before any GL call.
    EXPECT_EQ(renderer.Positions.Capacity, 20000u);
    EXPECT_EQ(renderer.Faces.ElementSize, 12u);
    EXPECT_EQ(renderer.TexCoords.ElementSize, 8u);
}

TEST(RendererSetup, InitSetsStartStateAndCentresAnEightHundredViewOnTheCamera)
{
    VoGLTestCanvas gl(640, 480);
    VoOpenGLRender& r = gl.Renderer;
    // The grid is made visible first, to show that Init turns it off again.
    r.GridVisible = true;
    EXPECT_TRUE(r.Init(gl.Canvas, 1234, 999));
    EXPECT_FALSE(r.GridVisible);
    EXPECT_EQ(r.ScaleX, 1.0f);
    EXPECT_EQ(r.CurrentRenderMode, 1);
    EXPECT_EQ(r.GridStepX, 24);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    // LEQUAL lets a draw at the same depth as an earlier one pass.
    EXPECT_EQ(depthFunc, GL_LEQUAL);
    // Whatever size the caller passed: 800 x 600 around (0, 0).
    auto [left, right] = ViewEdgesX();
    auto [top, bottom] = ViewEdgesY();
    EXPECT_NEAR(left, -400.0, 1e-3);
    EXPECT_NEAR(right, 400.0, 1e-3);
    EXPECT_NEAR(top, -300.0, 1e-3);
    EXPECT_NEAR(bottom, 300.0, 1e-3);
}

TEST(RendererSetup, ProjectionPutsTheCameraInTheCentreWithYDownwards)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    r.BeginFrame(false);
    // A 10 x 10 square at the top-left corner of the view.
    r.FillRect(-400, -300, 10, 10, wxColour(255, 0, 0), 1.0f);
    // The square covers pixels 0 to 9 from the top-left. Pixel 10 is black, and the bottom-left
    // stays black, which shows y runs down the screen.
    EXPECT_EQ(gl.Pixel(0, 0), Red);
    EXPECT_EQ(gl.Pixel(9, 9), Red);
    EXPECT_EQ(gl.Pixel(10, 10), Black);
    EXPECT_EQ(gl.Pixel(0, 599), Black);

    r.SetCameraPosition(1000.0, 500.0);
    // The view is the camera plus or minus 400 and 300: 1000 - 400 = 600, 500 - 300 = 200, 1000 +
    // 400 = 1400, 500 + 300 = 800.
    EXPECT_EQ(r.ViewLeft, 600.0);
    EXPECT_EQ(r.ViewTop, 200.0);
    EXPECT_EQ(r.ViewRight, 1400.0);
    EXPECT_EQ(r.ViewBottom, 800.0);
    r.BeginFrame(false);
    r.FillRect(1000, 500, 4, 4, wxColour(255, 0, 0), 1.0f);
    // World (1000, 500) is the camera, so it lands at screen centre (400, 300). The rectangle
    // starts there, which leaves (399, 299) black.
    EXPECT_EQ(gl.Pixel(400, 300), Red);
    EXPECT_EQ(gl.Pixel(399, 299), Black);
}

TEST(RendererSetup, OddViewportSizesHalveTowardsZeroOnResize)
{
    VoGLTestCanvas gl(801, 600);
    VoOpenGLRender& r = gl.Renderer;
    r.Resize(801, 600);
    // 801 / 2 truncates to 400, so the left edge is -400 and the right edge takes the extra pixel:
    // -400 + 801 = 401.
    EXPECT_EQ(r.ViewLeft, -400.0);
    EXPECT_EQ(r.ViewRight, 401.0);
    auto [left, right] = ViewEdgesX();
    EXPECT_NEAR(left, -400.0, 1e-3);
    EXPECT_NEAR(right, 401.0, 1e-3);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The viewport covers the full odd size, with no rounding.
    EXPECT_EQ(viewport[2], 801);
    EXPECT_EQ(viewport[3], 600);
}

TEST(RendererSetup, CameraAtTheStoredPositionIssuesNoProjection)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    r.SetCameraPosition(10.0, 20.0);
    // Spoil the projection: an unchanged camera must not load it again.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    r.SetCameraPosition(10.0, 20.0);
    // The projection is still the identity that was loaded by hand, which proves the repeated
    // position issued no projection.
    EXPECT_EQ(ProjectionMatrix()[0], 1.0);
    // A change of one unit in y reloads the projection, giving edges at 21 plus or minus 300.
    r.SetCameraPosition(10.0, 21.0);
    auto [top, bottom] = ViewEdgesY();
    EXPECT_NEAR(top, 21.0 - 300.0, 1e-3);
    EXPECT_NEAR(bottom, 21.0 + 300.0, 1e-3);
}

TEST(RendererSetup, ScreenScaleMultipliesTheViewRectangle)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    r.ScaleX = 2.0f;
    r.ScaleY = 0.5f;
    // Resize applies the scale: the half width is 400 * 2 = 800 and the half height is 300 * 0.5 =
    // 150.
    r.Resize(800, 600);
    auto [left, right] = ViewEdgesX();
    auto [top, bottom] = ViewEdgesY();
    EXPECT_NEAR(left, -800.0, 1e-3);
    EXPECT_NEAR(right, 800.0, 1e-3);
    EXPECT_NEAR(top, -150.0, 1e-3);
    EXPECT_NEAR(bottom, 150.0, 1e-3);
}

TEST(RendererSetup, ClearColourFillsTheFrame)
{
    VoGLTestCanvas gl;
    gl.Renderer.SetClearColor(wxColour(10, 200, 30));
    // Passing true makes BeginFrame clear to the stored colour.
    gl.Renderer.BeginFrame(true);
    EXPECT_EQ(gl.Pixel(0, 0), (VoRGB{10, 200, 30}));
    EXPECT_EQ(gl.Pixel(799, 599), (VoRGB{10, 200, 30}));
}

TEST(RendererSetup, NextPowerOfTwo)
{
    // Zero and negative values give 1, exact powers stay as they are, and anything else rounds up,
    // for example 5 to 8 and 1025 to 2048.
    const std::pair<int32_t, int32_t> cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {5, 8},
                                                 {8, 8}, {100, 128}, {1025, 2048}};
    for (auto [n, expected] : cases)
        EXPECT_EQ(VoOpenGLRender::NextPowerOfTwo(n), expected) << n;
}

// The GL state that each render mode leaves, including what the previous
// mode leaves behind.
TEST(RendererSetup, RenderModeTransitions)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto blend = [] { return glIsEnabled(GL_BLEND) == GL_TRUE; };
    auto alphaTest = [] { return glIsEnabled(GL_ALPHA_TEST) == GL_TRUE; };
    auto blendFunc = [] {
        GLint src = 0, dst = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        return std::pair<GLint, GLint>(src, dst);
    };

    // Going from mode 1 to mode 2 leaves mode 1's blending on. Mode 2 adds an alpha test that
    // passes values of 0.5 and above.
    r.SetRenderMode(1);
    r.SetRenderMode(2);
    EXPECT_TRUE(blend()) << "mode 1 then 2 keeps blending";
    EXPECT_TRUE(alphaTest());
    GLint func = 0;
    GLfloat ref = 0;
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &func);
    glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    EXPECT_EQ(func, GL_GEQUAL);
    EXPECT_FLOAT_EQ(ref, 0.5f);

    // Mode 3 turns the alpha test off and blends additively (source alpha, one).
    r.SetRenderMode(3);
    EXPECT_FALSE(alphaTest());
    EXPECT_EQ(blendFunc(), (std::pair<GLint, GLint>(GL_SRC_ALPHA, GL_ONE)));
    r.SetRenderMode(2);
    EXPECT_FALSE(blend()) << "mode 3 then 2 leaves only the alpha test";
    EXPECT_TRUE(alphaTest());

    r.SetRenderMode(4);
    // Mode 4 blends with destination alpha against one.
    EXPECT_EQ(blendFunc(), (std::pair<GLint, GLint>(GL_DST_ALPHA, GL_ONE)));

    // Unknown values apply mode 1 and are stored as given.
    for (int mode : {0, 5, -3}) {
        // Starting each case from mode 3 makes mode 1's blend function visibly restored.
        r.SetRenderMode(3);
        r.SetRenderMode(mode);
        EXPECT_EQ(r.CurrentRenderMode, mode);
        EXPECT_TRUE(blend());
        EXPECT_EQ(blendFunc(), (std::pair<GLint, GLint>(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)));
    }

    // The cache skips a repeated mode.
    r.SetRenderMode(1);
    // GL state is changed behind the cache. Setting mode 1 again issues nothing, so blending stays
    // off.
    glDisable(GL_BLEND);
    r.SetRenderMode(1);
    EXPECT_FALSE(blend());

    r.SetRenderMode(2);
    // The depth function is spoiled here. ResetState(false) keeps the stored mode 2, while
    // ResetState(true) returns to mode 1, after which the depth function reads LEQUAL again.
    glDepthFunc(GL_ALWAYS);
    r.ResetState(false);
    EXPECT_EQ(r.CurrentRenderMode, 2);
    r.ResetState(true);
    EXPECT_EQ(r.CurrentRenderMode, 1);
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LEQUAL);
}

// Swap control is used only when the window-system extension string names
// it; the entry point is then called with 0 before every swap.
namespace {
// These counters are shared by both fakes and reset before each count is checked.
int g_swapCalls = 0;
int g_lastInterval = -1;
// This has the argument shape of the EXT entry point (display, drawable, interval) and only
// records the call.
void FakeSwapIntervalExt(Display*, GLXDrawable, int interval)
{
    ++g_swapCalls;
    g_lastInterval = interval;
}
// The MESA entry point takes only the interval and returns 0.
int FakeSwapIntervalMesa(unsigned int interval)
{
    ++g_swapCalls;
    g_lastInterval = static_cast<int>(interval);
    return 0;
}
} // namespace

TEST(RendererSetup, SwapControlOnlyWhenTheWindowSystemOffersIt)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    int lookups = 0;
    VoGLDriverQuery query;
    // Neither swap-control name appears in the string, so swap control stays off, even though the
    // lookup below would resolve the EXT entry point.
    query.WindowExtensions = [] { return std::string("GLX_ARB_create_context"); };
    query.ProcAddress = [&](const char* name) -> void* {
        ++lookups;
        if (std::string(name) == "glXSwapIntervalEXT")
            return reinterpret_cast<void*>(&FakeSwapIntervalExt);
        return nullptr;
    };
    r.SetDriverQuery(query);
    r.TestSupportedExtensions();
    EXPECT_FALSE(r.HasSwapControl);
    g_swapCalls = 0;
    r.SwapBuffers();
    EXPECT_EQ(g_swapCalls, 0);

    // The extension name sits between two others, so it has to be found inside a space-separated
    // list.
    query.WindowExtensions = [] { return std::string("GLX_ARB_x GLX_EXT_swap_control GLX_y"); };
    r.SetDriverQuery(query);
    r.TestSupportedExtensions();
    EXPECT_TRUE(r.HasSwapControl);
    r.SwapBuffers();
    r.SwapBuffers();
    // Each swap calls the entry point once, with an interval of 0.
    EXPECT_EQ(g_swapCalls, 2);
    EXPECT_EQ(g_lastInterval, 0);
}

TEST(RendererSetup, MesaSwapControlIsTheFallback)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    VoGLDriverQuery query;
    // Only the MESA name is offered, and only its entry point resolves.
    query.WindowExtensions = [] { return std::string("GLX_MESA_swap_control"); };
    query.ProcAddress = [](const char* name) -> void* {
        if (std::string(name) == "glXSwapIntervalMESA")
            return reinterpret_cast<void*>(&FakeSwapIntervalMesa);
        return nullptr;
    };
    r.SetDriverQuery(query);
    r.TestSupportedExtensions();
    EXPECT_TRUE(r.HasSwapControl);
    g_swapCalls = 0;
    g_lastInterval = -1;
    r.SwapBuffers();
    EXPECT_EQ(g_swapCalls, 1);
    EXPECT_EQ(g_lastInterval, 0);
}

TEST(RendererSetup, RealDriverSwapsUnderTheTestDisplay)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    // The test compares against the real GLX extension string, treating a null string as empty.
    const char* window = glXQueryExtensionsString(glXGetCurrentDisplay(), 0);
    const std::string ext = window ? window : "";
    EXPECT_EQ(r.HasSwapControl, ext.find("GLX_EXT_swap_control") != std::string::npos ||
                                    ext.find("GLX_MESA_swap_control") != std::string::npos);
    r.SetClearColor(wxColour(0, 0, 255));
    for (int i = 0; i < 3; ++i) {
        r.BeginFrame(false);
        r.SwapBuffers();
    }
    // glFinish waits for all queued commands before the error flag is read.
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(RendererSetup, CompressionHintFollowsTheExtensions)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    // These are the core GL extensions, separate from the window-system ones used for swap
    // control.
    const std::string ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    EXPECT_EQ(r.HasTextureCompression, ext.find("GL_ARB_texture_compression") != std::string::npos);
    EXPECT_EQ(r.HasS3TC, ext.find("GL_EXT_texture_compression_s3tc") != std::string::npos);
    if (r.HasTextureCompression) {
        GLint hint = 0;
        glGetIntegerv(GL_TEXTURE_COMPRESSION_HINT_ARB, &hint);
        EXPECT_EQ(hint, GL_FASTEST);
    }
}
