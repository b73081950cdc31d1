#pragma once
// Raw image data: a pixel buffer with its sizes, pixel format and default
// render mode. Uncompressed pixels are 4 bytes each (blue, green, red,
// alpha), rows BufferWidth * 4 bytes long, top row first; the image sits in
// the top-left Width x Height pixels of the buffer.

#include <cstdint>

// OpenGL pixel formats the image data carries.
enum : uint32_t {
    VoFormatBGRA = 0x80E1,
    VoFormatBGR = 0x80E0,
    VoFormatLuminance = 0x1909,
    VoFormatDXT1 = 0x83F1,
    VoFormatDXT3 = 0x83F2,
    VoFormatDXT5 = 0x83F3,
};

// The largest pixel buffer the engine builds from file data (8192 x 8192
// BGRA); bigger sizes in a file are treated as damage.
constexpr uint64_t VoMaxPixelBytes = uint64_t(256) << 20;

// What the buffer holds outside the image when the engine pads it: blue 0,
// green 128, red 128, alpha 255.
inline constexpr uint8_t VoPaddingPixel[4] = {0, 128, 128, 255};

// The smallest power of two that is at least n; 1 for n of 1 or less.
int32_t VoPowerOfTwo(int64_t n);

// Bytes a buffer of the given format and size needs; 0 for an unknown
// format.
uint64_t VoBufferBytes(uint32_t glFormat, uint64_t bufferWidth, uint64_t bufferHeight);

class CEOptimizedData {
public:
    CEOptimizedData() = default;
    CEOptimizedData(const CEOptimizedData&) = delete;
    CEOptimizedData& operator=(const CEOptimizedData&) = delete;
    virtual ~CEOptimizedData();

    // Frees the pixel buffer (if any) and sets it null.
    void ReleasePixels();
    // Frees the old buffer and allocates `size` bytes (at least one).
    uint8_t* AllocatePixels(uint32_t size);
    // True when the pixels fill the buffer that the sizes and format
    // describe, and the image lies inside the buffer. Data without pixels
    // pass.
    bool PixelsConsistent() const;

    int32_t BufferWidth = 0;
    int32_t BufferHeight = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    uint8_t RenderMode = 2;
    int32_t TextureId = -1;
    uint32_t DataSize = 0;
    uint32_t GLFormat = VoFormatBGRA;
    uint8_t* Pixels = nullptr;
};
