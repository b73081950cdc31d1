// Texture upload, binding and deletion. Every GL texture of the engine is
// made here; the renderer keeps the names in its lists so that it can
// delete them per level and at exit.

#include "render/VoOpenGLRender.h"

#include "shell/VoApp.h"
#include "shell/VoGameFlow.h"
#include "shell/VoMessageBox.h"
#include "shell/VoTextServer.h"

#include <GL/gl.h>

#include <algorithm>

namespace {

using CompressedTexImage2DFn = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei,
                                        const void*);

bool IsS3TC(uint32_t format)
{
    return format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT ||
           format == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
}

// The localised complaint about a driver too old for compressed textures.
wxString BadVersionText()
{
    const wxString tag = wxS("#iBAD_OPENGL_VERSION#");
    const VoGameFlow* game = TheGameFlow;
    return game && game->TextServer ? game->TextServer->ReplaceTags(tag) : tag;
}

bool RemoveName(std::vector<int32_t>& names, int32_t name)
{
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end())
        return false;
    names.erase(it);
    return true;
}

} // namespace

int32_t VoOpenGLRender::UploadTexture(int32_t width, int32_t height, const void* pixels,
                                      uint32_t format, uint32_t size, int32_t* error, bool linear,
                                      bool compress)
{
    int32_t ignored = 0;
    if (!error)
        error = &ignored;
    if (!pixels) {
        *error = GL_INVALID_VALUE;
        return -1;
    }
    *error = static_cast<int32_t>(glGetError());

    FlushSprites();
    GLuint name = 0;
    glGenTextures(1, &name);
    BindTexture(static_cast<int32_t>(name));
    FillTexture(width, height, pixels, format, size, error, linear, compress);
    return static_cast<int32_t>(name);
}

// Sets parameters and level 0 of the bound texture.
void VoOpenGLRender::FillTexture(int32_t width, int32_t height, const void* pixels,
                                 uint32_t format, uint32_t size, int32_t* error, bool linear,
                                 bool compress)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);

    if (format == GL_BGRA) {
        GLint internal = GL_RGBA;
        if (compress && HasS3TC)
            internal = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        else if (compress && HasTextureCompression)
            internal = GL_COMPRESSED_RGBA_ARB;
        glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     pixels);
        *error = static_cast<int32_t>(glGetError());
    } else if (IsS3TC(format)) {
        UploadCompressed(width, height, pixels, format, size, error);
    } else if (format == GL_BGR || format == GL_LUMINANCE) {
        const GLint components = format == GL_BGR ? 3 : 1;
        glTexImage2D(GL_TEXTURE_2D, 0, components, width, height, 0, format, GL_UNSIGNED_BYTE,
                     pixels);
        *error = static_cast<int32_t>(glGetError());
    }
}

// Compressed data need the ARB entry point. When it is missing, an old
// driver is told so and the extensions are tested again; a texture that
// still cannot be filled stays without an image.
void VoOpenGLRender::UploadCompressed(int32_t width, int32_t height, const void* pixels,
                                      uint32_t format, uint32_t size, int32_t* error)
{
    if (!m_compressedTexImage2D) {
        if (m_query.Version() < std::string("1.3"))
            VoMessageBox(BadVersionText(), wxS("Message"));
        TestSupportedExtensions();
    }
    if (!m_compressedTexImage2D)
        return;
    reinterpret_cast<CompressedTexImage2DFn>(m_compressedTexImage2D)(
        GL_TEXTURE_2D, 0, format, width, height, 0, static_cast<GLsizei>(size), pixels);
    *error = static_cast<int32_t>(glGetError());
}

int32_t VoOpenGLRender::BindTexture(int32_t name)
{
    if (name != m_lastBound) {
        FlushSprites();
        BindName(name);
    }
    return name;
}

void VoOpenGLRender::BindName(int32_t name)
{
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
    m_lastBound = name;
}

void VoOpenGLRender::SetTexture(int32_t name, bool linear)
{
    if (name == -1)
        return;
    FlushSprites();
    glEnable(GL_TEXTURE_2D);
    BindTexture(name);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// Deleting a texture unbinds it in GL, and glGenTextures may hand the name
// out again: the bind cache must not claim that the new texture is bound.
void VoOpenGLRender::DeleteTextureName(int32_t name)
{
    if (name < 0)
        return;
    FlushSprites();
    const GLuint glName = static_cast<GLuint>(name);
    glDeleteTextures(1, &glName);
    if (name == m_lastBound)
        m_lastBound = -1;
}

void VoOpenGLRender::DeleteFontTexture(int32_t name)
{
    if (RemoveName(FontTextures, name))
        DeleteTextureName(name);
}

void VoOpenGLRender::DeleteAll()
{
    FlushSprites();
    for (int32_t name : ImageTextures)
        DeleteTextureName(name);
    ImageTextures.clear();
    for (int32_t list : DisplayLists)
        glDeleteLists(static_cast<GLuint>(list), 1);
    DisplayLists.clear();
}

void VoOpenGLRender::Shutdown()
{
    FlushSprites();
    DeleteAll();
    if (FontTextures.empty())
        return;
    std::vector<GLuint> names;
    for (int32_t name : FontTextures)
        if (name >= 0)
            names.push_back(static_cast<GLuint>(name));
    glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
    m_lastBound = -1;
}
