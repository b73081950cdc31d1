// The level's sound through the real sound layer (OpenAL Soft's null
// output): background music over the level's lifecycle and the scripts'
// operations, and the level file's 3-D sound scale.
#include "LevelTestSupport.h"

#include "SoundTestData.h"

#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoSoundSystem.h"
#include "testing/VoTestSupport.h"
#include "vosound/VoSound.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>
#include <wx/zstream.h>

namespace {

Bytes Tune(int frames)
{
    return MakeWav(MakeFrames(frames, 1, [](int i, int) { return (i % 40) / 40.0f - 0.5f; }), 1,
                   22050);
}

struct LevelSound : ::testing::Test {
    VoScopedWorkDir dir;
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoSoundSystem& sound = *wxGetApp().SoundSystem;

    void SetUp() override
    {
        dir.Write("music/theme.wav", Tune(2205));
        dir.Write("music/other.wav", Tune(4410));
        ASSERT_TRUE(sound.Init(true));
        TestGame().MusicVolume = 128;
    }
    void TearDown() override
    {
        level.ClearLevel();
        sound.Shutdown();
        vosound::Close();
    }
    bool Playing(int channel) const { return channel != -1 && vosound::IsPlaying(channel); }
};

} // namespace

TEST_F(LevelSound, LevelMusicPlaysLoopedFromStartToExit)
{
    level.MusicFile = wxS("Music/Theme.wav");
    level.StartLevel();
    const int channel = level.MusicChannel;
    ASSERT_TRUE(Playing(channel));
    EXPECT_EQ(level.MusicSample, sound.GetSample2D(wxS("music/theme.wav")));

    level.Pause();
    EXPECT_TRUE(vosound::IsPaused(channel));
    level.Resume();
    EXPECT_FALSE(vosound::IsPaused(channel));

    // A restart plays from the beginning on a new channel.
    level.StartBackgroundMusic();
    EXPECT_FALSE(Playing(channel));
    EXPECT_TRUE(Playing(level.MusicChannel));

    const int last = level.MusicChannel;
    level.ExitLevel();
    EXPECT_FALSE(Playing(last));
    EXPECT_EQ(level.MusicChannel, -1);
    EXPECT_EQ(level.MusicSample, 0u) << "the next level loads its own music";
}

TEST_F(LevelSound, ScriptSampleReplacesTheLevelMusicUntilStopped)
{
    level.MusicFile = wxS("music/theme.wav");
    level.StartBackgroundMusic();
    const int first = level.MusicChannel;
    ASSERT_TRUE(Playing(first));

    // Handing over a sample stops the music but keeps the channel number
    // until the next start.
    const VoSoundSample other = sound.GetSample2D(wxS("music/other.wav"));
    ASSERT_NE(other, 0u);
    level.SetBackgroundMusic(other);
    EXPECT_FALSE(Playing(first));
    EXPECT_EQ(level.MusicChannel, first);
    level.StartBackgroundMusic();
    EXPECT_EQ(level.MusicSample, other) << "the level's file is not loaded over it";
    EXPECT_TRUE(Playing(level.MusicChannel));

    // Stopped, the script's sample is forgotten and the file plays again.
    level.StopBackgroundMusic();
    EXPECT_EQ(level.MusicChannel, -1);
    level.StartBackgroundMusic();
    EXPECT_EQ(level.MusicSample, sound.GetSample2D(wxS("music/theme.wav")));
    EXPECT_TRUE(Playing(level.MusicChannel));
}

TEST_F(LevelSound, MissingMusicPlaysNothingAndClearingSilencesEverything)
{
    level.MusicFile = wxS("music/none.wav");
    level.StartBackgroundMusic();
    EXPECT_EQ(level.MusicChannel, -1);

    // Without music a pause holds every sound.
    const int effect = sound.Play(sound.GetSample2D(wxS("music/other.wav")), 255, true, 128);
    ASSERT_TRUE(Playing(effect));
    level.Pause();
    EXPECT_TRUE(vosound::IsPaused(effect));
    level.Resume();
    EXPECT_FALSE(vosound::IsPaused(effect));

    level.MusicFile = wxS("music/theme.wav");
    level.StartBackgroundMusic();
    const int music = level.MusicChannel;
    ASSERT_TRUE(Playing(music));
    level.ClearLevel();
    EXPECT_FALSE(Playing(music));
    EXPECT_FALSE(Playing(effect));
    EXPECT_EQ(level.MusicChannel, -1);
    EXPECT_TRUE(level.MusicFile.empty());
}

TEST_F(LevelSound, LevelFileSetsTheThreeDimensionalSoundScale)
{
    EXPECT_FLOAT_EQ(vosound::GetDistanceFactor(), 40.0f) << "the sound system's own scale";
    struct Case {
        int version;
        float expected;
    };
    // Files before version 11 carry no scale and leave the library's alone.
    for (const Case& c : {Case{VoLevel::NewestFileVersion, 12.5f}, Case{11, 12.5f}, Case{9, 40.0f}}) {
        SCOPED_TRACE(c.version);
        vosound::SetDistanceFactor(40.0f);
        VoWriter out;
        WriteSettings(out, c.version);
        WriteEmptyTail(out, c.version);
        VoReader in(out.Bytes());
        ASSERT_TRUE(level.ReadLevel(in, wxS("levels/scale.lvl")));
        EXPECT_FLOAT_EQ(vosound::GetDistanceFactor(), c.expected);
        level.ClearLevel();
    }
}
