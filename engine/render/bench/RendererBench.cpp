// Textured, rotated 32 x 32 sprites drawn through the renderer against a
// plain batched OpenGL loop of the same quads in the same order (written
// here: vertex arrays, one draw per run of images with the same texture and
// render mode). Scenes:
//   alternating - one texture, render modes 1 and 2 alternating per image
//   scene       - four textures in runs of 50 images, every 40th image in
//                 mode 2 and the rest in mode 1, as a level's layers draw
// for 100, 1,000 and 10,000 sprites. Each count runs a short cold pass and
// then the warm pass that is printed: whole frames (clear, sprites, swap,
// finish) in pairs of one engine frame and one plain frame, back to back,
// the order turning from pair to pair; at least 60 pairs, more while six
// seconds last. Printed are the median milliseconds of each side and the
// median of the pairs' engine / plain ratios (a pair shares the load of the
// moment, which on a busy machine moves frame times far more than the
// renderer does). The last line, "ratio R (goal 1.20)", is the largest
// ratio of the warm passes at 1,000 sprites or more. Run under a display (Xvfb
// with LIBGL_ALWAYS_SOFTWARE=1 for the software figures).

#include "../tests/VoGLTestCanvas.h"

#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "testing/VoBench.h"

#include <wx/colour.h>
#include <wx/glcanvas.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

std::unique_ptr<VoRenderImage> SpriteImage(int seed)
{
    auto image = std::make_unique<VoRenderImage>();
    image->Width = image->BufferWidth = 32;
    image->Height = image->BufferHeight = 32;
    image->DataSize = 32 * 32 * 4;
    uint8_t* p = image->AllocatePixels(image->DataSize);
    for (int i = 0; i < 32 * 32; ++i) {
        p[i * 4 + 0] = uint8_t(i * 7 + seed * 60);
        p[i * 4 + 1] = uint8_t(i * 3 + seed * 20);
        p[i * 4 + 2] = uint8_t(i);
        p[i * 4 + 3] = (i % 5) ? 255 : 100;
    }
    image->ImageId = image->TextureOwnerId = 1 + seed;
    image->ComputeTexCoords(image.get());
    return image;
}

struct Sprite {
    int x, y;
    float rotation;
    VoRenderImage* image;
    int8_t mode;
};

// The plain loop's vertex: position, texture coordinate, colour.
struct PlainVertex {
    float x, y, z, u, v, r, g, b, a;
};

// The GL state of render modes 1 (blend) and 2 (alpha test) as the
// renderer's mode changes leave it: blending stays on when mode 2 follows
// mode 1, so both loops blend the same fragments.
void PlainMode(int mode)
{
    if (mode == 2) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GEQUAL, 0.5f);
    } else {
        glDisable(GL_ALPHA_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
}

struct Figures {
    double Engine, Plain, Ratio;
};

class Scene {
public:
    Scene(VoGLTestCanvas& gl, std::vector<Sprite> sprites) : m_gl(gl), m_sprites(std::move(sprites))
    {
        m_vertices.reserve(m_sprites.size() * 4);
    }

    void EngineFrame()
    {
        VoOpenGLRender& r = m_gl.Renderer;
        const wxColour white(255, 255, 255);
        r.BeginFrame(false);
        for (const Sprite& s : m_sprites)
            r.DrawImage(s.image, nullptr, s.x, s.y, 0, s.rotation, white, 1.0f, 1.0f, 1.0f, false,
                        false, false, 0, s.mode);
        r.SwapBuffers();
        glFinish();
    }

    void PlainFrame()
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        m_vertices.clear();
        for (const Sprite& s : m_sprites) {
            const float a = s.rotation * 0.01745329238474369f;
            const float sn = std::sin(a), cs = std::cos(a);
            const VoRenderImage& im = *s.image;
            const float w = float(im.Width), h = float(im.Height);
            const float corners[4][4] = {
                {0, 0, im.U0, im.V0}, {w, 0, im.U1, im.V0}, {w, h, im.U1, im.V1}, {0, h, im.U0, im.V1}};
            for (const auto& c : corners) {
                const float dx = c[0] - w / 2, dy = c[1] - h / 2;
                m_vertices.push_back({dx * cs - dy * sn + w / 2 + float(s.x),
                                      dx * sn + dy * cs + h / 2 + float(s.y), 0.0f, c[2], c[3],
                                      1.0f, 1.0f, 1.0f, 1.0f});
            }
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        const PlainVertex* v = m_vertices.data();
        glVertexPointer(3, GL_FLOAT, sizeof(PlainVertex), &v->x);
        glTexCoordPointer(2, GL_FLOAT, sizeof(PlainVertex), &v->u);
        glColorPointer(4, GL_FLOAT, sizeof(PlainVertex), &v->r);
        size_t first = 0;
        while (first < m_sprites.size()) {
            size_t end = first + 1;
            while (end < m_sprites.size() && m_sprites[end].image == m_sprites[first].image &&
                   m_sprites[end].mode == m_sprites[first].mode)
                ++end;
            glBindTexture(GL_TEXTURE_2D, GLuint(m_sprites[first].image->RenderID));
            PlainMode(m_sprites[first].mode);
            glDrawArrays(GL_QUADS, GLint(first * 4), GLsizei((end - first) * 4));
            first = end;
        }
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        m_gl.Canvas->SwapBuffers();
        glFinish();
        // Hand the renderer back the state its caches claim.
        PlainMode(m_gl.Renderer.CurrentRenderMode);
        glBindTexture(GL_TEXTURE_2D, GLuint(std::max(m_gl.Renderer.LastBoundTexture(), 0)));
    }

    // Warm figures: the medians of the engine's and the plain loop's frame
    // milliseconds and of the ratio within each pair of frames. The two
    // frames of a pair run back to back under the same load of the moment,
    // and their order alternates from pair to pair, so neither side always
    // follows the other.
    Figures Measure(size_t minPairs, double budgetMs)
    {
        std::vector<double> engine, plain, ratios;
        const auto start = VoBenchClock::now();
        while (ratios.size() < minPairs ||
               (ratios.size() < 400 && VoMillisecondsSince(start) < budgetMs)) {
            double e = 0.0, p = 0.0;
            if (ratios.size() % 2 == 0) {
                e = Timed([this] { EngineFrame(); });
                p = Timed([this] { PlainFrame(); });
            } else {
                p = Timed([this] { PlainFrame(); });
                e = Timed([this] { EngineFrame(); });
            }
            engine.push_back(e);
            plain.push_back(p);
            ratios.push_back(e / p);
        }
        return {Median(engine), Median(plain), Median(ratios)};
    }

private:
    template <typename Frame>
    static double Timed(Frame&& frame)
    {
        const auto start = VoBenchClock::now();
        frame();
        return VoMillisecondsSince(start);
    }

    static double Median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

    VoGLTestCanvas& m_gl;
    std::vector<Sprite> m_sprites;
    std::vector<PlainVertex> m_vertices;
};

std::vector<Sprite> Sprites(int count, bool alternating,
                            const std::vector<std::unique_ptr<VoRenderImage>>& images)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> x(-400, 368), y(-300, 268);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    std::vector<Sprite> sprites(count);
    for (int i = 0; i < count; ++i) {
        Sprite& s = sprites[i];
        s.x = x(random);
        s.y = y(random);
        s.rotation = angle(random);
        if (alternating) {
            s.image = images[0].get();
            s.mode = int8_t(1 + i % 2);
        } else {
            s.image = images[size_t(i / 50) % images.size()].get();
            s.mode = i % 40 == 39 ? 2 : 1;
        }
    }
    return sprites;
}

} // namespace

int main(int argc, char** argv)
{
    return VoBenchMain(argc, argv, [] {
        VoGLTestCanvas gl(800, 600);
        std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        std::printf("swap control: %s\n", gl.Renderer.HasSwapControl ? "yes" : "no");
        std::vector<std::unique_ptr<VoRenderImage>> images;
        for (int i = 0; i < 4; ++i) {
            images.push_back(SpriteImage(i));
            gl.Renderer.UploadImage(images.back().get(), false);
        }
        double worst = 0.0;
        for (bool alternating : {true, false}) {
            for (int count : {100, 1000, 10000}) {
                Scene scene(gl, Sprites(count, alternating, images));
                scene.Measure(4, 0.0); // cold
                const Figures warm = scene.Measure(60, 6000.0);
                std::printf("%-11s %6d sprites: engine %8.3f ms/frame  plain %8.3f ms/frame  "
                            "ratio %.2f\n",
                            alternating ? "alternating" : "scene", count, warm.Engine, warm.Plain,
                            warm.Ratio);
                if (count >= 1000)
                    worst = std::max(worst, warm.Ratio);
            }
        }
        for (auto& image : images)
            gl.Renderer.DeleteTexture(image.get());
        VoPrintPeakMemory();
        VoPrintRatio(worst, 1.2);
    });
}
