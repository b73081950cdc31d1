// Render images: upload, sharing and deletion of their textures, drawing
// them as quads, and reading their textures back.

#include "render/VoOpenGLRender.h"

#include "render/CEOptimizedData.h"
#include "render/VoDDSFile.h"
#include "render/VoDDSTexture.h"
#include "render/VoLight.h"
#include "render/VoRenderImage.h"
#include "shell/VoMemory.h"

#include <wx/colour.h>
#include <wx/image.h>

#include <GL/gl.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <cmath>
#include <cstring>
#include <vector>

namespace {


bool OwnsTexture(const VoRenderImage* image)
{
    return image && image->ImageId == image->TextureOwnerId && image->RenderID != -1;
}

// A loading screen's image is loaded from its file and names no owner: its
// temporary texture is its own all the same. A sub-image names its atlas.
bool OwnsTemporaryTexture(const VoRenderImage* image)
{
    return OwnsTexture(image) || (image && image->TextureOwnerId == -1 && image->RenderID != -1);
}

// Texture coordinates of the four corners for the flips.
void FlippedCoords(float u0, float v0, float u1, float v1, bool flipX, bool flipY,
                   float uv[4][2])
{
    if (flipX)
        std::swap(u0, u1);
    if (flipY)
        std::swap(v0, v1);
    const float coords[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    std::memcpy(uv, coords, sizeof(coords));
}

// Size of level 0 of the bound texture.
void BoundTextureSize(GLint& width, GLint& height)
{
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
}

} // namespace

int32_t VoOpenGLRender::UploadImage(VoRenderImage* image, bool linear)
{
    glGetError();
    int32_t error = 0;
    image->RenderID = UploadTexture(image->BufferWidth, image->BufferHeight, image->Pixels,
                                    image->GLFormat, image->DataSize, &error, linear,
                                    image->Compressed);
    ImageTextures.push_back(image->RenderID);
    return image->RenderID;
}

int32_t VoOpenGLRender::UploadImageRows(VoRenderImage* image, const uint8_t* rows, bool linear)
{
    glGetError();
    int32_t error = 0;
    const int32_t width = image->Width;
    const int32_t height = image->Height;
    const int32_t bufferWidth = image->BufferWidth;
    const int32_t bufferHeight = image->BufferHeight;
    FlushSprites();
    GLuint name = 0;
    glGenTextures(1, &name);
    BindTexture(static_cast<int32_t>(name));
    // The texture's storage, then the picture straight from the rows, then
    // the padding in bands of rows from one small buffer.
    FillTexture(bufferWidth, bufferHeight, nullptr, VoFormatBGRA, image->DataSize, &error, linear, false);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows);
    constexpr size_t BandBytes = size_t(64) << 10;
    const int32_t bandRows = std::max<int32_t>(1, int32_t(BandBytes / (size_t(bufferWidth) * 4)));
    if (width < bufferWidth || height < bufferHeight) {
        // Written once with the padding pixel, not cleared before.
        const size_t bandBytes = size_t(bufferWidth) * size_t(bandRows) * 4;
        const std::unique_ptr<uint8_t[]> band(new uint8_t[bandBytes]);
        for (size_t at = 0; at < bandBytes; at += 4)
            std::memcpy(&band[at], VoPaddingPixel, 4);
        for (int32_t y = 0; width < bufferWidth && y < height; y += bandRows)
            glTexSubImage2D(GL_TEXTURE_2D, 0, width, y, bufferWidth - width, std::min(bandRows, height - y),
                            GL_BGRA, GL_UNSIGNED_BYTE, band.get());
        for (int32_t y = height; y < bufferHeight; y += bandRows)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, bufferWidth, std::min(bandRows, bufferHeight - y), GL_BGRA,
                            GL_UNSIGNED_BYTE, band.get());
    }
    image->RenderID = static_cast<int32_t>(name);
    ImageTextures.push_back(image->RenderID);
    return image->RenderID;
}

int32_t VoOpenGLRender::UploadTemporaryImage(VoRenderImage* image)
{
    glGetError();
    int32_t error = 0;
    image->RenderID = UploadTexture(image->BufferWidth, image->BufferHeight, image->Pixels,
                                    image->GLFormat, image->DataSize, &error, false,
                                    image->Compressed);
    // Without pixels there is no texture, and nothing would ever take a
    // listed -1 off the list again.
    if (image->RenderID != -1)
        TemporaryTextures.push_back(image->RenderID);
    return image->RenderID;
}

bool VoOpenGLRender::KeepAsTemporary(VoRenderImage* image)
{
    // A mask's texture may show other pixels than its own (the editor's
    // visible mask), and without pixels there is nothing the texture is
    // known to hold.
    if (!image || image->RenderID == -1 || image->MaskObject || !image->Pixels)
        return false;
    if (!OwnsTemporaryTexture(image))
        return false;
    auto it = std::find(ImageTextures.rbegin(), ImageTextures.rend(), image->RenderID);
    if (it == ImageTextures.rend())
        return false;
    ImageTextures.erase(std::next(it).base());
    TemporaryTextures.push_back(image->RenderID);
    return true;
}

int32_t VoOpenGLRender::UploadFontTexture(CEOptimizedData* data)
{
    int32_t error = 0;
    const int32_t name = UploadTexture(data->BufferWidth, data->BufferHeight, data->Pixels,
                                       data->GLFormat, data->DataSize, &error, true, false);
    if (name != -1)
        FontTextures.push_back(name);
    return name;
}

int32_t VoOpenGLRender::ShareTexture(VoRenderImage* image, VoRenderImage* atlas)
{
    image->RenderID = atlas->RenderID;
    return image->RenderID;
}

void VoOpenGLRender::ReuploadImage(VoRenderImage* image, bool linear)
{
    if (image->RenderID == -1) {
        UploadImage(image, linear);
        return;
    }
    if (!image->Pixels)
        return;
    FlushSprites();
    int32_t error = 0;
    BindTexture(image->RenderID);
    FillTexture(image->BufferWidth, image->BufferHeight, image->Pixels, image->GLFormat,
                image->DataSize, &error, linear, image->Compressed);
    ImageTextures.push_back(image->RenderID);
}

void VoOpenGLRender::DeleteTexture(VoRenderImage* image)
{
    if (!OwnsTexture(image))
        return;
    auto it = std::find(ImageTextures.begin(), ImageTextures.end(), image->RenderID);
    if (it != ImageTextures.end()) {
        ImageTextures.erase(it);
        DeleteTextureName(image->RenderID);
    }
    image->RenderID = -1;
}

void VoOpenGLRender::DeleteTemporaryTexture(VoRenderImage* image)
{
    if (!OwnsTemporaryTexture(image))
        return;
    auto it = std::find(TemporaryTextures.begin(), TemporaryTextures.end(), image->RenderID);
    if (it != TemporaryTextures.end()) {
        TemporaryTextures.erase(it);
        DeleteTextureName(image->RenderID);
    }
    image->RenderID = -1;
}

int32_t VoOpenGLRender::LoadDDSTexture(wxInputStream* stream, VoRenderImage* image,
                                       const wxString& name)
{
    CDDSFile dds;
    if (!stream || !dds.load(*stream, name, true) || dds.get_num_images() == 0)
        return image->RenderID;
    const CTexture& base = dds[0];
    const uint32_t size = base.get_size();
    image->DataSize = size;
    image->GLFormat = dds.get_format();
    uint8_t* pixels = image->AllocatePixels(size);
    std::memcpy(pixels, static_cast<const uint8_t*>(base), size);
    image->RenderMode = 1;
    image->BufferHeight = image->Height = static_cast<int32_t>(base.get_height());
    image->BufferWidth = image->Width = static_cast<int32_t>(base.get_width());
    image->TextureId = -1;
    return UploadImage(image, false);
}

// --- Drawing ------------------------------------------------------------------

// Adds a w x h quad with the texture to the batch: its unrotated top-left
// corner at (x, y, z), turned about its centre (clockwise on screen for a
// positive angle), scaled from the top-left corner unless each scale is 0
// or 1. Another texture or mode draws the waiting run first and sets the
// new state; the batch goes on.
void VoOpenGLRender::DrawQuad(int32_t texture, int32_t w, int32_t h, int32_t x, int32_t y,
                              int32_t z, float rotation, float scaleX, float scaleY,
                              const float uv[4][2], const wxColour& colour, float alpha,
                              int32_t mode)
{
    float corners[4][2] = {{0.0f, 0.0f},
                           {static_cast<float>(w), 0.0f},
                           {static_cast<float>(w), static_cast<float>(h)},
                           {0.0f, static_cast<float>(h)}};
    if (rotation != 0.0f) {
        const float a = rotation * 0.01745329238474369f;
        const float s = std::sin(a), c = std::cos(a);
        const float cx = static_cast<float>(w) / 2.0f, cy = static_cast<float>(h) / 2.0f;
        for (auto& corner : corners) {
            const float dx = corner[0] - cx, dy = corner[1] - cy;
            corner[0] = dx * c - dy * s + cx;
            corner[1] = dx * s + dy * c + cy;
        }
    }
    auto neutral = [](float v) { return v == 0.0f || v == 1.0f; };
    if (neutral(scaleX) && neutral(scaleY))
        scaleX = scaleY = 1.0f;
    for (auto& corner : corners) {
        corner[0] = corner[0] * scaleX + static_cast<float>(x);
        corner[1] = corner[1] * scaleY + static_cast<float>(y);
    }
    const VoSpriteBatch::Clip clip =
        m_sprites.Classify(corners, static_cast<float>(z), rotation == 0.0f);
    // A quad that yields no pixel is not drawn while batching; the state
    // it asks for is set all the same, and the waiting run goes on across
    // it when that state is the run's.
    const bool skip = BatchSprites && clip == VoSpriteBatch::Clip::Beyond;
    if (texture != m_lastBound || mode != CurrentRenderMode || (!skip && !m_sprites.Joins(clip))) {
        m_sprites.DrawRun();
        if (texture != m_lastBound)
            BindName(texture);
        if (mode != CurrentRenderMode)
            ApplyRenderMode(mode);
    }

    const float r = colour.Red() / 255.0f, g = colour.Green() / 255.0f, b = colour.Blue() / 255.0f;
    if (skip) {
        m_sprites.SkipQuad({corners[3][0], corners[3][1], static_cast<float>(z), uv[3][0],
                            uv[3][1], r, g, b, alpha});
        return;
    }
    VoSpriteBatch::Vertex* quad = m_sprites.AddQuad(clip);
    for (int i = 0; i < 4; ++i)
        quad[i] = {corners[i][0], corners[i][1], static_cast<float>(z), uv[i][0], uv[i][1], r, g,
                   b, alpha};
    if (!BatchSprites)
        FlushSprites();
}

void VoOpenGLRender::FlushSprites()
{
    m_sprites.End();
    // GL code may follow that turns lighting on.
    m_lightingOff = false;
}

void VoOpenGLRender::PrepareImageDrawing(int32_t mode)
{
    // Clear pixels: in every render mode they leave the buffer as it was.
    static const uint8_t pixels[4 * 4 * 4] = {};
    int32_t error = 0;
    const int32_t texture =
        UploadTexture(4, 4, pixels, VoFormatBGRA, sizeof pixels, &error, false, false);
    if (texture == -1)
        return;
    if (ForcedRenderMode != 0)
        mode = ForcedRenderMode;
    const float uv[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    const wxColour white(255, 255, 255);
    const int32_t left = static_cast<int32_t>(ViewLeft), top = static_cast<int32_t>(ViewTop);
    DrawQuad(texture, 4, 4, left + 8, top + 8, 0, 0.0f, 1.0f, 1.0f, uv, white, 1.0f, mode);
    FlushSprites();
    DrawQuad(texture, ViewportWidth, ViewportHeight, left, top, 0, 0.0f, 1.0f, 1.0f, uv, white,
             1.0f, mode);
    DeleteTextureName(texture);
    // The driver draws while the caller goes on.
    glFlush();
}

int32_t VoOpenGLRender::DrawImage(VoRenderImage* image, const float* /*matrix*/, int32_t x,
                                  int32_t y, int32_t z, float rotation, const wxColour& colour,
                                  float alpha, float scaleX, float scaleY, bool flipX, bool flipY,
                                  bool /*redraw*/, int32_t displayValue, int8_t renderMode)
{
    PrimitiveCount = 1;
    if (image->RenderID == -1) {
        LightsOff();
        return displayValue;
    }
    glGetError();
    float uv[4][2];
    FlippedCoords(image->U0, image->V0, image->U1, image->V1, flipX, flipY, uv);
    DrawQuad(image->RenderID, image->Width, image->Height, x, y, z, rotation, scaleX, scaleY,
             uv, colour, alpha, ForcedRenderMode != 0 ? ForcedRenderMode : renderMode);
    // A light set for this image lights it alone.
    if (m_lightSet)
        FlushSprites();
    LightsOff();
    return -2;
}

// A quad of the image's size, drawn white: the quad's centre lies half the
// image's size right of and below (x, y).
void VoOpenGLRender::DrawImageCentred(VoRenderImage* image, int32_t x, int32_t y, int32_t z)
{
    if (image->RenderID == -1)
        return;
    float uv[4][2];
    FlippedCoords(image->U0, image->V0, image->U1, image->V1, false, false, uv);
    DrawQuad(image->RenderID, image->Width, image->Height, x, y, z, 0.0f, 1.0f, 1.0f, uv,
             wxColour(255, 255, 255), 1.0f,
             ForcedRenderMode != 0 ? ForcedRenderMode : image->RenderMode);
}

// Draws image data through a texture that lives only for this call.
void VoOpenGLRender::DrawImageData(CEOptimizedData* data, int32_t x, int32_t y, int32_t z)
{
    int32_t error = 0;
    const int32_t texture = UploadTexture(data->BufferWidth, data->BufferHeight, data->Pixels,
                                          data->GLFormat, data->DataSize, &error, false, false);
    if (texture == -1)
        return;
    float uv[4][2];
    FlippedCoords(0.0f, 0.0f, float(data->Width) / float(std::max(data->BufferWidth, 1)),
                  float(data->Height) / float(std::max(data->BufferHeight, 1)), false, false, uv);
    DrawQuad(texture, data->Width, data->Height, x, y, z, 0.0f, 1.0f, 1.0f, uv,
             wxColour(255, 255, 255), 1.0f, data->RenderMode);
    DeleteTextureName(texture);
}

void VoOpenGLRender::DrawWxImage(const wxImage& image, int32_t x, int32_t y, int32_t z,
                                 float rotation, const wxColour& colour, float alpha,
                                 float scaleX, float scaleY, bool flipX, bool flipY)
{
    std::unique_ptr<CEOptimizedData> data(CreateImageData(image));
    if (!data)
        return;
    int32_t error = 0;
    const int32_t texture = UploadTexture(data->BufferWidth, data->BufferHeight, data->Pixels,
                                          data->GLFormat, data->DataSize, &error, false, false);
    if (texture == -1)
        return;
    float uv[4][2];
    FlippedCoords(0.0f, 0.0f, float(data->Width) / float(data->BufferWidth),
                  float(data->Height) / float(data->BufferHeight), flipX, flipY, uv);
    DrawQuad(texture, data->Width, data->Height, x, y, z, rotation, scaleX, scaleY, uv, colour,
             alpha, ForcedRenderMode != 0 ? ForcedRenderMode : 1);
    DeleteTextureName(texture);
}

void VoOpenGLRender::SetLight(int32_t x, int32_t y, int32_t z, const VoLight* light)
{
    if (!light || light->Enabled == 0)
        return;
    FlushSprites();
    m_lightSet = true;
    // GL keeps a light's position in eye coordinates: place it in the world,
    // not relative to whatever was drawn last.
    glLoadIdentity();
    const float position[4] = {light->Position[0] + static_cast<float>(x),
                               light->Position[1] + static_cast<float>(y),
                               light->Position[2] + static_cast<float>(z), light->Position[3]};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, light->Ambient);
    glLightfv(GL_LIGHT0, GL_SPECULAR, light->Specular);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light->Diffuse);
    if (light->Type == 0) {
        glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, light->SpotDirection);
        glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, light->SpotCutoff);
        glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, light->SpotExponent);
        glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, light->ConstantAttenuation);
        glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, light->LinearAttenuation);
        glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, light->QuadraticAttenuation);
    }
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    m_lightingOff = false;
}

// The light of an image or model ends with it. Turning off what is off
// changes no GL state, so a batch goes on; while the batch lasts nothing
// else turns lighting on, so it is turned off once.
void VoOpenGLRender::LightsOff()
{
    if (!m_lightingOff) {
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHTING);
        m_lightingOff = true;
    }
    m_lightSet = false;
}

// --- Read-back ----------------------------------------------------------------

uint8_t* VoOpenGLRender::ReadTextureAlpha(VoRenderImage* image)
{
    if (!image || image->RenderID == -1)
        return nullptr;
    BindTexture(image->RenderID);
    GLint tw = 0, th = 0;
    BoundTextureSize(tw, th);
    const size_t texels = size_t(std::max(tw, 0)) * size_t(std::max(th, 0));
    const int32_t w = std::max(image->Width, 0), h = std::max(image->Height, 0);
    auto* work = static_cast<uint8_t*>(VO_MALLOC(std::max<size_t>(texels, 1)));
    auto* result = static_cast<uint8_t*>(VO_MALLOC(std::max<size_t>(size_t(w) * h, 1)));
    if (!work || !result) {
        // An image whose sizes ask for more memory than there is.
        VoFree(work);
        VoFree(result);
        return nullptr;
    }
    std::memset(result, 0, std::max<size_t>(size_t(w) * h, 1));
    if (texels > 0) {
        GLint alignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, work);
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        glGetError();
        // The image's rectangle, clipped to the texture.
        for (int32_t r = 0; r < h; ++r) {
            const int64_t row = int64_t(image->StartPosY) + r;
            if (row < 0 || row >= th)
                continue;
            for (int32_t c = 0; c < w; ++c) {
                const int64_t column = int64_t(image->StartPosX) + c;
                if (column >= 0 && column < tw)
                    result[size_t(r) * w + c] = work[size_t(row) * tw + column];
            }
        }
    }
    VoFree(work);
    return result;
}

void VoOpenGLRender::ReadTextureImage(VoRenderImage* image, wxImage& out)
{
    if (!image || image->RenderID == -1)
        return;
    BindTexture(image->RenderID);
    GLint tw = 0, th = 0;
    BoundTextureSize(tw, th);
    if (tw <= 0 || th <= 0)
        return;
    out.Create(tw, th, false);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out.GetData());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    if (tw != image->Width || th != image->Height) {
        const wxRect rect(image->StartPosX, image->StartPosY, image->Width, image->Height);
        if (wxRect(0, 0, tw, th).Contains(rect) && !rect.IsEmpty())
            out = out.GetSubImage(rect);
    }
}

void VoOpenGLRender::DownloadTexture(VoRenderImage* image)
{
    if (!image || image->RenderID == -1)
        return;
    BindTexture(image->RenderID);
    GLint tw = 0, th = 0;
    BoundTextureSize(tw, th);
    // A shared atlas texture is larger than the image's buffer: leave it.
    if (tw != image->BufferWidth || th != image->BufferHeight || tw <= 0 || th <= 0)
        return;
    const uint32_t size = uint32_t(tw) * uint32_t(th) * 4;
    uint8_t* pixels = image->AllocatePixels(size);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    image->DataSize = size;
    image->GLFormat = VoFormatBGRA;
}

CEOptimizedData* VoOpenGLRender::CreateImageData(const wxImage& image)
{
    if (!image.IsOk())
        return nullptr;
    auto* data = new CEOptimizedData();
    data->Width = image.GetWidth();
    data->Height = image.GetHeight();
    data->BufferWidth = NextPowerOfTwo(data->Width);
    data->BufferHeight = NextPowerOfTwo(data->Height);
    data->DataSize = uint32_t(data->BufferWidth) * uint32_t(data->BufferHeight) * 4;
    data->GLFormat = VoFormatBGRA;
    data->RenderMode = 2;
    uint8_t* out = data->AllocatePixels(data->DataSize);
    std::memset(out, 0, data->DataSize);
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    for (int32_t y = 0; y < data->Height; ++y) {
        for (int32_t x = 0; x < data->Width; ++x) {
            const size_t from = size_t(y) * data->Width + x;
            uint8_t* p = out + (size_t(y) * data->BufferWidth + x) * 4;
            p[0] = rgb[from * 3 + 2];
            p[1] = rgb[from * 3 + 1];
            p[2] = rgb[from * 3 + 0];
            p[3] = alpha ? alpha[from] : 255;
        }
    }
    return data;
}
