// Entity sound, volume, reverb and background-music natives, with the sound
// system off and with it running over the sound library's null output.
#include "natives/tests/Natives6Harness.h"

#include "shell/VoSoundSystem.h"
#include "vosound/VoSound.h"

#include "SoundTestData.h"

#include <climits>

namespace {

class SoundNatives : public Natives6Harness {
protected:
    SoundNatives() : m_game(*wxGetApp().Game), m_sound(*wxGetApp().SoundSystem) { m_level.StopBackgroundMusic(); }
    ~SoundNatives() override
    {
        m_level.StopBackgroundMusic();
        m_level.MusicFile.clear();
        m_sound.Shutdown();
        vosound::Close();
        m_game.MusicVolume = 128;
        m_game.EffectVolume = 255;
    }

    // Starts the sound system with two short sound files in the folder.
    void StartSound()
    {
        const Bytes wav = MakeWav(MakeFrames(22050, 1, [](int i, int) { return (i % 40) / 40.0f - 0.5f; }), 1, 22050);
        m_dir.Write("sfx/beep.wav", wav);
        m_dir.Write("music/theme.wav", wav);
        ASSERT_TRUE(m_sound.Init(true));
    }

    std::string E(VoEntity* e) { return Arg(H(e)); }

    VoGame& m_game;
    VoSoundSystem& m_sound;
};

TEST_F(SoundNatives, VolumesAreStoredAsGivenAndAnswerThePreviousOne)
{
    struct Case {
        int32_t Value;
    };
    int32_t music = m_game.MusicVolume, effect = m_game.EffectVolume;
    // A music channel recorded without a running library changes nothing.
    m_level.MusicChannel = 5;
    for (const Case& c : {Case{40}, Case{300}, Case{-2}, Case{0}, Case{INT_MIN}, Case{INT_MAX}}) {
        EXPECT_EQ(Invoke("SetMusicVolume", Arg(c.Value)), music) << c.Value;
        EXPECT_EQ(Invoke("GetMusicVolume", ""), c.Value);
        EXPECT_EQ(Invoke("SetEffectVolume", Arg(c.Value)), effect) << c.Value;
        EXPECT_EQ(Invoke("GetEffectVolume", ""), c.Value);
        music = effect = c.Value;
    }
    m_level.MusicChannel = -1;
    EXPECT_TRUE(m_session.Texts().empty());
}

// With the sound system off: nothing plays, and the channel an entity still
// records is what the natives answer.
TEST_F(SoundNatives, EntitySoundsWithoutSoundSystem)
{
    VoEntity* radio = Add("radio");
    const std::string r = E(radio);
    radio->Channel = 7; // a channel from earlier that still plays
    EXPECT_EQ(Invoke("StartEntitySound", r + ", 1"), 7); // no sample, no file
    EXPECT_EQ(Invoke("SetEntitySound", r + ", \"Sfx\\\\None.WAV\", " + Arg(Bits(-2.5f))), 0);
    EXPECT_EQ(radio->SoundFile, wxS("Sfx\\None.WAV"));
    EXPECT_EQ(radio->SoundDistance, -2.5f);
    EXPECT_EQ(radio->Channel, -1);
    EXPECT_EQ(Invoke("StartEntitySound", r + ", 0"), -1);

    radio->Channel = 9;
    EXPECT_EQ(Invoke("SetEntitySoundEffect", r + ", -5, " + Arg(Bits(3.0f))), -5);
    EXPECT_EQ(radio->Sample, uint32_t(-5));
    EXPECT_EQ(radio->SoundFile, wxS("Sfx\\None.WAV"));
    EXPECT_EQ(radio->Channel, -1);
    EXPECT_EQ(Invoke("StartEntitySound", r + ", 0"), -1); // a sample that names nothing plays nothing
    radio->Channel = 11;
    EXPECT_EQ(Invoke("StopEntitySound", r), 11);
    EXPECT_EQ(Invoke("StopEntitySound", r), -1);

    // Reverb goes to the library, which has no device: refused.
    EXPECT_EQ(Invoke("SetReverb", "1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7"), 0);
    EXPECT_EQ(Invoke("SetReverb", "1"), 0); // fields left out are 0
    EXPECT_TRUE(m_session.Texts().empty());
}

TEST_F(SoundNatives, EntitySoundsPlayOnTheirOwnChannel)
{
    StartSound();
    VoEntity* radio = Add("radio");
    const std::string r = E(radio);
    const int32_t sample = Invoke("SetEntitySound", r + ", \"SFX/Beep.wav\", " + Arg(Bits(50.0f)));
    ASSERT_NE(sample, 0);
    EXPECT_EQ(uint32_t(sample), m_sound.GetSample3D(wxS("sfx/beep.wav")));

    // A second start stops the first channel.
    const int32_t first = Invoke("StartEntitySound", r + ", 1");
    ASSERT_GT(first, 0);
    EXPECT_TRUE(vosound::IsPlaying(first));
    const int32_t second = Invoke("StartEntitySound", r + ", 1");
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_FALSE(vosound::IsPlaying(first));
    EXPECT_TRUE(vosound::IsPlaying(second));

    // A new sound stops the playing one; the sample of 0 loads the stored
    // file again at the next start.
    EXPECT_EQ(Invoke("SetEntitySoundEffect", r + ", 0, " + Arg(Bits(5.0f))), 0);
    EXPECT_FALSE(vosound::IsPlaying(second));
    const int32_t third = Invoke("StartEntitySound", r + ", 0");
    ASSERT_GT(third, 0);
    EXPECT_EQ(radio->Sample, uint32_t(sample));

    // Reverb on the playing channel as the library takes it; refused for a
    // channel that plays nothing.
    const std::string fields = ", 0, 0, 0, 0, 0, " + Arg(Bits(0.0f)) + ", 0, " + Arg(Bits(0.25f)) + ", " +
                               Arg(Bits(1.5f)) + ", " + Arg(Bits(1.0f)) + ", 0, " + Arg(Bits(1.0f)) + ", 0, " +
                               Arg(Bits(0.0f)) + ", " + Arg(Bits(0.0f)) + ", " + Arg(Bits(0.0f)) + ", " +
                               Arg(Bits(1.0f)) + ", 7";
    EXPECT_EQ(Invoke("SetReverb", Arg(third) + fields), vosound::HasReverb() ? 1 : 0);
    EXPECT_EQ(Invoke("SetReverb", "-1" + fields), 0);

    EXPECT_EQ(Invoke("StopEntitySound", r), third);
    EXPECT_FALSE(vosound::IsPlaying(third));
    EXPECT_EQ(radio->Channel, -1);

    // Volumes reach the library without disturbing what plays.
    const int32_t again = Invoke("StartEntitySound", r + ", 1");
    EXPECT_EQ(Invoke("SetEffectVolume", "10"), 255);
    EXPECT_EQ(Invoke("SetMusicVolume", "300"), 128);
    EXPECT_TRUE(vosound::IsPlaying(again));
    EXPECT_TRUE(m_session.Texts().empty());
}

TEST_F(SoundNatives, BackgroundMusicStartsStopsAndIsReplaced)
{
    // No music file and no sample: nothing plays.
    EXPECT_EQ(Invoke("StartBckMusic", ""), -1);
    StartSound();
    EXPECT_EQ(Invoke("StartBckMusic", ""), -1);

    m_level.MusicFile = wxS("music/theme.wav");
    const int32_t first = Invoke("StartBckMusic", "");
    ASSERT_GT(first, 0);
    const int32_t second = Invoke("StartBckMusic", ""); // from the beginning, on a new channel
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_FALSE(vosound::IsPlaying(first));
    EXPECT_TRUE(vosound::IsPlaying(second));
    const uint32_t theme = m_level.MusicSample;

    // Another sample: the music stops at once, the new one plays at the
    // next start at the volume given.
    const uint32_t beep = m_sound.GetSample2D(wxS("sfx/beep.wav"));
    ASSERT_NE(beep, 0u);
    EXPECT_EQ(Invoke("SetBckMusic", Arg(int32_t(beep)) + ", 200"), -1);
    EXPECT_FALSE(vosound::IsPlaying(second));
    EXPECT_EQ(m_game.MusicVolume, 200);
    const int32_t replaced = Invoke("StartBckMusic", "");
    ASSERT_GT(replaced, 0);
    EXPECT_EQ(m_level.MusicSample, beep);

    // Sample 0: the level's own file again.
    EXPECT_EQ(Invoke("SetBckMusic", "0, 64"), -1);
    EXPECT_GT(Invoke("StartBckMusic", ""), 0);
    EXPECT_EQ(m_level.MusicSample, theme);
    EXPECT_EQ(m_game.MusicVolume, 64);

    // A handle that names no sample plays nothing.
    EXPECT_EQ(Invoke("SetBckMusic", "123456, 64"), -1);
    EXPECT_EQ(Invoke("StartBckMusic", ""), -1);

    EXPECT_EQ(Invoke("StopBckMusic", ""), -1);
    EXPECT_EQ(Invoke("StopBckMusic", ""), -1);
    EXPECT_EQ(m_level.MusicChannel, -1);
    EXPECT_EQ(m_level.MusicSample, 0u);
    EXPECT_TRUE(m_session.Texts().empty());
}

// What the channel holds, as the sound library reads it back.
vosound::ChannelState StateOf(int32_t channel)
{
    vosound::ChannelState state;
    EXPECT_TRUE(vosound::GetChannelState(channel, state)) << channel;
    return state;
}

// The 3D position of a channel, as the sound library reads it back.
std::vector<float> PositionOf(int32_t channel)
{
    const vosound::ChannelState state = StateOf(channel);
    return {state.Position[0], state.Position[1], state.Position[2]};
}

// An entity's 3D sound follows the natives that move it: it is heard at
// the new position plus the hotspot. A change of layer leaves it alone.
TEST_F(SoundNatives, EntitySoundFollowsTheMovingNatives)
{
    StartSound();
    auto* radio = static_cast<VoAnimateEntity*>(Add("radio", 1, 100, 50));
    radio->HotspotX = 7;
    radio->HotspotY = -3;
    const std::string r = E(radio);
    Invoke("SetEntitySound", r + ", \"sfx/beep.wav\", " + Arg(Bits(10.0f)));
    const int32_t channel = Invoke("StartEntitySound", r + ", 1");
    ASSERT_GT(channel, 0);
    ASSERT_TRUE(StateOf(channel).Is3D);
    EXPECT_EQ(PositionOf(channel), (std::vector<float>{107.0f, 47.0f, 0.0f}));
    struct Case {
        const char* Native;
        std::string Args;
        float X, Y; // where the sound is heard afterwards
    };
    const Case cases[] = {
        {"SetPos", "300, 200, 9", 307.0f, 197.0f},
        {"Move2D", "90, 10", 317.0f, 197.0f},
        {"Move2D", "0, 25", 317.0f, 172.0f},
        {"Move2D", "180, -5", 317.0f, 167.0f},
        {"SetPos", "-40, 60, 0", -33.0f, 57.0f},
        {"SetShiftX", Arg(Bits(2.5f)), -30.0f, 57.0f}, // -37.5 truncated toward zero
        {"SetShiftY", Arg(Bits(10.75f)), -30.0f, 67.0f},
        {"Move2D", "270, 100", -130.0f, 66.0f}, // from (-37, 70); the float angle's sine is a hair below 0
        {"SetPos", "2147483647, -2147483648, 0", -2147483642.0f, 2147483645.0f}, // wrapped as scripts add
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Invoke(c.Native, r + ", " + c.Args), 0) << c.Native;
        EXPECT_EQ(PositionOf(channel), (std::vector<float>{c.X, c.Y, 0.0f})) << c.Native << " " << c.Args;
    }

    // A layer does not place the sound: moved behind the natives' back, the
    // entity is still heard where the last move left it.
    radio->SetX(500);
    const std::vector<float> heard = PositionOf(channel);
    EXPECT_EQ(Invoke("SetLayer", r + ", 3"), 0);
    EXPECT_EQ(PositionOf(channel), heard);
    EXPECT_EQ(Invoke("SetPos", r + ", 500, 0, 0"), 0);
    EXPECT_EQ(PositionOf(channel), (std::vector<float>{507.0f, -3.0f, 0.0f}));
    Invoke("StopEntitySound", r);
}

// The sample natives with the sound system running: names in any case, the
// two banks, playing with volume, pan and loop, channel properties, stopping.
TEST_F(SoundNatives, SampleNativesWithARunningSoundSystem)
{
    StartSound();
    // Five seconds: a sample played once must still be playing when the
    // channel is read back, however slowly this build runs.
    constexpr uint32_t frames = 5 * 44100;
    FsbSample stereo;
    stereo.Frames = frames;
    stereo.Data = Le16Bytes(MakeFrames(frames, 2, [](int, int c) { return c ? 0.25f : -0.25f; }));
    stereo.Mode = vosound::kMode16Bits | vosound::kModeStereo;
    stereo.Channels = 2;
    const Bytes bank = MakeFsb({stereo, stereo});
    m_sound.LoadBank2D(bank.data(), int(bank.size()));
    m_sound.LoadBank3D(bank.data(), int(bank.size()));

    const int32_t effect = Invoke("AddSound", "\"SFX\\\\Beep.WAV\"");
    ASSERT_NE(effect, 0);
    EXPECT_EQ(Invoke("AddSound", "\"sfx/beep.wav\""), effect);
    EXPECT_EQ(uint32_t(effect), m_sound.GetSample3D(wxS("sfx/beep.wav")));
    const int32_t ambient = Invoke("AddAmbientSound", "\"Music/Theme.wav\"");
    ASSERT_NE(ambient, 0);
    EXPECT_EQ(Invoke("AddAmbientSound", "\"music//theme.WAV\""), ambient);
    EXPECT_EQ(Invoke("AddSound", "\"\""), 0);
    EXPECT_EQ(Invoke("AddAmbientSound", "\"\""), 0);
    EXPECT_EQ(Invoke("AddSound", "\"sfx/missing.wav\""), 0);

    // The same index of the two banks: the 3D bank's sample is mono.
    const int32_t bank3D = Invoke("GetSoundID", "1");
    const int32_t bank2D = Invoke("GetAmbientSoundID", "1");
    ASSERT_NE(bank3D, 0);
    ASSERT_NE(bank2D, 0);
    EXPECT_NE(bank3D, bank2D);
    int channels3D = 0, channels2D = 0;
    vosound::GetSampleFormat(uint32_t(bank3D), nullptr, &channels3D, nullptr);
    vosound::GetSampleFormat(uint32_t(bank2D), nullptr, &channels2D, nullptr);
    EXPECT_EQ(channels3D, 1);
    EXPECT_EQ(channels2D, 2);
    EXPECT_EQ(Invoke("GetSoundID", "2"), 0);
    EXPECT_EQ(Invoke("GetAmbientSoundID", "-1"), 0);

    struct Case {
        int32_t sample;
        int32_t volume, loop, pan;
    };
    for (const Case& c : {Case{ambient, 77, 7, 30}, Case{bank2D, 255, 0, 200}, Case{effect, 90, 1, 128}}) {
        SCOPED_TRACE(c.sample);
        const int32_t channel =
            Invoke("PlaySound", Arg(c.sample) + ", " + Arg(c.volume) + ", " + Arg(c.loop) + ", " + Arg(c.pan));
        ASSERT_GT(channel, 0);
        const vosound::ChannelState state = StateOf(channel);
        EXPECT_EQ(state.Volume, c.volume);
        EXPECT_EQ(state.Looping, c.loop != 0);
        EXPECT_FALSE(state.Paused);
        EXPECT_EQ(state.Is3D, c.sample == effect);
        if (!state.Is3D) {
            EXPECT_EQ(state.Pan, c.pan);
        }

        EXPECT_EQ(Invoke("SetChannelProps", Arg(channel) + ", 10, 240"), 0);
        EXPECT_EQ(StateOf(channel).Volume, 10);
        if (!state.Is3D) {
            EXPECT_EQ(StateOf(channel).Pan, 240);
        }
        for (const char* none : {"0", "-1"})
            EXPECT_EQ(Invoke("SetChannelProps", std::string(none) + ", 99, 0"), 0);
        EXPECT_EQ(StateOf(channel).Volume, 10);

        EXPECT_EQ(Invoke("StopSound", Arg(channel)), 0);
        EXPECT_FALSE(vosound::IsPlaying(channel));
    }
    EXPECT_EQ(Invoke("StopSound", "-1"), 0);
    EXPECT_EQ(Invoke("PlaySound", "123456, 255, 0, 128"), -1);
}

// The effect volume reaches every playing channel, then the music takes
// the music volume again; the music volume reaches the music alone.
TEST_F(SoundNatives, VolumesReachThePlayingChannels)
{
    StartSound();
    m_game.MusicVolume = 200;
    m_level.MusicFile = wxS("music/theme.wav");
    const int32_t music = Invoke("StartBckMusic", "");
    ASSERT_GT(music, 0);
    EXPECT_EQ(StateOf(music).Volume, 200);
    VoEntity* radio = Add("radio");
    Invoke("SetEntitySound", E(radio) + ", \"sfx/beep.wav\", " + Arg(Bits(10.0f)));
    const int32_t entity = Invoke("StartEntitySound", E(radio) + ", 1");
    ASSERT_GT(entity, 0);
    EXPECT_EQ(StateOf(entity).Volume, 255);
    const int32_t played = Invoke("PlaySound", Arg(int32_t(m_sound.GetSample2D(wxS("sfx/beep.wav")))) + ", 99, 1, 128");
    ASSERT_GT(played, 0);

    EXPECT_EQ(Invoke("SetEffectVolume", "10"), 255);
    EXPECT_EQ(StateOf(entity).Volume, 10);
    EXPECT_EQ(StateOf(played).Volume, 10);
    EXPECT_EQ(StateOf(music).Volume, 200);

    EXPECT_EQ(Invoke("SetMusicVolume", "40"), 200);
    EXPECT_EQ(StateOf(music).Volume, 40);
    EXPECT_EQ(StateOf(entity).Volume, 10);

    // A later entity sound starts at the new effect volume.
    EXPECT_GT(Invoke("StartEntitySound", E(radio) + ", 0"), 0);
    EXPECT_EQ(StateOf(radio->Channel).Volume, 10);
    Invoke("StopSound", Arg(played));
}

// The reverb record's roll-off fields reach the entity's 3D channel.
TEST_F(SoundNatives, ReverbRollOffReachesTheChannel)
{
    StartSound();
    if (!vosound::HasReverb())
        GTEST_SKIP() << "no EFX on this device";
    VoEntity* radio = Add("radio", 0, 100, 50);
    Invoke("SetEntitySound", E(radio) + ", \"sfx/beep.wav\", " + Arg(Bits(10.0f)));
    const int32_t channel = Invoke("StartEntitySound", E(radio) + ", 1");
    ASSERT_GT(channel, 0);
    EXPECT_EQ(StateOf(channel).Rolloff, 1.0f);
    // Fields 1 to 18; 14 to 17 are Doppler, roll-off, room roll-off and air
    // absorption.
    std::string fields;
    const int32_t values[18] = {0, 0, 0, 0, 0, Bits(0.0f), 0, Bits(0.25f), Bits(1.5f), Bits(1.0f), 0, Bits(1.0f), 0,
                                Bits(2.0f), Bits(2.5f), Bits(1.5f), Bits(4.0f), 7};
    for (int32_t v : values)
        fields += ", " + Arg(v);
    EXPECT_EQ(Invoke("SetReverb", Arg(channel) + fields), 1);
    const vosound::ChannelState state = StateOf(channel);
    EXPECT_EQ(state.Rolloff, 3.5f);
    EXPECT_EQ(state.RoomRolloff, 1.5f);
    EXPECT_EQ(state.AirAbsorption, 4.0f);
}

} // namespace

