// Samples and banks from memory: ".wav", ".ogg", ".fsb", and damaged data.
#include "SoundTestData.h"

#include "VoSoundPcm.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace vosound;

namespace {

// Every load here reads from a buffer in memory. With k3D, the tests expect stereo data to arrive
// as mono.
constexpr unsigned k2D = kMode2D | kModeFromMemory;
constexpr unsigned k3D = kMode3D | kModeFromMemory;

// Each field stays zero when the sample's format cannot be read.
struct Format {
    int Frames = 0, Channels = 0, Rate = 0;
};

// A refused query records a non-fatal failure and returns zeros, so the caller's own comparisons
// then fail too instead of the test stopping.
Format FormatOf(SampleHandle s)
{
    Format f;
    EXPECT_TRUE(GetSampleFormat(s, &f.Frames, &f.Channels, &f.Rate));
    return f;
}

class Samples : public Loopback {
protected:
    // Left level of a 2D sample played alone at centre, over its middle.
    double Level(SampleHandle s)
    {
        int ch = Play(kFreeChannel, s, false);
        EXPECT_GT(ch, 0);
        std::vector<float> out = Render(2048);
        Stop(ch);
        // Frames 512 to 1536 are the middle half of the 2048 rendered, away from both the start
        // and the end.
        return Rms(out, 0, 512, 1536);
    }
};

// A bank of the shared fixtures.
Bytes ReadBankFixture(const std::string& name)
{
    // A missing file leaves the stream failed and the buffer empty, and each caller asserts
    // against that.
    std::ifstream in(std::string(VO_SHARED_DIR) + "/fixtures/banks/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every frame and channel gets `value`. The levels 0.5 and 0.1 are used so they stay comparable
// across the PCM encodings.
std::vector<int16_t> Constant(int frames, int channels, float value)
{
    return MakeFrames(frames, channels, [=](int, int) { return value; });
}

}  // namespace

TEST_F(Samples, WavAndOggDecodeAtLoad)
{
    // Left at -0.25 and right at 0.25, so a channel mixup shows up as a sign change.
    std::vector<int16_t> stereo = MakeFrames(4410, 2, [](int i, int c) { return c ? 0.25f : -0.25f; });
    struct Case {
        const char* name;
        Bytes data;
        unsigned mode;
        int channels;
    };
    // Frame count and rate must not depend on the container or the bit depth. Only loading stereo
    // data in 3D changes the channel count.
    Case cases[] = {
        {"wav16 mono 2D", MakeWav(Sine(4410, kRate, 441, 0.5f), 1, kRate), k2D, 1},
        {"wav8 stereo 2D", MakeWav(stereo, 2, kRate, 8), k2D, 2},
        {"wav stereo 3D becomes mono", MakeWav(stereo, 2, kRate), k3D, 1},
        {"ogg stereo 2D", MakeOgg(stereo, 2, kRate), k2D, 2},
        {"ogg mono 3D", MakeOgg(Sine(4410, kRate, 441, 0.5f), 1, kRate), k3D, 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.data.empty());
        SampleHandle s = LoadSample(c.data.data(), c.data.size(), c.mode);
        ASSERT_NE(s, 0u);
        Format f = FormatOf(s);
        EXPECT_EQ(f.Channels, c.channels);
        EXPECT_EQ(f.Rate, kRate);
        EXPECT_EQ(f.Frames, 4410);
    }
}

TEST_F(Samples, UndecodableOrDamagedFilesGiveNoSample)
{
    Bytes good = MakeWav(Sine(4410, kRate, 441, 0.5f), 1, kRate);
    Bytes ogg = MakeOgg(Sine(44100, kRate, 441, 0.5f), 1, kRate);
    std::vector<Bytes> bad;
    bad.push_back(Bytes(200, 0x5A));                      // noise
    bad.push_back(Bytes(good.begin(), good.begin() + 20));  // cut inside the header
    // Bytes 24 to 27 of the RIFF header hold the sample rate, and a zero rate must be refused.
    Bytes zeroRate = good;
    std::memset(&zeroRate[24], 0, 4);
    bad.push_back(zeroRate);
    Bytes manyChannels = good;
    // Bytes 22 and 23 hold the channel count, here 65535.
    manyChannels[22] = 0xFF;
    manyChannels[23] = 0xFF;
    bad.push_back(manyChannels);
    // The first 40 bytes of a valid Ogg stream are too little to decode.
    bad.push_back(Bytes(ogg.begin(), ogg.begin() + 40));
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        // Each refusal must also set the last error to kErrorBadData.
        EXPECT_EQ(LoadSample(bad[i].data(), bad[i].size(), k2D), 0u);
        EXPECT_EQ(LastError(), kErrorBadData);
    }
    // A null buffer and a zero length are refused as well. The error code is not checked for these
    // two.
    EXPECT_EQ(LoadSample(nullptr, 100, k2D), 0u);
    EXPECT_EQ(LoadSample(good.data(), 0, k2D), 0u);
}

TEST_F(Samples, HostileSizesNeverReadPastTheData)
{
    // Chunk sizes far beyond the data: whatever is there is used, nothing
    // more. The copies sit in buffers of their exact size (checked by the
    // sanitiser builds and by the frame counts).
    Bytes wav = MakeWav(Sine(1000, kRate, 441, 0.5f), 1, kRate);
    // Offset 40 holds the data chunk's size and offset 4 the RIFF size. Each is set to 0xFFFFFFFF
    // in its own copy.
    Bytes bigData = wav;
    std::memset(&bigData[40], 0xFF, 4);
    Bytes bigRiff = wav;
    std::memset(&bigRiff[4], 0xFF, 4);
    // Dropping 500 of the 2000 data bytes (1000 mono 16-bit frames) leaves 1500 bytes, which is
    // 750 frames.
    Bytes cut(wav.begin(), wav.end() - 500);
    Bytes ogg = MakeOgg(Sine(44100, kRate, 441, 0.5f), 1, kRate);
    Bytes oggCut(ogg.begin(), ogg.begin() + ogg.size() / 2);
    for (const Bytes* b : {&bigData, &bigRiff, &cut, &oggCut}) {
        SampleHandle s = LoadSample(b->data(), b->size(), k2D);
        // A damaged file may be refused. If one loads, it may not report more frames than were
        // encoded: 1000 for the WAV copies and 44100 for the Ogg.
        if (s) {
            EXPECT_LE(FormatOf(s).Frames, b == &oggCut ? 44100 : 1000);
        }
    }
    // Unlike the other copies, the cut file must load, and its frame count must come from the
    // bytes actually present.
    SampleHandle fromCut = LoadSample(cut.data(), cut.size(), k2D);
    ASSERT_NE(fromCut, 0u);
    EXPECT_EQ(FormatOf(fromCut).Frames, 750);
}

TEST_F(Samples, BankSamplesByIndexInEveryPcmForm)
{
    const int frames = 2000;
    // The same level in four encodings: 16-bit, signed 8-bit, unsigned
    // 8-bit and 16-bit stereo.
    std::vector<FsbSample> list(4);
    // At 16 bits, 0.5 is 16384. Signed 8-bit 64 and unsigned 8-bit 192 (128 + 64) stand for the
    // same level.
    list[0].Data = Le16Bytes(Constant(frames, 1, 0.5f));
    list[0].Frames = frames;
    list[1].Data = Bytes(frames, uint8_t(64));
    list[1].Frames = frames;
    list[1].Mode = kMode8Bits;
    list[2].Data = Bytes(frames, uint8_t(192));
    list[2].Frames = frames;
    list[2].Mode = kMode8Bits | kModeUnsigned;
    list[3].Data = Le16Bytes(Constant(frames, 2, 0.5f));
    list[3].Frames = frames;
    list[3].Mode = kMode16Bits | kModeStereo;
    list[3].Channels = 2;
    // The stereo sample at 22050 Hz is checked only by its format below, because the level loop
    // covers indices 1 and 2 only.
    list[3].Rate = 22050;

    // Each version writes the same four samples, so their levels and formats must agree across
    // layouts.
    for (FsbVersion version : {FsbVersion::V3_1, FsbVersion::V3_0, FsbVersion::V2}) {
        SCOPED_TRACE(FsbVersionName(version));
        Bytes fsb = MakeFsb(list, version);
        BankHandle bank = LoadBank(fsb.data(), fsb.size(), k2D);
        ASSERT_NE(bank, 0u);
        EXPECT_EQ(BankSampleCount(bank), 4);
        double reference = Level(BankSample(bank, 0));
        EXPECT_GT(reference, 0.2);
        // Each 8-bit form must come within 2% of the 16-bit reference level.
        for (int i = 1; i < 3; ++i)
            EXPECT_NEAR(Level(BankSample(bank, i)), reference, reference * 0.02) << i;
        if (version != FsbVersion::V2) {
            // The same 16-bit sample stored big-endian.
            FsbSample swapped = list[0];
            // Swapping each byte pair gives the big-endian form of the same samples. Version 2
            // skips this check.
            for (size_t b = 0; b + 1 < swapped.Data.size(); b += 2)
                std::swap(swapped.Data[b], swapped.Data[b + 1]);
            Bytes bigEndian = MakeFsb({swapped}, version, false, true);
            BankHandle other = LoadBank(bigEndian.data(), bigEndian.size(), k2D);
            EXPECT_NEAR(Level(BankSample(other, 0)), reference, reference * 0.02);
            FreeBank(other);
        }
        Format stereo = FormatOf(BankSample(bank, 3));
        EXPECT_EQ(stereo.Channels, 2);
        EXPECT_EQ(stereo.Rate, 22050);
        EXPECT_EQ(stereo.Frames, frames);
        // An index below zero, one equal to the count, or one far past it gives no sample.
        for (int index : {-1, 4, 1000})
            EXPECT_EQ(BankSample(bank, index), 0u) << index;
        FreeBank(bank);
    }
    EXPECT_EQ(BankSample(0, 0), 0u);  // no bank
}

TEST_F(Samples, BankWithBasicHeadersAndThreeDimensionalMode)
{
    std::vector<FsbSample> list(3);
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].Frames = uint32_t(100 * (i + 1));
        list[i].Data = Le16Bytes(Constant(int(list[i].Frames), 2, 0.1f));
        list[i].Mode = kMode16Bits | kModeStereo;
        list[i].Channels = 2;
    }
    // The first sample's full header is 64 bytes long in a 3.0 bank.
    Bytes shortFirst = MakeFsb(list, FsbVersion::V3_0, true);
    // The first sample keeps its full header and the other two use basic ones, yet the frame
    // counts must still come out in order: 100, 200, 300.
    BankHandle v30 = LoadBank(shortFirst.data(), shortFirst.size(), k3D);
    ASSERT_EQ(BankSampleCount(v30), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FormatOf(BankSample(v30, i)).Frames, 100 * (i + 1));
    FreeBank(v30);

    Bytes fsb = MakeFsb(list, FsbVersion::V3_1, true);
    BankHandle bank = LoadBank(fsb.data(), fsb.size(), k3D);
    ASSERT_EQ(BankSampleCount(bank), 3);
    for (int i = 0; i < 3; ++i) {
        Format f = FormatOf(BankSample(bank, i));
        EXPECT_EQ(f.Frames, 100 * (i + 1));
        EXPECT_EQ(f.Channels, 1);  // 3D samples are mono
    }
    // A bank sample belongs to its bank. FreeSample leaves it readable and playable, and only
    // FreeBank takes it away.
    SampleHandle first = BankSample(bank, 0);
    FreeSample(first);  // bank samples belong to the bank
    EXPECT_TRUE(GetSampleFormat(first, nullptr, nullptr, nullptr));
    int ch = Play(kFreeChannel, first, false);
    // Freeing the bank stops the channel playing its sample and invalidates the sample handle. The
    // freed bank then counts zero samples.
    FreeBank(bank);
    EXPECT_FALSE(IsPlaying(ch));
    EXPECT_FALSE(GetSampleFormat(first, nullptr, nullptr, nullptr));
    EXPECT_EQ(BankSampleCount(bank), 0);
}

TEST_F(Samples, BankSamplesOfOtherEncodingsOrPastTheEndAreMissing)
{
    // Three 500-frame mono samples of 1000 bytes each. The first two are spoiled in different ways
    // below.
    std::vector<FsbSample> list(3);
    for (FsbSample& s : list) {
        s.Frames = 500;
        s.Data = Le16Bytes(Constant(500, 1, 0.1f));
    }
    list[0].Mode = 0x00800000;  // VAG, a console encoding
    list[1].Data.resize(300);   // byte length that is not plain PCM
    Bytes fsb = MakeFsb(list);
    BankHandle bank = LoadBank(fsb.data(), fsb.size(), k2D);
    // Unusable samples still count toward the bank's size; only their handles come back as 0.
    ASSERT_EQ(BankSampleCount(bank), 3);
    EXPECT_EQ(BankSample(bank, 0), 0u);
    EXPECT_EQ(BankSample(bank, 1), 0u);
    EXPECT_NE(BankSample(bank, 2), 0u);

    // The data of the last sample cut short: it goes missing, the rest stays.
    list[0].Mode = kMode16Bits;
    // With all three samples valid at 1000 bytes, cutting 10 bytes from the file leaves only the
    // last one short.
    list[1].Data = list[2].Data;
    Bytes cut = MakeFsb(list);
    cut.resize(cut.size() - 10);
    BankHandle partial = LoadBank(cut.data(), cut.size(), k2D);
    ASSERT_EQ(BankSampleCount(partial), 3);
    EXPECT_NE(BankSample(partial, 0), 0u);
    EXPECT_NE(BankSample(partial, 1), 0u);
    EXPECT_EQ(BankSample(partial, 2), 0u);
}

TEST_F(Samples, BanksOfAnIndependentWriterPlayTheirTone)
{
    // Two banks with 64-byte sample headers, each holding "tone440": 0.25 s
    // of a 440 Hz sine, 16-bit mono at 44100 Hz, loop off.
    for (const char* file : {"fsb2-header64.fsb", "fsb3.0-header64.fsb"}) {
        SCOPED_TRACE(file);
        Bytes fsb = ReadBankFixture(file);
        ASSERT_FALSE(fsb.empty());
        BankHandle bank = LoadBank(fsb.data(), fsb.size(), k2D);
        ASSERT_EQ(BankSampleCount(bank), 1);
        SampleHandle tone = BankSample(bank, 0);
        Format f = FormatOf(tone);
        EXPECT_EQ(f.Frames, 11025);
        EXPECT_EQ(f.Channels, 1);
        EXPECT_EQ(f.Rate, 44100);
        int ch = Play(kFreeChannel, tone, false);
        ASSERT_GT(ch, 0);
        ChannelState state;
        ASSERT_TRUE(GetChannelState(ch, state));
        EXPECT_FALSE(state.Looping);
        std::vector<float> out = Render(16384);
        // The pitch from the zero crossings, the length from where it ends.
        int crossings = 0;
        // 0.25 s at 44100 Hz is 11025 frames. A 440 Hz tone over that time runs 110 cycles with
        // two zero crossings each, so 220 crossings, within 2. Index 2 * i reads the left channel
        // of the interleaved stereo output.
        for (size_t i = 1; i < 11025; ++i)
            crossings += (out[2 * (i - 1)] < 0) != (out[2 * i] < 0);
        EXPECT_NEAR(crossings, 2 * 110, 2);
        EXPECT_GT(Rms(out, 0, 0, 11025), 0.1);
        // From frame 11030 to 16384 the output must be exactly silent, showing the tone plays once
        // and stops. Five frames after its end are left as slack.
        EXPECT_EQ(Rms(out, 0, 11030, 16384), 0.0);
        FreeBank(bank);
    }
}

TEST(SampleBank, DamagedHeadersAreRefusedWithTheReason)
{
    FsbSample one;
    one.Frames = 10;
    one.Data = Le16Bytes(Constant(10, 1, 0.1f));
    one.MinDistance = 2.0f;
    Bytes good = MakeFsb({one});  // 3.1: one 80-byte header at byte 24
    std::vector<BankEntry> entries;
    ASSERT_TRUE(ReadSampleBank(good.data(), good.size(), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Data.Frames(), 10u);
    EXPECT_EQ(entries[0].MaxDistance, 10000.0f);

    // Writes `v` little-endian into its own copy of `b`. patch16, by contrast, always starts from
    // `good`.
    auto patch32 = [&](size_t at, uint32_t v, Bytes b) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
        return b;
    };
    auto patch16 = [&](size_t at, uint16_t v) {
        Bytes b = good;
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
        return b;
    };
    // Two samples, the second with a basic header of which only half lies
    // inside the sample headers.
    Bytes basicCut = patch32(8, 84, MakeFsb({one, one}, FsbVersion::V3_1, true));
    // basicCut sets offset 8, the size of the sample-header area, to 84. The first full 80-byte
    // header fits, leaving only 4 bytes for the second sample's header.
    struct Case {
        const char* name;
        Bytes data;
        const char* reason;
    };
    // Offset 4 holds the sample count and offset 24 the first header's 16-bit size. Each reason
    // only has to appear as a substring of the message.
    Case cases[] = {
        {"huge count", patch32(4, 0x7FFFFFFF, good), "2147483647 sample headers cannot fit in 80 bytes"},
        {"count beyond headers", patch32(4, 20, good), "20 sample headers cannot fit in 80 bytes"},
        {"headers beyond file", patch32(8, 0xFFFFFFF0, good), "sample headers of 4294967280 bytes run past the end"},
        {"header size too small", patch16(24, 10), "sample header 1 gives its size as 10 bytes, less than the 64"},
        {"header size just below the common part", patch16(24, 63), "gives its size as 63 bytes"},
        {"header size beyond area", patch16(24, 0xFFFF), "sample header 1 of 65535 bytes runs past the sample headers"},
        {"basic header cut", basicCut, "sample header 2 lies past the sample headers"},
        {"wrong id", patch32(0, 0x34425346, good), "does not start with \"FSB1\", \"FSB2\" or \"FSB3\""},
        {"cut in header", Bytes(good.begin(), good.begin() + 40), "run past the end of the file"},
        {"only the id", Bytes(good.begin(), good.begin() + 4), "shorter than a bank header"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        // A refusal must leave `entries` empty, even though it still holds the good bank's entry
        // from the first read.
        EXPECT_FALSE(ReadSampleBank(c.data.data(), c.data.size(), entries, &reason));
        EXPECT_TRUE(entries.empty());
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    // The header's own size decides what it holds: from 72 bytes on the
    // distances, below that the defaults.
    for (uint16_t size : {64, 71, 72, 80}) {
        // Below 72 bytes the defaults apply: min 1 and max 1000000000. The min distance starts at
        // header byte 64 (patched below), so the two distances take bytes 64 to 71.
        SCOPED_TRACE(size);
        Bytes sized = patch16(24, size);
        std::string reason;
        ASSERT_TRUE(ReadSampleBank(sized.data(), sized.size(), entries, &reason));
        // A successful read leaves the reason empty.
        EXPECT_EQ(reason, "");
        EXPECT_EQ(entries[0].Data.Frames(), 10u);
        EXPECT_EQ(entries[0].MinDistance, size >= 72 ? 2.0f : 1.0f);
        EXPECT_EQ(entries[0].MaxDistance, size >= 72 ? 10000.0f : 1000000000.0f);
    }
    // A hostile frame count is checked against the byte length.
    Bytes frames = patch32(24 + 32, 0x7FFFFFFF, good);
    // 24 + 32 is the frame-count field of the first header. 0x7FFFFFFF frames cannot fit in 20
    // data bytes, so the sample is missing (no channels) while the bank still reads.
    ASSERT_TRUE(ReadSampleBank(frames.data(), frames.size(), entries));
    EXPECT_EQ(entries[0].Data.Channels, 0);
    // Unusable distances fall back to the defaults.
    Bytes nan = patch32(24 + 64, 0x7FC00000, good);
    // 24 + 64 is the first header's min-distance field, here given a value that is not a usable
    // distance.
    ASSERT_TRUE(ReadSampleBank(nan.data(), nan.size(), entries));
    EXPECT_EQ(entries[0].MinDistance, 1.0f);
}

TEST_F(Samples, RefusedBanksSayWhy)
{
    FsbSample one;
    one.Frames = 10;
    one.Data = Le16Bytes(Constant(10, 1, 0.1f));
    Bytes bad = MakeFsb({one}, FsbVersion::V2);
    // In a version 2 bank, the first sample header's size sits at byte 16. 40 is below the 64
    // bytes a sample header needs.
    bad[16] = 40;  // a sample header of 40 bytes
    std::string reason;
    EXPECT_EQ(LoadBank(bad.data(), bad.size(), k2D, &reason), 0u);
    EXPECT_EQ(LastError(), kErrorBadData);
    EXPECT_NE(reason.find("sample header 1 gives its size as 40 bytes"), std::string::npos) << reason;
    EXPECT_EQ(LoadBank(bad.data(), bad.size(), k2D), 0u);  // the reason is not asked for

    Bytes good = MakeFsb({one}, FsbVersion::V2);
    reason = "left over";
    BankHandle bank = LoadBank(good.data(), good.size(), k2D, &reason);
    EXPECT_NE(bank, 0u);
    EXPECT_EQ(reason, "left over");  // untouched when the bank loads
    FreeBank(bank);
}

namespace {

// Sample mode bits written into bank headers by these tests, alongside the library's own kMode
// flags.
constexpr uint32_t kIma = 0x00400000;
constexpr uint32_t kMpeg = 0x00000200;
constexpr uint32_t kLoopForward = 0x2;
constexpr uint32_t kLoopPingPong = 0x4;

// Mono: a 440 Hz tone; stereo: 440 Hz on the left, 1000 Hz on the right.
std::vector<int16_t> Tones(int frames, int channels)
{
    return MakeFrames(frames, channels, [](int i, int c) {
        float hz = c ? 1000.0f : 440.0f;
        // The phase always assumes 44100 Hz, even for samples stored at another rate, so the tone
        // keeps the same sample values whatever rate the header gives.
        return (c ? 0.3f : 0.5f) * std::sin(2.0f * 3.14159265f * hz * float(i) / 44100.0f);
    });
}

// Relative error of `got` against `want` on one channel, over frames
// [from, to) of `want`, with `got` shifted by the lag that fits best within
// `maxLag` frames (codecs that delay their output).
double RelativeError(const std::vector<float>& got, const std::vector<float>& want, int channels, int channel,
                     int from, int to, int maxLag)
{
    // sqrt(err / ref) compares the error energy with the reference energy, so a result of 0.9
    // times `want` scores 0.1. Frames of `got` past its end count as zero. `ref` has a floor of
    // 1e-12, so a silent reference never divides by zero. The smallest score over all lags is
    // kept.
    double best = 1e9;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double err = 0, ref = 0;
        for (int i = from; i < to; ++i) {
            size_t g = size_t(i + lag) * size_t(channels) + size_t(channel);
            double w = want[size_t(i) * size_t(channels) + size_t(channel)];
            double d = (g < got.size() ? got[g] : 0.0) - w;
            err += d * d;
            ref += w * w;
        }
        best = std::min(best, std::sqrt(err / std::max(ref, 1e-12)));
    }
    return best;
}

std::vector<float> ToFloat(const std::vector<int16_t>& v)
{
    // Dividing by 32768 maps -32768 to exactly -1, which matches the scale of the rendered output.
    std::vector<float> out(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = float(v[i]) / 32768.0f;
    return out;
}

struct Encoded {
    const char* Name;
    uint32_t Mode;
    int Channels;
    std::function<Bytes(const std::vector<int16_t>&, int)> Encode;
    double Tolerance;  // relative error the codec may add
    int MaxLag;        // frames of delay the codec may add
    // Only the MPEG-2 entry overrides this, with 22050.
    int Rate = 44100;
};

std::vector<Encoded> Encodings()
{
    auto ima = [](const std::vector<int16_t>& pcm, int ch) { return EncodeImaAdpcm(pcm, ch); };
    auto mp3 = [](const std::vector<int16_t>& pcm, int ch) { return EncodeMp3(pcm, ch, 44100); };
    auto mp3Half = [](const std::vector<int16_t>& pcm, int ch) { return EncodeMp3(pcm, ch, 22050); };
    auto mp2 = [](const std::vector<int16_t>& pcm, int ch) { return EncodeMp2(pcm, ch, 44100); };
    // The padded variant leaves zero bytes between MP3 frames, which the decoder must pass over.
    auto padded = [](const std::vector<int16_t>& pcm, int ch) { return PadMpegFrames(EncodeMp3(pcm, ch, 44100), 4); };
    // IMA ADPCM may not delay its output and may differ by at most 6%. The MPEG codecs may lag up
    // to 2400 frames and differ by up to 25%.
    return {
        {"IMA ADPCM mono", kIma | kMode16Bits | kModeMono, 1, ima, 0.06, 0},
        {"IMA ADPCM stereo", kIma | kMode16Bits | kModeStereo, 2, ima, 0.06, 0},
        {"MPEG mono", kMpeg | kMode16Bits | kModeMono, 1, mp3, 0.25, 2400},
        {"MPEG stereo", kMpeg | kMode16Bits | kModeStereo, 2, mp3, 0.25, 2400},
        {"MPEG frames padded to 4 bytes", kMpeg | kMode16Bits | kModeStereo, 2, padded, 0.25, 2400},
        {"MPEG-2 at 22050 Hz", kMpeg | kMode16Bits | kModeMono, 1, mp3Half, 0.25, 2400, 22050},
        {"MPEG layer II mono", kMpeg | kMode16Bits | kModeMono, 1, mp2, 0.25, 2400},
        {"MPEG layer II stereo", kMpeg | kMode16Bits | kModeStereo, 2, mp2, 0.25, 2400},
    };
}

}  // namespace

TEST_F(Samples, CompressedBankSamplesPlayAsThePcmTheyEncode)
{
    const int frames = 8820;  // not a whole number of ADPCM blocks
    // Each encoding is stored beside its own source as plain PCM, so the two can be compared
    // through the same load and mixer.
    for (const Encoded& e : Encodings()) {
        SCOPED_TRACE(e.Name);
        std::vector<int16_t> pcm = Tones(frames, e.Channels);
        FsbSample plain;
        plain.Data = Le16Bytes(pcm);
        plain.Frames = frames;
        plain.Mode = kMode16Bits | (e.Channels == 2 ? kModeStereo : kModeMono);
        plain.Channels = uint16_t(e.Channels);
        plain.Rate = e.Rate;
        FsbSample packed = plain;
        packed.Data = e.Encode(pcm, e.Channels);
        ASSERT_FALSE(packed.Data.empty());
        packed.Mode = e.Mode;

        // Decoded at load into as many frames as the header says.
        Bytes fsb = MakeFsb({plain, packed});
        std::vector<BankEntry> entries;
        ASSERT_TRUE(ReadSampleBank(fsb.data(), fsb.size(), entries));
        ASSERT_EQ(entries[1].Data.Channels, e.Channels);
        ASSERT_EQ(entries[1].Data.Rate, e.Rate);
        // The decoded count may fall short of the header's 8820 by less than 2400 frames but must
        // never exceed it.
        EXPECT_GT(entries[1].Data.Frames(), size_t(frames) - 2400);
        EXPECT_LE(entries[1].Data.Frames(), size_t(frames));

        // Rendered side by side with the PCM sample, channel by channel.
        BankHandle bank = LoadBank(fsb.data(), fsb.size(), k2D);
        // Sample 0 is the plain PCM and sample 1 the encoded one.
        ASSERT_EQ(BankSampleCount(bank), 2);
        std::vector<float> reference, decoded;
        // Each sample renders `frames` frames of interleaved stereo output, so the comparison
        // below uses two channels even for mono samples.
        for (auto [index, out] : {std::pair{0, &reference}, std::pair{1, &decoded}}) {
            int ch = Play(kFreeChannel, BankSample(bank, index), false);
            ASSERT_GT(ch, 0);
            *out = Render(frames);
            Stop(ch);
        }
        for (int c = 0; c < e.Channels; ++c) {
            // Comparing frames 100 to 6320 (8820 - 2500) leaves room for the largest lag: 6320 +
            // 2400 = 8720 stays inside the 8820 frames rendered.
            double error = RelativeError(decoded, reference, 2, c, 100, frames - 2500, e.MaxLag);
            EXPECT_LT(error, e.Tolerance) << "channel " << c;
        }
        FreeBank(bank);
    }
}

TEST_F(Samples, EveryBankLayoutPlaysPcmAdpcmAndMpegBesideTheSource)
{
    // Each layout holds the same tones as PCM, IMA ADPCM and MPEG, mono and
    // stereo. Every sample is rendered and set against the source tones
    // played from a ".wav" file; only the codec's error may lie between.
    const int frames = 8820;
    struct Codec {
        const char* Name;
        uint32_t Mode;
        std::function<Bytes(const std::vector<int16_t>&, int)> Encode;
        double Tolerance;
        int MaxLag;
    };
    const Codec codecs[] = {
        {"PCM", kMode16Bits, [](const std::vector<int16_t>& pcm, int) { return Le16Bytes(pcm); }, 0.001, 0},
        {"IMA ADPCM", kIma | kMode16Bits, [](const std::vector<int16_t>& pcm, int ch) { return EncodeImaAdpcm(pcm, ch); },
         0.06, 0},
        {"MPEG", kMpeg | kMode16Bits,
         [](const std::vector<int16_t>& pcm, int ch) { return EncodeMp3(pcm, ch, 44100); }, 0.25, 2400},
    };
    // Built in this order: mono PCM, IMA and MPEG, then the same three in stereo. Below, i % 3
    // picks the codec and the sample's own channel count picks the source.
    std::vector<FsbSample> list;
    for (int channels : {1, 2}) {
        for (const Codec& codec : codecs) {
            FsbSample s;
            s.Data = codec.Encode(Tones(frames, channels), channels);
            ASSERT_FALSE(s.Data.empty()) << codec.Name;
            s.Frames = frames;
            s.Mode = codec.Mode | (channels == 2 ? kModeStereo : kModeMono);
            s.Channels = uint16_t(channels);
            // Distances of 5 and 500 let the checks below tell stored values from the defaults.
            s.MinDistance = 5.0f;
            s.MaxDistance = 500.0f;
            list.push_back(s);
        }
    }
    // source[0] holds the mono tone and source[1] the stereo one, each rendered from an
    // uncompressed sample through the same mixer.
    std::vector<float> source[2];
    for (int channels : {1, 2}) {
        SampleHandle wav = Sample(Tones(frames, channels), channels, k2D);
        int ch = Play(kFreeChannel, wav, false);
        ASSERT_GT(ch, 0);
        source[channels - 1] = Render(frames);
        Stop(ch);
        FreeSample(wav);
    }

    for (FsbVersion version : {FsbVersion::V2, FsbVersion::V3_0, FsbVersion::V3_1}) {
        SCOPED_TRACE(FsbVersionName(version));
        Bytes fsb = MakeFsb(list, version);
        BankHandle bank = LoadBank(fsb.data(), fsb.size(), k2D);
        ASSERT_EQ(BankSampleCount(bank), int(list.size()));
        for (size_t i = 0; i < list.size(); ++i) {
            const Codec& codec = codecs[i % std::size(codecs)];
            int channels = list[i].Channels;
            SCOPED_TRACE(std::string(codec.Name) + (channels == 2 ? " stereo" : " mono"));
            Format f = FormatOf(BankSample(bank, int(i)));
            EXPECT_EQ(f.Channels, channels);
            EXPECT_EQ(f.Rate, 44100);
            // Every codec may deliver fewer frames than stored, by less than 2400, but never more.
            EXPECT_LE(f.Frames, frames);
            EXPECT_GT(f.Frames, frames - 2400);
            int ch = Play(kFreeChannel, BankSample(bank, int(i)), false);
            ASSERT_GT(ch, 0);
            std::vector<float> played = Render(frames);
            Stop(ch);
            for (int c = 0; c < channels; ++c)
                EXPECT_LT(RelativeError(played, source[channels - 1], 2, c, 100, frames - 2500, codec.MaxLag),
                          codec.Tolerance)
                    << "channel " << c;
        }
        FreeBank(bank);

        // The distances come from the header where it holds them, else they
        // are the defaults; a 3D channel starts with them.
        bool withDistances = version == FsbVersion::V3_1;
        std::vector<BankEntry> entries;
        ASSERT_TRUE(ReadSampleBank(fsb.data(), fsb.size(), entries));
        for (const BankEntry& e : entries) {
            // Versions 2 and 3.0 must give the defaults of 1 and 1000000000. Only 3.1 carries the
            // stored 5 and 500.
            EXPECT_EQ(e.MinDistance, withDistances ? 5.0f : 1.0f);
            EXPECT_EQ(e.MaxDistance, withDistances ? 500.0f : 1000000000.0f);
        }
        BankHandle positional = LoadBank(fsb.data(), fsb.size(), k3D);
        // The channel's distances are read straight away, without rendering anything.
        int ch = Play(kFreeChannel, BankSample(positional, 0), true);
        ChannelState state;
        ASSERT_TRUE(GetChannelState(ch, state));
        EXPECT_EQ(state.MinDistance, withDistances ? 5.0f : 1.0f);
        EXPECT_EQ(state.MaxDistance, withDistances ? 500.0f : 1000000000.0f);
        // The positional channel is not stopped here; freeing the bank ends it, as the
        // basic-header test shows.
        FreeBank(positional);
    }
}

// Checks the decoder alone: the bank's decoded PCM is compared with the source tones, with no
// mixer in between.
TEST(SampleBank, CompressedSamplesDecodeWithinTheCodecError)
{
    const int frames = 8820;
    for (const Encoded& e : Encodings()) {
        SCOPED_TRACE(e.Name);
        std::vector<int16_t> pcm = Tones(frames, e.Channels);
        FsbSample packed;
        packed.Data = e.Encode(pcm, e.Channels);
        packed.Frames = frames;
        packed.Mode = e.Mode;
        packed.Channels = uint16_t(e.Channels);
        packed.Rate = e.Rate;
        Bytes fsb = MakeFsb({packed});
        std::vector<BankEntry> entries;
        ASSERT_TRUE(ReadSampleBank(fsb.data(), fsb.size(), entries));
        const Pcm& out = entries[0].Data;
        ASSERT_EQ(out.Channels, e.Channels);
        // The range ends MaxLag frames before the shorter of source and decoded data, so shifted
        // reads stay inside the decoded samples.
        for (int c = 0; c < e.Channels; ++c)
            EXPECT_LT(RelativeError(ToFloat(out.Samples), ToFloat(pcm), e.Channels, c, 0,
                                    std::min(frames, int(out.Frames())) - e.MaxLag, e.MaxLag),
                      e.Tolerance)
                << "channel " << c;
    }
}

TEST(SampleBank, DamagedCompressedSamplesAreMissingOrCut)
{
    std::vector<int16_t> pcm = Tones(640, 1);
    Bytes ima = EncodeImaAdpcm(pcm, 1);
    Bytes mp3 = EncodeMp3(Tones(4410, 1), 1, 44100);
    ASSERT_FALSE(mp3.empty());
    struct Case {
        const char* name;
        Bytes data;
        uint32_t mode;
        uint32_t frames;
        size_t expectFrames;  // 0: missing
    };
    // With 36-byte mono blocks, 30 bytes hold no whole block, while 3 * 36 + 20 bytes hold three,
    // or 192 frames, and the partial block is dropped. A header asking for 100000 frames still
    // yields only the 640 encoded. An out-of-range step index at byte 2 must not shorten the
    // sample. The 37 junk bytes before the MP3 frames must be skipped.
    Case cases[] = {
        {"ADPCM shorter than one block", Bytes(ima.begin(), ima.begin() + 30), kIma, 640, 0},
        {"ADPCM cut after three blocks", Bytes(ima.begin(), ima.begin() + 3 * 36 + 20), kIma, 640, 192},
        {"ADPCM header asks for more frames", ima, kIma, 100000, 640},
        {"ADPCM step index out of range", [&] { Bytes b = ima; b[2] = 200; return b; }(), kIma, 640, 640},
        {"MPEG without a frame", Bytes(500, 0), kMpeg, 4410, 0},
        {"MPEG noise", Bytes(500, 0x5A), kMpeg, 4410, 0},
        {"MPEG frames after junk", [&] { Bytes b = mp3; b.insert(b.begin(), 37, 0x11); return b; }(),
         kMpeg, 4410, 4410},
        {"MPEG cut inside a frame", Bytes(mp3.begin(), mp3.begin() + ptrdiff_t(mp3.size() / 2)), kMpeg, 4410, 1},
        {"VAG", ima, 0x00800000, 640, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        FsbSample s;
        s.Data = c.data;
        s.Frames = c.frames;
        s.Mode = c.mode;
        Bytes fsb = MakeFsb({s});
        std::vector<BankEntry> entries;
        ASSERT_TRUE(ReadSampleBank(fsb.data(), fsb.size(), entries));
        // expectFrames 0 means the sample is missing (no channels). 1 means some frames but fewer
        // than the header's count. Any other value is the exact count.
        if (c.expectFrames == 0)
            EXPECT_EQ(entries[0].Data.Channels, 0);
        else if (c.expectFrames == 1)  // some, not all
            EXPECT_LT(entries[0].Data.Frames(), size_t(c.frames));
        else
            EXPECT_EQ(entries[0].Data.Frames(), c.expectFrames);
    }
}

TEST_F(Samples, BankLoopPointsShapeWhatPlays)
{
    // 1000 frames at 0.5, a 1000-frame loop, then 1000 frames at 0.75 that
    // only a channel that does not loop reaches. The loop is flat for the
    // forward loop and a rising ramp for the ping-pong one.
    auto sample = [](uint32_t mode) {
        FsbSample s;
        s.Frames = 3000;
        s.Mode = kMode16Bits | mode;
        s.Rate = kRate;
        s.LoopStart = 1000;
        s.LoopEnd = 1999;
        // Frames below 1000 are 0.5 and frames from 2000 on are 0.75. The loop frames 1000 to 1999
        // are -0.25, or for ping-pong (i - 1000) / 2000, rising from 0 to 0.4995.
        s.Data = Le16Bytes(MakeFrames(3000, 1, [=](int i, int) {
            if (i < 1000)
                return 0.5f;
            if (i >= 2000)
                return 0.75f;
            return (mode & kLoopPingPong) ? float(i - 1000) / 2000.0f : -0.25f;
        }));
        return s;
    };
    // Only the third sample carries no loop flag, although all three store the same loop points.
    Bytes fsb = MakeFsb({sample(kLoopForward), sample(kLoopPingPong), sample(0)});
    BankHandle bank = LoadBank(fsb.data(), fsb.size(), k2D);
    ASSERT_EQ(BankSampleCount(bank), 3);

    // Plays the sample, looping as its bank says or as told, and answers
    // the left output relative to the sample's value (pan gain divided out).
    auto play = [&](int index, int loopMode) {
        // The channel starts with true and is unpaused only after any loop mode is set, so no
        // frame plays under the bank's own mode when another one is given.
        int ch = Play(kFreeChannel, BankSample(bank, index), true);
        EXPECT_GT(ch, 0);
        ChannelState state;
        EXPECT_TRUE(GetChannelState(ch, state));
        if (loopMode)
            SetLoopMode(ch, loopMode);
        else
            EXPECT_EQ(state.Looping, index != 2);
        SetPaused(ch, false);
        std::vector<float> out = Render(9000);
        Stop(ch);
        std::vector<float> left(9000);
        // Frame 500 holds 0.5 in every sample, so dividing by the output there removes pan and
        // volume gain from every frame.
        float gain = out[2 * 500] / 0.5f;
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = out[2 * i] / gain;
        return left;
    };
    auto peak = [](const std::vector<float>& v, size_t from, size_t to) {
        float m = 0;
        for (size_t i = from; i < to; ++i)
            m = std::max(m, std::fabs(v[i]));
        return m;
    };

    std::vector<float> forward = play(0, 0);
    // Frames 1500 and 8500 both fall inside the flat loop.
    EXPECT_NEAR(forward[1500], -0.25f, 0.01f);
    EXPECT_NEAR(forward[8500], -0.25f, 0.01f);
    EXPECT_LT(peak(forward, 1010, 9000), 0.26f);  // never the tail

    std::vector<float> pingPong = play(1, 0);
    // At frame 1600 the ramp is (1600 - 1000) / 2000 = 0.3. By 2200 it has turned at 1999 and come
    // back about 200 frames, to near 0.3995. By 3200 it has reached the loop start and climbed
    // about 200 frames, to 0.1.
    EXPECT_NEAR(pingPong[1600], 0.3f, 0.01f);  // on the way up
    EXPECT_NEAR(pingPong[2200], 0.399f, 0.01f);  // and back down
    EXPECT_NEAR(pingPong[3200], 0.1f, 0.01f);    // and up again
    // Output past the head must never reach the 0.75 tail, and must never pass the 0.5 head
    // either.
    EXPECT_LT(peak(pingPong, 1010, 9000), 0.51f);

    // Told not to loop, each plays through once: 3000 frames, then silence.
    for (int index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        std::vector<float> once = play(index, kLoopOff);
        // Frame 2500 lies in the 0.75 tail. After 3000 frames plus 10 of slack, the output must be
        // silent.
        EXPECT_NEAR(once[2500], 0.75f, 0.01f);
        EXPECT_EQ(peak(once, 3010, 9000), 0.0f);
    }
    // Told to loop, a sample without loop points loops whole.
    std::vector<float> whole = play(2, kLoopNormal);
    // Forced to loop, all 3000 frames repeat even though loop points are stored. Frame 3500 is
    // frame 500 of the second pass (0.5), and frame 8500 is frame 2500 of the third pass (0.75).
    EXPECT_NEAR(whole[3500], 0.5f, 0.01f);
    EXPECT_NEAR(whole[8500], 0.75f, 0.01f);
    FreeBank(bank);
}

TEST(SampleBank, FloatPcmSamplesAreClampedAndNeverNaN)
{
    struct Case {
        float value;
        int16_t expected;
    };
    // The expected values: 0.5 gives 16384, -1 gives -32767, 4 is clamped to 32767, and both NaN
    // and infinity give 0.
    const Case cases[] = {{0.5f, 16384}, {-1.0f, -32767}, {4.0f, 32767}, {NAN, 0}, {INFINITY, 0}};
    FsbSample s;
    s.Mode = 0x00200000;  // 32-bit float
    for (const Case& c : cases) {
        // Each float's bits are stored little-endian, four bytes for each one-channel frame.
        uint32_t bits;
        std::memcpy(&bits, &c.value, 4);
        for (int i = 0; i < 4; ++i)
            s.Data.push_back(uint8_t(bits >> (8 * i)));
    }
    s.Frames = uint32_t(std::size(cases));
    Bytes fsb = MakeFsb({s});
    std::vector<BankEntry> entries;
    ASSERT_TRUE(ReadSampleBank(fsb.data(), fsb.size(), entries));
    ASSERT_EQ(entries[0].Data.Frames(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(entries[0].Data.Samples[i], cases[i].expected) << i;
}

namespace {

// A version 1 bank: a 16-byte header, 64-byte sample headers, the data.
Bytes MakeFsb1(const std::vector<FsbSample>& samples)
{
    // The bank header holds the id, the sample count, the total data bytes and a zero word. Each
    // sample header is a 32-byte zero name followed by eight 32-bit fields, and the data follows
    // in sample order.
    Bytes b = {'F', 'S', 'B', '1'};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    size_t dataBytes = 0;
    for (const FsbSample& s : samples)
        dataBytes += s.Data.size();
    put32(uint32_t(samples.size()));
    put32(uint32_t(dataBytes));
    put32(0);
    for (const FsbSample& s : samples) {
        b.insert(b.end(), 32, uint8_t(0));  // name
        put32(s.Frames);
        put32(uint32_t(s.Data.size()));
        put32(uint32_t(s.Rate));
        put32(0x00800080);  // fields we do not read
        put32(0x00FF0000);
        put32(s.Mode);
        put32(s.LoopStart);
        // A negative loop end stands for the last frame.
        put32(s.LoopEnd >= 0 ? uint32_t(s.LoopEnd) : s.Frames - 1);
    }
    for (const FsbSample& s : samples)
        b.insert(b.end(), s.Data.begin(), s.Data.end());
    return b;
}

}  // namespace

TEST(SampleBank, VersionOneBanksReadLikeTheLaterOnes)
{
    FsbSample pcm;
    pcm.Frames = 500;
    pcm.Data = Le16Bytes(Tones(500, 1));
    pcm.Rate = 22050;
    FsbSample ima;
    ima.Frames = 700;
    ima.Data = EncodeImaAdpcm(Tones(700, 2), 2);
    ima.Mode = kIma | kModeStereo | kLoopForward;
    ima.Channels = 2;
    ima.LoopStart = 100;
    ima.LoopEnd = 599;
    std::vector<BankEntry> v1, v3;
    // The same two samples, in a version 1 bank and in MakeFsb's default layout, must decode to
    // identical entries, including the stereo IMA data and its loop.
    Bytes old = MakeFsb1({pcm, ima});
    Bytes later = MakeFsb({pcm, ima});
    ASSERT_TRUE(ReadSampleBank(old.data(), old.size(), v1));
    ASSERT_TRUE(ReadSampleBank(later.data(), later.size(), v3));
    ASSERT_EQ(v1.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v1[i].Data.Channels, v3[i].Data.Channels);
        EXPECT_EQ(v1[i].Data.Rate, v3[i].Data.Rate);
        EXPECT_EQ(v1[i].Data.Samples, v3[i].Data.Samples);
        EXPECT_EQ(v1[i].Loop, v3[i].Loop);
        EXPECT_EQ(v1[i].LoopStart, v3[i].LoopStart);
        EXPECT_EQ(v1[i].LoopEnd, v3[i].LoopEnd);
    }
    EXPECT_EQ(v1[1].Data.Channels, 2);
    EXPECT_EQ(v1[1].Loop, LoopKind::Forward);
    EXPECT_EQ(v1[1].LoopEnd, 599u);

    // A count that the file cannot hold, and a cut header, are refused.
    Bytes huge = old;
    // Byte 7 is the top byte of the sample count, so the count becomes at least 0x40000000
    // headers.
    huge[7] = 0x40;
    // Keeps 16 header bytes, the first 64-byte sample header, and 20 bytes of the second one.
    Bytes cut(old.begin(), old.begin() + 16 + 64 + 20);
    for (const Bytes* bad : {&huge, &cut}) {
        std::string reason;
        EXPECT_FALSE(ReadSampleBank(bad->data(), bad->size(), v1, &reason));
        EXPECT_NE(reason.find("sample headers run past the end of the file"), std::string::npos) << reason;
    }
}

TEST(SampleBank, ChannelLayoutFlagsLeavePcmSamplesPlain)
{
    // Flags that describe how channels are laid out, or that the data is
    // signed, say nothing about the encoding.
    for (uint32_t flag : {0x00000100u, 0x00000400u, 0x00000800u, 0x00010000u}) {
        SCOPED_TRACE(flag);
        FsbSample s;
        s.Frames = 100;
        s.Data = Le16Bytes(Tones(100, 1));
        s.Mode = kMode16Bits | flag;
        Bytes fsb = MakeFsb({s});
        std::vector<BankEntry> entries;
        ASSERT_TRUE(ReadSampleBank(fsb.data(), fsb.size(), entries));
        EXPECT_EQ(entries[0].Data.Frames(), 100u);
        // Re-encoding the decoded samples must give back the stored bytes exactly, so the flag
        // changed nothing.
        EXPECT_EQ(Le16Bytes(entries[0].Data.Samples), s.Data);
    }
}
