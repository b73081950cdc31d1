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
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <fstream>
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

void MakeLevel(VoLevel& level, const VoScopedWorkDir& dir, const std::string& file, const char* script,
               const char* heroScript)
{
    level.ClearLevel();
    level.ScriptFile = wxString::FromUTF8(script);
    VoEntity* hero = level.CreateEntityFromFile(VoEntityKindAnimate, nullptr, 0);
    hero->Name = wxS("hero");
    hero->SetX(100);
    hero->SetY(100);
    hero->ScriptFile = wxString::FromUTF8(heroScript);
    SaveLevel(level, dir, file);
    level.ClearLevel();
}

VoEntity* Hero(VoLevel& level)
{
    for (auto& [id, entity] : level.Entities) {
        if (entity->Name == wxS("hero"))
            return entity;
    }
    return nullptr;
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

} // namespace
