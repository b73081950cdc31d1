/*
 * Builds test inputs in memory. Little-endian byte writers assemble WAV and bank files field by
 * field, while libsndfile encodes Ogg Vorbis through virtual I/O callbacks that read and write a
 * growing byte vector. The Loopback helpers turn sample vectors into loaded sample handles and
 * render stereo float frames, and Rms reduces one side of those frames to a level.
 */
#include "SoundTestData.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>

namespace {

void Put16(Bytes& b, uint32_t v)
{
    // Writes the low byte first, so the values are little-endian whatever the host order.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(Bytes& b, uint32_t v)
{
    // The low 16 bits come first, keeping 32-bit fields little-endian too.
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

void PutTag(Bytes& b, const char* tag)
{
    // Copies exactly four characters with no terminator, as RIFF and bank tags need.
    b.insert(b.end(), tag, tag + 4);
}

void PutF32(Bytes& b, float f)
{
    uint32_t bits;
    // Copies the float's IEEE bits, so the file holds the exact value and not a rounded integer.
    std::memcpy(&bits, &f, 4);
    Put32(b, bits);
}

// The output buffer and the cursor that libsndfile's callbacks share. The cursor may sit past the
// end after a seek.
struct MemoryOut {
    Bytes Data;
    sf_count_t Position = 0;
};

sf_count_t OutLength(void* user)
{
    return sf_count_t(static_cast<MemoryOut*>(user)->Data.size());
}

sf_count_t OutSeek(sf_count_t offset, int whence, void* user)
{
    auto* m = static_cast<MemoryOut*>(user);
    // SEEK_END is measured from the current buffer size, so it moves as writes grow the buffer.
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->Position : sf_count_t(m->Data.size());
    m->Position = base + offset;
    return m->Position;
}

sf_count_t OutRead(void* out, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryOut*>(user);
    // Clamped to zero when the cursor is at or past the end, so a read there returns 0 bytes.
    sf_count_t n = std::max<sf_count_t>(0, std::min(count, sf_count_t(m->Data.size()) - m->Position));
    std::memcpy(out, m->Data.data() + m->Position, size_t(n));
    m->Position += n;
    return n;
}

sf_count_t OutWrite(const void* in, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryOut*>(user);
    if (size_t(m->Position + count) > m->Data.size())
        m->Data.resize(size_t(m->Position + count));
    std::memcpy(m->Data.data() + m->Position, in, size_t(count));
    m->Position += count;
    return count;
}

sf_count_t OutTell(void* user)
{
    return static_cast<MemoryOut*>(user)->Position;
}

}  // namespace

std::vector<int16_t> MakeFrames(int frames, int channels, const std::function<float(int, int)>& value)
{
    std::vector<int16_t> out;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(int16_t(std::lround(std::clamp(value(i, c), -1.0f, 1.0f) * 32767.0f)));
    return out;
}

std::vector<int16_t> Sine(int frames, int rate, float hz, float amplitude)
{
    return MakeFrames(frames, 1, [=](int i, int) {
        // A mono frame i holds amplitude*sin(2π*hz*i/rate). For 441 Hz at 44100 Hz that is one
        // cycle per 100 frames.
        return amplitude * std::sin(2.0f * 3.14159265f * hz * float(i) / float(rate));
    });
}

Bytes MakeWav(const std::vector<int16_t>& interleaved, int channels, int rate, int bits)
{
    Bytes data;
    for (int16_t s : interleaved) {
        if (bits == 8)
            data.push_back(uint8_t((s >> 8) + 128));
        else
            Put16(data, uint16_t(s));
    }
    Bytes b;
    PutTag(b, "RIFF");
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of fmt chunk and 8
    // of data chunk header, plus the data.
    Put32(b, uint32_t(36 + data.size()));
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, 16);
    // The fmt chunk has 16 bytes, and format tag 1 marks uncompressed PCM.
    Put16(b, 1);
    Put16(b, uint16_t(channels));
    Put32(b, uint32_t(rate));
    // This is the byte rate; 44100 Hz stereo at 16 bits gives 44100*2*2 = 176400. The next field,
    // the block alignment, is 4 bytes per frame in that case.
    Put32(b, uint32_t(rate * channels * bits / 8));
    Put16(b, uint16_t(channels * bits / 8));
    Put16(b, uint16_t(bits));
    PutTag(b, "data");
    Put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

namespace {

Bytes Encode(const std::vector<int16_t>& interleaved, int channels, int rate, int format)
{
    MemoryOut out;
    SF_VIRTUAL_IO io{OutLength, OutSeek, OutRead, OutWrite, OutTell};
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    // Returns an empty buffer if libsndfile refuses the format or the settings.
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &out);
    if (!sf)
        return {};
    // libsndfile counts in frames, so the sample count is divided by the channel count.
    sf_writef_short(sf, interleaved.data(), sf_count_t(interleaved.size() / size_t(channels)));
    // Closing lets libsndfile finish the stream, so the buffer is read only after this.
    sf_close(sf);
    return out.Data;
}

}  // namespace

Bytes MakeOgg(const std::vector<int16_t>& interleaved, int channels, int rate)
{
    return Encode(interleaved, channels, rate, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
}


Bytes Le16Bytes(const std::vector<int16_t>& samples)
{
    Bytes b;
    for (int16_t s : samples)
        Put16(b, uint16_t(s));
    return b;
}

const char* FsbVersionName(FsbVersion version)
{
    switch (version) {
    case FsbVersion::V2:
        return "FSB2";
    case FsbVersion::V3_0:
        return "FSB3 3.0";
    case FsbVersion::V3_1:
        return "FSB3 3.1";
    }
    return "?";
}

uint16_t FsbSampleHeaderSize(FsbVersion version)
{
    return version == FsbVersion::V3_1 ? 80 : 64;
}

Bytes MakeFsb(const std::vector<FsbSample>& samples, FsbVersion version, bool basicHeaders, bool bigEndian)
{
    const bool version3 = version != FsbVersion::V2;
    Bytes headers;
    for (size_t i = 0; i < samples.size(); ++i) {
        const FsbSample& s = samples[i];
        // With basicHeaders, every sample after the first is given only its frame count and data
        // size, 8 bytes in place of a full header.
        if (i > 0 && basicHeaders) {
            Put32(headers, s.Frames);
            Put32(headers, uint32_t(s.Data.size()));
            continue;
        }
        // The 64 bytes every layout has.
        Put16(headers, FsbSampleHeaderSize(version));
        char name[30] = {};
        // The name field is 30 bytes padded with zeros and need not end in a terminator.
        std::snprintf(name, sizeof name, "sample%zu", i);
        headers.insert(headers.end(), name, name + 30);
        Put32(headers, s.Frames);
        Put32(headers, uint32_t(s.Data.size()));
        Put32(headers, s.LoopStart);
        // A negative LoopEnd means the last frame, Frames - 1, or 0 for a sample with no frames.
        Put32(headers, s.LoopEnd >= 0 ? uint32_t(s.LoopEnd) : s.Frames ? s.Frames - 1 : 0);
        Put32(headers, s.Mode);
        Put32(headers, uint32_t(s.Rate));
        Put16(headers, 255);  // volume
        Put16(headers, 128);  // pan
        Put16(headers, 128);  // priority
        Put16(headers, s.Channels);
        if (version != FsbVersion::V3_1)
            continue;
        PutF32(headers, s.MinDistance);
        PutF32(headers, s.MaxDistance);
        Put32(headers, 0);  // rate, volume and pan variation
        Put16(headers, 0);
        Put16(headers, 0);
    }
    Bytes body;
    for (const FsbSample& s : samples)
        body.insert(body.end(), s.Data.begin(), s.Data.end());
    Bytes b;
    PutTag(b, version3 ? "FSB3" : "FSB2");
    Put32(b, uint32_t(samples.size()));
    // The file header gives the sample count, the total size of all headers and the total size of
    // the data, so a reader can find the data after the headers.
    Put32(b, uint32_t(headers.size()));
    Put32(b, uint32_t(body.size()));
    if (version3) {
        Put32(b, version == FsbVersion::V3_1 ? 0x00030001 : 0x00030000);
        // The flags word is written for version 3 only: 2 marks the short headers and 8 marks
        // big-endian data.
        Put32(b, (basicHeaders ? 2 : 0) | (bigEndian ? 8 : 0));
    }
    b.insert(b.end(), headers.begin(), headers.end());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

std::vector<float> Loopback::Render(int frames)
{
    std::vector<float> out(size_t(frames) * 2);
    // A failed render is recorded but does not stop the test, which then gets the vector's zeros
    // as silence.
    EXPECT_TRUE(vosound::RenderLoopback(out.data(), frames));
    return out;
}

vosound::SampleHandle Loopback::Sample(const std::vector<int16_t>& interleaved, int channels, unsigned mode)
{
    // Every fixture sample is a 16-bit WAV at kRate, loaded from memory, so its rate always
    // matches the device.
    Bytes wav = MakeWav(interleaved, channels, kRate);
    return vosound::LoadSample(wav.data(), wav.size(), mode | vosound::kModeFromMemory);
}

double Rms(const std::vector<float>& stereo, int channel, int from, int to)
{
    double sum = 0;
    for (int i = from; i < to; ++i) {
        double v = stereo[size_t(i) * 2 + size_t(channel)];
        sum += v * v;
    }
    // The frame range [from, to) selects from interleaved pairs (index frame*2+channel), and an
    // empty range gives 0 and not a division by zero.
    return to > from ? std::sqrt(sum / (to - from)) : 0.0;
}
