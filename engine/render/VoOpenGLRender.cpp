// Renderer set-up: the GL context, start-up state, the extension test, the
// orthographic projection around the camera, the frame and render modes.

#include "render/VoOpenGLRender.h"

#include "shell/VoApp.h"
#include "shell/VoLog.h"

#include <wx/glcanvas.h>
#include <wx/utils.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>

namespace {

// glGetString gives null when no context is current; that becomes an empty string, which no
// extension test matches.
std::string GLString(GLenum which)
{
    const GLubyte* text = glGetString(which);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

// The GLX extensions of the display the current context lives on. Only
// extensions listed here may be called: glXGetProcAddress hands out
// addresses for absent ones too.
std::string WindowExtensionString()
{
    Display* display = glXGetCurrentDisplay();
    if (!display)
        return {};
    const char* text = glXQueryExtensionsString(display, DefaultScreen(display));
    return text ? text : std::string();
}

VoGLDriverQuery CurrentContextQuery()
{
    VoGLDriverQuery query;
    // The lambdas query GL when they are called, not here, so the query made in the constructor
    // serves whatever context is current later.
    query.Extensions = [] { return GLString(GL_EXTENSIONS); };
    query.WindowExtensions = WindowExtensionString;
    query.Version = [] { return GLString(GL_VERSION); };
    query.ProcAddress = [](const char* name) {
        return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
    };
    return query;
}

// A plain substring test over the space-separated extension list.
bool Contains(const std::string& text, const char* what)
{
    return text.find(what) != std::string::npos;
}

// The display's gamma ramp through RandR: the first CRTC of the root
// window's screen. Returns false when the display has none to offer.
bool ReadGammaRamp(uint16_t ramp[3][256])
{
    Display* display = wxGetX11Display();
    if (!display)
        return false;
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase))
        return false;
    XRRScreenResources* screen = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!screen)
        return false;
    bool ok = false;
    // Only the first CRTC is used, and only when its ramp has exactly 256 entries, the size of the
    // arrays copied in and out.
    if (screen->ncrtc > 0 && XRRGetCrtcGammaSize(display, screen->crtcs[0]) == 256) {
        if (XRRCrtcGamma* gamma = XRRGetCrtcGamma(display, screen->crtcs[0])) {
            std::copy_n(gamma->red, 256, ramp[0]);
            std::copy_n(gamma->green, 256, ramp[1]);
            std::copy_n(gamma->blue, 256, ramp[2]);
            XRRFreeGamma(gamma);
            ok = true;
        }
    }
    XRRFreeScreenResources(screen);
    return ok;
}

bool WriteGammaRamp(uint16_t ramp[3][256])
{
    Display* display = wxGetX11Display();
    int eventBase = 0, errorBase = 0;
    if (!display || !XRRQueryExtension(display, &eventBase, &errorBase))
        return false;
    XRRScreenResources* screen = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!screen)
        return false;
    bool ok = false;
    if (screen->ncrtc > 0 && XRRGetCrtcGammaSize(display, screen->crtcs[0]) == 256) {
        // A fresh 256-entry ramp is filled, set and freed; the CRTC's current ramp is not read
        // first.
        if (XRRCrtcGamma* gamma = XRRAllocGamma(256)) {
            std::copy_n(ramp[0], 256, gamma->red);
            std::copy_n(ramp[1], 256, gamma->green);
            std::copy_n(ramp[2], 256, gamma->blue);
            XRRSetCrtcGamma(display, screen->crtcs[0], gamma);
            XRRFreeGamma(gamma);
            ok = true;
        }
    }
    XRRFreeScreenResources(screen);
    return ok;
}

using SwapIntervalExtFn = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesaFn = int (*)(unsigned int);

} // namespace

VoOpenGLRender::VoOpenGLRender() : m_query(CurrentContextQuery())
{
    Positions.Reserve(20000);
    Normals.Reserve(20000);
    TexCoords.Reserve(20000);
    Faces.Reserve(20000);
    TestSupportedExtensions();
}

VoOpenGLRender::~VoOpenGLRender() = default;

void VoRegisterRenderer()
{
    VoApp::RegisterPart([](VoApp& app) {
        app.Renderer = std::make_unique<VoOpenGLRender>();
    });
}

std::vector<int> VoOpenGLRender::CanvasAttributes()
{
    std::vector<int> full = {WX_GL_DOUBLEBUFFER, WX_GL_RGBA, WX_GL_BUFFER_SIZE, 16,
                             WX_GL_DEPTH_SIZE, 16, WX_GL_AUX_BUFFERS, 4,
                             WX_GL_MIN_ACCUM_RED, 16, WX_GL_MIN_ACCUM_GREEN, 16,
                             WX_GL_MIN_ACCUM_BLUE, 16, WX_GL_MIN_ACCUM_ALPHA, 16, 0};
    if (wxGLCanvas::IsDisplaySupported(full.data()))
        return full;
    return {WX_GL_DOUBLEBUFFER, WX_GL_RGBA, WX_GL_BUFFER_SIZE, 16, WX_GL_DEPTH_SIZE, 16, 0};
}

bool VoOpenGLRender::Init(wxGLCanvas* canvas, int32_t /*width*/, int32_t /*height*/)
{
    Canvas = canvas;
    VO_LOG(3, wxS("VoOpenGLRender::Init"));

    // When the ramp cannot be read, SavedGammaRamp keeps what it held, and GammaRamp starts as a
    // copy of it either way.
    ReadGammaRamp(SavedGammaRamp);
    std::copy_n(&SavedGammaRamp[0][0], 3 * 256, &GammaRamp[0][0]);
    VO_LOG(3, wxS("GetDeviceGammaRamp Ok"));

    if (canvas) {
        // The context is made once and reused by later calls. With a null canvas no context is
        // made or made current, and the GL calls below go to whatever context is current.
        if (!m_context)
            m_context = std::make_unique<wxGLContext>(canvas);
        if (!canvas->SetCurrent(*m_context))
            VO_LOG(1, wxS("SetCurrent failed: is the canvas shown?"));
    }
    VO_LOG(3, wxS("SetCurrent Ok"));

    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_NORMALIZE);

    // Run again now that a context is current; the constructor's run found none and left every
    // flag false.
    TestSupportedExtensions();
    VO_LOG(3, wxS("TestSupportedExtensions Ok"));
    if (HasTextureCompression)
        glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, GL_FASTEST);
    if (HasS3TC)
        glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, GL_FASTEST);

    // On a first call CurrentRenderMode is still 0, so mode 1 is really applied here: standard
    // alpha blending, with nothing to undo.
    SetRenderMode(1);
    VO_LOG(3, wxS("SetRenderMode Ok"));
    Resize(800, 600);
    VO_LOG(3, wxS("Resize Ok"));

    GridStepX = 24;
    GridStepY = 24;
    GridVisible = false;
    SnapToGrid = false;
    ScaleX = 1.0f;
    ScaleY = 1.0f;
    VO_LOG(3, wxS("VoOpenGLRender::Init Ok"));
    return true;
}

void VoOpenGLRender::SetDriverQuery(const VoGLDriverQuery& query)
{
    VoGLDriverQuery defaults = CurrentContextQuery();
    // Each function the replacement leaves empty falls back to the current-context default, so a
    // test can replace just one.
    m_query.Extensions = query.Extensions ? query.Extensions : defaults.Extensions;
    m_query.WindowExtensions =
        query.WindowExtensions ? query.WindowExtensions : defaults.WindowExtensions;
    m_query.Version = query.Version ? query.Version : defaults.Version;
    m_query.ProcAddress = query.ProcAddress ? query.ProcAddress : defaults.ProcAddress;
}

void VoOpenGLRender::TestSupportedExtensions()
{
    HasSwapControl = false;
    HasTextureCompression = false;
    HasS3TC = false;
    // Without a current context (construction) every string is empty.
    if (!glXGetCurrentContext())
        return;
    const std::string extensions = m_query.Extensions();
    const std::string window = m_query.WindowExtensions();

    if (Contains(window, "GLX_EXT_swap_control")) {
        HasSwapControl = true;
        m_swapIntervalExt = m_query.ProcAddress("glXSwapIntervalEXT");
    } else if (Contains(window, "GLX_MESA_swap_control")) {
        HasSwapControl = true;
        m_swapIntervalMesa = m_query.ProcAddress("glXSwapIntervalMESA");
    }
    if (Contains(extensions, "GL_ARB_texture_compression")) {
        HasTextureCompression = true;
        m_compressedTexImage2D = m_query.ProcAddress("glCompressedTexImage2DARB");
    }
    if (Contains(extensions, "GL_EXT_texture_compression_s3tc"))
        HasS3TC = true;
}

void VoOpenGLRender::ApplyProjection()
{
    ViewRight = ViewLeft + ViewportWidth;
    ViewBottom = ViewTop + ViewportHeight;
    const double left = ViewLeft * ScaleX, right = ViewRight * ScaleX;
    const double bottom = ViewBottom * ScaleY, top = ViewTop * ScaleY;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is passed as the larger value, so y grows downwards from the top edge. Depth runs
    // from -6000 to 6000, and the sprite batch is handed the same box.
    glOrtho(left, right, bottom, top, -6000.0, 6000.0);
    m_sprites.SetView(left, right, bottom, top, -6000.0, 6000.0);
    glMatrixMode(GL_MODELVIEW);
}

void VoOpenGLRender::Resize(int32_t width, int32_t height)
{
    // Waiting images are drawn before the projection changes, under the projection they were
    // queued for.
    FlushSprites();
    ViewportWidth = width;
    ViewportHeight = height;
    glViewport(0, 0, width, height);
    // Example: 800 x 600 with the camera at (0, 0) gives left -400, top -300, right 400 and bottom
    // 300. An odd width such as 801 also halves to 400.
    ViewLeft = CameraX - width / 2;
    ViewTop = CameraY - height / 2;
    ApplyProjection();
}

void VoOpenGLRender::SetCameraPosition(double x, double y)
{
    // An unchanged camera returns before flushing, so setting the same position each frame does
    // not end the batch.
    if (x == CameraX && y == CameraY)
        return;
    FlushSprites();
    CameraX = x;
    CameraY = y;
    ViewLeft = CameraX - (ViewportWidth >> 1);
    ViewTop = CameraY - (ViewportHeight >> 1);
    ApplyProjection();
}

void VoOpenGLRender::SetClearColor(const wxColour& colour)
{
    glClearColor(colour.Red() / 255.0f, colour.Green() / 255.0f, colour.Blue() / 255.0f, 0.0f);
}

void VoOpenGLRender::BeginFrame(bool /*editor*/)
{
    // Anything still queued is drawn before the clear, so it does not land in the new frame.
    FlushSprites();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void VoOpenGLRender::SwapBuffers()
{
    FlushSprites();
    // Before each swap the interval is set to 0, so the swap does not wait for vertical retrace.
    // The EXT entry point needs the current display and drawable; the MESA one takes only the
    // interval.
    if (HasSwapControl) {
        if (m_swapIntervalExt) {
            Display* display = glXGetCurrentDisplay();
            GLXDrawable drawable = glXGetCurrentDrawable();
            if (display && drawable)
                reinterpret_cast<SwapIntervalExtFn>(m_swapIntervalExt)(display, drawable, 0);
        } else if (m_swapIntervalMesa) {
            reinterpret_cast<SwapIntervalMesaFn>(m_swapIntervalMesa)(0);
        }
    }
    if (Canvas)
        Canvas->SwapBuffers();
}

void VoOpenGLRender::SetRenderMode(int32_t mode)
{
    if (mode == CurrentRenderMode)
        return;
    FlushSprites();
    ApplyRenderMode(mode);
}

void VoOpenGLRender::ApplyRenderMode(int32_t mode)
{
    // The state the current mode enabled is turned off first: the alpha test for mode 2, blending
    // for modes 3 and 4.
    if (CurrentRenderMode == 2)
        glDisable(GL_ALPHA_TEST);
    else if (CurrentRenderMode == 3 || CurrentRenderMode == 4)
        glDisable(GL_BLEND);

    // Mode 2 tests alpha at 0.5. Mode 3 adds the source colour weighted by its alpha, mode 4 adds
    // it weighted by the destination alpha, and every other mode blends by source alpha.
    switch (mode) {
    case 2:
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GEQUAL, 0.5f);
        break;
    case 3:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case 4:
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_ALPHA, GL_ONE);
        break;
    default:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
    CurrentRenderMode = mode;
}

void VoOpenGLRender::ResetState(bool reset)
{
    // False does nothing at all, not even a flush.
    if (!reset)
        return;
    FlushSprites();
    glDepthFunc(GL_LEQUAL);
    // SetRenderMode skips the work when mode 1 is already current.
    SetRenderMode(1);
}

int32_t VoOpenGLRender::NextPowerOfTwo(int32_t n)
{
    // 2^30 is the largest power of two an i32 holds.
    int32_t value = 1;
    // Doubling stops once value reaches n: n = 5 goes 1, 2, 4, 8 and gives 8. An n of 1 or less
    // gives 1, and an n above 2^30 gives 2^30.
    while (n > value && value < (1 << 30))
        value *= 2;
    return value;
}

void VoOpenGLRender::SetGamma(float gamma)
{
    for (int i = 0; i < 256; ++i) {
        // Entry i maps (i+1)/256 through the power 1/gamma onto 0..65535 and rounds. With gamma 2,
        // i = 63 gives sqrt(0.25) = 0.5, so 32768. With gamma 1, i = 255 gives 65535.5, which the
        // clamp cuts to 65535.
        double value = std::pow((i + 1) / 256.0, 1.0 / gamma) * 65535.0 + 0.5;
        value = std::clamp(value, 0.0, 65535.0);
        // The same value goes to the red, green and blue tables.
        for (auto& table : GammaRamp)
            table[i] = static_cast<uint16_t>(value);
    }
    // GammaRamp keeps the new table whether or not the write reaches the display.
    WriteGammaRamp(GammaRamp);
}
