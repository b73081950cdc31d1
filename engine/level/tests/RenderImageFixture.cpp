/*
 * Provides the shared setup for the render image tests. It starts the application's renderer once
 * on a small canvas, reads a texture's level 0 back through GL, and checks whether a texture name
 * is in the renderer's image texture list. The fixture resets the level's file version, the
 * image-saving flag and editor mode before and after each test, and deletes every image left in
 * the level's maps. SetUp must run before the GL helpers, since they need the context
 * EnsureRendererContext creates.
 */
#include "RenderImageFixture.h"

#include "level/VoGame.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "testing/VoTestRenderer.h"
#include "testing/VoTestSupport.h"


#include <GL/gl.h>

#include <algorithm>

void EnsureRendererContext()
{
    // A function-local static, so the canvas starts once per process and every later test reuses
    // the same context.
    static bool ready = false;
    if (ready)
        return;
    VoStartRendererOnSmallCanvas("image tests");
    ready = true;
}

Bytes TextureBytes(int32_t name, int width, int height)
{
    // Four bytes per pixel, computed in size_t. width and height must be the texture's full buffer
    // sizes, since glGetTexImage writes the whole level.
    Bytes out(size_t(width) * height * 4);
    glBindTexture(GL_TEXTURE_2D, GLuint(name));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    wxGetApp().Renderer->BindTexture(-1);
    return out;
}

bool Uploaded(int32_t name)
{
    const auto& list = wxGetApp().Renderer->ImageTextures;
    // -1 is the no-texture name, so it never counts as uploaded.
    return name != -1 && std::find(list.begin(), list.end(), name) != list.end();
}

RenderImageTest::RenderImageTest() : m_app(wxGetApp()), m_level(*wxGetApp().Game->Level) {}

void RenderImageTest::SetUp()
{
    EnsureRendererContext();
    m_level.FileVersion = VoLevel::NewestFileVersion;
    m_level.SaveImageData = 0;
    m_app.StartWithEditor = 0;
}

void RenderImageTest::TearDown()
{
    // The level's maps own their images, so each is deleted before the maps are cleared.
    // ReadRecord removes test-owned images first so they are not freed here as well.
    for (auto& [id, image] : m_level.ImagesById)
        delete image;
    m_level.ImagesById.clear();
    m_level.ImagesByFile.clear();
    m_level.FileVersion = VoLevel::NewestFileVersion;
    m_level.SaveImageData = 0;
    m_app.StartWithEditor = 0;
    m_app.ClearFileCache();
}

void RenderImageTest::Fill(CEOptimizedData& data, int w, int h)
{
    data.Width = w;
    data.Height = h;
    // Buffer sizes are rounded up to powers of two: 3 x 2 gives a 4 x 2 buffer of 32 bytes, and
    // byte i holds i mod 256.
    data.BufferWidth = VoPowerOfTwo(w);
    data.BufferHeight = VoPowerOfTwo(h);
    data.DataSize = uint32_t(data.BufferWidth * data.BufferHeight * 4);
    data.AllocatePixels(data.DataSize);
    for (uint32_t i = 0; i < data.DataSize; ++i)
        data.Pixels[i] = uint8_t(i);
}
