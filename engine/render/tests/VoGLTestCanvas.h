#pragma once
// A shown frame holding a GL canvas of a given client size, with a renderer
// initialised on it. Frames are read back from the back buffer, so tests
// need no buffer swap.

#include "render/VoOpenGLRender.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class wxFrame;

using VoRGB = std::array<int, 3>;

class VoGLTestCanvas {
public:
    // query, when given, replaces the driver query before the renderer's
    // set-up (a driver that lacks an entry point from the start).
    explicit VoGLTestCanvas(int width = 800, int height = 600,
                            const VoGLDriverQuery* query = nullptr);
    ~VoGLTestCanvas();

    // Mutable: reading a pixel first draws the images still waiting in the
    // renderer's batch.
    mutable VoOpenGLRender Renderer;
    wxGLCanvas* Canvas = nullptr;
    int Width;
    int Height;

    // The colour of the window pixel at (column, row), rows from the top.
    VoRGB Pixel(int column, int row) const;
    // The colour of the pixel that shows world point (x, y).
    VoRGB WorldPixel(int x, int y) const;
    // The alpha of the frame buffer at world point (x, y).
    int WorldAlpha(int x, int y) const;

private:
    wxFrame* m_frame = nullptr;
};
