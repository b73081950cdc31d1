// A frame drawn to a window that another program destroyed a moment
// before, ahead of any dispatch that could tell the game: the software GL
// driver asks the window's size, the request fails, and the draw must get
// an empty size, not whatever the stack held. Such a size would have the
// driver clear a huge buffer (the game stalls) or draw past the end of its
// buffer (the game crashes), so the draws run in a process of their own,
// which this test waits for within a bound.
#include "SceneTestSupport.h"

#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "shell/VoApp.h"
#include "shell/VoFault.h"
#include "shell/VoFrameWindow.h"
#include "shell/VoRenderWindow.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* DrawsVariable = "VO_TEST_LOST_WINDOW_DRAWS";
constexpr int Rounds = 40;
// A bound that only a stall reaches: the rounds take a few seconds, tens
// on a busy machine (and under the sanitizers more again).
#if defined(VO_SANITIZER_BUILD)
constexpr std::chrono::seconds DrawsBound{300};
#else
constexpr std::chrono::seconds DrawsBound{90};
#endif

// Fills a stretch of the stack below the caller with a size no window has,
// so that a size the draw reads there without having written it is that
// one: as a width and a height, 0x7fff7fff makes a buffer whose size in
// bytes overflows 32 bits, so the driver makes a small one and draws far
// past its end.
[[gnu::noinline]] void PoisonStack()
{
    [[maybe_unused]] volatile uint32_t area[32768];
    for (uint32_t i = 0; i < 32768; ++i)
        area[i] = 0x7fff7fffu;
}

// Reads the display's words until the frame knows its window is gone.
bool LossRead(VoApp& app)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!app.Frame || app.Frame->WindowGone())
            return true;
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// One round: a game frame with a few images drawn once, its canvas's or
// frame's window destroyed by another connection, then at once, with no
// dispatch between, another frame drawn as the game draws it.
void DrawAfterTheDestroy(::Display* other, bool wholeFrame)
{
    VoApp& app = wxGetApp();
    const uint8_t inExit = app.Game->Level->InExit;
    {
        VoSceneFrame frame;
        for (int i = 0; i < 6; ++i)
            frame.Place(10 + 20 * i, 20 + 10 * i, i % 3, frame.Solid(32, 32, {uint8_t(40 * i), 80, 200, 255}));
        TheSectorServer.Rebuild(false);
        app.RenderFrame();
        const Window canvas = app.Canvas->GetXWindow();
        const Window target = wholeFrame ? VoTopLevelWindow(other, canvas) : canvas;
        ASSERT_NE(target, 0u);
        XDestroyWindow(other, target);
        XSync(other, False);
        PoisonStack();
        app.RenderFrame();
        EXPECT_TRUE(LossRead(app)) << "the window's loss was never read";
    }
    app.Game->Level->InExit = inExit;
    VoForgetRequests();
}

struct RunEnd {
    bool ended = false;
    int status = 0;
    std::string output;
};

// Runs the current test again in a process of its own, with `variable` set
// and its output kept; kills it when it is still running after `bound`.
RunEnd RunAlone(const char* variable, std::chrono::seconds bound)
{
    VoScopedWorkDir dir;
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + tests.current_test_suite()->name() + "." +
                         tests.current_test_info()->name();
    const std::string outputPath = dir.Path() + "/output.txt";
    // All made before the fork: the child only opens its output and runs.
    std::vector<std::string> env = {std::string(variable) + "=1"};
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {self.data(), filter.data(), nullptr};
    RunEnd run;
    const pid_t pid = fork();
    if (pid == 0) {
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (output < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0)
            _exit(126);
        execve(self.c_str(), argv, envp.data());
        _exit(127);
    }
    if (pid < 0)
        return run;
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!run.ended && std::chrono::steady_clock::now() < until) {
        run.ended = waitpid(pid, &run.status, WNOHANG) == pid;
        if (!run.ended)
            std::this_thread::sleep_for(20ms);
    }
    if (!run.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    const std::vector<uint8_t> bytes = dir.Read("output.txt");
    run.output.assign(bytes.begin(), bytes.end());
    return run;
}

}  // namespace

// Rounds of a frame drawn right after its canvas's or its frame's window
// was destroyed: no round crashes or stalls, and each time the game reads
// the loss of its window at the next dispatch.
TEST(DrawToALostWindow, DrawsNothingAndTheLossIsRead)
{
    if (std::getenv(DrawsVariable)) {
        ::Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        for (int round = 0; round < Rounds && !HasFailure(); ++round) {
            const bool wholeFrame = round % 2 != 0;
            const std::string what = std::string("round ") + std::to_string(round) +
                                     (wholeFrame ? ": the frame's window destroyed" : ": the canvas's window destroyed");
            std::fprintf(stderr, "%s\n", what.c_str());
            SCOPED_TRACE(what);
            DrawAfterTheDestroy(other, wholeFrame);
        }
        XCloseDisplay(other);
        return;
    }
    const RunEnd run = RunAlone(DrawsVariable, DrawsBound);
    ASSERT_TRUE(run.ended) << "the draws stalled: still running after " << DrawsBound.count() << " s\n"
                           << run.output;
    ASSERT_FALSE(WIFSIGNALED(run.status)) << "the draws ended by signal " << WTERMSIG(run.status) << "\n"
                                          << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
}
