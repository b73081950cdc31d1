// Image drawing: placement, flips, rotation, scale, colour, render modes,
// atlas sub-images, image textures and their read-back.

#include "VoGLTestCanvas.h"

#include "render/VoLight.h"
#include "render/VoRenderImage.h"
#include "shell/VoMemory.h"

#include <gtest/gtest.h>
#include <wx/colour.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <GL/gl.h>

#include <functional>
#include <string>

namespace {

// Tests the OpenGL renderer's image path by building BGRA images in power-of-two buffers,
// uploading them as textures on a test canvas, drawing them and reading pixels back. Most tests
// follow the same order: upload, then BeginFrame, then draw and read pixels back, either in world
// coordinates (WorldPixel) or through gl.Pixel. The renderer's render mode, forced mode and its
// image, temporary and font texture lists are shared state, so tests set, snapshot or reset them
// between cases. The anonymous-namespace helpers build images, wrap DrawImage with defaults and
// compare colours within a tolerance for blending round-off.
const VoRGB Black = {0, 0, 0};
const VoRGB Red = {255, 0, 0};
const VoRGB Green = {0, 255, 0};
const VoRGB Blue = {0, 0, 255};
const VoRGB White = {255, 255, 255};
// White tint used as the default colour; the placement tests expect exact texture colours under
// it, so it leaves texels unchanged.
const wxColour Plain(255, 255, 255);

using Paint = std::function<std::array<uint8_t, 4>(int x, int y)>; // B, G, R, A

// An image of w x h pixels in a power-of-two buffer, owning its texture.
std::unique_ptr<VoRenderImage> MakeImage(int w, int h, const Paint& paint)
{
    // Builds the image on the heap so the caller owns it; the texture is made later by
    // UploadImage, not here.
    auto image = std::make_unique<VoRenderImage>();
    image->Width = w;
    image->Height = h;
    // Buffer sides are rounded up to powers of two, e.g. a 100 x 33 image gets a 128 x 64 buffer,
    // which the deletion test reads back as the texture size.
    image->BufferWidth = VoOpenGLRender::NextPowerOfTwo(w);
    image->BufferHeight = VoOpenGLRender::NextPowerOfTwo(h);
    // Four bytes per texel over the whole buffer: 128 * 64 * 4 = 32768 for the example above.
    image->DataSize = uint32_t(image->BufferWidth) * image->BufferHeight * 4;
    uint8_t* pixels = image->AllocatePixels(image->DataSize);
    // Zeroing first leaves every padding texel outside w x h transparent black, so stray sampling
    // past the image shows nothing.
    std::fill(pixels, pixels + image->DataSize, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto bgra = paint(x, y);
            // Rows step by BufferWidth, not w: texel (7, 3) in an 8-wide buffer starts at byte (3
            // * 8 + 7) * 4 = 124.
            std::copy(bgra.begin(), bgra.end(), pixels + (size_t(y) * image->BufferWidth + x) * 4);
        }
    image->GLFormat = VoFormatBGRA;
    // Equal ids mark the image as its own texture owner; the owner tests below show that only such
    // an image deletes its texture.
    image->ImageId = image->TextureOwnerId = 7;
    // Passing the image itself makes its texture coordinates span its own w x h inside its buffer;
    // a sub-image passes its atlas instead.
    image->ComputeTexCoords(image.get());
    return image;
}

// Red, green, blue and white quarters (top-left, top-right, bottom-left,
// bottom-right).
std::unique_ptr<VoRenderImage> Quarters(int w = 64, int h = 32)
{
    // The split is at w / 2 and h / 2: for 64 x 32, columns 0..31 and rows 0..15 form the top-left
    // quarter. Colours are given as B, G, R, A, so {0, 0, 255, 255} is red.
    return MakeImage(w, h, [w, h](int x, int y) -> std::array<uint8_t, 4> {
        const bool right = x >= w / 2, bottom = y >= h / 2;
        if (!right && !bottom)
            return {0, 0, 255, 255};
        if (right && !bottom)
            return {0, 255, 0, 255};
        if (!right)
            return {255, 0, 0, 255};
        return {255, 255, 255, 255};
    });
}

// One BGRA colour over a size x size square; the default 16 is already a power of two, so there is
// no padding.
std::unique_ptr<VoRenderImage> Solid(uint8_t b, uint8_t g, uint8_t r, uint8_t a, int size = 16)
{
    return MakeImage(size, size, [=](int, int) { return std::array<uint8_t, 4>{b, g, r, a}; });
}

int32_t Draw(VoOpenGLRender& r, VoRenderImage& image, int x, int y, float rotation = 0.0f,
             float sx = 1.0f, float sy = 1.0f, bool flipX = false, bool flipY = false,
             int8_t mode = 1, const wxColour& colour = Plain, float alpha = 1.0f)
{
    // No second image, z 0, and 99 as the display value. The test of an image without a texture
    // expects 99 back, and the placement test expects -2 from a drawn image.
    return r.DrawImage(&image, nullptr, x, y, 0, rotation, colour, alpha, sx, sy, flipX, flipY,
                       false, 99, mode);
}

void ExpectNear(const VoRGB& actual, const VoRGB& expected, int tolerance = 2)
{
    // Only the three colour channels are compared; the default tolerance of 2 absorbs rounding in
    // blends such as 255 * 0.5.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "channel " << i;
}

} // namespace

TEST(RendererImages, ImageIsPlacedByItsTopLeftCorner)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto image = Quarters();
    r.UploadImage(image.get(), false);
    r.BeginFrame(false);
    // A 64-wide quad at x 100 covers columns 100..163 and a 32-high one at y 50 covers rows
    // 50..81, so the corners below are its outermost pixels and one step outside is black.
    EXPECT_EQ(Draw(r, *image, 100, 50), -2);
    EXPECT_EQ(r.PrimitiveCount, 1);
    EXPECT_EQ(gl.WorldPixel(100, 50), Red);
    EXPECT_EQ(gl.WorldPixel(163, 50), Green);
    EXPECT_EQ(gl.WorldPixel(100, 81), Blue);
    EXPECT_EQ(gl.WorldPixel(163, 81), White);
    EXPECT_EQ(gl.WorldPixel(99, 50), Black);
    EXPECT_EQ(gl.WorldPixel(164, 50), Black);
    EXPECT_EQ(gl.WorldPixel(100, 82), Black);

    // A light set for this entity alone: off again after the draw.
    glEnable(GL_LIGHTING);
    // Drawn off-screen so nothing shows; it only checks that the draw turns lighting off.
    Draw(r, *image, -200, -200);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST(RendererImages, FlipsSwapTextureCoordinatesNotPositions)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto image = Quarters();
    r.UploadImage(image.get(), false);
    struct Case {
        bool flipX, flipY;
        VoRGB topLeft, bottomRight;
    };
    // A horizontal flip swaps left and right quarters (red and green), a vertical one swaps top
    // and bottom; with both, red and white change places.
    for (const Case& c : {Case{false, false, Red, White}, Case{true, false, Green, Blue},
                          Case{false, true, Blue, Green}, Case{true, true, White, Red}}) {
        r.BeginFrame(false);
        Draw(r, *image, 0, 0, 0.0f, 1.0f, 1.0f, c.flipX, c.flipY);
        EXPECT_EQ(gl.WorldPixel(2, 2), c.topLeft) << c.flipX << c.flipY;
        EXPECT_EQ(gl.WorldPixel(61, 29), c.bottomRight) << c.flipX << c.flipY;
        // Column 64 is just past the quad's right edge, so a flip must not move the quad.
        EXPECT_EQ(gl.WorldPixel(64, 10), Black);
    }
}

TEST(RendererImages, RotationTurnsClockwiseAboutTheCentre)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto image = Quarters();
    r.UploadImage(image.get(), false);
    r.BeginFrame(false);
    Draw(r, *image, 100, 50, 90.0f);
    // The 64 x 32 quad turned by 90 about (132, 66) spans x 116..148,
    // y 34..98; the top-left (red) quarter lands top right.
    EXPECT_EQ(gl.WorldPixel(140, 42), Red);
    EXPECT_EQ(gl.WorldPixel(140, 90), Green);
    EXPECT_EQ(gl.WorldPixel(124, 42), Blue);
    EXPECT_EQ(gl.WorldPixel(124, 90), White);
    // (110, 66) lies left of x 116 and (132, 30) above y 34, just outside the turned quad.
    EXPECT_EQ(gl.WorldPixel(110, 66), Black);
    EXPECT_EQ(gl.WorldPixel(132, 30), Black);
}

TEST(RendererImages, ScaleActsFromTheTopLeftUnlessEachFactorIsZeroOrOne)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto image = Quarters();
    r.UploadImage(image.get(), false);

    r.BeginFrame(false);
    // Halving x from the left edge gives columns 0..31 with green at 16..31, so (33, 1) is
    // outside; y is unscaled, so (30, 30) is in the white quarter.
    Draw(r, *image, 0, 0, 0.0f, 0.5f, 1.0f);
    EXPECT_EQ(gl.WorldPixel(1, 1), Red);
    EXPECT_EQ(gl.WorldPixel(30, 1), Green);
    EXPECT_EQ(gl.WorldPixel(33, 1), Black);
    EXPECT_EQ(gl.WorldPixel(30, 30), White);

    r.BeginFrame(false);
    // Both factors zero act as 1, so the full 64 x 32 image shows and (63, 31) is white.
    Draw(r, *image, 0, 0, 0.0f, 0.0f, 0.0f); // no scale at all
    EXPECT_EQ(gl.WorldPixel(63, 31), White);

    r.BeginFrame(false);
    // With y at zero and x at 2 the factors are not taken as 1, and the test expects nothing drawn
    // along the top row.
    Draw(r, *image, 0, 0, 0.0f, 2.0f, 0.0f); // a zero y scale
    EXPECT_EQ(gl.WorldPixel(10, 1), Black);
    EXPECT_EQ(gl.WorldPixel(100, 1), Black);
}

TEST(RendererImages, ColourAndAlphaTintTheTexture)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto image = Solid(255, 255, 255, 255);
    r.UploadImage(image.get(), false);
    r.BeginFrame(false);
    // A white texel tinted red at alpha 0.5 over black gives about 255 * 0.5 = 128 red.
    Draw(r, *image, 0, 0, 0.0f, 1.0f, 1.0f, false, false, 1, wxColour(255, 0, 0), 0.5f);
    ExpectNear(gl.WorldPixel(4, 4), {128, 0, 0});
    // At alpha 1 the cyan tint reproduces exactly, so no tolerance is needed.
    Draw(r, *image, 20, 0, 0.0f, 1.0f, 1.0f, false, false, 1, wxColour(0, 255, 255), 1.0f);
    EXPECT_EQ(gl.WorldPixel(24, 4), (VoRGB{0, 255, 255}));
}

// A red texel with alpha 0.25 over a grey background in each mode.
TEST(RendererImages, RenderModesBlendAsSpecified)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto quarter = Solid(0, 0, 200, 64);
    auto threeQuarters = Solid(0, 0, 200, 192);
    r.UploadImage(quarter.get(), false);
    r.UploadImage(threeQuarters.get(), false);
    struct Case {
        int8_t mode;
        int forced;
        VoRenderImage* image;
        VoRGB expected;
    };
    // Red 200 at alpha 64 / 255 (about 0.25) over grey 100: blending gives 200 * 0.25 + 100 * 0.75
    // = 125 red and 75 green; additive gives 150 red; destination alpha gives 200 + 100, clamped
    // to 255. At alpha 192 / 255 (about 0.75), blending gives 150 + 25 = 175.
    const Case cases[] = {
        {1, 0, quarter.get(), {125, 75, 75}},      // blend
        {7, 0, quarter.get(), {125, 75, 75}},      // unknown: as 1
        {0, 0, quarter.get(), {125, 75, 75}},      // 0: as 1
        {2, 0, quarter.get(), {100, 100, 100}},    // alpha test drops 0.25
        {2, 0, threeQuarters.get(), {175, 25, 25}},// passes; mode 1 left blending on
        {3, 0, quarter.get(), {150, 100, 100}},    // additive
        {4, 0, quarter.get(), {255, 100, 100}},    // destination alpha (1 here)
        {1, 3, quarter.get(), {150, 100, 100}},    // forced additive wins
    };
    for (const Case& c : cases) {
        // The forced mode is cleared and the renderer is put in mode 1 before each case, which is
        // why mode 2 with the opaque texture still blends.
        r.ForcedRenderMode = c.forced;
        r.SetRenderMode(1);
        r.BeginFrame(false);
        r.FillRect(-50, -50, 100, 100, wxColour(100, 100, 100), 1.0f);
        Draw(r, *c.image, 0, 0, 0.0f, 1.0f, 1.0f, false, false, c.mode);
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " forced " << c.forced);
        ExpectNear(gl.WorldPixel(8, 8), c.expected);
        // The recorded mode is the number asked for (7 and 0 stay 7 and 0 even though they blend
        // as 1), unless a forced mode is set, which replaces it.
        EXPECT_EQ(r.CurrentRenderMode, c.forced ? c.forced : c.mode);
    }
}

// Preparing image drawing in any mode leaves the frame, the textures and
// the renderer's idea of the bound texture as they were: the image drawn
// before is still there and the same image drawn after shows its colour.
TEST(RendererImages, PreparedImageDrawingLeavesNothingToSee)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto image = Solid(10, 40, 200, 255);
    r.UploadImage(image.get(), false);
    // A snapshot of the image texture list, to show that preparing draws neither adds nor removes
    // textures.
    const std::vector<int32_t> textures = r.ImageTextures;
    for (int32_t mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        r.BeginFrame(false);
        r.FillRect(100, 100, 50, 50, wxColour(100, 100, 100), 1.0f);
        Draw(r, *image, 0, 0, 0.0f, 1.0f, 1.0f, false, false, 1);
        r.PrepareImageDrawing(mode);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(r.ImageTextures, textures);
        // The renderer's idea of the bound texture must be -1 or a live texture name, otherwise
        // the next draw could skip a needed bind.
        EXPECT_TRUE(r.LastBoundTexture() == -1 || glIsTexture(GLuint(r.LastBoundTexture())));
        // The earlier image and the grey rectangle must survive the preparation unchanged.
        EXPECT_EQ(gl.WorldPixel(8, 8), (VoRGB{200, 40, 10}));
        EXPECT_EQ(gl.WorldPixel(120, 120), (VoRGB{100, 100, 100}));
        EXPECT_EQ(gl.Pixel(1, 1), (VoRGB{0, 0, 0}));
        EXPECT_EQ(gl.Pixel(12, 10), (VoRGB{0, 0, 0}));
        // Drawing the same image again must show its colour, so the renderer's cached binding
        // still matches GL.
        Draw(r, *image, 40, 0, 0.0f, 1.0f, 1.0f, false, false, 1);
        EXPECT_EQ(gl.WorldPixel(48, 8), (VoRGB{200, 40, 10}));
    }
}

TEST(RendererImages, ImageWithoutTextureDrawsNothingAndKeepsTheDisplayValue)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    VoRenderImage empty;
    empty.Width = empty.Height = 16;
    r.BeginFrame(false);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // With no pixels and no texture, the draw returns the display value 99 and still turns off the
    // lights enabled just before.
    EXPECT_EQ(Draw(r, empty, 0, 0), 99);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    // The empty draw is still counted as one primitive, though nothing reaches the frame.
    EXPECT_EQ(r.PrimitiveCount, 1);
    EXPECT_EQ(gl.WorldPixel(4, 4), Black);
}

// An atlas of 256 x 128 whose texels encode their position; a sub-image
// at (64, 32), 16 x 8, shares its texture.
struct Atlas {
    // The atlas owns the texture; the sub-image only points at a rectangle of it.
    std::unique_ptr<VoRenderImage> atlas;
    std::unique_ptr<VoRenderImage> sub;
};

Atlas MakeAtlas(VoOpenGLRender& r)
{
    Atlas a;
    a.atlas = MakeImage(256, 128, [](int x, int y) -> std::array<uint8_t, 4> {
        // Texel (x, y) holds blue y, green 0, red x and alpha (x + 3y) & 0xFF, e.g. (64, 32) has
        // alpha 64 + 96 = 160.
        return {uint8_t(y), 0, uint8_t(x), uint8_t((x + 3 * y) & 0xFF)};
    });
    r.UploadImage(a.atlas.get(), false);
    a.sub = std::make_unique<VoRenderImage>();
    a.sub->Width = 16;
    a.sub->Height = 8;
    a.sub->StartPosX = 64;
    a.sub->StartPosY = 32;
    a.sub->ImageId = 8;
    // Naming the atlas's id as owner marks the sub-image as a sharer, which is what makes its
    // deletion leave the texture alone.
    a.sub->TextureOwnerId = a.atlas->ImageId;
    // Coordinates are computed against the atlas, so they cover atlas columns 64..79 and rows
    // 32..39.
    a.sub->ComputeTexCoords(a.atlas.get());
    // Sharing hands back the atlas's texture name, which the sub-image then draws with.
    EXPECT_EQ(r.ShareTexture(a.sub.get(), a.atlas.get()), a.atlas->RenderID);
    return a;
}

TEST(RendererImages, AtlasSubImageDrawsItsRectangleAndFlipsWithinIt)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    Atlas a = MakeAtlas(r);
    r.BeginFrame(false);
    // Mode 1 with blending switched off and no forced mode, so the mode-3 draws below start from a
    // known state.
    r.SetRenderMode(1);
    glDisable(GL_BLEND);
    r.ForcedRenderMode = 0;
    // Mode 2 lets every texel with alpha of at least 0.5 through; compare
    // the colour channels only where the alpha test passes.
    Draw(r, *a.sub, 0, 0, 0.0f, 1.0f, 1.0f, false, false, 3);
    Draw(r, *a.sub, 0, 20, 0.0f, 1.0f, 1.0f, true, false, 3);
    // Additive over black with alpha a: red = x * a. Compare the ratio of
    // columns instead: the unflipped row starts at atlas column 64, the
    // flipped one at column 79.
    auto texel = [](int x, int y) { return std::pair<int, int>(x, (x + 3 * y) & 0xFF); };
    auto expectTexel = [&](int wx, int wy, int ax, int ay) {
        auto [red, alpha] = texel(ax, ay);
        // Red is x scaled by alpha with rounding: at (64, 32), (64 * 160 + 127) / 255 = 40.
        const int expected = (red * alpha + 127) / 255;
        EXPECT_NEAR(gl.WorldPixel(wx, wy)[0], expected, 2) << ax << "," << ay;
        // Channel 2 is blue, which holds the atlas row, scaled by the same alpha.
        EXPECT_NEAR(gl.WorldPixel(wx, wy)[2], (ay * alpha + 127) / 255, 2) << ax << "," << ay;
    };
    expectTexel(0, 0, 64, 32);
    expectTexel(15, 7, 79, 39);
    // The flipped row starts with atlas column 79 on the left and ends with column 64 on the
    // right, still within rows 32..39.
    expectTexel(0, 20, 79, 32);
    expectTexel(15, 27, 64, 39);
    // Column 16 and row 8 are just outside the 16 x 8 sub-image.
    EXPECT_EQ(gl.WorldPixel(16, 0), Black);
    EXPECT_EQ(gl.WorldPixel(0, 8), Black);
}

TEST(RendererImages, ReadTextureAlphaCopiesTheSubImageRectangle)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    Atlas a = MakeAtlas(r);
    // The result is Width * Height alpha bytes, row by row, for the sub-image's rectangle only,
    // and is freed with VoFree.
    uint8_t* alpha = r.ReadTextureAlpha(a.sub.get());
    ASSERT_NE(alpha, nullptr);
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 16; ++column)
            ASSERT_EQ(alpha[row * 16 + column], ((64 + column) + 3 * (32 + row)) & 0xFF)
                << row << "," << column;
    VoFree(alpha);

    // A 3-wide texture: rows of the alpha read are 3 bytes, not 4.
    auto narrow = MakeImage(3, 2, [](int x, int y) -> std::array<uint8_t, 4> {
        return {0, 0, 0, uint8_t(10 * y + x)};
    });
    // The buffer is shrunk to 3 x 2 and replaced, so the texture itself is 3 texels wide and each
    // alpha row has 3 bytes.
    narrow->BufferWidth = 3;
    narrow->BufferHeight = 2;
    narrow->DataSize = 24;
    uint8_t* packed = narrow->AllocatePixels(24);
    for (int i = 0; i < 6; ++i)
        packed[i * 4 + 3] = uint8_t(10 * (i / 3) + i % 3);
    r.UploadImage(narrow.get(), false);
    uint8_t* small = r.ReadTextureAlpha(narrow.get());
    ASSERT_NE(small, nullptr);
    EXPECT_EQ((std::vector<uint8_t>(small, small + 6)), (std::vector<uint8_t>{0, 1, 2, 10, 11, 12}));
    VoFree(small);

    const int32_t bound = r.LastBoundTexture();
    VoRenderImage none;
    // A null image or one without a texture yields null and must not change the binding.
    EXPECT_EQ(r.ReadTextureAlpha(&none), nullptr);
    EXPECT_EQ(r.ReadTextureAlpha(nullptr), nullptr);
    EXPECT_EQ(r.LastBoundTexture(), bound) << "binds nothing";
}

TEST(RendererImages, ImageTextureListsAndDeletion)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    // An image 100 x 33 in a 128 x 64 buffer becomes a 128 x 64 texture.
    auto image = MakeImage(100, 33, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 4}; });
    const int32_t first = r.UploadImage(image.get(), false);
    GLint w = 0, h = 0;
    // These queries read the currently bound texture, so they rely on UploadImage leaving its new
    // texture bound.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);

    // Uploading twice lists two names; DeleteAll takes both.
    const int32_t second = r.UploadImage(image.get(), false);
    // Each upload appends a new name, and RenderID takes the latest one.
    EXPECT_EQ(r.ImageTextures, (std::vector<int32_t>{first, second}));
    EXPECT_EQ(image->RenderID, second);

    // A sub-image never deletes its atlas's texture.
    Atlas a = MakeAtlas(r);
    // Deleting through a sub-image keeps the shared texture and leaves the sub-image's RenderID
    // pointing at it.
    r.DeleteTexture(a.sub.get());
    EXPECT_EQ(a.sub->RenderID, a.atlas->RenderID);
    EXPECT_TRUE(glIsTexture(a.atlas->RenderID));
    r.DeleteTexture(a.atlas.get());
    // Deleting through the owner deletes the texture and resets its RenderID to -1.
    EXPECT_EQ(a.atlas->RenderID, -1);

    // An owner whose name is not an image texture keeps the texture but
    // forgets it.
    auto loading = Solid(1, 2, 3, 4);
    const int32_t temporary = r.UploadTemporaryImage(loading.get());
    EXPECT_EQ(r.TemporaryTextures, (std::vector<int32_t>{temporary}));
    VoRenderImage alias;
    alias.RenderID = temporary;
    // The alias owns itself, but its name is listed only as temporary, so DeleteTexture forgets
    // the name without deleting the texture.
    alias.ImageId = alias.TextureOwnerId = 3;
    r.DeleteTexture(&alias);
    EXPECT_EQ(alias.RenderID, -1);
    EXPECT_TRUE(glIsTexture(temporary));
    // The temporary texture is deleted through the image that uploaded it, and the temporary list
    // ends up empty.
    r.DeleteTemporaryTexture(loading.get());
    EXPECT_FALSE(glIsTexture(temporary));
    EXPECT_TRUE(r.TemporaryTextures.empty());

    // DeleteAll deletes every listed image texture and empties the list.
    r.DeleteAll();
    EXPECT_FALSE(glIsTexture(first));
    EXPECT_FALSE(glIsTexture(second));
    EXPECT_TRUE(r.ImageTextures.empty());

    // No pixels: RenderID -1, listed all the same.
    VoRenderImage bare;
    // An image without pixels makes no texture, and the -1 is still appended to the list.
    EXPECT_EQ(r.UploadImage(&bare, false), -1);
    EXPECT_EQ(r.ImageTextures, (std::vector<int32_t>{-1}));
    r.DeleteAll();
}

// An image's own texture from its pixels turns temporary without another
// upload; a texture that is not the image's own from its pixels does not.
TEST(RendererImages, KeepAsTemporaryTakesOnlyTheImagesOwnTextureOfItsPixels)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    // As an image loaded from its file: it names no texture owner.
    auto image = Solid(1, 2, 3, 4);
    image->ImageId = 7;
    image->TextureOwnerId = -1;
    const int32_t older = r.UploadImage(image.get(), false);
    // Two uploads leave two listed names; only the second, the one in RenderID, is moved.
    const int32_t own = r.UploadImage(image.get(), false);
    ASSERT_TRUE(r.KeepAsTemporary(image.get()));
    EXPECT_EQ(image->RenderID, own);
    EXPECT_EQ(r.ImageTextures, (std::vector<int32_t>{older}));
    EXPECT_EQ(r.TemporaryTextures, (std::vector<int32_t>{own}));
    EXPECT_TRUE(glIsTexture(own));
    // DeleteAll leaves temporary textures, so the list is cleared by hand before the refusal
    // cases.
    r.DeleteAll();
    EXPECT_TRUE(glIsTexture(own)) << "temporary textures stay";
    r.TemporaryTextures.clear();

    struct Case {
        const char* what;
        std::function<void(VoRenderImage&)> change;
    };
    const Case refused[] = {
        {"a mask", [](VoRenderImage& i) { i.MaskObject = true; }},
        {"no pixels", [](VoRenderImage& i) { i.ReleasePixels(); }},
        {"a shared texture", [](VoRenderImage& i) { i.TextureOwnerId = i.ImageId + 1; }},
        {"a texture not listed as an image's", [&r](VoRenderImage&) { r.ImageTextures.clear(); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        auto other = Solid(1, 2, 3, 4);
        other->ImageId = other->TextureOwnerId = 9;
        r.UploadImage(other.get(), false);
        // Taken before the change, so the upload can be restored to the list and removed by
        // DeleteAll even after the list was cleared.
        const std::vector<int32_t> images = r.ImageTextures;
        c.change(*other);
        const std::vector<int32_t> listed = r.ImageTextures;
        // A refused image must leave the image list as it was after the change and add nothing to
        // the temporary list.
        EXPECT_FALSE(r.KeepAsTemporary(other.get()));
        EXPECT_EQ(r.ImageTextures, listed);
        EXPECT_TRUE(r.TemporaryTextures.empty());
        r.ImageTextures = images;
        r.DeleteAll();
    }
}

// A loading screen's image is loaded from its file and names no texture
// owner: deleting its temporary texture takes the texture all the same. As
// an image texture it is left to DeleteAll, as before; a sub-image names
// its atlas and deletes nothing either way.
TEST(RendererImages, TemporaryTextureOfAnImageThatNamesNoOwnerIsDeleted)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    struct Case {
        const char* what;
        int32_t owner; // the image's own id is 7
        bool temporary;
        bool deleted;
    } cases[] = {
        {"its own id, temporary", 7, true, true},
        {"no owner, temporary", -1, true, true},
        {"an atlas, temporary", 3, true, false},
        {"its own id, image", 7, false, true},
        {"no owner, image", -1, false, false},
        {"an atlas, image", 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = Solid(1, 2, 3, 4);
        image->TextureOwnerId = c.owner;
        const int32_t name =
            c.temporary ? r.UploadTemporaryImage(image.get()) : r.UploadImage(image.get(), false);
        if (c.temporary)
            r.DeleteTemporaryTexture(image.get());
        else
            r.DeleteTexture(image.get());
        EXPECT_EQ(glIsTexture(GLuint(name)) == GL_FALSE, c.deleted);
        EXPECT_EQ(image->RenderID, c.deleted ? -1 : name);
        const std::vector<int32_t>& list = c.temporary ? r.TemporaryTextures : r.ImageTextures;
        EXPECT_EQ(list.size(), c.deleted ? 0u : 1u);
        // DeleteAll removes only image textures, so leftover temporary names are deleted here
        // directly to keep cases apart.
        r.DeleteAll();
        for (int32_t left : r.TemporaryTextures) {
            const GLuint leftName = GLuint(left);
            glDeleteTextures(1, &leftName);
        }
        r.TemporaryTextures.clear();
    }
    // An image without pixels makes no texture, and no temporary texture is
    // listed for it.
    VoRenderImage bare;
    // Like UploadImage, a temporary upload without pixels gives -1, but nothing is listed.
    EXPECT_EQ(r.UploadTemporaryImage(&bare), -1);
    EXPECT_TRUE(r.TemporaryTextures.empty());
}

TEST(RendererImages, FontTexturesAreLinearAndListed)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    auto page = Solid(1, 2, 3, 4);
    // The name is listed as a font texture, and the page's own TextureId is left at -1.
    const int32_t name = r.UploadFontTexture(page.get());
    EXPECT_EQ(r.FontTextures, (std::vector<int32_t>{name}));
    EXPECT_EQ(page->TextureId, -1) << "the data are not changed";
    GLint filter = 0;
    // Bound explicitly, since the filter query reads whichever texture is bound.
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);
    CEOptimizedData empty;
    EXPECT_EQ(r.UploadFontTexture(&empty), -1);
}

TEST(RendererImages, LightIsSetRelativeToTheEntityAndOffAfterTheDraw)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    VoLight light;
    r.SetLight(1, 2, 3, &light);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING)) << "a disabled light changes nothing";

    light.Enabled = 1;
    light.Position[0] = 10.0f;
    light.Position[3] = 1.0f;
    light.Diffuse[1] = 0.5f;
    light.SpotCutoff = 30.0f;
    // With an identity model-view, the light position read back equals the one passed, so the
    // offset can be checked directly.
    glLoadIdentity();
    r.SetLight(100, 200, 300, &light);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    float position[4], diffuse[4], cutoff = 0;
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &cutoff);
    // Positions are offset by the entity's coordinates: 10 + 100 for x, 0 + 200 and 0 + 300 for y
    // and z.
    EXPECT_FLOAT_EQ(position[0], 110.0f);
    EXPECT_FLOAT_EQ(position[1], 200.0f);
    EXPECT_FLOAT_EQ(position[2], 300.0f);
    EXPECT_FLOAT_EQ(diffuse[1], 0.5f);
    EXPECT_FLOAT_EQ(cutoff, 30.0f);

    auto image = Solid(255, 255, 255, 255);
    r.UploadImage(image.get(), false);
    Draw(r, *image, 0, 0);
    // Drawing an image turns the light set before it off again.
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
}

TEST(RendererImages, ToolkitImagesRoundTripThroughTextures)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    wxImage picture(3, 2);
    picture.SetRGB(0, 0, 255, 0, 0);
    picture.SetRGB(2, 1, 0, 0, 255);
    std::unique_ptr<CEOptimizedData> data(r.CreateImageData(picture));
    ASSERT_TRUE(data);
    // A 3 x 2 picture gets a 4 x 2 buffer.
    EXPECT_EQ(data->BufferWidth, 4);
    EXPECT_EQ(data->BufferHeight, 2);
    EXPECT_EQ(data->RenderMode, 2);
    EXPECT_EQ(data->Pixels[2], 255);  // red of (0, 0) in BGRA
    EXPECT_EQ(data->Pixels[3], 255);  // opaque without an alpha channel
    // Byte 15 is the alpha of texel (3, 0), in the padding column, so it stays 0.
    EXPECT_EQ(data->Pixels[12 + 3], 0) << "padding stays zero";

    r.BeginFrame(false);
    // At scale 10 the 3 x 2 picture covers 30 x 20: (25, 15) is picture pixel (2, 1), which is
    // blue, and column 31 is outside.
    r.DrawWxImage(picture, 0, 0, 0, 0.0f, Plain, 1.0f, 10.0f, 10.0f, false, false);
    EXPECT_EQ(gl.WorldPixel(5, 5), Red);
    EXPECT_EQ(gl.WorldPixel(25, 15), Blue);
    EXPECT_EQ(gl.WorldPixel(31, 5), Black);

    auto image = Quarters(8, 4);
    r.UploadImage(image.get(), false);
    wxImage read;
    r.ReadTextureImage(image.get(), read);
    ASSERT_TRUE(read.IsOk());
    EXPECT_EQ(read.GetWidth(), 8);
    // Texel (7, 0) lies in the top-right quarter, which is green.
    EXPECT_EQ(read.GetGreen(7, 0), 255);

    image->ReleasePixels();
    // Downloading refills the released pixels from the texture; texel (7, 3) starts at byte (7 + 3
    // * 8) * 4 in the 8-wide buffer.
    r.DownloadTexture(image.get());
    ASSERT_NE(image->Pixels, nullptr);
    EXPECT_EQ(image->Pixels[(7 + 3 * 8) * 4], 255); // bottom-right quarter is white
    EXPECT_EQ(image->GLFormat, VoFormatBGRA);
}

TEST(RendererImages, DdsTextureTakesTheBaseSurface)
{
    VoGLTestCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    // A 4 x 4 uncompressed 32-bit DDS file.
    std::vector<uint8_t> file = {'D', 'D', 'S', ' '};
    // Appends a 32-bit value low byte first, e.g. 124 becomes 7C 00 00 00.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file.push_back(uint8_t(v >> (8 * i)));
    };
    u32(124);
    u32(0x100F);
    u32(4); // height
    u32(4); // width
    u32(16);
    u32(0);
    u32(0);
    for (int i = 0; i < 11; ++i)
        u32(0);
    u32(32);
    u32(0x41);
    u32(0);
    u32(32);
    u32(0x00FF0000);
    u32(0x0000FF00);
    u32(0x000000FF);
    u32(0xFF000000);
    u32(0x1000);
    for (int i = 0; i < 4; ++i)
        u32(0);
    // Sixteen texels for the 4 x 4 base surface, each four bytes.
    for (int i = 0; i < 16; ++i)
        file.insert(file.end(), {0, 0, 255, 255}); // BGRA red
    wxMemoryInputStream stream(file.data(), file.size());
    VoRenderImage image;
    image.ImageId = image.TextureOwnerId = 5;
    const int32_t name = r.LoadDDSTexture(&stream, &image, wxS("test.dds"));
    ASSERT_NE(name, -1);
    EXPECT_EQ(image.RenderID, name);
    EXPECT_EQ(image.Width, 4);
    EXPECT_EQ(image.BufferHeight, 4);
    EXPECT_EQ(image.RenderMode, 1);
    // One surface of 4 * 4 texels at 4 bytes each gives 64 bytes, and the texture is listed as an
    // image texture.
    EXPECT_EQ(image.DataSize, 64u);
    EXPECT_EQ(r.ImageTextures, (std::vector<int32_t>{name}));

    // A header cut short after two bytes makes the load fail with -1.
    std::vector<uint8_t> broken = {'D', 'D', 'S', ' ', 1, 2};
    wxMemoryInputStream bad(broken.data(), broken.size());
    VoRenderImage other;
    EXPECT_EQ(r.LoadDDSTexture(&bad, &other, wxS("bad.dds")), -1);
}
