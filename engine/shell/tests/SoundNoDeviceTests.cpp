// The sound system when no output device opens (run with
// ALSOFT_DRIVERS=none): start-up reports the failure, and every later call
// is harmless.
#include "shell/VoApp.h"
#include "shell/VoSoundSystem.h"
#include "shell/VoStrings.h"
#include "testing/VoTestSupport.h"

#include "SoundTestData.h"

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

// Whole sound files are not blamed for the missing device: the line for a
// game maker says why they are not played.
TEST(SoundWithoutDevice, IntactSamplesAreReportedAsUnplayedForWantOfADevice)
{
    VoScopedWorkDir dir;
    dir.Write("sound/music.ogg", MakeOgg(Sine(2205, 22050, 440.0f, 0.5f), 1, 22050));
    dir.Write("sound/step.wav", MakeWav(Sine(2205, 22050, 440.0f, 0.5f), 1, 22050));
    VoApp& app = VoTestApp();
    app.AppTitle = wxS("nodevice");
    app.LogInRelease = 2;
    app.CloseLogs();
    app.CreateFaultLog();
    EXPECT_FALSE(app.InitSoundEngine());
    VoSoundSystem& sound = *app.SoundSystem;
    EXPECT_EQ(sound.GetSample2D("sound/music.ogg"), 0u);
    EXPECT_EQ(sound.GetSample3D("sound/step.wav"), 0u);
    sound.Shutdown();
    app.CloseLogs();
    app.LogInRelease = 0;
    app.AppTitle.clear();

    const std::vector<uint8_t> log = dir.Read("nodevice.info_log.txt");
    ASSERT_GT(log.size(), 2u);
    const wxString text = VoFromUtf16Le(log.data() + 2, (log.size() - 2) / 2);
    for (const wxString file : {wxS("sound/music.ogg"), wxS("sound/step.wav")})
        EXPECT_TRUE(text.Contains(wxS("\"Sound sample ") + file +
                                  wxS(": not loaded: there is no sound device to play it\"")))
            << text;
    EXPECT_FALSE(text.Contains(wxS("decoded"))) << text;
}
