// The real program runs a first level whose script sets the music volume
// and ends the program: the game shuts down as usual, writing "Game.cnf".
// When its display goes away in play, it writes the state its scripts set,
// says which display it lost and ends with status 1. A fault signal sent to
// it while it stands inside a GL call that holds a lock ends the game with
// the signal's line, and a real fault inside such a library crashes it:
// neither freezes it. A level-exit listener runs as the game ends, and one
// that never returns is stopped before the end goes on.
#include "PawnAsm.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoStrings.h"
#include "testing/VoSanitizer.h"
#include "testing/VoTestProcess.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/wfstream.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Starts the program in the folder; answers its exit status, or -1 when it
// had to be killed after the time limit.
int RunProgram(const std::string& folder, std::chrono::seconds limit)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        setenv("HOME", folder.c_str(), 1);
        execl(VO_PROGRAM_PATH, VO_PROGRAM_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, bytes.data(), uLong(bytes.size()));
    packed.resize(size);
    return packed;
}

void WriteScript(const VoScopedWorkDir& dir, const std::string& name, const std::string& source)
{
    const pawnasm::Result script = pawnasm::Assemble(source);
    ASSERT_TRUE(script.Ok()) << script.Error;
    dir.Write(name, script.Image);
}

// Writes "levels/start.lvl", a level whose script is `source` (whole, with
// its "main").
void WriteStartLevelScript(const VoScopedWorkDir& dir, const std::string& source)
{
    WriteScript(dir, "scripts/start.amx", source);

    VoLevel& level = *wxGetApp().Game->Level;
    const wxString scriptFile = level.ScriptFile;
    level.ScriptFile = wxS("scripts/start.amx");
    VoWriter levelFile;
    level.WriteLevel(levelFile);
    level.ScriptFile = scriptFile;
    dir.Write("levels/start.lvl", Deflate(levelFile.Bytes()));
}

// Writes "levels/start.lvl", a level whose script's "main" is `source`.
void WriteStartLevel(const VoScopedWorkDir& dir, const std::string& source)
{
    WriteStartLevelScript(dir, ".public main\nmain: proc\n" + source + "zero.pri\nretn\n");
}

TEST(ProgramEnd, LevelScriptEndsTheProgramThroughTheNormalShutdown)
{
    VoScopedWorkDir dir;
    dir.Write("GameEngine.cnf", std::string("AppTitle=Quit Game\nSizeX=320\nSizeY=240\n"));
    WriteStartLevel(dir, "invoke SetMusicVolume 77\ninvoke ExitProgram\n");

    VoGame& game = *wxGetApp().Game;
    const wxString firstLevel = game.FirstLevel;
    game.FirstLevel = wxS("start.lvl");
    ASSERT_TRUE(game.SaveConfig(wxS("Game.cnf")));
    game.FirstLevel = firstLevel;

    EXPECT_EQ(RunProgram(dir.Path(), 60s), 0);

    // The volume the script set was saved on the way out.
    const int32_t volume = game.MusicVolume;
    {
        wxFileInputStream in(wxString::FromUTF8(dir.Path() + "/Game.cnf"));
        ASSERT_TRUE(in.IsOk());
        game.LoadConfig(in);
    }
    EXPECT_EQ(game.MusicVolume, 77);
    game.MusicVolume = volume;
    game.FirstLevel = firstLevel;
}

// "Game.cnf" as the program writes it (format 25), built field by field:
// no game-pad table but ten entries of keys 201 .. 210, spare value 40.0,
// effect volume 60, no loading-screen image.
struct ConfigBytes {
    std::vector<uint8_t> bytes;
    void I32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    void Text(const std::string& ascii)
    {
        I32(int32_t(ascii.size()));
        for (char c : ascii)
            bytes.insert(bytes.end(), {uint8_t(c), 0});
    }
    static std::vector<uint8_t> Game(int32_t musicVolume, bool withScore)
    {
        ConfigBytes c;
        c.I32(25);
        c.Text("start.lvl");
        c.Text("");
        c.bytes.push_back(2);
        c.I32(withScore ? 1 : 0);
        if (withScore) {
            // An int property "Score" of one value, 1234, at index 0.
            c.bytes.push_back(1);
            c.Text("Score");
            c.I32(1);
            c.I32(0);
            c.I32(1234);
        }
        c.I32(10);
        for (int i = 1; i <= 10; ++i) {
            c.Text(std::string("GamePad") + (i < 10 ? "0" : "") + std::to_string(i));
            c.I32(0);
            c.I32(200 + i);
        }
        c.bytes.insert(c.bytes.end(), {0x00, 0x00, 0x20, 0x42});
        c.I32(musicVolume);
        c.I32(60);
        c.Text("");
        return c.bytes;
    }
};

std::string ReadLogText(const VoScopedWorkDir& dir, const std::string& name)
{
    const std::vector<uint8_t> bytes = dir.Read(name);
    return bytes.size() < 2 ? std::string() : VoToUtf8(VoFromUtf16Le(bytes.data() + 2, (bytes.size() - 2) / 2));
}

TEST(ProgramEnd, DisplayLostInPlaySavesTheStateTheScriptSetAndEndsWithStatusOne)
{
    VoScopedWorkDir dir;
    dir.Write("GameEngine.cnf", std::string("AppTitle=Lost Game\nSizeX=320\nSizeY=240\nLogInRelease=1\n"));
    dir.Write("Game.cnf", ConfigBytes::Game(50, false));
    // The script changes the state, then says so in the information log;
    // the level then runs on. No level change saves it.
    WriteStartLevel(dir, "invoke AddGamePropertyInt \"Score\", 1234\n"
                         "invoke SetMusicVolume 77\n"
                         "invoke UserLogTrace \"state set\", 0, 7, 1\n");

    VoPrivateXServer server(false);
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    VoProgramProcess game(VO_PROGRAM_PATH, dir.Path(), {{"DISPLAY", server.Display()}});
    bool set = false;
    for (auto until = std::chrono::steady_clock::now() + 60s;
         !set && game.Running() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms))
        set = ReadLogText(dir, "Lost Game.info_log.txt").find("state set 7") != std::string::npos;
    ASSERT_TRUE(set) << ReadLogText(dir, "Lost Game.info_log.txt");
    ASSERT_EQ(dir.Read("Game.cnf"), ConfigBytes::Game(50, false)) << "saved before the display went";

    server.Stop();
    ASSERT_TRUE(game.WaitForEnd(60s));
    EXPECT_TRUE(WIFEXITED(game.WaitStatus())) << game.WaitStatus();
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 1);
    EXPECT_EQ(dir.Read("Game.cnf"), ConfigBytes::Game(77, true));
    const std::vector<uint8_t> err = dir.Read("program.err");
    std::istringstream errors(std::string(err.begin(), err.end()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(errors, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << std::string(err.begin(), err.end());
    EXPECT_NE(lines[0].find("\"" + server.Display() + "\""), std::string::npos) << lines[0];
}

// A game whose first level's script sets the state and says so in the
// information log ("state set 7"), then runs on.
class ProgramSignal : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.Write("GameEngine.cnf", std::string("AppTitle=Signal Game\nSizeX=320\nSizeY=240\nLogInRelease=1\n"));
        dir.Write("Game.cnf", ConfigBytes::Game(50, false));
        WriteStartLevel(dir, "invoke AddGamePropertyInt \"Score\", 1234\n"
                             "invoke SetMusicVolume 77\n"
                             "invoke UserLogTrace \"state set\", 0, 7, 1\n");
    }

    // The program with the holding library (see VoHoldInLibrary.cpp) told
    // to hold at `place` (at the opening of `file` for the places that
    // name one).
    std::unique_ptr<VoProgramProcess> Start(const char* place, const char* file = "start.lvl")
    {
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        return std::make_unique<VoProgramProcess>(
            VO_PROGRAM_PATH, dir.Path(),
            VoEnvChanges{{"LD_PRELOAD", VO_HOLD_LIBRARY_PATH},
                         // The preloaded library comes before the sanitizer's run time.
                         {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"},
                         {"VO_TEST_HOLD_AT", place},
                         {"VO_TEST_HOLD_CUE", dir.Path() + "/hold.cue"},
                         {"VO_TEST_HOLD_FILE", file},
                         {"VO_TEST_HOLD_MARK", dir.Path() + "/hold.mark"}});
    }

    bool WaitFor(VoProgramProcess& game, const std::function<bool()>& seen)
    {
        for (auto until = std::chrono::steady_clock::now() + 60s;
             game.Running() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms))
            if (seen())
                return true;
        return seen();
    }

    // Waits for the level's script to have run, then has the library hold
    // in the next frame's swap; true once it holds.
    bool HoldInPlay(VoProgramProcess& game)
    {
        if (!WaitFor(game, [&] { return InfoLog().find("state set 7") != std::string::npos; }))
            return false;
        dir.Write("hold.cue", std::string());
        return WaitFor(game, [&] { return dir.Exists("hold.mark"); });
    }

    std::string InfoLog() const { return ReadLogText(dir, "Signal Game.info_log.txt"); }
    std::string FaultLog() const { return ReadLogText(dir, "Signal Game.assert_log.txt"); }

    VoScopedWorkDir dir;
};

// Sent to the main thread, where the library holds.
void SendToMainThread(pid_t pid, int signal)
{
    ASSERT_EQ(syscall(SYS_tgkill, pid, pid, signal), 0);
}

struct SentInPlay {
    const char* name;
    int signal;
    const char* fatalLine;  // empty: the signal's default action ends it
};

class ProgramSignalInPlay : public ProgramSignal, public ::testing::WithParamInterface<SentInPlay> {};

TEST_P(ProgramSignalInPlay, EndsTheGameAsTheSignalSaysWhileAGlCallHoldsItsLock)
{
    const SentInPlay& c = GetParam();
    auto game = Start("swap");
    ASSERT_TRUE(HoldInPlay(*game)) << InfoLog();
    SendToMainThread(game->Pid(), c.signal);
    ASSERT_TRUE(game->WaitForEnd(60s)) << "frozen\n" << InfoLog();
    if (!*c.fatalLine) {
        ASSERT_TRUE(WIFSIGNALED(game->WaitStatus())) << game->WaitStatus();
        EXPECT_EQ(WTERMSIG(game->WaitStatus()), c.signal);
        return;
    }
    ASSERT_TRUE(WIFEXITED(game->WaitStatus())) << "ended by signal " << WTERMSIG(game->WaitStatus());
    EXPECT_EQ(WEXITSTATUS(game->WaitStatus()), 0);
    EXPECT_NE(InfoLog().find(c.fatalLine), std::string::npos) << InfoLog();
    EXPECT_NE(FaultLog().find(std::string("Signal \"") + c.name + "\""), std::string::npos) << FaultLog();
    // The state the script set was saved on the way out.
    EXPECT_EQ(dir.Read("Game.cnf"), ConfigBytes::Game(77, true));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ProgramSignalInPlay,
    ::testing::Values(SentInPlay{"SIGSEGV", SIGSEGV, "Fatal Error: Access violation at Notify"},
                      SentInPlay{"SIGFPE", SIGFPE, "Fatal Error: Divide by zero at Notify"},
                      SentInPlay{"SIGABRT", SIGABRT, "Fatal Error: Abnormal termination at Notify"},
                      SentInPlay{"SIGBUS", SIGBUS, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramSignal, RealFaultInsideAGlCallThatHoldsItsLockCrashesTheProgram)
{
    VO_SKIP_UNDER_SANITIZER("the program writes through a null pointer on purpose");
    auto game = Start("swap-fault");
    ASSERT_TRUE(HoldInPlay(*game)) << InfoLog();
    ASSERT_TRUE(game->WaitForEnd(60s)) << "frozen\n" << InfoLog();
    ASSERT_TRUE(WIFSIGNALED(game->WaitStatus())) << game->WaitStatus();
    EXPECT_EQ(WTERMSIG(game->WaitStatus()), SIGSEGV);
    EXPECT_NE(FaultLog().find("Signal \"SIGSEGV\""), std::string::npos) << FaultLog();
    EXPECT_EQ(InfoLog().find("Fatal Error"), std::string::npos) << InfoLog();
}

TEST_F(ProgramSignal, SentWhileTheFirstLevelLoadsEndsTheGameBeforeItStarts)
{
    auto game = Start("open-file");
    ASSERT_TRUE(WaitFor(*game, [&] { return dir.Exists("hold.mark"); })) << InfoLog();
    SendToMainThread(game->Pid(), SIGSEGV);
    ASSERT_TRUE(game->WaitForEnd(60s)) << "frozen\n" << InfoLog();
    ASSERT_TRUE(WIFEXITED(game->WaitStatus())) << "ended by signal " << WTERMSIG(game->WaitStatus());
    EXPECT_EQ(WEXITSTATUS(game->WaitStatus()), 0);
    EXPECT_NE(InfoLog().find("Fatal Error: Access violation at"), std::string::npos) << InfoLog();
    EXPECT_NE(FaultLog().find("Signal \"SIGSEGV\""), std::string::npos) << FaultLog();
    // The level never started: its script did not run.
    EXPECT_EQ(InfoLog().find("state set"), std::string::npos) << InfoLog();
    EXPECT_EQ(dir.Read("Game.cnf"), ConfigBytes::Game(50, false));
}

// Before the engine's handlers exist (the program is still opening its
// display) a fault signal takes its default action, as SIGBUS does always.
class ProgramSignalAtStart : public ProgramSignal, public ::testing::WithParamInterface<int> {};

TEST_P(ProgramSignalAtStart, TakesItsDefaultActionBeforeTheHandlersExist)
{
    const int signal = GetParam();
    auto game = Start("open-display");
    ASSERT_TRUE(WaitFor(*game, [&] { return dir.Exists("hold.mark"); }));
    ASSERT_EQ(kill(game->Pid(), signal), 0);
    ASSERT_TRUE(game->WaitForEnd(60s)) << "the signal was lost\n" << InfoLog();
    ASSERT_TRUE(WIFSIGNALED(game->WaitStatus())) << game->WaitStatus();
    EXPECT_EQ(WTERMSIG(game->WaitStatus()), signal);
    EXPECT_EQ(dir.Read("Game.cnf"), ConfigBytes::Game(50, false));
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignalAtStart, ::testing::Values(SIGSEGV, SIGABRT, SIGBUS),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A fault thrown while the start-up reads the first level (the library
// raises SIGSEGV inside the opening of its file, as a fault of the engine's
// own code would be thrown there) ends the game as the frame loop ends it.
TEST_F(ProgramSignal, FaultWhileTheFirstLevelLoadsEndsTheGameAsTheFrameLoopDoes)
{
    auto game = Start("open-file-fault");
    ASSERT_TRUE(game->WaitForEnd(60s)) << "frozen\n" << InfoLog();
    ASSERT_TRUE(WIFEXITED(game->WaitStatus())) << "ended by signal " << WTERMSIG(game->WaitStatus());
    EXPECT_EQ(WEXITSTATUS(game->WaitStatus()), 0);
    EXPECT_TRUE(dir.Exists("hold.mark"));
    EXPECT_NE(InfoLog().find("Fatal Error: Access violation at LoadLevel"), std::string::npos) << InfoLog();
    EXPECT_NE(FaultLog().find("Signal \"SIGSEGV\""), std::string::npos) << FaultLog();
    EXPECT_EQ(InfoLog().find("state set"), std::string::npos) << InfoLog();
    EXPECT_EQ(dir.Read("Game.cnf"), ConfigBytes::Game(50, false));
}

// How often `text` occurs in a log.
size_t CountOf(const std::string& log, const std::string& text)
{
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

// The file's inode: the save replaces "Game.cnf" by a new file.
ino_t InodeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A fault thrown on a thread the engine started (the library raises SIGSEGV
// inside a call there, as a fault of the engine's own code would be thrown)
// ends the game as a fault signal sent from outside does: one "Fatal Error"
// line naming the thread's work, the signal's one line, status 0 and
// "Game.cnf" saved.
TEST_F(ProgramSignal, FaultWhileTheSoundDeviceOpensEndsTheGameBeforeTheLevelStarts)
{
    const ino_t before = InodeOf(dir.Path() + "/Game.cnf");
    auto game = Start("sound-open-fault");
    ASSERT_TRUE(game->WaitForEnd(60s)) << "frozen\n" << InfoLog();
    ASSERT_TRUE(WIFEXITED(game->WaitStatus())) << "ended by signal " << WTERMSIG(game->WaitStatus());
    EXPECT_EQ(WEXITSTATUS(game->WaitStatus()), 0);
    EXPECT_TRUE(dir.Exists("hold.mark"));
    EXPECT_EQ(CountOf(InfoLog(), "Fatal Error"), 1u) << InfoLog();
    EXPECT_NE(InfoLog().find("Fatal Error: Access violation at vosound::Prepare"), std::string::npos) << InfoLog();
    EXPECT_EQ(CountOf(FaultLog(), "Signal \"SIGSEGV\""), 1u) << FaultLog();
    // The start-up went no further: the level's script never ran.
    EXPECT_EQ(InfoLog().find("state set"), std::string::npos) << InfoLog();
    EXPECT_NE(InodeOf(dir.Path() + "/Game.cnf"), before);
    EXPECT_EQ(dir.Read("Game.cnf"), ConfigBytes::Game(50, false));
}

TEST_F(ProgramSignal, FaultInThe3dEffectsLoaderEndsTheGameWithTheStateSaved)
{
    // The first 3D sample that is not there starts the loader, which then
    // opens the folder's one effect.
    dir.Write("Sound/Effects3D/boom.wav", std::string("RIFF"));
    WriteStartLevel(dir, "invoke AddGamePropertyInt \"Score\", 1234\n"
                         "invoke SetMusicVolume 77\n"
                         "invoke AddSound \"sound/missing.wav\"\n");
    auto game = Start("open-file-fault", "boom.wav");
    ASSERT_TRUE(game->WaitForEnd(60s)) << "frozen\n" << InfoLog();
    ASSERT_TRUE(WIFEXITED(game->WaitStatus())) << "ended by signal " << WTERMSIG(game->WaitStatus());
    EXPECT_EQ(WEXITSTATUS(game->WaitStatus()), 0);
    EXPECT_TRUE(dir.Exists("hold.mark"));
    EXPECT_EQ(CountOf(InfoLog(), "Fatal Error"), 1u) << InfoLog();
    EXPECT_NE(InfoLog().find("Fatal Error: Access violation at VoSoundSystem::PreloadDirectory"), std::string::npos)
        << InfoLog();
    EXPECT_EQ(CountOf(FaultLog(), "Signal \"SIGSEGV\""), 1u) << FaultLog();
    EXPECT_EQ(dir.Read("Game.cnf"), ConfigBytes::Game(77, true));
}

// A fault thrown in a start-up step before the first level (the library
// raises SIGSEGV inside a GL or GLX call of the step, as a fault of the
// engine's own code would be thrown there) ends the game as the frame loop
// ends it, the line naming the step, never as an exception nothing caught;
// "Game.cnf" stays as the player left it. InitFrame faults before its frame
// exists: nothing is left whose deletion would end the program.
struct StartupStepFault {
    const char* name;
    const char* place;
    const char* fatalLine;
};

void PrintTo(const StartupStepFault& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramStartupStepFault : public ProgramSignal, public ::testing::WithParamInterface<StartupStepFault> {};

TEST_P(ProgramStartupStepFault, EndsTheGameAsTheFrameLoopDoes)
{
    const StartupStepFault& c = GetParam();
    auto game = Start(c.place);
    ASSERT_TRUE(game->WaitForEnd(60s)) << "frozen\n" << InfoLog();
    ASSERT_TRUE(WIFEXITED(game->WaitStatus())) << "ended by signal " << WTERMSIG(game->WaitStatus());
    EXPECT_EQ(WEXITSTATUS(game->WaitStatus()), 0);
    EXPECT_TRUE(dir.Exists("hold.mark"));
    EXPECT_NE(InfoLog().find(c.fatalLine), std::string::npos) << InfoLog();
    EXPECT_NE(FaultLog().find("Signal \"SIGSEGV\""), std::string::npos) << FaultLog();
    EXPECT_EQ(InfoLog().find("state set"), std::string::npos) << InfoLog();
    EXPECT_EQ(dir.Read("Game.cnf"), ConfigBytes::Game(50, false));
    const std::vector<uint8_t> err = dir.Read("program.err");
    EXPECT_EQ(std::string(err.begin(), err.end()).find("Unhandled"), std::string::npos)
        << std::string(err.begin(), err.end());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ProgramStartupStepFault,
    ::testing::Values(StartupStepFault{"InitFrame", "fault:glXChooseFBConfig",
                                       "Fatal Error: Access violation at InitFrame"},
                      StartupStepFault{"StartGame", "fault:glDeleteTextures",
                                       "Fatal Error: Access violation at StartGame"}),
    [](const auto& info) { return std::string(info.param.name); });


// A script that never returns, and a signal sent about a second into its
// loop: the request stops the script, the game ends as the signal asks,
// and "Game.cnf" holds the state set before the loop.
enum class LoopPlace { Timer, CalledByANative, FirstLevelMain };

struct LoopCase {
    const char* name;
    LoopPlace place;
    int signal;
    const char* fatalLine; // empty: ends as closing the window does
    const char* stoppedLine;
};

void PrintTo(const LoopCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramEndRequestInALoop : public ProgramSignal, public ::testing::WithParamInterface<LoopCase> {
protected:
    void WriteLevel(LoopPlace place)
    {
        const std::string state = "invoke AddGamePropertyInt \"Score\", 1234\n"
                                  "invoke SetMusicVolume 77\n";
        const std::string spin = "invoke UserLogTrace \"spinning\", 0, 1, 1\n"
                                 "again: jump again\n";
        switch (place) {
        case LoopPlace::Timer:
            WriteStartLevelScript(dir, ".public main\n.public tick\nmain: proc\n" + state +
                                           "invoke StartTimer 100, 0, \"tick\"\nzero.pri\nretn\n"
                                           "tick: proc\n" + spin + "zero.pri\nretn\n");
            break;
        case LoopPlace::CalledByANative:
            WriteScript(dir, "scripts/pause.amx", ".public main\nmain: proc\n" + spin + "zero.pri\nretn\n");
            WriteStartLevelScript(dir, ".public main\n.public tick\nmain: proc\n" + state +
                                           "invoke StartTimer 100, 1, \"tick\"\nzero.pri\nretn\n"
                                           "tick: proc\ninvoke Pause \"scripts/pause.amx\"\n"
                                           "invoke UserLogTrace \"after the pause\", 0, 1, 1\nzero.pri\nretn\n");
            break;
        case LoopPlace::FirstLevelMain:
            WriteStartLevel(dir, state + spin);
            break;
        }
    }
};

TEST_P(ProgramEndRequestInALoop, StopsTheScriptAndEndsTheGame)
{
    const LoopCase& c = GetParam();
    WriteLevel(c.place);
    VoProgramProcess game(VO_PROGRAM_PATH, dir.Path());
    ASSERT_TRUE(WaitFor(game, [&] { return InfoLog().find("spinning 1") != std::string::npos; })) << InfoLog();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(game.Running()) << InfoLog();
    ASSERT_EQ(kill(game.Pid(), c.signal), 0);
    ASSERT_TRUE(game.WaitForEnd(60s)) << "the loop held the end up\n" << InfoLog();
    ASSERT_TRUE(WIFEXITED(game.WaitStatus())) << "ended by signal " << WTERMSIG(game.WaitStatus());
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 0);
    EXPECT_EQ(dir.Read("Game.cnf"), ConfigBytes::Game(77, true));
    const std::string info = InfoLog();
    // The stopped script is named once; the runs around it say nothing.
    const size_t stopped = info.find(c.stoppedLine);
    EXPECT_NE(stopped, std::string::npos) << info;
    EXPECT_EQ(info.find(" stopped: ", stopped + std::strlen(c.stoppedLine)), std::string::npos) << info;
    EXPECT_EQ(info.find("after the pause"), std::string::npos) << info;
    if (*c.fatalLine)
        EXPECT_NE(info.find(c.fatalLine), std::string::npos) << info;
    else
        EXPECT_EQ(info.find("Fatal Error"), std::string::npos) << info;
    const std::string faults = FaultLog();
    const std::string signalLine = std::string("Signal \"SIG") + sigabbrev_np(c.signal) + "\"";
    const size_t signalAt = faults.find(signalLine);
    EXPECT_NE(signalAt, std::string::npos) << faults;
    EXPECT_EQ(faults.find(signalLine, signalAt + 1), std::string::npos) << faults;
}

INSTANTIATE_TEST_SUITE_P(
    Loops, ProgramEndRequestInALoop,
    ::testing::Values(
        LoopCase{"TimerSIGTERM", LoopPlace::Timer, SIGTERM, "Fatal Error: Termination request at Notify",
                 "Script scripts/start.amx: public function tick stopped: SIGTERM request (AMX error 28)"},
        LoopCase{"TimerSentSIGSEGV", LoopPlace::Timer, SIGSEGV, "Fatal Error: Access violation at Notify",
                 "Script scripts/start.amx: public function tick stopped: SIGSEGV request (AMX error 28)"},
        LoopCase{"TimerSIGINT", LoopPlace::Timer, SIGINT, "",
                 "Script scripts/start.amx: public function tick stopped: SIGINT request (AMX error 28)"},
        LoopCase{"CalledByANativeSIGTERM", LoopPlace::CalledByANative, SIGTERM,
                 "Fatal Error: Termination request at Notify",
                 "Script scripts/pause.amx: public function main stopped: SIGTERM request (AMX error 28)"},
        LoopCase{"FirstLevelMainSIGTERM", LoopPlace::FirstLevelMain, SIGTERM,
                 "Fatal Error: Termination request at Notify",
                 "Script scripts/start.amx: public function main stopped: SIGTERM request (AMX error 28)"},
        LoopCase{"FirstLevelMainSIGINT", LoopPlace::FirstLevelMain, SIGINT, "",
                 "Script scripts/start.amx: public function main stopped: SIGINT request (AMX error 28)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first level's script sets the state and listens to the level's exit;
// the listener sets the music volume to 88, says so ("leaving 1"), then
// either returns or never does. The game then ends: by a signal, by a
// second one once the listener runs, or of itself (ExitProgram). A listener
// that never returns is stopped, named once, and the end goes on: status 0
// and "Game.cnf" holding what the scripts wrote, the listener's volume too.
enum class ExitListener { Returns, Loops };
enum class GameEnd { Signal, SecondSignal, ExitProgram };

struct ExitListenerCase {
    const char* name;
    ExitListener listener;
    GameEnd end;
    int signal;
    const char* stoppedLine; // empty: no script is stopped
};

void PrintTo(const ExitListenerCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramEndWithAnExitListener : public ProgramSignal,
                                     public ::testing::WithParamInterface<ExitListenerCase> {
protected:
    void WriteLevel(const ExitListenerCase& c)
    {
        const std::string quit = c.end == GameEnd::ExitProgram ? "invoke ExitProgram\n" : "";
        const std::string tail = c.listener == ExitListener::Loops ? "again: jump again\n" : "zero.pri\nretn\n";
        WriteStartLevelScript(dir, ".public main\n.public onexit\nmain: proc\n"
                                   "invoke AddGamePropertyInt \"Score\", 1234\n"
                                   "invoke SetMusicVolume 77\n"
                                   "invoke AddCommandEvent 8, \"onexit\", 0, 0\n" +
                                       quit +
                                       "invoke UserLogTrace \"state set\", 0, 7, 1\n"
                                       "zero.pri\nretn\n"
                                       "onexit: proc\n"
                                       "invoke SetMusicVolume 88\n"
                                       "invoke UserLogTrace \"leaving\", 0, 1, 1\n" +
                                       tail);
    }
};

TEST_P(ProgramEndWithAnExitListener, RunsItAndEndsWhetherItReturnsOrNot)
{
    const ExitListenerCase& c = GetParam();
    WriteLevel(c);
    VoProgramProcess game(VO_PROGRAM_PATH, dir.Path());
    if (c.end != GameEnd::ExitProgram) {
        ASSERT_TRUE(WaitFor(game, [&] { return InfoLog().find("state set 7") != std::string::npos; })) << InfoLog();
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(game.Running()) << InfoLog();
        ASSERT_EQ(kill(game.Pid(), c.signal), 0);
    }
    if (c.end == GameEnd::SecondSignal) {
        ASSERT_TRUE(WaitFor(game, [&] { return InfoLog().find("leaving 1") != std::string::npos; })) << InfoLog();
        ASSERT_EQ(kill(game.Pid(), c.signal), 0);
    }
    ASSERT_TRUE(game.WaitForEnd(60s)) << "the listener held the end up\n" << InfoLog();
    ASSERT_TRUE(WIFEXITED(game.WaitStatus())) << "ended by signal " << WTERMSIG(game.WaitStatus());
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 0);
    EXPECT_EQ(dir.Read("Game.cnf"), ConfigBytes::Game(88, true));
    const std::string info = InfoLog();
    EXPECT_NE(info.find("leaving 1"), std::string::npos) << info;
    const size_t stopped = *c.stoppedLine ? info.find(c.stoppedLine) : 0;
    EXPECT_NE(stopped, std::string::npos) << info;
    EXPECT_EQ(info.find(" stopped: ", stopped + std::strlen(c.stoppedLine)), std::string::npos) << info;
    if (c.signal == SIGTERM)
        EXPECT_NE(info.find("Fatal Error: Termination request at Notify"), std::string::npos) << info;
    else
        EXPECT_EQ(info.find("Fatal Error"), std::string::npos) << info;
    if (c.signal != 0) {
        const std::string signalLine = std::string("Signal \"SIG") + sigabbrev_np(c.signal) + "\"";
        EXPECT_NE(FaultLog().find(signalLine), std::string::npos) << FaultLog();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ProgramEndWithAnExitListener,
    ::testing::Values(
        ExitListenerCase{"LoopingSIGTERM", ExitListener::Loops, GameEnd::Signal, SIGTERM,
                         "Script scripts/start.amx: public function onexit stopped: SIGTERM request (AMX error 28)"},
        ExitListenerCase{"LoopingSIGINT", ExitListener::Loops, GameEnd::Signal, SIGINT,
                         "Script scripts/start.amx: public function onexit stopped: SIGINT request (AMX error 28)"},
        ExitListenerCase{"LoopingSecondSIGTERM", ExitListener::Loops, GameEnd::SecondSignal, SIGTERM,
                         "Script scripts/start.amx: public function onexit stopped: SIGTERM request (AMX error 28)"},
        ExitListenerCase{"LoopingExitProgram", ExitListener::Loops, GameEnd::ExitProgram, 0,
                         "Script scripts/start.amx: public function onexit stopped: end request (AMX error 28)"},
        ExitListenerCase{"ReturningSIGTERM", ExitListener::Returns, GameEnd::Signal, SIGTERM, ""},
        ExitListenerCase{"ReturningSIGINT", ExitListener::Returns, GameEnd::Signal, SIGINT, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
