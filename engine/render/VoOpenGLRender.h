#pragma once
// The single renderer: every drawing call and texture upload goes through it
// on the GUI thread, which owns the GL context. GL names are held as plain
// ints (-1 meaning none) so this header needs no GL or toolkit headers.

#include "render/VoScratchArray.h"
#include "render/VoSpriteBatch.h"
#include "shell/VoFrameRenderer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxColour;
class wxGLCanvas;
class wxGLContext;
class wxImage;
class wxInputStream;
class wxString;

class CEOptimizedData;
class VoEntity;
class VoFont;
class VoFontChar;
class VoRenderImage;
class VoRenderWindow;
struct VoLight;
struct Vo3dsDrawnNode;
class Vo3dsDrawPlan;

// What the renderer asks of the driver. The default reads the current GL
// context; tests replace parts of it to play a driver without a feature.
struct VoGLDriverQuery {
    std::function<std::string()> Extensions;       // GL_EXTENSIONS
    std::function<std::string()> WindowExtensions; // glXQueryExtensionsString
    std::function<std::string()> Version;          // GL_VERSION
    std::function<void*(const char*)> ProcAddress; // run-time entry points
};

class VoOpenGLRender : public VoFrameRenderer {
public:
    VoOpenGLRender();
    ~VoOpenGLRender() override;
    VoOpenGLRender(const VoOpenGLRender&) = delete;
    VoOpenGLRender& operator=(const VoOpenGLRender&) = delete;

    // --- Set-up, projection and frame --------------------------------------
    // Creates the GL context on the canvas (which must be shown), makes it
    // current and sets the start-up GL state; always true. width and height
    // are not used: the projection starts at 800 x 600 until the canvas's
    // first size event.
    bool Init(wxGLCanvas* canvas, int32_t width, int32_t height) override;
    // The canvas attribute list: double-buffered RGBA, 16-bit colour and
    // depth, four aux buffers and 16-bit accumulation when the display offers
    // them, else the same without aux and accumulation buffers. Zero-ended.
    static std::vector<int> CanvasAttributes();
    void TestSupportedExtensions();
    void Resize(int32_t width, int32_t height) override;
    void SetCameraPosition(double x, double y);
    void SetClearColor(const wxColour& colour);
    void BeginFrame(bool editor) override;
    void SwapBuffers() override;
    void SetRenderMode(int32_t mode);
    void ResetState(bool reset);
    void SetLight(int32_t x, int32_t y, int32_t z, const VoLight* light);
    static int32_t NextPowerOfTwo(int32_t n);
    void SetGamma(float gamma);
    // Deletes every texture and display list the renderer made; at exit.
    void Shutdown() override;

    // --- Textures --------------------------------------------------------
    int32_t UploadTexture(int32_t width, int32_t height, const void* pixels, uint32_t format,
                          uint32_t size, int32_t* error, bool linear, bool compress);
    int32_t UploadImage(VoRenderImage* image, bool linear);
    // UploadImage for an image without pixels whose picture is `rows`
    // (Width x Height pixels of blue, green, red, alpha, top row first):
    // the texture is what UploadImage makes of the image's buffer with the
    // picture in its top-left corner and the padding pixel elsewhere, and
    // no buffer of that size is made. Uncompressed textures only.
    int32_t UploadImageRows(VoRenderImage* image, const uint8_t* rows, bool linear);
    int32_t UploadTemporaryImage(VoRenderImage* image);
    // Makes the texture that the image uploaded from its pixels as it
    // loaded a temporary one, as UploadTemporaryImage would make from the
    // same pixels, without uploading them again; false (and nothing done)
    // when the image has no such texture of its own.
    bool KeepAsTemporary(VoRenderImage* image);
    int32_t UploadFontTexture(CEOptimizedData* data);
    int32_t ShareTexture(VoRenderImage* image, VoRenderImage* atlas);
    int32_t BindTexture(int32_t name);
    void SetTexture(int32_t name, bool linear);
    void DeleteTexture(VoRenderImage* image);
    void DeleteTemporaryTexture(VoRenderImage* image);
    void DeleteFontTexture(int32_t name);
    void DeleteAll() override;
    int32_t LoadDDSTexture(wxInputStream* stream, VoRenderImage* image, const wxString& name);
    void ReuploadImage(VoRenderImage* image, bool linear);
    // The last name bound through BindTexture; -1 when none is known.
    int32_t LastBoundTexture() const { return m_lastBound; }
    // The image batch, for its counts of what reached the driver.
    const VoSpriteBatch& Sprites() const { return m_sprites; }

    // --- Image drawing and 2D primitives ----------------------------------
    // Images are drawn in batches: consecutive images with the same texture
    // and render mode wait to be drawn together, and a change of texture or
    // mode between images draws them and goes on with the same vertex
    // arrays. Every other call that draws, reads the frame or changes GL
    // state ends the batch first; FlushSprites does it on its own (before GL
    // calls made outside the renderer).
    void FlushSprites();
    // Draws into the back buffer, which the next frame clears, what an
    // image drawn in `mode` takes (a small texture made as images' are,
    // a quad inside the view and one over all of it), leaving nothing
    // visible: the driver prepares what drawing in that mode needs at its
    // first draw, and this lets that happen while the start-up waits rather
    // than in the first frame shown.
    void PrepareImageDrawing(int32_t mode);
    // The same for text in `font`: one of its glyphs is drawn clear, its
    // display list made as its first use would make it.
    void PrepareTextDrawing(VoFont* font);
    int32_t DrawImage(VoRenderImage* image, const float* matrix, int32_t x, int32_t y, int32_t z,
                      float rotation, const wxColour& colour, float alpha, float scaleX,
                      float scaleY, bool flipX, bool flipY, bool redraw, int32_t displayValue,
                      int8_t renderMode);
    void DrawImageCentred(VoRenderImage* image, int32_t x, int32_t y, int32_t z);
    void DrawImageData(CEOptimizedData* data, int32_t x, int32_t y, int32_t z);
    void DrawWxImage(const wxImage& image, int32_t x, int32_t y, int32_t z, float rotation,
                     const wxColour& colour, float alpha, float scaleX, float scaleY, bool flipX,
                     bool flipY);
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const wxColour& colour);
    void DrawScreenLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const wxColour& colour);
    void FillRect(int32_t x, int32_t y, int32_t width, int32_t height, const wxColour& colour,
                  float alpha);
    void FillScreen(const wxColour& colour, float alpha);
    void DrawMovieBars(float alpha, int32_t barHeight);
    void DrawGrid();

    // --- 3D models ---------------------------------------------------------
    int32_t Render3DImage(VoEntity* entity, int32_t x, int32_t y, int32_t z, float rotation,
                          const wxColour& colour, float alpha, float scaleX, float scaleY,
                          bool flipX, bool flipY, bool redraw, int32_t displayValue);
    void SetPerspective(double fov, double aspect, double zNear, double zFar);
    // A 3DS scene through its camera "Camera_X"; uses only the entity.
    int32_t Render3dsScene(VoEntity* entity, int32_t x, int32_t y, int32_t z, float rotation,
                           const wxColour& colour, float alpha, float scaleX, float scaleY,
                           bool flipX, bool flipY, bool redraw, int32_t displayValue);
    // Draws a node's mesh from its display list (compiled on first use).
    void Compile3dsMesh(const Vo3dsDrawnNode& drawn, const Vo3dsDrawPlan& plan);

    // --- Bitmap-font text ----------------------------------------------------
    int32_t RenderText(VoFont* font, int32_t x, int32_t y, int32_t z, wxString& text,
                       int32_t firstLine, int32_t width, int32_t height, int32_t spacing,
                       const wxColour& colour, float alpha, int32_t alignment);
    int32_t WrapText(VoFont* font, wxString& text, int32_t firstLine, int32_t width,
                     int32_t height, int32_t spacing, int32_t alignment);
    int32_t GetTextWidth(VoFont* font, const wxString& text, float scale, int32_t spacing);
    int32_t CompileGlyph(VoFontChar* glyph, int32_t x, int32_t y, int32_t z, int32_t height,
                         float scale, const wxColour& colour, float alpha);

    // --- Read-back -----------------------------------------------------------
    // Reads width x height RGB pixels, bottom row first, rows packed.
    void ReadPixels(void* buffer, int32_t x, int32_t y, int32_t width, int32_t height);
    // The alpha bytes of the image's rectangle (Width x Height, top row
    // first), to be released with VoFree; null without a texture.
    uint8_t* ReadTextureAlpha(VoRenderImage* image);
    void ReadTextureImage(VoRenderImage* image, wxImage& out);
    void DownloadTexture(VoRenderImage* image);
    CEOptimizedData* CreateImageData(const wxImage& image);

    // --- Display lists and matrices --------------------------------------
    void BeginList(int32_t list);
    void EndList();
    void CallList(int32_t list);
    void DeleteList(int32_t list);
    // a = a x b, through the GL matrix stack.
    void MultiplyMatrices(float* a, const float* b);

    // Replaces the driver query (tests); the defaults read the current context.
    void SetDriverQuery(const VoGLDriverQuery& query);

    // --- State ----------------------------------------------------------------
    int32_t GridStepX = 24;
    int32_t GridStepY = 24;
    bool GridVisible = false;
    bool SnapToGrid = false;
    int32_t PrimitiveCount = 0;
    // The render canvas (a VoRenderWindow in the program); not owned.
    wxGLCanvas* Canvas = nullptr;
    std::vector<int32_t> ImageTextures;
    std::vector<int32_t> DisplayLists;
    std::vector<int32_t> FontTextures;
    std::vector<int32_t> TemporaryTextures;
    int32_t ViewportWidth = 800;
    int32_t ViewportHeight = 600;
    double ViewLeft = 0.0;
    double ViewRight = 800.0;
    double ViewBottom = 600.0;
    double ViewTop = 0.0;
    double CameraX = 0.0;
    double CameraY = 0.0;
    int32_t ForcedRenderMode = 0;
    int32_t CurrentRenderMode = 0;
    bool HasSwapControl = false;
    bool HasTextureCompression = false;
    bool HasS3TC = false;
    // False draws every image on its own, as it comes (a reference for
    // the batched frame).
    bool BatchSprites = true;
    VoScratchArray Positions{12};
    VoScratchArray Normals{12};
    VoScratchArray TexCoords{8};
    VoScratchArray Faces{12};

    // Gamma ramps: red, green and blue tables of 256 entries each.
    uint16_t SavedGammaRamp[3][256] = {};
    uint16_t GammaRamp[3][256] = {};

private:
    void ApplyProjection();
    void DeleteTextureName(int32_t name);
    void FillTexture(int32_t width, int32_t height, const void* pixels, uint32_t format,
                     uint32_t size, int32_t* error, bool linear, bool compress);
    // The text server's right-to-left flag (alignment of text).
    static bool TextRightToLeft();
    void UploadCompressed(int32_t width, int32_t height, const void* pixels, uint32_t format,
                          uint32_t size, int32_t* error);
    void DrawQuad(int32_t texture, int32_t w, int32_t h, int32_t x, int32_t y, int32_t z,
                  float rotation, float scaleX, float scaleY, const float uv[4][2],
                  const wxColour& colour, float alpha, int32_t mode);
    void LightsOff();
    // The GL side of BindTexture and SetRenderMode, for the batch: the
    // caller has drawn what waits under the old state.
    void BindName(int32_t name);
    void ApplyRenderMode(int32_t mode);

    VoSpriteBatch m_sprites;
    // SetLight turned lighting on for the next image, which is drawn alone.
    bool m_lightSet = false;
    // Lighting and light 0 are known to be off: set when LightsOff turns
    // them off, cleared by SetLight and whenever the batch ends (other GL
    // code may follow).
    bool m_lightingOff = false;
    std::unique_ptr<wxGLContext> m_context;
    VoGLDriverQuery m_query;
    int32_t m_lastBound = -1;
    // Run-time entry points; null until the extension test finds them.
    void* m_swapIntervalExt = nullptr;  // glXSwapIntervalEXT
    void* m_swapIntervalMesa = nullptr; // glXSwapIntervalMESA
    void* m_compressedTexImage2D = nullptr;
};

// Makes every application object made from now on own a renderer
// (`VoApp::Renderer`).
void VoRegisterRenderer();
