/*
 * Builds tiny MPEG-1 video streams bit by bit for tests and wraps them in program-stream packets.
 * BitWriter packs bits most significant first into Bytes. EncodeTestVideo writes an optional
 * sequence header, one group header, each picture and an optional end code. In each picture every
 * macroblock row is a slice, and each macroblock's four luma and two chroma blocks carry only a DC
 * difference against running predictors. PictureOffsets finds picture start codes in the result,
 * and VoTestProgramStream appends headers and packets to its own Bytes in call order.
 */
#include "VideoTestEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

class BitWriter {
public:
    // Appends the low `bits` bits of value, most significant first; each complete byte goes to
    // Bytes, while a partial one waits in m_byte until more bits or Align fill it.
    void Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            m_byte = uint8_t(m_byte << 1 | ((value >> i) & 1));
            if (++m_used == 8)
                Flush();
        }
    }
    // A variable-length code given as a string of '0' and '1'.
    void Code(const char* bits)
    {
        for (; *bits; ++bits)
            Put(*bits == '1' ? 1 : 0, 1);
    }
    // Zero bits up to the next byte boundary.
    void Align()
    {
        while (m_used != 0)
            Put(0, 1);
    }
    // Aligns first so the code starts on a byte boundary; 0x000001 in 24 bits yields the bytes 00
    // 00 01 before the code byte.
    void StartCode(uint8_t code)
    {
        Align();
        Put(0x000001, 24);
        Put(code, 8);
    }
    std::vector<uint8_t> Bytes;

private:
    void Flush()
    {
        Bytes.push_back(m_byte);
        m_byte = 0;
        m_used = 0;
    }
    uint8_t m_byte = 0;
    int m_used = 0;
};

// Sizes 0 to 8 of the DC differential, luminance and chrominance codes.
constexpr const char* LumaDcSize[9] = {"100", "00", "01", "101", "110",
                                       "1110", "11110", "111110", "1111110"};
constexpr const char* ChromaDcSize[9] = {"00", "01", "10", "110", "1110",
                                         "11110", "111110", "1111110", "11111110"};

// Rounds to the nearest integer and keeps 1..254, so every DC difference is at most 253 and its
// size at most 8, inside the nine-entry size tables.
int Clamp8(double v)
{
    return std::clamp(int(std::lround(v)), 1, 254);
}

// Studio-range luma and colour differences of a colour.
std::array<int, 3> ToYCbCr(const VoTestColour& c)
{
    // The default colour {200, 40, 40} gives Y = 16 + 19236.96 / 255 = 91.44, Cb 104.28 and Cr
    // 198.27, which round to 91, 104 and 198.
    const double r = c[0], g = c[1], b = c[2];
    return {Clamp8(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
            Clamp8(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
            Clamp8(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)};
}

// One intra block with only a DC coefficient: the size code, the
// differential to the predictor, the end of block.
void WriteDcBlock(BitWriter& out, int value, int& predictor, const char* const* sizeCodes)
{
    const int diff = value - predictor;
    predictor = value;
    int size = 0;
    while ((std::abs(diff) >> size) != 0)
        ++size;
    out.Code(sizeCodes[size]);
    if (size > 0)
        out.Put(uint32_t(diff > 0 ? diff : diff + (1 << size) - 1), size);
    out.Code("10");
}

void WriteSequenceHeader(BitWriter& out, const VoTestVideo& video)
{
    out.StartCode(0xB3);
    out.Put(uint32_t(video.Width), 12);
    out.Put(uint32_t(video.Height), 12);
    out.Put(1, 4);      // square pixels
    out.Put(uint32_t(video.RateCode), 4);
    out.Put(1000, 18);  // bit rate in 400 bit/s units
    out.Put(1, 1);      // marker
    out.Put(20, 10);    // buffer size
    out.Put(0, 1);      // not constrained
    out.Put(0, 1);      // default intra matrix
    out.Put(0, 1);      // default non-intra matrix
}

void WriteGroupHeader(BitWriter& out)
{
    out.StartCode(0xB8);
    out.Put(0, 1);  // no dropped frames
    out.Put(0, 5);  // hours
    out.Put(0, 6);  // minutes
    out.Put(1, 1);  // marker
    out.Put(0, 6);  // seconds
    out.Put(0, 6);  // pictures
    out.Put(1, 1);  // closed group
    out.Put(0, 1);  // no broken link
}

void WritePicture(BitWriter& out, const VoTestVideo& video, int frame)
{
    out.StartCode(0x00);
    out.Put(uint32_t(frame) & 0x3FF, 10);
    out.Put(1, 3);       // intra picture
    out.Put(0xFFFF, 16); // no buffer delay given
    out.Put(0, 1);       // no extra information

    // Dimensions round up to whole 16-pixel macroblocks: a width of 33 gives 3 columns.
    const int columns = (video.Width + 15) / 16;
    const int rows = (video.Height + 15) / 16;
    constexpr int quantiser = 8;
    for (int row = 0; row < rows; ++row) {
        out.StartCode(uint8_t(row + 1));
        out.Put(quantiser, 5);
        out.Put(0, 1);
        // Each slice restarts the three predictors at 128, and the four luma blocks share
        // predictors[0], so the first carries any change and the other three send a zero
        // difference.
        int predictors[3] = {128, 128, 128};
        for (int column = 0; column < columns; ++column) {
            const auto ycc = ToYCbCr(video.Colour(frame, column, row));
            out.Code("1");  // address increment 1
            out.Code("01"); // intra with quantiser
            out.Put(quantiser, 5);
            for (int block = 0; block < 4; ++block)
                WriteDcBlock(out, ycc[0], predictors[0], LumaDcSize);
            WriteDcBlock(out, ycc[1], predictors[1], ChromaDcSize);
            WriteDcBlock(out, ycc[2], predictors[2], ChromaDcSize);
        }
    }
}

void PutTimeStamp(std::vector<uint8_t>& out, uint8_t prefix, uint32_t ts)
{
    const uint64_t t = ts;
    // The 33-bit stamp is split into 3, 15 and 15 bits, each part followed by a marker bit of 1; a
    // 32-bit input leaves the top bit 0.
    out.push_back(uint8_t(prefix << 4 | ((t >> 30) & 7) << 1 | 1));
    out.push_back(uint8_t(t >> 22));
    out.push_back(uint8_t(((t >> 15) & 0x7F) << 1 | 1));
    out.push_back(uint8_t(t >> 7));
    out.push_back(uint8_t((t & 0x7F) << 1 | 1));
}

void PutStartCode(std::vector<uint8_t>& out, uint8_t code)
{
    out.insert(out.end(), {0x00, 0x00, 0x01, code});
}

void PutLength(std::vector<uint8_t>& out, size_t length)
{
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
}

} // namespace

std::vector<uint8_t> EncodeTestVideo(const VoTestVideo& video)
{
    BitWriter out;
    if (video.SequenceHeader)
        WriteSequenceHeader(out, video);
    WriteGroupHeader(out);
    for (int frame = 0; frame < video.Frames; ++frame)
        WritePicture(out, video, frame);
    if (video.EndCode)
        out.StartCode(0xB7);
    // Without this the last partial byte would stay in m_byte and be missing from the returned
    // stream.
    out.Align();
    return out.Bytes;
}

std::vector<size_t> PictureOffsets(const std::vector<uint8_t>& stream)
{
    std::vector<size_t> offsets;
    // Matches 00 00 01 00 and records the offset of its first byte; i + 3 < size keeps the
    // four-byte window inside the stream.
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0)
            offsets.push_back(i);
    }
    return offsets;
}

void VoTestProgramStream::Pack(bool mpeg2, int stuffing)
{
    PutStartCode(Bytes, 0xBA);
    if (mpeg2) {
        // Clock reference with its markers, mux rate, stuffing length.
        Bytes.insert(Bytes.end(), {0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3});
        // Only the low three bits of stuffing count, so 9 gives one 0xFF byte.
        Bytes.push_back(uint8_t(0xF8 | (stuffing & 7)));
        Bytes.insert(Bytes.end(), size_t(stuffing & 7), 0xFF);
    } else {
        Bytes.insert(Bytes.end(), {0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91});
    }
}

void VoTestProgramStream::Video(const std::vector<uint8_t>& payload, bool mpeg2, uint32_t pts,
                                uint32_t dts, int stuffing)
{
    std::vector<uint8_t> fields;
    if (mpeg2) {
        fields.push_back(0x80);
        // No PTS gives flags 0x00 and header length 0, PTS alone 0x80 and 5, PTS with DTS 0xC0 and
        // 10, matching the five-byte stamps appended below.
        fields.push_back(pts == 0 ? 0x00 : dts == 0 ? 0x80 : 0xC0);
        fields.push_back(uint8_t(pts == 0 ? 0 : dts == 0 ? 5 : 10));
    } else {
        fields.insert(fields.end(), size_t(stuffing), 0xFF);
    }
    if (pts != 0)
        PutTimeStamp(fields, dts == 0 ? 2 : 3, pts);
    if (pts != 0 && dts != 0)
        PutTimeStamp(fields, 1, dts);
    if (!mpeg2 && pts == 0)
        fields.push_back(0x0F);
    PutStartCode(Bytes, 0xE0);
    // The length covers the header fields and payload, not the start code or the two length bytes
    // themselves.
    PutLength(Bytes, fields.size() + payload.size());
    Bytes.insert(Bytes.end(), fields.begin(), fields.end());
    Bytes.insert(Bytes.end(), payload.begin(), payload.end());
}

void VoTestProgramStream::Other(uint8_t streamCode, const std::vector<uint8_t>& payload)
{
    PutStartCode(Bytes, streamCode);
    PutLength(Bytes, payload.size());
    Bytes.insert(Bytes.end(), payload.begin(), payload.end());
}

void VoTestProgramStream::End()
{
    PutStartCode(Bytes, 0xB9);
}
