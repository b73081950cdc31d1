/*
 * Puts a borderless frame with an OpenGL canvas of the asked size on screen and makes it, with a
 * new renderer, the application's canvas and renderer. The constructor waits for the canvas to
 * show before the renderer is initialised on it, and the destructor shuts that renderer down and
 * puts the saved one back. BeginFrame clears and places the camera, and Pixel reads one pixel back
 * from the canvas.
 */
#include "VoNativeCanvas.h"

#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"
#include "shell/VoRenderWindow.h"

#include <wx/colour.h>
#include <wx/frame.h>

#include <GL/gl.h>

#include <chrono>
#include <stdexcept>
#include <vector>

VoNativeCanvas::VoNativeCanvas(int width, int height) : Width(width), Height(height)
{
    VoApp& app = wxGetApp();
    // Moved out, not copied, so the destructor can move it back at the end.
    m_saved = std::move(app.Renderer);
    app.Renderer = std::make_unique<VoOpenGLRender>();
    m_frame = new wxFrame(nullptr, wxID_ANY, wxS("natives test"), wxPoint(0, 0), wxDefaultSize, wxBORDER_NONE);
    const std::vector<int> attributes = VoOpenGLRender::CanvasAttributes();
    auto* canvas = new VoRenderWindow(m_frame, VoRenderWindow::CanvasId, wxPoint(0, 0), wxSize(width, height),
                                      attributes.data());
    m_frame->SetClientSize(width, height);
    m_frame->Show();
    // The context may be made current only once the canvas is on screen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Both the shown state and the exact client size must hold; if not within ten seconds, the
    // constructor throws and nothing is restored.
    while (!canvas->IsShownOnScreen() || canvas->GetClientSize() != wxSize(width, height)) {
        wxTheApp->Yield(true);
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("render canvas was not shown");
    }
    wxTheApp->Yield(true);
    app.Renderer->Init(canvas, width, height);
    app.Renderer->Resize(width, height);
    app.Canvas = canvas;
}

VoNativeCanvas::~VoNativeCanvas()
{
    VoApp& app = wxGetApp();
    // Shut down while the canvas still exists, since destroying the frame also takes its child
    // canvas.
    app.Renderer->Shutdown();
    app.Canvas = nullptr;
    m_frame->Destroy();
    wxTheApp->Yield(true);
    app.Renderer = std::move(m_saved);
}

void VoNativeCanvas::BeginFrame(int cameraX, int cameraY)
{
    VoOpenGLRender& renderer = *wxGetApp().Renderer;
    renderer.SetClearColor(wxColour(0, 0, 0, 255));
    renderer.BeginFrame(false);
    renderer.SetCameraPosition(double(cameraX), double(cameraY));
}

std::array<int, 3> VoNativeCanvas::Pixel(int column, int row) const
{
    // Sprites may still be batched; flushing and then glFinish puts all drawing into the buffer
    // before it is read.
    wxGetApp().Renderer->FlushSprites();
    glFinish();
    unsigned char rgb[4] = {};
    // Packs the 3-byte result without row padding; rgb has a spare fourth byte.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom, so with Height 600, row 0 (the top) is GL row 599.
    glReadPixels(column, Height - 1 - row, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}
