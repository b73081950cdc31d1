// "Game.cnf": the round trip, older versions, damaged files and a failed
// write.
#include "entities/VoProperty.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoStrings.h"
#include "testing/VoFileFaults.h"
#include "testing/VoTestSupport.h"

#include "LevelTestSupport.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

VoGame& Game()
{
    return *wxGetApp().Game;
}

// The game with the defaults of its start-up (no "Game.cnf" in the folder).
struct ConfigFixture : ::testing::Test {
    VoScopedWorkDir dir;
    void SetUp() override
    {
        Game().GameProperties.clear();
        Game().FirstLevel.clear();
        Game().Language.clear();
        Game().LoadingScreen.clear();
        Game().Init();
    }
    void TearDown() override { Game().GameProperties.clear(); }
};

// The names beside "Game.cnf" that start like it: what saves left behind.
std::vector<std::string> SavesBeside(const VoScopedWorkDir& dir)
{
    std::vector<std::string> left;
    for (const std::string& name : dir.Files())
        if (name.rfind("Game.cnf.", 0) == 0)
            left.push_back(name);
    return left;
}

const std::vector<int32_t> DefaultKeys{100, 113, 119, 112, 27, 13, 346, 347, 348, 349};

void Narrow(VoWriter& out, const std::string& text)
{
    out.I32(int32_t(text.size()));
    out.Raw(text.data(), text.size());
}

void Fixed64(VoWriter& out, const std::string& text)
{
    char field[64] = {};
    memcpy(field, text.data(), text.size());
    out.Raw(field, sizeof field);
}

// Everything up to and including the property records of a version-25 file.
VoWriter Head25(int32_t properties)
{
    VoWriter out;
    out.I32(25);
    out.WideString(wxS("start.lvl"));
    out.WideString(wxS("deutsch"));
    out.U8(2);
    out.I32(properties);
    return out;
}

void GamePads(VoWriter& out, int count, int32_t firstKey)
{
    out.I32(count);
    for (int i = 0; i < count; ++i) {
        out.WideString(wxString::Format(wxS("GamePad%02d"), i + 1));
        out.I32(7);
        out.I32(firstKey + i);
    }
}

void Load(const VoWriter& file)
{
    VoReader in(file.Bytes());
    Game().ReadConfig(in);
}

} // namespace

TEST_F(ConfigFixture, DefaultsWithoutFileAndEveryFieldRoundTrips)
{
    VoGame& game = Game();
    EXPECT_EQ(game.GamePadKeys, DefaultKeys);
    EXPECT_EQ(game.GamePadNames.front(), wxS("GamePad01"));
    EXPECT_EQ(game.GamePadNames.back(), wxS("GamePad10"));
    EXPECT_EQ(game.GamePadExtra, std::vector<int32_t>(10, 0));
    EXPECT_EQ(game.MusicVolume, 128);
    EXPECT_EQ(game.EffectVolume, 255);
    EXPECT_EQ(game.DeadZoneX, 1200);
    EXPECT_EQ(game.DeadZoneY, 1200);

    game.FirstLevel = wxS("Bürg.lvl");
    game.Language = wxS("français");
    game.Difficulty = 3;
    game.LoadingScreen = wxS("images/loading.tga");
    game.SpareFloat = 12.5f;
    game.MusicVolume = 77;
    game.EffectVolume = 99;
    game.GamePadKeys[0] = 68;
    game.GamePadExtra[3] = 5;
    game.GamePadNames[9] = wxS("Menü");
    auto add = [&](uint8_t type, const wxString& name, bool save) {
        std::unique_ptr<VoProperty> property = VoMakeProperty(type);
        property->Name = name;
        property->SaveFlag = save;
        VoProperty* raw = property.get();
        game.GameProperties[name] = std::move(property);
        return raw;
    };
    add(VoPropertyTypeInt, wxS("Score"), true)->AddInt(-41);
    add(VoPropertyTypeFloat, wxS("FontScale"), true)->AddFloat(2.25);
    add(VoPropertyTypeString, wxS("Hero"), true)->AddString(wxS("Åsa"));
    add(VoPropertyTypeInt, wxS("Scratch"), false)->AddInt(1);

    ASSERT_TRUE(game.SaveConfig(wxS("Game.cnf")));
    EXPECT_TRUE(dir.Exists("Game.cnf"));
    EXPECT_TRUE(SavesBeside(dir).empty());
    EXPECT_EQ(game.Level->FileVersion, 25);

    // The file starts with the version and names the strings as counted
    // UTF-16 code units.
    std::vector<uint8_t> bytes = dir.Read("Game.cnf");
    VoReader head(bytes);
    EXPECT_EQ(head.I32(), 25);
    EXPECT_EQ(head.WideString(), wxS("Bürg.lvl"));

    game.GameProperties.clear();
    game.FirstLevel.clear();
    game.Language.clear();
    game.LoadingScreen.clear();
    game.Init();
    EXPECT_EQ(game.FirstLevel, wxS("Bürg.lvl"));
    EXPECT_EQ(game.Language, wxS("français"));
    EXPECT_EQ(game.Difficulty, 3);
    EXPECT_EQ(game.LoadingScreen, wxS("images/loading.tga"));
    EXPECT_FLOAT_EQ(game.SpareFloat, 12.5f);
    EXPECT_EQ(game.MusicVolume, 77);
    EXPECT_EQ(game.EffectVolume, 99);
    EXPECT_EQ(game.GamePadKeys[0], 68);
    EXPECT_EQ(game.GamePadExtra[3], 5);
    EXPECT_EQ(game.GamePadNames[9], wxS("Menü"));
    ASSERT_EQ(game.GameProperties.size(), 3u);
    EXPECT_EQ(game.GameProperties.at(wxS("Score"))->GetInt(0), -41);
    EXPECT_DOUBLE_EQ(game.GameProperties.at(wxS("FontScale"))->GetFloat(0), 2.25);
    EXPECT_EQ(game.GameProperties.at(wxS("Hero"))->GetString(0), wxS("Åsa"));
    EXPECT_EQ(game.GameProperties.count(wxS("Scratch")), 0u);
}

TEST_F(ConfigFixture, EmptyStringsOfAFreshGameAreWrittenAsCountZero)
{
    ASSERT_TRUE(Game().SaveConfig(wxS("Game.cnf")));
    std::vector<uint8_t> bytes = dir.Read("Game.cnf");
    VoReader in(bytes);
    EXPECT_EQ(in.I32(), 25);
    EXPECT_EQ(in.I32(), 0); // first level
    EXPECT_EQ(in.I32(), 0); // language
    EXPECT_EQ(in.U8(), 0);
    EXPECT_EQ(in.I32(), 0); // no saved property
    EXPECT_EQ(in.I32(), 10);
}

TEST_F(ConfigFixture, Version15FileWithFixedAndNarrowFields)
{
    VoWriter file;
    file.I32(15);
    Fixed64(file, "hello");
    Fixed64(file, "english");
    file.U8(1);
    file.I32(0);
    file.I32(10);
    for (int i = 0; i < 10; ++i) {
        Narrow(file, "Pad" + std::to_string(i));
        file.I32(0);
        file.I32(200 + i);
    }
    file.F32(1.5f);
    file.I32(60);
    file.I32(70);
    Narrow(file, "images/old.tga");
    Load(file);

    VoGame& game = Game();
    EXPECT_EQ(game.Level->FileVersion, 15);
    EXPECT_EQ(game.FirstLevel, wxS("hello"));
    EXPECT_EQ(game.Language, wxS("english"));
    EXPECT_EQ(game.Difficulty, 1);
    EXPECT_EQ(game.GamePadNames[2], wxS("Pad2"));
    EXPECT_EQ(game.GamePadKeys[9], 209);
    EXPECT_EQ(game.MusicVolume, 60);
    EXPECT_EQ(game.EffectVolume, 70);
    EXPECT_EQ(game.LoadingScreen, wxS("images/old.tga"));
    Game().Level->FileVersion = VoLevel::NewestFileVersion;
}

// A file cut anywhere reads what it holds and keeps the defaults for the
// rest; in particular, a file ending after the property records keeps the
// game-pad table, volumes and loading screen.
TEST_F(ConfigFixture, FileEndingEarlyKeepsTheRest)
{
    VoWriter full = Head25(0);
    const size_t afterProperties = full.Size();
    GamePads(full, 10, 500);
    full.F32(3.0f);
    full.I32(11);
    full.I32(22);
    full.WideString(wxS("x.tga"));

    for (size_t cut = 0; cut <= full.Size(); ++cut) {
        SetUp();
        VoWriter part;
        part.Raw(full.Bytes().data(), cut);
        Load(part);
        const bool padsRead = cut >= afterProperties + 4 + 10 * (4 + 18 + 8);
        EXPECT_EQ(Game().GamePadKeys[0], padsRead ? 500 : 100) << cut;
        EXPECT_EQ(Game().EffectVolume, cut == full.Size() || cut >= full.Size() - 14 ? 22 : 255)
            << cut;
        if (cut == afterProperties) {
            EXPECT_EQ(Game().FirstLevel, wxS("start.lvl"));
            EXPECT_EQ(Game().Difficulty, 2);
            EXPECT_EQ(Game().MusicVolume, 128);
            EXPECT_TRUE(Game().LoadingScreen.empty());
        }
    }
    EXPECT_EQ(Game().LoadingScreen, wxS("x.tga"));
    Game().Level->FileVersion = VoLevel::NewestFileVersion;
}

TEST_F(ConfigFixture, DamagedFilesAreReadAsFarAsTheyCanBeTrusted)
{
    struct Case {
        const char* what;
        VoWriter file;
        int32_t firstKey;     // GamePadKeys[0] afterwards
        int32_t musicVolume;  // read after the table
    };
    std::vector<Case> cases;
    {
        // A property type nothing knows is a record of that byte alone:
        // the rest of the file is read.
        VoWriter f = Head25(1);
        f.U8(9);
        GamePads(f, 10, 500);
        f.F32(1.0f);
        f.I32(5);
        cases.push_back({"unknown tag", f, 500, 5});
    }
    {
        VoWriter f = Head25(0);
        GamePads(f, 9, 500);
        f.F32(1.0f);
        f.I32(5);
        f.I32(6);
        cases.push_back({"nine game pads", f, 100, 5});
    }
    {
        VoWriter f = Head25(0);
        GamePads(f, 11, 500);
        f.F32(1.0f);
        f.I32(5);
        cases.push_back({"eleven game pads", f, 100, 5});
    }
    {
        VoWriter f = Head25(0);
        f.I32(0x7fffffff);
        cases.push_back({"huge game-pad count", f, 100, 128});
    }
    {
        VoWriter f = Head25(0x7fffffff);
        cases.push_back({"huge property count", f, 100, 128});
    }
    {
        VoWriter f = Head25(-3);
        cases.push_back({"negative property count", f, 100, 128});
    }
    {
        VoWriter f;
        f.I32(25);
        f.I32(0x40000000); // first level longer than the file
        cases.push_back({"huge string", f, 100, 128});
    }
    for (Case& c : cases) {
        SetUp();
        Load(c.file);
        EXPECT_EQ(Game().GamePadKeys.size(), 10u) << c.what;
        EXPECT_EQ(Game().GamePadNames.size(), 10u) << c.what;
        EXPECT_EQ(Game().GamePadExtra.size(), 10u) << c.what;
        EXPECT_EQ(Game().GamePadKeys[0], c.firstKey) << c.what;
        EXPECT_EQ(Game().MusicVolume, c.musicVolume) << c.what;
    }
    Game().Level->FileVersion = VoLevel::NewestFileVersion;
}

TEST_F(ConfigFixture, EmptyGamePadNameGetsItsDefaultName)
{
    VoWriter f = Head25(0);
    f.I32(10);
    for (int i = 0; i < 10; ++i) {
        f.WideString(i == 4 ? wxString() : wxS("Pad"));
        f.I32(0);
        f.I32(i);
    }
    Load(f);
    EXPECT_EQ(Game().GamePadNames[4], wxS("GamePad05"));
    EXPECT_EQ(Game().GamePadKeys[4], 4);
}

// Another instance saving in the same folder at the same time holds names
// beside "Game.cnf"; a save neither removes nor is stopped by them.
TEST_F(ConfigFixture, NamesBesideTheFileThatAnotherSaveHoldsAreLeftAlone)
{
    Game().MusicVolume = 42;
    ASSERT_TRUE(Game().SaveConfig(wxS("Game.cnf")));
    const std::vector<uint8_t> theirs = {'h', 'a', 'l', 'f'};
    dir.Write("Game.cnf.tmp", theirs);
    ASSERT_TRUE(wxMkdir(wxS("Game.cnf.AAAAAA")));
    Game().MusicVolume = 1;
    EXPECT_TRUE(Game().SaveConfig(wxS("Game.cnf")));
    Game().MusicVolume = 42;
    Game().LoadConfigFile(wxS("Game.cnf"));
    EXPECT_EQ(Game().MusicVolume, 1);
    EXPECT_EQ(dir.Read("Game.cnf.tmp"), theirs);
    EXPECT_EQ(SavesBeside(dir), (std::vector<std::string>{"Game.cnf.AAAAAA", "Game.cnf.tmp"}));
    wxRmdir(wxS("Game.cnf.AAAAAA"));
}

// A "Game.cnf" that is a link into a folder of saves, readable by its
// owner only: the save goes where the link points and keeps that file's
// mode; the link stays.
TEST_F(ConfigFixture, AGameCnfThatIsALinkIsSavedThroughItAndKeepsItsMode)
{
    dir.Write("saves/state.cnf", std::string("earlier state"));
    ASSERT_EQ(::chmod("saves/state.cnf", 0600), 0);
    ASSERT_EQ(::symlink("saves/state.cnf", "Game.cnf"), 0);
    Game().MusicVolume = 77;
    ASSERT_TRUE(Game().SaveConfig(wxS("Game.cnf")));

    char text[64] = {};
    EXPECT_EQ(::readlink("Game.cnf", text, sizeof text - 1), 15);
    EXPECT_STREQ(text, "saves/state.cnf");
    struct stat saved {};
    ASSERT_EQ(::stat("saves/state.cnf", &saved), 0);
    EXPECT_EQ(saved.st_mode & 07777, 0600u);
    EXPECT_EQ(dir.Files("saves"), std::vector<std::string>{"state.cnf"});
    EXPECT_TRUE(SavesBeside(dir).empty());
    Game().MusicVolume = 1;
    Game().LoadConfigFile(wxS("saves/state.cnf"));
    EXPECT_EQ(Game().MusicVolume, 77);
}

namespace {

struct SaveFault {
    const char* What;
    VoFileCall Call;
    int Error;
};

// The steps of a save with errors they give in the field: no right to
// create, a full disk, an I/O error, a network folder failing at close, a
// bind-mounted "Game.cnf" (EBUSY) or one on another device (EXDEV), where
// the rename is refused.
const SaveFault SaveFaults[] = {
    {"create refused", VoFileCall::Open, EACCES}, {"disk full", VoFileCall::Write, ENOSPC},
    {"sync fails", VoFileCall::Fsync, EIO},       {"close fails", VoFileCall::Close, EIO},
    {"bind mount", VoFileCall::Rename, EBUSY},    {"other device", VoFileCall::Rename, EXDEV},
};

} // namespace

TEST_F(ConfigFixture, AFailedSaveKeepsTheOldFileWholeAndNamesTheReasonInTheFaultLog)
{
    FaultLogHere faults;
    Game().MusicVolume = 42;
    ASSERT_TRUE(Game().SaveConfig(wxS("Game.cnf")));
    const std::vector<uint8_t> before = dir.Read("Game.cnf");
    size_t expectedLines = 0;
    for (const SaveFault& fault : SaveFaults) {
        Game().MusicVolume = 1;
        {
            VoFileFault injected(fault.Call, fault.Error);
            EXPECT_FALSE(Game().SaveConfig(wxS("Game.cnf"))) << fault.What;
        }
        EXPECT_EQ(dir.Read("Game.cnf"), before) << fault.What;
        EXPECT_TRUE(SavesBeside(dir).empty()) << fault.What;
        const std::vector<wxString> lines = faults.Lines();
        ASSERT_EQ(lines.size(), ++expectedLines) << fault.What;
        EXPECT_EQ(lines.back(), wxS("Error \"Could not write Game.cnf: ") +
                                    VoFromUtf8(VoFileFault::Reason(fault.Call, fault.Error)) + wxS("\""))
            << fault.What;
    }
    // Without a fault the next save goes through.
    EXPECT_TRUE(Game().SaveConfig(wxS("Game.cnf")));
    EXPECT_NE(dir.Read("Game.cnf"), before);
}

TEST_F(ConfigFixture, ASaveThatCannotStartIsInTheFaultLogWithItsReason)
{
    FaultLogHere faults;
    Game().MusicVolume = 42;
    ASSERT_TRUE(Game().SaveConfig(wxS("Game.cnf")));
    const std::vector<uint8_t> before = dir.Read("Game.cnf");
    // The process may open no more files: the temporary file cannot be
    // created.
    bool saved = true;
    {
        VoNoMoreFiles full;
        saved = Game().SaveConfig(wxS("Game.cnf"));
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(dir.Read("Game.cnf"), before);
    EXPECT_TRUE(SavesBeside(dir).empty());
    const std::vector<wxString> lines = faults.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], wxS("Error \"Could not write Game.cnf: open failed: ") +
                            VoFromUtf8(std::strerror(EMFILE)) + wxS("\""));
}

TEST_F(ConfigFixture, AGameCnfThatCannotBeReadIsNotWrittenOver)
{
    FaultLogHere faults;
    Game().MusicVolume = 42;
    ASSERT_TRUE(Game().SaveConfig(wxS("Game.cnf")));
    const std::vector<uint8_t> before = dir.Read("Game.cnf");
    {
        VoFileFault unreadable(VoFileCall::Read, EIO);
        Game().Init();
    }
    // The run goes on with the defaults; its saves leave the player's file.
    EXPECT_EQ(Game().MusicVolume, 128);
    Game().MusicVolume = 7;
    EXPECT_FALSE(Game().SaveConfig(wxS("Game.cnf")));
    EXPECT_EQ(dir.Read("Game.cnf"), before);
    const std::vector<wxString> lines = faults.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], wxS("Error \"Could not read Game.cnf: read failed: ") + wxString(strerror(EIO)) +
                            wxS("; it is kept and not written in this run\""));
    EXPECT_EQ(lines[1], wxS("Error \"Could not write Game.cnf: it could not be read at start-up and is kept\""));

    // The next run that reads it saves as usual.
    Game().Init();
    EXPECT_EQ(Game().MusicVolume, 42);
    EXPECT_TRUE(Game().SaveConfig(wxS("Game.cnf")));
}

// A player who makes "Game.cnf" read-only keeps that state: every save of
// the run fails naming the file (where a link leads, the file it ends at)
// and leaves it byte for byte, and the next run starts from it. Root may
// write any file, but not one its owner may not write.
TEST_F(ConfigFixture, AWriteProtectedGameCnfIsKeptAndTheNextRunStartsFromIt)
{
    struct Case {
        const char* What;
        mode_t Mode;
        const char* File;  // where the state lies; "Game.cnf" is a link to it when it is elsewhere
        const char* Reason;
    };
    const Case cases[] = {
        {"0444", 0444, "Game.cnf", "Game.cnf is write-protected: its owner may not write it (mode 0444)"},
        {"0400", 0400, "Game.cnf", "Game.cnf is write-protected: its owner may not write it (mode 0400)"},
        {"0555", 0555, "Game.cnf", "Game.cnf is write-protected: its owner may not write it (mode 0555)"},
        {"through a link", 0444, "saves/state.cnf",
         "saves/state.cnf is write-protected: its owner may not write it (mode 0444)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        VoScopedWorkDir here;
        FaultLogHere faults;
        const std::string file = c.File;
        if (file != "Game.cnf") {
            ASSERT_TRUE(wxMkdir(wxS("saves")));
            ASSERT_EQ(::symlink(c.File, "Game.cnf"), 0);
        }
        Game().MusicVolume = 42;
        ASSERT_TRUE(Game().SaveConfig(wxS("Game.cnf")));
        ASSERT_EQ(::chmod(c.File, c.Mode), 0);
        const std::vector<uint8_t> kept = here.Read(file);
        struct stat before {};
        ASSERT_EQ(::lstat(c.File, &before), 0);

        Game().MusicVolume = 1;
        EXPECT_FALSE(Game().SaveConfig(wxS("Game.cnf")));
        EXPECT_FALSE(Game().SaveConfig(wxS("Game.cnf")));
        EXPECT_EQ(here.Read(file), kept);
        struct stat after {};
        ASSERT_EQ(::lstat(c.File, &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_TRUE(SavesBeside(here).empty());
        const wxString line = wxS("Error \"Could not write Game.cnf: ") + VoFromUtf8(c.Reason) + wxS("\"");
        EXPECT_EQ(faults.Lines(), (std::vector<wxString>{line, line}));

        Game().Init();
        EXPECT_EQ(Game().MusicVolume, 42);
    }
}
