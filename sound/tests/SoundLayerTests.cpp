// Channels, volume, pan, 3D placement, looping, pausing and reverb, checked
// on the samples that the loopback device renders.
#include "SoundTestData.h"

#include <cmath>
#include <cstring>

using namespace vosound;

namespace {

// Exercises the vosound layer end to end by loading tones built in memory, playing them on the
// loopback device that the Loopback fixture opens fresh for each test, and judging the left and
// right RMS of the rendered frames. Most tests change one channel, listener or global setting,
// sometimes render and discard 1024 frames, and then compare levels against a reference taken
// before the change. Channel handles from Play are positive on success and -1 on failure, with
// LastError naming the cause. Once a channel is stopped or its sample is freed, its handle makes
// every call return false.
const float kOrigin[3] = {0, 0, 0};

// A looping 441 Hz tone on a 2D or 3D channel.
class Rendering : public Loopback {
protected:
    // kRate frames at 441 Hz are exactly 441 cycles of 100 frames each, so the one-second loop
    // joins without a jump.
    SampleHandle Tone(unsigned mode) { return Sample(Sine(kRate, kRate, 441.0f, 0.5f), 1, mode); }
    int PlayLooped(SampleHandle s)
    {
        // Play with true returns a paused, non-looping channel (ChannelStateReadsBackWhatWasAsked
        // reads that back), so looping and unpausing must follow before anything is heard.
        int ch = Play(kFreeChannel, s, true);
        EXPECT_GT(ch, 0);
        SetLoopMode(ch, kLoopNormal);
        SetPaused(ch, false);
        return ch;
    }
    int PlayAt(SampleHandle s, float x, float y, float z)
    {
        int ch = PlayLooped(s);
        const float pos[3] = {x, y, z};
        // Fails the test but still returns the channel, so callers go on with a channel that may
        // sit at its default position.
        EXPECT_TRUE(SetChannelAttributes(ch, pos, kOrigin));
        return ch;
    }
    // Left and right level over the last three quarters of 8192 frames.
    std::pair<double, double> Levels()
    {
        std::vector<float> out = Render(8192);
        // Skipping the first 2048 frames leaves 6144 frames, about 61 tone cycles, from each side.
        return {Rms(out, 0, 2048, 8192), Rms(out, 1, 2048, 8192)};
    }
};

}  // namespace

TEST(SoundLayer, WithoutADeviceEveryCallIsAHarmlessNoOp)
{
    const uint8_t junk[64] = {};
    const float v[3] = {1, 2, 3};
    // The first pass checks a layer that was never started, and the second checks one after a
    // failed device open. Every call must return failure, 0 or -1, and the void calls must simply
    // return.
    for (bool tryInit : {false, true}) {
        if (tryInit) {
            EXPECT_FALSE(InitDevice("no such output device", 22050, 32, 0));
            EXPECT_EQ(LastError(), kErrorInit);
        }
        EXPECT_FALSE(IsReady());
        EXPECT_EQ(LoadSample(junk, sizeof junk, kMode2D | kModeFromMemory), 0u);
        EXPECT_EQ(LoadBank(junk, sizeof junk, kMode2D | kModeFromMemory), 0u);
        EXPECT_EQ(BankSample(1, 0), 0u);
        // The handle is made up, but it is never looked at: the not-ready error comes first.
        EXPECT_EQ(Play(kFreeChannel, 0x10001, true), -1);
        EXPECT_EQ(LastError(), kErrorNotReady);
        EXPECT_FALSE(Stop(kAllChannels));
        EXPECT_FALSE(SetPaused(kAllChannels, true));
        EXPECT_FALSE(SetVolume(kAllChannels, 10));
        EXPECT_FALSE(SetChannelAttributes(0x101, v, v));
        EXPECT_FALSE(SetChannelReverb(0x101, ChannelReverb{}));
        SetListener(v, v, 1, 0, 0, 0, 1, 0);
        Update();
        SetEffectsMasterVolume(255);
        SetDistanceFactor(40.0f);
        FreeSample(0x10001);
        FreeBank(0x10001);
        float out[4];
        EXPECT_FALSE(RenderLoopback(out, 2));
        Close();
    }
    // A failed start leaves nothing behind: the next one works, and a
    // second start while running is refused.
    ASSERT_TRUE(InitLoopback(22050, 4));
    // A second start while one is running is refused and leaves the running device ready.
    EXPECT_FALSE(InitLoopback(22050, 4));
    EXPECT_TRUE(IsReady());
    Close();
    EXPECT_FALSE(IsReady());
}

TEST_F(Rendering, TwoDimensionalSamplePlaysAtItsVolumeAndPan)
{
    SampleHandle tone = Tone(kMode2D);
    ASSERT_NE(tone, 0u);
    int ch = PlayLooped(tone);
    auto [left, right] = Levels();
    EXPECT_GT(left, 0.1);
    // A centred 2D channel must put the same level on both sides, within 2%.
    EXPECT_NEAR(left, right, left * 0.02);

    SetVolume(ch, 128);
    Render(1024);
    auto [halfLeft, halfRight] = Levels();
    // Volume is linear on a 0 to 255 scale: 128 gives 128/255, about 0.502 of full level.
    EXPECT_NEAR(halfLeft / left, 128.0 / 255.0, 0.02);
    EXPECT_NEAR(halfRight / right, 128.0 / 255.0, 0.02);

    struct Case { int pan; bool leftLouder; };
    // Pans below the middle must favour the left and pans above it the right, each by more than
    // twice the other side.
    for (Case c : {Case{0, true}, Case{255, false}, Case{64, true}, Case{192, false}}) {
        SCOPED_TRACE(c.pan);
        SetPan(ch, c.pan);
        Render(1024);
        auto [l, r] = Levels();
        EXPECT_GT(c.leftLouder ? l : r, 2 * (c.leftLouder ? r : l));
    }
    SetPan(ch, 0);
    Render(1024);
    EXPECT_LT(Levels().second, 0.01 * left);  // hard left: nothing on the right
}

TEST_F(Rendering, ThreeDimensionalSampleToTheRightIsLouderOnTheRight)
{
    SampleHandle tone = Tone(kMode3D);
    int ch = PlayAt(tone, 5, 0, 0);
    auto [left, right] = Levels();
    EXPECT_GT(right, 2 * left);

    // The listener turns round (facing -z); nothing changes until Update.
    SetListener(kOrigin, kOrigin, 0, 0, -1, 0, 1, 0);
    // The turn is still pending, so the source must stay on the right.
    auto [l1, r1] = Levels();
    EXPECT_GT(r1, 2 * l1);
    Update();
    Render(1024);
    auto [l2, r2] = Levels();
    EXPECT_GT(l2, 2 * r2);

    // A 3D channel ignores pan.
    SetPan(ch, 255);
    Render(1024);
    auto [l3, r3] = Levels();
    EXPECT_GT(l3, 2 * r3);
}

TEST_F(Rendering, DistanceAttenuationFollowsMinAndMaxDistance)
{
    SampleHandle tone = Tone(kMode3D);
    // At distance 5 the source is inside the minimum distance of 10, so the reference is the full,
    // unattenuated level.
    int ch = PlayAt(tone, 0, 0, 5);
    ASSERT_TRUE(SetChannelMinMaxDistance(ch, 10.0f, 100.0f));
    Render(1024);
    double reference = Levels().first;
    ASSERT_GT(reference, 0.05);
    struct Case { float distance; double gain; };
    // Gain is min/distance, held at 1 inside the minimum and at the maximum's value beyond it. At
    // 20 that gives 10/20 = 0.5, at 40 it gives 0.25, and at 100 and 400 it stays at 10/100 = 0.1.
    for (Case c : {Case{2, 1.0}, Case{20, 0.5}, Case{40, 0.25}, Case{100, 0.1}, Case{400, 0.1}}) {
        SCOPED_TRACE(c.distance);
        const float pos[3] = {0, 0, c.distance};
        SetChannelAttributes(ch, pos, kOrigin);
        Render(1024);
        EXPECT_NEAR(Levels().first / reference, c.gain, 0.02);
    }
}

TEST_F(Rendering, OneShotEndsAndFreesItsChannelWhileALoopGoesOn)
{
    // kRate/10 is 4410 frames, a 0.1 s burst, and the test renders five times that.
    SampleHandle burst = Sample(Sine(kRate / 10, kRate, 441.0f, 0.5f), 1, kMode2D);
    // Play with false starts at once and plays a single time, with no separate unpause.
    int once = Play(kFreeChannel, burst, false);
    int looped = Play(kFreeChannel, burst, true);
    SetLoopMode(looped, kLoopNormal);
    SetPan(once, 0);
    SetPan(looped, 255);
    SetPaused(looped, false);
    std::vector<float> out = Render(kRate / 2);
    // The 64-frame margins on either side of the burst's end at frame 4410 keep the edge out of
    // both the loud and the silent windows.
    EXPECT_GT(Rms(out, 0, 0, kRate / 10 - 64), 0.1);
    EXPECT_LT(Rms(out, 0, kRate / 10 + 64, kRate / 2), 1e-4);
    // From frame 11025 onward the looped copy must still sound on the right, long after a single
    // pass would have ended.
    EXPECT_GT(Rms(out, 1, kRate / 4, kRate / 2), 0.1);
    EXPECT_FALSE(IsPlaying(once));
    EXPECT_TRUE(IsPlaying(looped));
    EXPECT_FALSE(SetVolume(once, 10));  // the ended sound's handle finds nothing
}

TEST_F(Rendering, PauseResumeAndStopOneOrAllChannels)
{
    SampleHandle tone = Tone(kMode2D);
    int a = PlayLooped(tone);
    int b = PlayLooped(tone);
    SetPan(a, 0);
    SetPan(b, 255);
    // Each call renders 8192 frames, so time moves on between the checks.
    auto levels = [&] { return Levels(); };

    EXPECT_TRUE(SetPaused(a, true));
    EXPECT_TRUE(IsPaused(a));
    auto [l1, r1] = levels();
    EXPECT_LT(l1, 1e-4);
    EXPECT_GT(r1, 0.1);

    EXPECT_TRUE(SetPaused(kAllChannels, true));
    auto [l2, r2] = levels();
    EXPECT_LT(l2 + r2, 1e-4);

    // Unpausing every channel also clears a pause that was set on one channel alone.
    EXPECT_TRUE(SetPaused(kAllChannels, false));  // both resume, also the one paused alone
    auto [l3, r3] = levels();
    EXPECT_GT(l3, 0.1);
    EXPECT_GT(r3, 0.1);

    EXPECT_TRUE(Stop(b));
    EXPECT_FALSE(IsPlaying(b));
    auto [l4, r4] = levels();
    EXPECT_GT(l4, 0.1);
    EXPECT_LT(r4, 1e-4);

    // Volume 0 on every channel silences the one channel still playing.
    EXPECT_TRUE(SetVolume(kAllChannels, 0));
    EXPECT_LT(levels().first, 1e-4);
    EXPECT_TRUE(Stop(kAllChannels));
    EXPECT_FALSE(IsPlaying(a));
}

TEST_F(Rendering, StaleChannelHandleDoesNothing)
{
    SampleHandle tone = Tone(kMode2D);
    int old = PlayLooped(tone);
    Stop(old);
    int fresh = PlayLooped(tone);
    EXPECT_NE(old, fresh);
    // The low byte is the same for both handles while the full values differ, so the rest of the
    // handle is what tells a reused channel from its earlier use.
    EXPECT_EQ(old & 0xFF, fresh & 0xFF);  // the same channel, reused
    EXPECT_FALSE(Stop(old));
    EXPECT_FALSE(SetPaused(old, true));
    EXPECT_FALSE(SetVolume(old, 0));
    EXPECT_FALSE(IsPlaying(old));
    EXPECT_TRUE(IsPlaying(fresh));
    EXPECT_GT(Levels().first, 0.1);
    // None of these values comes from Play, and each must be refused.
    for (int forged : {0, -1, -2, 0x7FFFFF00 | 31, 0x100 | 200})
        EXPECT_FALSE(Stop(forged)) << forged;
}

TEST_F(Rendering, NoFreeChannelGivesMinusOneAndErrorSix)
{
    // Replaces the fixture's 32-channel device with one of 2 channels. TearDown closes this one.
    Close();
    ASSERT_TRUE(InitLoopback(kRate, 2));
    SampleHandle tone = Tone(kMode2D);
    EXPECT_GT(PlayLooped(tone), 0);
    EXPECT_GT(PlayLooped(tone), 0);
    // With both channels taken, even a one-shot play finds no channel.
    EXPECT_EQ(Play(kFreeChannel, tone, false), -1);
    EXPECT_EQ(LastError(), kErrorNoChannel);
}

TEST_F(Rendering, MasterVolumeScalesEveryChannel)
{
    PlayLooped(Tone(kMode2D));
    double full = Levels().first;
    SetEffectsMasterVolume(51);
    Render(1024);
    // Master volume 51 of 255 gives exactly 0.2 of the full level.
    EXPECT_NEAR(Levels().first / full, 0.2, 0.02);
}

TEST_F(Rendering, FreedSampleStopsItsChannelsAndIsStale)
{
    SampleHandle tone = Tone(kMode2D);
    int ch = PlayLooped(tone);
    // Freeing a sample also stops every channel that plays it, so the channel handle goes stale
    // along with the sample.
    FreeSample(tone);
    EXPECT_FALSE(IsPlaying(ch));
    EXPECT_LT(Levels().first, 1e-4);
    EXPECT_EQ(Play(kFreeChannel, tone, false), -1);
    EXPECT_EQ(LastError(), kErrorBadHandle);
    // The null outputs are never written, because the stale handle is rejected first.
    EXPECT_FALSE(GetSampleFormat(tone, nullptr, nullptr, nullptr));
}

TEST_F(Rendering, ReverbPropertiesChangeTheTail)
{
    if (!HasReverb())
        GTEST_SKIP() << "no EFX on this device";
    // kRate/20 is 2205 frames, a 50 ms burst. Play with true and no loop mode makes it play once
    // when unpaused.
    SampleHandle burst = Sample(Sine(kRate / 20, kRate, 441.0f, 0.8f), 1, kMode2D);
    auto tail = [&](const ChannelReverb* props) {
        // Each call plays the burst once, takes the RMS of frames 4410 to 22050 (well after the
        // burst ends), and then renders a second of silence. That way one case's reverb never
        // leaks into the next case.
        int ch = Play(kFreeChannel, burst, true);
        if (props) {
            EXPECT_TRUE(SetChannelReverb(ch, *props));
        }
        SetPaused(ch, false);
        std::vector<float> out = Render(kRate);
        Stop(ch);
        Render(kRate);  // let any reverb die away
        return Rms(out, 0, kRate / 10, kRate / 2);
    };
    ChannelReverb dry;
    // Room -10000 turns the reverb send fully down and Room 0 leaves it at full, so only the wet
    // case may leave a tail.
    dry.Room = -10000;
    ChannelReverb wet;
    wet.Room = 0;
    double none = tail(nullptr);
    double dryTail = tail(&dry);
    double wetTail = tail(&wet);
    EXPECT_LT(none, 1e-4);
    EXPECT_LT(dryTail, 1e-4);
    EXPECT_GT(wetTail, 1e-3);

    int ch = PlayLooped(burst);
    ChannelReverb bad;
    // Room 5000 is out of range and NaN is not a number; each record must be refused as a whole.
    bad.Room = 5000;
    EXPECT_FALSE(SetChannelReverb(ch, bad));
    bad = ChannelReverb{};
    bad.AirAbsorptionFactor = NAN;
    EXPECT_FALSE(SetChannelReverb(ch, bad));
    Stop(ch);
    EXPECT_FALSE(SetChannelReverb(ch, wet));  // stale
}

// The default device opened ahead of Init: nothing is ready before Init,
// which ends with the channels it asks for whatever was prepared; a
// loopback start and Close let go of a prepared device.
TEST(SoundLayer, PreparedDeviceServesOnlyTheInitAfterIt)
{
    // Opens and closes the default device once, only to find out whether there is one.
    if (!Init(22050, 2, 0))
        GTEST_SKIP() << "no default output device";
    Close();
    const Bytes wav = MakeWav(Sine(2205, 22050, 441.0f, 0.5f), 1, 22050);
    struct Case {
        int PreparedRate, PreparedChannels, Rate, Channels;
    };
    // The cases cover prepared settings that match Init, more channels than asked, fewer channels
    // than asked, and a different rate. In each case the channel count from Init's own arguments
    // must be the one that applies.
    for (const Case& c : {Case{22050, 2, 22050, 2}, Case{22050, 32, 22050, 2}, Case{22050, 2, 22050, 3},
                          Case{44100, 2, 22050, 2}}) {
        SCOPED_TRACE(testing::Message() << c.PreparedRate << " Hz x " << c.PreparedChannels);
        Prepare(c.PreparedRate, c.PreparedChannels);
        EXPECT_FALSE(IsReady());
        // A prepared device alone is not ready, so loading must fail until Init.
        EXPECT_EQ(LoadSample(wav.data(), wav.size(), kMode2D | kModeFromMemory), 0u);
        ASSERT_TRUE(Init(c.Rate, c.Channels, 0));
        const SampleHandle tone = LoadSample(wav.data(), wav.size(), kMode2D | kModeFromMemory);
        ASSERT_NE(tone, 0u);
        // Init's channel count fills exactly, and the next play finds no channel.
        for (int i = 0; i < c.Channels; ++i)
            EXPECT_GT(Play(kFreeChannel, tone, true), 0) << i;
        EXPECT_EQ(Play(kFreeChannel, tone, true), -1);
        EXPECT_EQ(LastError(), kErrorNoChannel);
        Close();
        EXPECT_FALSE(IsReady());
    }

    // A loopback start after Prepare must not be hindered by the prepared device, and it must
    // render.
    Prepare(22050, 2);
    ASSERT_TRUE(InitLoopback(22050, 4));
    float out[4];
    EXPECT_TRUE(RenderLoopback(out, 2));
    Close();

    // Close with a prepared device pending leaves the layer not ready, and Init then opens the
    // default device on its own.
    Prepare(22050, 2);
    Close();
    EXPECT_FALSE(IsReady());
    DropPrepared();
    ASSERT_TRUE(Init(22050, 2, 0));
    Close();
}

TEST(SoundLayer, ReverbRecordFromRawWords)
{
    // Eighteen 32-bit words map to the record's fields in order. Integer fields take a word as it
    // is, so -300 survives the unsigned cast, and float fields take the word's bit pattern.
    uint32_t words[18] = {};
    words[0] = uint32_t(-300);
    float half = 0.5f;
    std::memcpy(&words[5], &half, 4);
    words[17] = 3;
    ChannelReverb r = ChannelReverbFromWords(words);
    EXPECT_EQ(r.Direct, -300);
    EXPECT_EQ(r.ObstructionLFRatio, 0.5f);
    EXPECT_EQ(r.Flags, 3u);
    EXPECT_EQ(r.AirAbsorptionFactor, 0.0f);
}

TEST_F(Rendering, SourceAtTheListenerPlaysCentred)
{
    int ch = PlayAt(Tone(kMode3D), 0, 0, 0);
    auto [left, right] = Levels();
    EXPECT_GT(left, 0.1);
    EXPECT_NEAR(left, right, left * 0.02);
    const float here[3] = {3, 4, 5};
    // The listener moves to (3,4,5) facing +x, and the source follows it, so they share a position
    // again.
    SetListener(here, kOrigin, 1, 0, 0, 0, 1, 0);
    Update();
    SetChannelAttributes(ch, here, kOrigin);
    Render(1024);
    auto [l2, r2] = Levels();
    // A source at the listener's own position must stay centred wherever the two of them are, and
    // at the same level.
    EXPECT_NEAR(l2, left, left * 0.02);
    EXPECT_NEAR(r2, right, right * 0.02);
}

TEST_F(Rendering, AnyDistanceFactorKeepsReverberatingThreeDimensionalSoundsPlaying)
{
    SampleHandle tone = Tone(kMode3D);
    // The cases include tiny, huge, negative and NaN factors. Each must still leave an audible
    // default-reverb channel 3 units away.
    for (float factor : {40.0f, 0.001f, 1e5f, 1e30f, -1.0f, NAN}) {
        SCOPED_TRACE(factor);
        SetDistanceFactor(factor);
        int ch = PlayAt(tone, 0, 0, 3);
        ChannelReverb wet;
        SetChannelReverb(ch, wet);
        EXPECT_GT(Levels().first, 0.01);  // air absorption grows with the metres
        Stop(ch);
    }
}

TEST_F(Rendering, ExtremeReverbPropertiesRenderWithoutFault)
{
    if (!HasReverb())
        GTEST_SKIP() << "no EFX on this device";
    SampleHandle tone = Tone(kMode3D);
    ChannelReverb quiet;
    quiet.Direct = quiet.DirectHF = quiet.Room = quiet.RoomHF = -10000;
    quiet.Obstruction = quiet.Occlusion = quiet.Exclusion = quiet.OutsideVolumeHF = -10000;
    // Ratios and factors of 10 together with levels of -10000 and 1000 push every field to its
    // extreme. The rendered output must stay finite for both records.
    quiet.OcclusionRoomRatio = quiet.OcclusionDirectRatio = 10.0f;
    quiet.RoomRolloffFactor = quiet.AirAbsorptionFactor = 10.0f;
    quiet.Flags = 0;
    ChannelReverb loud;
    loud.Direct = loud.Room = 1000;
    loud.ObstructionLFRatio = loud.OcclusionLFRatio = loud.ExclusionLFRatio = 1.0f;
    for (const ChannelReverb* props : {&quiet, &loud}) {
        int ch = PlayAt(tone, 0, 0, 50);
        EXPECT_TRUE(SetChannelReverb(ch, *props));
        std::vector<float> out = Render(8192);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
        Stop(ch);
    }
}

TEST_F(Rendering, StereoSampleKeepsItsSidesAndFollowsPan)
{
    // Sound only in the right channel of the sample.
    std::vector<int16_t> right = MakeFrames(kRate, 2, [](int i, int c) {
        // Channel 0, the left side, is silent, and channel 1 carries an amplitude-0.5 tone.
        return c ? 0.5f * std::sin(2.0f * 3.14159265f * 441.0f * float(i) / float(kRate)) : 0.0f;
    });
    SampleHandle s = Sample(right, 2, kMode2D);
    int ch = PlayLooped(s);
    auto [l, r] = Levels();
    EXPECT_GT(r, 0.1);
    EXPECT_LT(l, 0.01 * r);
    // For a stereo sample, pan shifts both source sides together instead of mixing them down.
    SetPan(ch, 0);  // both sides move to the left
    Render(1024);
    auto [l2, r2] = Levels();
    EXPECT_GT(l2, r2);
}

TEST_F(Rendering, ReverbRollOffStrengthensDistanceAttenuation)
{
    if (!HasReverb())
        GTEST_SKIP() << "no EFX on this device";
    SampleHandle tone = Tone(kMode3D);
    // The reference is taken at distance 1, the minimum distance, where the gain is 1.
    int ch = PlayAt(tone, 0, 0, 1);
    ASSERT_TRUE(SetChannelMinMaxDistance(ch, 1.0f, 1000.0f));
    Render(1024);
    double reference = Levels().first;
    const float far[3] = {0, 0, 10};
    SetChannelAttributes(ch, far, kOrigin);
    struct Case {
        float rolloff;
        double gain;  // 1 / (1 + (1 + rolloff) * (distance - 1))
    };
    // At distance 10 with minimum 1, rolloff 0 gives 1/(1+1*9) = 0.1, rolloff 3 gives 1/(1+4*9) =
    // 1/37, and rolloff 10 gives 1/(1+11*9) = 1/100.
    for (Case c : {Case{0.0f, 0.1}, Case{3.0f, 1.0 / 37.0}, Case{10.0f, 1.0 / 100.0}}) {
        SCOPED_TRACE(c.rolloff);
        ChannelReverb r;
        r.Room = -10000;  // no reverb send: the direct path alone
        r.RolloffFactor = c.rolloff;
        r.RoomRolloffFactor = 2.0f;
        r.AirAbsorptionFactor = 3.0f;
        ASSERT_TRUE(SetChannelReverb(ch, r));
        ChannelState state;
        ASSERT_TRUE(GetChannelState(ch, state));
        // The channel's roll-off is reported as 1 plus the record's RolloffFactor, while the room
        // roll-off and air absorption are passed through unchanged.
        EXPECT_FLOAT_EQ(state.Rolloff, 1.0f + c.rolloff);
        EXPECT_FLOAT_EQ(state.RoomRolloff, 2.0f);
        EXPECT_FLOAT_EQ(state.AirAbsorption, 3.0f);
        Render(1024);
        // The tolerance is 10% of the expected gain, so the smallest case is held to 0.001.
        EXPECT_NEAR(Levels().first / reference, c.gain, c.gain * 0.1);
    }
    // A 2D channel has no distance and keeps no roll-off.
    int flat = PlayLooped(Tone(kMode2D));
    ChannelReverb r;
    r.RolloffFactor = 5.0f;
    ASSERT_TRUE(SetChannelReverb(flat, r));
    ChannelState state;
    ASSERT_TRUE(GetChannelState(flat, state));
    EXPECT_EQ(state.Rolloff, 0.0f);
}

TEST_F(Rendering, ChannelStateReadsBackWhatWasAsked)
{
    SampleHandle flat = Tone(kMode2D), positional = Tone(kMode3D);
    int a = PlayLooped(flat);
    // Left as Play returned it: paused, not looping, at the sample's default volume.
    int b = Play(kFreeChannel, positional, true);
    ASSERT_TRUE(SetVolume(a, 100));
    ASSERT_TRUE(SetPan(a, 30));
    ASSERT_TRUE(SetVolume(b, 255));
    ASSERT_TRUE(SetChannelMinMaxDistance(b, 12.5f, 400.0f));
    const float at[3] = {108, 66, 0};
    ASSERT_TRUE(SetChannelAttributes(b, at, kOrigin));

    ChannelState sa, sb;
    ASSERT_TRUE(GetChannelState(a, sa));
    ASSERT_TRUE(GetChannelState(b, sb));
    EXPECT_EQ(sa.Volume, 100);
    EXPECT_EQ(sa.Pan, 30);
    EXPECT_TRUE(sa.Looping);
    EXPECT_FALSE(sa.Paused);
    EXPECT_FALSE(sa.Is3D);
    EXPECT_EQ(sa.Rolloff, 0.0f);
    EXPECT_EQ(sb.Volume, 255);
    EXPECT_TRUE(sb.Paused);
    EXPECT_FALSE(sb.Looping);
    EXPECT_TRUE(sb.Is3D);
    EXPECT_EQ(sb.Position[0], 108.0f);
    EXPECT_EQ(sb.Position[1], 66.0f);
    EXPECT_EQ(sb.Position[2], 0.0f);
    EXPECT_EQ(sb.MinDistance, 12.5f);
    EXPECT_EQ(sb.MaxDistance, 400.0f);
    // A 3D channel with no reverb record set reports a roll-off of 1.
    EXPECT_EQ(sb.Rolloff, 1.0f);

    // Every channel at once; stopped and stale channels read nothing.
    ASSERT_TRUE(SetVolume(kAllChannels, 7));
    ASSERT_TRUE(SetPaused(kAllChannels, true));
    for (int ch : {a, b}) {
        ChannelState s;
        ASSERT_TRUE(GetChannelState(ch, s));
        EXPECT_EQ(s.Volume, 7);
        EXPECT_TRUE(s.Paused);
    }
    Stop(a);
    ChannelState untouched;
    untouched.Volume = -1;
    // A failed read must leave the caller's record untouched, which the -1 volume sentinel shows.
    EXPECT_FALSE(GetChannelState(a, untouched));
    EXPECT_FALSE(GetChannelState(-1, untouched));
    EXPECT_EQ(untouched.Volume, -1);
}
