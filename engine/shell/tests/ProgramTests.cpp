// The real program under the virtual display: it opens its frame, ends
// cleanly on SIGTERM and refuses a second instance.
#include "AppShellTestSupport.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// One run of the program in the test's folder, which is also its home
// folder (where the single-instance lock lives).
class ProgramProcess {
public:
    explicit ProgramProcess(const std::string& folder)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("HOME=", 0) != 0)
                env.push_back(*e);
        env.push_back("HOME=" + folder);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = VO_PROGRAM_PATH;
        char* argv[] = {program.data(), nullptr};

        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(folder.c_str()) != 0)
                _exit(126);
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
    }
    ~ProgramProcess()
    {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t Pid() const { return m_pid; }

    // Waits up to `limit` for the process to end; true when it did.
    bool WaitForEnd(std::chrono::milliseconds limit)
    {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!m_ended && std::chrono::steady_clock::now() < until) {
            if (waitpid(m_pid, &m_status, WNOHANG) == m_pid)
                m_ended = true;
            else
                std::this_thread::sleep_for(20ms);
        }
        return m_ended;
    }
    bool Running()
    {
        if (!m_ended && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_ended = true;
        return !m_ended;
    }
    int WaitStatus() const { return m_status; }

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
};

std::string ReadLog(const VoScopedWorkDir& dir, const std::string& name)
{
    return ReadEngineLog(dir.Read(name));
}

bool WaitForLogLine(const VoScopedWorkDir& dir, const std::string& name, const std::string& text,
                    std::chrono::milliseconds limit)
{
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (ReadLog(dir, name).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The mapped top-level windows of a process on the display, by title.
class DisplayWindows {
public:
    DisplayWindows() : m_display(XOpenDisplay(nullptr)) {}
    ~DisplayWindows()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    std::vector<std::pair<Window, std::string>> WindowsOf(pid_t pid)
    {
        std::vector<std::pair<Window, std::string>> found;
        if (!m_display)
            return found;
        Collect(DefaultRootWindow(m_display), pid, found);
        return found;
    }

    std::pair<int, int> ScreenSize() const
    {
        if (!m_display)
            return {0, 0};
        return {DisplayWidth(m_display, DefaultScreen(m_display)),
                DisplayHeight(m_display, DefaultScreen(m_display))};
    }

    // Asks a window to close, as a window manager's close button does.
    void RequestClose(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XFlush(m_display);
    }

private:
    void Collect(Window window, pid_t pid, std::vector<std::pair<Window, std::string>>& found)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
            return;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (WindowPid(children[i]) == pid && XGetWindowAttributes(m_display, children[i], &attributes) &&
                attributes.map_state == IsViewable) {
                char* name = nullptr;
                XFetchName(m_display, children[i], &name);
                found.emplace_back(children[i], name ? name : "");
                if (name)
                    XFree(name);
            }
        }
        if (children)
            XFree(children);
    }

    pid_t WindowPid(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        pid_t pid = 0;
        if (XGetWindowProperty(m_display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data && items == 1)
            pid = pid_t(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return pid;
    }

    ::Display* m_display;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.Write("GameEngine.cnf", "LogInRelease=3\nAppTitle=Proc Game\nSizeX=320\nSizeY=240\n");
    }

    bool WaitForWindow(DisplayWindows& display, pid_t pid, const std::string& title)
    {
        auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& [window, name] : display.WindowsOf(pid))
                if (name == title)
                    return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    VoScopedWorkDir dir;
    const std::string infoLog = "Proc Game.info_log.txt";
    const std::string faultLog = "Proc Game.assert_log.txt";
    // The lock is named after the program, not after the game title.
    const std::string lockFile = "voengine";
};

TEST_F(Program, OpensItsFrameAndEndsCleanlyOnSigterm)
{
    ProgramProcess game(dir.Path());
    ASSERT_TRUE(WaitForLogLine(dir, infoLog, "App Init End", 20s)) << ReadLog(dir, infoLog);
    DisplayWindows display;
    ASSERT_TRUE(WaitForWindow(display, game.Pid(), "Proc Game"));
    EXPECT_TRUE(LogHasInOrder(ReadLog(dir, infoLog),
                              {"InitFrame", "Init3DEngine", "InitGameEngine", "InitGameEngine Ok.",
                               "StartGame", "InitGameEngine end.", "App Init End"}))
        << ReadLog(dir, infoLog);
    EXPECT_TRUE(dir.Exists(lockFile));

    ASSERT_EQ(kill(game.Pid(), SIGTERM), 0);
    ASSERT_TRUE(game.WaitForEnd(20s));
    EXPECT_TRUE(WIFEXITED(game.WaitStatus())) << game.WaitStatus();
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 0);
    EXPECT_NE(ReadLog(dir, infoLog).find("Fatal Error: Termination request at"), std::string::npos)
        << ReadLog(dir, infoLog);
    EXPECT_NE(ReadLog(dir, faultLog).find("\"SIGTERM\""), std::string::npos) << ReadLog(dir, faultLog);
    // The instance lock was released.
    EXPECT_FALSE(dir.Exists(lockFile));
}

TEST_F(Program, ClosingTheWindowEndsTheProgram)
{
    // Full screen at the display's own size: the depth is accepted, so no
    // message box stops the start.
    DisplayWindows display;
    const auto [width, height] = display.ScreenSize();
    dir.Write("GameEngine.cnf", "AppTitle=Proc Game\nFullScreen=1\nSizeX=" + std::to_string(width) +
                                    "\nSizeY=" + std::to_string(height) + "\n");
    ProgramProcess game(dir.Path());
    ASSERT_TRUE(WaitForWindow(display, game.Pid(), "Proc Game"));
    for (const auto& [window, name] : display.WindowsOf(game.Pid()))
        if (name == "Proc Game")
            display.RequestClose(window);
    ASSERT_TRUE(game.WaitForEnd(20s));
    EXPECT_TRUE(WIFEXITED(game.WaitStatus()));
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 0);
    EXPECT_FALSE(dir.Exists(lockFile));
    // The fault log was created and closed; nothing went wrong.
    EXPECT_EQ(ReadLog(dir, faultLog).find("Signal"), std::string::npos);
}

TEST_F(Program, SecondInstanceIsRefusedAndLeavesTheFirstAlone)
{
    ProgramProcess first(dir.Path());
    ASSERT_TRUE(WaitForLogLine(dir, infoLog, "App Init End", 20s)) << ReadLog(dir, infoLog);
    const std::string firstLog = ReadLog(dir, infoLog);
    const std::vector<uint8_t> lock = dir.Read(lockFile);

    ProgramProcess second(dir.Path());
    // The refusal is reported in a box of the toolkit; closing it ends the
    // second program.
    DisplayWindows display;
    std::vector<std::pair<Window, std::string>> boxes;
    for (int tries = 0; tries < 400 && boxes.empty() && second.Running(); ++tries) {
        std::this_thread::sleep_for(50ms);
        boxes = display.WindowsOf(second.Pid());
    }
    ASSERT_FALSE(boxes.empty());
    for (const auto& [window, name] : boxes) {
        EXPECT_NE(name, "Proc Game");
        display.RequestClose(window);
    }
    ASSERT_TRUE(second.WaitForEnd(20s));
    EXPECT_TRUE(WIFEXITED(second.WaitStatus()));
    EXPECT_NE(WEXITSTATUS(second.WaitStatus()), 0);

    // The first instance runs on untouched.
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(dir.Read(lockFile), lock);
    EXPECT_EQ(ReadLog(dir, infoLog), firstLog);
    ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
    ASSERT_TRUE(first.WaitForEnd(20s));
    EXPECT_EQ(WEXITSTATUS(first.WaitStatus()), 0);
}

}  // namespace
