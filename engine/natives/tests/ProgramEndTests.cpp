// The real program runs a first level whose script sets the music volume
// and ends the program: the game shuts down as usual, writing "Game.cnf".
#include "PawnAsm.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/wfstream.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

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

TEST(ProgramEnd, LevelScriptEndsTheProgramThroughTheNormalShutdown)
{
    VoScopedWorkDir dir;
    dir.Write("GameEngine.cnf", std::string("AppTitle=Quit Game\nSizeX=320\nSizeY=240\n"));
    const pawnasm::Result script = pawnasm::Assemble(".public main\n"
                                                     "main: proc\n"
                                                     "invoke SetMusicVolume 77\n"
                                                     "invoke ExitProgram\n"
                                                     "zero.pri\nretn\n");
    ASSERT_TRUE(script.Ok()) << script.Error;
    dir.Write("scripts/quit.amx", script.Image);

    VoGame& game = *wxGetApp().Game;
    VoLevel& level = *game.Level;
    const wxString scriptFile = level.ScriptFile, firstLevel = game.FirstLevel;
    level.ScriptFile = wxS("scripts/quit.amx");
    VoWriter levelFile;
    level.WriteLevel(levelFile);
    level.ScriptFile = scriptFile;
    dir.Write("levels/start.lvl", Deflate(levelFile.Bytes()));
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

} // namespace
