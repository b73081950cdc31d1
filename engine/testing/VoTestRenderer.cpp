/*
 * Gives the application's renderer a borderless 64 x 64 GL canvas at the screen's corner, waiting
 * until the canvas is shown first.
 */
#include "testing/VoTestRenderer.h"

#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"

#include <chrono>
#include <vector>

#include <wx/frame.h>
#include <wx/glcanvas.h>

void VoStartRendererOnSmallCanvas(const char* title)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(title), wxPoint(0, 0), wxDefaultSize,
                              wxBORDER_NONE);
    std::vector<int> attributes = VoOpenGLRender::CanvasAttributes();
    auto* canvas = new wxGLCanvas(frame, wxID_ANY, attributes.data(), wxPoint(0, 0), wxSize(64, 64));
    frame->SetClientSize(64, 64);
    frame->Show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Processes events for at most 10 s. After that, Init runs even if the canvas never appeared.
    while (!canvas->IsShownOnScreen() && std::chrono::steady_clock::now() < deadline)
        wxTheApp->Yield(true);
    wxTheApp->Yield(true);
    wxGetApp().Renderer->Init(canvas, 64, 64);
}
