/*
 * Builds what the level tests share: the app's game and level, zlib streams made by hand or
 * through wxWidgets, in-memory pixel images, and level-file fragments written field by field for a
 * chosen file version. WriteSettings and then WriteEmptyTail go into one VoWriter, whose bytes the
 * level reader reads back, deflated or not. LevelGuard and FaultLogHere tie process-wide state
 * (the level's contents, the fault log and the app title) to a scope, so each test starts and ends
 * with it reset.
 */
#include "LevelTestSupport.h"

#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoMemory.h"
#include "shell/VoStrings.h"

#include <wx/arrstr.h>
#include <wx/mstream.h>
#include <wx/zstream.h>

#include <zlib.h>

#include <fstream>
#include <iterator>

VoGame& TestGame()
{
    // Dereferenced without checks, so the app's Game, and for TestLevel its Level, must exist.
    return *wxGetApp().Game;
}

VoLevel& TestLevel()
{
    return *TestGame().Level;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes)
{
    wxMemoryOutputStream memory;
    {
        // Scoped so that Close has flushed the compressed data and its trailer into memory before
        // the size is read below.
        wxZlibOutputStream zlib(memory, 1, wxZLIB_ZLIB);
        zlib.Write(bytes.data(), bytes.size());
        zlib.Close();
    }
    std::vector<uint8_t> out(memory.GetSize());
    memory.CopyTo(out.data(), out.size());
    return out;
}

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& bytes)
{
    wxMemoryInputStream memory(bytes.data(), bytes.size());
    wxZlibInputStream zlib(memory, wxZLIB_AUTO);
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    // Reading stops at the first read that yields no bytes.
    while (true) {
        zlib.Read(buffer, sizeof buffer);
        size_t got = zlib.LastRead();
        if (got == 0)
            break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

std::vector<uint8_t> Store(const std::vector<uint8_t>& bytes)
{
    // The length is cut to 16 bits, so callers pass at most 65,535 bytes; the header then marks a
    // final stored block with its length low byte first and its complement: 5 bytes give 05 00 FA
    // FF.
    const auto length = uint16_t(bytes.size());
    std::vector<uint8_t> out = {0x78, 0x01, 0x01, uint8_t(length), uint8_t(length >> 8), uint8_t(~length),
                                uint8_t(~length >> 8)};
    out.insert(out.end(), bytes.begin(), bytes.end());
    const uint32_t sum = adler32(adler32(0, nullptr, 0), bytes.data(), uInt(bytes.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(sum >> shift));
    return out;
}

std::vector<uint8_t> PackedZeros(uint32_t mebibytes)
{
    // One MiB of zeros is deflated once at level 9; the full flush ends the output on a byte
    // boundary with no back-references, so the piece after its 2-byte header can be repeated. The
    // stream is never finished, so zlib adds no final block or checksum.
    std::vector<uint8_t> zeros(size_t(1) << 20), piece(size_t(1) << 16);
    z_stream z{};
    deflateInit(&z, 9);
    z.next_in = zeros.data();
    z.avail_in = uInt(zeros.size());
    z.next_out = piece.data();
    z.avail_out = uInt(piece.size());
    deflate(&z, Z_FULL_FLUSH);
    const size_t pieceSize = piece.size() - z.avail_out;
    deflateEnd(&z);
    std::vector<uint8_t> out(piece.begin(), piece.begin() + 2); // zlib header
    for (uint32_t i = 0; i < mebibytes; ++i)
        out.insert(out.end(), piece.begin() + 2, piece.begin() + pieceSize);
    // A last, empty stored block, then the Adler-32 sum of the zeros.
    out.insert(out.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});
    const uint64_t length = uint64_t(mebibytes) << 20;
    // For all-zero data Adler-32's low sum stays 1 and the high sum is the byte count modulo
    // 65521: for 1 MiB, 1048576 % 65521 = 240, giving 0x00F00001.
    const uint32_t adler = uint32_t(length % 65521) << 16 | 1u;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(adler >> shift));
    return out;
}

VoRenderImage* AddPixelImage(VoLevel& level, const wxString& name, int width, int height,
                             uint32_t (*fill)(int x, int y))
{
    auto* image = new VoRenderImage();
    image->ImageId = level.NextId++;
    image->TextureOwnerId = image->ImageId;
    image->Name = name;
    image->Width = width;
    image->Height = height;
    image->BufferWidth = width;
    image->BufferHeight = height;
    image->DataSize = uint32_t(width * height * 4);
    image->Pixels = static_cast<uint8_t*>(VoMalloc(image->DataSize, __FILE__, __LINE__));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t v = fill(x, y);
            // Rows run from the top, 4 bytes per pixel, the value's low byte first: a fill
            // returning 0x11223344 stores 44 33 22 11.
            uint8_t* p = image->Pixels + (size_t(y) * width + x) * 4;
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v >> 16);
            p[3] = uint8_t(v >> 24);
        }
    }
    image->ResetVertices();
    // Registered by identifier always, by file name only when it has one.
    level.ImagesById[image->ImageId] = image;
    if (!name.empty())
        level.ImagesByFile[name] = image->ImageId;
    return image;
}

std::vector<uint8_t> SavePackedLevel(VoLevel& level)
{
    wxMemoryOutputStream memory;
    VoSavePackedLevel(level, memory);
    std::vector<uint8_t> packed(memory.GetSize());
    memory.CopyTo(packed.data(), packed.size());
    return packed;
}

std::vector<uint8_t> SavePackedLevel()
{
    return SavePackedLevel(TestLevel());
}

void LoadPackedLevel(VoLevel& level, const std::vector<uint8_t>& packed, const wxString& name)
{
    wxMemoryInputStream memory(packed.data(), packed.size());
    // The level reads straight from the inflating stream; wxZLIB_AUTO also accepts a gzip header.
    wxZlibInputStream zlib(memory, wxZLIB_AUTO);
    level.LoadLevelData(zlib, name);
}

void LoadPackedLevel(const std::vector<uint8_t>& packed, const wxString& name)
{
    LoadPackedLevel(TestLevel(), packed, name);
}

LevelGuard::LevelGuard()
{
    TestLevel().ClearLevel();
}

LevelGuard::~LevelGuard()
{
    // Beyond clearing, the destructor also empties Selectors and Counters.
    TestLevel().ClearLevel();
    TestLevel().Selectors.clear();
    TestLevel().Counters.clear();
}

// A string of a level file: UTF-16LE from version 16 on, else 8-bit.
static void WriteText(VoWriter& out, int version, const std::string& s)
{
    // Earlier versions write a 32-bit byte count and the raw bytes with no terminator: "next" is a
    // count of 4 and its four letters.
    if (version >= 16) {
        out.WideString(wxString::FromUTF8(s));
    } else {
        out.U32(uint32_t(s.size()));
        out.Raw(s.data(), s.size());
    }
}

// The settings frame of a level file of the given version, up to the image
// section; strings are 8-bit below version 16.
void WriteSettings(VoWriter& out, int version, const std::string& next,
                   const std::string& music, const std::string& loadingScreen)
{
    auto text = [&](const std::string& s) { WriteText(out, version, s); };
    out.I32(version);
    for (int32_t v : {1, 2, 3, 4})
        out.I32(v);
    out.U8(10);
    out.U8(20);
    out.U8(30);
    // From version 25 on, one more byte follows the three.
    if (version > 24)
        out.U8(1);
    text(next);
    if (version >= 10)
        text(music);
    // Only version 10 carries these two extra values.
    if (version == 10) {
        out.I32(77);
        out.I32(88);
    }
    if (version >= 11) {
        // The sound tests expect this 12.5 to become the 3-D distance factor for version 11 and
        // later.
        out.F32(12.5f);
        if (version >= 15)
            out.I32(3);
        text(loadingScreen);
    }
}

// Empty sections, then the closing fields.
void WriteEmptyTail(VoWriter& out, int version, const std::string& script,
                    int16_t timeOut, int16_t fadeIn, int16_t fadeOut)
{
    for (int section = 0; section < 5; ++section)
        out.U32(0);
    out.U8(1);
    WriteText(out, version, script);
    out.I16(timeOut);
    out.I16(fadeIn);
    out.I16(fadeOut);
}


FaultLogHere::FaultLogHere()
{
    VoApp& app = wxGetApp();
    // Lines reads Saves.assert_log.txt, so the title set here must stay "Saves".
    m_savedTitle = app.AppTitle;
    app.CloseLogs();
    app.AppTitle = wxS("Saves");
    app.CreateFaultLog();
}

FaultLogHere::~FaultLogHere()
{
    VoApp& app = wxGetApp();
    app.CloseLogs();
    app.AppTitle = m_savedTitle;
}

std::vector<wxString> FaultLogHere::Lines() const
{
    std::ifstream in("Saves.assert_log.txt", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<wxString> lines;
    // The first two bytes are skipped and the rest decoded as UTF-16LE; an odd last byte is
    // dropped by the halving.
    if (bytes.size() < 2)
        return lines;
    const wxString text = VoFromUtf16Le(bytes.data() + 2, (bytes.size() - 2) / 2);
    for (const wxString& line : wxSplit(text, '\n', '\0')) {
        wxString body = line;
        // Trim removes trailing whitespace such as a carriage return.
        body.Trim();
        // The time comes first.
        if (!body.empty())
            lines.push_back(body.AfterFirst(' '));
    }
    if (!lines.empty())
        lines.erase(lines.begin());
    return lines;
}
