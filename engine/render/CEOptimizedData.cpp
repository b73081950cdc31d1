/*
 * Helpers size pixel buffers by format, and CEOptimizedData owns its buffer through VoMalloc and
 * VoFree. PixelsConsistent checks its sizes against that buffer size.
 */
#include "render/CEOptimizedData.h"

#include "shell/VoMemory.h"

int32_t VoPowerOfTwo(int64_t n)
{
    int64_t p = 1;
    // Capped at 2^30: n of 600 gives 1024, and anything above 2^30 gives 2^30.
    while (p < n && p < (int64_t(1) << 30))
        p <<= 1;
    return static_cast<int32_t>(p);
}

uint64_t VoBufferBytes(uint32_t glFormat, uint64_t bufferWidth, uint64_t bufferHeight)
{
    switch (glFormat) {
    case VoFormatBGRA:
        return bufferWidth * bufferHeight * 4;
    case VoFormatBGR:
        return bufferWidth * bufferHeight * 3;
    case VoFormatLuminance:
        return bufferWidth * bufferHeight;
    case VoFormatDXT1:
        // DXT works in 4x4 blocks, rounded up: a 5x5 buffer is 2 * 2 blocks of 8 bytes, 32 bytes.
        return ((bufferWidth + 3) / 4) * ((bufferHeight + 3) / 4) * 8;
    case VoFormatDXT3:
    case VoFormatDXT5:
        return ((bufferWidth + 3) / 4) * ((bufferHeight + 3) / 4) * 16;
    default:
        return 0;
    }
}

CEOptimizedData::~CEOptimizedData()
{
    ReleasePixels();
}

void CEOptimizedData::ReleasePixels()
{
    if (Pixels)
        VoFree(Pixels);
    Pixels = nullptr;
}

uint8_t* CEOptimizedData::AllocatePixels(uint32_t size)
{
    ReleasePixels();
    // A size of 0 still allocates one byte, so Pixels is not null afterwards.
    Pixels = static_cast<uint8_t*>(VoMalloc(size ? size : 1, __FILE__, __LINE__));
    return Pixels;
}

bool CEOptimizedData::PixelsConsistent() const
{
    if (!Pixels)
        return true;
    if (BufferWidth <= 0 || BufferHeight <= 0 || Width < 0 || Height < 0 ||
        Width > BufferWidth || Height > BufferHeight)
        return false;
    uint64_t need = VoBufferBytes(GLFormat, uint64_t(BufferWidth), uint64_t(BufferHeight));
    // An unknown format needs 0 bytes and so fails the check.
    return need != 0 && DataSize >= need;
}
