#pragma once
// Decoded sample data inside the sound layer: interleaved signed 16-bit
// frames at a given rate.

#include <cstddef>
#include <cstdint>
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

// One sample of a ".fsb" bank; Pcm empty (no channels) when its encoding is
// not supported or its data lies outside the bank.
struct BankEntry {
    Pcm Data;
    float MinDistance = 1.0f;
    float MaxDistance = 1000000000.0f;
};

// Reads a version 2 or 3 ".fsb" bank. False when the header or the sample
// headers are damaged; a sample whose data is missing or of an encoding we
// do not decode yields an empty entry.
bool ReadSampleBank(const uint8_t* data, size_t length, std::vector<BankEntry>& out);

}  // namespace vosound
