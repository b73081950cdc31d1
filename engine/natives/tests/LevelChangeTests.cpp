// The sample game's scripts on real level files: the first level's script
// moves, tints and mirrors the hero on its events and asks for the second
// level with "LoadLevel"; serving that request (as the frame loop does at
// the end of a frame) loads the second level file, whose script sets a
// time-out with no next level, the state in which the game ends.
#include "script/tests/VoScriptTestApp.h"

#include "PawnAsm.h"
#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "script/VoEvent.h"
#include "script/VoScript.h"
#include "script/VoScriptEvent.h"
#include "shell/VoStrings.h"
#include "testing/VoCapturedLog.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// A file of the sample game's sources.
std::string SampleSource(const std::string& name)
{
    std::ifstream in(std::string(VO_SOURCE_DIR) + "/tools/samplegame/" + name);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

std::vector<uint8_t> AssembleSample(const char* name)
{
    const pawnasm::Result r = pawnasm::Assemble(SampleSource(std::string("scripts/") + name + ".pasm"));
    EXPECT_TRUE(r.Ok()) << name << ": " << r.Error;
    return r.Image;
}

// Writes the level as it stands into a level file of the folder.
void SaveLevel(VoLevel& level, const VoScopedWorkDir& dir, const std::string& file)
{
    wxMemoryOutputStream memory;
    VoSavePackedLevel(level, memory);
    std::vector<uint8_t> packed(memory.GetSize());
    memory.CopyTo(packed.data(), packed.size());
    dir.Write(file, packed);
}

// A level file of the level script and a hero; `heroes` more than 1 are
// entities "hero2" and on with the hero's script.
void MakeLevel(VoLevel& level, const VoScopedWorkDir& dir, const std::string& file, const char* script,
               const char* heroScript, int heroes = 1)
{
    level.ClearLevel();
    level.ScriptFile = wxString::FromUTF8(script);
    for (int i = 1; i <= heroes; ++i) {
        VoEntity* hero = level.CreateEntityFromFile(VoEntityKindAnimate, nullptr, 0);
        hero->Name = i == 1 ? wxString(wxS("hero")) : wxString::Format(wxS("hero%i"), i);
        hero->SetX(100 * i);
        hero->SetY(100);
        hero->ScriptFile = wxString::FromUTF8(heroScript);
    }
    SaveLevel(level, dir, file);
    level.ClearLevel();
}

VoEntity* Named(VoLevel& level, const wxString& name)
{
    for (auto& [id, entity] : level.Entities) {
        if (entity->Name == name)
            return entity;
    }
    return nullptr;
}

VoEntity* Hero(VoLevel& level)
{
    return Named(level, wxS("hero"));
}

TEST(LevelChange, SampleScriptsAcrossTwoLevelFiles)
{
    VoScopedWorkDir dir;
    VoRecordingSession session;
    VoApp& app = wxGetApp();
    app.ClearFileCache();
    VoLevel& level = *app.Game->Level;
    dir.Write("scripts/level1.amx", AssembleSample("level1"));
    dir.Write("scripts/level2.amx", AssembleSample("level2"));
    dir.Write("scripts/hero.amx", AssembleSample("hero"));
    dir.Write("anim/hero.ani", SampleSource("data/anim/hero.ani"));
    MakeLevel(level, dir, "levels/level1.lvl", "scripts/level1.amx", "scripts/hero.amx");
    MakeLevel(level, dir, "levels/level2.lvl", "scripts/level2.amx", "");

    ASSERT_TRUE(level.LoadLevel(wxS("level1.lvl")));
    level.StartLevel();
    ASSERT_EQ(level.Running, 1);
    auto* hero = wxDynamicCast(Hero(level), VoAnimateEntity);
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(hero->Script, nullptr);
    EXPECT_EQ(app.Game->ActCamera->Entity, hero);

    // East on the cursor keys, then game keys 1 (tint) and 4 (mirror): the
    // hero is drawn mirrored, and again as he was after a second 4, on
    // the sample's own animation file, whichever way he faces.
    EXPECT_EQ(VoScript::DispatchEvent(EventJoystickDirection, 0, 3, 0, 0, 0, 0, -1, -1), 1);
    EXPECT_EQ(hero->GetX(), 108);
    EXPECT_EQ(hero->Direction, wxS("east"));
    VoScript::DispatchEvent(EventGameKeyDown, 0, 1, 0, 0, 0, 0, -1, -1);
    EXPECT_EQ(hero->Green, 160);
    for (int direction : {3, 0, 5, 0, 7, 0, 1, 0}) {
        SCOPED_TRACE(testing::Message() << "direction " << direction);
        VoScript::DispatchEvent(EventJoystickDirection, 0, direction, 0, 0, 0, 0, -1, -1);
        ASSERT_NE(hero->Sequence, nullptr) << hero->SequenceName;
        const bool flipped = hero->GetFlipX();
        VoScript::DispatchEvent(EventGameKeyDown, 0, 4, 0, 0, 0, 0, -1, -1);
        ASSERT_NE(hero->Sequence, nullptr) << hero->SequenceName;
        EXPECT_EQ(hero->GetFlipX(), !flipped) << hero->SequenceName;
        VoScript::DispatchEvent(EventGameKeyDown, 0, 4, 0, 0, 0, 0, -1, -1);
        EXPECT_EQ(hero->GetFlipX(), flipped) << hero->SequenceName;
    }

    // Game key 3: "LoadLevel"; the end of the frame serves the request.
    VoScript::DispatchEvent(EventGameKeyDown, 0, 3, 0, 0, 0, 0, -1, -1);
    ASSERT_EQ(level.NextLevelRequest, 1);
    level.NextLevelRequest = 0;
    level.StartNextLevel();

    EXPECT_EQ(level.LevelFile, wxS("levels/level2.lvl"));
    EXPECT_EQ(level.Running, 1);
    EXPECT_TRUE(level.NextLevel.empty());
    EXPECT_EQ(level.NextLevelRequest, 0);
    EXPECT_EQ(level.TimeOut, 3);
    EXPECT_EQ(level.TimeOutLeft, 3000);
    EXPECT_EQ(level.FadeOut, 1);
    ASSERT_NE(Hero(level), nullptr);
    EXPECT_EQ(app.Game->ActCamera->Entity, Hero(level));
    // The old level's listeners are gone with it.
    EXPECT_EQ(VoScript::DispatchEvent(EventJoystickDirection, 0, 3, 0, 0, 0, 0, -1, -1), 0);

    // The second level names no next level: a change served anyway opens
    // nothing and leaves it running.
    level.StartNextLevel();
    EXPECT_EQ(level.LevelFile, wxS("levels/level2.lvl"));
    EXPECT_EQ(level.Running, 1);
    EXPECT_NE(Hero(level), nullptr);

    level.ExitLevel();
    level.ClearLevel();
    app.ClearFileCache();
}

// --- script faults said to the game maker --------------------------------------

// The line as it is said: alone on standard error, and as the fault log's
// error.
void ExpectSaidOnce(const VoSaid& said, const std::string& line)
{
    EXPECT_EQ(said.Stderr, std::vector<std::string>{line});
    EXPECT_EQ(said.Faults, std::vector<std::string>{"Error \"" + line + "\""});
}

// The sample's hero script with "SetText" misspelt "SetTxt": the assembler
// takes any native's name.
std::vector<uint8_t> MisspeltHeroScript()
{
    std::string source = SampleSource("scripts/hero.pasm");
    const std::string right = "invoke SetText ";
    const size_t at = source.find(right);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        source.replace(at, right.size(), "invoke SetTxt ");
    const pawnasm::Result r = pawnasm::Assemble(source);
    EXPECT_TRUE(r.Ok()) << r.Error;
    return r.Image;
}

// The level, a folder of the sample's files and a recording session; the
// level is left empty.
class ScriptFaults : public testing::Test {
protected:
    void TearDown() override
    {
        level.ClearLevel();
        app.ClearFileCache();
    }
    // The sample's scripts of those names (scripts/NAME.amx) and the
    // hero's animation file.
    void WriteSample(std::initializer_list<const char*> scripts)
    {
        for (const char* name : scripts)
            dir.Write(std::string("scripts/") + name + ".amx", AssembleSample(name));
        dir.Write("anim/hero.ani", SampleSource("data/anim/hero.ani"));
    }

    VoScopedWorkDir dir;
    VoRecordingSession session;
    VoApp& app = wxGetApp();
    VoLevel& level = *app.Game->Level;
};

// A native that no table has is named with its script's file, once a run:
// not again for a second entity of the same script, nor when the level is
// read and started again (a new program of the same bytes). The machine
// runs none of the script's functions (the hero's listener and timer never
// start); the level's script, all of whose natives are bound, is not named.
TEST_F(ScriptFaults, ANativeTheEngineLacksIsNamedOnceWithItsScript)
{
    WriteSample({"level1"});
    dir.Write("scripts/hero.amx", MisspeltHeroScript());
    MakeLevel(level, dir, "levels/level1.lvl", "scripts/level1.amx", "scripts/hero.amx", 2);
    for (int threshold : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "threshold " << threshold);
        VoCapturedLog log(threshold, "scriptfaults");
        const VoSaid said = log.Saying([&] {
            for (int round = 0; round < 2; ++round) {
                EXPECT_TRUE(level.LoadLevel(wxS("level1.lvl")));
                level.StartLevel();
                EXPECT_EQ(level.Running, 1);
                for (const wxChar* name : {wxS("hero"), wxS("hero2")}) {
                    VoEntity* hero = Named(level, name);
                    ASSERT_TRUE(hero && hero->Script) << name;
                    EXPECT_TRUE(hero->Script->IsLoaded());
                    EXPECT_TRUE(hero->Script->GetEvents().empty());
                    EXPECT_EQ(hero->Script->Call(wxS("hint"), 1), 0);
                    EXPECT_EQ(hero->Script->GetLastError(), 19);
                }
                level.ExitLevel();
            }
        });
        ExpectSaidOnce(said, "The script scripts/hero.amx calls the native SetTxt, which the engine does not "
                             "have; none of the script's functions run.");
    }
}

// A level script file that is missing, cannot be read or is refused is
// named with the reason, once, although the level's reading and its start
// each load it; the level and its hero play on without it.
TEST_F(ScriptFaults, ALevelScriptThatCannotBeLoadedIsNamedOnce)
{
    const std::vector<uint8_t> image = AssembleSample("level1");
    const std::string note = "This is no compiled script, only a note left where the script was.\n";
    const std::string file = "scripts/level1.amx";
    struct Case {
        const char* Name;
        std::function<void()> Arrange;
        std::string Reason;
    } cases[] = {
        {"missing", [] {}, "not found in the resource pack or below the game folder"},
        {"a folder", [&] { dir.Write(file + "/notes.txt", std::string("mine")); },
         "cannot be read: not a regular file"},
        {"plain text", [&] { dir.Write(file, note); },
         "not a compiled Pawn script of 32-bit cells (magic 0x6920, not 0xF1E0)"},
        {"shorter than a header", [&] { dir.Write(file, std::string("tiny")); },
         "not a compiled Pawn script: 4 bytes are too few for its header"},
        {"cut short", [&] { dir.Write(file, std::vector<uint8_t>(image.begin(), image.begin() + 60)); },
         "refused: image of " + std::to_string(image.size()) + " bytes cut short"},
    };
    WriteSample({"hero"});
    MakeLevel(level, dir, "levels/level1.lvl", file.c_str(), "scripts/hero.amx");
    for (const Case& c : cases) {
        for (int threshold : {0, 5}) {
            SCOPED_TRACE(std::string(c.Name) + ", threshold " + std::to_string(threshold));
            std::filesystem::remove_all(dir.Path() + "/" + file);
            c.Arrange();
            VoCapturedLog log(threshold, "scriptfaults");
            const VoSaid said = log.Saying([&] {
                EXPECT_TRUE(level.LoadLevel(wxS("level1.lvl")));
                level.StartLevel();
            });
            ExpectSaidOnce(said, "The script " + file + " cannot be loaded: " + c.Reason);
            EXPECT_EQ(level.Running, 1);
            ASSERT_NE(level.Script, nullptr);
            EXPECT_FALSE(level.Script->IsLoaded());
            VoEntity* hero = Hero(level);
            ASSERT_TRUE(hero && hero->Script);
            EXPECT_FALSE(hero->Script->GetEvents().empty());
            level.ExitLevel();
            level.ClearLevel();
            app.ClearFileCache();
        }
    }
}

// The sample's scripts, whose natives are all bound, played through both
// levels: nothing is said on standard error or in the fault log.
TEST_F(ScriptFaults, ScriptsWhoseNativesAreAllBoundSayNothing)
{
    WriteSample({"level1", "level2", "hero"});
    MakeLevel(level, dir, "levels/level1.lvl", "scripts/level1.amx", "scripts/hero.amx", 2);
    MakeLevel(level, dir, "levels/level2.lvl", "scripts/level2.amx", "scripts/hero.amx");
    for (int threshold : {0, 5}) {
        SCOPED_TRACE(testing::Message() << "threshold " << threshold);
        VoCapturedLog log(threshold, "scriptfaults");
        const VoSaid said = log.Saying([&] {
            EXPECT_TRUE(level.LoadLevel(wxS("level1.lvl")));
            level.StartLevel();
            VoEntity* hero = Hero(level);
            EXPECT_TRUE(hero && hero->Script && !hero->Script->GetEvents().empty());
            VoScript::DispatchEvent(EventGameKeyDown, 0, 4, 0, 0, 0, 0, -1, -1);
            VoScript::DispatchEvent(EventGameKeyDown, 0, 3, 0, 0, 0, 0, -1, -1);
            EXPECT_EQ(level.NextLevelRequest, 1);
            level.NextLevelRequest = 0;
            level.StartNextLevel();
            EXPECT_EQ(level.LevelFile, wxS("levels/level2.lvl"));
            level.ExitLevel();
        });
        EXPECT_EQ(said.Stderr, std::vector<std::string>{});
        EXPECT_EQ(said.Faults, std::vector<std::string>{});
    }
}

} // namespace
