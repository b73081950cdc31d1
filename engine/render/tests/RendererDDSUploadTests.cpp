// DDS uploads to the bound texture: levels, unpack alignment, compressed
// data, cube faces, volumes, 1D textures and their preconditions.

#include "VoGLTestCanvas.h"

#include "render/CEOptimizedData.h"
#include "render/VoDDSFile.h"

#include <gtest/gtest.h>

#include <functional>

#include <GL/gl.h>
#include <GL/glext.h>

namespace {

// w x h x d texels of `components` bytes, byte i = seed + i.
CTexture Texture(unsigned w, unsigned h, unsigned d, unsigned components, uint8_t seed)
{
    // Byte i holds seed + i wrapped to a byte: a 3 x 2 RGB texture of seed 10 holds 18 bytes, 10
    // to 27.
    std::vector<uint8_t> bytes(size_t(w) * h * d * components);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(seed + i);
    return CTexture(w, h, d, unsigned(bytes.size()), bytes.data());
}

GLint LevelParameter(GLenum target, GLint level, GLenum which)
{
    GLint value = 0;
    glGetTexLevelParameteriv(target, level, which, &value);
    return value;
}

std::vector<uint8_t> Read(GLenum target, GLint level, GLenum format, size_t size)
{
    std::vector<uint8_t> out(size);
    // Pack alignment 1 returns rows packed, so size must be exactly the level's texel bytes; this
    // setting is left in place.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, level, format, GL_UNSIGNED_BYTE, out.data());
    return out;
}

// Generates and binds a texture for the scope of a test and deletes it at the end; the uploads
// write to whatever is bound to their target.
struct BoundTexture {
    explicit BoundTexture(GLenum target) : target(target)
    {
        glGenTextures(1, &name);
        glBindTexture(target, name);
    }
    ~BoundTexture() { glDeleteTextures(1, &name); }
    GLenum target;
    GLuint name = 0;
};

} // namespace

TEST(DDSUploads, TwoDimensionalLevelsWithPackedRows)
{
    VoGLTestCanvas gl;
    for (unsigned components : {3u, 4u}) {
        // Rows of 3 texels are 9 or 12 bytes; under an unpack alignment of 2 a 9-byte row would be
        // read as padded to 10, which the check on the second row catches.
        CTexture base = Texture(3, 2, 1, components, 10);
        base.add_mipmap(Texture(1, 1, 1, components, 200));
        CDDSFile dds;
        dds.create_flat(components == 3 ? GL_BGR : GL_BGRA, components, base);
        BoundTexture texture(GL_TEXTURE_2D);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        CEOptimizedData record;
        // A marker value the upload must leave untouched.
        record.DataSize = 77;
        ASSERT_TRUE(dds.upload_2d(&record, 0, GL_TEXTURE_2D));

        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 2) << components;
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 3);
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 1);
        // Internal format 3 or 4, the component count, as GL's old unsized formats give.
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GLint(components));
        // The second row starts right after the first: rows were read packed.
        const GLenum format = components == 3 ? GL_BGR : GL_BGRA;
        auto texels = Read(GL_TEXTURE_2D, 0, format, 3 * 2 * components);
        // For RGB, byte 9 starts the second row and must hold 10 + 9 = 19; a padded read would
        // have shifted it.
        EXPECT_EQ(texels[3 * components], uint8_t(10 + 3 * components)) << components;
        EXPECT_EQ(Read(GL_TEXTURE_2D, 1, format, components)[0], 200);

        EXPECT_EQ(record.Width, 3);
        EXPECT_EQ(record.BufferHeight, 2);
        EXPECT_EQ(record.RenderMode, 1);
        EXPECT_EQ(record.TextureId, -1);
        EXPECT_NE(record.Pixels, nullptr);
        EXPECT_EQ(record.DataSize, 77u) << "byte size left as it was";
    }
    // Puts GL's default unpack alignment of 4 back for later tests.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

TEST(DDSUploads, CompressedLevelsGoThroughTheArbEntryPoint)
{
    VoGLTestCanvas gl;
    if (!gl.Renderer.HasTextureCompression || !gl.Renderer.HasS3TC)
        GTEST_SKIP() << "driver without S3TC";
    const uint8_t red[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    CTexture base(4, 4, 1, 8, red);
    // The same 8-byte block serves each of the three levels, 4 x 4, 2 x 2 and 1 x 1.
    base.add_mipmap(CSurface(2, 2, 1, 8, red));
    base.add_mipmap(CSurface(1, 1, 1, 8, red));
    CDDSFile dds;
    dds.create_flat(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 3, base);
    BoundTexture texture(GL_TEXTURE_2D);
    // No arguments: the upload runs with its default record, level and target.
    ASSERT_TRUE(dds.upload_2d());
    for (GLint level : {0, 1, 2}) {
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED), GL_TRUE) << level;
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT),
                  GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    }
    EXPECT_EQ(Read(GL_TEXTURE_2D, 2, GL_RGBA, 4)[0], 255);
}

TEST(DDSUploads, CubeFacesGoToTheSixTargetsInOrder)
{
    VoGLTestCanvas gl;
    std::vector<CTexture> faces;
    for (uint8_t n = 0; n < 6; ++n)
        faces.push_back(Texture(2, 2, 1, 4, uint8_t(n * 40)));
    CDDSFile dds;
    dds.create_cubemap(GL_BGRA, 4, faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
    BoundTexture texture(GL_TEXTURE_CUBE_MAP);
    ASSERT_TRUE(dds.upload_cubemap());
    // GL_TEXTURE_CUBE_MAP_POSITIVE_X + n walks the six face targets in GL's order; face n must
    // begin with byte n * 40, so the faces went up in the order given.
    for (GLenum n = 0; n < 6; ++n)
        EXPECT_EQ(Read(GL_TEXTURE_CUBE_MAP_POSITIVE_X + n, 0, GL_BGRA, 16)[0], n * 40) << n;
}

TEST(DDSUploads, VolumeAndOneDimensionalTextures)
{
    VoGLTestCanvas gl;
    {
        CDDSFile dds;
        // 2 x 2 x 3 BGRA texels make 48 bytes, the last holding 5 + 47 = 52.
        dds.create_volume(GL_BGRA, 4, Texture(2, 2, 3, 4, 5));
        BoundTexture texture(GL_TEXTURE_3D);
        ASSERT_TRUE(dds.upload_3d());
        EXPECT_EQ(LevelParameter(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH), 3);
        EXPECT_EQ(Read(GL_TEXTURE_3D, 0, GL_BGRA, 48)[47], 5 + 47);
    }
    {
        CDDSFile dds;
        // Five luminance texels of seed 50, the last holding 54.
        dds.create_flat(GL_LUMINANCE, 1, Texture(5, 1, 1, 1, 50));
        BoundTexture texture(GL_TEXTURE_1D);
        ASSERT_TRUE(dds.upload_1d());
        EXPECT_EQ(LevelParameter(GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH), 5);
        EXPECT_EQ(Read(GL_TEXTURE_1D, 0, GL_LUMINANCE, 5)[4], 54);
    }
    {
        CDDSFile dds;
        dds.create_flat(GL_BGRA, 4, Texture(3, 5, 1, 4, 0));
        BoundTexture texture(GL_TEXTURE_RECTANGLE_NV);
        ASSERT_TRUE(dds.upload_rectangle());
        EXPECT_EQ(LevelParameter(GL_TEXTURE_RECTANGLE_NV, 0, GL_TEXTURE_HEIGHT), 5);
    }
}

// Preconditions end in the abnormal-termination fault, code 4.
TEST(DDSUploads, PreconditionsRaiseTheAbortFault)
{
    VoGLTestCanvas gl;
    // Returns the int a call throws, or 0 when it returns normally.
    auto code = [](const std::function<void()>& call) {
        try {
            call();
        } catch (int c) {
            return c;
        }
        return 0;
    };
    CDDSFile empty;
    // A file with nothing created fails both uploads.
    EXPECT_EQ(code([&] { empty.upload_2d(); }), 4);
    EXPECT_EQ(code([&] { empty.upload_cubemap(); }), 4);

    CDDSFile flat;
    flat.create_flat(GL_BGRA, 4, Texture(2, 2, 1, 4, 0));
    // Level 1 of a file with one level, a 1D target for a 2D upload, and a flat file sent to the
    // cube, volume or 1D uploads all fail the same way.
    EXPECT_EQ(code([&] { flat.upload_2d(nullptr, 1); }), 4);
    EXPECT_EQ(code([&] { flat.upload_2d(nullptr, 0, GL_TEXTURE_1D); }), 4);
    EXPECT_EQ(code([&] { flat.upload_cubemap(); }), 4);
    EXPECT_EQ(code([&] { flat.upload_3d(); }), 4);
    EXPECT_EQ(code([&] { flat.upload_1d(); }), 4) << "height 2";
}
