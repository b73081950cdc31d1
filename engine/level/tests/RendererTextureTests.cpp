// Texture upload, filtering, compression, binding and deletion.

#include "VoGLTestCanvas.h"

#include "shell/VoApp.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/colour.h>

#include <GL/gl.h>

#include <algorithm>

namespace {

// A BGRA buffer of w x h pixels in one colour.
std::vector<uint8_t> Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255)
{
    // Appends four bytes per pixel in B, G, R, A order, so a 2 x 1 buffer is 8 bytes; a zero width
    // or height gives an empty vector.
    std::vector<uint8_t> pixels;
    for (int i = 0; i < w * h; ++i)
        pixels.insert(pixels.end(), {b, g, r, a});
    return pixels;
}

// Binds the name with raw GL, not through the renderer, then reads a level 0 parameter such as
// width or internal format; the GL binding is left pointing at this name afterwards.
GLint LevelParameter(int32_t name, GLenum which)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &value);
    return value;
}

// Same binding side effect as LevelParameter, but reads per-texture state (wrap and filter modes),
// which is not stored per mip level.
GLint Parameter(int32_t name, GLenum which)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
    glGetTexParameteriv(GL_TEXTURE_2D, which, &value);
    return value;
}

// The texels of level 0 as RGBA.
std::vector<uint8_t> Texels(int32_t name)
{
    // The size is read first so the buffer holds the whole of level 0, at four bytes per texel
    // whatever the internal format.
    const int w = LevelParameter(name, GL_TEXTURE_WIDTH), h = LevelParameter(name, GL_TEXTURE_HEIGHT);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    // Rows are packed with no padding, so texel n of the image starts at byte n * 4 of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL converts the stored format (BGR, luminance or compressed) to RGBA on read-back, so every
    // test indexes texels the same way.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

// Draws the bound texture over the world rectangle with plain GL.
void DrawQuad(int32_t name, int x, int y, int w, int h)
{
    // Blending is off and the colour white, so with the default modulate mode the pixels take the
    // texel colours unchanged.
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
    glDisable(GL_BLEND);
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);
    // Coordinates 0..1 span all of level 0 over the rectangle: two texels over 200 pixels cover
    // 100 pixels each.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2i(x, y);
    glTexCoord2f(1, 0);
    glVertex2i(x + w, y);
    glTexCoord2f(1, 1);
    glVertex2i(x + w, y + h);
    glTexCoord2f(0, 1);
    glVertex2i(x, y + h);
    glEnd();
}

} // namespace

TEST(RendererTextures, MissingPixelsGiveNoTextureAndInvalidValue)
{
    VoGLTestCanvas gl;
    int32_t error = 0;
    // A null pixel pointer yields no name (-1) and reports GL_INVALID_VALUE through the error
    // pointer.
    EXPECT_EQ(gl.Renderer.UploadTexture(4, 4, nullptr, GL_BGRA, 64, &error, false, false), -1);
    EXPECT_EQ(error, GL_INVALID_VALUE);
}

TEST(RendererTextures, BgraUploadIsClampedSingleLevelAndNearestUnlessLinear)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto pixels = Solid(128, 64, 0x10, 0x20, 0x30, 0x40);
    int32_t error = -1;
    // A data size of 0 still uploads an uncompressed BGRA image, as the positive name shows.
    const int32_t name = r.UploadTexture(128, 64, pixels.data(), GL_BGRA, 0, &error, false, false);
    ASSERT_GT(name, 0);
    EXPECT_EQ(error, GL_NO_ERROR);
    EXPECT_EQ(LevelParameter(name, GL_TEXTURE_WIDTH), 128);
    EXPECT_EQ(LevelParameter(name, GL_TEXTURE_HEIGHT), 64);
    // BGRA input is stored as RGBA, so the first texel reads back as 30 20 10 40 from input 10 20
    // 30 40.
    EXPECT_EQ(LevelParameter(name, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA);
    EXPECT_EQ(Parameter(name, GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(Parameter(name, GL_TEXTURE_WRAP_T), GL_CLAMP);
    EXPECT_EQ(Parameter(name, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(Parameter(name, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    auto texels = Texels(name);
    EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4),
              (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x40}));

    // The linear flag switches both the minifying and magnifying filters to GL_LINEAR.
    const int32_t smooth = r.UploadTexture(128, 64, pixels.data(), GL_BGRA, 0, &error, true, false);
    EXPECT_EQ(Parameter(smooth, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(Parameter(smooth, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
}

TEST(RendererTextures, LinearFilteringBlendsWhereNearestKeepsTexels)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    // Two texels, red then blue, stretched over 200 pixels.
    std::vector<uint8_t> pixels = {0, 0, 255, 255, 255, 0, 0, 255};
    // A null error pointer is accepted.
    const int32_t sharp = r.UploadTexture(2, 1, pixels.data(), GL_BGRA, 8, nullptr, false, false);
    const int32_t smooth = r.UploadTexture(2, 1, pixels.data(), GL_BGRA, 8, nullptr, true, false);
    r.BeginFrame(false);
    DrawQuad(sharp, -200, -50, 200, 20);
    DrawQuad(smooth, 0, -50, 200, 20);
    // The quad spans -200..0, so with nearest filtering x -101 falls in the red half and -99 in
    // the blue half.
    EXPECT_EQ(gl.WorldPixel(-101, -40), (VoRGB{255, 0, 0}));
    EXPECT_EQ(gl.WorldPixel(-99, -40), (VoRGB{0, 0, 255}));
    // x 100 lies halfway between the texel centres at 50 and 150, so linear filtering gives about
    // half red and half blue.
    const VoRGB middle = gl.WorldPixel(100, -40);
    EXPECT_NEAR(middle[0], 128, 8);
    EXPECT_NEAR(middle[2], 128, 8);
    // Clamped, not repeated: the outer edges blend with the black border
    // instead of with the texel on the opposite side.
    const VoRGB leftEdge = gl.WorldPixel(0, -40);
    // With GL_CLAMP the edge sample mixes red with the black border colour: red near 128, and no
    // blue, which a repeat wrap would bring in.
    EXPECT_EQ(leftEdge[2], 0);
    EXPECT_NEAR(leftEdge[0], 128, 3);
}

TEST(RendererTextures, SetTextureChangesTheFilterOfTheBoundTexture)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto pixels = Solid(4, 4, 1, 2, 3);
    const int32_t name = r.UploadTexture(4, 4, pixels.data(), GL_BGRA, 64, nullptr, false, false);
    // Texturing is disabled first so that the -1 case can show it is left off.
    glDisable(GL_TEXTURE_2D);
    r.SetTexture(-1, true);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    // A real name enables texturing, binds it, records it as last bound and sets both filters from
    // the flag.
    r.SetTexture(name, true);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(r.LastBoundTexture(), name);
    EXPECT_EQ(Parameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(Parameter(name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    // Passing false sets the filters back to GL_NEAREST.
    r.SetTexture(name, false);
    EXPECT_EQ(Parameter(name, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
}

TEST(RendererTextures, UncompressedDdsFormatsUseTheirComponentCounts)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    // 3 x 2 BGR: rows of 9 bytes, not padded.
    std::vector<uint8_t> bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // 3 x 2 BGR is 18 bytes with 9-byte rows; texel 3 (second row, first pixel) reads bytes 10 11
    // 12 as B G R, so R is 12 and B is 10, which only holds if rows are taken unpadded.
    const int32_t a = r.UploadTexture(3, 2, bgr.data(), GL_BGR, 18, nullptr, false, false);
    EXPECT_EQ(LevelParameter(a, GL_TEXTURE_INTERNAL_FORMAT), 3);
    auto texels = Texels(a);
    EXPECT_EQ(texels[3 * 4 + 0], 12); // second row, first pixel: B 10 G 11 R 12
    EXPECT_EQ(texels[3 * 4 + 2], 10);

    std::vector<uint8_t> grey = {0, 50, 100, 150, 200, 250};
    // Luminance keeps one component; texel 5, the last one, reads back as 250.
    const int32_t b = r.UploadTexture(3, 2, grey.data(), GL_LUMINANCE, 6, nullptr, false, false);
    EXPECT_EQ(LevelParameter(b, GL_TEXTURE_INTERNAL_FORMAT), 1);
    EXPECT_EQ(Texels(b)[5 * 4], 250);
}

// A 4 x 4 DXT1 block in pure red: colour 0 = red in 5:6:5, every index 0.
const std::vector<uint8_t> RedDxt1 = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};

TEST(RendererTextures, S3tcDataGoThroughTheCompressedEntryPoint)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    if (!r.HasTextureCompression || !r.HasS3TC)
        GTEST_SKIP() << "driver without S3TC";
    int32_t error = -1;
    // One DXT1 block is 8 bytes for 4 x 4 texels, and read-back decompresses it to red in all 16
    // texels, checked at texels 0 and 15.
    const int32_t name =
        r.UploadTexture(4, 4, RedDxt1.data(), GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, &error, false, false);
    EXPECT_EQ(error, GL_NO_ERROR);
    EXPECT_EQ(LevelParameter(name, GL_TEXTURE_COMPRESSED), GL_TRUE);
    EXPECT_EQ(LevelParameter(name, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    auto texels = Texels(name);
    EXPECT_EQ(texels[0], 255);
    EXPECT_EQ(texels[1], 0);
    EXPECT_EQ(texels[15 * 4], 255);
}

TEST(RendererTextures, CompressedBgraPicksS3tcThenTheGenericFormat)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    if (!r.HasTextureCompression || !r.HasS3TC)
        GTEST_SKIP() << "driver without S3TC";
    auto pixels = Solid(16, 16, 0, 0, 255);
    // The last flag asks for compression; with S3TC present BGRA is stored as DXT3 (16 * 16 * 4 =
    // 1024 bytes in).
    const int32_t dxt3 = r.UploadTexture(16, 16, pixels.data(), GL_BGRA, 1024, nullptr, false, true);
    EXPECT_EQ(LevelParameter(dxt3, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);

    // The same driver seen without S3TC: the generic compressed request,
    // which the driver resolves to a compressed format of its choice.
    VoGLDriverQuery query;
    // Only the renderer's extension flags change after TestSupportedExtensions; the GL context is
    // the same one, so it can still compress.
    query.Extensions = [] { return std::string("GL_ARB_texture_compression"); };
    r.SetDriverQuery(query);
    r.TestSupportedExtensions();
    EXPECT_TRUE(r.HasTextureCompression);
    EXPECT_FALSE(r.HasS3TC);
    const int32_t generic = r.UploadTexture(16, 16, pixels.data(), GL_BGRA, 1024, nullptr, false, true);
    EXPECT_NE(LevelParameter(generic, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);
    EXPECT_EQ(LevelParameter(generic, GL_TEXTURE_COMPRESSED), GL_TRUE);
    EXPECT_EQ(Texels(generic)[0], 255);

    // An empty extension string clears the compression flags, and the same request falls back to
    // plain RGBA.
    query.Extensions = [] { return std::string(); };
    r.SetDriverQuery(query);
    r.TestSupportedExtensions();
    const int32_t plain = r.UploadTexture(16, 16, pixels.data(), GL_BGRA, 1024, nullptr, false, true);
    EXPECT_EQ(LevelParameter(plain, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA);
}

// A driver without the compressed-texture entry point: an old version
// string brings the box once per compressed upload, a newer one none; the
// entry point is never called and the texture stays empty.
TEST(RendererTextures, MissingCompressedEntryPointWarnsOnOldDrivers)
{
    struct Case {
        const char* version;
        size_t boxes;
    };
    // In editor mode an unknown tag shows its identifier.
    VoApp& app = VoTestApp();
    // The editor flag is saved here and restored after the loop because it is app-wide state.
    const int32_t editor = app.StartWithEditor;
    app.StartWithEditor = 1;
    // Version 1.2.2 brings one box for each of the two uploads; 1.4.0 and 2.0 bring none.
    for (const Case& c : {Case{"1.2.2 Old", 2}, Case{"1.4.0 Newer", 0}, Case{"2.0", 0}}) {
        VoRecordingMessageBoxes boxes;
        int lookups = 0;
        VoGLDriverQuery query;
        query.Extensions = [] { return std::string("GL_EXT_texture_compression_s3tc"); };
        query.Version = [&] { return std::string(c.version); };
        // Every entry point lookup returns null, so the renderer has no compressed upload to call.
        query.ProcAddress = [&](const char*) -> void* {
            ++lookups;
            return nullptr;
        };
        // The query is given at construction so the renderer reads the version, extensions and
        // entry points from it.
        VoGLTestCanvas gl(800, 600, &query);
        VoOpenGLRender& r = gl.Renderer;
        for (int i = 0; i < 2; ++i) {
            const int32_t name = r.UploadTexture(4, 4, RedDxt1.data(),
                                                 GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, nullptr, false, false);
            // A name is still generated, but its level 0 width stays 0 because no image is set.
            EXPECT_GT(name, 0);
            EXPECT_EQ(LevelParameter(name, GL_TEXTURE_WIDTH), 0) << c.version;
        }
        // ASSERT stops the case here so the loop below cannot index past the recorded boxes.
        ASSERT_EQ(boxes.Shown.size(), c.boxes) << c.version;
        for (size_t i = 0; i < boxes.Shown.size(); ++i) {
            EXPECT_EQ(boxes.Captions[i], wxS("Message"));
            EXPECT_EQ(boxes.Shown[i], wxS("BAD_OPENGL_VERSION"));
        }
    }
    app.StartWithEditor = editor;
}

// Deleting a texture makes GL bind texture 0, and the next glGenTextures
// may return the same name: the new texture must still be bound before its
// image is set.
TEST(RendererTextures, RecycledNameAfterDeletionIsBoundAgain)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto red = Solid(8, 8, 0, 0, 255);
    auto blue = Solid(16, 16, 255, 0, 0);
    const int32_t first = r.UploadTexture(8, 8, red.data(), GL_BGRA, 256, nullptr, false, false);
    // Listing the name in ImageTextures is what makes DeleteAll delete it.
    r.ImageTextures.push_back(first);
    ASSERT_EQ(r.LastBoundTexture(), first);
    r.DeleteAll();
    // DeleteAll resets the cached binding to -1, so the next bind is never skipped as a repeat.
    EXPECT_EQ(r.LastBoundTexture(), -1);
    EXPECT_FALSE(glIsTexture(static_cast<GLuint>(first)));

    // GL may hand out the deleted name again; the check reads GL's own binding, since a stale
    // cache would match a reused name.
    const int32_t second = r.UploadTexture(16, 16, blue.data(), GL_BGRA, 1024, nullptr, false, false);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, second);
    EXPECT_EQ(LevelParameter(second, GL_TEXTURE_WIDTH), 16);
    EXPECT_EQ(Texels(second)[2], 255);
    // And the texture GL falls back to after deletion stays untouched.
    EXPECT_EQ(LevelParameter(0, GL_TEXTURE_WIDTH), 0);
}

TEST(RendererTextures, DeleteAllTakesImageTexturesAndListsShutdownTheFonts)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto pixels = Solid(4, 4, 1, 2, 3);
    auto upload = [&] {
        return r.UploadTexture(4, 4, pixels.data(), GL_BGRA, 64, nullptr, false, false);
    };
    // Four separate textures; ImageTextures holds a -1 between two of them, and both listed names
    // are still deleted.
    const int32_t image1 = upload(), image2 = upload(), font = upload(), temporary = upload();
    r.ImageTextures = {image1, -1, image2};
    r.FontTextures = {font};
    r.TemporaryTextures = {temporary};
    // An empty compiled list is enough for glIsList to report it until DeleteAll removes it.
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glEndList();
    r.DisplayLists = {static_cast<int32_t>(list)};

    // DeleteAll empties ImageTextures and DisplayLists but leaves font and temporary textures
    // alive.
    r.DeleteAll();
    EXPECT_TRUE(r.ImageTextures.empty());
    EXPECT_TRUE(r.DisplayLists.empty());
    EXPECT_FALSE(glIsTexture(image1));
    EXPECT_FALSE(glIsTexture(image2));
    EXPECT_FALSE(glIsList(list));
    EXPECT_TRUE(glIsTexture(font));
    EXPECT_TRUE(glIsTexture(temporary));

    // A name not in FontTextures leaves the list unchanged.
    r.DeleteFontTexture(12345);
    EXPECT_EQ(r.FontTextures.size(), 1u);
    // Shutdown deletes the font textures but keeps their names in the vector, and does not touch
    // temporary textures.
    r.Shutdown();
    EXPECT_FALSE(glIsTexture(font));
    EXPECT_EQ(r.FontTextures.size(), 1u) << "the list itself stays";
    EXPECT_TRUE(glIsTexture(temporary));
}

TEST(RendererTextures, DeleteFontTextureRemovesAListedName)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto pixels = Solid(4, 4, 1, 2, 3);
    const int32_t font = r.UploadTexture(4, 4, pixels.data(), GL_BGRA, 64, nullptr, true, false);
    r.FontTextures = {font};
    // A listed font name is removed from the vector, deleted in GL, and the cached binding goes
    // back to -1.
    r.DeleteFontTexture(font);
    EXPECT_TRUE(r.FontTextures.empty());
    EXPECT_FALSE(glIsTexture(font));
    EXPECT_EQ(r.LastBoundTexture(), -1);
}

TEST(RendererTextures, BindingGoesThroughTheLastBoundName)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto pixels = Solid(4, 4, 1, 2, 3);
    const int32_t a = r.UploadTexture(4, 4, pixels.data(), GL_BGRA, 64, nullptr, false, false);
    const int32_t b = r.UploadTexture(4, 4, pixels.data(), GL_BGRA, 64, nullptr, false, false);
    // BindTexture returns the name it was given.
    EXPECT_EQ(r.BindTexture(a), a);
    // Behind the cache's back: a repeated bind is skipped.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(b));
    r.BindTexture(a);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, b);
    // Binding b through the renderer updates the cache, so the following bind of a reaches GL.
    r.BindTexture(b);
    r.BindTexture(a);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, a);
}
