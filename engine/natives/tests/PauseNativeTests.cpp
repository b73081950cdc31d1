// Pausing with a pause script: the cases the fixture does not reach.
#include "natives/tests/LevelPlayHarness.h"

#include "shell/VoSoundSystem.h"
#include "vosound/VoSound.h"

#include "SoundTestData.h"

#include <cmath>

namespace {

using PauseNatives = LevelPlayHarness;

// A pause script whose "main" counts its runs in a global read by "runs"
// and keeps its argument for "argument"; "again" resumes and pauses with a script of the
// same file, replacing itself while it runs, then goes on.
const char* Menu = R"(
.public main
.public runs
.public again
.public argument
argument: proc
        load.pri arg
        retn
main:   proc
        inc count
        load.s.pri 12
        stor.pri arg
        retn
runs:   proc
        load.pri count
        retn
again:  proc
        invoke Resume
        invoke Pause "menu.amx"
        inc count
        load.pri count
        retn
.data
count:  .cell 0
arg:    .cell 0
)";

TEST_F(PauseNatives, PauseOnceThenNothingUntilResumed)
{
    WriteScript("menu.amx", Menu);
    WriteScript("other.amx", Menu);
    EXPECT_EQ(Invoke("IsPaused", ""), 0);
    EXPECT_EQ(Invoke("Pause", "\"menu.amx\""), 0);
    EXPECT_EQ(Invoke("IsPaused", ""), 1);
    VoScript* menu = m_level.PauseScript;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetOwner(), &m_level);
    EXPECT_EQ(menu->Call(wxS("runs"), 0), 1);
    EXPECT_EQ(menu->Call(wxS("argument"), 0), H(&m_level));

    // While paused nothing is loaded, whatever the name.
    for (const char* file : {"menu.amx", "other.amx", "missing.amx"}) {
        EXPECT_EQ(Invoke("Pause", Str(file)), 0);
        EXPECT_EQ(m_level.PauseScript, menu);
    }
    EXPECT_EQ(menu->Call(wxS("runs"), 0), 1);

    // Resuming keeps the script until the frame drops it; resuming again
    // changes nothing.
    EXPECT_EQ(Invoke("Resume", ""), 0);
    EXPECT_EQ(Invoke("Resume", ""), 0);
    EXPECT_EQ(m_level.Paused, 0);
    EXPECT_EQ(m_level.PauseScript, menu);
}

TEST_F(PauseNatives, ScriptThatDoesNotLoadLeavesTheLevelPaused)
{
    EXPECT_EQ(Invoke("Pause", "\"missing.amx\""), 0);
    EXPECT_EQ(Invoke("IsPaused", ""), 1);
    ASSERT_NE(m_level.PauseScript, nullptr);
    EXPECT_FALSE(m_level.PauseScript->IsLoaded());
    EXPECT_TRUE(m_session.Texts().empty());
}

TEST_F(PauseNatives, PauseScriptReplacingItselfFinishesItsRun)
{
    WriteScript("menu.amx", Menu);
    Invoke("Pause", "\"menu.amx\"");
    VoScript* first = m_level.PauseScript;
    ASSERT_NE(first, nullptr);
    // Its "again" resumes and pauses anew: a new pause script runs its
    // "main" inside the call, and the old one goes on to its end.
    EXPECT_EQ(first->Call(wxS("again"), 0), 2);
    ASSERT_NE(m_level.PauseScript, nullptr);
    EXPECT_NE(m_level.PauseScript, first);
    EXPECT_EQ(m_level.Paused, 1);
    EXPECT_EQ(m_level.PauseScript->Call(wxS("runs"), 0), 1);
}

// Pausing silences every channel, whoever started it; resuming starts every
// channel again, also one that was paused on its own before. The level's
// music plays, so the level pauses only its music channel itself.
TEST_F(PauseNatives, PauseAndResumeReachEveryChannel)
{
    ASSERT_TRUE(vosound::InitLoopback(44100, 32));
    struct CloseDevice {
        ~CloseDevice() { vosound::Close(); }
    } closeDevice;
    const Bytes wav = MakeWav(Sine(4410, 44100, 441.0f, 0.5f), 1, 44100);
    const auto flat = vosound::LoadSample(wav.data(), wav.size(), vosound::kMode2D | vosound::kModeFromMemory);
    const auto positional = vosound::LoadSample(wav.data(), wav.size(), vosound::kMode3D | vosound::kModeFromMemory);
    VoSoundSystem& sound = *wxGetApp().SoundSystem;
    const int channels[] = {sound.Play(flat, 255, true, 0), sound.Play(positional, 255, true, 128),
                            sound.Play(flat, 255, true, 255)};
    sound.Pause(channels[2]);
    m_level.MusicChannel = channels[0];

    auto peak = [] {
        std::vector<float> out(2 * 4096);
        EXPECT_TRUE(vosound::RenderLoopback(out.data(), 4096));
        float m = 0;
        for (float v : out)
            m = std::max(m, std::fabs(v));
        return m;
    };
    auto paused = [&](int channel) {
        vosound::ChannelState state;
        EXPECT_TRUE(vosound::GetChannelState(channel, state)) << channel;
        return state.Paused;
    };
    EXPECT_GT(peak(), 0.1f);

    EXPECT_EQ(Invoke("Pause", "\"missing.amx\""), 0);
    for (int channel : channels)
        EXPECT_TRUE(paused(channel));
    EXPECT_EQ(peak(), 0.0f);

    EXPECT_EQ(Invoke("Resume", ""), 0);
    for (int channel : channels)
        EXPECT_FALSE(paused(channel));
    EXPECT_GT(peak(), 0.1f);
    for (int channel : channels)
        sound.Stop(channel);
    m_level.MusicChannel = -1;
}

} // namespace

