// Level descriptions written by the engine's level writer and read back by
// the engine's level reader.
#include "LevelSource.h"
#include "SourceText.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

using namespace samplegame;

namespace {

// The application's single level, shared by every test here; the fixture's destructor empties it
// again.
VoLevel& Level()
{
    return *wxGetApp().Game->Level;
}

// A linear search by Name that returns the first match, or null when no entity has that name.
VoEntity* Named(const wxString& name)
{
    for (auto& [id, entity] : Level().Entities) {
        if (entity->Name == name)
            return entity;
    }
    return nullptr;
}

// Each test runs in its own scoped work directory, with the file cache cleared before and after,
// so one test does not read another's cached files.
struct LevelSourceTest : ::testing::Test {
    VoScopedWorkDir Dir;
    LevelSourceTest() { wxGetApp().ClearFileCache(); }
    ~LevelSourceTest() override
    {
        Level().ClearLevel();
        wxGetApp().ClearFileCache();
    }
    // Writes the text as src.level and makes levels/made.lvl from it, both inside the work
    // directory.
    void Make(const std::string& text)
    {
        Dir.Write("src.level", text);
        MakeLevel(Dir.Path() + "/src.level", "levels/made.lvl", Level());
    }
};

TEST_F(LevelSourceTest, EveryFieldReachesTheEngine)
{
    Make("clear 20 30 40\n"
         "music sound/music.wav\n"
         "next levels/two.lvl\n"
         "loadingscreen images/wait.tga\n"
         "timeout 6\nfadein 1\nfadeout 2\n"
         "entity plain name=sky texture=Images/Sky.tga x=-640 y=-480 z=3 layer=1 order=7\n"
         "entity animate name=\"the hero\" anim=anim/hero.ani prefix=hero action=stand "
         "direction=south x=5 y=6 colour=ff8040 transparency=0.5\n"
         "entity animate name=star anim=anim/star.ani sequence=\"star twinkle\" screen=1\n"
         "entity text name=title font=sample text=\"#iWELCOME# to it\" x=20 y=-30 width=600 "
         "height=40 align=2\n"
         "select star\n");
    // Making a level only writes the file; the entities appear once that file is loaded below.
    EXPECT_TRUE(Level().Entities.empty()); // the maker leaves the level empty

    ASSERT_TRUE(Level().LoadLevel(wxS("levels/made.lvl")));
    EXPECT_EQ(Level().ClearColour, (std::array<uint8_t, 3>{20, 30, 40}));
    EXPECT_EQ(Level().MusicFile, wxS("sound/music.wav"));
    EXPECT_EQ(Level().NextLevel, wxS("levels/two.lvl"));
    EXPECT_EQ(Level().LoadingScreen, wxS("images/wait.tga"));
    EXPECT_EQ(Level().TimeOut, 6);
    EXPECT_EQ(Level().FadeIn, 1);
    EXPECT_EQ(Level().FadeOut, 2);
    // No script line was given, so the level names no script.
    EXPECT_TRUE(Level().ScriptFile.empty());
    ASSERT_EQ(Level().Entities.size(), 4u);

    VoEntity* sky = Named(wxS("sky"));
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->Kind, VoEntityKindPlain);
    EXPECT_EQ(sky->X, -640);
    EXPECT_EQ(sky->Y, -480);
    EXPECT_EQ(sky->Z, 3);
    EXPECT_EQ(sky->Layer, 1);
    EXPECT_EQ(sky->RenderOrder, 7);
    // The texture name comes back lower-cased: Images/Sky.tga becomes images/sky.tga.
    EXPECT_EQ(sky->Texture, wxS("images/sky.tga"));
    // Its image is registered under the lower-case file name.
    ASSERT_NE(sky->Image, nullptr);
    EXPECT_EQ(sky->Image->Name, wxS("images/sky.tga"));
    EXPECT_EQ(Level().ImagesByFile.count(wxS("images/sky.tga")), 1u);

    auto* hero = wxDynamicCast(Named(wxS("the hero")), VoAnimateEntity);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->LibraryName, wxS("anim/hero.ani"));
    // The sequence name joins prefix, action and direction with blanks.
    EXPECT_EQ(hero->SequenceName, wxS("hero stand south"));
    // colour=ff8040 is split into its three hexadecimal bytes.
    EXPECT_EQ(hero->Red, 0xff);
    EXPECT_EQ(hero->Green, 0x80);
    EXPECT_EQ(hero->Blue, 0x40);
    EXPECT_FLOAT_EQ(hero->Transparency, 0.5f);
    // Without screen=1 the animation stands in the level, position type 0; the star below gives
    // screen=1 and gets 1.
    EXPECT_EQ(hero->PositionType, 0);

    auto* star = wxDynamicCast(Named(wxS("star")), VoAnimateEntity);
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->SequenceName, wxS("star twinkle"));
    EXPECT_EQ(star->PositionType, 1);
    EXPECT_EQ(Level().Selected.count(star->Id), 1u);
    EXPECT_EQ(Level().Selected.size(), 1u);

    auto* title = wxDynamicCast(Named(wxS("title")), VoInterfaceEntity);
    ASSERT_NE(title, nullptr);
    // The # marks sit inside quotes, so they stay part of the text instead of starting a comment.
    EXPECT_EQ(title->Text, wxS("#iWELCOME# to it"));
    EXPECT_EQ(title->FontName, wxS("sample"));
    EXPECT_EQ(title->Width, 600);
    EXPECT_EQ(title->Height, 40);
    EXPECT_EQ(title->Alignment, 2);
    EXPECT_EQ(title->Y, -30);
    EXPECT_EQ(title->PositionType, 1); // a text control stands on the screen
}

TEST_F(LevelSourceTest, FaultyDescriptionsAreRefusedAndLeaveTheLevelEmpty)
{
    const char* faulty[] = {
        "entity sprite name=a\n",                 // no such kind
        "entity plain name=a size=3\n",           // no such field
        "entity plain name=a x=left\n",           // not a number
        "entity plain name=a colour=red\n",       // not a colour
        "entity plain name=a x\n",                // no value
        "entity plain name=a\nselect b\n",        // no entity of that name
        "timeout 4000\n",                         // longer than an hour
        "fadein -1\n",
        "clear 0 0 256\n",
        "clear 0 0\n",
        "music\n",
        "weather rain\n",
        "entity text name=\"open\n",              // quote not closed
    };
    // Each faulty text must throw and leave nothing behind: no entities, no images and no level
    // file.
    for (const char* text : faulty) {
        EXPECT_THROW(Make(text), SourceError) << text;
        EXPECT_TRUE(Level().Entities.empty()) << text;
        EXPECT_TRUE(Level().ImagesById.empty()) << text;
        EXPECT_FALSE(Dir.Exists("levels/made.lvl")) << text;
    }
}

} // namespace
