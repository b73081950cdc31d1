// The sound system when no output device opens (run with
// ALSOFT_DRIVERS=none): start-up reports the failure, and every later call
// is harmless.
#include "shell/VoApp.h"
#include "shell/VoSoundSystem.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

TEST(SoundWithoutDevice, InitFailsAndEveryCallIsHarmless)
{
    VoScopedWorkDir dir;
    dir.Write("sound/a.wav", std::string("RIFF"));
    VoApp& app = VoTestApp();
    EXPECT_FALSE(app.InitSoundEngine());
    VoSoundSystem& sound = *app.SoundSystem;
    EXPECT_TRUE(sound.IsEnabled());  // a failed start leaves the system enabled
    EXPECT_EQ(sound.GetSample3D("sound/a.wav"), 0u);
    EXPECT_EQ(sound.GetSample2D("sound/a.wav"), 0u);
    EXPECT_EQ(sound.GetBankSample(0, false), 0u);
    EXPECT_EQ(sound.Play(0x10001, 255, false, 128), -1);
    sound.Pause(-1);
    sound.Resume(5);
    sound.Stop(-3);
    sound.SetVolumePan(5, 1, 2);
    sound.SetChannelMinMaxDistance(5, 1, 2);
    sound.SetChannel3DAttributes(-1, 1, 2, 3, 0, 0, 0);
    sound.SetListener(0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0);
    sound.Shutdown();
    EXPECT_FALSE(sound.LoaderBusy());
}
