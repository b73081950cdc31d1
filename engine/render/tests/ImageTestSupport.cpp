/*
 * Builds test inputs as little-endian bytes and reads pixels back from loaded image data. PutU16
 * and PutU32 append values low byte first, and every builder writes through them. TgaFile::Build
 * and DdsFile::Build produce files the loaders read from disk. RawImageRecord makes a record that
 * ResourcePack stores inside a zlib-compressed pack.
 */
#include "ImageTestSupport.h"

#include <zlib.h>

Bgra PixelAt(const CEOptimizedData& data, int x, int y)
{
    // Rows are BufferWidth pixels of 4 bytes, not Width, so padding at the end of a row is
    // skipped. For example, BufferWidth 4 and (0, 1) give offset 16. size_t(y) keeps the product
    // from overflowing int.
    const uint8_t* p = data.Pixels + (size_t(y) * data.BufferWidth + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void PutU16(Bytes& out, uint16_t v)
{
    // Low byte first: 0x1234 appends 0x34, then 0x12.
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void PutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

Bytes TgaFile::Build() const
{
    Bytes out;
    // The standard 18-byte TGA header: 1+1+1+2+2+1+2+2+2+2+1+1 bytes. The ID length comes from id,
    // so id must stay under 256 bytes.
    out.push_back(uint8_t(id.size()));
    out.push_back(colourMapType);
    out.push_back(imageType);
    // The colour map's first index, always 0.
    PutU16(out, 0);
    PutU16(out, mapLength);
    out.push_back(mapEntryBits);
    // The X and Y origin, always 0.
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, width);
    PutU16(out, height);
    out.push_back(depth);
    out.push_back(descriptor);
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), map.begin(), map.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes RawImageRecord(uint32_t width, uint32_t height, uint8_t renderMode, uint32_t bufferWidth,
                     uint32_t bufferHeight, uint32_t format, const Bytes& pixels)
{
    Bytes out;
    // Height comes before width, and bufferHeight before bufferWidth. The fixed part is 25 bytes,
    // followed by the byte count and then the pixels.
    PutU32(out, height);
    PutU32(out, width);
    out.push_back(renderMode);
    PutU32(out, bufferHeight);
    PutU32(out, bufferWidth);
    PutU32(out, format);
    PutU32(out, uint32_t(pixels.size()));
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

Bytes ResourcePack(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    Bytes index;
    Bytes data;
    for (const auto& [name, contents] : entries) {
        // compressBound gives the worst-case size, and compress then writes the real size back
        // into packedSize for the resize.
        uLongf packedSize = compressBound(contents.size());
        Bytes packed(packedSize);
        compress(packed.data(), &packedSize, contents.data(), contents.size());
        packed.resize(packedSize);
        // Each index entry is a u16 name length, the name, the unpacked size, and the entry's
        // offset measured from the start of the data region.
        PutU16(index, uint16_t(name.size()));
        index.insert(index.end(), name.begin(), name.end());
        PutU32(index, uint32_t(contents.size()));
        PutU32(index, uint32_t(data.size()));
        // In the data region, each entry is its packed size followed by the packed bytes.
        PutU32(data, uint32_t(packed.size()));
        data.insert(data.end(), packed.begin(), packed.end());
    }
    Bytes out;
    // The first word is where the data region starts, counted from the beginning of the file. One
    // entry named "a" makes an 11-byte index, so this word is 19.
    PutU32(out, uint32_t(8 + index.size()));
    PutU32(out, uint32_t(entries.size()));
    out.insert(out.end(), index.begin(), index.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes DdsFile::Build() const
{
    Bytes out = {'D', 'D', 'S', ' '};
    // The 124-byte DDS_HEADER. Any field not set below stays zero, including the pitch and the
    // colour masks at offsets 88 to 100.
    Bytes header(124, 0);
    auto put = [&header](size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[offset + i] = uint8_t(v >> (8 * i));
    };
    put(0, 124);
    put(4, 0x1007);
    put(8, height);
    put(12, width);
    put(20, depth);
    put(24, mipMapCount);
    put(72, 32);
    put(76, pfFlags);
    put(80, fourCC);
    put(84, rgbBitCount);
    put(104, 0x1000);
    put(108, caps2);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes Ramp(size_t count, uint8_t start)
{
    Bytes out(count);
    // Values wrap at 256: Ramp(3, 254) gives 254, 255, 0.
    for (size_t i = 0; i < count; ++i)
        out[i] = uint8_t(start + i);
    return out;
}
