// The render image: construction, sizes, texture coordinates, the mask
// texture and the pixel builders.
#include "render/VoRenderImage.h"

#include "render/VoLevelServices.h"
#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"
#include "shell/VoMemory.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {


// True when the application started with the editor. Only then does BuildMask upload a mask, and
// only then does CopyImageData keep the pixels of images that are neither masks nor optimized.
bool InEditor()
{
    return wxGetApp().StartWithEditor != 0;
}

}  // namespace

VoRenderImage::VoRenderImage() = default;

// RenderID comes from the source's TextureId, or is -1 for a null source. The level's next id
// becomes ImageId, and a TextureOwnerId equal to it marks an image that owns its texture.
VoRenderImage::VoRenderImage(const CEOptimizedData* source)
{
    CopyImageData(source);
    RenderID = source ? source->TextureId : -1;
    VoRenderLevel* level = VoRenderLevelOfApp();
    ImageId = level->NextId++;
    TextureOwnerId = ImageId;
}

VoRenderImage::~VoRenderImage()
{
    // A level's images may outlive the application object (a level
    // destroyed while the application is deleted).
    auto* app = static_cast<VoApp*>(wxApp::GetInstance());
    // The texture is deleted only while the application object and its renderer still exist; the
    // models are released either way.
    if (VoOpenGLRender* renderer = app ? app->Renderer.get() : nullptr)
        renderer->DeleteTexture(this);
    ReleaseModel();
}

int32_t VoRenderImage::GetWidth() const
{
    return CoreModel || Scene ? 64 : Width;
}

int32_t VoRenderImage::GetHeight() const
{
    return CoreModel || Scene ? 64 : Height;
}

// A null source changes nothing. A new buffer size releases the old pixels so they are not reused
// at the wrong size.
void VoRenderImage::CopyImageData(const CEOptimizedData* source)
{
    if (!source)
        return;
    if (BufferWidth != source->BufferWidth || BufferHeight != source->BufferHeight) {
        ReleasePixels();
        BufferWidth = source->BufferWidth;
        BufferHeight = source->BufferHeight;
    }
    Width = source->Width;
    Height = source->Height;
    if (source->Pixels) {
        // The source's own byte count and format: data that are not
        // BGRA-sized (DDS data) are copied as they are, never read past.
        if (Pixels && DataSize != source->DataSize)
            ReleasePixels();
        DataSize = source->DataSize;
        GLFormat = source->GLFormat;
        // Pixels of matching size are overwritten in place. If allocation fails the copy is
        // skipped, while DataSize and GLFormat already hold the source's values.
        if (!Pixels)
            AllocatePixels(DataSize);
        if (Pixels)
            std::memcpy(Pixels, source->Pixels, DataSize);
    }
    ResetVertices();
    RenderMode = source->RenderMode;
    // MaskObject and Optimized are this image's own flags; the source's are not copied.
    if (!InEditor() && !MaskObject && !Optimized)
        ReleasePixels();
}

void VoRenderImage::ResetVertices()
{
    Bounds = VoBounds{0, 0, Width, Height};
}

void VoRenderImage::ComputeTexCoords(const VoRenderImage* atlas)
{
    // An image with its own texture maps only the part it uses, so 100x60 in a 128x64 buffer gives
    // U1 0.78125 and V1 0.9375.
    if (atlas == this) {
        U0 = 0.0f;
        V0 = 0.0f;
        U1 = float(Width) / float(BufferWidth);
        V1 = float(Height) / float(BufferHeight);
        return;
    }
    // A sub-image's offsets are divided by the atlas's buffer size, so StartPosX 256 and Width 128
    // in a 1024-wide atlas give U0 0.25 and U1 0.375.
    const float aw = float(atlas->BufferWidth);
    const float ah = float(atlas->BufferHeight);
    U0 = float(StartPosX) / aw;
    V0 = float(StartPosY) / ah;
    // Sizes from a descriptor or a record may sum past the integer range.
    U1 = float(double(StartPosX) + double(Width)) / aw;
    V1 = float(double(StartPosY) + double(Height)) / ah;
}

int32_t VoRenderImage::BuildMask()
{
    // Outside the editor or without pixels, nothing is uploaded and the current RenderID comes
    // back unchanged.
    if (!InEditor() || !Pixels)
        return RenderID;
    // The visible mask: green is 255 where the mask says so, else 0.
    uint8_t* own = Pixels;
    uint8_t* shown = static_cast<uint8_t*>(VoMalloc(DataSize ? DataSize : 1, __FILE__, __LINE__));
    if (!shown)
        return RenderID;
    std::memcpy(shown, own, DataSize);
    // Byte 1 of each 4-byte BGRA pixel is green: 255 stays, and 254 becomes 0.
    for (uint32_t i = 1; i < DataSize; i += 4)
        shown[i] = shown[i] == 255 ? 255 : 0;
    // Pixels points at the copy only during the upload, so the image keeps its own green values.
    Pixels = shown;
    RenderID = wxGetApp().Renderer->UploadImage(this, false);
    Pixels = own;
    VoFree(shown);
    return RenderID;
}

void VoRenderImage::SwapGreenAlpha()
{
    if (!Pixels)
        return;
    // Only whole 4-byte pixels are swapped; trailing bytes are left as they are.
    for (uint32_t i = 0; i + 3 < DataSize; i += 4)
        std::swap(Pixels[i + 1], Pixels[i + 3]);
}

int32_t VoRenderImage::SetPixels(int32_t width, int32_t height, const uint8_t* red, const uint8_t* green,
                                 const uint8_t* blue, const uint8_t* alpha)
{
    const int32_t bufferWidth = VoPowerOfTwo(width);
    const int32_t bufferHeight = VoPowerOfTwo(height);
    const uint64_t bytes = uint64_t(bufferWidth) * uint64_t(bufferHeight) * 4;
    // The input is checked before anything is released, so refused input keeps the old pixels and
    // returns RenderID unchanged.
    if (width < 0 || height < 0 || bytes > VoMaxPixelBytes || !red || !green || !blue || !alpha)
        return RenderID;
    ReleasePixels();
    Width = width;
    Height = height;
    BufferWidth = bufferWidth;
    BufferHeight = bufferHeight;
    // The mask flag keeps these pixels where CopyImageData would drop them outside the editor.
    MaskObject = true;
    GLFormat = VoFormatBGRA;
    DataSize = uint32_t(bytes);
    if (!AllocatePixels(DataSize))
        return RenderID;
    for (int32_t y = 0; y < bufferHeight; ++y) {
        for (int32_t x = 0; x < bufferWidth; ++x) {
            // Buffer rows are bufferWidth pixels long and plane rows width pixels long. With width
            // 3 and bufferWidth 4, pixel (1, 2) is byte 36 of the buffer and index 7 of the
            // planes.
            uint8_t* p = Pixels + (size_t(y) * bufferWidth + x) * 4;
            if (x < width && y < height) {
                size_t i = size_t(y) * width + x;
                p[0] = blue[i];
                p[1] = green[i];
                p[2] = red[i];
                p[3] = alpha[i];
            } else {
                std::memcpy(p, VoPaddingPixel, 4);
            }
        }
    }
    // Outside the editor nothing is uploaded here.
    return BuildMask();
}

void VoRenderImage::SetImageData(int32_t width, int32_t height, VoRenderImage* atlas, const uint8_t* rgb,
                                 const uint8_t* alpha)
{
    const int32_t bufferWidth = VoPowerOfTwo(width);
    const int32_t bufferHeight = VoPowerOfTwo(height);
    const uint64_t bytes = uint64_t(bufferWidth) * uint64_t(bufferHeight) * 4;
    if (width < 0 || height < 0 || bytes > VoMaxPixelBytes || !rgb)
        return;
    ReleasePixels();
    Width = width;
    Height = height;
    BufferWidth = bufferWidth;
    BufferHeight = bufferHeight;
    GLFormat = VoFormatBGRA;
    DataSize = uint32_t(bytes);
    if (!AllocatePixels(DataSize))
        return;
    for (int32_t y = 0; y < bufferHeight; ++y) {
        for (int32_t x = 0; x < bufferWidth; ++x) {
            uint8_t* p = Pixels + (size_t(y) * bufferWidth + x) * 4;
            if (x < width && y < height) {
                size_t i = size_t(y) * width + x;
                // Each (red, green, blue) triple is stored in reverse order, as BGRA.
                p[0] = rgb[i * 3 + 2];
                p[1] = rgb[i * 3 + 1];
                p[2] = rgb[i * 3];
                p[3] = alpha ? alpha[i] : 255;
            } else {
                std::memcpy(p, VoPaddingPixel, 4);
            }
        }
    }
    ResetVertices();
    VoOpenGLRender& renderer = *wxGetApp().Renderer;
    // A sub-image shares the atlas's texture and records the atlas as its owner; otherwise the
    // image's own pixels are uploaded.
    if (atlas && atlas != this) {
        ComputeTexCoords(atlas);
        TextureOwnerId = atlas->ImageId;
        TextureId = renderer.ShareTexture(this, atlas);
    } else {
        ComputeTexCoords(this);
        renderer.UploadImage(this, false);
    }
}
