// Compressed sample data for test banks: IMA ADPCM from our own encoder,
// MPEG frames from LAME (layer III) and TwoLAME (layer II).
#include "SoundTestData.h"

#include "VoSoundPcm.h"

#include <lame/lame.h>
#include <twolame.h>

#include <algorithm>

namespace {

// The nibble that brings the channel closest to `target`, applied.
int ImaNibble(vosound::ImaChannel& state, int target)
{
    // Each pass halves `step`, so the three magnitude bits weigh step, step/2 and step/4, and bit
    // 8 carries the sign. Example: with step 16 and a difference of 27, bit 4 is set (27 - 16
    // leaves 11), bit 2 is set (11 - 8 leaves 3) and bit 1 is not (3 < 4), giving 6. A difference
    // of -27 gives 14.
    int step = state.Step();
    int diff = target - state.Predictor;
    int nibble = 0;
    if (diff < 0) {
        nibble = 8;
        diff = -diff;
    }
    for (int bit = 4; bit > 0; bit >>= 1, step >>= 1) {
        if (diff >= step) {
            nibble |= bit;
            diff -= step;
        }
    }
    // The channel moves on with the chosen nibble before it is returned, so the next call measures
    // its difference from the updated predictor rather than from the exact source sample.
    state.Next(nibble);
    return nibble;
}

}  // namespace

Bytes EncodeMp3(const std::vector<int16_t>& interleaved, int channels, int rate)
{
    lame_global_flags* lame = lame_init();
    if (!lame)
        return {};
    lame_set_num_channels(lame, channels);
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_brate(lame, 128);
    lame_set_mode(lame, channels == 2 ? STEREO : MONO);
    lame_set_bWriteVbrTag(lame, 0);  // bare frames, as banks hold them
    Bytes out;
    if (lame_init_params(lame) >= 0) {
        // LAME takes separate left and right buffers. For mono, `channels - 1` is 0, so both
        // buffers receive the same samples.
        const int frames = int(interleaved.size() / size_t(channels));
        std::vector<int16_t> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            left[size_t(i)] = interleaved[size_t(i * channels)];
            right[size_t(i)] = interleaved[size_t(i * channels + channels - 1)];
        }
        // The buffer allows 1.25 bytes per input frame plus 7200, and a further 7200 for what the
        // flush writes after the encoded frames.
        out.resize(size_t(frames) * 5 / 4 + 7200 + 7200);
        int n = lame_encode_buffer(lame, left.data(), right.data(), frames, out.data(), int(out.size()));
        // The flush writes after the n bytes already produced. A negative result from either call
        // shrinks the output to nothing, and callers treat an empty buffer as a failed encode.
        int tail = n >= 0 ? lame_encode_flush(lame, out.data() + n, int(out.size()) - n) : -1;
        out.resize(n >= 0 && tail >= 0 ? size_t(n + tail) : 0);
    }
    lame_close(lame);
    return out;
}

Bytes EncodeMp2(const std::vector<int16_t>& interleaved, int channels, int rate)
{
    twolame_options* two = twolame_init();
    if (!two)
        return {};
    twolame_set_num_channels(two, channels);
    twolame_set_mode(two, channels == 2 ? TWOLAME_STEREO : TWOLAME_MONO);
    twolame_set_in_samplerate(two, rate);
    twolame_set_out_samplerate(two, rate);
    twolame_set_bitrate(two, 192);
    Bytes out;
    if (twolame_init_params(two) == 0) {
        const int frames = int(interleaved.size() / size_t(channels));
        out.resize(size_t(frames) * 2 + 16384);
        int n = twolame_encode_buffer_interleaved(two, interleaved.data(), frames, out.data(), int(out.size()));
        int tail = n >= 0 ? twolame_encode_flush(two, out.data() + n, int(out.size()) - n) : -1;
        out.resize(n >= 0 && tail >= 0 ? size_t(n + tail) : 0);
    }
    twolame_close(&two);
    return out;
}

Bytes PadMpegFrames(const Bytes& frames, size_t align)
{
    Bytes out;
    size_t pos = 0;
    while (pos + 4 <= frames.size()) {
        // Layer III, MPEG-1 or 2: the length from bit rate, rate and padding.
        static const int kMpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
        static const int kMpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
        static const int kRates[] = {44100, 48000, 32000};
        const uint8_t* p = frames.data() + pos;
        // A version field of 3 means MPEG-1, which uses the rate table as it stands; any other
        // value halves the rate and uses the second bit-rate table with the 72 factor.
        bool mpeg1 = (p[1] >> 3 & 3) == 3;
        int bitrate = (mpeg1 ? kMpeg1 : kMpeg2)[p[2] >> 4] * 1000;
        int rate = kRates[(p[2] >> 2) & 3] / (mpeg1 ? 1 : 2);
        // Example: MPEG-1 at 128 kbps and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418
        // with the padding bit set. A frame cut short by the end of the input is copied only as
        // far as it goes.
        size_t length = size_t((mpeg1 ? 144 : 72) * bitrate / rate + ((p[2] >> 1) & 1));
        length = std::min(length, frames.size() - pos);
        out.insert(out.end(), p, p + length);
        // Zeros follow each frame until the output length is a multiple of `align`, so the next
        // frame starts at an aligned offset.
        while (out.size() % align)
            out.push_back(0);
        pos += length;
    }
    return out;
}

Bytes EncodeImaAdpcm(const std::vector<int16_t>& interleaved, int channels)
{
    const size_t ch = size_t(channels);
    const size_t frames = interleaved.size() / ch;
    const size_t blockFrames = vosound::kImaBlockFrames;
    // `at` clamps frame numbers to the last frame, so the final partial block repeats that frame.
    // With no frames, the block loop never runs and the output is empty.
    auto at = [&](size_t frame, size_t c) { return interleaved[std::min(frame, frames - 1) * ch + c]; };
    // State lives across blocks: each header resets the predictor to an exact sample but keeps the
    // step index reached at the end of the previous block, and that index is what the header
    // records.
    std::vector<vosound::ImaChannel> state(ch);
    Bytes out;
    for (size_t first = 0; first < frames; first += blockFrames) {
        Bytes block(vosound::kImaBlockBytes * ch, 0);
        for (size_t c = 0; c < ch; ++c) {
            state[c].Predictor = at(first, c);
            block[4 * c] = uint8_t(state[c].Predictor);
            block[4 * c + 1] = uint8_t(uint16_t(state[c].Predictor) >> 8);
            block[4 * c + 2] = uint8_t(state[c].Index);
            for (size_t k = 0; k < blockFrames; ++k) {
                int nibble = ImaNibble(state[c], at(first + 1 + k, c));
                // After the 4-byte per-channel headers, the channels take turns with four bytes
                // (eight nibbles) each, even nibbles in the low half. Example, stereo with k = 9:
                // group 1, channel 1, so byte 8 + (2 + 1) * 4 + 0 = 20, high half.
                uint8_t& byte = block[4 * ch + ((k / 8) * ch + c) * 4 + (k % 8) / 2];
                byte |= uint8_t((k & 1) ? nibble << 4 : nibble);
            }
        }
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}
