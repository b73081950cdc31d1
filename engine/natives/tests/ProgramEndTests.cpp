// The real program runs a first level whose script sets the music volume
// and ends the program: the game shuts down as usual, writing "Game.cnf".
// When its display goes away in play, it writes the state its scripts set,
// says which display it lost and ends with status 1.
#include "PawnAsm.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoStrings.h"
#include "testing/VoTestProcess.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/wfstream.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Writes "levels/start.lvl", a level whose script's "main" is `source`.
void WriteStartLevel(const VoScopedWorkDir& dir, const std::string& source)
{
    const pawnasm::Result script = pawnasm::Assemble(".public main\nmain: proc\n" + source + "zero.pri\nretn\n");
    ASSERT_TRUE(script.Ok()) << script.Error;
    dir.Write("scripts/start.amx", script.Image);

    VoLevel& level = *wxGetApp().Game->Level;
    const wxString scriptFile = level.ScriptFile;
    level.ScriptFile = wxS("scripts/start.amx");
    VoWriter levelFile;
    level.WriteLevel(levelFile);
    level.ScriptFile = scriptFile;
    dir.Write("levels/start.lvl", Deflate(levelFile.Bytes()));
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

} // namespace
