#pragma once
// Decoded sample data inside the sound layer: interleaved signed 16-bit
// frames at a given rate.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vosound {

struct Pcm {
    std::vector<int16_t> Samples;  // interleaved
    int Channels = 0;
    int Rate = 0;
    size_t Frames() const { return Channels ? Samples.size() / size_t(Channels) : 0; }
};

// Decoded data larger than this is refused (about 25 minutes of 48 kHz
// stereo): a hostile header must not make us allocate without bound.
constexpr size_t kMaxPcmBytes = size_t(256) << 20;

// Lowest and highest sample rates accepted from files.
constexpr int kMinRate = 100;
constexpr int kMaxRate = 384000;

// Averages all channels into one.
void DownmixToMono(Pcm& pcm);

// ".wav", ".ogg" and the rest of what libsndfile reads, from memory. More
// than two channels are mixed down to mono. False for undecodable data.
bool DecodeSoundFile(const void* data, size_t length, Pcm& out);

// IMA ADPCM blocks of sample banks: bytes and frames per block and channel.
constexpr size_t kImaBlockBytes = 36;
constexpr size_t kImaBlockFrames = 64;

// One channel of an IMA ADPCM decoder: the predicted sample and the step
// index, advanced nibble by nibble.
struct ImaChannel {
    int Predictor = 0;
    int Index = 0;
    // The step size at the current index.
    int Step() const;
    // Applies a 4-bit code and returns the new sample.
    int Next(int nibble);
};

// IMA ADPCM blocks of one or two channels, at most `frames` frames of them.
// The rate is left to the caller. False when no whole block is there.
bool DecodeImaAdpcm(const uint8_t* data, size_t bytes, int channels, size_t frames, Pcm& out);

// MPEG audio frames (zero padding between them is skipped), at most
// `frames` frames. False when no frame decodes.
bool DecodeMpegFrames(const uint8_t* data, size_t bytes, size_t frames, Pcm& out);

// How a sample loops when a channel plays it without being told otherwise.
enum class LoopKind { Off, Forward, PingPong };

// One sample of a ".fsb" bank; Pcm empty (no channels) when its encoding is
// not supported or its data lies outside the bank. The loop runs from
// frame LoopStart to frame LoopEnd, both included, within the sample.
struct BankEntry {
    Pcm Data;
    float MinDistance = 1.0f;
    float MaxDistance = 1000000000.0f;
    LoopKind Loop = LoopKind::Off;
    size_t LoopStart = 0;
    size_t LoopEnd = 0;
};

// Reads a version 1, 2 or 3 ".fsb" bank. False when the header or the sample
// headers are damaged, with the reason in `reason` when it is given; a
// sample whose data is missing or of an encoding we do not decode yields an
// empty entry.
bool ReadSampleBank(const uint8_t* data, size_t length, std::vector<BankEntry>& out,
                    std::string* reason = nullptr);

}  // namespace vosound
