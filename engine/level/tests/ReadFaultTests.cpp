// A fault code thrown while a game file is read (raised here as a reader
// takes the stream of one file to read it) leaves nothing owned by nobody:
// every stream that was open is closed and its file released, the entity
// being read is freed, and an image being made is the level's. The leak
// check of the sanitizer build sees the rest (the stream objects).
#include "LevelTestSupport.h"
#include "SceneTestSupport.h"

#include "entities/VoAnimLibrary.h"
#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoFont.h"
#include "render/VoRenderImage.h"
#include "render/VoTGA.h"
#include "shell/VoApp.h"
#include "shell/VoFault.h"
#include "shell/VoStrings.h"
#include "shell/VoTextServer.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

struct ReadFault;

struct FaultCase {
    const char* name;
    // The game folder's files (name and text), and a level file written
    // from what `level` puts into the emptied level, if given.
    Files files;
    std::function<void(VoLevel&)> level;
    // The file whose read faults, and the read.
    const char* faulting;
    std::function<void(ReadFault&)> read;
    // What the read leaves: entities freed, images the level holds.
    uint64_t entitiesFreed = 0;
    size_t levelImages = 0;
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

// An animation file in the grouped layout whose one frame shows
// "anim/hero.tga".
const std::string HeroAnim =
    "Version=1\n"
    "[Images]\n"
    "Image0=hero.tga\n"
    "[hero stand]\n"
    "Type=LOOPED\n"
    "[hero stand/Frame0]\n"
    "Image=0\n"
    "Duration=1.0\n";

const std::string FontList = "Version=1\nFont1=small.fnt\n";
const std::string SmallFont = "Name=Small\nHeight=8\nWidth=8\n[page.tga]\nStartChar=32\n";

struct ReadFault : ::testing::TestWithParam<FaultCase> {
    VoSceneFrame scene;
    VoGame& game = scene.Game;
    VoLevel& level = scene.Level;
    VoApp& app = wxGetApp();
    bool faulted = false;

    void TearDown() override
    {
        app.FileReadHook = nullptr;
        scene.Clear();
        AnimLibraryCache.clear();
        app.ClearFileCache();
    }

    VoRenderImage* Image(const char* name)
    {
        return level.GetImage(wxString::FromUTF8(name), nullptr, false, false, false);
    }

    static void LoadFonts(ReadFault&)
    {
        VoFontMap fonts;
        VoLoadFontList(fonts, {}, *wxGetApp().Renderer);
    }
};

// The level holds one animated entity that shows "anim/hero.ani".
void HeroLevel(VoLevel& level)
{
    auto* hero = static_cast<VoAnimateEntity*>(level.CreateEntityFromFile(VoEntityKindAnimate, nullptr, 0));
    hero->LibraryName = wxS("anim/hero.ani");
    hero->SequenceName = wxS("hero stand");
}

// The level holds an image record of a Cal3D model (not loaded).
void ModelRecordLevel(VoLevel& level)
{
    auto* record = new VoRenderImage();
    record->Name = wxS("models/hero.cfg");
    record->ImageId = level.NextId++;
    level.ImagesById[record->ImageId] = record;
}

TEST_P(ReadFault, LeavesEveryStreamClosedAndEveryObjectOwned)
{
    const FaultCase& c = GetParam();
    VoScopedWorkDir dir;
    for (const auto& [name, text] : c.files)
        dir.Write(name, text);
    if (c.level) {
        c.level(level);
        dir.Write("levels/fault.lvl", SavePackedLevel(level));
        scene.Clear();
    }
    AnimLibraryCache.clear();
    app.ClearFileCache();
    const uint64_t destroyed = level.DestroyedEntities;

    app.FileReadHook = [this, &c](const wxString& name) {
        if (name == wxString::FromUTF8(c.faulting) && !std::exchange(faulted, true))
            throw int(VoFaultAccessViolation);
    };
    EXPECT_THROW(c.read(*this), int);
    app.FileReadHook = nullptr;
    EXPECT_TRUE(faulted) << c.faulting << " was never read";

    for (const auto& [name, text] : c.files) {
        wxString file = wxString::FromUTF8(name);
        EXPECT_NE(app.LocateFile(file), 1) << name << " is still open";
    }
    if (c.level) {
        wxString file = wxS("levels/fault.lvl");
        EXPECT_NE(app.LocateFile(file), 1) << "the level file is still open";
    }
    EXPECT_EQ(level.DestroyedEntities - destroyed, c.entitiesFreed);
    EXPECT_EQ(level.ImagesById.size(), c.levelImages);
    EXPECT_FALSE(game.TextServer->Loading);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadFault,
    ::testing::Values(
        FaultCase{"LevelFile", {}, HeroLevel, "levels/fault.lvl",
                  [](ReadFault& t) { t.level.LoadLevel(wxS("fault.lvl")); }},
        // The entity being read loads its animation file.
        FaultCase{"AnimationOfAnEntityBeingRead", {{"anim/hero.ani", HeroAnim}, {"anim/hero.tga", "any"}},
                  HeroLevel, "anim/hero.ani", [](ReadFault& t) { t.level.LoadLevel(wxS("fault.lvl")); }, 1},
        // A copied entity loads its animation file, which loads its image.
        FaultCase{"ImageOfTheAnimationOfACopiedEntity",
                  {{"anim/hero.ani", HeroAnim}, {"anim/hero.tga", "any"}},
                  nullptr,
                  "anim/hero.tga",
                  [](ReadFault& t) {
                      VoEntity* source = t.level.CreateEntityFromFile(VoEntityKindAnimate, nullptr, 0);
                      static_cast<VoAnimateEntity*>(source)->LibraryName = wxS("anim/hero.ani");
                      t.level.CreateEntityFromFile(VoEntityKindAnimate, source, 0);
                  },
                  1,
                  1},
        FaultCase{"TgaImage", {{"images/a.tga", "any"}}, nullptr, "images/a.tga",
                  [](ReadFault& t) { t.Image("images/a.tga"); }, 0, 1},
        FaultCase{"TgaIntoAToolkitImage", {{"images/a.tga", "any"}}, nullptr, "images/a.tga",
                  [](ReadFault&) {
                      wxImage image;
                      VoTGA::LoadFile(wxS("images/a.tga"), image);
                  }},
        FaultCase{"DdsImage", {{"images/a.dds", "any"}}, nullptr, "images/a.dds",
                  [](ReadFault& t) { t.Image("images/a.dds"); }, 0, 1},
        FaultCase{"Cal3DModel", {{"models/hero.cfg", "skeleton=hero.csf\n"}}, nullptr, "models/hero.cfg",
                  [](ReadFault& t) { t.Image("models/hero.cfg"); }, 0, 1},
        // The level's image record of a model loads the model.
        FaultCase{"Cal3DModelOfAnImageRecord", {{"models/hero.cfg", "skeleton=hero.csf\n"}}, ModelRecordLevel,
                  "models/hero.cfg", [](ReadFault& t) { t.level.LoadLevel(wxS("fault.lvl")); }, 0, 1},
        FaultCase{"FontList", {{"images/fonts/fonts.vof", FontList}}, nullptr, "images/fonts/fonts.vof",
                  ReadFault::LoadFonts},
        FaultCase{"FontFile", {{"images/fonts/fonts.vof", FontList}, {"images/fonts/small.fnt", SmallFont}},
                  nullptr, "images/fonts/small.fnt", ReadFault::LoadFonts},
        FaultCase{"FontPage",
                  {{"images/fonts/fonts.vof", FontList},
                   {"images/fonts/small.fnt", SmallFont},
                   {"images/fonts/page.tga", "any"}},
                  nullptr, "images/fonts/page.tga", ReadFault::LoadFonts},
        FaultCase{"LanguageFile", {{"english/language.dat", "any"}}, nullptr, "english/language.dat",
                  [](ReadFault& t) { t.game.TextServer->Load(wxS("english")); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
