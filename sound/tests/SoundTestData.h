#pragma once
// Test data for the sound layer: sound files and banks built in memory, and
// a loopback device that renders on request.

#include "vosound/VoSound.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using Bytes = std::vector<uint8_t>;

// Interleaved 16-bit frames from a generator of (frame, channel) -> -1..1.
std::vector<int16_t> MakeFrames(int frames, int channels, const std::function<float(int, int)>& value);
std::vector<int16_t> Sine(int frames, int rate, float hz, float amplitude);

// A PCM ".wav" file (16 or 8 bit) written field by field.
Bytes MakeWav(const std::vector<int16_t>& interleaved, int channels, int rate, int bits = 16);
// An Ogg Vorbis file encoded by libsndfile.
Bytes MakeOgg(const std::vector<int16_t>& interleaved, int channels, int rate);

// One sample of a test bank.
struct FsbSample {
    Bytes Data;
    uint32_t Frames = 0;
    uint32_t Mode = 0x10;
    int32_t Rate = 44100;
    uint16_t Channels = 1;
    float MinDistance = 1.0f;
    float MaxDistance = 10000.0f;
    // Loop frames, the end included; -1: the last frame.
    uint32_t LoopStart = 0;
    int64_t LoopEnd = -1;
};
// The bank layouts after version 1: "FSB2", and "FSB3" of format version
// 3.0 or 3.1. "FSB2" and 3.0 give every sample a header of 64 bytes; 3.1
// adds the minimum and maximum distance and three variation fields, for 80.
enum class FsbVersion { V2, V3_0, V3_1 };
const char* FsbVersionName(FsbVersion version);
// A bank of that layout; with `basicHeaders` (version 3 only) only the first
// sample gets a full header; `bigEndian` flags 16-bit data as big-endian
// (the caller writes it so).
Bytes MakeFsb(const std::vector<FsbSample>& samples, FsbVersion version = FsbVersion::V3_1,
              bool basicHeaders = false, bool bigEndian = false);
// The size of a full sample header in a bank of that layout.
uint16_t FsbSampleHeaderSize(FsbVersion version);
Bytes Le16Bytes(const std::vector<int16_t>& samples);
// IMA ADPCM in the banks' block layout (36 bytes per channel and 64 frames).
Bytes EncodeImaAdpcm(const std::vector<int16_t>& interleaved, int channels);
// MPEG layer III frames at 128 kbit/s, without any tag, encoded by LAME;
// empty when it cannot encode them.
Bytes EncodeMp3(const std::vector<int16_t>& interleaved, int channels, int rate);
// MPEG-1 layer II frames at 192 kbit/s, encoded by TwoLAME.
Bytes EncodeMp2(const std::vector<int16_t>& interleaved, int channels, int rate);
// `frames` with zero bytes after each frame up to a multiple of `align`.
Bytes PadMpegFrames(const Bytes& frames, size_t align);

// Opens a loopback device for each test and closes it afterwards.
class Loopback : public ::testing::Test {
protected:
    static constexpr int kRate = 44100;
    void SetUp() override { ASSERT_TRUE(vosound::InitLoopback(kRate, 32)); }
    void TearDown() override { vosound::Close(); }
    // Renders `frames` stereo frames.
    std::vector<float> Render(int frames);
    vosound::SampleHandle Sample(const std::vector<int16_t>& interleaved, int channels, unsigned mode);
};

// Root mean square of one channel (0 left, 1 right) over frames [from, to).
double Rms(const std::vector<float>& stereo, int channel, int from, int to);
