#pragma once
// What the application shell asks of the renderer: its set-up on the
// canvas, the start and end of a frame, the viewport, the screen scale and
// the release of its textures at exit. The renderer implements it.

#include <cstdint>

class wxGLCanvas;

class VoFrameRenderer {
public:
    virtual ~VoFrameRenderer() = default;

    // Creates the GL context on the shown canvas; always true.
    virtual bool Init(wxGLCanvas* canvas, int32_t width, int32_t height) = 0;
    // The viewport and the projection around the camera.
    virtual void Resize(int32_t width, int32_t height) = 0;
    // Clears the frame; the flag is not used.
    virtual void BeginFrame(bool editor) = 0;
    // Ends the frame and shows it.
    virtual void SwapBuffers() = 0;
    // Deletes every image texture and display list.
    virtual void DeleteAll() = 0;
    // Deletes every texture and display list the renderer made.
    virtual void Shutdown() = 0;

    // World units per canvas pixel ("ResizeFrom800" sets them).
    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
};
