/*
 * Gives the movie tests a shown 64 by 48 canvas driven by the application's renderer, reads back
 * single pixels of it, and compares colours within a tolerance. The constructor must run in order:
 * the frame is made, its events are pumped, the 3D engine starts, and the renderer is sized and
 * centred. The destructor shuts the renderer down before destroying the frame.
 */
#include "MovieTestSupport.h"

#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"

#include <wx/app.h>
#include <wx/colour.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>

namespace {

constexpr int CanvasWidth = 64;
constexpr int CanvasHeight = 48;

// A do-while, so events are handled at least once even for 0 ms, as the destructor asks.
void PumpEvents(int milliseconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxMilliSleep(5);
    } while (std::chrono::steady_clock::now() < until);
}

} // namespace

MovieTest::MovieTest()
    : App(wxGetApp())
{
    App.SizeX = CanvasWidth;
    App.SizeY = CanvasHeight;
    App.InitFrame();
    PumpEvents(50);
    App.Init3DEngine();
    // The renderer starts at its default size; the canvas is smaller.
    App.Renderer->Resize(CanvasWidth, CanvasHeight);
    // World (0, 0) at the canvas's top left corner.
    App.Renderer->SetCameraPosition(CanvasWidth / 2, CanvasHeight / 2);
    App.Renderer->SetClearColor(wxColour(0, 0, 0));
}

MovieTest::~MovieTest()
{
    App.RenderSuspended = false;
    App.Renderer->Shutdown();
    App.DestroyFrame();
    PumpEvents(0);
}

VoTestColour MovieTest::CanvasPixel(int x, int y) const
{
    uint8_t pixel[3] = {};
    // Read-back rows count from the bottom, so y is flipped: with a 48-row viewport, y = 0 reads
    // row 47.
    App.Renderer->ReadPixels(pixel, x, App.Renderer->ViewportHeight - 1 - y, 1, 1);
    return {pixel[0], pixel[1], pixel[2]};
}

::testing::AssertionResult Near(const VoTestColour& seen, const VoTestColour& wanted, int tolerance)
{
    // Fails on the first channel off by more than the tolerance, printing both colours.
    for (int i = 0; i < 3; ++i) {
        if (std::abs(seen[i] - wanted[i]) > tolerance) {
            return ::testing::AssertionFailure()
                   << "seen (" << seen[0] << ", " << seen[1] << ", " << seen[2] << "), wanted ("
                   << wanted[0] << ", " << wanted[1] << ", " << wanted[2] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}
