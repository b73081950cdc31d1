// The sample game's source readers and writers, checked against the
// engine's own readers where the engine reads what they write.
#include "FontSheet.h"
#include "LanguageFile.h"
#include "PixelArt.h"
#include "SampleBank.h"
#include "SourceText.h"
#include "WaveFile.h"

#include "render/VoFont.h"
#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"
#include "shell/VoLog.h"
#include "shell/VoSoundSystem.h"
#include "shell/VoStrings.h"
#include "shell/VoTextServer.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <wx/mstream.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <cmath>
#include <cstring>

using namespace samplegame;

namespace {

// Writes the text into the work directory and returns its full path, since the readers take paths.
std::string WriteSource(const VoScopedWorkDir& dir, const std::string& name, const std::string& text)
{
    dir.Write(name, text);
    return dir.Path() + "/" + name;
}

TEST(LanguageFile, TheEngineReadsEveryText)
{
    VoScopedWorkDir dir;
    wxGetApp().ClearFileCache();
    const std::vector<LanguageEntry> entries{
        {"WELCOME", "Welcome!"},
        {"MAIN MENU", "Main menu"},
        {"GREETING", "Gr\xc3\xbc\xc3\x9f" "e, \xe2\x82\xac 5 \xf0\x9f\x98\x80"},
        {"NAME", "Hi #iWHO##nBye"},
        {"WHO", "Bob"},
        {"EMPTY", ""},
    };
    // Both values of the right-to-left flag are written and read back; the flag must come back
    // unchanged, and so must every identifier's text.
    for (bool rightToLeft : {false, true}) {
        dir.Write("english/language.dat", EncodeLanguageFile(entries, rightToLeft));
        VoTextServer server;
        ASSERT_TRUE(server.Load(wxS("english")));
        EXPECT_EQ(server.RightToLeft, rightToLeft);
        EXPECT_EQ(server.Items.size(), entries.size());
        for (const auto& [identifier, text] : entries)
            EXPECT_EQ(server.GetText(wxString::FromUTF8("#i" + identifier + "#")), wxString::FromUTF8(text))
                << identifier;
        // Tags are replaced inside texts that were replaced: #iNAME# gives "Hi #iWHO##nBye", then
        // #iWHO# becomes Bob and #n a line break.
        EXPECT_EQ(server.ReplaceTags(wxS("#iNAME#")), wxS("Hi Bob\nBye"));
        // Cleared so that the next round's Load reads the newly written file.
        wxGetApp().ClearFileCache();
    }
}

TEST(LanguageFile, SourceLinesAndTheirFaults)
{
    VoScopedWorkDir dir;
    const auto entries = ReadLanguageSource(WriteSource(dir, "ok.texts",
        "# a comment\n"
        "  HELLO =  Hello, world  \n"
        "\n"
        "MAIN MENU = Menu #n with a break\r\n"
        "EMPTY =\n"));
    // Blanks around the identifier and before the value are dropped, but the value's trailing
    // blanks stay. The comment line, the empty line and the \r of a CRLF line are dropped, #n
    // inside a value is kept, and an empty value is allowed.
    const std::vector<LanguageEntry> expected{
        {"HELLO", "Hello, world  "}, {"MAIN MENU", "Menu #n with a break"}, {"EMPTY", ""}};
    EXPECT_EQ(entries, expected);

    // Refused: a line without "=", an empty identifier, a "#" in the identifier, and one
    // identifier given twice.
    const char* faulty[] = {
        "NO EQUALS SIGN\n",
        "= no identifier\n",
        "A#B = a hash in the identifier\n",
        "TWICE = one\nTWICE = two\n",
    };
    for (const char* text : faulty)
        EXPECT_THROW(ReadLanguageSource(WriteSource(dir, "bad.texts", text)), SourceError) << text;
}

// The keys the README gives for the first level, in the paragraph of
// "Playing" that starts "In the first,": the cursor keys (as "Arrows"),
// letters standing alone and function keys with their modifier.
std::vector<std::string> ReadmeFirstLevelKeys(std::string& paragraph)
{
    std::ifstream in(std::string(VO_SOURCE_DIR) + "/README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The paragraph is looked for only after the "## Playing" heading; when either text is
    // missing, the search gives npos and no keys are returned.
    const size_t start = readme.find("In the first,", readme.find("## Playing"));
    if (start == std::string::npos)
        return {};
    // The paragraph runs to the next blank line, or to the end of the file if there is none; its
    // line breaks become blanks so that the pattern sees a single line.
    paragraph = readme.substr(start, readme.find("\n\n", start) - start);
    std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
    std::vector<std::string> keys;
    if (paragraph.find("cursor keys") != std::string::npos)
        keys.push_back("Arrows");
    // A key is F with digits, or one capital letter, with an optional Shift+ in front. It must
    // follow the start, a blank or "(", and come before a blank or one of , . ; ). In "(Shift+F2),
    // then Q." the matches are Shift+F2 and Q.
    const std::regex key("(?:^|[\\s(])((?:Shift\\+)?(?:F\\d+|[A-Z]))(?=[\\s,.;)])");
    for (std::sregex_iterator it(paragraph.begin(), paragraph.end(), key), end; it != end; ++it)
        keys.push_back((*it)[1]);
    return keys;
}

TEST(LanguageFile, TheSampleHintNamesEveryKeyOfTheFirstLevel)
{
    std::string paragraph;
    const std::vector<std::string> keys = ReadmeFirstLevelKeys(paragraph);
    // At least five keys are required, so a moved or reworded paragraph fails here instead of
    // passing with nothing to check.
    ASSERT_GE(keys.size(), 5u) << "the README's first level: " << paragraph;
    const auto entries =
        ReadLanguageSource(std::string(VO_SOURCE_DIR) + "/tools/samplegame/data/english/language.texts");
    const auto hint =
        std::find_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.first == "HINT"; });
    ASSERT_NE(hint, entries.end());
    // #n breaks are read as blanks and the text is padded with blanks, so a key at either end
    // still has a separator on both sides.
    const std::string text = " " + std::regex_replace(hint->second, std::regex("#n"), " ") + " ";
    for (const std::string& name : keys) {
        // The + of Shift+ is escaped so it matches itself, and a key must stand between blanks or
        // commas, so F1 is not found inside F10.
        const std::regex named("[\\s,]" + std::regex_replace(name, std::regex("\\+"), "\\+") + "[\\s,]");
        EXPECT_TRUE(std::regex_search(text, named)) << name << " is not in the hint: " << hint->second;
    }
}

TEST(PixelArt, SymbolsBecomeScaledBgraPixels)
{
    VoScopedWorkDir dir;
    const Bitmap bitmap = ReadPixelArt(WriteSource(dir, "a.pix",
        "scale 2\n"
        "colour . 00000000\n"
        "colour R ff000080   # half-transparent red\n"
        "colour g 00ff00\n"
        "pixels\n"
        "R.g\n"
        "gR.\n"));
    // Three symbols by two rows at scale 2 give 6 by 4 pixels.
    ASSERT_EQ(bitmap.Width, 6);
    ASSERT_EQ(bitmap.Height, 4);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &bitmap.Bgra[(size_t(y) * bitmap.Width + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // Bytes come in blue, green, red, alpha order: ff000080 reads 0, 0, 255, 128, and the
    // six-digit 00ff00 gets alpha 255.
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 0, 255, 128}));
    EXPECT_EQ(pixel(1, 1), (std::vector<int>{0, 0, 255, 128}));
    // Pixel (2, 0) lies in symbol (1, 0), the transparent '.'; (5, 1) lies in symbol (2, 0), 'g';
    // (3, 3) lies in symbol (1, 1), 'R'.
    EXPECT_EQ(pixel(2, 0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(5, 1), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(0, 2), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(3, 3), (std::vector<int>{0, 0, 255, 128}));
}

TEST(PixelArt, FaultySourcesAreRefused)
{
    VoScopedWorkDir dir;
    const char* faulty[] = {
        "colour a 000000\npixels\nab\n",           // symbol without a colour
        "colour a 000000\npixels\naa\na\n",        // ragged rows
        "colour a 12345\npixels\na\n",             // colour of five digits
        "colour a 00zz00\npixels\na\n",            // not hexadecimal
        "colour a 000000\n",                       // no pixels
        "scale 0\ncolour a 000000\npixels\na\n",   // no size
        "colour ab 000000\npixels\na\n",           // symbol of two characters
        "size 3\n",                                // unknown setting
    };
    for (const char* text : faulty)
        EXPECT_THROW(ReadPixelArt(WriteSource(dir, "bad.pix", text)), SourceError) << text;
}

TEST(Tune, NoteNames)
{
    // Refused names cover an unknown letter, a missing or extra octave digit, octave 9, a sharp
    // without octave and a lower-case letter.
    const std::pair<const char*, float> notes[] = {
        {"A4", 440.0f}, {"A5", 880.0f}, {"A3", 220.0f}, {"C4", 261.63f},
        {"C#4", 277.18f}, {"Bb3", 233.08f}, {"G2", 98.0f},
        {"H4", -1.0f}, {"C", -1.0f}, {"C9", -1.0f}, {"A#", -1.0f}, {"a4", -1.0f}, {"C44", -1.0f},
    };
    for (const auto& [name, hertz] : notes) {
        const float got = NoteFrequency(name);
        if (hertz < 0.0f)
            EXPECT_LT(got, 0.0f) << name;
        else
            EXPECT_NEAR(got, hertz, 0.01f) << name;
    }
}

// Reads WAV bytes with the library the sound layer decodes with.
struct MemoryFile {
    // Held by reference, so the bytes must outlive the decoder; DecodeWave closes it before
    // returning.
    const std::vector<uint8_t>& Bytes;
    sf_count_t Position = 0;
};

// Decodes from memory through libsndfile's virtual I/O, whose callbacks keep a read position over
// the byte vector. Returns no samples when the library cannot open the bytes.
std::vector<short> DecodeWave(const std::vector<uint8_t>& bytes, SF_INFO& info)
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) { return sf_count_t(static_cast<MemoryFile*>(user)->Bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        auto* f = static_cast<MemoryFile*>(user);
        // SEEK_SET counts from 0, SEEK_CUR from the current position, and anything else from the
        // end.
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->Position : sf_count_t(f->Bytes.size());
        f->Position = base + offset;
        return f->Position;
    };
    io.read = [](void* out, sf_count_t count, void* user) {
        auto* f = static_cast<MemoryFile*>(user);
        // A seek may leave the position past the end; the remaining count is then clamped to 0, so
        // nothing is copied.
        const sf_count_t left = std::max<sf_count_t>(0, sf_count_t(f->Bytes.size()) - f->Position);
        const sf_count_t n = std::min(count, left);
        std::memcpy(out, f->Bytes.data() + f->Position, size_t(n));
        f->Position += n;
        return n;
    };
    // Writing reports zero bytes, since the bytes are only opened for reading.
    io.write = [](const void*, sf_count_t, void*) { return sf_count_t(0); };
    io.tell = [](void* user) { return static_cast<MemoryFile*>(user)->Position; };
    MemoryFile file{bytes};
    // Zeroed before the open, which fills it from the file's header.
    info = SF_INFO{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sound)
        return {};
    std::vector<short> samples(size_t(info.frames));
    // Shrunk to the frames actually read, in case fewer than the header's count come back.
    samples.resize(size_t(sf_readf_short(sound, samples.data(), info.frames)));
    sf_close(sound);
    return samples;
}

TEST(Tune, TheSoundLibraryDecodesTheWave)
{
    VoScopedWorkDir dir;
    const Tune tune = ReadTune(WriteSource(dir, "t.tune",
        "rate 8000\ntempo 240\nvolume 0.5\nnotes A4:1 -:0.5\nnotes C5:0.5\n"));
    // The two notes lines add up: A4, a half-beat rest, then C5.
    ASSERT_EQ(tune.Notes.size(), 3u);
    const std::vector<int16_t> samples = RenderTune(tune);
    // A beat at 240 a minute is a quarter second: 2000 + 1000 + 1000.
    ASSERT_EQ(samples.size(), 4000u);
    SF_INFO info;
    const std::vector<short> decoded = DecodeWave(EncodeWave(samples, tune.Rate), info);
    EXPECT_EQ(info.samplerate, 8000);
    EXPECT_EQ(info.channels, 1);
    // The subtype bits must say 16-bit PCM, as EncodeWave writes.
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    ASSERT_EQ(decoded.size(), samples.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), samples.begin()));
    // The rest is silent, the notes are not, and nothing passes the volume.
    EXPECT_TRUE(std::all_of(samples.begin() + 2000, samples.begin() + 3000, [](int16_t s) { return s == 0; }));
    EXPECT_TRUE(std::any_of(samples.begin(), samples.begin() + 2000, [](int16_t s) { return s > 8000; }));
    // Volume 0.5 caps every sample at 0.5 * 32767, which rounds to 16384.
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return std::abs(s) <= 16384; }));

    // Refused: a note without a length, an unknown note, a zero length, a rate below 8000, a
    // volume above 1, no notes at all, and an unknown setting.
    const char* faulty[] = {
        "notes A4\n", "notes H4:1\n", "notes A4:0\n", "rate 100\nnotes A4:1\n",
        "volume 2\nnotes A4:1\n", "tempo 120\n", "speed 3\n",
    };
    for (const char* text : faulty)
        EXPECT_THROW(ReadTune(WriteSource(dir, "bad.tune", text)), SourceError) << text;
}

TEST(SampleBank, TheEngineLoadsEverySampleAtStart)
{
    VoScopedWorkDir dir;
    // A beat at 240 a minute is a quarter second: 2000 frames at 8000 Hz
    // each for the note and the rest; half a beat at 120, 5512 at 22050.
    WriteSource(dir, "sound/a.tune", "rate 8000\ntempo 240\nvolume 0.5\nnotes A4:1 -:1\n");
    WriteSource(dir, "sound/more/b.tune", "rate 22050\ntempo 120\nnotes C4:0.5\n");
    const std::vector<BankSample> effects =
        ReadBankSource(WriteSource(dir, "sound/effects.bank", "# two\nsample a.tune\n\nsample more/b.tune\n"));
    ASSERT_EQ(effects.size(), 2u);
    // A sample is named by its file name without folder or extension, so more/b.tune gives b.
    EXPECT_EQ(effects[0].Name, "a");
    EXPECT_EQ(effects[1].Name, "b");
    const std::vector<uint8_t> effectsBank = EncodeSampleBank(effects);
    dir.Write("sound/effects3d.fsb", effectsBank);
    // An empty bank source still encodes, here as a bank without samples.
    dir.Write("sound/environment2d.fsb",
              EncodeSampleBank(ReadBankSource(WriteSource(dir, "sound/none.bank", "# no samples yet\n"))));

    // The start-up loads both banks and has nothing to say of them.
    VoApp& app = VoTestApp();
    app.AppTitle = wxS("banks");
    app.LogInRelease = 3;
    app.CloseLogs();
    app.CreateFaultLog();
    // The running sound system is shut down and closed first, so that InitSoundEngine starts
    // afresh and loads the banks just written.
    app.SoundSystem->Shutdown();
    vosound::Close();
    ASSERT_TRUE(app.InitSoundEngine());
    struct Format {
        int Frames, Channels, Rate;
        bool operator==(const Format&) const = default;
    };
    auto format = [&](int index) {
        Format f{};
        vosound::GetSampleFormat(app.SoundSystem->GetBankSample(index, false), &f.Frames, &f.Channels, &f.Rate);
        return f;
    };
    // 4000 frames are a.tune's note and rest, 2000 each; 5512 is half a beat at tempo 120 at 22050
    // Hz, truncated.
    EXPECT_EQ(format(0), (Format{4000, 1, 8000}));
    EXPECT_EQ(format(1), (Format{5512, 1, 22050}));
    // The effects bank holds two samples, so index 2 finds none; with the flag set, index 0 finds
    // none either.
    EXPECT_EQ(app.SoundSystem->GetBankSample(2, false), 0u);
    EXPECT_EQ(app.SoundSystem->GetBankSample(0, true), 0u);
    VO_LOG(1, wxS("banks loaded"));
    app.SoundSystem->Shutdown();
    vosound::Close();
    app.CloseLogs();
    app.LogInRelease = 0;
    app.AppTitle.clear();
    // The log is read as UTF-16 little-endian after its first two bytes; it must hold this test's
    // own message and no line about a sound bank.
    const std::vector<uint8_t> log = dir.Read("banks.info_log.txt");
    ASSERT_GT(log.size(), 2u);
    const wxString text = VoFromUtf16Le(log.data() + 2, (log.size() - 2) / 2);
    EXPECT_TRUE(text.Contains(wxS("\"banks loaded\""))) << text;
    EXPECT_FALSE(text.Contains(wxS("Sound bank"))) << text;

    // The first sample plays as it was rendered: the note's square wave,
    // then silence.
    ASSERT_TRUE(vosound::InitLoopback(8000, 4));
    const vosound::BankHandle bank =
        vosound::LoadBank(effectsBank.data(), effectsBank.size(), vosound::kModeFromMemory | vosound::kMode2D);
    ASSERT_NE(bank, 0u);
    ASSERT_GE(vosound::Play(vosound::kFreeChannel, vosound::BankSample(bank, 0), false), 0);
    // Left and right are interleaved, so frame i's left value is stereo[2 * i].
    std::vector<float> stereo(2 * 4000);
    ASSERT_TRUE(vosound::RenderLoopback(stereo.data(), 4000));
    vosound::Close();
    const std::vector<int16_t>& note = effects[0].Frames;
    int agree = 0, loud = 0;
    for (size_t i = 0; i < 2000; ++i) {
        // Samples under 2000 are skipped, since near the note's faded ends their sign says little.
        if (std::abs(note[i]) < 2000)
            continue;
        ++loud;
        agree += (stereo[2 * i] > 0) == (note[i] > 0);
    }
    EXPECT_GT(loud, 1000);
    // The note counts as played when over 1000 frames are loud and more than 95 percent of them
    // share the rendered sign; after frame 2000, the rest must be silent.
    EXPECT_GT(agree, loud * 95 / 100);
    EXPECT_TRUE(std::all_of(stereo.begin() + 2 * 2000, stereo.end(), [](float v) { return std::abs(v) < 1e-4f; }));
}

TEST(SampleBank, FaultySourcesAreRefused)
{
    VoScopedWorkDir dir;
    WriteSource(dir, "a.tune", "notes A4:1\n");
    // Without its extension, this file name is 31 bytes long.
    WriteSource(dir, "a-name-longer-than-thirty-bytes.tune", "notes A4:1\n");
    const char* faulty[] = {
        "sound a.tune\n",                                   // not a sample line
        "sample\n",                                         // no file
        "sample a.tune b.tune\n",                           // two files
        "sample a.wav\n",                                   // no tune
        "sample missing.tune\n",                            // no such file
        "sample a-name-longer-than-thirty-bytes.tune\n",    // a name the bank cannot hold
    };
    for (const char* text : faulty)
        EXPECT_THROW(ReadBankSource(WriteSource(dir, "bad.bank", text)), SourceError) << text;
}

TEST(FontSheet, TheEngineFindsEveryGlyphInItsCell)
{
    VoScopedWorkDir dir;
    wxGetApp().ClearFileCache();
    const std::string source = WriteSource(dir, "f.font",
        "name tiny\ncell 8 8\nscale 1\nfirst 32\ncolumns 4\nlowercase upper\n"
        "glyph A\n.X.\nX.X\nXXX\n"
        "glyph I\nX\nX\nX\n"
        "glyph \" \"\n...\n");
    // MakeFont returns the font file's name, built from the name setting.
    ASSERT_EQ(MakeFont(source), "tiny.fnt");

    VoFileStream stream = wxGetApp().OpenFileStream(wxS("images/fonts/tiny.fnt"));
    ASSERT_TRUE(stream);
    VoFont font;
    font.Load(*stream, *wxGetApp().Renderer);
    stream.Close();
    EXPECT_EQ(font.Name, wxS("tiny"));
    EXPECT_EQ(font.Height, 8);
    // Codes 32 to 73 fill eleven rows of four cells: a page of 32 x 88
    // pixels in a 32 x 128 buffer. A glyph stands one pixel in from its
    // cell's corner and measures its ink plus one.
    struct Case {
        int Code;
        int Cell;
        int Width;
    };
    // The cell is the code minus first: 'A' (65) is cell 33 and 'I' (73) is cell 41, and lowercase
    // upper puts 'a' and 'i' in the same cells. For 'A', left = (33 % 4) * 8 + 1 = 9 and top = (33
    // / 4) * 8 = 64; its width is three columns of ink plus one.
    for (const Case& c : {Case{'A', 33, 4}, Case{'a', 33, 4}, Case{'I', 41, 2}, Case{'i', 41, 2}}) {
        VoFontChar* glyph = font.Glyph(c.Code);
        ASSERT_NE(glyph, nullptr) << char(c.Code);
        EXPECT_EQ(glyph->Width, c.Width) << char(c.Code);
        const float left = float((c.Cell % 4) * 8 + 1), top = float((c.Cell / 4) * 8);
        EXPECT_FLOAT_EQ(glyph->U0 * 32.0f, left) << char(c.Code);
        EXPECT_FLOAT_EQ(glyph->V0 * 128.0f, top) << char(c.Code);
    }
    wxGetApp().ClearFileCache();
}

TEST(FontSheet, GlyphsThatDoNotFitAreRefused)
{
    VoScopedWorkDir dir;
    const char* faulty[] = {
        "name f\ncell 4 4\nglyph A\nXXXX\n",              // wider than the cell less its margin
        "name f\ncell 4 4\nfirst 66\nglyph A\nX\n",       // below the first code
        "cell 8 8\nglyph A\nX\n",                         // no name
        "name f\ncell 8 8\nglyph A\nX\nO\n",              // not ink or paper
    };
    for (const char* text : faulty)
        EXPECT_THROW(MakeFont(WriteSource(dir, "bad.font", text)), SourceError) << text;
}

} // namespace
