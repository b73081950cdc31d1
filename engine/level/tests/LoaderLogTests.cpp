// Game files that a loader cannot open or refuses are named in the
// information log with the reason: one line per file, at the level of
// loader messages (2), none below it; a script's public function that the
// machine stops is named with its script and the error's text at the level
// of errors (1). Every case runs the real loader on files in a fresh game
// folder.
#include "LevelTestSupport.h"
#include "ModelFixtures.h"
#include "SceneTestSupport.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "render/VoFont.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoTGA.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoSoundSystem.h"
#include "shell/VoTextServer.h"
#include "testing/VoCapturedLog.h"
#include "testing/VoTestSupport.h"
#include "vosound/VoSound.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loaders append this to a file's name when the file is neither in the resource pack nor on disk;
// cases join the two to get the exact expected line.
const std::string NotFound = ": not found in the resource pack or below the game folder";

// A file of `size` bytes that is no game file of any kind: text.
std::string Junk(size_t size)
{
    // The text repeats until cut to size: Junk(64) begins "this", whose third byte 'i' (105) is
    // where a TGA header keeps its image type, which gives the "image type 105" case below.
    std::string text;
    while (text.size() < size)
        text += "this is not what the loader expects. ";
    return text.substr(0, size);
}

// A TGA header of an uncompressed 100 x 100 true-colour picture, and
// only 12 bytes of its 30,000 bytes of pixels.
std::vector<uint8_t> CutTga()
{
    // The 18 header bytes claim 100 x 100 pixels of 24 bits, 30,000 bytes of pixel data, but only
    // 12 follow, which the expected refusal names.
    VoWriter out;
    out.U8(0);  // ID length
    out.U8(0);  // no colour map
    out.U8(2);  // true colour
    for (int i = 0; i < 5; ++i)
        out.U8(0);  // colour-map fields
    out.U16(0);
    out.U16(0);
    out.U16(100);
    out.U16(100);
    out.U8(24);
    out.U8(0x20);
    for (int i = 0; i < 12; ++i)
        out.U8(7);
    return out.Bytes();
}

// The 56-byte header of a compiled Pawn script of 64-bit cells (magic
// 0xF1E1 at offset 4), file version 8.
std::vector<uint8_t> WideCellHeader()
{
    // The size field says 56 and zero bytes pad the header to that length, so the file is long
    // enough and is refused for its magic, the expected line naming 0xF1E1 against 0xF1E0.
    VoWriter out;
    out.I32(56);      // size
    out.U16(0xF1E1);  // magic
    out.U8(8);        // file version
    out.U8(8);        // machine version
    while (out.Bytes().size() < 56)
        out.U8(0);
    return out.Bytes();
}

// An empty level of the newest version whose level script is `script`.
std::vector<uint8_t> LevelWithScript(const std::string& script)
{
    VoWriter out;
    WriteSettings(out, VoLevel::NewestFileVersion, "", "", "");
    WriteEmptyTail(out, VoLevel::NewestFileVersion, script, 0, 0, 0);
    // Deflated because the level loader reads files through zlib, as LoadPackedLevel does.
    return Deflate(out.Bytes());
}

struct LoaderLog : ::testing::Test {
    VoRecordingMessageBoxes boxes;
    VoSceneFrame scene;
    VoGame& game = scene.Game;
    VoLevel& level = scene.Level;

    // Stopping the level and emptying NextLevel and FirstLevel leaves no level start pending; the
    // sound system and vosound are closed because several cases start them.
    void TearDown() override
    {
        level.Stop();
        level.NextLevel.clear();
        game.FirstLevel.clear();
        scene.Clear();
        wxGetApp().SoundSystem->Shutdown();
        vosound::Close();
    }

    VoRenderImage* Image(const char* name)
    {
        // The same three flags are passed for every image case.
        return level.GetImage(wxString::FromUTF8(name), nullptr, false, false, false);
    }
};

// One refusal scenario: the files to write, the action that makes a loader look, and the exact
// text of the single log line expected at `level`.
struct Case {
    const char* what;
    // Files of the game folder: name and bytes.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::function<void(LoaderLog&)> run;
    // The line's text, exactly, and its level.
    std::string line;
    // 2 is the level of loader messages; cases whose line is an error give 1.
    int level = 2;
    // Files written by a library's own savers.
    std::function<void()> prepare = nullptr;
};

// A one-bone Cal3D model below "models/hero" (its material naming the
// texture map "skin.tga" when `skin` is set) and its descriptor with
// `extra` added.
std::function<void()> HeroModel(const std::string& extra, bool skin = false)
{
    // Captures are copied, so the action can run later inside the case's fresh working directory;
    // `extra` follows the descriptor's own sections, so "[mesh]\nlegs=gone.cmf\n" adds a second
    // mesh for the loader to look for.
    return [extra, skin] {
        VoCalFixture hero;
        hero.Folder = "models/hero";
        if (skin)
            hero.Maps = {"skin.tga"};
        VoWriteCalModel(hero);
        std::ofstream("models/hero/hero.cfg") << "skeleton=hero.csf\n[mesh]\nbody=hero.cmf\n"
                                              << "[material]\nskin=hero.crf\n" << extra;
    };
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    // The text's bytes with no terminator.
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Makes the symbolic link `name` (and its folder) holding `text`.
std::function<void()> LinkAs(const std::string& text, const std::string& name)
{
    return [text, name] {
        // Folders are made first because symlink does not create them; `text` is stored as it is
        // and resolved relative to the link's own folder.
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            std::filesystem::create_directories(name.substr(0, slash));
        ASSERT_EQ(::symlink(text.c_str(), name.c_str()), 0) << name;
    };
}

// An animation file in the grouped layout, as a game maker writes one.
const std::string HeroAnim =
    "; the hero\n"
    "Version=1\n"
    "\n"
    "[Images]\n"
    "Image0=hero_north.tga\n"
    "Image1=hero_south.tga\n"
    "\n"
    "[hero stand north]\n"
    "Type=LOOPED\n"
    "[hero stand north/Frame0]\n"
    "Image=0\n"
    "Duration=1.0\n"
    "\n"
    "[hero stand south]\n"
    "Type=LOOPED\n"
    "[hero stand south/Frame0]\n"
    "Image=1\n"
    "Duration=1.0\n";

// HeroAnim as a copy cut short leaves it: its bytes up to the first
// `stop`, and `more` bytes of what follows.
std::vector<uint8_t> HeroAnimCut(const std::string& stop, size_t more = 0)
{
    // Keeps the bytes before the first `stop` plus `more` of it: HeroAnimCut("[hero stand south]",
    // 8) ends in "[hero st", a group name cut midway, and HeroAnimCut("Duration=1.0\n", 4) ends in
    // "Dura", inside the north frame's key.
    const size_t at = HeroAnim.find(stop);
    EXPECT_NE(at, std::string::npos) << stop;
    return Bytes(HeroAnim.substr(0, at + more));
}

// Two entities of the hero, each asking for the sequence it stands in.
void TwoHeroes(LoaderLog&)
{
    // Both entities load the same file and ask for the south sequence, so a case expecting one
    // line also checks that the second entity does not log the refusal again.
    VoAnimateEntity first, second;
    for (VoAnimateEntity* hero : {&first, &second}) {
        hero->AddAnimLibrary(wxS("anim/hero.ani"), false);
        hero->SetSequence(wxS("Hero Stand South"));
    }
}

void ReadGameCnf(LoaderLog& t)
{
    // Shared by the Game.cnf cases, which differ only in what stands at that name.
    t.game.LoadConfigFile(wxS("Game.cnf"));
}

// Appended to the reason in those Game.cnf cases that give one, as the line goes on to say the
// defaults stay.
const std::string DefaultsStay = "; no first level is named, the defaults stay";

std::vector<Case> Cases()
{
    // Entries fill Case in field order, so a case that needs `prepare` spells out its level too.
    // Cases with no files start in an empty folder, which is how the missing-file cases arise.
    return {
        {"a missing first level", {}, [](LoaderLog& t) {
             // Given in mixed case and without a folder, the name is expected in the line as
             // levels/nowhere.lvl; stopping afterwards keeps the level from running on.
             t.game.FirstLevel = wxS("Nowhere.lvl");
             t.game.StartFirstLevel();
             t.level.Stop();
         },
         "Level file levels/nowhere.lvl" + NotFound},
        {"a missing next level", {}, [](LoaderLog& t) {
             t.level.NextLevel = wxS("gone.lvl");
             t.level.StartNextLevel();
         },
         "Level file levels/gone.lvl" + NotFound},
        {"a missing level script, loaded by the reader and again by the start",
         {{"levels/scripted.lvl", LevelWithScript("scripts/none.amx")}}, [](LoaderLog& t) {
             // The reader and the start both reach for the missing script, yet one line is
             // expected.
             t.level.LoadLevel(wxS("scripted.lvl"));
             t.level.StartLevel();
             t.level.ExitLevel();
         },
         "Script scripts/none.amx" + NotFound},
        {"a missing entity script", {}, [](LoaderLog&) {
             VoEntity entity;
             // Setting the script is enough to make the loader look for the file.
             entity.SetScript(wxS("scripts/hero.amx"));
         },
         "Script scripts/hero.amx" + NotFound},
        {"a Pawn script of 64-bit cells", {{"scripts/wide.amx", WideCellHeader()}}, [](LoaderLog&) {
             VoEntity entity;
             entity.SetScript(wxS("scripts/wide.amx"));
         },
         "Script scripts/wide.amx: not a compiled Pawn script of 32-bit cells (magic 0xF1E1, not 0xF1E0)"},
        {"a script too short for its header", {{"scripts/stub.amx", Bytes(Junk(20))}}, [](LoaderLog&) {
             VoEntity entity;
             // Twenty bytes are fewer than the 56-byte header, and the expected line gives that
             // count.
             entity.SetScript(wxS("scripts/stub.amx"));
         },
         "Script scripts/stub.amx: not a compiled Pawn script: 20 bytes are too few for its header"},
        {"a script's public function stopped by the machine",
         {{"scripts/fault.amx", VoReadSharedFixture("pawn/missing.d0.amx")}}, [](LoaderLog&) {
             VoEntity entity;
             // Two calls of main, each stopped with AMX error 19, yet one line is expected, at the
             // error level 1.
             entity.SetScript(wxS("scripts/fault.amx"));
             entity.Script->Call(wxS("main"), 0);
             entity.Script->Call(wxS("main"), 0);
         },
         "Script scripts/fault.amx: public function main stopped: File or function is not found (AMX error 19)", 1},
        {"a public function that a timer or listener runs, stopped by the machine",
         {{"scripts/fault.amx", VoReadSharedFixture("pawn/missing.d0.amx")}}, [](LoaderLog&) {
             VoEntity entity;
             entity.SetScript(wxS("scripts/fault.amx"));
             // The expected line names the public function other, not main, and is again an error.
             entity.Script->CallPublic(1, 1, 2, 3, 4, 5);
         },
         "Script scripts/fault.amx: public function other stopped: File or function is not found (AMX error 19)", 1},
        {"a missing TGA image", {}, [](LoaderLog& t) { t.Image("images/none.tga"); },
         "Image images/none.tga" + NotFound},
        {"a TGA image cut short", {{"images/cut.tga", CutTga()}}, [](LoaderLog& t) { t.Image("images/cut.tga"); },
         "Image images/cut.tga: TGA data of 12 bytes cannot hold a 100x100 picture of 24 bits"},
        {"a file too short for a TGA image", {{"images/tiny.tga", Bytes("0123456789")}}, [](LoaderLog& t) {
             // Ten bytes are fewer than the 18 that a TGA header takes.
             t.Image("images/tiny.tga");
         },
         "Image images/tiny.tga: not a TGA image: 10 bytes are too few"},
        {"a TGA image of an unknown type", {{"images/odd.tga", Bytes(Junk(64))}}, [](LoaderLog& t) {
             t.Image("images/odd.tga");
         },
         "Image images/odd.tga: not a TGA image: image type 105 is not one of 1 to 11"},
        {"a missing DDS image", {}, [](LoaderLog& t) { t.Image("images/none.dds"); },
         "Image images/none.dds" + NotFound},
        {"a file that is no DDS image", {{"images/bad.dds", Bytes(Junk(200))}}, [](LoaderLog& t) {
             // Text is not a DDS file, so the reason names the format alone.
             t.Image("images/bad.dds");
         },
         "Image images/bad.dds: not a DDS file that can be read"},
        {"an image of no known type", {{"images/photo.png", Bytes(Junk(200))}}, [](LoaderLog& t) {
             // The expected reason names the extension, not the content, so the junk bytes only
             // make the file exist.
             t.Image("images/photo.png");
         },
         "Image images/photo.png: not loaded: its name ends in none of .tga, .dds, .textura, .cfg and .3ds (lower "
         "case)"},
        {"a missing atlas descriptor", {}, [](LoaderLog& t) { t.Image("images/none.textura"); },
         "Atlas descriptor images/none.textura: not found below the game folder"},
        {"an atlas descriptor without its place", {{"images/part.textura", Bytes("ImageName=images/atlas.tga\n")}},
         [](LoaderLog& t) { t.Image("images/part.textura"); },
         "Atlas descriptor images/part.textura: lacks the key StartPosX"},
        {"a missing Cal3D model", {}, [](LoaderLog& t) { t.Image("models/none.cfg"); },
         "Cal3D model models/none.cfg" + NotFound},
        {"a Cal3D model whose descriptor names a missing mesh", {},
         [](LoaderLog& t) { t.Image("models/hero/hero.cfg"); },
         "Cal3D model models/hero/hero.cfg: models/hero/gone.cmf not found below the game folder", 2,
         HeroModel("[mesh]\nlegs=gone.cmf\n")},
        {"a file named as a Cal3D mesh that is none", {{"models/hero/bad.cmf", Bytes(Junk(100))}},
         [](LoaderLog& t) { t.Image("models/hero/hero.cfg"); },
         "Cal3D model models/hero/hero.cfg: models/hero/bad.cmf refused: no \"CMF\" magic (at byte 0)", 1,
         HeroModel("[mesh]\nlegs=bad.cmf\n")},
        {"a missing texture map of a Cal3D model", {}, [](LoaderLog& t) { t.Image("models/hero/hero.cfg"); },
         "Image models/hero/skin.tga" + NotFound, 2, HeroModel("", true)},
        {"a missing 3DS scene", {}, [](LoaderLog& t) { t.Image("models/none.3ds"); },
         "3DS scene models/none.3ds cannot be loaded", 1},
        {"a missing animation file", {}, [](LoaderLog&) {
             // Two entities load the same missing file; one line is expected.
             VoAnimateEntity first, second;
             first.AddAnimLibrary(wxS("anim/none.ani"), false);
             second.AddAnimLibrary(wxS("anim/none.ani"), false);
         },
         "Animation file anim/none.ani" + NotFound},
        // A file cut short is named with what it lacks: the entity that
        // asks for the lost part shows nothing, and the log says why.
        {"an animation file cut short before the sequence asked for",
         {{"anim/hero.ani", HeroAnimCut("[hero stand south]")}}, TwoHeroes,
         "Animation file anim/hero.ani: has no sequence \"hero stand south\""},
        {"an animation file cut short inside a key",
         {{"anim/hero.ani", HeroAnimCut("Duration=1.0\n", 4)}}, TwoHeroes,
         "Animation file anim/hero.ani: hero stand north/Frame0: no duration"},
        {"an animation file cut short inside a group name",
         {{"anim/hero.ani", HeroAnimCut("[hero stand south]", 8)}}, TwoHeroes,
         "Animation file anim/hero.ani: has no sequence \"hero stand south\""},
        {"an animation file cut short before a sequence's frames",
         {{"anim/hero.ani", HeroAnimCut("[hero stand south/Frame0]")}}, TwoHeroes,
         "Animation file anim/hero.ani: sequence \"hero stand south\" has no frames"},
        {"an animation file cut short before a frame's image",
         {{"anim/hero.ani", Bytes(HeroAnim.substr(0, HeroAnim.rfind("Image=1")))}}, TwoHeroes,
         "Animation file anim/hero.ani: hero stand south/Frame0: no image"},
        {"an old-layout animation file cut short",
         {{"anim/old.ani", Bytes("Images=1\nImage0=a.tga\nSequences=2\n"
                                 "Sequence0_Name=a\nSequence0_Frames=1\nSequence0_Frame0=0,0.5\n"
                                 "Sequence1_Name=b\nSequence1_Frames=2\nSequence1_Frame0=0,0.5\n")}},
         [](LoaderLog&) {
             // The old layout declares two frames for Sequence1 but only Frame0 follows, so
             // Sequence1_Frame1 is named as missing.
             VoAnimateEntity entity;
             entity.AddAnimLibrary(wxS("anim/old.ani"), false);
         },
         "Animation file anim/old.ani: Sequence1_Frame1 is missing"},
        {"a missing language file", {}, [](LoaderLog& t) { t.game.TextServer->Load(wxS("klingon")); },
         "Language file klingon/language.dat" + NotFound},
        {"a missing font list", {}, [](LoaderLog&) {
             VoFontMap fonts;
             // With nothing on disk, the list itself is looked for at images/fonts/fonts.vof.
             VoLoadFontList(fonts, {}, *wxGetApp().Renderer);
         },
         "Font list images/fonts/fonts.vof" + NotFound},
        {"a missing font file", {{"images/fonts/fonts.vof", Bytes("Font1=small.fnt\n")}}, [](LoaderLog&) {
             VoFontMap fonts;
             // The list names small.fnt, which is absent, so the refusal moves one step down to
             // the font file.
             VoLoadFontList(fonts, {}, *wxGetApp().Renderer);
         },
         "Font file images/fonts/small.fnt" + NotFound},
        {"a missing font page",
         {{"images/fonts/fonts.vof", Bytes("Font1=small.fnt\n")},
          {"images/fonts/small.fnt", Bytes("Name=Small\nHeight=8\nWidth=8\n[page.tga]\nStartChar=32\n")}},
         [](LoaderLog&) {
             VoFontMap fonts;
             // The font file names its page in a section header; with the page absent, the line
             // names images/fonts/page.tga.
             VoLoadFontList(fonts, {}, *wxGetApp().Renderer);
         },
         "Font page images/fonts/page.tga" + NotFound},
        {"a font page that is no TGA image",
         {{"images/fonts/fonts.vof", Bytes("Font1=small.fnt\n")},
          {"images/fonts/small.fnt", Bytes("Name=Small\nHeight=8\nWidth=8\n[page.tga]\nStartChar=32\n")},
          {"images/fonts/page.tga", Bytes("0123456789")}},
         [](LoaderLog&) {
             VoFontMap fonts;
             // The page goes through the image loader, so its refusal carries the same wording as
             // the short TGA case above.
             VoLoadFontList(fonts, {}, *wxGetApp().Renderer);
         },
         "Image images/fonts/page.tga: not a TGA image: 10 bytes are too few"},
        {"a missing 2D sound sample", {}, [](LoaderLog&) {
             VoSoundSystem& sound = *wxGetApp().SoundSystem;
             // Init(true) as in the sound tests; two lookups of the same missing sample, one line
             // expected.
             ASSERT_TRUE(sound.Init(true));
             sound.GetSample2D(wxS("sound/none.wav"));
             sound.GetSample2D(wxS("sound/none.wav"));
         },
         "Sound sample sound/none.wav" + NotFound},
        {"a 2D sound sample that is no sound", {{"sound/bad.wav", Bytes(Junk(300))}}, [](LoaderLog&) {
             VoSoundSystem& sound = *wxGetApp().SoundSystem;
             ASSERT_TRUE(sound.Init(true));
             // Junk(300) is text, which neither WAV nor Ogg decoding accepts.
             sound.GetSample2D(wxS("sound/bad.wav"));
         },
         "Sound sample sound/bad.wav: not a WAV or Ogg sound that can be decoded"},
        {"a missing 3D sound sample", {}, [](LoaderLog&) {
             VoSoundSystem& sound = *wxGetApp().SoundSystem;
             ASSERT_TRUE(sound.Init(true));
             // A 3-D lookup reports with the same "Sound sample" wording as a 2-D one.
             sound.GetSample3D(wxS("sound/step.wav"));
         },
         "Sound sample sound/step.wav" + NotFound},
        {"a missing sample bank", {}, [](LoaderLog&) { wxGetApp().InitSoundEngine(); },
         "Sound bank sound/effects3d.fsb" + NotFound},
        {"a file that is no sample bank", {{"sound/environment2d.fsb", Bytes(Junk(300))}},
         [](LoaderLog&) { wxGetApp().InitSoundEngine(); },
         "Sound bank sound/environment2d.fsb: the file does not start with \"FSB1\", \"FSB2\" or \"FSB3\""},
        {"a missing Game.cnf", {}, [](LoaderLog& t) { t.game.LoadConfigFile(wxS("Game.cnf")); },
         "Game.cnf: not found in the game folder; no first level is named, the defaults stay"},
        {"an empty Game.cnf", {{"Game.cnf", {}}}, [](LoaderLog& t) { t.game.LoadConfigFile(wxS("Game.cnf")); },
         "Game.cnf is empty: it names no first level; the defaults stay"},
        // Something named "Game.cnf" that is no file to read is not "not
        // found": its reason is told, and the defaults stay as without it.
        {"a Game.cnf that is a folder", {{"Game.cnf/notes.txt", Bytes("mine")}}, ReadGameCnf,
         "Game.cnf: cannot be read: not a regular file" + DefaultsStay},
        {"a Game.cnf that is a pipe", {}, ReadGameCnf, "Game.cnf: cannot be read: not a regular file" + DefaultsStay,
         2, [] { ASSERT_EQ(::mkfifo("Game.cnf", 0600), 0); }},
        {"a Game.cnf that is a link to a device", {}, ReadGameCnf,
         "Game.cnf: cannot be read: not a regular file" + DefaultsStay, 2, LinkAs("/dev/null", "Game.cnf")},
        {"a Game.cnf whose links loop", {}, ReadGameCnf,
         "Game.cnf: cannot be read: " + std::string(std::strerror(ELOOP)) + DefaultsStay, 2,
         [] {
             // Game.cnf points to saves/b and saves/b to ../Game.cnf, which from saves is Game.cnf
             // again, so opening loops and the reason is strerror(ELOOP).
             LinkAs("saves/b", "Game.cnf")();
             LinkAs("../Game.cnf", "saves/b")();
         }},
        {"a Game.cnf that is a link to no file", {}, ReadGameCnf,
         "Game.cnf: cannot be read: a link that leads to no file" + DefaultsStay, 2,
         LinkAs("saves/state.cnf", "Game.cnf")},
        // The other files of the start-up read from disk, and the loaders'
        // own lines, tell the same.
        {"a language file that is a folder", {{"Klingon/Language.dat/notes.txt", Bytes("mine")}},
         [](LoaderLog& t) { t.game.TextServer->Load(wxS("klingon")); },
         "Language file klingon/language.dat: cannot be read: not a regular file"},
        {"a font list whose links loop", {}, [](LoaderLog&) {
             VoFontMap fonts;
             // The link is made inside images/fonts and names fonts.vof, resolved in that same
             // folder, so it points at itself.
             VoLoadFontList(fonts, {}, *wxGetApp().Renderer);
         },
         "Font list images/fonts/fonts.vof: cannot be read: " + std::string(std::strerror(ELOOP)), 2,
         LinkAs("fonts.vof", "images/fonts/fonts.vof")},
        {"a font file that is a link to no file", {{"images/fonts/fonts.vof", Bytes("Font1=small.fnt\n")}},
         [](LoaderLog&) {
             VoFontMap fonts;
             // small.fnt is a link to big.fnt, which is never written.
             VoLoadFontList(fonts, {}, *wxGetApp().Renderer);
         },
         "Font file images/fonts/small.fnt: cannot be read: a link that leads to no file", 2,
         LinkAs("big.fnt", "images/fonts/small.fnt")},
        {"an atlas descriptor that is a folder", {{"images/Part.textura/notes.txt", Bytes("mine")}},
         [](LoaderLog& t) { t.Image("images/part.textura"); },
         "Atlas descriptor images/part.textura: cannot be read: not a regular file"},
        {"a Cal3D mesh that is a link to no file", {}, [](LoaderLog& t) { t.Image("models/hero/hero.cfg"); },
         "Cal3D model models/hero/hero.cfg: models/hero/gone.cmf cannot be read: a link that leads to no file", 2,
         [] {
             // The model is written first, then gone.cmf becomes a link to elsewhere.cmf, which
             // does not exist, so the mesh is reported as unreadable, not as not found.
             HeroModel("[mesh]\nlegs=gone.cmf\n")();
             LinkAs("elsewhere.cmf", "models/hero/gone.cmf")();
         }},
    };
}

// The lines of one run of a case with the log at `threshold` that hold the
// case's text; `all` receives every line.
std::vector<wxString> LinesOfRun(LoaderLog& test, const Case& c, int threshold, wxString& all)
{
    // Each run gets its own fresh working directory, where `prepare` runs first and the case's
    // files are written after it.
    VoScopedWorkDir dir;
    if (c.prepare)
        c.prepare();
    for (const auto& [name, bytes] : c.files)
        dir.Write(name, bytes);
    std::vector<wxString> lines;
    {
        // Scoped so the capture ends before teardown; the two runs of each case show that a line
        // is captured only at a level no higher than `threshold`.
        VoCapturedLog log(threshold, "loaders");
        c.run(test);
        // The expected text sits between `: "` and a closing quote, so it must equal the whole
        // quoted part, not a prefix.
        lines = log.LinesWith(wxS(": \"") + wxString::FromUTF8(c.line) + wxS("\""));
        for (const wxString& line : log.Lines())
            all += line + wxS("\n");
    }
    // Resets the level, scene and sound a case may have used, as TearDown does, before the next
    // run.
    test.level.Stop();
    test.scene.Clear();
    wxGetApp().SoundSystem->Shutdown();
    vosound::Close();
    return lines;
}

} // namespace

TEST_F(LoaderLog, EveryRefusedFileIsNamedOnceWithItsReason)
{
    // At its own level a case must give exactly one matching line, and one level lower none, so a
    // line logged twice or at the wrong level fails; `log` gathers both runs' lines for the
    // failure message.
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        wxString log;
        EXPECT_EQ(LinesOfRun(*this, c, c.level, log).size(), 1u) << c.line << "\nin\n" << log;
        EXPECT_TRUE(LinesOfRun(*this, c, c.level - 1, log).empty()) << "below its level: " << c.line;
    }
}

TEST_F(LoaderLog, ALineIsWrittenAgainForTheNextLevel)
{
    VoScopedWorkDir dir;
    VoCapturedLog log(2, "loaders");
    const wxString line = wxS("Image images/none.tga") + wxString::FromUTF8(NotFound);
    Image("images/none.tga");
    // Clearing the scene alone does not bring the line back while the level loads.
    scene.Clear();
    Image("images/none.tga");
    EXPECT_EQ(log.LinesWith(line).size(), 1u) << "once while the level loads";
    // Emptying the file cache, as for a new level, lets the refusal be logged again.
    wxGetApp().ClearFileCache();
    scene.Clear();
    Image("images/none.tga");
    EXPECT_EQ(log.LinesWith(line).size(), 2u) << "again after the file cache was emptied for a new level";
}

TEST_F(LoaderLog, AnImageWithoutMaskCompanionIsNoRefusal)
{
    VoScopedWorkDir dir;
    wxImage picture(8, 8);
    ASSERT_TRUE(VoTGA::SaveFile(wxS("images/hero.tga"), picture));
    // Threshold 5 also captures lines finer than loader messages, so any mention of a mask lookup
    // would show.
    VoCapturedLog log(5, "loaders");
    // hero.tga exists with no mask beside it; ghost.tga does not exist at all.
    for (const char* texture : {"images/hero.tga", "images/ghost.tga"}) {
        VoEntity source;
        source.Texture = wxString::FromUTF8(texture);
        level.CreateEntityFromFile(0, &source, 0);
    }
    EXPECT_TRUE(log.LinesWith(wxS("_mask")).empty()) << "masks are looked for, not required";
    EXPECT_TRUE(log.LinesWith(wxS("images/hero.tga")).empty());
    EXPECT_EQ(log.LinesWith(wxS("Image images/ghost.tga") + wxString::FromUTF8(NotFound)).size(), 1u);
}
