// DDS uploads: whole textures with their mipmap chains to the texture
// object bound to a target. Compressed data and volumes go through entry
// points looked up by name on first use (one slot each, shared by all
// files; a failed look-up is tried again next time).

#include "render/VoDDSFile.h"

#include "render/CEOptimizedData.h"
#include "shell/VoFault.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <cstring>
#include <string>

namespace {

using CompressedTexImage1DFn = void (*)(GLenum, GLint, GLenum, GLsizei, GLint, GLsizei, const void*);
using CompressedTexImage2DFn = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei,
                                        const void*);
using CompressedTexImage3DFn = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint,
                                        GLsizei, const void*);
using TexImage3DFn = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum,
                              GLenum, const void*);

void* g_compressedTexImage1D = nullptr;
void* g_compressedTexImage2D = nullptr;
void* g_compressedTexImage3D = nullptr;
void* g_texImage3D = nullptr;

bool HasExtension(const char* name)
{
    const GLubyte* text = glGetString(GL_EXTENSIONS);
    // The name is matched anywhere in the extension string; with no string (no current context)
    // the answer is false.
    return text && std::strstr(reinterpret_cast<const char*>(text), name) != nullptr;
}

// GLX hands out addresses for entry points the driver lacks, and calling
// one is fatal: an entry point counts as present only with its extension.
void* EntryPoint(void*& slot, const char* name, bool available)
{
    // The look-up runs only while the slot is empty and the extension is present; a slot filled
    // earlier is returned even if `available` is false on a later call.
    if (!slot && available)
        slot = reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
    return slot;
}

bool HasCompression()
{
    return HasExtension("GL_ARB_texture_compression");
}

bool HasTexture3D()
{
    const GLubyte* version = glGetString(GL_VERSION);
    // The version string is compared as text with "1.2", so a string such as "2.1" passes; failing
    // that, the 3D extension still qualifies.
    return (version && std::string(reinterpret_cast<const char*>(version)) >= "1.2") ||
           HasExtension("GL_EXT_texture3D");
}

// Rows of uncompressed data are packed: a row length that is not a
// multiple of 4 bytes needs an unpack alignment of 1 for the upload.
class UnpackAlignment {
public:
    UnpackAlignment(unsigned width, unsigned components)
    {
        const unsigned row = width * components;
        // Rows are rounded up to whole 32-bit words: width 10 with 3 components gives 30 bytes
        // against 32 padded, so alignment drops to 1; width 4 with 3 components gives 12 against
        // 12 and nothing changes.
        const unsigned padded = ((components * 8 * width + 31) & ~31u) / 8;
        if (row == padded)
            return;
        m_changed = true;
        // The old value is kept so the destructor can put it back once the uploads in the caller's
        // scope are done.
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_previous);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~UnpackAlignment()
    {
        if (m_changed)
            glPixelStorei(GL_UNPACK_ALIGNMENT, m_previous);
    }

private:
    bool m_changed = false;
    GLint m_previous = 4;
};

// Level 0 is the base surface, level i + 1 mipmap i.
const CSurface& Level(const CTexture& texture, unsigned level)
{
    // Level 0 needs no mipmap; any higher level goes through get_mipmap, so a level beyond the
    // chain ends in the fault assertion rather than a wrong read.
    return level == 0 ? texture : texture.get_mipmap(level - 1);
}

} // namespace

bool CDDSFile::upload_2d(CEOptimizedData* data, unsigned imageIndex, unsigned target)
{
    VO_ASSERT(m_valid);
    VO_ASSERT(!m_images.empty());
    VO_ASSERT(imageIndex < m_images.size());
    // The image converts to its pixel pointer here, so this asserts that the chosen face holds
    // bytes.
    VO_ASSERT(m_images[imageIndex]);
    const CTexture& image = m_images[imageIndex];
    VO_ASSERT(image.get_height() > 0);
    VO_ASSERT(image.get_width() > 0);
    // Only 2D, rectangle and the six cube face targets are accepted; imageIndex chooses which
    // stored texture goes to that target.
    VO_ASSERT(target == GL_TEXTURE_2D || target == GL_TEXTURE_RECTANGLE_NV || (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB));

    if (data) {
        // The record describes the texture; its old buffer is released.
        data->AllocatePixels(image.get_width() * image.get_height() * 4);
        data->RenderMode = 1;
        data->Width = data->BufferWidth = static_cast<int32_t>(image.get_width());
        data->Height = data->BufferHeight = static_cast<int32_t>(image.get_height());
        data->TextureId = -1;
    }

    const unsigned levels = image.get_num_mipmaps() + 1;
    // Compressed levels take the file's format as internal format and their stored byte size;
    // uncompressed levels below use the component count as internal format and m_format as the
    // byte layout of the pixels.
    if (is_compressed()) {
        auto upload = reinterpret_cast<CompressedTexImage2DFn>(
            EntryPoint(g_compressedTexImage2D, "glCompressedTexImage2DARB", HasCompression()));
        // The only false result: compressed data with no entry point, before any level is sent.
        if (!upload)
            return false;
        for (unsigned i = 0; i < levels; ++i) {
            const CSurface& s = Level(image, i);
            upload(target, GLint(i), m_format, GLsizei(s.get_width()), GLsizei(s.get_height()), 0,
                   GLsizei(s.get_size()), static_cast<const uint8_t*>(s));
        }
        return true;
    }
    // The guard lives to the end of the function, so every level uploads with the adjusted
    // alignment and the old value returns afterwards.
    UnpackAlignment alignment(m_images[0].get_width(), m_components);
    for (unsigned i = 0; i < levels; ++i) {
        const CSurface& s = Level(image, i);
        glTexImage2D(target, GLint(i), GLint(m_components), GLsizei(s.get_width()),
                     GLsizei(s.get_height()), 0, m_format, GL_UNSIGNED_BYTE,
                     static_cast<const uint8_t*>(s));
    }
    return true;
}

bool CDDSFile::upload_rectangle()
{
    return upload_2d(nullptr, 0, GL_TEXTURE_RECTANGLE_NV);
}

bool CDDSFile::upload_cubemap()
{
    VO_ASSERT(m_valid);
    VO_ASSERT(!m_images.empty());
    VO_ASSERT(m_type == TextureCubemap);
    VO_ASSERT(m_images.size() == 6);
    // Face n goes to the target POSITIVE_X + n, so the stored order must be +X, -X, +Y, -Y, +Z, -Z
    // as create_cubemap keeps it; the loop stops at the first failure, leaving earlier faces
    // uploaded.
    for (unsigned n = 0; n < 6; ++n)
        if (!upload_2d(nullptr, n, GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + n))
            return false;
    return true;
}

bool CDDSFile::upload_3d()
{
    VO_ASSERT(m_valid);
    VO_ASSERT(!m_images.empty());
    VO_ASSERT(m_type == Texture3D);
    const CTexture& baseImage = m_images[0];
    VO_ASSERT(baseImage.get_depth() >= 1);

    const unsigned levels = baseImage.get_num_mipmaps() + 1;
    if (is_compressed()) {
        auto upload = reinterpret_cast<CompressedTexImage3DFn>(
            EntryPoint(g_compressedTexImage3D, "glCompressedTexImage3DARB", HasCompression()));
        if (!upload)
            return false;
        for (unsigned i = 0; i < levels; ++i) {
            const CSurface& s = Level(baseImage, i);
            upload(GL_TEXTURE_3D, GLint(i), m_format, GLsizei(s.get_width()),
                   GLsizei(s.get_height()), GLsizei(s.get_depth()), 0, GLsizei(s.get_size()),
                   static_cast<const uint8_t*>(s));
        }
        return true;
    }
    // Uncompressed volumes also need a looked-up entry point, guarded by the version or the 3D
    // extension rather than by compression support.
    auto upload = reinterpret_cast<TexImage3DFn>(EntryPoint(g_texImage3D, "glTexImage3D", HasTexture3D()));
    if (!upload)
        return false;
    UnpackAlignment alignment(baseImage.get_width(), m_components);
    // Each level passes its own depth, so a chain whose slices shrink is sent as stored.
    for (unsigned i = 0; i < levels; ++i) {
        const CSurface& s = Level(baseImage, i);
        upload(GL_TEXTURE_3D, GLint(i), GLint(m_components), GLsizei(s.get_width()),
               GLsizei(s.get_height()), GLsizei(s.get_depth()), 0, m_format, GL_UNSIGNED_BYTE,
               static_cast<const uint8_t*>(s));
    }
    return true;
}

bool CDDSFile::upload_1d()
{
    VO_ASSERT(m_valid);
    VO_ASSERT(!m_images.empty());
    const CTexture& baseImage = m_images[0];
    // A 1D upload takes only the first texture and requires it to be one row high.
    VO_ASSERT(baseImage.get_height() == 1);
    VO_ASSERT(baseImage.get_width() > 0);

    const unsigned levels = baseImage.get_num_mipmaps() + 1;
    if (is_compressed()) {
        auto upload = reinterpret_cast<CompressedTexImage1DFn>(
            EntryPoint(g_compressedTexImage1D, "glCompressedTexImage1DARB", HasCompression()));
        if (!upload)
            return false;
        for (unsigned i = 0; i < levels; ++i) {
            const CSurface& s = Level(baseImage, i);
            upload(GL_TEXTURE_1D, GLint(i), m_format, GLsizei(s.get_width()), 0,
                   GLsizei(s.get_size()), static_cast<const uint8_t*>(s));
        }
        return true;
    }
    UnpackAlignment alignment(baseImage.get_width(), m_components);
    for (unsigned i = 0; i < levels; ++i) {
        const CSurface& s = Level(baseImage, i);
        glTexImage1D(GL_TEXTURE_1D, GLint(i), GLint(m_components), GLsizei(s.get_width()), 0,
                     m_format, GL_UNSIGNED_BYTE, static_cast<const uint8_t*>(s));
    }
    return true;
}
