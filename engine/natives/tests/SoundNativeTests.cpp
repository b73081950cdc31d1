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

} // namespace
