// IMA ADPCM as sample banks store it: blocks of 36 bytes per channel, each
// channel's part opening with a 4-byte header (the block's first sample as
// a signed 16-bit value, the step index, a reserved byte), then 32 bytes of
// nibbles, low nibble first. Stereo blocks hold both headers first, then
// alternate 4-byte groups (8 nibbles) of left and right. A block gives 64
// frames: its header sample and the first 63 nibbles; the last nibble
// reaches the sample that the next block's header repeats.
#include "VoSoundPcm.h"

#include <algorithm>

namespace vosound {

namespace {

constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kIndexShift[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

int ImaChannel::Step() const
{
    return kStepTable[std::clamp(Index, 0, 88)];
}

int ImaChannel::Next(int nibble)
{
    int step = Step();
    int diff = step >> 3;
    if (nibble & 1)
        diff += step >> 2;
    if (nibble & 2)
        diff += step >> 1;
    if (nibble & 4)
        diff += step;
    Predictor = std::clamp(Predictor + ((nibble & 8) ? -diff : diff), -32768, 32767);
    Index = std::clamp(Index + kIndexShift[nibble & 7], 0, 88);
    return Predictor;
}

bool DecodeImaAdpcm(const uint8_t* data, size_t bytes, int channels, size_t frames, Pcm& out)
{
    out = Pcm{};
    if (!data || channels < 1 || channels > 2)
        return false;
    const size_t ch = size_t(channels);
    const size_t blockBytes = kImaBlockBytes * ch;
    const size_t blocks = bytes / blockBytes;
    const size_t total = std::min(frames, blocks * kImaBlockFrames);
    if (total == 0 || total * ch * 2 > kMaxPcmBytes)
        return false;
    out.Samples.resize(total * ch);
    for (size_t b = 0; b * kImaBlockFrames < total; ++b) {
        const uint8_t* block = data + b * blockBytes;
        const size_t first = b * kImaBlockFrames;
        for (size_t c = 0; c < ch; ++c) {
            const uint8_t* header = block + 4 * c;
            ImaChannel state;
            state.Predictor = int16_t(header[0] | (header[1] << 8));
            state.Index = std::min<int>(header[2], 88);
            out.Samples[first * ch + c] = int16_t(state.Predictor);
            for (size_t k = 0; k + 1 < kImaBlockFrames && first + 1 + k < total; ++k) {
                // Nibble k of this channel: group k / 8, byte (k % 8) / 2.
                size_t group = k / 8;
                uint8_t byte = block[4 * ch + (group * ch + c) * 4 + (k % 8) / 2];
                int nibble = (k & 1) ? byte >> 4 : byte & 0x0F;
                out.Samples[(first + 1 + k) * ch + c] = int16_t(state.Next(nibble));
            }
        }
    }
    out.Channels = channels;
    return true;
}

}  // namespace vosound
