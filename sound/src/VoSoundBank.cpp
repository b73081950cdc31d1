// Sample banks (".fsb", versions 1 to 3). Layout, little-endian:
//
//   "FSB1": id[4], sample count, data bytes, unused                  (16)
//   "FSB2": id[4], sample count, sample-header bytes, data bytes     (16)
//   "FSB3": the same, then format version, bank flags                (24)
//
// then the sample headers, then the sample data, one block per sample in
// header order. Every sample header starts with its own size (u16) and is
// read by it. The first 64 bytes are the same in every version: the size,
// name (30 bytes), length in frames, length in bytes, loop start, loop end
// (frames, the end included), mode flags, default rate (i32), default
// volume (u16), default pan (i16), priority (u16), channel count (u16).
// "FSB2" and "FSB3" of format 3.0 stop there; format 3.1 adds the minimum
// and maximum distance (f32) and three variation fields, for 80 bytes. We
// read the distances where a header holds them and keep the defaults
// otherwise; anything further is skipped by the size. A version 3 bank with
// flag 2 gives only the first sample a full header; the others have basic
// headers (length in frames, length in bytes) and share the first one's
// other fields; with bank flag 8 its 16-bit samples are big-endian. Version
// 1 headers are 64 bytes of fixed layout (ReadVersion1Header).
//
// Decoded at load: PCM 8-bit (signed, or unsigned with mode flag 0x80),
// 16-bit and 32-bit float, IMA ADPCM (0x400000) and MPEG audio frames
// (0x200), mono or stereo. The loop flags (0x2 forward, 0x4 ping-pong) and
// the loop points are kept for playback. The console encodings (VAG, XMA,
// GameCube ADPCM) and Vorbis yield an empty entry.
#include "VoSoundPcm.h"

#include "vosound/VoSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vosound {

namespace {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Ok() const { return m_ok; }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_ok ? m_size - m_pos : 0; }
    bool Skip(size_t n)
    {
        if (!m_ok || n > m_size - m_pos)
            return m_ok = false;
        m_pos += n;
        return true;
    }
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Take(b, 4);
        return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
    }
    uint16_t U16()
    {
        uint8_t b[2] = {};
        Take(b, 2);
        return uint16_t(b[0] | (b[1] << 8));
    }
    float F32()
    {
        uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

private:
    void Take(uint8_t* out, size_t n)
    {
        if (Skip(n))
            std::memcpy(out, m_data + m_pos - n, n);
    }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

constexpr uint32_t kBankBasicHeaders = 0x2;
constexpr uint32_t kBankBigEndianPcm = 0x8;
// The part of a full sample header that every version has, and what the
// header must hold for the distances to be read.
constexpr size_t kFullHeaderMin = 64;
constexpr size_t kFullHeaderDistances = 72;
constexpr size_t kBasicHeader = 8;
constexpr size_t kVersion1Header = 64;
// Sample mode flags.
constexpr uint32_t kModeLoopForward = 0x00000002;
constexpr uint32_t kModeLoopPingPong = 0x00000004;
constexpr uint32_t kModeMpeg = 0x00000200;
constexpr uint32_t kModeFloat = 0x00200000;
constexpr uint32_t kModeImaAdpcm = 0x00400000;
constexpr uint32_t kUnsupportedModes = 0x00800000  // VAG
                                       | 0x01000000  // XMA
                                       | 0x02000000  // GameCube ADPCM
                                       | 0x08000000; // Vorbis

struct SampleHeader {
    uint32_t Frames = 0;
    uint32_t Bytes = 0;
    uint32_t LoopStart = 0;
    uint32_t LoopEnd = 0;
    uint32_t Mode = 0;
    int32_t Rate = 0;
    uint16_t Channels = 0;
    float MinDistance = 1.0f;
    float MaxDistance = 1000000000.0f;
};

// The fixed header of version 1: name (32 bytes), length in frames, length
// in bytes, default rate, four 16-bit fields we do not use, mode flags,
// loop start and loop end. The mode's stereo flag gives the channels.
void ReadVersion1Header(ByteReader& r, SampleHeader& h)
{
    r.Skip(32);
    h.Frames = r.U32();
    h.Bytes = r.U32();
    h.Rate = int32_t(r.U32());
    r.Skip(8);
    h.Mode = r.U32();
    h.LoopStart = r.U32();
    h.LoopEnd = r.U32();
    h.Channels = (h.Mode & kModeStereo) ? 2 : 1;
}

// The reason a bank is refused, filled where it is asked for.
class Refusal {
public:
    explicit Refusal(std::string* reason) : m_reason(reason) {}
    bool operator()(const std::string& why) const
    {
        if (m_reason)
            *m_reason = why;
        return false;
    }

private:
    std::string* m_reason;
};

std::string SampleHeaderName(uint32_t index)
{
    return "sample header " + std::to_string(index + 1);
}

bool ReadFullHeader(ByteReader& r, uint32_t index, SampleHeader& h, const Refusal& refuse)
{
    size_t start = r.Position();
    uint16_t size = r.U16();
    if (!r.Ok())
        return refuse(SampleHeaderName(index) + " lies past the sample headers");
    if (size < kFullHeaderMin)
        return refuse(SampleHeaderName(index) + " gives its size as " + std::to_string(size) +
                      " bytes, less than the " + std::to_string(kFullHeaderMin) + " every header has");
    if (size_t(size) - 2 > r.Remaining())
        return refuse(SampleHeaderName(index) + " of " + std::to_string(size) +
                      " bytes runs past the sample headers");
    r.Skip(30);  // name
    h.Frames = r.U32();
    h.Bytes = r.U32();
    h.LoopStart = r.U32();
    h.LoopEnd = r.U32();
    h.Mode = r.U32();
    h.Rate = int32_t(r.U32());
    r.U16();  // default volume
    r.U16();  // default pan
    r.U16();  // priority
    h.Channels = r.U16();
    if (size >= kFullHeaderDistances) {
        h.MinDistance = r.F32();
        h.MaxDistance = r.F32();
    }
    r.Skip(start + size - r.Position());
    return true;
}

int ChannelCount(const SampleHeader& h)
{
    return h.Channels ? h.Channels : (h.Mode & kModeStereo) ? 2 : 1;
}

bool DecodePcm(const uint8_t* data, const SampleHeader& h, bool bigEndian, Pcm& out)
{
    int channels = ChannelCount(h);
    bool eightBit = (h.Mode & kMode8Bits) && !(h.Mode & kMode16Bits);
    bool isFloat = (h.Mode & kModeFloat) != 0;
    uint64_t width = isFloat ? 4 : eightBit ? 1 : 2;
    uint64_t count = uint64_t(h.Frames) * uint64_t(channels);
    // The byte length must be what plain PCM of this shape takes: anything
    // else is an encoding we do not know.
    if (count * width != h.Bytes || count * 2 > kMaxPcmBytes)
        return false;
    out.Samples.resize(size_t(count));
    for (size_t i = 0; i < count; ++i) {
        if (isFloat) {
            uint32_t bits = data[4 * i] | (data[4 * i + 1] << 8) | (data[4 * i + 2] << 16) |
                            (uint32_t(data[4 * i + 3]) << 24);
            float f;
            std::memcpy(&f, &bits, 4);
            f = std::isfinite(f) ? std::clamp(f, -1.0f, 1.0f) : 0.0f;
            out.Samples[i] = int16_t(std::lround(f * 32767.0f));
        } else if (!eightBit && bigEndian) {
            out.Samples[i] = int16_t((data[2 * i] << 8) | data[2 * i + 1]);
        } else if (!eightBit) {
            out.Samples[i] = int16_t(data[2 * i] | (data[2 * i + 1] << 8));
        } else if (h.Mode & kModeUnsigned) {
            out.Samples[i] = int16_t((int(data[i]) - 128) * 256);
        } else {
            out.Samples[i] = int16_t(int8_t(data[i]) * 256);
        }
    }
    out.Channels = channels;
    return true;
}

// The sample's data in any encoding we know, at the header's rate.
bool DecodeSample(const uint8_t* data, const SampleHeader& h, bool bigEndian, Pcm& out)
{
    int channels = ChannelCount(h);
    if (channels < 1 || channels > 2 || (h.Mode & kUnsupportedModes) || h.Frames == 0 ||
        h.Rate < kMinRate || h.Rate > kMaxRate)
        return false;
    bool ok = false;
    if (h.Mode & kModeMpeg)
        ok = DecodeMpegFrames(data, h.Bytes, h.Frames, out);
    else if (h.Mode & kModeImaAdpcm)
        ok = DecodeImaAdpcm(data, h.Bytes, channels, h.Frames, out);
    else
        ok = DecodePcm(data, h, bigEndian, out);
    if (!ok) {
        out = Pcm{};
        return false;
    }
    out.Rate = h.Rate;
    return true;
}

// The header's loop, kept inside the decoded frames.
void SetLoop(const SampleHeader& h, BankEntry& e)
{
    size_t frames = e.Data.Frames();
    if (frames == 0)
        return;
    e.Loop = (h.Mode & kModeLoopPingPong) ? LoopKind::PingPong
             : (h.Mode & kModeLoopForward) ? LoopKind::Forward
                                            : LoopKind::Off;
    e.LoopEnd = std::min<size_t>(h.LoopEnd, frames - 1);
    e.LoopStart = h.LoopStart <= e.LoopEnd ? h.LoopStart : 0;
    if (h.LoopStart > h.LoopEnd)
        e.LoopEnd = frames - 1;
}

}  // namespace

bool ReadSampleBank(const uint8_t* data, size_t length, std::vector<BankEntry>& out, std::string* reason)
{
    Refusal refuse(reason);
    out.clear();
    if (!data || length < 16)
        return refuse("the file is shorter than a bank header");
    bool v1 = std::memcmp(data, "FSB1", 4) == 0;
    bool v3 = std::memcmp(data, "FSB3", 4) == 0;
    if (!v1 && !v3 && std::memcmp(data, "FSB2", 4) != 0)
        return refuse("the file does not start with \"FSB1\", \"FSB2\" or \"FSB3\"");
    ByteReader r(data, length);
    r.Skip(4);
    uint32_t count = r.U32();
    uint32_t headerBytes = 0;
    if (v1) {
        r.U32();  // data bytes
        r.U32();
        headerBytes = count <= r.Remaining() / kVersion1Header ? uint32_t(count * kVersion1Header) : UINT32_MAX;
    } else {
        headerBytes = r.U32();
        r.U32();  // data bytes: the blocks are checked against the file instead
    }
    uint32_t bankFlags = 0;
    if (v3) {
        r.U32();  // format version
        bankFlags = r.U32();
    }
    if (!r.Ok())
        return refuse("the file is shorter than a bank header");
    if (v1 && headerBytes == UINT32_MAX)
        return refuse(std::to_string(count) + " sample headers run past the end of the file");
    if (headerBytes > r.Remaining())
        return refuse("the sample headers of " + std::to_string(headerBytes) + " bytes run past the end of the file");
    if (count > headerBytes / kBasicHeader)
        return refuse(std::to_string(count) + " sample headers cannot fit in " + std::to_string(headerBytes) +
                      " bytes");
    size_t headerEnd = r.Position() + headerBytes;
    ByteReader headers(data, headerEnd);
    headers.Skip(r.Position());

    std::vector<SampleHeader> list;
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        SampleHeader h;
        if (v1) {
            ReadVersion1Header(headers, h);
        } else if (i > 0 && (bankFlags & kBankBasicHeaders)) {
            h = list.front();
            h.Frames = headers.U32();
            h.Bytes = headers.U32();
            if (!headers.Ok())
                return refuse(SampleHeaderName(i) + " lies past the sample headers");
        } else if (!ReadFullHeader(headers, i, h, refuse)) {
            return false;
        }
        list.push_back(h);
    }

    out.resize(list.size());
    size_t offset = headerEnd;
    for (size_t i = 0; i < list.size(); ++i) {
        const SampleHeader& h = list[i];
        BankEntry& e = out[i];
        if (std::isfinite(h.MinDistance) && std::isfinite(h.MaxDistance) && h.MinDistance > 0 &&
            h.MaxDistance >= h.MinDistance) {
            e.MinDistance = h.MinDistance;
            e.MaxDistance = h.MaxDistance;
        }
        bool inside = offset <= length && h.Bytes <= length - offset;
        if (inside)
            DecodeSample(data + offset, h, (bankFlags & kBankBigEndianPcm) != 0, e.Data);
        if (!inside || !e.Data.Channels)
            e.Data = Pcm{};
        SetLoop(h, e);
        // Later blocks start after this one even when it lies past the end.
        offset = inside ? offset + h.Bytes : length + 1;
    }
    return true;
}

}  // namespace vosound
