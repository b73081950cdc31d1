// The start-up steps of the application object, their failure branches,
// the single-instance check, the per-frame draw and the shutdown.
#include "AppShellTestSupport.h"
#include "LevelTestSupport.h"

#include "shell/VoEngineSettingsDlg.h"
#include "shell/VoFrameWindow.h"
#include "shell/VoRenderWindow.h"
#include "shell/VoFault.h"
#include "shell/VoLogFile.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "render/VoTGA.h"
#include "script/VoEvent.h"
#include "script/VoScript.h"
#include "shell/VoBinary.h"
#include "shell/VoSafeFile.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/colour.h>
#include <wx/image.h>
#include <wx/joystick.h>
#include <wx/textctrl.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Step = VoApp::StartupStep;

const char* StepName(Step step)
{
    switch (step) {
    case Step::InitFrame: return "InitFrame";
    case Step::Init3DEngine: return "Init3DEngine";
    case Step::InitGame: return "InitGame";
    }
    return "?";
}

std::vector<uint8_t> WritePlayersGame(const VoScopedWorkDir& dir, VoGame& game);

// A whole start-up and shutdown in a fresh working directory that is also
// the home folder (where the single-instance lock lives), under an
// application name of its own so parallel test processes do not exclude
// each other.
class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* home = std::getenv("HOME");
        m_home = home ? home : "";
        setenv("HOME", dir.Path().c_str(), 1);
        appName = wxString::Format(wxS("appshell-startup-%d"), int(getpid()));
        app.SetAppName(appName);
        ResetLevel();
    }
    void TearDown() override
    {
        if (initialised)
            app.OnExit();
        PumpEvents();
        ResetLevel();
        // A request a test sent would end every later start-up of the
        // process.
        VoForgetRequests();
        setenv("HOME", m_home.c_str(), 1);
    }

    // The game and its level serve every test of the process: each test
    // starts and leaves them with the level's timer stopped, no frame loop
    // and no exit requested.
    void ResetLevel()
    {
        VoLevel& level = *app.Game->Level;
        level.Stop();
        level.FrameInterval = 0;
        level.InExit = 0;
    }

    // Runs OnInit with every step recorded; `failing` reports failure.
    // The players' game with its first level, the start-up, and both ticks
    // of the start-up sequencer: the first level is started and its timer
    // armed.
    bool StartTheFirstLevel()
    {
        WritePlayersGame(dir, *app.Game);
        if (!RunOnInit())
            return false;
        for (int tick = 0; tick < 2; ++tick) {
            app.Game->Stop();
            app.Game->Notify();
        }
        return app.Game->Level->IsRunning();
    }

    bool RunOnInit(std::optional<Step> failing = std::nullopt)
    {
        app.StartupStepHook = [this, failing](Step step) {
            steps.push_back(StepName(step));
            if (failing && *failing == step)
                return false;
            switch (step) {
            case Step::InitFrame: return app.InitFrame();
            case Step::Init3DEngine: return app.Init3DEngine();
            case Step::InitGame: return app.InitGame();
            }
            return false;
        };
        bool result = app.OnInit();
        initialised = result;
        return result;
    }

    std::string LockPath() const { return dir.Path() + "/" + std::string(appName.utf8_str()); }
    std::string InfoLog() const
    {
        return ReadEngineLog(dir.Read(std::string(app.AppTitle.utf8_str()) + ".info_log.txt"));
    }

    VoScopedWorkDir dir;
    VoApp& app = wxGetApp();
    AppStateGuard guard;
    VoRecordingMessageBoxes boxes;
    RecordingDisplayModes modes;
    RecordingLog toolkitLog;
    wxString appName;
    std::vector<std::string> steps;
    bool initialised = false;

private:
    std::string m_home;
};

TEST_F(Startup, StepsRunInOrderAndArmTheGameTimer)
{
    dir.Write("GameEngine.cnf", "LogInRelease=3\n");
    ASSERT_TRUE(RunOnInit());
    EXPECT_TRUE(LogHasInOrder(InfoLog(), {"InitFrame", "Init3DEngine", "InitGameEngine",
                                          "InitGameEngine Ok.", "StartGame",
                                          "InitGameEngine end.", "App Init End"}))
        << InfoLog();
    EXPECT_EQ(steps, (std::vector<std::string>{"InitFrame", "Init3DEngine", "InitGame"}));
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_TRUE(toolkitLog.Errors.empty());
    ASSERT_NE(app.Frame, nullptr);
    ASSERT_NE(app.Canvas, nullptr);
    // One expiry after 100 ms starts the game's start-up sequencer.
    EXPECT_TRUE(app.Game->IsRunning());
    EXPECT_TRUE(app.Game->IsOneShot());
    EXPECT_EQ(app.Game->GetInterval(), 100);
    // The instance lock is held from here to the exit.
    EXPECT_TRUE(wxFileExists(wxString::FromUTF8(LockPath())));
    // Defaults of the first step (no "GameEngine.cnf" here).
    EXPECT_EQ(app.StartWithEditor, 0);
    EXPECT_FLOAT_EQ(app.AppVersion, 1.0f);
    EXPECT_EQ(app.AppTitle, appName);
}

struct FailureCase {
    Step failing;
    const char* message;
    std::vector<std::string> stepsRun;
    bool frameExists;
    std::vector<std::string> logLines;
    const char* neverLogged;
};

class StartupFailure : public Startup, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailure, IsShownSkipsTheLaterStepsAndLeavesTheProgramOpen)
{
    const FailureCase& c = GetParam();
    dir.Write("GameEngine.cnf", "LogInRelease=3\n");
    // The start-up still reports success: the program stays open.
    ASSERT_TRUE(RunOnInit(c.failing));
    const std::string log = InfoLog();
    EXPECT_TRUE(LogHasInOrder(log, c.logLines)) << log;
    EXPECT_EQ(log.find(c.neverLogged), std::string::npos) << log;
    EXPECT_EQ(steps, c.stepsRun);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0], wxString::FromAscii(c.message));
    EXPECT_EQ(boxes.Captions[0], wxS("Message"));
    EXPECT_FALSE(app.Game->IsRunning());
    EXPECT_EQ(app.Frame != nullptr, c.frameExists);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StartupFailure,
    ::testing::Values(
        FailureCase{Step::InitFrame, "InitFrame Error!", {"InitFrame"}, false,
                    {"InitFrame", "InitFrame Error!", "App Init End"}, "Init3DEngine"},
        FailureCase{Step::Init3DEngine, "Init3DEngine Error!", {"InitFrame", "Init3DEngine"}, true,
                    {"InitFrame", "Init3DEngine", "Init3DEngine Error!", "App Init End"},
                    "InitGameEngine"},
        FailureCase{Step::InitGame, "InitGameEngine Error!",
                    {"InitFrame", "Init3DEngine", "InitGame"}, true,
                    {"InitGameEngine", "InitGameEngine Error!", "InitGameEngine end.",
                     "App Init End"},
                    "StartGame"}),
    [](const auto& info) { return std::string(StepName(info.param.failing)); });

TEST_F(Startup, AnotherInstanceIsRefusedBeforeAnythingIsCreated)
{
    // The lock of a live process that is not this one.
    {
        std::ofstream lock(LockPath());
        lock << getppid() << "\n";
    }
    chmod(LockPath().c_str(), 0600);

    EXPECT_FALSE(RunOnInit());
    ASSERT_EQ(toolkitLog.Errors.size(), 1u);
    EXPECT_EQ(toolkitLog.Errors[0], wxS("Another program instance is already running, aborting."));
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(app.Frame, nullptr);
    EXPECT_FALSE(app.Game->IsRunning());
    // No information log was started.
    EXPECT_FALSE(dir.Exists(std::string(appName.utf8_str()) + ".info_log.txt"));
    // The other instance's lock is left alone.
    EXPECT_TRUE(dir.Exists(std::string(appName.utf8_str())));
}

TEST_F(Startup, AnotherInstanceReportsOnStderrInTheRunningFaultLogAndInABox)
{
    {
        std::ofstream lock(LockPath());
        lock << getppid() << "\n";
    }
    chmod(LockPath().c_str(), 0600);
    // The running instance's fault log, in the folder and under the title
    // that the settings name.
    dir.Write("GameEngine.cnf", "AppTitle=Running Game\nAppDir=game\nLogInRelease=5\n");
    VoLogFile running;
    std::filesystem::create_directory(std::filesystem::path(dir.Path()) / "game");
    ASSERT_TRUE(running.Create(dir.Path() + "/game/Running Game.assert_log.txt", wxS("Running Game")));
    running.WriteLine(wxS("a line of the running instance"));
    const std::string home = dir.Path();

    wxLog* previous = wxLog::SetActiveTarget(VoCreateToolkitLog());
    EXPECT_FALSE(RunOnInit());
    delete wxLog::SetActiveTarget(previous);
    const std::string text = "Another program instance is already running, aborting.";
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0], wxString::FromUTF8(text));
    EXPECT_EQ(boxes.Captions[0], app.GetAppDisplayName() + wxS(" Error"));
    const std::string log = ReadEngineLog(dir.Read("game/Running Game.assert_log.txt"));
    const size_t own = log.find("a line of the running instance\r\n");
    EXPECT_EQ(log.rfind("Running Game - VoEngine version", 0), 0u) << log;
    EXPECT_NE(own, std::string::npos) << log;
    EXPECT_NE(log.find(" Error \"" + text + "\"\r\n", own), std::string::npos) << log;
    // Nothing else is created: no log of its own, nothing in the information
    // log even at a threshold that would take the line.
    EXPECT_FALSE(dir.Exists("game/Running Game.info_log.txt"));
    EXPECT_FALSE(dir.Exists(std::string(appName.utf8_str()) + ".assert_log.txt"));
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(app.Frame, nullptr);
    app.CloseLogs();
    ASSERT_EQ(chdir(home.c_str()), 0);
}

// The program takes the instance lock on a thread of its own before the
// toolkit starts; OnInit's check is then that lock's.
TEST_F(Startup, InstanceLockTakenBeforehandServesTheCheck)
{
    app.BeginInstanceCheck(appName);
    ASSERT_TRUE(RunOnInit());
    EXPECT_TRUE(toolkitLog.Errors.empty());
    std::ifstream lock(LockPath());
    long pid = 0;
    lock >> pid;
    EXPECT_EQ(pid, long(getpid()));
}

TEST_F(Startup, InstanceLockTakenBeforehandRefusesAsTheCheckDoes)
{
    {
        std::ofstream lock(LockPath());
        lock << getppid() << "\n";
    }
    chmod(LockPath().c_str(), 0600);
    app.BeginInstanceCheck(appName);
    EXPECT_FALSE(RunOnInit());
    ASSERT_EQ(toolkitLog.Errors.size(), 1u);
    EXPECT_EQ(toolkitLog.Errors[0], wxS("Another program instance is already running, aborting."));
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(dir.Exists(std::string(appName.utf8_str())));
}

// Taken under another name than the one OnInit asks for, the early lock is
// let go (its file with it) and OnInit takes its own.
TEST_F(Startup, InstanceLockTakenBeforehandUnderAnotherNameIsLetGo)
{
    const wxString other = appName + wxS("-other");
    app.BeginInstanceCheck(other);
    ASSERT_TRUE(RunOnInit());
    EXPECT_FALSE(dir.Exists(std::string(other.utf8_str())));
    EXPECT_TRUE(wxFileExists(wxString::FromUTF8(LockPath())));
}

TEST_F(Startup, InstanceNameIsTheProgramsNameNotTheGameTitle)
{
    dir.Write("GameEngine.cnf", "AppTitle=Other Title\n");
    ASSERT_TRUE(RunOnInit());
    EXPECT_EQ(app.AppTitle, wxS("Other Title"));
    EXPECT_TRUE(wxFileExists(wxString::FromUTF8(LockPath())));
    EXPECT_FALSE(dir.Exists("Other Title"));
}

TEST_F(Startup, SigtermWithoutFrameLoopClosesTheFrame)
{
    ASSERT_TRUE(RunOnInit());
    // No start-up sequence: no frame loop of its own picks the request up.
    app.Game->Stop();
    VoLevel& level = *app.Game->Level;
    // While a frame loop runs, the request is left to it.
    level.FrameInterval = 10;
    ASSERT_EQ(raise(SIGTERM), 0);
    PumpEvents(250);
    EXPECT_NE(app.Frame, nullptr);
    EXPECT_TRUE(VoFaultRequested());

    level.FrameInterval = 0;
    EXPECT_TRUE(PumpEventsUntil([this] { return app.Frame == nullptr; }));
    EXPECT_FALSE(VoFaultRequested());
    EXPECT_EQ(app.Frame, nullptr);
    EXPECT_EQ(app.Canvas, nullptr);
    // Level 0: written whatever the threshold.
    EXPECT_NE(InfoLog().find("\"Fatal Error: Termination request at CheckTerminationRequest\""),
              std::string::npos)
        << InfoLog();
}

// A request to end the program during the start-up ends the start-up where
// it stands: the game's timer ticks no more, no level is loaded or started
// after it and no script runs; the window closes and "Game.cnf" is saved as
// the player left it.
enum class StartupMoment {
    BeforeTheFirstTick,
    BetweenTheTicks,
    // The frame's watch took the request and closed the window before the
    // second tick came.
    TakenBetweenTheTicks,
    WhileTheFirstLevelIsRead,
};

struct EndCase {
    const char* name;
    StartupMoment moment;
    // The signal sent; 0: the window is closed (as by its close button).
    int signal;
    bool levelRead;
};

class StartupEnd : public Startup, public ::testing::WithParamInterface<EndCase> {
protected:
    void TearDown() override
    {
        VoSetLevelCacheClearer(nullptr);
        VoScript::SetDispatchHook(nullptr);
        Startup::TearDown();
    }
    static int32_t CountExits(const VoEvent& event)
    {
        if (event.Code == EventLevelExit)
            ++exits;
        return 0;
    }
    static inline int exits = 0;
};

// "Game.cnf" as the player left it, field by field (format 25): first level,
// no language, difficulty 2, one saved game property "Lives" = {0: 3}, ten
// game pads, the spare value 40, volumes 100 and 200, the loading screen
// "loading.tga".
std::vector<uint8_t> PlayersConfig()
{
    VoWriter out;
    out.I32(25);
    out.WideString(wxS("First.lvl"));
    out.I32(0);
    out.U8(2);
    out.I32(1);
    out.U8(1);
    out.WideString(wxS("Lives"));
    out.I32(1);
    out.I32(0);
    out.I32(3);
    out.I32(10);
    for (int pad = 1; pad <= 10; ++pad) {
        out.WideString(wxString::Format(wxS("GamePad%02d"), pad));
        out.I32(0);
        out.I32(64 + pad);
    }
    out.F32(40.0f);
    out.I32(100);
    out.I32(200);
    out.WideString(wxS("loading.tga"));
    return out.Bytes();
}

// Writes the player's "Game.cnf" and an empty first level; what the file
// leaves as it was (an empty string, the properties it does not name)
// starts as in a fresh process. Answers the configuration's bytes.
std::vector<uint8_t> WritePlayersGame(const VoScopedWorkDir& dir, VoGame& game)
{
    const std::vector<uint8_t> config = PlayersConfig();
    dir.Write("Game.cnf", config);
    VoWriter levelFile;
    WriteSettings(levelFile, VoLevel::NewestFileVersion, "", "", "");
    WriteEmptyTail(levelFile, VoLevel::NewestFileVersion, "", 3, 1, 1);
    dir.Write("levels/first.lvl", Deflate(levelFile.Bytes()));
    game.GameProperties.clear();
    game.Language.clear();
    game.LoadingScreen.clear();
    game.Level->ClearLevel();
    return config;
}

// The signal of the case that reaches the program inside the first level's
// read.
int g_signalInRead = 0;

void SendSignalInRead()
{
    if (g_signalInRead)
        raise(std::exchange(g_signalInRead, 0));
}

TEST_P(StartupEnd, StopsWhereItStandsAndSavesTheConfigAsItWas)
{
    const EndCase& c = GetParam();
    wxImage picture(40, 30);
    picture.SetRGB(wxRect(0, 0, 40, 30), 255, 128, 0);
    ASSERT_TRUE(VoTGA::SaveFile(wxS("Loading.tga"), picture));
    const std::vector<uint8_t> config = WritePlayersGame(dir, *app.Game);
    VoGame& game = *app.Game;
    VoLevel& level = *game.Level;
    ASSERT_TRUE(RunOnInit());
    ASSERT_EQ(game.FirstLevel, wxS("First.lvl"));

    // The ticks come from the test, as the timer would give them.
    auto tick = [&game] {
        game.Stop();
        game.Notify();
    };
    auto request = [&] {
        if (c.signal)
            ASSERT_EQ(raise(c.signal), 0);
        else
            app.Frame->Close();
    };
    switch (c.moment) {
    case StartupMoment::BeforeTheFirstTick:
        request();
        break;
    case StartupMoment::BetweenTheTicks:
        tick();
        request();
        break;
    case StartupMoment::TakenBetweenTheTicks:
        tick();
        request();
        ASSERT_TRUE(PumpEventsUntil([this] { return app.Frame == nullptr; }));
        break;
    case StartupMoment::WhileTheFirstLevelIsRead:
        tick();
        g_signalInRead = c.signal;
        VoSetLevelCacheClearer(SendSignalInRead);
        break;
    }
    // The tick that comes after the request, and any it arms.
    for (int ticks = 0; ticks == 0 || (game.IsRunning() && ticks < 3); ++ticks)
        tick();
    EXPECT_EQ(g_signalInRead, 0);

    EXPECT_FALSE(game.IsRunning()) << "the start-up's timer ticks no more";
    EXPECT_EQ(level.LevelFile.empty(), !c.levelRead);
    EXPECT_EQ(level.ScriptsStarted, 0) << "no script ran";
    EXPECT_EQ(level.FrameInterval, 0);
    EXPECT_FALSE(level.IsRunning()) << "no frame loop is armed";
    // The frame's watch takes the request and closes the window.
    EXPECT_TRUE(PumpEventsUntil([this] { return app.Frame == nullptr; }));
    EXPECT_FALSE(VoFaultRequested());
    EXPECT_FALSE(VoCloseRequested());
    EXPECT_EQ(level.ScriptsStarted, 0);

    // A level only read keeps the running flag its file sets, and is not
    // left at the exit: its scripts never ran, and no level-exit event
    // reaches them.
    EXPECT_EQ(level.Running, c.levelRead ? 1 : 0);
    exits = 0;
    VoScript::SetDispatchHook(CountExits);
    initialised = false;
    app.OnExit();
    EXPECT_EQ(exits, 0) << "the exit left a level that never started";
    EXPECT_EQ(dir.Read("Game.cnf"), config);
    // The loading screen the first tick showed went at the exit, with the
    // image it alone owned, though no level was read to take it.
    EXPECT_EQ(game.LoadingScreenEntity, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StartupEnd,
    ::testing::Values(
        EndCase{"SigtermBeforeTheFirstTick", StartupMoment::BeforeTheFirstTick, SIGTERM, false},
        EndCase{"SigintBeforeTheFirstTick", StartupMoment::BeforeTheFirstTick, SIGINT, false},
        EndCase{"SigtermBetweenTheTicks", StartupMoment::BetweenTheTicks, SIGTERM, false},
        EndCase{"SighupBetweenTheTicks", StartupMoment::BetweenTheTicks, SIGHUP, false},
        EndCase{"CloseBetweenTheTicks", StartupMoment::BetweenTheTicks, 0, false},
        EndCase{"SigtermTakenBetweenTheTicks", StartupMoment::TakenBetweenTheTicks, SIGTERM, false},
        EndCase{"SigintTakenBetweenTheTicks", StartupMoment::TakenBetweenTheTicks, SIGINT, false},
        EndCase{"SigtermWhileTheFirstLevelIsRead", StartupMoment::WhileTheFirstLevelIsRead, SIGTERM, true},
        EndCase{"SigintWhileTheFirstLevelIsRead", StartupMoment::WhileTheFirstLevelIsRead, SIGINT, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A fault code thrown while the second tick loads or starts the first
// level (here from the level's cache clearing, and from the delivery of the
// level-started event) ends the game as the frame loop ends it on a fault:
// the line names the step, no frame loop is armed, the window goes, and
// the exit saves "Game.cnf".
struct FaultCase {
    const char* name;
    bool inTheStart;
    const char* line;
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class StartupFault : public Startup, public ::testing::WithParamInterface<FaultCase> {
protected:
    void TearDown() override
    {
        VoSetLevelCacheClearer(nullptr);
        VoScript::SetDispatchHook(nullptr);
        Startup::TearDown();
    }
};

bool g_faultPending = false;

void FaultInTheLoad()
{
    if (std::exchange(g_faultPending, false))
        throw int(VoFaultAccessViolation);
}

int32_t FaultAtTheStart(const VoEvent& event)
{
    if (event.Code == EventLevelStarted && std::exchange(g_faultPending, false))
        throw int(VoFaultDivideByZero);
    return 0;
}

TEST_P(StartupFault, EndsTheGameAsTheFrameLoopDoes)
{
    const FaultCase& c = GetParam();
    const std::vector<uint8_t> config = WritePlayersGame(dir, *app.Game);
    VoGame& game = *app.Game;
    VoLevel& level = *game.Level;
    ASSERT_TRUE(RunOnInit());

    auto tick = [&game] {
        game.Stop();
        game.Notify();
    };
    tick();
    g_faultPending = true;
    if (c.inTheStart)
        VoScript::SetDispatchHook(FaultAtTheStart);
    else
        VoSetLevelCacheClearer(FaultInTheLoad);
    EXPECT_NO_THROW(tick());
    EXPECT_FALSE(g_faultPending);
    EXPECT_NE(InfoLog().find(c.line), std::string::npos) << InfoLog();
    EXPECT_FALSE(game.IsRunning()) << "the start-up's timer ticks no more";
    EXPECT_EQ(level.FrameInterval, 0);
    EXPECT_FALSE(level.IsRunning()) << "no frame loop is armed";
    EXPECT_EQ(level.Running, 0);
    EXPECT_TRUE(PumpEventsUntil([this] { return app.Frame == nullptr; }));

    initialised = false;
    app.OnExit();
    EXPECT_EQ(dir.Read("Game.cnf"), config);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StartupFault,
    ::testing::Values(FaultCase{"InTheLoad", false, "\"Fatal Error: Access violation at LoadLevel\""},
                      FaultCase{"InTheStart", true, "\"Fatal Error: Divide by zero at StartLevel\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Startup, SigtermUnderTheSettingsDialogCancelsItThenClosesTheFrame)
{
    ASSERT_TRUE(RunOnInit());
    // No start-up sequence: the frame's watch, not a first level's frame
    // loop started meanwhile, takes the request.
    app.Game->Stop();
    const wxString title = app.AppTitle;
    ModalAction action(VoEngineSettingsDlg::DialogId, [](wxDialog& dialog) {
        wxStaticCast(dialog.FindWindow(VoEngineSettingsDlg::TitleId), wxTextCtrl)
            ->SetValue(wxS("Changed"));
        raise(SIGTERM);
    });
    wxCommandEvent command;
    app.Frame->OnEngineSettings(command);
    EXPECT_TRUE(action.Ran);
    // The dialog ended as if cancelled, with the frame still there.
    EXPECT_EQ(app.AppTitle, title);
    ASSERT_NE(app.Frame, nullptr);
    EXPECT_TRUE(PumpEventsUntil([this] { return app.Frame == nullptr; }));
    EXPECT_FALSE(VoFaultRequested());
    // Level 0: written whatever the threshold.
    EXPECT_NE(InfoLog().find("\"Fatal Error: Termination request at CheckTerminationRequest\""),
              std::string::npos)
        << InfoLog();
}

TEST_F(Startup, WithoutJoystickStartsWithoutMessage)
{
    if (app.Joystick && app.Joystick->IsOk())
        GTEST_SKIP() << "a joystick is attached";
    ASSERT_TRUE(RunOnInit());
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_TRUE(app.Game->IsRunning());
}

TEST_F(Startup, ExitShutsDownInOrderAndReleasesTheInstance)
{
    app.FullScreen = 0;
    ASSERT_TRUE(RunOnInit());
    initialised = false;
    EXPECT_EQ(app.OnExit(), 0);
    // Windowed: the display mode is left alone.
    EXPECT_TRUE(modes.Calls.empty());
    EXPECT_EQ(app.Frame, nullptr);
    EXPECT_EQ(app.Canvas, nullptr);
    EXPECT_FALSE(app.Game->IsRunning());
    EXPECT_EQ(app.Game->ActCamera, nullptr);
    EXPECT_EQ(app.PackStream, nullptr);
    EXPECT_TRUE(app.PackIndex.empty());
    EXPECT_FALSE(wxFileExists(wxString::FromUTF8(LockPath())));
}

// A player who made "Game.cnf" read-only keeps it through the exit: its
// save fails with a line in the fault log, and the rest of the shutdown
// runs as ever.
TEST_F(Startup, ExitWithAWriteProtectedGameCnfKeepsItAndShutsDown)
{
    const std::vector<uint8_t> config = PlayersConfig();
    dir.Write("Game.cnf", config);
    ASSERT_EQ(::chmod("Game.cnf", 0444), 0);
    ASSERT_TRUE(RunOnInit());
    ASSERT_EQ(app.Game->FirstLevel, wxS("First.lvl"));
    app.Game->MusicVolume = 7;
    const std::string faultLog = std::string(app.AppTitle.utf8_str()) + ".assert_log.txt";
    initialised = false;
    EXPECT_EQ(app.OnExit(), 0);
    EXPECT_EQ(dir.Read("Game.cnf"), config);
    struct stat status {};
    ASSERT_EQ(::stat("Game.cnf", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    EXPECT_NE(ReadEngineLog(dir.Read(faultLog))
                  .find("Error \"Could not write Game.cnf: Game.cnf is write-protected: its owner may not write it "
                        "(mode 0444)\""),
              std::string::npos)
        << ReadEngineLog(dir.Read(faultLog));
    EXPECT_EQ(app.Frame, nullptr);
    EXPECT_FALSE(app.Game->IsRunning());
    EXPECT_EQ(app.Game->ActCamera, nullptr);
    EXPECT_FALSE(wxFileExists(wxString::FromUTF8(LockPath())));
}

// Where a test makes a fault code be thrown. In the start-up: the display
// mode's test (inside InitFrame, with the frame made), the renderer's set-up
// (Init3DEngine), the read of "Game.cnf" (InitGame). In an event handler:
// the renderer's resize (the canvas's size), the key-down event's delivery
// (a key on the canvas). In the exit: the release of the textures, the save
// of "Game.cnf" (its write, also on the player's request), the release of
// the fonts (the level's cache clearing), the renderer's shutdown and the
// restore of the desktop's display mode.
enum class FaultPlace {
    None,
    DisplayTest,
    RendererInit,
    ConfigRead,
    Resize,
    KeyDown,
    Textures,
    Save,
    Fonts,
    RendererShutdown,
    DisplayRestore
};

FaultPlace g_faultAt = FaultPlace::None;
int g_faultCode = 0;

// Throws the case's code once, when the program reaches the case's place.
void FaultIfAt(FaultPlace place)
{
    if (g_faultAt != place)
        return;
    g_faultAt = FaultPlace::None;
    throw int(g_faultCode);
}

// The application's renderer, faulting where the test says.
class FaultingRender : public VoOpenGLRender {
public:
    bool Init(wxGLCanvas* canvas, int32_t width, int32_t height) override
    {
        FaultIfAt(FaultPlace::RendererInit);
        return VoOpenGLRender::Init(canvas, width, height);
    }
    void Resize(int32_t width, int32_t height) override
    {
        FaultIfAt(FaultPlace::Resize);
        VoOpenGLRender::Resize(width, height);
    }
    void DeleteAll() override
    {
        FaultIfAt(FaultPlace::Textures);
        VoOpenGLRender::DeleteAll();
    }
    void Shutdown() override
    {
        ++Shutdowns;
        FaultIfAt(FaultPlace::RendererShutdown);
        VoOpenGLRender::Shutdown();
    }
    int Shutdowns = 0;
};

ssize_t (*g_plainWrite)(int, const void*, size_t) = nullptr;
ssize_t (*g_plainRead)(int, void*, size_t) = nullptr;

ssize_t FaultingWrite(int fd, const void* data, size_t size)
{
    FaultIfAt(FaultPlace::Save);
    return g_plainWrite(fd, data, size);
}

ssize_t FaultingRead(int fd, void* data, size_t size)
{
    FaultIfAt(FaultPlace::ConfigRead);
    return g_plainRead(fd, data, size);
}

void FaultInTheCacheClearing()
{
    FaultIfAt(FaultPlace::Fonts);
}

int32_t FaultOnKeyDown(const VoEvent& event)
{
    if (event.Code == EventKeyDown)
        FaultIfAt(FaultPlace::KeyDown);
    return 0;
}

// The start-up and the exit with every place of FaultPlace ready to fault.
class FaultingStartup : public Startup {
protected:
    void SetUp() override
    {
        Startup::SetUp();
        m_renderer = std::move(app.Renderer);
        auto faulting = std::make_unique<FaultingRender>();
        renderer = faulting.get();
        app.Renderer = std::move(faulting);
        m_calls = VoSafeFileCalls();
        g_plainWrite = m_calls.Write;
        g_plainRead = m_calls.Read;
        VoSafeFileCalls().Write = FaultingWrite;
        VoSafeFileCalls().Read = FaultingRead;
        VoSetLevelCacheClearer(FaultInTheCacheClearing);
        VoScript::SetDispatchHook(FaultOnKeyDown);
        modes.OnTest = [] { FaultIfAt(FaultPlace::DisplayTest); };
        modes.OnRestore = [] { FaultIfAt(FaultPlace::DisplayRestore); };
    }
    void TearDown() override
    {
        g_faultAt = FaultPlace::None;
        VoScript::SetDispatchHook(nullptr);
        VoSetLevelCacheClearer(nullptr);
        VoSafeFileCalls() = m_calls;
        Startup::TearDown();
        app.Renderer = std::move(m_renderer);
    }

    // No file "Game.cnf." of a save is left beside the player's file.
    void ExpectNoSaveLeftBehind() const
    {
        for (const std::string& name : dir.Files())
            EXPECT_NE(name.rfind("Game.cnf.", 0), 0u) << "the save left its file " << name;
    }

    FaultingRender* renderer = nullptr;

private:
    std::unique_ptr<VoOpenGLRender> m_renderer;
    VoFileCalls m_calls{};
};

struct ExitFaultCase {
    const char* name;
    FaultPlace at;
    int code;
    const char* line;
};

class ExitFault : public FaultingStartup, public ::testing::WithParamInterface<ExitFaultCase> {};

// A fault code thrown in a step of the exit is logged with the frame loop's
// line naming the operation, and every later step still runs: the player's
// game is saved (a fault in its own write leaves the old file whole), the
// renderer shuts down, the window goes, the desktop's display mode comes
// back, the pack and the logs are closed and the instance is let go.
TEST_P(ExitFault, IsLoggedAndEveryLaterStepStillRuns)
{
    const ExitFaultCase& c = GetParam();
    // Full screen, refused: the exit restores the desktop's mode all the
    // same. An empty resource pack named after the title.
    dir.Write("GameEngine.cnf", "FullScreen=1\nSizeX=320\nSizeY=240\n");
    dir.Write(std::string(appName.utf8_str()) + ".dat", std::vector<uint8_t>(8, 0));
    const std::vector<uint8_t> config = PlayersConfig();
    dir.Write("Game.cnf", config);
    ASSERT_TRUE(RunOnInit());
    ASSERT_EQ(app.Game->FirstLevel, wxS("First.lvl"));
    ASSERT_NE(app.PackStream, nullptr);
    // The exit writes the file anew from the game's state, which is what
    // the file held; a fault in that write leaves the old one.
    if (c.at != FaultPlace::Save) {
        ASSERT_EQ(::unlink("Game.cnf"), 0);
    }

    g_faultAt = c.at;
    g_faultCode = c.code;
    initialised = false;
    int status = -1;
    EXPECT_NO_THROW(status = app.OnExit());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(g_faultAt, FaultPlace::None) << "the fault was made";
    EXPECT_NE(InfoLog().find(c.line), std::string::npos) << InfoLog();
    EXPECT_EQ(dir.Read("Game.cnf"), config);
    ExpectNoSaveLeftBehind();
    EXPECT_EQ(renderer->Shutdowns, 1);
    EXPECT_EQ(app.Frame, nullptr);
    EXPECT_EQ(app.Canvas, nullptr);
    EXPECT_FALSE(app.Game->IsRunning());
    ASSERT_FALSE(modes.Calls.empty());
    EXPECT_EQ(modes.Calls.back(), "restore");
    EXPECT_EQ(app.PackStream, nullptr);
    EXPECT_FALSE(wxFileExists(wxString::FromUTF8(LockPath())));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ExitFault,
    ::testing::Values(
        ExitFaultCase{"BeforeTheSave", FaultPlace::Textures, VoFaultAccessViolation,
                      "\"Fatal Error: Access violation at ShutdownGame\""},
        ExitFaultCase{"InTheSave", FaultPlace::Save, VoFaultDivideByZero,
                      "\"Fatal Error: Divide by zero at ShutdownGame\""},
        ExitFaultCase{"AfterTheSave", FaultPlace::Fonts, VoFaultIllegalInstruction,
                      "\"Fatal Error: Illegal instruction at ShutdownGame\""},
        ExitFaultCase{"InTheRenderersShutdown", FaultPlace::RendererShutdown, VoFaultAbnormalTermination,
                      "\"Fatal Error: Abnormal termination at OnExit\""},
        ExitFaultCase{"InTheDisplayRestore", FaultPlace::DisplayRestore, VoFaultAccessViolation,
                      "\"Fatal Error: Access violation at OnExit\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A fault code thrown in a step of the start-up ends the game as the frame
// loop ends it on a fault: the line names the step, the later steps do not
// run, the start-up's timer is never armed and the frame, when it was made,
// goes. "Game.cnf", which the step "InitGameEngine" did not read to its
// end, stays as the player left it, byte for byte.
struct StepFaultCase {
    const char* name;
    const char* settings;
    Step step;
    // None: the step faults before it makes anything.
    FaultPlace at;
    int code;
    std::vector<std::string> stepsRun;
    const char* line;
};

void PrintTo(const StepFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class StepFault : public FaultingStartup, public ::testing::WithParamInterface<StepFaultCase> {};

TEST_P(StepFault, EndsTheGameAsTheFrameLoopDoesAndLeavesGameCnfAlone)
{
    const StepFaultCase& c = GetParam();
    dir.Write("GameEngine.cnf", c.settings);
    const std::vector<uint8_t> config = PlayersConfig();
    dir.Write("Game.cnf", config);
    const size_t windows = wxTopLevelWindows.GetCount();
    app.StartupStepHook = [this, &c](Step step) {
        steps.push_back(StepName(step));
        if (step == c.step) {
            g_faultCode = c.code;
            g_faultAt = c.at;
            if (c.at == FaultPlace::None)
                throw int(c.code);
        }
        switch (step) {
        case Step::InitFrame: return app.InitFrame();
        case Step::Init3DEngine: return app.Init3DEngine();
        case Step::InitGame: return app.InitGame();
        }
        return false;
    };
    bool started = false;
    EXPECT_NO_THROW(started = app.OnInit());
    initialised = started;
    EXPECT_TRUE(started);
    EXPECT_EQ(g_faultAt, FaultPlace::None) << "the fault was made";
    EXPECT_EQ(steps, c.stepsRun);
    EXPECT_NE(InfoLog().find(c.line), std::string::npos) << InfoLog();
    EXPECT_FALSE(app.Game->IsRunning()) << "the start-up's timer is armed";
    EXPECT_EQ(app.Game->Level->FrameInterval, 0);
    EXPECT_TRUE(boxes.Shown.empty()) << boxes.Shown[0];
    EXPECT_TRUE(PumpEventsUntil([&] { return wxTopLevelWindows.GetCount() == windows; }));
    EXPECT_EQ(app.Frame, nullptr);
    EXPECT_EQ(app.Canvas, nullptr);

    initialised = false;
    EXPECT_NO_THROW(app.OnExit());
    EXPECT_EQ(dir.Read("Game.cnf"), config);
    ExpectNoSaveLeftBehind();
    EXPECT_FALSE(wxFileExists(wxString::FromUTF8(LockPath())));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepFault,
    ::testing::Values(
        StepFaultCase{"BeforeTheFrameIsMade", "", Step::InitFrame, FaultPlace::None, VoFaultAccessViolation,
                      {"InitFrame"}, "\"Fatal Error: Access violation at InitFrame\""},
        StepFaultCase{"InsideInitFrame", "FullScreen=1\n", Step::InitFrame, FaultPlace::DisplayTest,
                      VoFaultIllegalInstruction, {"InitFrame"}, "\"Fatal Error: Illegal instruction at InitFrame\""},
        StepFaultCase{"InsideInit3DEngine", "", Step::Init3DEngine, FaultPlace::RendererInit,
                      VoFaultDivideByZero, {"InitFrame", "Init3DEngine"},
                      "\"Fatal Error: Divide by zero at Init3DEngine\""},
        StepFaultCase{"WhileInitGameReadsGameCnf", "", Step::InitGame, FaultPlace::ConfigRead,
                      VoFaultAbnormalTermination, {"InitFrame", "Init3DEngine", "InitGame"},
                      "\"Fatal Error: Abnormal termination at InitGame\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A fault code thrown in a handler of the window's events while no frame
// loop runs (here between the start-up's ticks) is logged as the frame loop
// logs one, naming the handler, and ends the game: the start-up goes no
// further, the frame closes, and the exit saves the player's game (a fault
// in the save the player asked for leaves the old file whole).
struct HandlerFaultCase {
    const char* name;
    FaultPlace at;
    int code;
    const char* line;
};

void PrintTo(const HandlerFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class HandlerFault : public FaultingStartup, public ::testing::WithParamInterface<HandlerFaultCase> {};

TEST_P(HandlerFault, EndsTheGameAsTheFrameLoopDoes)
{
    const HandlerFaultCase& c = GetParam();
    const std::vector<uint8_t> config = PlayersConfig();
    dir.Write("Game.cnf", config);
    ASSERT_TRUE(RunOnInit());
    ASSERT_TRUE(app.Game->IsRunning()) << "the first tick is armed";
    ASSERT_NE(app.Canvas, nullptr);

    g_faultAt = c.at;
    g_faultCode = c.code;
    wxSizeEvent size(wxSize(200, 150), app.Canvas->GetId());
    wxCommandEvent save(wxEVT_MENU, VoMenuSaveGame);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'A';
    wxWindow* target = app.Canvas;
    wxEvent* event = &size;
    if (c.at == FaultPlace::Save) {
        target = app.Frame;
        event = &save;
    } else if (c.at == FaultPlace::KeyDown) {
        event = &key;
    }
    event->SetEventObject(target);
    EXPECT_NO_THROW(target->GetEventHandler()->ProcessEvent(*event));
    EXPECT_EQ(g_faultAt, FaultPlace::None) << "the fault was made";
    EXPECT_NE(InfoLog().find(c.line), std::string::npos) << InfoLog();
    EXPECT_FALSE(app.Game->IsRunning()) << "the start-up goes on";
    EXPECT_TRUE(PumpEventsUntil([this] { return app.Frame == nullptr; }));
    EXPECT_EQ(dir.Read("Game.cnf"), config);
    ExpectNoSaveLeftBehind();

    // The exit writes the file anew.
    ASSERT_EQ(::unlink("Game.cnf"), 0);
    initialised = false;
    EXPECT_NO_THROW(app.OnExit());
    EXPECT_EQ(dir.Read("Game.cnf"), config);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerFault,
    ::testing::Values(HandlerFaultCase{"CanvasSize", FaultPlace::Resize, VoFaultAccessViolation,
                                       "\"Fatal Error: Access violation at OnSize\""},
                      HandlerFaultCase{"KeyDown", FaultPlace::KeyDown, VoFaultDivideByZero,
                                       "\"Fatal Error: Divide by zero at OnKeyDown\""},
                      HandlerFaultCase{"SaveGameMenu", FaultPlace::Save, VoFaultIllegalInstruction,
                                       "\"Fatal Error: Illegal instruction at OnSaveGame\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The start-up sequence reaches the first level, whose timer is armed when
// the program exits: should it still fire (a toolkit that dispatches one
// more event), the frame loop has no window and nothing would ever end it.
// It runs no frame at all.
TEST_F(Startup, ExitLeavesNoFrameLoopToRunWhenTheLevelsTimerFiresLate)
{
    ASSERT_TRUE(RunOnInit());
    // Both ticks of the start-up sequencer, without waiting for them.
    app.Game->Stop();
    app.Game->Notify();
    app.Game->Stop();
    app.Game->Notify();
    VoLevel& level = *app.Game->Level;
    ASSERT_TRUE(level.IsRunning());
    ASSERT_NE(level.FrameInterval, 0);

    initialised = false;
    app.OnExit();
    int frames = 0;
    level.ReadJoystick = [&](VoJoystickState&) {
        // Should a frame run, the loop is ended here so the test can tell.
        ++frames;
        level.InExit = 1;
        return false;
    };
    level.Notify();
    level.ReadJoystick = VoReadAppJoystick;
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(level.IsRunning());
}

// The window closed once the first level has started, its scripts run: the
// level is left (its exit event reaches its listeners) exactly once, at
// whichever moment the close comes: before the level's timer enters the
// frame loop, as that timer finds the exit asked for, or in the first
// frame.
enum class FirstLevelClose { ExitBeforeTheLevelsTimer, ThenTheLevelsTimerFires, InTheFirstFrame };

struct FirstLevelCloseCase {
    const char* name;
    FirstLevelClose moment;
    int frames;
};

class ClosedAtTheFirstLevelsStart : public Startup, public ::testing::WithParamInterface<FirstLevelCloseCase> {
protected:
    static int32_t CountExits(const VoEvent& event)
    {
        if (event.Code == EventLevelExit)
            ++exits;
        return 0;
    }
    static inline int exits = 0;
};

TEST_P(ClosedAtTheFirstLevelsStart, LeavesTheLevelOnce)
{
    const FirstLevelCloseCase& c = GetParam();
    VoLevel& level = *app.Game->Level;
    ASSERT_TRUE(StartTheFirstLevel());
    ASSERT_EQ(level.Running, 1);
    // The timer's expiry comes from the test, when the case has one.
    level.Stop();

    exits = 0;
    const VoScript::DispatchHook previous = VoScript::SetDispatchHook(CountExits);
    int frames = 0;
    level.ReadJoystick = [&](VoJoystickState&) {
        ++frames;
        if (app.Frame)
            app.Frame->Close();
        // A loop that runs on is ended here, so the test can tell.
        if (frames > 5)
            level.InExit = 1;
        return false;
    };
    switch (c.moment) {
    case FirstLevelClose::ExitBeforeTheLevelsTimer:
        app.Frame->Close();
        break;
    case FirstLevelClose::ThenTheLevelsTimerFires:
        app.Frame->Close();
        level.Notify();
        break;
    case FirstLevelClose::InTheFirstFrame:
        level.Notify();
        break;
    }
    EXPECT_TRUE(PumpEventsUntil([this] { return app.Frame == nullptr; }));
    initialised = false;
    app.OnExit();
    level.ReadJoystick = VoReadAppJoystick;
    VoScript::SetDispatchHook(previous);

    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(exits, 1) << "the level's exit event";
    EXPECT_EQ(level.Running, 0);
    EXPECT_FALSE(level.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ClosedAtTheFirstLevelsStart,
    ::testing::Values(FirstLevelCloseCase{"ExitBeforeTheLevelsTimer", FirstLevelClose::ExitBeforeTheLevelsTimer, 0},
                      FirstLevelCloseCase{"ThenTheLevelsTimerFires", FirstLevelClose::ThenTheLevelsTimerFires, 0},
                      FirstLevelCloseCase{"InTheFirstFrame", FirstLevelClose::InTheFirstFrame, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The first level's timer fires while the settings dialog is on screen
// (Alt+F9 pressed as the level started), and the game is asked to end
// meanwhile: the frame loop waits for the dialog to go, as a loop does that
// opened it from a frame. Run inside the dialog's wait, the loop would end
// there and take the frame, whose child the dialog is, away from under it.
TEST_F(Startup, TheLevelsTimerUnderTheSettingsDialogWaitsForIt)
{
    VoLevel& level = *app.Game->Level;
    ASSERT_TRUE(StartTheFirstLevel());
    level.Stop();
    int frames = 0;
    level.ReadJoystick = [&](VoJoystickState&) {
        ++frames;
        return false;
    };
    bool frameUnderTheDialog = false;
    bool armedUnderTheDialog = false;
    ModalAction action(VoEngineSettingsDlg::DialogId, [&](wxDialog& dialog) {
        raise(SIGTERM);
        level.Notify();
        frameUnderTheDialog = app.Frame != nullptr;
        armedUnderTheDialog = level.IsRunning();
        ClickButton(dialog, wxID_CANCEL);
    });
    wxCommandEvent command(wxEVT_MENU, VoMenuEngineSettings);
    command.SetEventObject(app.Frame);
    app.Frame->GetEventHandler()->ProcessEvent(command);
    EXPECT_EQ(frames, 0) << "frames ran under the dialog";
    EXPECT_TRUE(frameUnderTheDialog) << "the frame went under the dialog";
    EXPECT_TRUE(armedUnderTheDialog) << "the level's timer was not armed again";
    // Once the dialog has gone, the loop runs and takes the request.
    level.Stop();
    level.Notify();
    EXPECT_EQ(frames, 0) << "the termination request ends the loop before its first frame";
    EXPECT_TRUE(PumpEventsUntil([this] { return app.Frame == nullptr; }));
    initialised = false;
    app.OnExit();
    level.ReadJoystick = VoReadAppJoystick;
}

TEST_F(Startup, FullScreenRestoresTheDisplayAfterTheFrameIsGoneEvenWhenRefused)
{
    dir.Write("GameEngine.cnf", "FullScreen=1\nSizeX=320\nSizeY=240\n");
    // An empty resource pack named after the title.
    dir.Write(std::string(appName.utf8_str()) + ".dat", std::vector<uint8_t>(8, 0));
    bool frameGoneAtRestore = false;
    bool timerStoppedAtRestore = false;
    bool packOpenAtRestore = false;
    bool lockHeldAtRestore = false;
    modes.OnRestore = [&] {
        frameGoneAtRestore = app.Frame == nullptr && app.Canvas == nullptr;
        timerStoppedAtRestore = !app.Game->IsRunning();
        packOpenAtRestore = app.PackStream != nullptr;
        lockHeldAtRestore = wxFileExists(wxString::FromUTF8(LockPath()));
    };
    // The start-up's probe is refused at every depth.
    ASSERT_TRUE(RunOnInit());
    ASSERT_EQ(boxes.Shown.size(), 1u);
    ASSERT_NE(app.PackStream, nullptr);
    initialised = false;
    app.OnExit();
    EXPECT_EQ(app.PackStream, nullptr);
    EXPECT_TRUE(packOpenAtRestore);
    ASSERT_FALSE(modes.Calls.empty());
    EXPECT_EQ(modes.Calls.back(), "restore");
    EXPECT_TRUE(frameGoneAtRestore);
    EXPECT_TRUE(timerStoppedAtRestore);
    EXPECT_TRUE(lockHeldAtRestore);
    EXPECT_FALSE(wxFileExists(wxString::FromUTF8(LockPath())));
}

class RenderFrame : public ::testing::Test {
protected:
    VoApp& app = wxGetApp();
    AppStateGuard guard;
    VoRecordingMessageBoxes boxes;
};

TEST_F(RenderFrame, WithoutCanvasOrWhileDrawingDrawsNothing)
{
    ASSERT_EQ(app.Canvas, nullptr);
    EXPECT_TRUE(app.RenderFrame());
    EXPECT_FALSE(app.InRender);

    ASSERT_TRUE(app.InitFrame());
    app.InRender = true;
    EXPECT_TRUE(app.RenderFrame());
    // The skipped call leaves the flag of the frame being drawn alone.
    EXPECT_TRUE(app.InRender);
    app.InRender = false;
}

TEST_F(RenderFrame, ClearsTheCanvasAndSwaps)
{
    app.SizeX = 64;
    app.SizeY = 48;
    ASSERT_TRUE(app.InitFrame());
    PumpEvents(50);
    ASSERT_TRUE(app.Init3DEngine());
    app.Renderer->SetClearColor(wxColour(200, 40, 10));
    EXPECT_TRUE(app.RenderFrame());
    EXPECT_FALSE(app.InRender);

    // Read from the canvas's own buffer: the shared display may show other
    // tests' windows over it.
    uint8_t pixel[3] = {};
    app.Renderer->ReadPixels(pixel, 10, 10, 1, 1);
    EXPECT_EQ(pixel[0], 200);
    EXPECT_EQ(pixel[1], 40);
    EXPECT_EQ(pixel[2], 10);
    app.Renderer->Shutdown();
}

}  // namespace
