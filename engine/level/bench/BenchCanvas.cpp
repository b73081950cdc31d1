/*
 * Starts the toolkit and a canvas of the requested size, waits until it is shown at that size,
 * then starts the renderer, runs the caller's work and tears down in reverse order.
 */
#include "BenchCanvas.h"

#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"
#include "shell/VoRenderWindow.h"
#include "testing/VoBench.h"

#include <wx/gdicmn.h>

#include <chrono>
#include <cstdio>

namespace {

bool ShowCanvas(VoApp& app, int width, int height)
{
    app.SizeX = width;
    app.SizeY = height;
    app.InitFrame();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The frame may be shown or resized late, so the 3D engine starts only once the client area is
    // on screen at exactly width x height; after ten seconds it gives up.
    while (!app.Canvas->IsShownOnScreen() || app.Canvas->GetClientSize() != wxSize(width, height)) {
        wxTheApp->Yield(true);
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    }
    app.Init3DEngine();
    app.Renderer->Resize(width, height);
    return true;
}

} // namespace

int VoRunOnBenchCanvas(int argc, char** argv, int width, int height,
                       const std::function<void(VoApp&)>& run)
{
    if (!VoStartBenchToolkit(argc, argv))
        return 1;
    VoApp& app = wxGetApp();
    if (!ShowCanvas(app, width, height)) {
        std::fprintf(stderr, "the GL canvas was not shown\n");
        return 1;
    }
    run(app);
    // The renderer shuts down before its canvas's frame is destroyed; the yield lets pending
    // events run before the toolkit's cleanup.
    app.Renderer->Shutdown();
    app.DestroyFrame();
    wxTheApp->Yield(true);
    wxEntryCleanup();
    return 0;
}
