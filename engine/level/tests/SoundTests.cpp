/*
 * Tests that an entity's sound start, restart, pause, resume and stop drive channels of the sound
 * library, and that a started channel takes the game's effect volume, the entity's position plus
 * hotspot, and distances that depend on whether the camera follows the entity. The fixture writes
 * a generated wave file into a scoped working directory and opens loopback output. Teardown frees
 * the samples, closes the library only if it opened, and clears the file cache.
 */
#include "EntityTestSupport.h"

#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoSoundSystem.h"
#include "testing/VoTestSupport.h"

#include "vosound/VoSound.h"

namespace {

// A short 16-bit mono PCM ".wav" file.
std::vector<uint8_t> Wave()
{
    const int frames = 4000;
    VoWriter w;
    w.Raw("RIFF", 4);
    // The RIFF size counts the 36 header bytes after this field plus the data: 36 + 4000 * 2 =
    // 8036.
    w.U32(36 + frames * 2);
    w.Raw("WAVEfmt ", 8);
    w.U32(16);
    w.U16(1);     // PCM
    w.U16(1);     // mono
    w.U32(8000);  // rate
    // Bytes per second are 8000 frames times 2 bytes per mono 16-bit frame.
    w.U32(16000); // bytes per second
    w.U16(2);
    w.U16(16);
    w.Raw("data", 4);
    w.U32(frames * 2);
    // A square wave of 20 high and 20 low samples, a 40-sample period, which is 200 Hz at 8000 Hz.
    for (int i = 0; i < frames; ++i)
        w.I16(int16_t((i % 40 < 20) ? 8000 : -8000));
    return w.Bytes();
}

class EntitySoundTest : public EntityTest {
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
        dir.Write("sound/beep.wav", Wave());
        // This stays false when loopback output cannot open; tests that need real channels assert
        // it, the first test does not.
        ready = vosound::InitLoopback(44100, 32);
    }
    void TearDown() override
    {
        wxGetApp().SoundSystem->FreeAllSamples();
        if (ready)
            vosound::Close();
        wxGetApp().ClearFileCache();
        EntityTest::TearDown();
    }

    VoScopedWorkDir dir;
    bool ready = false;
};

} // namespace

TEST_F(EntitySoundTest, NothingToPlayLeavesTheChannelFree)
{
    VoEntity e;
    e.StartSound(false);
    EXPECT_EQ(e.Channel, -1);
    EXPECT_EQ(e.Sample, 0u);
    e.SoundFile = wxT("sound/missing.wav");
    e.StartSound(false);
    EXPECT_EQ(e.Channel, -1);
    EXPECT_EQ(e.Sample, 0u);
    e.StopSound(); // channel -1: nothing changes
    EXPECT_EQ(e.Channel, -1);
}

TEST_F(EntitySoundTest, StartingAgainStopsThePreviousChannel)
{
    ASSERT_TRUE(ready);
    VoEntity e;
    // The case and separator differ from the written "sound/beep.wav", so the load must match the
    // file regardless of both.
    e.SoundFile = wxT("Sound\\Beep.wav");
    e.StartSound(true);
    ASSERT_NE(e.Sample, 0u);
    int first = e.Channel;
    ASSERT_NE(first, -1);
    EXPECT_TRUE(vosound::IsPlaying(first));
    e.StartSound(true);
    EXPECT_NE(e.Channel, -1);
    EXPECT_NE(e.Channel, first);
    EXPECT_FALSE(vosound::IsPlaying(first));
    EXPECT_TRUE(vosound::IsPlaying(e.Channel));

    e.PauseSound();
    EXPECT_TRUE(vosound::IsPaused(e.Channel));
    e.ResumeSound();
    EXPECT_FALSE(vosound::IsPaused(e.Channel));

    int last = e.Channel;
    e.StopSound();
    EXPECT_EQ(e.Channel, -1);
    EXPECT_FALSE(vosound::IsPlaying(last));
    EXPECT_NE(e.Sample, 0u); // the sample stays loaded
}

// The channel takes the game's effect volume, sits at the entity's position
// plus its hotspot, and is heard everywhere while the camera follows the
// entity.
TEST_F(EntitySoundTest, DistancesFollowTheCameraAndThePositionIsTheHotspot)
{
    ASSERT_TRUE(ready);
    VoGame* game = VoCurrentGame();
    const int32_t effectVolume = game->EffectVolume;
    game->EffectVolume = 200;
    VoEntity e;
    e.X = 100;
    e.Y = 50;
    e.HotspotX = 8;
    e.HotspotY = 16;
    e.SoundFile = wxT("sound/beep.wav");
    e.SoundDistance = 25.0f;
    VoEntity other;
    struct Case {
        VoEntity* followed;
        float min, max;
    };
    // When the entity is not followed, the minimum distance is its SoundDistance; when it is
    // followed, both distances are huge so it is heard everywhere.
    for (const Case& c : {Case{nullptr, 25.0f, 1000000.0f}, Case{&other, 25.0f, 1000000.0f},
                          Case{&e, 1000000.0f, 100000000.0f}}) {
        SCOPED_TRACE(c.followed == &e ? "followed" : "not followed");
        game->ActCamera->SetEntity(c.followed);
        e.StartSound(false);
        vosound::ChannelState state;
        ASSERT_TRUE(vosound::GetChannelState(e.Channel, state));
        EXPECT_TRUE(state.Is3D);
        EXPECT_EQ(state.Volume, 200);
        // The position is the entity's position plus its hotspot: 100 + 8 = 108 and 50 + 16 = 66.
        EXPECT_EQ(state.Position[0], 108.0f);
        EXPECT_EQ(state.Position[1], 66.0f);
        EXPECT_EQ(state.Position[2], 0.0f);
        EXPECT_EQ(state.MinDistance, c.min);
        EXPECT_EQ(state.MaxDistance, c.max);
        EXPECT_FALSE(state.Looping);
    }
    game->ActCamera->SetEntity(nullptr);
    e.StartSound(true);
    vosound::ChannelState state;
    ASSERT_TRUE(vosound::GetChannelState(e.Channel, state));
    EXPECT_TRUE(state.Looping);
    e.StopSound();
    // The game object is shared by later tests, so its effect volume is put back.
    game->EffectVolume = effectVolume;
}
