// MPEG audio frames (layers I to III, MPEG-1, 2 and 2.5) as sample banks
// store them: frame after frame, possibly with zero bytes between frames
// that round each frame up to an alignment. The frames are found by their
// headers, gathered without the padding, and decoded by libmpg123.
#include "VoSoundPcm.h"

#include <mpg123.h>

#include <mutex>

namespace vosound {

namespace {

// Kilobits per second by [MPEG-1?][layer - 1][index].
constexpr int kBitrates[2][3][15] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
};
constexpr int kRates[3] = {44100, 48000, 32000};

// The length of the frame whose header starts at `p`, 0 when these bytes
// are no frame header we can size (free-format frames included).
size_t FrameLength(const uint8_t* p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return 0;
    int version = (p[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    int layer = 4 - ((p[1] >> 1) & 3);
    int bitrateIndex = p[2] >> 4;
    int rateIndex = (p[2] >> 2) & 3;
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    bool mpeg1 = version == 3;
    long bitrate = kBitrates[mpeg1][layer - 1][bitrateIndex] * 1000L;
    long rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    long padding = (p[2] >> 1) & 1;
    if (layer == 1)
        return size_t((12 * bitrate / rate + padding) * 4);
    long perFrame = (layer == 3 && !mpeg1) ? 72 : 144;
    return size_t(perFrame * bitrate / rate + padding);
}

// The frames of the block, back to back; what lies between them (padding,
// damage) is left out.
std::vector<uint8_t> GatherFrames(const uint8_t* data, size_t bytes)
{
    std::vector<uint8_t> frames;
    size_t pos = 0;
    while (pos + 4 <= bytes) {
        size_t length = FrameLength(data + pos);
        if (length == 0) {
            ++pos;
            continue;
        }
        if (length > bytes - pos)
            break;
        frames.insert(frames.end(), data + pos, data + pos + length);
        pos += length;
    }
    return frames;
}

class Decoder {
public:
    Decoder()
    {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        m_handle = mpg123_new(nullptr, nullptr);
    }
    ~Decoder()
    {
        if (m_handle)
            mpg123_delete(m_handle);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Decodes `frames` into 16-bit PCM, at most `limit` frames of it.
    bool Run(const std::vector<uint8_t>& frames, size_t limit, Pcm& out)
    {
        if (!m_handle || !Setup() || mpg123_feed(m_handle, frames.data(), frames.size()) != MPG123_OK)
            return false;
        std::vector<int16_t> chunk(8192);
        for (;;) {
            size_t done = 0;
            int ret = mpg123_read(m_handle, chunk.data(), chunk.size() * sizeof(int16_t), &done);
            if (ret == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(m_handle, &rate, &channels, &encoding);
                if (out.Channels && out.Channels != channels)
                    return false;  // a channel count that changes midway
                out.Channels = channels;
                out.Rate = int(rate);
            }
            if (out.Channels)
                out.Samples.insert(out.Samples.end(), chunk.begin(), chunk.begin() + ptrdiff_t(done / 2));
            size_t limitSamples = limit * size_t(std::max(out.Channels, 1));
            if (out.Samples.size() >= limitSamples || out.Samples.size() * 2 > kMaxPcmBytes) {
                out.Samples.resize(std::min(out.Samples.size(), limitSamples));
                break;
            }
            if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT)
                break;
        }
        out.Samples.resize(out.Samples.size() - out.Samples.size() % size_t(std::max(out.Channels, 1)));
        return out.Channels >= 1 && out.Channels <= 2 && !out.Samples.empty() &&
               out.Samples.size() * 2 <= kMaxPcmBytes;
    }

private:
    bool Setup()
    {
        mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        mpg123_format_none(m_handle);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        return mpg123_open_feed(m_handle) == MPG123_OK;
    }

    mpg123_handle* m_handle = nullptr;
};

}  // namespace

bool DecodeMpegFrames(const uint8_t* data, size_t bytes, size_t frames, Pcm& out)
{
    out = Pcm{};
    if (!data || frames == 0)
        return false;
    std::vector<uint8_t> gathered = GatherFrames(data, bytes);
    if (gathered.empty())
        return false;
    Decoder decoder;
    if (!decoder.Run(gathered, frames, out)) {
        out = Pcm{};
        return false;
    }
    return true;
}

}  // namespace vosound
