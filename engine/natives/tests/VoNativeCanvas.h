#pragma once
// A shown render canvas of a given client size as the application's canvas,
// with a renderer of its own set up on it in place of the application's
// renderer; both are put back when the object goes. Drawing natives then
// draw into the canvas's back buffer, which the pixel reader reads.

#include <array>
#include <memory>

class VoOpenGLRender;
class wxFrame;

class VoNativeCanvas {
public:
    VoNativeCanvas(int width, int height);
    ~VoNativeCanvas();
    VoNativeCanvas(const VoNativeCanvas&) = delete;
    VoNativeCanvas& operator=(const VoNativeCanvas&) = delete;

    // Clears the frame to black, with the scene projection around the
    // camera point (as the scene render sets it).
    void BeginFrame(int cameraX, int cameraY);
    // The colour (red, green, blue) of the window pixel at (column, row),
    // rows from the top.
    std::array<int, 3> Pixel(int column, int row) const;

    int Width;
    int Height;

private:
    wxFrame* m_frame = nullptr;
    std::unique_ptr<VoOpenGLRender> m_saved;
};
