// The sound system over the sound library with OpenAL Soft's null output:
// the sample cache, the banks, the preloading thread and the disabled state.
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoSoundSystem.h"
#include "shell/VoStrings.h"
#include "testing/VoTestSupport.h"

#include "SoundTestData.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

Bytes ShortWav(int channels, int frames = 441)
{
    // Each channel gets a sawtooth: frame i has the value (i % 50) / 50 - 0.5, rising from -0.5 to
    // 0.48 in steps of 0.02 and repeating every 50 frames. The default of 441 frames at 22050 Hz
    // lasts 20 ms.
    return MakeWav(MakeFrames(frames, channels, [](int i, int) { return (i % 50) / 50.0f - 0.5f; }), channels,
                   22050);
}

int ChannelsOf(VoSoundSample sample)
{
    int channels = 0;
    // Null frame and rate pointers ask only for the channel count. Channels starts at 0, so a
    // query that writes nothing yields 0.
    vosound::GetSampleFormat(sample, nullptr, &channels, nullptr);
    return channels;
}

// A resource pack written the way the file API reads it.
Bytes MakePack(const std::vector<std::pair<std::string, Bytes>>& files)
{
    // The pack layout is two U32s (the offset where the data area begins, and the file count),
    // then the index, then the data area. Each index entry is a U16 name length, the name, a U32
    // unpacked size and a U32 offset of its block within the data area. Each block is a U32 packed
    // size followed by the zlib stream. For one 10-byte file named "a", the index is 2+1+4+4 = 11
    // bytes, so the first word is 19.
    VoWriter index;
    Bytes data;
    for (const auto& [name, bytes] : files) {
        // compressBound gives the worst-case size. compress then shrinks packedSize to the real
        // length, so only that many bytes go into the block.
        uLongf packedSize = compressBound(uLong(bytes.size()));
        Bytes packed(packedSize);
        compress(packed.data(), &packedSize, bytes.data(), uLong(bytes.size()));
        index.U16(uint16_t(name.size()));
        index.Raw(name.data(), name.size());
        index.U32(uint32_t(bytes.size()));
        // The offset is taken before this file's block is appended, so it points at the block's
        // size word.
        index.U32(uint32_t(data.size()));
        VoWriter block;
        block.U32(uint32_t(packedSize));
        block.Raw(packed.data(), packedSize);
        data.insert(data.end(), block.Bytes().begin(), block.Bytes().end());
    }
    VoWriter pack;
    // The 8 counts the two header words themselves, making this the absolute position of the data
    // area.
    pack.U32(uint32_t(8 + index.Size()));
    pack.U32(uint32_t(files.size()));
    pack.Raw(index.Bytes().data(), index.Size());
    pack.Raw(data.data(), data.size());
    return pack.Bytes();
}

class SoundSystem : public ::testing::Test {
protected:
    // Shutdown runs before the pack and file cache are cleared, so the loader is stopped first.
    // Closing the library afterwards lets the next test open it anew.
    void TearDown() override
    {
        sound.Shutdown();
        VoTestApp().ClosePack();
        VoTestApp().PackFileName.clear();
        VoTestApp().ClearFileCache();
        vosound::Close();
    }
    void WaitForLoader()
    {
        // The loop polls every 5 ms with a 60-second deadline. The assertion then fails the test
        // instead of letting it hang.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sound.LoaderBusy() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(sound.LoaderBusy());
    }
    VoScopedWorkDir dir;
    VoSoundSystem sound;
};

}  // namespace

// Backslashes become slashes and letters are lowered. Adjacent slash pairs are merged in one pass,
// so "a///b" keeps two slashes. The source text "A\\\\B" is A, two backslashes, B, which ends as
// "a/b".
TEST(SoundSystemNames, CacheKeyIsLowerCaseWithForwardSlashes)
{
    struct Case { const char* in; const char* key; };
    for (Case c : {Case{"Sound\\Effects3D\\Door.WAV", "sound/effects3d/door.wav"},
                   Case{"sound//effects3d/door.wav", "sound/effects3d/door.wav"},
                   Case{"a///b", "a//b"},
                   Case{"A\\\\B", "a/b"}})
        EXPECT_EQ(VoSoundSystem::NormalizeName(c.in), wxString(c.key)) << c.in;
}

TEST_F(SoundSystem, DisabledSystemDoesNothingAndStartsNoThread)
{
    dir.Write("sound/a.wav", ShortWav(1));
    // Init(false) succeeds without opening the library. Every getter then yields 0 and Play yields
    // -1.
    ASSERT_TRUE(sound.Init(false));
    EXPECT_FALSE(vosound::IsReady());
    EXPECT_EQ(sound.GetSample3D("sound/a.wav"), 0u);
    EXPECT_EQ(sound.GetSample2D("sound/a.wav"), 0u);
    EXPECT_EQ(sound.GetBankSample(0, true), 0u);
    EXPECT_EQ(sound.Play(1, 255, true, 128), -1);
    sound.Pause(-1);
    sound.Resume(-1);
    sound.Stop(-3);
    sound.SetListener(0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0);
    // Misses in the disabled state never start the loader thread.
    EXPECT_FALSE(sound.LoaderStarted());
    sound.Shutdown();
}

TEST_F(SoundSystem, ShutdownClosesTheDeviceItsInitOpened)
{
    dir.Write("sound/a.wav", ShortWav(1));
    ASSERT_TRUE(sound.Init(true));
    ASSERT_TRUE(vosound::IsReady());
    ASSERT_NE(sound.GetSample2D("sound/a.wav"), 0u);
    sound.Shutdown();
    // Closed with its context: the library has nothing left open to report
    // at exit, and later calls do nothing.
    EXPECT_FALSE(vosound::IsReady());
    // After Shutdown the lookup gives no sample, and Play answers -1.
    EXPECT_EQ(sound.Play(sound.GetSample2D("sound/a.wav"), 255, false, 128), -1);
    // A second start opens it again.
    ASSERT_TRUE(sound.Init(true));
    EXPECT_TRUE(vosound::IsReady());
}

TEST_F(SoundSystem, TwoAndThreeDimensionalSamplesShareOneCache)
{
    // Files are written with mixed case, yet lookups with other cases and backslashes find them.
    dir.Write("Sound/Music.WAV", ShortWav(2));
    dir.Write("Sound/effects3d/Step.wav", ShortWav(2));
    ASSERT_TRUE(sound.Init(true));

    ASSERT_TRUE(vosound::IsReady());
    VoSoundSample music = sound.GetSample2D("SOUND\\Music.wav");
    ASSERT_NE(music, 0u);
    EXPECT_EQ(ChannelsOf(music), 2);
    // The 3D lookup returns the same stereo handle the 2D lookup cached, because both use the
    // normalized name as key.
    EXPECT_EQ(sound.GetSample3D("sound//music.wav"), music);  // the 2D sample, a cache hit
    EXPECT_FALSE(sound.LoaderStarted());
    wxString musicName = "sound/music.wav";
    EXPECT_NE(VoTestApp().LocateFile(musicName), 1);  // the file buffer was released

    // The first miss starts the loader, even for a file that does not exist.
    EXPECT_EQ(sound.GetSample3D("sound/none.wav"), 0u);
    // LoaderStarted turns true on the first 3D miss.
    EXPECT_TRUE(sound.LoaderStarted());
    WaitForLoader();
    // The loader has already preloaded this file from the effects folder. It comes back mono
    // although the file on disk is stereo.
    VoSoundSample step = sound.GetSample3D("Sound/Effects3D/STEP.wav");
    ASSERT_NE(step, 0u);
    EXPECT_EQ(ChannelsOf(step), 1);  // 3D samples are mono

    int channel = sound.Play(step, 200, true, 128);
    ASSERT_GT(channel, 0);
    EXPECT_TRUE(vosound::IsPlaying(channel));
    // For Pause and Resume, -1 reaches the playing channel. Stop needs -3 for that, as the next
    // lines show.
    sound.Pause(-1);
    EXPECT_TRUE(vosound::IsPaused(channel));
    sound.Resume(-1);
    EXPECT_TRUE(vosound::IsPlaying(channel));
    sound.Stop(-1);  // ignored
    EXPECT_TRUE(vosound::IsPlaying(channel));
    sound.Stop(-3);  // every channel
    EXPECT_FALSE(vosound::IsPlaying(channel));

    // FreeSample drops one cache entry. FreeAllSamples drops the rest and also releases the
    // library's sample, so the old music handle no longer answers a format query.
    sound.FreeSample(step);
    EXPECT_FALSE(sound.IsCached("sound/effects3d/step.wav"));
    sound.FreeAllSamples();
    EXPECT_FALSE(sound.IsCached("sound/music.wav"));
    EXPECT_FALSE(vosound::GetSampleFormat(music, nullptr, nullptr, nullptr));
}

TEST_F(SoundSystem, UndecodableFileIsNotCachedAndIsTriedAgain)
{
    dir.Write("sound/bad.wav", std::string("not a sound"));
    ASSERT_TRUE(sound.Init(true));
    // A failed decode leaves no entry. After the file is rewritten with a valid sound, the next
    // request decodes it.
    EXPECT_EQ(sound.GetSample2D("sound/bad.wav"), 0u);
    EXPECT_FALSE(sound.IsCached("sound/bad.wav"));
    dir.Write("sound/bad.wav", ShortWav(1));
    EXPECT_NE(sound.GetSample2D("sound/bad.wav"), 0u);
}

TEST_F(SoundSystem, PreloadsEffectsFromDiskWhateverTheirCase)
{
    dir.Write("SOUND/effects3D/a.wav", ShortWav(1));
    dir.Write("SOUND/effects3D/B.WAV", ShortWav(1));
    dir.Write("SOUND/effects3D/c.Ogg", MakeOgg(MakeFrames(441, 1, [](int, int) { return 0.1f; }), 1, 22050));
    dir.Write("SOUND/effects3D/notes.txt", std::string("x"));
    // The loader descends any depth under the effects folder, whatever the folder's case. It takes
    // .wav and .ogg in any case, skips folders whose names start with a dot, and ignores files
    // outside the folder.
    dir.Write("SOUND/effects3D/Deep/er/d.wav", ShortWav(1));
    dir.Write("SOUND/effects3D/nodot/e.wav", ShortWav(1));
    dir.Write("SOUND/effects3D/.hidden/f.wav", ShortWav(1));
    dir.Write("SOUND/elsewhere.wav", ShortWav(1));
    ASSERT_TRUE(sound.Init(true));
    // The miss's result does not matter; the miss only starts the loader.
    sound.GetSample3D("sound/missing.wav");
    WaitForLoader();
    for (const char* name : {"sound/effects3d/a.wav", "sound/effects3d/b.wav", "sound/effects3d/c.ogg",
                             "sound/effects3d/deep/er/d.wav", "sound/effects3d/nodot/e.wav"})
        EXPECT_TRUE(sound.IsCached(name)) << name;
    for (const char* name : {"sound/effects3d/notes.txt", "sound/effects3d/.hidden/f.wav", "sound/elsewhere.wav"})
        EXPECT_FALSE(sound.IsCached(name)) << name;
    // A second miss does not start another loader.
    sound.GetSample3D("sound/missing2.wav");
    // LoaderBusy is false right after the second miss, so no new loader is running.
    EXPECT_FALSE(sound.LoaderBusy());
}

TEST_F(SoundSystem, MissingEffectsFolderEndsTheLoaderAtOnce)
{
    ASSERT_TRUE(sound.Init(true));
    // With no sound folder at all, the loader still counts as started and finishes at once.
    EXPECT_EQ(sound.GetSample3D("sound/x.wav"), 0u);
    WaitForLoader();
    EXPECT_TRUE(sound.LoaderStarted());
}

TEST_F(SoundSystem, PreloadsEffectsFromThePackByName)
{
    Bytes wav = ShortWav(1);
    // The names show the rules: only names under "sound/effects3d/" with a sound extension are
    // preloaded. "sound/effects3d.fsb" shares the prefix but has no slash after it, and readme.txt
    // has the wrong extension.
    dir.Write("game.dat", MakePack({{"sound/effects3d/a.wav", wav},
                                    {"sound/effects3d/sub/b.ogg",
                                     MakeOgg(MakeFrames(441, 1, [](int, int) { return 0.1f; }), 1, 22050)},
                                    {"sound/other/c.wav", wav},
                                    {"sound/effects3d.fsb", MakeFsb({})},
                                    {"sound/effects3d/readme.txt", Bytes{'x'}}}));
    dir.Write("sound/effects3d/disk.wav", wav);  // not looked at while a pack is open
    // The pack's name must be set before OpenPack reads it.
    VoTestApp().PackFileName = "game.dat";
    ASSERT_TRUE(VoTestApp().OpenPack());
    ASSERT_TRUE(sound.Init(true));
    sound.GetSample3D("sound/none.wav");
    WaitForLoader();
    EXPECT_TRUE(sound.IsCached("sound/effects3d/a.wav"));
    EXPECT_TRUE(sound.IsCached("sound/effects3d/sub/b.ogg"));
    EXPECT_FALSE(sound.IsCached("sound/other/c.wav"));
    EXPECT_FALSE(sound.IsCached("sound/effects3d/disk.wav"));
}

TEST_F(SoundSystem, ShutdownStopsTheLoaderWhileTheFileCacheIsCleared)
{
    // There are 150 one-second mono files of 22050 frames, enough to keep the loader working while
    // Shutdown interrupts it.
    Bytes wav = ShortWav(1, 22050);
    for (int i = 0; i < 150; ++i)
        dir.Write("sound/effects3d/e" + std::to_string(i) + ".wav", wav);
    ASSERT_TRUE(sound.Init(true));
    sound.GetSample3D("sound/none.wav");
    // The GUI thread loads, releases and clears the same files meanwhile; the
    // loader works on its own copies.
    for (int round = 0; round < 30; ++round) {
        size_t size = 0;
        VoTestApp().LoadFile("sound/effects3d/e" + std::to_string(round) + ".wav", &size);
        VoTestApp().ClearFileCache();
    }
    sound.Shutdown();
    EXPECT_FALSE(sound.LoaderBusy());
    // Nothing stays cached after Shutdown, whether or not the loader had reached e0.
    EXPECT_FALSE(sound.IsCached("sound/effects3d/e0.wav"));
    // Stopped for good: a later miss starts nothing.
    sound.GetSample3D("sound/none2.wav");
    EXPECT_FALSE(sound.LoaderBusy());
}

TEST_F(SoundSystem, StartUpLoadsBothBanksAndReleasesTheirFiles)
{
    FsbSample stereo;
    stereo.Frames = 100;
    stereo.Data = Le16Bytes(MakeFrames(100, 2, [](int, int) { return 0.2f; }));
    stereo.Mode = vosound::kMode16Bits | vosound::kModeStereo;
    stereo.Channels = 2;
    // The bank names are upper-case on disk but are still found.
    dir.Write("Sound/Environment2D.FSB", MakeFsb({stereo}));
    dir.Write("Sound/Effects3D.fsb", MakeFsb({stereo, stereo}));
    VoApp& app = VoTestApp();
    // The app's own system and the library are closed first, so InitSoundEngine starts from
    // nothing and reads the banks.
    app.SoundSystem->Shutdown();
    vosound::Close();
    ASSERT_TRUE(app.InitSoundEngine());
    VoSoundSystem& system = *app.SoundSystem;
    // GetBankSample takes an index and a 2D flag. The 2D bank keeps stereo, while the second 3D
    // sample comes back mono.
    EXPECT_EQ(ChannelsOf(system.GetBankSample(0, true)), 2);
    EXPECT_EQ(ChannelsOf(system.GetBankSample(1, false)), 1);
    // The 2D bank holds one sample, so index 1 is past its end.
    EXPECT_EQ(system.GetBankSample(1, true), 0u);  // out of range
    EXPECT_EQ(system.GetBankSample(-1, false), 0u);
    wxString name = "sound/effects3d.fsb";
    EXPECT_NE(app.LocateFile(name), 1);  // not left in the file cache
    system.Shutdown();
    // Shutdown drops the banks along with the samples.
    EXPECT_EQ(system.GetBankSample(0, true), 0u);
    vosound::Close();

    // Missing bank files: start-up still succeeds, without banks.
    std::filesystem::remove_all(std::filesystem::path(dir.Path()) / "Sound");
    // Removing the whole "Sound" folder leaves no bank files.
    ASSERT_TRUE(app.InitSoundEngine());
    EXPECT_EQ(system.GetBankSample(0, true), 0u);
    EXPECT_EQ(system.GetBankSample(0, false), 0u);
    system.Shutdown();
}

namespace {

Bytes SharedBank(const std::string& name)
{
    // A missing fixture leaves the stream unopened, and the read yields an empty vector.
    std::ifstream in(std::string(VO_SHARED_DIR) + "/fixtures/banks/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(SoundSystem, BanksWithShortSampleHeadersPlay)
{
    // Banks of an independent writer, one "tone440" each with the 64-byte
    // sample header of "FSB2" and of "FSB3" 3.0.
    dir.Write("sound/environment2d.fsb", SharedBank("fsb2-header64.fsb"));
    dir.Write("sound/effects3d.fsb", SharedBank("fsb3.0-header64.fsb"));
    VoApp& app = VoTestApp();
    app.SoundSystem->Shutdown();
    vosound::Close();
    ASSERT_TRUE(app.InitSoundEngine());
    VoSoundSystem& system = *app.SoundSystem;
    for (bool is2D : {true, false}) {
        SCOPED_TRACE(is2D);
        VoSoundSample tone = system.GetBankSample(0, is2D);
        int frames = 0, rate = 0;
        ASSERT_TRUE(vosound::GetSampleFormat(tone, &frames, nullptr, &rate));
        // 11025 frames at 44100 Hz make a quarter-second tone.
        EXPECT_EQ(frames, 11025);
        EXPECT_EQ(rate, 44100);
        EXPECT_GT(system.Play(tone, 255, false, 128), 0);
    }
    system.Shutdown();
}

TEST_F(SoundSystem, RefusedBanksAreLoggedWithTheirFileAndReason)
{
    FsbSample one;
    one.Frames = 10;
    one.Data = Le16Bytes(MakeFrames(10, 1, [](int, int) { return 0.1f; }));
    Bytes shortHeader = MakeFsb({one}, FsbVersion::V2);
    shortHeader[16] = 40;  // the first sample header's size
    // "FSB1": id, sample count, data bytes, unused; then 64 bytes a sample.
    // Three samples announced, one header there.
    VoWriter old;
    // With a 16-byte header plus one 64-byte header, the file is 80 bytes. Three headers would
    // need 16 + 3 × 64 = 208.
    old.Raw("FSB1", 4);
    old.U32(3);
    old.U32(0);
    old.U32(0);
    old.Raw(Bytes(64, 0).data(), 64);
    dir.Write("sound/environment2d.fsb", shortHeader);
    dir.Write("sound/effects3d.fsb", old.Bytes());

    VoApp& app = VoTestApp();
    app.AppTitle = wxS("banks");
    // LogInRelease set to 2 plus a fresh fault log makes the info log be written as
    // "banks.info_log.txt". Both settings are reset afterwards so later tests write no log.
    app.LogInRelease = 2;
    app.CloseLogs();
    app.CreateFaultLog();
    app.SoundSystem->Shutdown();
    vosound::Close();
    ASSERT_TRUE(app.InitSoundEngine());
    // Both banks are refused, yet start-up still succeeds, only without bank samples.
    EXPECT_EQ(app.SoundSystem->GetBankSample(0, true), 0u);
    EXPECT_EQ(app.SoundSystem->GetBankSample(0, false), 0u);
    app.SoundSystem->Shutdown();
    app.CloseLogs();
    app.LogInRelease = 0;
    app.AppTitle.clear();

    Bytes log = dir.Read("banks.info_log.txt");
    ASSERT_GT(log.size(), 2u);
    // The first two bytes are the byte-order mark. The rest holds two bytes for each UTF-16 unit.
    wxString text = VoFromUtf16Le(log.data() + 2, (log.size() - 2) / 2);
    EXPECT_TRUE(text.Contains(wxS("\"Sound bank sound/environment2d.fsb: sample header 1 gives its size as "
                                  "40 bytes, less than the 64 every header has\"")))
        << text;
    EXPECT_TRUE(text.Contains(
        wxS("\"Sound bank sound/effects3d.fsb: 3 sample headers run past the end of the file\"")))
        << text;
}
