#pragma once
// Builders for the image tests: TGA files, DDS files and resource packs made
// byte by byte, and pixel access on image data.

#include "render/CEOptimizedData.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;
using Bgra = std::array<int, 4>;

// The buffer pixel at (x, y) as blue, green, red, alpha.
Bgra PixelAt(const CEOptimizedData& data, int x, int y);
constexpr Bgra kFillPixel{0, 128, 128, 255};

struct TgaFile {
    uint8_t imageType = 2;
    uint8_t colourMapType = 0;
    uint16_t mapLength = 0;
    uint8_t mapEntryBits = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 24;
    uint8_t descriptor = 0;
    Bytes id;
    Bytes map;
    Bytes data;
    Bytes Build() const;
};

// The packed raw image-data record of the resource pack.
Bytes RawImageRecord(uint32_t width, uint32_t height, uint8_t renderMode, uint32_t bufferWidth,
                     uint32_t bufferHeight, uint32_t format, const Bytes& pixels);

// A resource pack holding the given (name, contents) entries.
Bytes ResourcePack(const std::vector<std::pair<std::string, Bytes>>& entries);

void PutU16(Bytes& out, uint16_t v);
void PutU32(Bytes& out, uint32_t v);

// A DDS file: the header fields the reader uses and the data after it.
struct DdsFile {
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t depth = 0;
    uint32_t mipMapCount = 0;
    uint32_t pfFlags = 0x41;
    uint32_t fourCC = 0;
    uint32_t rgbBitCount = 32;
    uint32_t caps2 = 0;
    Bytes data;
    Bytes Build() const;
};
constexpr uint32_t kFourCCDXT1 = 0x31545844;
constexpr uint32_t kFourCCDXT3 = 0x33545844;
constexpr uint32_t kFourCCDXT5 = 0x35545844;

// `count` bytes counting up from `start`.
Bytes Ramp(size_t count, uint8_t start = 0);
