/*
 * Builds a borderless frame holding a GL canvas, waits until the canvas is on screen at the exact
 * client size, then initialises the renderer on it. Pixel reads flush the renderer's pending
 * sprites and call glFinish before reading, and world reads shift by the floored view origin.
 */
#include "VoGLTestCanvas.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <stdexcept>

VoGLTestCanvas::VoGLTestCanvas(int width, int height, const VoGLDriverQuery* query)
    : Width(width), Height(height)
{
    if (query)
        Renderer.SetDriverQuery(*query);
    m_frame = new wxFrame(nullptr, wxID_ANY, wxS("renderer test"), wxPoint(0, 0),
                          wxDefaultSize, wxBORDER_NONE);
    std::vector<int> attributes = VoOpenGLRender::CanvasAttributes();
    Canvas = new wxGLCanvas(m_frame, wxID_ANY, attributes.data(), wxPoint(0, 0),
                            wxSize(width, height));
    m_frame->SetClientSize(width, height);
    m_frame->Show();
    // The context may be made current only once the canvas is on screen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Init and Resize are given width and height, so the canvas must already be shown at that
    // size.
    while (!Canvas->IsShownOnScreen() || Canvas->GetClientSize() != wxSize(width, height)) {
        wxTheApp->Yield(true);
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("GL canvas was not shown");
    }
    wxTheApp->Yield(true);
    Renderer.Init(Canvas, width, height);
    Renderer.Resize(width, height);
}

VoGLTestCanvas::~VoGLTestCanvas()
{
    // Shutdown comes first, while the canvas and its context still exist.
    Renderer.Shutdown();
    m_frame->Destroy();
    wxTheApp->Yield(true);
}

VoRGB VoGLTestCanvas::Pixel(int column, int row) const
{
    Renderer.FlushSprites();
    glFinish();
    unsigned char rgb[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL rows count from the bottom: with Height 600, row 0 reads GL row 599.
    glReadPixels(column, Height - 1 - row, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

VoRGB VoGLTestCanvas::WorldPixel(int x, int y) const
{
    // floor keeps fractional negative views right: ViewLeft -0.5 gives -1, so world x 0 maps to
    // column 1.
    return Pixel(x - static_cast<int>(std::floor(Renderer.ViewLeft)),
                 y - static_cast<int>(std::floor(Renderer.ViewTop)));
}

int VoGLTestCanvas::WorldAlpha(int x, int y) const
{
    Renderer.FlushSprites();
    glFinish();
    unsigned char a = 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const int column = x - static_cast<int>(std::floor(Renderer.ViewLeft));
    const int row = y - static_cast<int>(std::floor(Renderer.ViewTop));
    glReadPixels(column, Height - 1 - row, 1, 1, GL_ALPHA, GL_UNSIGNED_BYTE, &a);
    return a;
}
