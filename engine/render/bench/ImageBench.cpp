// Image decoding cost: TGA fast and general paths, run-length data, and DDS
// loading with the vertical flip (a figure printer, not a test).
#include "render/CEOptimizedData.h"
#include "render/VoDDSFile.h"
#include "render/VoTGA.h"
#include "testing/VoBench.h"

#include <wx/mstream.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the value as two bytes, low byte first: 2048 gives 0x00 then 0x08.
void Put16(Bytes& out, unsigned v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Builds the 18-byte header: three leading bytes, five zero bytes, a zero x and y origin, the same
// size for width and height, then depth and descriptor.
Bytes TgaHeader(uint8_t type, unsigned size, uint8_t depth, uint8_t descriptor)
{
    Bytes out = {0, 0, type, 0, 0, 0, 0, 0};
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, size);
    Put16(out, size);
    out.push_back(depth);
    out.push_back(descriptor);
    return out;
}

Bytes Tga(uint8_t type, unsigned size, uint8_t depth, uint8_t descriptor)
{
    Bytes out = TgaHeader(type, size, depth, descriptor);
    // Bytes per pixel: depth 24 gives 3 and depth 32 gives 4.
    const size_t bpp = depth / 8;
    if (type == 10) {
        // Packets of 16 equal pixels.
        for (size_t p = 0; p < size_t(size) * size / 16; ++p) {
            out.push_back(0x8F);
            for (size_t b = 0; b < bpp; ++b)
                out.push_back(uint8_t(p + b));
        }
        return out;
    }
    // Raw pixel data: 2000 x 2000 x 4 is 16,000,000 bytes.
    for (size_t i = 0; i < size_t(size) * size * bpp; ++i)
        out.push_back(uint8_t(i * 7));
    return out;
}

Bytes Dds(unsigned size, bool dxt5, unsigned mipmaps)
{
    Bytes out = {'D', 'D', 'S', ' '};
    Bytes header(124, 0);
    auto put = [&header](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, 124);
    put(8, size);
    put(12, size);
    // The count written is every level including the top one: 11 mipmaps gives 12.
    put(24, mipmaps + 1);
    put(76, dxt5 ? 0x4 : 0x41);
    put(80, dxt5 ? 0x35545844 : 0);
    put(84, dxt5 ? 0 : 32);
    out.insert(out.end(), header.begin(), header.end());
    size_t bytes = 0;
    for (unsigned s = size, i = 0; i <= mipmaps; ++i, s = std::max(s / 2, 1u))
        bytes += dxt5 ? size_t((s + 3) / 4) * ((s + 3) / 4) * 16 : size_t(s) * s * 4;
    for (size_t i = 0; i < bytes; ++i)
        out.push_back(uint8_t(i));
    return out;
}

void Report(const char* what, double ms, size_t outputBytes)
{
    // Pixel bytes in millions over seconds: 16 MB in 8 ms prints 2000 MB/s.
    std::printf("%-44s %8.2f ms  %8.1f MB/s of pixels\n", what, ms, outputBytes / 1e6 / (ms / 1e3));
}

}  // namespace

int main()
{
    struct TgaCase {
        const char* what;
        Bytes file;
    };
    const TgaCase tgas[] = {
        {"TGA 2048x2048 32-bit top-down (fast path)", Tga(2, 2048, 32, 0x28)},
        {"TGA 2000x2000 32-bit top-down (row copies)", Tga(2, 2000, 32, 0x28)},
        {"TGA 2048x2048 24-bit bottom-up", Tga(2, 2048, 24, 0)},
        {"TGA 2048x2048 24-bit run-length", Tga(10, 2048, 24, 0)},
    };
    for (const TgaCase& c : tgas) {
        CEOptimizedData data;
        double ms = VoMedianMs([&] { VoTGA::Decode(c.file.data(), c.file.size(), data, false); });
        // DataSize is read after the timed runs, so it is the size left by the last decode.
        Report(c.what, ms, data.DataSize);
    }

    struct DdsCase {
        const char* what;
        Bytes file;
    };
    const DdsCase ddss[] = {
        {"DDS 2048x2048 DXT5, full chain, flipped", Dds(2048, true, 11)},
        {"DDS 1024x1024 BGRA, full chain, flipped", Dds(1024, false, 10)},
    };
    for (const DdsCase& c : ddss) {
        // It stays 0 when every load fails, and that case then prints 0 MB/s.
        size_t bytes = 0;
        double ms = VoMedianMs([&] {
            // A new stream each run, since a load reads the stream it is given through to its end.
            wxMemoryInputStream in(c.file.data(), c.file.size());
            CDDSFile dds;
            if (dds.load(in, wxS("bench.dds"), true))
                bytes = dds.get_size();
        });
        Report(c.what, ms, bytes);
    }
    return 0;
}
