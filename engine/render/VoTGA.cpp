// TGA files as the published Truevision format defines them (colour-mapped,
// true-colour and greyscale, plain or run-length encoded, 8 to 32 bits),
// and the packed raw image-data record of the resource pack.
#include "render/VoTGA.h"

#include "render/CEOptimizedData.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoDiskPath.h"
#include "shell/VoLoaderLog.h"
#include "shell/VoLog.h"
#include "shell/VoSafeFile.h"

#include <wx/image.h>
#include <wx/stream.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {


struct TgaHeader {
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
    uint8_t imageType = 0;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapEntryBits = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 0;
    uint8_t descriptor = 0;
};

struct MapEntry {
    uint8_t red = 0, green = 0, blue = 0;
};

// A five-bit field scaled to 0..255, rounded to nearest.
uint8_t Expand5(unsigned v)
{
    return static_cast<uint8_t>((v * 510 + 31) / 62);
}

// Why an image's data were not decoded. A file's image names the file;
// data without a name (decoded from memory) give the reason alone.
void Report(const wxString* name, const wxString& why)
{
    if (name)
        VO_LOG_REFUSED(wxS("Image"), *name, why);
    else
        VO_LOG(2, why);
}

// The raw record: Height, Width, RenderMode, BufferHeight, BufferWidth,
// GLFormat, DataSize, then DataSize pixel bytes.
void DecodeRaw(VoReader& r, CEOptimizedData& data, const wxString* name)
{
    uint32_t height = r.U32();
    uint32_t width = r.U32();
    uint8_t mode = r.U8();
    uint32_t bufferHeight = r.U32();
    uint32_t bufferWidth = r.U32();
    uint32_t format = r.U32();
    uint32_t size = r.U32();
    if (!r.Ok() || size > r.Remaining()) {
        Report(name, wxS("Packed image data are shorter than their header says"));
        return;
    }
    bool sane = width <= bufferWidth && height <= bufferHeight && bufferWidth <= INT32_MAX &&
                bufferHeight <= INT32_MAX;
    uint64_t need = VoBufferBytes(format, bufferWidth, bufferHeight);
    if (!sane || (size != 0 && (need == 0 || size < need))) {
        Report(name, wxString::Format(wxS("Packed image data do not match their size %ux%u (%u bytes)"),
                                      bufferWidth, bufferHeight, size));
        return;
    }
    data.Height = int32_t(height);
    data.Width = int32_t(width);
    data.RenderMode = mode;
    data.BufferHeight = int32_t(bufferHeight);
    data.BufferWidth = int32_t(bufferWidth);
    data.GLFormat = format;
    data.DataSize = size;
    data.ReleasePixels();
    if (size != 0 && data.AllocatePixels(size))
        r.Bytes(data.Pixels, size);
}

bool ReadHeader(VoReader& r, TgaHeader& h)
{
    h.idLength = r.U8();
    h.colourMapType = r.U8();
    h.imageType = r.U8();
    if (h.imageType < 1 || h.imageType > 11)
        return false;
    h.mapFirst = r.U16();
    h.mapLength = r.U16();
    h.mapEntryBits = r.U8();
    r.U16();  // x origin
    r.U16();  // y origin
    h.width = r.U16();
    h.height = r.U16();
    h.depth = r.U8();
    h.descriptor = r.U8();
    r.Skip(h.idLength);
    return r.Ok();
}

bool ReadColourMap(VoReader& r, const TgaHeader& h, std::vector<MapEntry>& map)
{
    size_t entryBytes = 1;
    if (h.mapEntryBits == 24)
        entryBytes = 3;
    else if (h.mapEntryBits == 32)
        entryBytes = 4;
    else if (h.mapEntryBits == 15 || h.mapEntryBits == 16)
        entryBytes = 2;
    if (!r.Need(size_t(h.mapLength) * entryBytes))
        return false;
    map.resize(h.mapLength);
    for (MapEntry& e : map) {
        const uint8_t* p = r.Cursor();
        if (entryBytes >= 3) {
            e.blue = p[0];
            e.green = p[1];
            e.red = p[2];
        } else if (entryBytes == 2) {
            unsigned v = p[0] | (p[1] << 8);
            e.red = Expand5((v >> 10) & 31);
            e.green = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
            e.blue = Expand5(v & 31);
        } else {
            e.red = p[0];
            e.green = p[0];
            e.blue = 0;
        }
        r.Skip(entryBytes);
    }
    return true;
}

// One file pixel value to blue, green, red, alpha.
void PutPixel(uint8_t* dst, const uint8_t* v, int depth, const std::vector<MapEntry>* map)
{
    switch (depth) {
    case 8:
        if (map) {
            MapEntry e = v[0] < map->size() ? (*map)[v[0]] : MapEntry{};
            dst[0] = e.blue;
            dst[1] = e.green;
            dst[2] = e.red;
        } else {
            dst[0] = dst[1] = dst[2] = v[0];
        }
        dst[3] = 255;
        break;
    case 15:
    case 16: {
        unsigned value = v[0] | (v[1] << 8);
        dst[0] = Expand5(value & 31);
        dst[1] = Expand5((value >> 5) & 31);
        dst[2] = Expand5((value >> 10) & 31);
        dst[3] = 255;
        break;
    }
    case 24:
        dst[0] = v[0];
        dst[1] = v[1];
        dst[2] = v[2];
        dst[3] = 255;
        break;
    default:
        std::memcpy(dst, v, 4);
        break;
    }
}

int BytesPerPixel(int depth)
{
    switch (depth) {
    case 8:
        return 1;
    case 15:
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

// `count` file pixels from `src` to blue, green, red, alpha at `dst`.
void ConvertPixels(uint8_t* dst, const uint8_t* src, size_t count, int depth, const std::vector<MapEntry>* map)
{
    switch (depth) {
    case 32:
        std::memcpy(dst, src, count * 4);
        return;
    case 24:
        for (uint8_t* const end = dst + count * 4; dst != end; dst += 4, src += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
        }
        return;
    default: {
        const int bpp = BytesPerPixel(depth);
        for (uint8_t* const end = dst + count * 4; dst != end; dst += 4, src += bpp)
            PutPixel(dst, src, depth, map);
        return;
    }
    }
}

// `count` copies of the pixel at `value`.
void RepeatPixel(uint8_t* dst, const uint8_t* value, size_t count, int depth, const std::vector<MapEntry>* map)
{
    uint8_t pixel[4];
    PutPixel(pixel, value, depth, map);
    for (uint8_t* const end = dst + count * 4; dst != end; dst += 4)
        std::memcpy(dst, pixel, 4);
}

// Where the next decoded pixel goes. File pixel k is row k / Width, column
// k % Width; rows run bottom-up unless the descriptor says top-down, each
// BufferWidth pixels apart in the buffer.
class PixelCursor {
public:
    PixelCursor(CEOptimizedData& data, const TgaHeader& h)
        : m_pixels(data.Pixels), m_rowBytes(size_t(data.BufferWidth) * 4), m_width(h.width), m_height(h.height),
          m_topDown((h.descriptor & 0x20) != 0), m_total(uint64_t(h.width) * h.height)
    {
        m_here = RowStart(0);
    }

    uint64_t Written() const { return m_written; }
    uint64_t Left() const { return m_total - m_written; }
    // Pixels that still fit the current row.
    size_t RowLeft() const { return m_width - m_column; }
    uint8_t* Here() const { return m_here; }
    // `count` pixels (at most RowLeft) were written at Here.
    void Advance(size_t count)
    {
        m_written += count;
        m_column += count;
        m_here += count * 4;
        if (m_column == m_width && m_written < m_total) {
            m_column = 0;
            m_here = RowStart(++m_fileRow);
        }
    }

private:
    uint8_t* RowStart(uint64_t fileRow) const
    {
        const uint64_t row = m_topDown ? fileRow : m_height - 1 - fileRow;
        return m_pixels + row * m_rowBytes;
    }

    uint8_t* m_pixels;
    size_t m_rowBytes;
    size_t m_width;
    uint64_t m_height;
    bool m_topDown;
    uint64_t m_total;
    uint64_t m_written = 0;
    size_t m_column = 0;
    uint64_t m_fileRow = 0;
    uint8_t* m_here = nullptr;
};

// Decodes `avail` bytes of pixel data into the image's part of the buffer,
// row by row. Run-length packets that cross a row end carry on in the next
// row. Answers how many pixels (in file order) were written.
uint64_t DecodePixels(const uint8_t* src, size_t avail, const TgaHeader& h, const std::vector<MapEntry>* map,
                      CEOptimizedData& data)
{
    const size_t bpp = size_t(BytesPerPixel(h.depth));
    if (bpp == 0 || uint64_t(h.width) * h.height == 0)
        return 0;
    PixelCursor out(data, h);
    size_t pos = 0;
    if (h.imageType < 9) {
        while (out.Left() > 0 && avail - pos >= bpp) {
            const size_t n = std::min(out.RowLeft(), (avail - pos) / bpp);
            ConvertPixels(out.Here(), src + pos, n, h.depth, map);
            pos += n * bpp;
            out.Advance(n);
        }
        return out.Written();
    }
    while (out.Left() > 0 && pos < avail) {
        const uint8_t packet = src[pos++];
        uint64_t count = std::min<uint64_t>((packet & 0x7F) + 1u, out.Left());
        if (packet & 0x80) {
            if (avail - pos < bpp)
                break;
            for (size_t n = 0; count > 0; count -= n) {
                n = size_t(std::min<uint64_t>(count, out.RowLeft()));
                RepeatPixel(out.Here(), src + pos, n, h.depth, map);
                out.Advance(n);
            }
            pos += bpp;
        } else {
            // A packet cut short by the data gives the pixels it holds.
            count = std::min<uint64_t>(count, (avail - pos) / bpp);
            for (size_t n = 0; count > 0; count -= n) {
                n = size_t(std::min<uint64_t>(count, out.RowLeft()));
                ConvertPixels(out.Here(), src + pos, n, h.depth, map);
                pos += n * bpp;
                out.Advance(n);
            }
        }
    }
    return out.Written();
}

// Writes the fill value into the buffer wherever the picture does not
// reach: right of every image row and below the image.
void FillOutsideImage(CEOptimizedData& data)
{
    const size_t rowBytes = size_t(data.BufferWidth) * 4;
    const size_t imageBytes = size_t(data.Width) * 4;
    auto fill = [](uint8_t* p, size_t bytes) {
        for (uint8_t* const end = p + bytes; p != end; p += 4)
            std::memcpy(p, VoPaddingPixel, 4);
    };
    if (imageBytes < rowBytes) {
        for (int32_t y = 0; y < data.Height; ++y)
            fill(data.Pixels + y * rowBytes + imageBytes, rowBytes - imageBytes);
    }
    if (data.Height < data.BufferHeight) {
        uint8_t* below = data.Pixels + size_t(data.Height) * rowBytes;
        fill(below, rowBytes);
        for (int32_t y = data.Height + 1; y < data.BufferHeight; ++y)
            std::memcpy(data.Pixels + y * rowBytes, below, rowBytes);
    }
}

// The image pixels that the data did not reach, from file pixel `written`
// on, keep the fill value.
void FillUnwritten(CEOptimizedData& data, const TgaHeader& h, uint64_t written)
{
    const uint64_t total = uint64_t(h.width) * h.height;
    if (written >= total)
        return;
    PixelCursor out(data, h);
    for (uint64_t k = 0; k < written;) {
        const size_t n = size_t(std::min<uint64_t>(out.RowLeft(), written - k));
        out.Advance(n);
        k += n;
    }
    while (out.Left() > 0) {
        const size_t n = out.RowLeft();
        RepeatPixel(out.Here(), VoPaddingPixel, n, 32, nullptr);
        out.Advance(n);
    }
}

// Whether `avail` bytes of pixel data can give the whole picture; checked
// before the buffer is allocated, so that a file costs no more memory and
// time than its bytes can fill. An uncompressed picture needs its pixels
// (depths the decoder does not know count whole bytes); a run-length one at
// least a repeat packet of 128 pixels for every 128 of them.
bool DataCoverPicture(const TgaHeader& h, size_t avail)
{
    const uint64_t pixels = uint64_t(h.width) * h.height;
    const uint64_t valueBytes = std::max(1, (h.depth + 7) / 8);
    const uint64_t need = h.imageType < 9 ? pixels * valueBytes : (pixels + 127) / 128 * (1 + valueBytes);
    return need <= avail;
}

// Returns the file's pixel depth, or 0 when nothing was decoded.
int DecodeTga(VoReader& r, CEOptimizedData& data, const wxString* name)
{
    // Too short a file and an unknown image type are refused without a
    // word unless the data came from a named file.
    if (r.Size() <= 20) {
        if (name)
            Report(name, wxString::Format(wxS("not a TGA image: %zu bytes are too few"), r.Size()));
        return 0;
    }
    TgaHeader h;
    if (!ReadHeader(r, h)) {
        if (h.imageType >= 1 && h.imageType <= 11)
            Report(name, wxS("TGA data end inside the header"));
        else if (name)
            Report(name, wxString::Format(wxS("not a TGA image: image type %i is not one of 1 to 11"),
                                          int(h.imageType)));
        return 0;
    }
    std::vector<MapEntry> map;
    if (h.colourMapType != 0 && !ReadColourMap(r, h, map)) {
        Report(name, wxS("TGA data end inside the colour map"));
        return 0;
    }
    int32_t bufferWidth = VoPowerOfTwo(h.width);
    int32_t bufferHeight = VoPowerOfTwo(h.height);
    uint64_t bytes = uint64_t(bufferWidth) * uint64_t(bufferHeight) * 4;
    if (bytes > VoMaxPixelBytes) {
        Report(name, wxString::Format(wxS("TGA image too large: %ix%i"), int(h.width), int(h.height)));
        return 0;
    }
    if (!DataCoverPicture(h, r.Remaining())) {
        Report(name, wxString::Format(wxS("TGA data of %zu bytes cannot hold a %ix%i picture of %i bits"),
                                   r.Remaining(), int(h.width), int(h.height), int(h.depth)));
        return 0;
    }
    data.Width = h.width;
    data.Height = h.height;
    data.BufferWidth = bufferWidth;
    data.BufferHeight = bufferHeight;
    data.RenderMode = 1;
    data.DataSize = static_cast<uint32_t>(bytes);
    if (!data.AllocatePixels(data.DataSize)) {
        data.DataSize = 0;
        return 0;
    }
    // The picture is decoded straight into the buffer; only what it does
    // not cover is filled.
    FillOutsideImage(data);
    size_t avail = std::min<size_t>(r.Remaining(), data.DataSize);
    const uint64_t written = DecodePixels(r.Cursor(), avail, h, h.colourMapType != 0 ? &map : nullptr, data);
    FillUnwritten(data, h, written);
    return h.depth;
}

int DecodeAny(const uint8_t* bytes, size_t size, CEOptimizedData& data, bool packed,
              const wxString* name = nullptr)
{
    VoReader r(bytes, size);
    data.GLFormat = VoFormatBGRA;
    if (packed) {
        DecodeRaw(r, data, name);
        return data.Pixels ? 32 : 0;
    }
    return DecodeTga(r, data, name);
}

// The bytes of a TGA header for an uncompressed true-colour image.
void WriteHeader(std::vector<uint8_t>& out, int width, int height, bool alpha)
{
    VoWriter w;
    w.U8(0);  // ID length
    w.U8(0);  // colour-map type
    w.U8(2);  // true colour
    for (int i = 0; i < 5; ++i)
        w.U8(0);  // colour-map first entry, length and entry size: none
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<uint16_t>(width));
    w.U16(static_cast<uint16_t>(height));
    w.U8(alpha ? 32 : 24);
    w.U8(alpha ? 0x28 : 0x20);
    out = w.Bytes();
}

bool WriteDiskFile(const wxString& name, const std::vector<uint8_t>& bytes)
{
    std::string path = VoResolveNewDiskPath(name);
    if (path.empty())
        return false;
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    return VoSaveWholeFile(path, bytes);
}

}  // namespace

void VoTGA::Decode(const uint8_t* bytes, size_t size, CEOptimizedData& data, bool packed)
{
    DecodeAny(bytes, size, data, packed);
}

void VoTGA::Load(wxInputStream& stream, CEOptimizedData& data, bool packed)
{
    VoStreamBytes bytes(stream);
    Decode(bytes.Data(), bytes.Size(), data, packed);
}

void VoTGA::Load(wxInputStream& stream, CEOptimizedData& data, bool packed, const wxString& name)
{
    VoStreamBytes bytes(stream);
    Decode(bytes.Data(), bytes.Size(), data, packed, name);
}

void VoTGA::Decode(const uint8_t* bytes, size_t size, CEOptimizedData& data, bool packed, const wxString& name)
{
    DecodeAny(bytes, size, data, packed, name.empty() ? nullptr : &name);
}

bool VoTGA::FindStoredRows(const uint8_t* bytes, size_t size, VoTGARows& rows)
{
    VoReader r(bytes, size);
    TgaHeader h;
    std::vector<MapEntry> map;
    if (r.Size() <= 20 || !ReadHeader(r, h) || (h.colourMapType != 0 && !ReadColourMap(r, h, map)))
        return false;
    if (h.imageType != 2 || h.depth != 32 || (h.descriptor & 0x20) == 0 || h.width == 0 || h.height == 0)
        return false;
    const uint64_t bufferBytes = uint64_t(VoPowerOfTwo(h.width)) * uint64_t(VoPowerOfTwo(h.height)) * 4;
    if (bufferBytes > VoMaxPixelBytes || uint64_t(h.width) * h.height * 4 > r.Remaining())
        return false;
    rows.Width = h.width;
    rows.Height = h.height;
    rows.Rows = r.Cursor();
    return true;
}

bool VoTGA::LoadFromStream(wxInputStream& stream, wxImage& image, bool packed)
{
    VoStreamBytes bytes(stream);
    CEOptimizedData data;
    int depth = DecodeAny(bytes.Data(), bytes.Size(), data, packed);
    if (!data.Pixels || data.GLFormat != VoFormatBGRA || data.Width <= 0 || data.Height <= 0)
        return false;
    image.Create(data.Width, data.Height, false);
    bool alpha = depth == 32;
    if (alpha)
        image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* a = alpha ? image.GetAlpha() : nullptr;
    for (int y = 0; y < data.Height; ++y) {
        const uint8_t* row = data.Pixels + size_t(y) * data.BufferWidth * 4;
        for (int x = 0; x < data.Width; ++x) {
            const uint8_t* p = row + x * 4;
            *rgb++ = p[2];
            *rgb++ = p[1];
            *rgb++ = p[0];
            if (a)
                *a++ = p[3];
        }
    }
    return true;
}

bool VoTGA::LoadFile(const wxString& name, wxImage& image)
{
    VoApp& app = wxGetApp();
    const VoFileStream stream = app.OpenFileStream(name);
    if (!stream)
        return false;
    return LoadFromStream(*stream, image, app.IsPackFile(name));
}

bool VoTGA::SaveFile(const wxString& name, const wxImage& image)
{
    if (!image.IsOk())
        return false;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const bool alpha = image.HasAlpha();
    std::vector<uint8_t> bytes;
    WriteHeader(bytes, width, height, alpha);
    const unsigned char* rgb = image.GetData();
    const unsigned char* a = alpha ? image.GetAlpha() : nullptr;
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        bytes.push_back(rgb[i * 3 + 2]);
        bytes.push_back(rgb[i * 3 + 1]);
        bytes.push_back(rgb[i * 3]);
        if (a)
            bytes.push_back(a[i]);
    }
    return WriteDiskFile(name, bytes);
}

bool VoTGA::SaveData(const wxString& name, int width, int height, const uint8_t* pixels, bool alpha)
{
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF || (!pixels && width && height))
        return false;
    std::vector<uint8_t> bytes;
    WriteHeader(bytes, width, height, alpha);
    size_t n = size_t(width) * height * (alpha ? 4 : 3);
    if (n)
        bytes.insert(bytes.end(), pixels, pixels + n);
    return WriteDiskFile(name, bytes);
}
