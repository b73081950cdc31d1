#pragma once
// The drawable image: image data with its texture, its place in an atlas,
// its bounds, its flags and, for 3D models, the model it holds. The level's
// image map owns every image; entities refer to them.

#include "shell/VoMemory.h"

#include <wx/string.h>

#include <cstdint>

class CalCoreModel;
struct Lib3dsFile;

// Raw image data: 4 bytes per pixel (blue, green, red, alpha), rows
// BufferWidth * 4 bytes long, top row first; the image sits in the top-left
// Width x Height pixels of the buffer.
class CEOptimizedData {
public:
    CEOptimizedData() = default;
    CEOptimizedData(const CEOptimizedData&) = delete;
    CEOptimizedData& operator=(const CEOptimizedData&) = delete;
    virtual ~CEOptimizedData()
    {
        if (Pixels)
            VoFree(Pixels);
        Pixels = nullptr;
    }

    int32_t BufferWidth = 0;
    int32_t BufferHeight = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    uint8_t RenderMode = 2;
    int32_t TextureId = -1;
    uint32_t DataSize = 0;
    uint32_t GLFormat = 0x80E1;
    uint8_t* Pixels = nullptr;
};

// The image rectangle.
struct VoImageBounds {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

class VoRenderImage : public CEOptimizedData {
public:
    VoRenderImage() = default;

    // 64 for 3D models, else the image's own size.
    int32_t GetWidth() const { return CoreModel || Scene ? 64 : Width; }
    int32_t GetHeight() const { return CoreModel || Scene ? 64 : Height; }

    void ResetVertices() { Bounds = VoImageBounds{0, 0, Width, Height}; }

    // Swaps green and alpha of every pixel of the whole buffer in place.
    void SwapGreenAlpha()
    {
        if (!Pixels)
            return;
        size_t count = size_t(BufferWidth) * size_t(BufferHeight);
        for (size_t i = 0; i < count; ++i) {
            uint8_t* p = Pixels + i * 4;
            uint8_t g = p[1];
            p[1] = p[3];
            p[3] = g;
        }
    }

    int32_t RenderID = -1;
    int32_t ImageId = -1;
    int32_t MaskId = -1;
    int32_t TextureOwnerId = -1;
    int32_t StartPosX = 0;
    int32_t StartPosY = 0;
    float U0 = 0.0f;
    float U1 = 0.0f;
    float V0 = 0.0f;
    float V1 = 0.0f;
    VoImageBounds Bounds;
    bool Optimized = false;
    bool MaskObject = false;
    bool Compressed = false;
    bool TileImage = false;
    wxString Name;
    CalCoreModel* CoreModel = nullptr;
    Lib3dsFile* Scene = nullptr;
    float ModelScale = 1.0f;
};
