// Batched image drawing: a frame drawn with images batched is the frame
// drawn image by image, whatever comes between the images.

#include "VoGLTestCanvas.h"

#include "render/CEOptimizedData.h"
#include "render/VoFont.h"
#include "render/VoLight.h"
#include "render/VoRenderImage.h"

#include <gtest/gtest.h>
#include <wx/colour.h>
#include <wx/image.h>

#include <GL/gl.h>

#include <cmath>
#include <functional>

namespace {

// Every canvas in this file opens at this size, and Frame and FirstDifference index the frame with
// the same numbers, so each frame compared is 320 * 240 * 3 = 230400 bytes.
constexpr int FrameWidth = 320;
constexpr int FrameHeight = 240;

// A 32 x 32 image (in a 32 x 32 buffer) whose pixels mix its seed with
// the position; every fifth pixel half transparent.
std::unique_ptr<VoRenderImage> Pattern(int seed, int size = 32)
{
    auto image = std::make_unique<VoRenderImage>();
    image->Width = image->BufferWidth = size;
    image->Height = image->BufferHeight = size;
    // Four bytes a pixel: the default size gives 32 * 32 * 4 = 4096 bytes, exactly what the loop
    // below writes.
    image->DataSize = uint32_t(size * size * 4);
    uint8_t* p = image->AllocatePixels(image->DataSize);
    for (int i = 0; i < size * size; ++i) {
        // Each channel moves by its own step per seed (80, 40, 20, wrapped to a byte by the cast),
        // so images of different seeds differ in every channel; pixel 0 of seed 1 holds bytes 80,
        // 40, 20, and a texture mix-up shows in the frame.
        p[i * 4 + 0] = uint8_t(i * 7 + seed * 80);
        p[i * 4 + 1] = uint8_t(i * 3 + seed * 40);
        p[i * 4 + 2] = uint8_t(i + seed * 20);
        // Pixels 0, 5, 10, ... get alpha 100 and the rest 255, so how a mode treats partial alpha
        // shows in the frame.
        p[i * 4 + 3] = (i % 5) ? 255 : 100;
    }
    image->GLFormat = VoFormatBGRA;
    // Both ids are 1 + seed, so the three Props images (seeds 0 to 2) and the seed 7 image of the
    // texture case get ids 1, 2, 3 and 8, none shared.
    image->ImageId = image->TextureOwnerId = 1 + seed;
    image->ComputeTexCoords(image.get());
    return image;
}

// What a scene draws with: three images with textures of their own.
struct Props {
    VoGLTestCanvas& Gl;
    // The canvas's own renderer, held by reference: Props must not outlive the canvas, and
    // DrawScene keeps both in one scope.
    VoOpenGLRender& R;
    std::vector<std::unique_ptr<VoRenderImage>> Images;
    VoFont Font;

    explicit Props(VoGLTestCanvas& gl) : Gl(gl), R(gl.Renderer)
    {
        for (int i = 0; i < 3; ++i) {
            Images.push_back(Pattern(i));
            // The upload gives the image its RenderID; the glyphs below and the bound-texture
            // checks of the state test read it, so uploading must come first.
            R.UploadImage(Images.back().get(), false);
        }
        Font.Height = 12;
        Font.Scale = 1.0f;
        // 'A' and 'B' draw from image 0's texture, with U1 0.5 and V1 1.0 as their far corner, so
        // text can sit inside a run of image 0 without a texture change.
        for (wxChar c : {wxChar('A'), wxChar('B')}) {
            VoFontChar* glyph = Font.Glyph(int32_t(c));
            glyph->Width = 10;
            glyph->Texture = Images[0]->RenderID;
            glyph->U1 = 0.5f;
            glyph->V1 = 1.0f;
        }
    }

    // Indexes without a range check; callers pass 0 to 2.
    VoRenderImage& Image(int i) { return *Images[size_t(i)]; }

    void Draw(int image, int x, int y, int8_t mode = 1, float rotation = 0.0f,
              const wxColour& colour = wxColour(255, 255, 255), float alpha = 1.0f,
              float scaleX = 1.0f, float scaleY = 1.0f, bool flipX = false, bool flipY = false,
              int z = 0)
    {
        // DrawImage takes depth right after x and y, while Draw takes it last; nullptr, false and
        // 0 are passed the same way on every call.
        R.DrawImage(&Image(image), nullptr, x, y, z, rotation, colour, alpha, scaleX, scaleY,
                    flipX, flipY, false, 0, mode);
    }

    // A run of images of one texture and mode along a row.
    void Row(int image, int y, int8_t mode = 1)
    {
        // Eight images 37 apart, from x -160 to -160 + 7 * 37 = 99, each turned 13 degrees more
        // than the one before (0 to 91), so one run holds quads at many angles.
        for (int i = 0; i < 8; ++i)
            Draw(image, -160 + i * 37, y, mode, float(i * 13));
    }
};

// The whole frame, RGB, bottom row first.
std::vector<uint8_t> Frame(VoOpenGLRender& r)
{
    std::vector<uint8_t> pixels(size_t(FrameWidth) * FrameHeight * 3);
    // No flush comes first: WaitingImagesAreDrawnBeforeTheFrameIsReadOrShown expects the read
    // itself to draw images still waiting in a batch.
    r.ReadPixels(pixels.data(), 0, 0, FrameWidth, FrameHeight);
    return pixels;
}

// Draws the scene on a fresh canvas, batched or image by image, and answers
// the frame.
std::vector<uint8_t> DrawScene(bool batched, const std::function<void(Props&)>& scene)
{
    // A fresh canvas for each call, so the batched and the image-by-image draws start from the
    // same GL and renderer state and nothing carries over between them.
    VoGLTestCanvas gl(FrameWidth, FrameHeight);
    // Set before Props uploads its images and before the frame begins, so the whole scene runs in
    // one mode.
    gl.Renderer.BatchSprites = batched;
    // Drawn counts pixels against this same colour (20, 40, 60).
    gl.Renderer.SetClearColor(wxColour(20, 40, 60));
    Props props(gl);
    gl.Renderer.BeginFrame(false);
    scene(props);
    return Frame(gl.Renderer);
}

// Where two frames first differ, as "column, row from the bottom".
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Walks the shorter length; the first differing byte i lies in pixel i / 3, e.g. byte 1000 is
    // pixel 333: column 333 % 320 = 13, row 333 / 320 = 1.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) {
            const size_t pixel = i / 3;
            return std::to_string(pixel % FrameWidth) + ", " + std::to_string(pixel / FrameWidth);
        }
    // "none" only when every byte matches and the sizes agree; one frame a prefix of the other
    // gives "sizes".
    return a.size() == b.size() ? "none" : "sizes";
}

// How many pixels differ from the clear colour: a scene that draws nothing
// would compare equal for nothing.
size_t Drawn(const std::vector<uint8_t>& frame)
{
    size_t n = 0;
    // i + 2 < size keeps the whole last triple in range; the comparison adds 1 for each pixel
    // where any channel differs from the clear colour.
    for (size_t i = 0; i + 2 < frame.size(); i += 3)
        n += frame[i] != 20 || frame[i + 1] != 40 || frame[i + 2] != 60;
    return n;
}

} // namespace

// Each case is drawn twice on fresh canvases; the image-by-image frame must hold over 1000 drawn
// pixels, and the two frames must match byte for byte.
TEST(RendererBatch, MixedScenesDrawTheSameFrameBatchedAndImageByImage)
{
    struct Case {
        const char* name;
        std::function<void(Props&)> scene;
    };
    const Case cases[] = {
        {"runs of one texture, then another",
         [](Props& p) {
             // Texture 0, 1, then 0 again: the texture changes twice, and the third row comes back
             // to the first texture.
             p.Row(0, -100);
             p.Row(1, -60);
             p.Row(0, -20);
         }},
        {"render modes, colours, alpha, flips, scales and depth mixed",
         [](Props& p) {
             // 24 images alternating between textures 0 and 1 on every draw, with modes 1 to 4,
             // red falling from 255 to 48, blue rising to 230, alpha from 0.4 to 0.975, depth -1,
             // 0 and 1, and scales and flips on their own cycles.
             for (int i = 0; i < 24; ++i)
                 p.Draw(i % 2, -150 + i * 12, -100 + (i % 5) * 30, int8_t(1 + i % 4),
                        float(i * 29), wxColour(uint8_t(255 - i * 9), 200, uint8_t(i * 10)),
                        0.4f + 0.025f * float(i), i % 3 == 0 ? 1.5f : 1.0f,
                        i % 4 == 0 ? 0.5f : 0.0f, i % 2 == 0, i % 3 == 1, (i % 3) - 1);
         }},
        {"forced render mode changed between images",
         [](Props& p) {
             // All three rows ask for mode 3 on one texture; only ForcedRenderMode changes, to 2
             // for the middle row and to 0 before the last.
             p.Row(0, -100, 3);
             p.R.ForcedRenderMode = 2;
             p.Row(0, -80, 3);
             p.R.ForcedRenderMode = 0;
             p.Row(0, -60, 3);
         }},
        {"fills, fades and lines between images of one texture",
         [](Props& p) {
             // Fills, a line and a screen fade overlap rows of one texture and mode, so the frames
             // match only when each lands in the same order relative to the rows around it.
             p.Row(0, -100);
             p.R.FillRect(-120, -90, 200, 40, wxColour(200, 10, 10), 0.5f);
             p.Row(0, -70);
             p.R.DrawLine(-150, -110, 150, 100, wxColour(0, 255, 0));
             p.Row(0, -30);
             p.R.FillScreen(wxColour(0, 0, 0), 0.3f);
             p.Row(0, 10);
         }},
        {"text drawn from the images' texture",
         [](Props& p) {
             // The glyphs share image 0's texture, so no texture change separates the text from
             // the rows before and after it.
             p.Row(0, -100);
             wxString text = wxS("ABAB");
             p.R.RenderText(&p.Font, -100, -90, 0, text, 0, 0, 0, 2, wxColour(255, 255, 0), 1.0f,
                            0);
             p.Row(0, -60);
         }},
        {"camera moved between images",
         [](Props& p) {
             p.Row(0, -100);
             // Rows after the move land shifted, while images already waiting from the first row
             // must keep the camera they were drawn with.
             p.R.SetCameraPosition(40.0, 25.0);
             p.Row(0, -60);
         }},
        {"a lit image among unlit ones",
         [](Props& p) {
             p.Row(0, -100);
             VoLight light;
             light.Enabled = 1;
             // A w of 1, which GL treats as a positional light.
             light.Position[3] = 1.0f;
             light.Diffuse[0] = 0.3f;
             p.R.SetLight(0, -50, 40, &light);
             p.Draw(0, -40, -60);
             p.Row(0, -20);
         }},
        {"texture filled again, deleted and made anew after its images",
         [](Props& p) {
             p.Row(1, -100);
             VoRenderImage& image = p.Image(1);
             // Overwrites all DataSize bytes (4096) with 255, so the rows before the reupload must
             // show the old pixels and the rows after it the new ones.
             std::fill(image.Pixels, image.Pixels + image.DataSize, uint8_t(255));
             p.R.ReuploadImage(&image, false);
             p.Row(1, -60);
             // After the delete only image 0 is drawn, and then a texture uploaded anew.
             p.R.DeleteTexture(&image);
             p.Row(0, -20);
             // Seed 7 gives ids 8, apart from the Props images; fresh lives to the end of the
             // lambda, past its draw.
             auto fresh = Pattern(7);
             p.R.UploadImage(fresh.get(), false);
             p.R.DrawImage(fresh.get(), nullptr, 0, 20, 0, 0.0f, wxColour(255, 255, 255), 1.0f,
                           1.0f, 1.0f, false, false, false, 0, 1);
             p.Row(0, 60);
         }},
        {"toolkit images, image data and centred images between images",
         [](Props& p) {
             p.Row(0, -100);
             // A 20 x 10 toolkit image filled with one colour, drawn turned 30 degrees between
             // rows of image 0.
             wxImage picture(20, 10);
             picture.SetRGB(wxRect(0, 0, 20, 10), 250, 120, 0);
             p.R.DrawWxImage(picture, -50, -80, 0, 30.0f, wxColour(255, 255, 255), 1.0f, 1.0f,
                             1.0f, false, false);
             p.Row(0, -60);
             // The unique_ptr owns the data that CreateImageData returns.
             std::unique_ptr<CEOptimizedData> data(p.R.CreateImageData(picture));
             p.R.DrawImageData(data.get(), 40, -40, 0);
             p.R.DrawImageCentred(&p.Image(0), -20, -20, 0);
             p.Row(0, 0);
         }},
        {"a long run after runs of one image (the vertex storage grows under the arrays)",
         [](Props& p) {
             // Three single images: mode 1, then mode 2, then texture 1, so the runs before the
             // long one hold one image each.
             p.Draw(0, -150, -110, 1);
             p.Draw(0, -120, -110, 2);
             p.Draw(1, -90, -110, 2);
             // 300 images of texture 2 in 12 rows of 25: x from -130 to 110, y from -80 to -80 +
             // 11 * 14 = 74.
             for (int i = 0; i < 300; ++i)
                 p.Draw(2, -130 + (i % 25) * 10, -80 + (i / 25) * 14, 1, float(i * 7));
             // A mode 3 image of another texture ends the long run.
             p.Draw(0, 100, 90, 3);
         }},
        {"one run across the view's edges: images inside, partly outside, on an edge and "
         "wholly outside",
         [](Props& p) {
             struct Place {
                 int x, y;
                 float rotation;
             };
             // The view runs from (-160, -120) to (160, 120).
             const Place edges[] = {{-175, -30, 20.0f}, {-160, 20, 0.0f},  {30, -135, 40.0f},
                                    {128, -60, 0.0f},   {140, 10, 60.0f},  {-90, 88, 0.0f},
                                    {-40, 100, 70.0f},  {250, 30, 80.0f}, {-100, -120, 0.0f}};
             // i % 30 == 17 holds ten times (17, 47, ..., 287); i / 30 runs 0 to 9 over nine
             // places, so the first place is used twice.
             for (int i = 0; i < 300; ++i) {
                 if (i % 30 == 17) {
                     const Place& edge = edges[size_t(i / 30) % std::size(edges)];
                     p.Draw(1, edge.x, edge.y, 1, edge.rotation);
                 } else {
                     // The other 290 images fill the grid of the previous case, all of image 1 in
                     // mode 1.
                     p.Draw(1, -130 + (i % 25) * 10, -80 + (i / 25) * 14, 1, float(i * 7));
                 }
             }
         }},
        {"images wholly outside the view among those inside, in other textures and modes, "
         "the last one outside",
         [](Props& p) {
             // Beyond the left, right, top and bottom faces and the far depth.
             const int beyond[][3] = {{-260, 0, 0},  {170, -20, 0}, {0, -170, 0},
                                      {-40, 125, 0}, {0, 0, 6100}};
             // 60 pairs: an inside image on a grid of 12 columns 25 apart by 5 rows 40 apart,
             // texture i % 3, modes 1 and 2 alternating.
             for (int i = 0; i < 60; ++i) {
                 p.Draw(i % 3, -150 + (i % 12) * 25, -100 + (i / 12) * 40, int8_t(1 + i % 2),
                        float(i * 11));
                 const int* place = beyond[size_t(i) % std::size(beyond)];
                 // The outside image always has the next texture, (i + 1) % 3, a mode cycling 1 to
                 // 4 every two pairs, and half alpha; for i = 59 the place is 59 % 5 = 4, the far
                 // depth, so the scene ends outside the view.
                 p.Draw((i + 1) % 3, place[0], place[1], int8_t(1 + (i / 2) % 4), 0.0f,
                        wxColour(255, uint8_t(i * 4), 0), 0.5f, 1.0f, 1.0f, false, false,
                        place[2]);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Batched first, each on its own canvas, so the order of the two calls does not matter.
        const std::vector<uint8_t> batched = DrawScene(true, c.scene);
        const std::vector<uint8_t> alone = DrawScene(false, c.scene);
        // Guards against a scene that draws nothing and would compare equal for nothing.
        EXPECT_GT(Drawn(alone), 1000u);
        EXPECT_EQ(FirstDifference(batched, alone), "none");
    }
}

TEST(RendererBatch, WaitingImagesAreDrawnBeforeTheFrameIsReadOrShown)
{
    VoGLTestCanvas gl(FrameWidth, FrameHeight);
    VoOpenGLRender& r = gl.Renderer;
    auto image = Pattern(0);
    r.UploadImage(image.get(), false);
    // Nothing flushes between the draw and the read below.
    r.BeginFrame(false);
    r.DrawImage(image.get(), nullptr, 0, 0, 0, 0.0f, wxColour(255, 255, 255), 1.0f, 1.0f, 1.0f,
                false, false, false, 0, 1);
    uint8_t pixel[3] = {};
    // A pixel near the frame's centre, inside the image drawn at world (0, 0).
    r.ReadPixels(pixel, FrameWidth / 2 + 1, FrameHeight / 2 - 2, 1, 1);
    EXPECT_NE(pixel[0] | pixel[1] | pixel[2], 0) << "the image is in the frame read back";

    // The buffer swap draws what waits, into the frame it shows: a frame
    // cleared after the swap stays empty.
    r.DrawImage(image.get(), nullptr, -100, -100, 0, 0.0f, wxColour(255, 255, 255), 1.0f, 1.0f,
                1.0f, false, false, false, 0, 1);
    // The swap comes before the clear: if it left the image waiting, the read below would draw it
    // into the cleared frame and the pixel would not be black.
    r.SwapBuffers();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // World y grows upward on screen as it falls: the image at (-100, -100) is read at column 61,
    // row 218 from the bottom, near the top left.
    r.ReadPixels(pixel, FrameWidth / 2 - 99, FrameHeight / 2 + 98, 1, 1);
    EXPECT_EQ(pixel[0] | pixel[1] | pixel[2], 0);
}

TEST(RendererBatch, LightIsPlacedInTheWorldWhateverWasDrawnBefore)
{
    VoGLTestCanvas gl(FrameWidth, FrameHeight);
    VoOpenGLRender& r = gl.Renderer;
    auto image = Pattern(0);
    r.UploadImage(image.get(), false);
    VoLight light;
    light.Enabled = 1;
    // The light's own x of 10 is added to where SetLight places it, giving 110 below.
    light.Position[0] = 10.0f;
    light.Position[3] = 1.0f;
    for (bool batched : {true, false}) {
        r.BatchSprites = batched;
        // Drawn far right, at depth 5 and twice the size; GL transforms a light position by the
        // model-view matrix current at glLight, so any transform this draw left there would move
        // the position read back.
        r.DrawImage(image.get(), nullptr, 500, 70, 5, 0.0f, wxColour(255, 255, 255), 1.0f, 2.0f,
                    2.0f, false, false, false, 0, 1);
        r.SetLight(100, 200, 300, &light);
        float position[4] = {};
        // GL returns the position in eye coordinates, so exact world values mean the model-view
        // was the identity at SetLight.
        glGetLightfv(GL_LIGHT0, GL_POSITION, position);
        EXPECT_FLOAT_EQ(position[0], 110.0f);
        EXPECT_FLOAT_EQ(position[1], 200.0f);
        EXPECT_FLOAT_EQ(position[2], 300.0f);
        // A last image in each pass, so the unbatched pass also starts right after an image drawn
        // with batching on.
        r.DrawImage(image.get(), nullptr, 0, 0, 0, 0.0f, wxColour(255, 255, 255), 1.0f, 1.0f,
                    1.0f, false, false, false, 0, 1);
    }
}

// GL code after a batch (display lists, calls made outside the renderer)
// finds the arrays off, and the texture, render mode, identity model-view
// matrix, current colour and texture coordinate of the last image, as
// drawing the images one by one in immediate mode would leave them. An
// image wholly outside the view yields no pixel: batched, it never reaches
// the driver, and it still leaves that state.
TEST(RendererBatch, EndedBatchLeavesNoArraysAndTheLastImagesState)
{
    struct Case {
        const char* name;
        // rowY places the row of image 0; (x0, y0) and (x1, y1) place the two images drawn after
        // it.
        int rowY, x0, y0, x1, y1;
        uint64_t batchedQuads; // of the ten drawn
    };
    // The view runs from (-160, -120) to (160, 120).
    const Case cases[] = {
        {"the last images inside the view", -100, 0, 0, 10, 10, 10},
        {"the last images right of and above the view", -100, 300, 0, 0, -400, 8},
        {"every image outside the view", 300, 300, 0, 0, -400, 0},
    };
    VoGLTestCanvas gl(FrameWidth, FrameHeight);
    // One canvas and one Props serve every case in both modes, so state from one pass carries into
    // the next; the flush at the start of each pass clears it.
    Props p(gl);
    const VoRenderImage& last = p.Image(1);
    for (const Case& c : cases) {
        for (bool batched : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (batched ? ", batched" : ", image by image"));
            p.R.BatchSprites = batched;
            p.R.FlushSprites();
            glMatrixMode(GL_MODELVIEW);
            // A translation left on the model-view; the identity checked at the end shows the
            // images' drawing replaced it, since any leftover would show in elements 12 to 14.
            glTranslatef(5.0f, 6.0f, 7.0f);
            // Counted after the flush, so only this pass's ten images count.
            const uint64_t quads = p.R.Sprites().QuadsDrawn();
            p.Row(0, c.rowY);
            p.Draw(0, c.x0, c.y0, 3, 0.0f, wxColour(10, 20, 30), 0.5f);
            p.Draw(1, c.x1, c.y1, 2, 45.0f, wxColour(204, 102, 51), 0.75f, 1.0f, 1.0f, true,
                   false);
            p.R.FlushSprites();
            // Image by image, all ten count; batched, only those not wholly outside the view: 10,
            // then the 8 of the row, then none.
            EXPECT_EQ(p.R.Sprites().QuadsDrawn() - quads, batched ? c.batchedQuads : 10u);
            EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
            EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
            GLint bound = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            EXPECT_EQ(bound, last.RenderID);
            EXPECT_EQ(p.R.LastBoundTexture(), last.RenderID);
            // Mode 2, asked by the last image; alpha test on and blending off are what the test
            // expects it to leave.
            EXPECT_EQ(p.R.CurrentRenderMode, 2);
            EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
            EXPECT_FALSE(glIsEnabled(GL_BLEND));
            float colour[4] = {}, coord[4] = {}, matrix[16] = {};
            glGetFloatv(GL_CURRENT_COLOR, colour);
            glGetFloatv(GL_CURRENT_TEXTURE_COORDS, coord);
            glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
            // The last colour (204, 102, 51) over 255: 0.8, 0.4, 0.2, with its alpha of 0.75.
            EXPECT_FLOAT_EQ(colour[0], 0.8f);
            EXPECT_FLOAT_EQ(colour[1], 0.4f);
            EXPECT_FLOAT_EQ(colour[2], 0.2f);
            EXPECT_FLOAT_EQ(colour[3], 0.75f);
            // The last corner, c3, of an image flipped across: (U1, V1).
            EXPECT_FLOAT_EQ(coord[0], last.U1);
            EXPECT_FLOAT_EQ(coord[1], last.V1);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(matrix[i], i % 5 == 0 ? 1.0f : 0.0f) << "element " << i;
        }
    }
}

// Images inside the view go on in one run across images of the run's
// texture and mode that lie outside it; one of another texture outside the
// view still sets its texture, so the run breaks there.
TEST(RendererBatch, RunsGoOnAcrossImagesOutsideTheView)
{
    VoGLTestCanvas gl(FrameWidth, FrameHeight);
    Props p(gl);
    struct Case {
        const char* name;
        int outsideImage;
        uint64_t drawCalls;
    };
    const Case cases[] = {
        {"the run's own texture outside", 0, 1},
        {"another texture outside", 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.R.FlushSprites();
        // Counters are taken before each case, since the renderer carries them across cases.
        const uint64_t quads = p.R.Sprites().QuadsDrawn(), calls = p.R.Sprites().DrawCalls();
        for (int i = 0; i < 10; ++i) {
            p.Draw(0, -150 + i * 30, -50);
            // y 200 lies below the view, which ends at 120, at the same x as the inside image
            // drawn before it.
            p.Draw(c.outsideImage, -150 + i * 30, 200);
        }
        p.R.FlushSprites();
        // Ten in both cases: the outside images are never counted as drawn.
        EXPECT_EQ(p.R.Sprites().QuadsDrawn() - quads, 10u);
        // Outside images of the run's texture leave one draw call for all ten quads; those of
        // texture 1 break the run after each inside image, giving ten.
        EXPECT_EQ(p.R.Sprites().DrawCalls() - calls, c.drawCalls);
    }
}

TEST(SpriteBatch, QuadsAreClassedAgainstTheViewVolume)
{
    using Clip = VoSpriteBatch::Clip;
    // The NaN case expects Unsure, not a side of the view.
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        double left, right; // the view's x interval; y runs from 120 to -120
        float x0, y0, x1, y1, z;
        Clip expected;
    };
    // Crossing an edge gives Outside and being wholly past one face gives Beyond; x from -192 to
    // -160 touches the left edge and stays Outside, and moving it half a pixel left, to -192.5 ..
    // -160.5, makes it Beyond.
    const Case cases[] = {
        {"inside", -160, 160, -100, -100, -68, -68, 0, Clip::Inside},
        {"on the left edge", -160, 160, -160, 0, -128, 32, 0, Clip::Unsure},
        {"half a pixel past the left edge", -160, 160, -160.5f, 0, -128, 32, 0, Clip::Outside},
        {"wholly right of the view", -160, 160, 200, 0, 232, 32, 0, Clip::Beyond},
        {"wholly above the view", -160, 160, 0, -200, 32, -121, 0, Clip::Beyond},
        {"one side below the bottom", -160, 160, 0, 90, 32, 121, 0, Clip::Outside},
        {"every corner outside, the view within", -160, 160, -200, -200, 200, 200, 0,
         Clip::Outside},
        {"corners left of and below the view, none beyond one face with the others", -160,
         160, -200, 100, -150, 200, 0, Clip::Outside},
        {"half a pixel wholly past the left edge", -160, 160, -192.5f, 0, -160.5f, 32, 0,
         Clip::Beyond},
        {"touching the left edge from outside", -160, 160, -192, 0, -160, 32, 0,
         Clip::Outside},
        {"on the far depth", -160, 160, 0, 0, 32, 32, 6000, Clip::Unsure},
        {"past the far depth", -160, 160, 0, 0, 32, 32, 6001, Clip::Beyond},
        {"past the near depth", -160, 160, 0, 0, 32, 32, -6001, Clip::Beyond},
        {"inside the near depth", -160, 160, 0, 0, 32, 32, -5999, Clip::Inside},
        {"a corner not a number", -160, 160, 0, 0, nan, 32, 0, Clip::Unsure},
        {"inside a view far from the origin", 99840, 100160, 99900, 0, 99932, 32, 0,
         Clip::Inside},
        {"on the edge of a view far from the origin", 99840, 100160, 100128, 0, 100160, 32, 0,
         Clip::Unsure},
        {"a view without width", 0, 0, 0, 0, 32, 32, 0, Clip::Unsure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoSpriteBatch batch;
        // The corners go round an upright rectangle: (x0, y0), (x1, y0), (x1, y1), (x0, y1).
        const float corners[4][2] = {{c.x0, c.y0}, {c.x1, c.y0}, {c.x1, c.y1}, {c.x0, c.y1}};
        EXPECT_EQ(batch.Classify(corners, c.z), Clip::Unsure) << "no view known yet";
        // Depth runs from -6000 to 6000, which the depth cases test: 6000 gives Unsure, 6001 and
        // -6001 give Beyond.
        batch.SetView(c.left, c.right, 120.0, -120.0, -6000.0, 6000.0);
        EXPECT_EQ(batch.Classify(corners, c.z), c.expected);
        // The same class is expected with the third argument true, since every case's corners form
        // an upright rectangle.
        EXPECT_EQ(batch.Classify(corners, c.z, true), c.expected) << "as an upright quad";
    }
}

// A turned quad's extreme corners may be any of the four.
TEST(SpriteBatch, TurnedQuadsAreClassedByAllTheirCorners)
{
    using Clip = VoSpriteBatch::Clip;
    struct Case {
        const char* name;
        float corners[4][2];
        Clip expected;
    };
    // The view runs from (-160, -120) to (160, 120).
    const Case cases[] = {
        {"a diamond inside", {{0, -20}, {20, 0}, {0, 20}, {-20, 0}}, Clip::Inside},
        {"a diamond whose side corners reach past the left and right edges",
         {{0, -20}, {200, 0}, {0, 20}, {-200, 0}}, Clip::Outside},
        {"a diamond whose top corner touches the top edge",
         {{0, -120}, {20, -100}, {0, -80}, {-20, -100}}, Clip::Unsure},
        {"a diamond wholly right of the view", {{200, -20}, {220, 0}, {200, 20}, {180, 0}},
         Clip::Beyond},
        {"a diamond wholly below the view", {{0, 130}, {20, 150}, {0, 170}, {-20, 150}},
         Clip::Beyond},
    };
    // One view serves every case here, set once before the loop.
    VoSpriteBatch batch;
    batch.SetView(-160.0, 160.0, 120.0, -120.0, -6000.0, 6000.0);
    // The corners are turned, so no pair of them fixes the extremes: a diamond reaching past both
    // side edges is Outside, since no one face has all four corners beyond it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(batch.Classify(c.corners, 0.0f), c.expected);
    }
}
