#include "LevelTestSupport.h"

#include "entities/VoCamera.h"
#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoFault.h"
#include "shell/VoStrings.h"
#include "testing/VoFileFaults.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SeenEvent {
    int32_t Code;
    uint8_t Running;
};
std::vector<SeenEvent> g_events;

int32_t RecordEvent(const VoEvent& event)
{
    g_events.push_back({event.Code, TestLevel().Running});
    return 0;
}

struct EventRecorder {
    EventRecorder() { g_events.clear(); m_previous = VoScript::SetDispatchHook(RecordEvent); }
    ~EventRecorder() { VoScript::SetDispatchHook(m_previous); }
    VoScript::DispatchHook m_previous;
};

struct CameraGuard {
    CameraGuard() { m_saved = TestGame().ActCamera; TestGame().ActCamera = &Camera; }
    ~CameraGuard() { TestGame().ActCamera = m_saved; }
    VoCamera Camera;
    VoCamera* m_saved;
};

// A level file with the given lengths and no content.
std::vector<uint8_t> EmptyLevel(int16_t timeOut, int16_t fadeIn, int16_t fadeOut)
{
    VoWriter out;
    WriteSettings(out, 25, "", "");
    WriteEmptyTail(out, 25, "", timeOut, fadeIn, fadeOut);
    return Deflate(out.Bytes());
}

// The engine's signal handlers for the object's lifetime; the process's
// own afterwards, and no request left behind.
class EngineSignals {
public:
    EngineSignals()
    {
        for (size_t i = 0; i < std::size(Signals); ++i)
            sigaction(Signals[i], nullptr, &m_saved[i]);
        VoInstallSignalHandlers();
    }
    ~EngineSignals()
    {
        for (size_t i = 0; i < std::size(Signals); ++i)
            sigaction(Signals[i], &m_saved[i], nullptr);
        VoForgetRequests();
    }

private:
    static constexpr int Signals[] = {SIGSEGV, SIGFPE, SIGILL, SIGTERM, SIGABRT, SIGINT, SIGHUP};
    struct sigaction m_saved[std::size(Signals)] {};
};

} // namespace

TEST(LevelLifecycle, FirstStartAndRestart)
{
    LevelGuard guard;
    CameraGuard camera;
    EventRecorder events;
    VoLevel& level = TestLevel();
    VoEntity* a = level.CreateEntityFromFile(0, nullptr, 0);
    VoEntity* b = level.CreateEntityFromFile(0, nullptr, 0);
    level.Selected = {a->Id, b->Id};
    VoEntity* last = nullptr;
    for (int32_t id : level.Selected)
        last = level.Entities[id];
    level.KeyUp = 1;

    level.StartLevel();
    EXPECT_EQ(camera.Camera.Entity, last);
    EXPECT_EQ(level.Running, 1);
    EXPECT_EQ(level.ScriptsStarted, 1);
    EXPECT_EQ(level.KeyUp, 0);
    // A level without a time-out arms all three counters with 1 ms.
    EXPECT_EQ(level.TimeOutLeft, 1);
    EXPECT_EQ(level.FadeInLeft, 1);
    EXPECT_EQ(level.FadeOutLeft, 1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].Code, 7);

    // The exit event is raised while the level still counts as running.
    level.ExitLevel();
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1].Code, 8);
    EXPECT_EQ(g_events[1].Running, 1);
    EXPECT_EQ(level.Running, 0);
    EXPECT_EQ(camera.Camera.Entity, nullptr);
    EXPECT_EQ(level.Entities.size(), 2u); // exiting deletes nothing

    // A restart keeps the counters and raises no event.
    level.TimeOutLeft = 500;
    level.StartLevel();
    EXPECT_EQ(level.TimeOutLeft, 500);
    EXPECT_EQ(g_events.size(), 2u);

    level.ExitLevel();
    level.ClearLevel();
    level.TimeOut = 5;
    level.FadeIn = 2;
    level.FadeOut = 3;
    level.StartLevel();
    EXPECT_EQ(level.TimeOutLeft, 5000);
    EXPECT_EQ(level.FadeInLeft, 2000);
    EXPECT_EQ(level.FadeOutLeft, 3000);
    level.ExitLevel();
}

TEST(LevelLifecycle, PauseAndResume)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    level.Pause();
    level.Pause();
    EXPECT_EQ(level.Paused, 1);
    level.LastTick = 0;
    level.Resume();
    EXPECT_EQ(level.Paused, 0);
    EXPECT_NE(level.LastTick, 0);
    level.LastTick = 42;
    level.Resume(); // not paused: nothing changes
    EXPECT_EQ(level.LastTick, 42);
}

TEST(LevelLifecycle, NextLevelNamesAndMissingNextLevel)
{
    LevelGuard guard;
    VoScopedWorkDir dir;
    VoLevel& level = TestLevel();
    dir.Write("levels/town2", EmptyLevel(0, 4, 6));
    dir.Write("extra/town2", EmptyLevel(7, 0, 0));

    level.SetNextLevel("Town2");
    level.StartNextLevel();
    EXPECT_EQ(level.LevelFile, "levels/Town2");
    EXPECT_EQ(level.Running, 1);
    // Reached through a level change, the counters take the lengths as read.
    EXPECT_EQ(level.TimeOutLeft, 0);
    EXPECT_EQ(level.FadeInLeft, 4000);
    EXPECT_EQ(level.FadeOutLeft, 6000);

    level.SetNextLevel("extra/Town2");
    level.StartNextLevel();
    EXPECT_EQ(level.LevelFile, "extra/Town2");
    EXPECT_EQ(level.TimeOutLeft, 7000);

    VoEntity* kept = level.CreateEntityFromFile(0, nullptr, 0);
    level.SetNextLevel("nowhere");
    level.StartNextLevel();
    EXPECT_EQ(level.Running, 0);
    EXPECT_EQ(level.LevelFile, "extra/Town2");
    EXPECT_EQ(level.Entities[kept->Id], kept);
}

// A termination or close request that came before the change is served,
// or while the next level is read: the level is read but not started, so
// none of its scripts runs; the next frame then ends the game.
TEST(LevelLifecycle, NextLevelIsNotStartedOnceTheProgramIsEnding)
{
    LevelGuard guard;
    VoScopedWorkDir dir;
    VoLevel& level = TestLevel();
    dir.Write("levels/town2", EmptyLevel(5, 1, 1));
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        EngineSignals signals;
        EventRecorder events;
        level.ClearLevel();
        level.SetNextLevel("Town2");
        ASSERT_EQ(raise(signal), 0);
        level.StartNextLevel();
        EXPECT_EQ(level.LevelFile, "levels/Town2");
        EXPECT_EQ(level.TimeOut, 5);
        EXPECT_EQ(level.ScriptsStarted, 0);
        for (const SeenEvent& event : g_events)
            EXPECT_NE(event.Code, 7) << "the level-started event";
    }
}

TEST(LevelLifecycle, AskSaveLevelInTheEditor)
{
    LevelGuard guard;
    VoScopedWorkDir dir;
    VoRecordingMessageBoxes boxes;
    VoLevel& level = TestLevel();
    VoApp& app = wxGetApp();

    level.LevelFile = "levels/town";
    level.AskSaveLevel(); // not in the editor
    EXPECT_TRUE(boxes.Shown.empty());
    app.StartWithEditor = 1;
    level.LevelFile = "";
    level.AskSaveLevel();
    EXPECT_TRUE(boxes.Shown.empty());

    dir.Write("levels/other", std::string("x"));
    level.LevelFile = "town";
    boxes.Answer = true;
    level.AskSaveLevel();
    EXPECT_EQ(level.LevelFile, "levels/town.level");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0], "Level modified. Save?");
    EXPECT_EQ(boxes.Captions[0], "levels/town.level");
    std::vector<uint8_t> first = dir.Read("levels/town.level");
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(Inflate(first).size() > 0, true);

    level.AskSaveLevel();
    ASSERT_EQ(boxes.Shown.size(), 3u);
    EXPECT_EQ(boxes.Shown[2], "Owerwrite Level?");
    EXPECT_TRUE(dir.Exists("levels/town.bak"));
    EXPECT_TRUE(dir.Exists("levels/town.level"));
    app.StartWithEditor = 0;
}

namespace {

// A level whose writing breaks off halfway, as on a full disk.
class BrokenWriteLevel : public VoLevel {
public:
    void SaveLevelData(wxOutputStream& stream) override
    {
        wxMemoryOutputStream whole;
        VoLevel::SaveLevelData(whole);
        std::vector<uint8_t> bytes(whole.GetLength());
        whole.CopyTo(bytes.data(), bytes.size());
        stream.Write(bytes.data(), bytes.size() / 2);
        stream.Reset(wxSTREAM_WRITE_ERROR);
    }
};

const std::vector<uint8_t> OldLevel = {'o', 'l', 'd'};
const std::vector<uint8_t> OldBackup = {'b', 'a', 'k'};
// What the levels folder holds after a save over levels/town.level, whether
// it failed or not: no temporary file is left.
const std::vector<std::string> LevelAndBackup = {"town.bak", "town.level"};

// Saves the level in the editor as "town" over levels/town.level and its
// backup, answering yes to every question.
void SaveOverTheOldLevel(VoLevel& level, VoScopedWorkDir& dir, VoRecordingMessageBoxes& boxes)
{
    dir.Write("levels/town.level", OldLevel);
    dir.Write("levels/town.bak", OldBackup);
    boxes.Answer = true;
    VoApp& app = wxGetApp();
    app.StartWithEditor = 1;
    level.LevelFile = "town";
    level.AskSaveLevel();
    app.StartWithEditor = 0;
}

} // namespace

TEST(LevelLifecycle, AFailedSaveLeavesTheOldLevelAndItsBackup)
{
    VoScopedWorkDir dir;
    VoRecordingMessageBoxes boxes;
    BrokenWriteLevel level;
    SaveOverTheOldLevel(level, dir, boxes);
    EXPECT_EQ(dir.Read("levels/town.level"), OldLevel);
    EXPECT_EQ(dir.Read("levels/town.bak"), OldBackup);
    EXPECT_EQ(dir.Files("levels"), LevelAndBackup);
    ASSERT_EQ(boxes.Shown.size(), 3u);
    EXPECT_EQ(boxes.Shown[2], "The level could not be saved.");
    EXPECT_EQ(boxes.Captions[2], "levels/town.level");
}

TEST(LevelLifecycle, ASavedLevelReplacesTheOldOneWhichBecomesTheBackup)
{
    LevelGuard guard;
    VoScopedWorkDir dir;
    VoRecordingMessageBoxes boxes;
    VoLevel& level = TestLevel();
    SaveOverTheOldLevel(level, dir, boxes);
    EXPECT_EQ(dir.Read("levels/town.bak"), OldLevel);
    EXPECT_EQ(Inflate(dir.Read("levels/town.level")), Inflate(SavePackedLevel(level)));
    EXPECT_EQ(dir.Files("levels"), LevelAndBackup);
    EXPECT_EQ(boxes.Shown.size(), 2u); // the two questions, no failure
}

// A level whose file name ends in ".bak" is saved like any other: the new
// level takes its place and the old one is kept under a name of its own.
TEST(LevelLifecycle, ALevelNamedLikeABackupIsSavedAndBackedUp)
{
    struct Case {
        const char* Level;
        const char* Backup;
    };
    const Case cases[] = {{"town.bak", "town.bak.bak"}, {"town.BAK", "town.BAK.bak"}};
    LevelGuard guard;
    for (const Case& c : cases) {
        for (const bool noLinks : {false, true}) {
            const std::string what = std::string(c.Level) + (noLinks ? " (no links)" : "");
            VoScopedWorkDir dir;
            VoRecordingMessageBoxes boxes;
            dir.Write(std::string("levels/") + c.Level, OldLevel);
            boxes.Answer = true;
            wxGetApp().StartWithEditor = 1;
            TestLevel().LevelFile = c.Level;
            {
                VoFileFault links(VoFileCall::Link, EPERM, noLinks ? 0 : 1000);
                TestLevel().AskSaveLevel();
            }
            wxGetApp().StartWithEditor = 0;
            EXPECT_EQ(Inflate(dir.Read(std::string("levels/") + c.Level)), Inflate(SavePackedLevel(TestLevel())))
                << what;
            EXPECT_EQ(dir.Read(std::string("levels/") + c.Backup), OldLevel) << what;
            EXPECT_EQ(dir.Files("levels"), (std::vector<std::string>{c.Level, c.Backup})) << what;
            EXPECT_EQ(boxes.Shown.size(), 2u) << what;
        }
    }
}

namespace {

struct LevelSaveFault {
    VoFileCall Call;
    int Error;
    int Passes;    // calls of that kind that go through first
    bool NoLinks;  // the folder cannot make hard links: the backup is a copy
    // What the backup then holds, and the reason's prefix.
    const std::vector<uint8_t>* Backup;
    const char* Prefix;
};

// Every step: the new level's temporary file (open, write, sync, close),
// the backup (its link's rename; or, without links, its copy's write, sync,
// close and rename), and the rename of the new level over the old.
const LevelSaveFault LevelSaveFaults[] = {
    {VoFileCall::Open, EACCES, 0, false, &OldBackup, ""},
    {VoFileCall::Write, ENOSPC, 0, false, &OldBackup, ""},
    {VoFileCall::Fsync, EIO, 0, false, &OldBackup, ""},
    {VoFileCall::Close, EIO, 0, false, &OldBackup, ""},
    {VoFileCall::Rename, EBUSY, 0, false, &OldBackup, "no backup levels/town.bak: "},
    {VoFileCall::Write, ENOSPC, 1, true, &OldBackup, "no backup levels/town.bak: "},
    {VoFileCall::Fsync, EIO, 1, true, &OldBackup, "no backup levels/town.bak: "},
    {VoFileCall::Close, EIO, 1, true, &OldBackup, "no backup levels/town.bak: "},
    {VoFileCall::Rename, EXDEV, 0, true, &OldBackup, "no backup levels/town.bak: "},
    // The backup is made: it is a second name of the old level.
    {VoFileCall::Rename, EBUSY, 1, false, &OldLevel, ""},
    {VoFileCall::Rename, EXDEV, 1, true, &OldLevel, ""},
};

} // namespace

TEST(LevelLifecycle, AFailedLevelSaveKeepsTheOldLevelWholeAndNamesTheReason)
{
    LevelGuard guard;
    for (const LevelSaveFault& fault : LevelSaveFaults) {
        const std::string reason = fault.Prefix + VoFileFault::Reason(fault.Call, fault.Error);
        const std::string what = reason + (fault.NoLinks ? " (no links)" : "");
        VoScopedWorkDir dir;
        FaultLogHere faults;
        VoRecordingMessageBoxes boxes;
        {
            VoFileFault noLinks(VoFileCall::Link, EPERM, fault.NoLinks ? 0 : 1000);
            VoFileFault injected(fault.Call, fault.Error, fault.Passes);
            SaveOverTheOldLevel(TestLevel(), dir, boxes);
        }
        EXPECT_EQ(dir.Read("levels/town.level"), OldLevel) << what;
        EXPECT_EQ(dir.Read("levels/town.bak"), *fault.Backup) << what;
        EXPECT_EQ(dir.Files("levels"), LevelAndBackup) << what;
        ASSERT_EQ(boxes.Shown.size(), 3u) << what;
        EXPECT_EQ(boxes.Shown[2], "The level could not be saved.") << what;
        const std::vector<wxString> lines = faults.Lines();
        ASSERT_EQ(lines.size(), 1u) << what;
        EXPECT_EQ(lines[0], wxS("Error \"Level file levels/town.level could not be written: ") +
                                VoFromUtf8(reason) + wxS("\""));
    }
}

TEST(LevelLifecycle, WithoutHardLinksTheBackupIsACopy)
{
    LevelGuard guard;
    VoScopedWorkDir dir;
    VoRecordingMessageBoxes boxes;
    {
        VoFileFault noLinks(VoFileCall::Link, EPERM);
        SaveOverTheOldLevel(TestLevel(), dir, boxes);
    }
    EXPECT_EQ(dir.Read("levels/town.bak"), OldLevel);
    EXPECT_EQ(Inflate(dir.Read("levels/town.level")), Inflate(SavePackedLevel(TestLevel())));
    EXPECT_EQ(dir.Files("levels"), LevelAndBackup);
    EXPECT_EQ(boxes.Shown.size(), 2u);
}

// A level file that is a link into the game maker's own folder stays a
// link: the new level goes where it points, and the backup beside the link
// is a file holding the old level.
TEST(LevelLifecycle, ALinkedLevelFileIsSavedThroughItsLink)
{
    LevelGuard guard;
    VoScopedWorkDir dir;
    VoRecordingMessageBoxes boxes;
    dir.Write("store/town.level", OldLevel);
    ASSERT_TRUE(wxMkdir(wxS("levels")));
    ASSERT_EQ(::symlink("../store/town.level", "levels/town.level"), 0);
    boxes.Answer = true;
    wxGetApp().StartWithEditor = 1;
    TestLevel().LevelFile = "town";
    TestLevel().AskSaveLevel();
    wxGetApp().StartWithEditor = 0;

    char text[64] = {};
    EXPECT_EQ(::readlink("levels/town.level", text, sizeof text - 1), 19);
    EXPECT_STREQ(text, "../store/town.level");
    EXPECT_EQ(Inflate(dir.Read("store/town.level")), Inflate(SavePackedLevel(TestLevel())));
    struct stat backup {};
    ASSERT_EQ(::lstat("levels/town.bak", &backup), 0);
    EXPECT_TRUE(S_ISREG(backup.st_mode));
    EXPECT_EQ(dir.Read("levels/town.bak"), OldLevel);
    EXPECT_EQ(dir.Files("levels"), LevelAndBackup);
    EXPECT_EQ(dir.Files("store"), std::vector<std::string>{"town.level"});
    EXPECT_EQ(boxes.Shown.size(), 2u); // the two questions, no failure
}

TEST(LevelLifecycle, ABackupThatCannotBeMadeStopsTheSave)
{
    LevelGuard guard;
    VoScopedWorkDir dir;
    FaultLogHere faults;
    VoRecordingMessageBoxes boxes;
    // A folder with content holds the backup's name: the old level cannot
    // take it.
    dir.Write("levels/town.bak/notes.txt", std::string("keep"));
    dir.Write("levels/town.level", OldLevel);
    boxes.Answer = true;
    wxGetApp().StartWithEditor = 1;
    TestLevel().LevelFile = "town";
    TestLevel().AskSaveLevel();
    wxGetApp().StartWithEditor = 0;
    EXPECT_EQ(dir.Read("levels/town.level"), OldLevel);
    EXPECT_EQ(dir.Read("levels/town.bak/notes.txt"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_EQ(dir.Files("levels"), LevelAndBackup);
    ASSERT_EQ(boxes.Shown.size(), 3u);
    EXPECT_EQ(boxes.Shown[2], "The level could not be saved.");
    const std::vector<wxString> lines = faults.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].StartsWith(wxS("Error \"Level file levels/town.level could not be written: "
                                        "no backup levels/town.bak: ")))
        << lines[0];
}

// A level file, or its backup, that the game maker made read-only is kept:
// the save fails naming it and the reason, and nothing changes on disk.
TEST(LevelLifecycle, AWriteProtectedLevelOrBackupIsKept)
{
    struct Case {
        const char* What;
        const char* Protected;  // the file made read-only
        bool LevelIsALink;      // levels/town.level is a link to store/town.level
        const char* Reason;
    };
    const Case cases[] = {
        {"the level", "levels/town.level", false,
         "levels/town.level is write-protected: its owner may not write it (mode 0444)"},
        // Named as the link leads there.
        {"the file a linked level ends at", "store/town.level", true,
         "levels/../store/town.level is write-protected: its owner may not write it (mode 0444)"},
        {"the backup", "levels/town.bak", false,
         "no backup levels/town.bak: levels/town.bak is write-protected: its owner may not write it (mode 0444)"},
    };
    LevelGuard guard;
    for (const Case& c : cases) {
        for (const bool noLinks : {false, true}) {
            SCOPED_TRACE(std::string(c.What) + (noLinks ? " (no links)" : ""));
            VoScopedWorkDir dir;
            FaultLogHere faults;
            VoRecordingMessageBoxes boxes;
            dir.Write("levels/town.bak", OldBackup);
            if (c.LevelIsALink) {
                dir.Write("store/town.level", OldLevel);
                ASSERT_EQ(::symlink("../store/town.level", "levels/town.level"), 0);
            } else {
                dir.Write("levels/town.level", OldLevel);
            }
            ASSERT_EQ(::chmod(c.Protected, 0444), 0);
            boxes.Answer = true;
            wxGetApp().StartWithEditor = 1;
            TestLevel().LevelFile = "town";
            {
                VoFileFault links(VoFileCall::Link, EPERM, noLinks ? 0 : 1000);
                TestLevel().AskSaveLevel();
            }
            wxGetApp().StartWithEditor = 0;

            EXPECT_EQ(dir.Read("levels/town.level"), OldLevel);
            EXPECT_EQ(dir.Read("levels/town.bak"), OldBackup);
            struct stat status {};
            ASSERT_EQ(::stat(c.Protected, &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0444u);
            EXPECT_EQ(dir.Files("levels"), LevelAndBackup);
            if (c.LevelIsALink) {
                EXPECT_EQ(dir.Files("store"), std::vector<std::string>{"town.level"});
            }
            ASSERT_EQ(boxes.Shown.size(), 3u);
            EXPECT_EQ(boxes.Shown[2], "The level could not be saved.");
            const std::vector<wxString> lines = faults.Lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], wxS("Error \"Level file levels/town.level could not be written: ") +
                                    VoFromUtf8(c.Reason) + wxS("\""));
        }
    }
}

// A level change with a read-only "Game.cnf": the save fails with its line
// and the file stays as the player left it; the next level starts all the
// same.
TEST(LevelLifecycle, ALevelChangeGoesOnWhenGameCnfIsWriteProtected)
{
    LevelGuard guard;
    VoScopedWorkDir dir;
    FaultLogHere faults;
    VoLevel& level = TestLevel();
    const std::vector<uint8_t> kept = {'k', 'e', 'p', 't'};
    dir.Write("Game.cnf", kept);
    ASSERT_EQ(::chmod("Game.cnf", 0444), 0);
    dir.Write("levels/town2", EmptyLevel(0, 4, 6));
    level.SetNextLevel("Town2");
    level.StartNextLevel();
    EXPECT_EQ(level.LevelFile, "levels/Town2");
    EXPECT_EQ(level.Running, 1);
    EXPECT_EQ(dir.Read("Game.cnf"), kept);
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"Game.cnf", "Saves.assert_log.txt", "levels"}));
    EXPECT_EQ(faults.Lines(), std::vector<wxString>{wxS("Error \"Could not write Game.cnf: Game.cnf is "
                                                        "write-protected: its owner may not write it (mode 0444)\"")});
    level.ExitLevel();
}
