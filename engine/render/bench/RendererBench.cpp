// Draws N textured, rotated 32 x 32 sprites per frame (one texture, render
// modes 1 and 2 alternating) for N = 100, 1,000 and 10,000 and prints
// frames per second and microseconds per sprite. Run under a display (Xvfb
// with LIBGL_ALWAYS_SOFTWARE=1 for the software figures).

#include "../tests/VoGLTestCanvas.h"

#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "testing/VoBench.h"

#include <wx/colour.h>

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace {

std::unique_ptr<VoRenderImage> SpriteImage()
{
    auto image = std::make_unique<VoRenderImage>();
    image->Width = image->BufferWidth = 32;
    image->Height = image->BufferHeight = 32;
    image->DataSize = 32 * 32 * 4;
    uint8_t* p = image->AllocatePixels(image->DataSize);
    for (int i = 0; i < 32 * 32; ++i) {
        p[i * 4 + 0] = uint8_t(i * 7);
        p[i * 4 + 1] = uint8_t(i * 3);
        p[i * 4 + 2] = uint8_t(i);
        p[i * 4 + 3] = (i % 5) ? 255 : 100;
    }
    image->ImageId = image->TextureOwnerId = 1;
    image->ComputeTexCoords(image.get());
    return image;
}

struct Sprite {
    int x, y;
    float rotation;
};

void Run(VoGLTestCanvas& gl, VoRenderImage& image, int count)
{
    VoOpenGLRender& r = gl.Renderer;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> x(-400, 368), y(-300, 268);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    std::vector<Sprite> sprites(count);
    for (Sprite& s : sprites)
        s = {x(random), y(random), angle(random)};
    const wxColour white(255, 255, 255);

    auto frame = [&] {
        r.BeginFrame(false);
        for (size_t i = 0; i < sprites.size(); ++i)
            r.DrawImage(&image, nullptr, sprites[i].x, sprites[i].y, 0, sprites[i].rotation, white,
                        1.0f, 1.0f, 1.0f, false, false, false, 0, static_cast<int8_t>(1 + i % 2));
        r.SwapBuffers();
        glFinish();
    };
    frame(); // warm-up
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    double seconds = 0.0;
    while (seconds < 1.5 || frames < 3) {
        frame();
        ++frames;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double fps = frames / seconds;
    const double usPerSprite = seconds * 1e6 / (double(frames) * count);
    std::printf("%6d sprites/frame: %8.1f frames/s  %7.3f us/sprite  (%d frames)\n", count, fps,
                usPerSprite, frames);
}

} // namespace

int main(int argc, char** argv)
{
    return VoBenchMain(argc, argv, [] {
        VoGLTestCanvas gl(800, 600);
        std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        std::printf("swap control: %s\n", gl.Renderer.HasSwapControl ? "yes" : "no");
        auto image = SpriteImage();
        gl.Renderer.UploadImage(image.get(), false);
        for (int count : {100, 1000, 10000})
            Run(gl, *image, count);
        gl.Renderer.DeleteTexture(image.get());
    });
}
