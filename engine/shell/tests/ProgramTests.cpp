// The real program under the virtual display: it opens its frame, ends
// cleanly on SIGTERM, SIGINT and SIGHUP (also while a box waits), refuses a
// second instance, says which display it cannot open (also one that never
// answers, or goes away), that its window was destroyed and why its first
// level cannot be loaded, and keeps the toolkit's own messages in its fault
// log.
#include "AppShellTestSupport.h"
#include "testing/VoTestProcess.h"
#include "shell/VoBinary.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>
#include <wx/zstream.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The most one step of the program may take (its start to a line of its
// log or a window, its end after a request): a start takes seconds on a
// machine loaded beyond its cores, and the bound only stops a program that
// hangs.
constexpr auto StepLimit = 60s;

using EnvChanges = VoEnvChanges;

// One run of the program in the test's folder (see VoProgramProcess).
class ProgramProcess : public VoProgramProcess {
public:
    explicit ProgramProcess(const std::string& folder, const EnvChanges& changes = {},
                            const std::string& errorFile = "program.err")
        : VoProgramProcess(VO_PROGRAM_PATH, folder, changes, errorFile)
    {
    }
};

std::string ReadLog(const VoScopedWorkDir& dir, const std::string& name)
{
    return ReadEngineLog(dir.Read(name));
}

std::string ReadText(const VoScopedWorkDir& dir, const std::string& name)
{
    const std::vector<uint8_t> bytes = dir.Read(name);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string SignalName(int signal)
{
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    }
    return "?";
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

// Asks `done` every 50 ms until it answers true, for `limit` at most.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

using DisplayWindows = VoDisplayWindows;

using PrivateXServer = VoPrivateXServer;

// The local socket of an X display ":<number>", as clients look for it
// first (in the abstract namespace).
sockaddr_un XSocketAddress(int number, socklen_t& length)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    std::copy(name.begin(), name.end(), address.sun_path + 1);
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

// A listening socket for a display ":<number>" no server uses; -1 when
// none of the numbers tried was free.
int ListenAsDisplay(std::string& display)
{
    for (int number = 4000 + int(getpid() % 1000); number < 6000; ++number) {
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        const sockaddr_un address = XSocketAddress(number, length);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(listener, 4) == 0) {
            display = ":" + std::to_string(number);
            return listener;
        }
        close(listener);
    }
    return -1;
}

// Where a display takes itself away from its clients: in the traffic from
// the server to its `client`-th client (the program's own first look at the
// display is the first, the toolkit's connection the second), `offset`
// bytes into the reply to that client's `occurrence`-th request for the
// extension `extension` (QueryExtension) or, given `minor`, to its
// `occurrence`-th request of that extension with that minor opcode; with no
// extension named, `offset` bytes into that traffic (the answer to the
// set-up first).
struct DisplayCut {
    int client = 2;
    std::string extension;
    int occurrence = 1;
    size_t offset = 0;
    std::optional<int> minor;
};

uint32_t Field(const std::string& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[at + i]);
    return value;
}

size_t Padded(size_t length)
{
    return (length + 3) & ~size_t(3);
}

// One client's connection through the relay. For the client the cut is
// in, what the cut needs of its traffic (X11 protocol, little-endian): the
// sequence number of the request whose reply it waits for, then where that
// reply starts.
struct RelayedClient {
    int number = 0;
    int client = -1;
    int upstream = -1;
    size_t fromServer = 0;
    std::optional<size_t> cutAt;
    // The client's requests: the set-up (12 bytes, then the authorisation's
    // name and data), then each request with its length in words (0: the
    // length follows in the next word).
    std::string requests;
    size_t nextRequest = 0;
    uint32_t sequence = 0;
    int found = 0;
    std::optional<uint32_t> awaited;
    // With a minor opcode: the look-up of the extension, then its major
    // opcode (byte 9 of that reply).
    std::optional<uint32_t> lookUp;
    std::optional<int> major;
    // The server's traffic: the answer to the set-up (8 bytes and its
    // length in words), then errors, replies and events of 32 bytes, a
    // reply or generic event (type 35) with its added length in words.
    std::string replies;
    size_t nextReply = 0;

    void ReadRequests(const DisplayCut& cut)
    {
        if (nextRequest == 0 && requests.size() >= 12)
            nextRequest = 12 + Padded(Field(requests, 6, 2)) + Padded(Field(requests, 8, 2));
        while (!awaited && nextRequest > 0 && nextRequest + 8 <= requests.size()) {
            size_t words = Field(requests, nextRequest + 2, 2);
            if (words == 0)
                words = Field(requests, nextRequest + 4, 4);
            const bool query = uint8_t(requests[nextRequest]) == 98;
            const size_t nameLength = Field(requests, nextRequest + 4, 2);
            if (query && nextRequest + 8 + nameLength > requests.size())
                return;
            ++sequence;
            const bool named = query && requests.compare(nextRequest + 8, nameLength, cut.extension) == 0;
            if (named && cut.minor && !lookUp)
                lookUp = sequence;
            const bool counted = cut.minor ? major && uint8_t(requests[nextRequest]) == *major &&
                                                 uint8_t(requests[nextRequest + 1]) == *cut.minor
                                           : named;
            if (counted && ++found == cut.occurrence)
                awaited = sequence;
            nextRequest += words * 4;
        }
    }

    void ReadReplies(const DisplayCut& cut)
    {
        if (nextReply == 0 && replies.size() >= 8)
            nextReply = 8 + 4 * size_t(Field(replies, 6, 2));
        while (nextReply > 0 && nextReply + 8 <= replies.size()) {
            const int type = uint8_t(replies[nextReply]) & 0x7F;
            const uint32_t replyTo = Field(replies, nextReply + 2, 2);
            if (type == 1 && awaited && replyTo == (*awaited & 0xFFFF)) {
                cutAt = nextReply + cut.offset;
                return;
            }
            if (type == 1 && lookUp && !major && replyTo == (*lookUp & 0xFFFF)) {
                if (nextReply + 10 > replies.size())
                    return;
                major = uint8_t(replies[nextReply + 9]);
            }
            nextReply += 32 + (type == 1 || type == 35 ? 4 * size_t(Field(replies, nextReply + 4, 4)) : 0);
        }
    }
};

// A display of the test's own in front of a private X server: it passes its
// clients' traffic on and can take itself away from them, closing every
// connection and taking no more, as a server does that ends: at a cut, when
// asked, or (with `onlyClient`) for every client after the first, as a
// server does that goes away between two connections.
class RelayDisplay {
public:
    explicit RelayDisplay(std::optional<DisplayCut> cut = std::nullopt, bool onlyClient = false)
        : m_server(false), m_cut(std::move(cut)), m_onlyClient(onlyClient)
    {
        if (m_server.Display().empty())
            return;
        m_listener = ListenAsDisplay(m_display);
        if (m_listener >= 0 && pipe(m_control) == 0)
            m_thread = std::thread([this] { Serve(); });
    }
    ~RelayDisplay()
    {
        if (m_thread.joinable()) {
            (void)!write(m_control[1], "x", 1);
            m_thread.join();
        }
        for (int fd : {m_listener, m_control[0], m_control[1]})
            if (fd >= 0)
                close(fd);
    }
    const std::string& Display() const { return m_display; }
    int Clients() const { return m_clients.load(); }
    bool TakenAway() const { return m_takenAway.load(); }
    // Takes the display away now.
    void TakeAway() { (void)!write(m_control[1], "c", 1); }

private:
    void Serve()
    {
        std::vector<RelayedClient> clients;
        for (;;) {
            std::vector<pollfd> fds = {{m_control[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const RelayedClient& c : clients)
                fds.insert(fds.end(), {{c.client, POLLIN, 0}, {c.upstream, POLLIN, 0}});
            if (poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents) {
                char order = 0;
                if (read(m_control[0], &order, 1) != 1 || order == 'x')
                    break;
                Leave(clients);
                continue;
            }
            if (fds[1].revents & POLLIN)
                Accept(clients);
            for (size_t i = 0; i < clients.size() && i * 2 + 3 < fds.size(); ++i) {
                if (fds[i * 2 + 2].revents && !Pass(clients, i, true))
                    break;
                if (fds[i * 2 + 3].revents && !Pass(clients, i, false))
                    break;
            }
        }
        CloseAll(clients);
    }

    void Accept(std::vector<RelayedClient>& clients)
    {
        const int accepted = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0)
            return;
        if ((++m_clients > 1 && m_onlyClient) || m_takenAway) {
            close(accepted);
            return;
        }
        RelayedClient c;
        c.number = m_clients;
        c.client = accepted;
        c.upstream = ConnectUpstream();
        if (m_cut && m_cut->client == m_clients && m_cut->extension.empty())
            c.cutAt = m_cut->offset;
        clients.push_back(std::move(c));
    }

    // Passes what client i (or its server) sent on; false when the relay
    // closed connections meanwhile.
    bool Pass(std::vector<RelayedClient>& clients, size_t i, bool fromClient)
    {
        RelayedClient& c = clients[i];
        const bool cutHere = m_cut && m_cut->client == c.number;
        char buffer[65536];
        const ssize_t got = read(fromClient ? c.client : c.upstream, buffer, sizeof buffer);
        if (got <= 0) {
            close(c.client);
            close(c.upstream);
            clients.erase(clients.begin() + long(i));
            return false;
        }
        size_t passed = size_t(got);
        if (cutHere && fromClient && !m_cut->extension.empty() && !c.awaited) {
            c.requests.append(buffer, passed);
            c.ReadRequests(*m_cut);
        } else if (cutHere && !fromClient) {
            if (!c.cutAt) {
                c.replies.append(buffer, passed);
                c.ReadReplies(*m_cut);
            }
            if (c.cutAt && c.fromServer + passed >= *c.cutAt)
                passed = *c.cutAt - c.fromServer;
            c.fromServer += passed;
        }
        (void)!write(fromClient ? c.upstream : c.client, buffer, passed);
        if (passed < size_t(got) || (cutHere && c.cutAt && c.fromServer >= *c.cutAt)) {
            Leave(clients);
            return false;
        }
        return true;
    }

    void CloseAll(std::vector<RelayedClient>& clients)
    {
        for (const RelayedClient& c : clients) {
            close(c.client);
            close(c.upstream);
        }
        clients.clear();
    }

    // The display goes: none taken any more, then every connection closed.
    // The flag is up before a client can see its connection end: a test
    // that asks once the program has ended finds it set.
    void Leave(std::vector<RelayedClient>& clients)
    {
        m_takenAway = true;
        CloseAll(clients);
    }

    int ConnectUpstream()
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        const sockaddr_un address = XSocketAddress(std::stoi(m_server.Display().substr(1)), length);
        connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
        return fd;
    }

    PrivateXServer m_server;
    std::optional<DisplayCut> m_cut;
    bool m_onlyClient;
    std::string m_display;
    int m_listener = -1;
    int m_control[2] = {-1, -1};
    std::atomic<int> m_clients{0};
    std::atomic<bool> m_takenAway{false};
    std::thread m_thread;
};

// The player's state: version 25, a first level, then the file ends (which
// reads).
std::vector<uint8_t> PlayerState(const std::string& firstLevel = "saved.lvl")
{
    std::vector<uint8_t> state = {25, 0, 0, 0, uint8_t(firstLevel.size()), 0, 0, 0};
    for (char c : firstLevel)
        state.insert(state.end(), {uint8_t(c), 0});
    return state;
}

// What the game says when the first level that "Game.cnf" names is not
// there to load (the fixtures above name one without a level file).
const std::string NoFirstLevel = "The first level cannot be loaded: ";

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.Write("GameEngine.cnf", "LogInRelease=3\nAppTitle=Proc Game\nSizeX=320\nSizeY=240\n");
    }

    bool WaitForWindow(DisplayWindows& display, pid_t pid, const std::string& title)
    {
        auto until = std::chrono::steady_clock::now() + StepLimit;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& [window, name] : display.WindowsOf(pid))
                if (name == title)
                    return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Runs the program with `env` (a home folder where the instance lock
    // cannot be inspected): the toolkit's error reaches the fault log and
    // stderr, and no box shows.
    void ExpectLockErrorInTheFaultLogAndNoBox(const EnvChanges& env)
    {
        ProgramProcess game(dir.Path(), env);
        ASSERT_TRUE(WaitForLogLine(dir, infoLog, "App Init End", StepLimit)) << ReadLog(dir, infoLog);
        DisplayWindows display;
        ASSERT_TRUE(WaitForWindow(display, game.Pid(), "Proc Game"));
        ASSERT_TRUE(WaitForLogLine(dir, faultLog, "lock file", StepLimit)) << ReadLog(dir, faultLog);
        EXPECT_TRUE(std::regex_search(ReadLog(dir, faultLog),
                                      std::regex("\\d\\d:\\d\\d:\\d\\d:\\d+ Error \"[^\"]*lock file[^\"]*home-file[^\"]*"
                                                 "\\(error \\d+: [^)]+\\)\"\r\n")))
            << ReadLog(dir, faultLog);
        EXPECT_NE(ReadText(dir, "program.err").find("lock file"), std::string::npos) << ReadText(dir, "program.err");
        // No other window than the game's appears meanwhile.
        std::this_thread::sleep_for(1500ms);
        for (const auto& [window, name] : display.WindowsOf(game.Pid()))
            EXPECT_EQ(name, "Proc Game");
        ASSERT_EQ(kill(game.Pid(), SIGTERM), 0);
        ASSERT_TRUE(game.WaitForEnd(StepLimit));
        EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 0);
    }

    // Exactly one line on stderr, and it names the display. (A start that
    // got as far as the first level, which the fixtures' "Game.cnf" names
    // without its file, says that as well.)
    void ExpectOneLineNaming(const std::string& display)
    {
        std::vector<std::string> lines = Lines(ReadText(dir, "program.err"));
        std::erase_if(lines, [](const std::string& line) { return line.starts_with(NoFirstLevel); });
        ASSERT_EQ(lines.size(), 1u) << ReadText(dir, "program.err");
        EXPECT_NE(lines[0].find("\"" + display + "\""), std::string::npos) << lines[0];
    }

    // Plays the game folder at the default log threshold until a line of
    // standard error matches `pattern`, then closes the window.
    void ExpectSaidThenEndsAsEver(const std::regex& pattern, const std::string& savedLevel);

    VoScopedWorkDir dir;
    const std::string infoLog = "Proc Game.info_log.txt";
    const std::string faultLog = "Proc Game.assert_log.txt";
    // The lock is named after the program, not after the game title.
    const std::string lockFile = "voengine";
};

TEST_F(Program, OpensItsFrameAndEndsCleanlyOnSigterm)
{
    ProgramProcess game(dir.Path());
    ASSERT_TRUE(WaitForLogLine(dir, infoLog, "App Init End", StepLimit)) << ReadLog(dir, infoLog);
    DisplayWindows display;
    ASSERT_TRUE(WaitForWindow(display, game.Pid(), "Proc Game"));
    EXPECT_TRUE(LogHasInOrder(ReadLog(dir, infoLog),
                              {"InitFrame", "Init3DEngine", "InitGameEngine", "InitGameEngine Ok.",
                               "StartGame", "InitGameEngine end.", "App Init End"}))
        << ReadLog(dir, infoLog);
    EXPECT_TRUE(dir.Exists(lockFile));
    // Source files are named from the project's root, whatever folder the
    // build ran in.
    const std::string log = ReadLog(dir, infoLog);
    EXPECT_TRUE(std::regex_search(log, std::regex("\\d\\d:\\d\\d:\\d\\d:\\d+ engine/shell/VoAppStartup\\.cpp "
                                                  "\\(\\d+\\): \"InitFrame\"\r\n")))
        << log;
    EXPECT_EQ(log.find("../"), std::string::npos) << log;
    // The sound device is open once the game's second tick has run.
    ASSERT_TRUE(WaitForLogLine(dir, infoLog, "StartingLevel", StepLimit)) << ReadLog(dir, infoLog);

    ASSERT_EQ(kill(game.Pid(), SIGTERM), 0);
    ASSERT_TRUE(game.WaitForEnd(StepLimit));
    EXPECT_TRUE(WIFEXITED(game.WaitStatus())) << game.WaitStatus();
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 0);
    EXPECT_NE(ReadLog(dir, infoLog).find("Fatal Error: Termination request at"), std::string::npos)
        << ReadLog(dir, infoLog);
    EXPECT_NE(ReadLog(dir, faultLog).find("\"SIGTERM\""), std::string::npos) << ReadLog(dir, faultLog);
    // The instance lock was released, and the sound device was closed.
    EXPECT_FALSE(dir.Exists(lockFile));
    EXPECT_EQ(ReadText(dir, "program.err").find("not closed"), std::string::npos)
        << ReadText(dir, "program.err");
}

// A box on screen, in start-up (full screen refused under the virtual
// display) or from the running program (no sound device), does not keep
// the program from ending on SIGTERM, SIGINT or SIGHUP: the box ends as if
// cancelled and the program shuts down as on a close of its window.
struct BoxCase {
    const char* name;
    int signal;
    const char* settings;
    EnvChanges env;
};

class ProgramUnderABox : public Program, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(ProgramUnderABox, EndsOnTheSignalAsOnACloseOfItsWindow)
{
    const BoxCase& c = GetParam();
    dir.Write("GameEngine.cnf", std::string("LogInRelease=3\nAppTitle=Proc Game\n") + c.settings);
    ProgramProcess game(dir.Path(), c.env);
    DisplayWindows display;
    ASSERT_TRUE(WaitForWindow(display, game.Pid(), "Message")) << ReadLog(dir, infoLog);
    ASSERT_EQ(kill(game.Pid(), c.signal), 0);
    ASSERT_TRUE(game.WaitForEnd(StepLimit)) << "still waiting on its box";
    EXPECT_TRUE(WIFEXITED(game.WaitStatus())) << game.WaitStatus();
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 0);
    EXPECT_NE(ReadLog(dir, faultLog).find("Signal \"" + SignalName(c.signal) + "\""), std::string::npos)
        << ReadLog(dir, faultLog);
    // The usual shutdown: "Game.cnf" written, the lock released.
    EXPECT_TRUE(dir.Exists("Game.cnf"));
    EXPECT_FALSE(dir.Exists(lockFile));
}

constexpr const char* kRefusedFullScreen = "FullScreen=1\nSizeX=320\nSizeY=240\n";

INSTANTIATE_TEST_SUITE_P(
    Signals, ProgramUnderABox,
    ::testing::Values(BoxCase{"StartupBoxSigterm", SIGTERM, kRefusedFullScreen, {}},
                      BoxCase{"StartupBoxSigint", SIGINT, kRefusedFullScreen, {}},
                      BoxCase{"StartupBoxSighup", SIGHUP, kRefusedFullScreen, {}},
                      BoxCase{"SoundBoxSigterm", SIGTERM, "SizeX=320\nSizeY=240\n", {{"ALSOFT_DRIVERS", "none"}}},
                      BoxCase{"SoundBoxSigint", SIGINT, "SizeX=320\nSizeY=240\n", {{"ALSOFT_DRIVERS", "none"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The window's close, as a window manager's close button sends it, while
// the sound engine's box is on screen: the box holds the input, and the
// toolkit passes the close over; the player asked for the end all the
// same. The box ends as if cancelled, no level starts, and the program
// shuts down as on any close of its window.
TEST_F(Program, ClosedUnderABoxEndsAsOnACloseOfItsWindow)
{
    ProgramProcess game(dir.Path(), {{"ALSOFT_DRIVERS", "none"}});
    DisplayWindows display;
    ASSERT_TRUE(WaitForWindow(display, game.Pid(), "Message")) << ReadLog(dir, infoLog);
    const std::optional<Window> frame = display.WindowTitled(game.Pid(), "Proc Game");
    ASSERT_TRUE(frame) << "the game's window is not on the display";
    display.RequestClose(*frame);
    ASSERT_TRUE(game.WaitForEnd(StepLimit)) << "the close was lost under the box";
    EXPECT_TRUE(WIFEXITED(game.WaitStatus())) << game.WaitStatus();
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 0);
    const std::string log = ReadLog(dir, infoLog);
    EXPECT_EQ(log.find("StartingLevel"), std::string::npos) << log;
    EXPECT_EQ(ReadLog(dir, faultLog).find("Signal"), std::string::npos) << ReadLog(dir, faultLog);
    EXPECT_TRUE(dir.Exists("Game.cnf"));
    EXPECT_FALSE(dir.Exists(lockFile));
}

// The game's window destroyed by another program (XDestroyWindow, as some
// desktop tools "close" a window): no close request, and no window to draw
// to any more. The frame destroyed alone, together with a close (the close
// begins the game's end, and the destroy meets it there), or only the
// canvas's own window inside it; in play, and under the sound engine's box
// (which ends as if cancelled): the game ends as on a close of its window,
// with one line on stderr that says why, and the status of a lost display.
enum class Loss { Frame, FrameWithAClose, Canvas };

struct DestroyCase {
    const char* name;
    Loss loss;
    EnvChanges env;
    // The log line, or the window, that the destroy waits for.
    const char* logLine;
    const char* window;
};

void PrintTo(const DestroyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramWhoseWindowIsDestroyed : public Program, public ::testing::WithParamInterface<DestroyCase> {};

TEST_P(ProgramWhoseWindowIsDestroyed, EndsAsOnACloseWithOneLineAndStatusOne)
{
    const DestroyCase& c = GetParam();
    ProgramProcess game(dir.Path(), c.env);
    DisplayWindows display;
    ASSERT_TRUE(WaitForWindow(display, game.Pid(), c.window)) << ReadLog(dir, infoLog);
    if (c.logLine)
        ASSERT_TRUE(WaitForLogLine(dir, infoLog, c.logLine, StepLimit)) << ReadLog(dir, infoLog);
    const std::optional<Window> frame = display.WindowTitled(game.Pid(), "Proc Game");
    ASSERT_TRUE(frame) << "the game's window is not on the display";
    switch (c.loss) {
    case Loss::Frame:
        display.Destroy(*frame);
        break;
    case Loss::FrameWithAClose:
        display.CloseAndDestroy(*frame);
        break;
    case Loss::Canvas: {
        const std::optional<Window> canvas = display.LargestInner(*frame);
        ASSERT_TRUE(canvas) << "no window inside the game's";
        display.Destroy(*canvas);
        break;
    }
    }
    ASSERT_TRUE(game.WaitForEnd(StepLimit)) << "still running without its window";
    ASSERT_TRUE(WIFEXITED(game.WaitStatus())) << "ended by signal " << WTERMSIG(game.WaitStatus());
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 1);
    const std::string line =
        std::string("The game's window on the X display \"") + std::getenv("DISPLAY") + "\" was destroyed by another program.";
    // (The fixture names no first level, which the start says too.)
    std::vector<std::string> lines = Lines(ReadText(dir, "program.err"));
    std::erase_if(lines, [](const std::string& said) { return said.starts_with(NoFirstLevel); });
    EXPECT_EQ(lines, std::vector<std::string>{line}) << ReadText(dir, "program.err");
    EXPECT_NE(ReadLog(dir, faultLog).find(" Error \"" + line + "\"\r\n"), std::string::npos) << ReadLog(dir, faultLog);
    // The usual shutdown: "Game.cnf" written, the lock released.
    EXPECT_TRUE(dir.Exists("Game.cnf"));
    EXPECT_FALSE(dir.Exists(lockFile));
}

const EnvChanges NoSoundDevice = {{"ALSOFT_DRIVERS", "none"}};

INSTANTIATE_TEST_SUITE_P(
    Moments, ProgramWhoseWindowIsDestroyed,
    ::testing::Values(DestroyCase{"InPlay", Loss::Frame, {}, "StartingLevel", "Proc Game"},
                      DestroyCase{"UnderTheSoundBox", Loss::Frame, NoSoundDevice, nullptr, "Message"},
                      DestroyCase{"WithACloseInPlay", Loss::FrameWithAClose, {}, "StartingLevel", "Proc Game"},
                      DestroyCase{"WithACloseUnderTheSoundBox", Loss::FrameWithAClose, NoSoundDevice, nullptr, "Message"},
                      DestroyCase{"CanvasInPlay", Loss::Canvas, {}, "StartingLevel", "Proc Game"}),
    [](const auto& info) { return std::string(info.param.name); });

// Windows of the game's other than its frame destroyed by another program:
// the sound engine's box or the settings dialog (alone, or together with a
// close of the frame), or the toolkit's hidden leader window of the
// program, after which Alt+F9 opens the settings dialog (its text fields
// set up the clipboard through that window). The box or dialog ends as if
// cancelled and the game plays on, or ends as the close asks; never in the
// toolkit's X error handler, and the toolkit says nothing of widgets freed
// under the game.
enum class OtherWindow { Box, Dialog, Leader };

struct OtherLossCase {
    const char* name;
    OtherWindow window;
    bool withAClose;
};

void PrintTo(const OtherLossCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramWhoseOtherWindowIsDestroyed : public Program, public ::testing::WithParamInterface<OtherLossCase> {
protected:
    // Opens the settings dialog in play, as Alt+F9 does.
    std::optional<Window> OpenTheDialog(DisplayWindows& display, pid_t game, Window frame)
    {
        const std::optional<Window> canvas = display.LargestInner(frame);
        if (!canvas)
            return std::nullopt;
        display.SendKey(*canvas, XK_F9, Mod1Mask);
        return WaitForWindow(display, game, "E") ? display.WindowTitled(game, "E") : std::nullopt;
    }
};

TEST_P(ProgramWhoseOtherWindowIsDestroyed, PlaysOnOrEndsAsAskedWithoutAToolkitLine)
{
    const OtherLossCase& c = GetParam();
    const bool underTheBox = c.window == OtherWindow::Box;
    ProgramProcess game(dir.Path(), underTheBox ? NoSoundDevice : EnvChanges{});
    DisplayWindows display;
    ASSERT_TRUE(WaitForWindow(display, game.Pid(), underTheBox ? "Message" : "Proc Game")) << ReadLog(dir, infoLog);
    const std::optional<Window> frame = display.WindowTitled(game.Pid(), "Proc Game");
    ASSERT_TRUE(frame) << "the game's window is not on the display";
    if (!underTheBox)
        ASSERT_TRUE(WaitForLogLine(dir, infoLog, "StartingLevel", StepLimit)) << ReadLog(dir, infoLog);
    std::optional<Window> destroyed;
    switch (c.window) {
    case OtherWindow::Box:
        destroyed = display.WindowTitled(game.Pid(), "Message");
        break;
    case OtherWindow::Dialog:
        destroyed = OpenTheDialog(display, game.Pid(), *frame);
        ASSERT_TRUE(destroyed) << "no settings dialog";
        break;
    case OtherWindow::Leader:
        destroyed = display.ClientLeader(*frame);
        ASSERT_TRUE(destroyed) << "the game's window names no client leader";
        break;
    }
    if (c.withAClose) {
        display.CloseAndDestroy(*frame, *destroyed);
    } else {
        display.Destroy(*destroyed);
        // The box ended as if cancelled: the first level starts.
        if (underTheBox)
            ASSERT_TRUE(WaitForLogLine(dir, infoLog, "StartingLevel", StepLimit)) << ReadLog(dir, infoLog);
        // The dialog ended as if cancelled: it opens again.
        if (c.window != OtherWindow::Box) {
            ASSERT_TRUE(PollUntil([&] { return !display.WindowTitled(game.Pid(), "E"); }, StepLimit));
            ASSERT_TRUE(OpenTheDialog(display, game.Pid(), *frame)) << "no settings dialog";
        }
        ASSERT_EQ(kill(game.Pid(), SIGTERM), 0);
    }
    ASSERT_TRUE(game.WaitForEnd(StepLimit)) << "still running";
    ASSERT_TRUE(WIFEXITED(game.WaitStatus()))
        << "ended by signal " << WTERMSIG(game.WaitStatus()) << "\n" << ReadText(dir, "program.err");
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 0) << ReadText(dir, "program.err");
    std::vector<std::string> lines = Lines(ReadText(dir, "program.err"));
    std::erase_if(lines, [](const std::string& said) { return said.starts_with(NoFirstLevel); });
    EXPECT_EQ(lines, std::vector<std::string>{}) << ReadText(dir, "program.err");
    if (underTheBox && c.withAClose)
        EXPECT_EQ(ReadLog(dir, infoLog).find("StartingLevel"), std::string::npos) << ReadLog(dir, infoLog);
    EXPECT_TRUE(dir.Exists("Game.cnf"));
    EXPECT_FALSE(dir.Exists(lockFile));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ProgramWhoseOtherWindowIsDestroyed,
    ::testing::Values(OtherLossCase{"TheSoundBox", OtherWindow::Box, false},
                      OtherLossCase{"TheSoundBoxWithACloseOfTheFrame", OtherWindow::Box, true},
                      OtherLossCase{"TheSettingsDialog", OtherWindow::Dialog, false},
                      OtherLossCase{"TheSettingsDialogWithACloseOfTheFrame", OtherWindow::Dialog, true},
                      OtherLossCase{"TheLeaderThenAltF9", OtherWindow::Leader, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Program, ToolkitErrorsGoToTheFaultLogAndShowNoBox)
{
    // A home folder that is a file: the toolkit cannot inspect the instance
    // lock there, and says so through its log.
    dir.Write("home-file", std::string("not a folder"));
    ExpectLockErrorInTheFaultLogAndNoBox({{"HOME", dir.Path() + "/home-file"}});
}

// The lock is taken on a thread of its own while the toolkit starts. Held up
// in its open of the lock file (a loaded machine, a slow home folder) until
// the toolkit has long started, that thread still gets its message to the
// fault log and stderr.
TEST_F(Program, ToolkitErrorsOfALateInstanceCheckGoToTheFaultLog)
{
    dir.Write("home-file", std::string("not a folder"));
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    ExpectLockErrorInTheFaultLogAndNoBox(
        {{"HOME", dir.Path() + "/home-file"},
         {"LD_PRELOAD", VO_DELAY_OPEN_PATH},
         {"VO_TEST_DELAY_OPEN", lockFile + "=2000"},
         // The preloaded library comes before the sanitizer's run time.
         {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}});
}

TEST_F(Program, WithoutADisplaySaysWhichOnOneLineAndEndsWithStatusOne)
{
    struct Case { std::optional<std::string> display; std::string named; };
    for (const Case& c : {Case{":4711", "\":4711\""}, Case{std::nullopt, "DISPLAY is not set"}}) {
        ProgramProcess game(dir.Path(), {{"DISPLAY", c.display}});
        ASSERT_TRUE(game.WaitForEnd(StepLimit)) << c.named;
        EXPECT_TRUE(WIFEXITED(game.WaitStatus())) << c.named;
        EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 1) << c.named;
        const std::vector<std::string> lines = Lines(ReadText(dir, "program.err"));
        ASSERT_EQ(lines.size(), 1u) << ReadText(dir, "program.err");
        EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
        EXPECT_FALSE(dir.Exists(faultLog));
    }
}

// A server that ends with its last client: the program must not leave it
// without one between looking at the display and the toolkit's own
// connection. Several starts, each on a fresh server and each a test of
// its own (a start takes seconds on a loaded machine).
class ProgramOnAServerOfItsOwn : public Program, public ::testing::WithParamInterface<int> {};

TEST_P(ProgramOnAServerOfItsOwn, StartsWhereItIsTheDisplaysOnlyClient)
{
    PrivateXServer server(true);
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    ProgramProcess game(dir.Path(), {{"DISPLAY", server.Display()}});
    bool started = false;
    for (auto until = std::chrono::steady_clock::now() + StepLimit;
         !started && game.Running() && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms))
        started = ReadLog(dir, infoLog).find("App Init End") != std::string::npos;
    ASSERT_TRUE(started) << ReadText(dir, "program.err");
    ASSERT_EQ(kill(game.Pid(), SIGTERM), 0);
    ASSERT_TRUE(game.WaitForEnd(StepLimit));
    EXPECT_TRUE(WIFEXITED(game.WaitStatus())) << game.WaitStatus();
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 0) << ReadText(dir, "program.err");
}

INSTANTIATE_TEST_SUITE_P(Starts, ProgramOnAServerOfItsOwn, ::testing::Range(0, 3));

TEST_F(Program, WhenTheToolkitCannotConnectSaysWhichDisplayOnOneLineAndEndsWithStatusOne)
{
    // The program's own look at the display succeeds; the toolkit's
    // connection is turned away.
    RelayDisplay display(std::nullopt, true);
    ASSERT_FALSE(display.Display().empty()) << "no display of the test's own";
    ProgramProcess game(dir.Path(), {{"DISPLAY", display.Display()}});
    ASSERT_TRUE(game.WaitForEnd(StepLimit));
    EXPECT_GE(display.Clients(), 2);
    EXPECT_TRUE(WIFEXITED(game.WaitStatus())) << game.WaitStatus();
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 1);
    const std::vector<std::string> lines = Lines(ReadText(dir, "program.err"));
    ASSERT_EQ(lines.size(), 1u) << ReadText(dir, "program.err");
    EXPECT_NE(lines[0].find("\"" + display.Display() + "\""), std::string::npos) << lines[0];
    EXPECT_FALSE(dir.Exists(faultLog));
}

TEST_F(Program, WhenTheDisplayNeverAnswersSaysWhichOnOneLineAndEndsWithStatusOne)
{
    // Connections are taken (the system's backlog) and never answered.
    std::string silent;
    const int listener = ListenAsDisplay(silent);
    ASSERT_GE(listener, 0) << "no display number free";
    ProgramProcess game(dir.Path(), {{"DISPLAY", silent}});
    const bool ended = game.WaitForEnd(std::chrono::seconds(VoDisplayAnswerSeconds) + 60s);
    close(listener);
    ASSERT_TRUE(ended) << "still waiting for the display";
    EXPECT_TRUE(WIFEXITED(game.WaitStatus())) << game.WaitStatus();
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 1);
    const std::vector<std::string> lines = Lines(ReadText(dir, "program.err"));
    ASSERT_EQ(lines.size(), 1u) << ReadText(dir, "program.err");
    EXPECT_NE(lines[0].find("\"" + silent + "\""), std::string::npos) << lines[0];
    EXPECT_FALSE(dir.Exists(faultLog));
}

TEST_F(Program, WhenTheDisplayGoesAwayBeforeTheGameReadItsStateSaysWhichAndLeavesGameCnfAlone)
{
    const std::vector<uint8_t> state = PlayerState();
    dir.Write("Game.cnf", state);
    // Full screen refused: its box waits in the step "InitFrame", before the
    // game has read "Game.cnf".
    dir.Write("GameEngine.cnf", std::string("AppTitle=Proc Game\n") + kRefusedFullScreen);
    PrivateXServer server(false);
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    ProgramProcess game(dir.Path(), {{"DISPLAY", server.Display()}});
    {
        // (Closed before the server goes: the test's own connection.)
        DisplayWindows display(server.Display().c_str());
        ASSERT_TRUE(WaitForWindow(display, game.Pid(), "Message")) << ReadText(dir, "program.err");
    }

    server.Stop();
    ASSERT_TRUE(game.WaitForEnd(60s));
    EXPECT_TRUE(WIFEXITED(game.WaitStatus())) << game.WaitStatus();
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 1);
    // This run's defaults never reached the player's file.
    EXPECT_EQ(dir.Read("Game.cnf"), state);
    const std::vector<std::string> lines = Lines(ReadText(dir, "program.err"));
    ASSERT_EQ(lines.size(), 1u) << ReadText(dir, "program.err");
    EXPECT_NE(lines[0].find("\"" + server.Display() + "\""), std::string::npos) << lines[0];
    // The same line in the fault log.
    EXPECT_NE(ReadLog(dir, faultLog).find(" Error \"" + lines[0] + "\"\r\n"), std::string::npos)
        << ReadLog(dir, faultLog);
}

// The display goes away at one moment of the start: while the toolkit
// opens it (the set-up, the first requests, its look at the GL library and
// the GL configurations, the reply of the broken connection that the GL
// library reads unchecked, its input), while the frame, the canvas's GL and
// the renderer are set up, or in the full-screen probe's own connection.
// Every time: one line naming the display, status 1, no core, and
// "Game.cnf" as the player left it (the game reads it after these steps).
struct LossCase {
    const char* name;
    DisplayCut cut;
    const char* settings;
    EnvChanges env;
};

void PrintTo(const LossCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramLosingItsDisplay : public Program, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ProgramLosingItsDisplay, SaysWhichOnOneLineEndsWithStatusOneAndLeavesGameCnfAlone)
{
    const LossCase& c = GetParam();
    dir.Write("Game.cnf", PlayerState());
    dir.Write("GameEngine.cnf", std::string("LogInRelease=3\nAppTitle=Proc Game\n") + c.settings);
    RelayDisplay display(c.cut);
    ASSERT_FALSE(display.Display().empty()) << "no display of the test's own";
    EnvChanges env = c.env;
    env.emplace_back("DISPLAY", display.Display());
    ProgramProcess game(dir.Path(), env);
    ASSERT_TRUE(game.WaitForEnd(StepLimit)) << ReadLog(dir, infoLog);
    EXPECT_TRUE(display.TakenAway()) << "the start ended before the cut";
    ASSERT_TRUE(WIFEXITED(game.WaitStatus())) << "ended by signal " << WTERMSIG(game.WaitStatus());
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 1);
    EXPECT_EQ(dir.Read("Game.cnf"), PlayerState());
    ExpectOneLineNaming(display.Display());
    EXPECT_EQ(ReadLog(dir, infoLog).find("InitGameEngine"), std::string::npos) << "cut after the game's start";
}

constexpr const char* kWindowed = "SizeX=320\nSizeY=240\n";
// The accessibility bridge opens a connection of its own as the first
// window shows; without it the full-screen probe's is the third.
const EnvChanges kProbeIsTheThirdClient = {{"NO_AT_BRIDGE", "1"}};

INSTANTIATE_TEST_SUITE_P(
    Moments, ProgramLosingItsDisplay,
    ::testing::Values(LossCase{"ToolkitsSetUp", {2, "", 1, 100, {}}, kWindowed, {}},
                      LossCase{"ToolkitsFirstReply", {2, "BIG-REQUESTS", 1, 0, {}}, kWindowed, {}},
                      LossCase{"ToolkitsLookAtGl", {2, "GLX", 1, 0, {}}, kWindowed, {}},
                      LossCase{"ToolkitsGlConfigurations", {2, "GLX", 1, 20000, {}}, kWindowed, {}},
                      LossCase{"GlLibrarysUncheckedReply", {2, "MIT-SHM", 1, 8, {}}, kWindowed, {}},
                      LossCase{"ToolkitsInput", {2, "XInputExtension", 1, 0, {}}, kWindowed, {}},
                      LossCase{"FramesWindow", {2, "RENDER", 1, 0, {}}, kWindowed, {}},
                      LossCase{"CanvasGl", {2, "MIT-SHM", 3, 8, {}}, kWindowed, {}},
                      LossCase{"RenderersGl", {2, "MIT-SHM", 4, 2000, {}}, kWindowed, {}},
                      // glXIsDirect: the context the toolkit makes fails.
                      LossCase{"RenderersContext", {2, "GLX", 1, 3, 6}, kWindowed, {}},
                      LossCase{"FullScreenProbesSetUp", {3, "", 1, 100, {}}, kRefusedFullScreen,
                               kProbeIsTheThirdClient},
                      LossCase{"FullScreenProbesQuery", {3, "RANDR", 1, 0, {}}, kRefusedFullScreen,
                               kProbeIsTheThirdClient}),
    [](const auto& info) { return std::string(info.param.name); });

// Once the game has read the player's state, the lost display's end saves
// it, as in play.
TEST_F(Program, WhenTheDisplayGoesAwayOnceTheGameReadItsStateSavesIt)
{
    dir.Write("Game.cnf", PlayerState());
    RelayDisplay display;
    ASSERT_FALSE(display.Display().empty()) << "no display of the test's own";
    ProgramProcess game(dir.Path(), {{"DISPLAY", display.Display()}});
    ASSERT_TRUE(WaitForLogLine(dir, infoLog, "StartingLevel", StepLimit)) << ReadLog(dir, infoLog);
    display.TakeAway();
    ASSERT_TRUE(game.WaitForEnd(StepLimit));
    ASSERT_TRUE(WIFEXITED(game.WaitStatus())) << "ended by signal " << WTERMSIG(game.WaitStatus());
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 1);
    // Written whole from the state read: the first level kept, the rest of
    // the record (language, volumes, game-pad keys) after it.
    const std::vector<uint8_t> saved = dir.Read("Game.cnf");
    const std::vector<uint8_t> state = PlayerState();
    ASSERT_GT(saved.size(), state.size());
    EXPECT_TRUE(std::equal(state.begin(), state.end(), saved.begin()));
    ExpectOneLineNaming(display.Display());
}

// A first level that cannot be loaded (none named, its file missing or
// unreadable) leaves an empty window: the player is told why on stderr and
// in the fault log, whatever the log threshold, and the game ends as any
// game does, "Game.cnf" saved.
struct FirstLevelCase {
    const char* name;
    std::function<void(const VoScopedWorkDir&)> arrange;
    std::string said;
    bool needsNoRoot = false;
};

void PrintTo(const FirstLevelCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramWithoutItsFirstLevel : public Program, public ::testing::WithParamInterface<FirstLevelCase> {};

// Plays the game folder at the default log threshold until a line of
// standard error matches `pattern`, then closes the window: the same line
// is in the fault log, and the game ends as any game does, "Game.cnf"
// saved from what the start read, naming `savedLevel`.
void Program::ExpectSaidThenEndsAsEver(const std::regex& pattern, const std::string& savedLevel)
{
    dir.Write("GameEngine.cnf", "AppTitle=Proc Game\nSizeX=320\nSizeY=240\n");
    ProgramProcess game(dir.Path());
    DisplayWindows display;
    ASSERT_TRUE(WaitForWindow(display, game.Pid(), "Proc Game"));
    std::string line;
    auto said = [&] {
        for (const std::string& written : Lines(ReadText(dir, "program.err"))) {
            if (std::regex_match(written, pattern)) {
                line = written;
                return true;
            }
        }
        return false;
    };
    for (auto until = std::chrono::steady_clock::now() + StepLimit;
         !said() && game.Running() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(said()) << ReadText(dir, "program.err");
    if (!line.empty()) {
        EXPECT_NE(ReadLog(dir, faultLog).find(" Error \"" + line + "\"\r\n"), std::string::npos)
            << ReadLog(dir, faultLog);
    }

    for (const auto& [window, name] : display.WindowsOf(game.Pid()))
        if (name == "Proc Game")
            display.RequestClose(window);
    ASSERT_TRUE(game.WaitForEnd(StepLimit));
    EXPECT_TRUE(WIFEXITED(game.WaitStatus())) << game.WaitStatus();
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 0);
    ASSERT_TRUE(dir.Exists("Game.cnf"));
    const std::vector<uint8_t> saved = dir.Read("Game.cnf");
    const std::vector<uint8_t> state = PlayerState(savedLevel);
    ASSERT_GT(saved.size(), state.size());
    EXPECT_TRUE(std::equal(state.begin(), state.end(), saved.begin()));
}

// `text` as a pattern that matches it alone.
std::regex Exactly(const std::string& text)
{
    return std::regex(std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"));
}

TEST_P(ProgramWithoutItsFirstLevel, SaysWhyAtTheDefaultThresholdAndEndsAsEver)
{
    const FirstLevelCase& c = GetParam();
    if (c.needsNoRoot && ::geteuid() == 0)
        GTEST_SKIP() << "root reads a file without the right to read it";
    c.arrange(dir);
    // Saved from what the start read (the defaults when it read nothing).
    ExpectSaidThenEndsAsEver(Exactly(NoFirstLevel + c.said), c.said.starts_with("none") ? "" : "saved.lvl");
}

void NamesSavedLvl(const VoScopedWorkDir& dir)
{
    dir.Write("Game.cnf", PlayerState());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramWithoutItsFirstLevel,
    ::testing::Values(
        FirstLevelCase{"NoGameCnf", [](const VoScopedWorkDir&) {},
                       "none is named (Game.cnf: not found in the game folder)"},
        // The state a start without "Game.cnf" leaves on its exit.
        FirstLevelCase{"GameCnfNamingNone",
                       [](const VoScopedWorkDir& dir) { dir.Write("Game.cnf", PlayerState("")); },
                       "none is named in Game.cnf"},
        FirstLevelCase{"LevelFileMissing", NamesSavedLvl,
                       "levels/saved.lvl: not found in the resource pack or below the game folder"},
        FirstLevelCase{"LevelFileAFolder",
                       [](const VoScopedWorkDir& dir) {
                           NamesSavedLvl(dir);
                           dir.Write("levels/saved.lvl/x", std::string());
                       },
                       "levels/saved.lvl: cannot be read: not a regular file"},
        FirstLevelCase{"LevelFileWithoutTheRightToRead",
                       [](const VoScopedWorkDir& dir) {
                           NamesSavedLvl(dir);
                           dir.Write("levels/saved.lvl", std::string("level"));
                           ::chmod((dir.Path() + "/levels/saved.lvl").c_str(), 0);
                       },
                       "levels/saved.lvl: cannot be read: " + std::string(std::strerror(EACCES)), true}),
    [](const auto& info) { return std::string(info.param.name); });

// A level file of the newest version with nothing in it but its settings,
// as the game writes one: zlib at the fastest compression.
std::vector<uint8_t> PackedEmptyLevel()
{
    VoWriter out;
    out.I32(25);
    for (int i = 0; i < 4; ++i)
        out.I32(0);
    for (uint8_t channel : {10, 20, 30})
        out.U8(channel);
    out.U8(1);
    out.WideString(wxString());  // next level
    out.WideString(wxString());  // music
    out.F32(40.0f);
    out.I32(0);
    out.WideString(wxString());  // loading screen
    for (int section = 0; section < 5; ++section)
        out.U32(0);
    out.U8(1);
    out.WideString(wxString());  // script
    for (int i = 0; i < 3; ++i)
        out.I16(0);
    wxMemoryOutputStream memory;
    {
        wxZlibOutputStream zlib(memory, 1, wxZLIB_ZLIB);
        zlib.Write(out.Bytes().data(), out.Bytes().size());
    }
    std::vector<uint8_t> packed(memory.GetSize());
    memory.CopyTo(packed.data(), packed.size());
    return packed;
}

// A first level whose file is damaged is played as far as it reads, and
// the player is told so on stderr and in the fault log at the default
// threshold, with the file and where its reading stopped.
struct DamagedLevelCase {
    const char* name;
    std::function<std::vector<uint8_t>(std::vector<uint8_t> packed)> damage;
    // The byte the reading stops at, as a pattern.
    const char* stoppedAt;
};

void PrintTo(const DamagedLevelCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramWithADamagedFirstLevel : public Program, public ::testing::WithParamInterface<DamagedLevelCase> {};

TEST_P(ProgramWithADamagedFirstLevel, SaysWhereItStoppedAtTheDefaultThresholdAndEndsAsEver)
{
    const DamagedLevelCase& c = GetParam();
    NamesSavedLvl(dir);
    dir.Write("levels/saved.lvl", c.damage(PackedEmptyLevel()));
    ExpectSaidThenEndsAsEver(std::regex(std::string("The level levels/saved\\.lvl is damaged: reading stopped at byte ") +
                                        c.stoppedAt + "; it is played as far as it reads\\."),
                             "saved.lvl");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramWithADamagedFirstLevel,
    ::testing::Values(
        DamagedLevelCase{"CutInHalf",
                         [](std::vector<uint8_t> packed) {
                             packed.resize(packed.size() / 2);
                             return packed;
                         },
                         "\\d+"},
        DamagedLevelCase{"Empty", [](std::vector<uint8_t>) { return std::vector<uint8_t>(); }, "0"},
        DamagedLevelCase{"PlainText",
                         [](std::vector<uint8_t>) {
                             const std::string text = "levels are made in the editor\n";
                             return std::vector<uint8_t>(text.begin(), text.end());
                         },
                         "0"},
        DamagedLevelCase{"BytesFlipped",
                         [](std::vector<uint8_t> packed) {
                             for (size_t i = packed.size() / 2; i < packed.size() / 2 + 2; ++i)
                                 packed[i] ^= 0xFF;
                             return packed;
                         },
                         "\\d+"}),
    [](const auto& info) { return std::string(info.param.name); });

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
    ASSERT_TRUE(game.WaitForEnd(StepLimit));
    EXPECT_TRUE(WIFEXITED(game.WaitStatus()));
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 0);
    EXPECT_FALSE(dir.Exists(lockFile));
    // The fault log was created and closed; nothing went wrong.
    EXPECT_EQ(ReadLog(dir, faultLog).find("Signal"), std::string::npos);
}

// Another client of the display floods the game's window as fast as the
// display takes it: pointer motion over it (XTest), ConfigureNotify sent to
// it, changes of a property of it, or all three in turn.
enum class Flood { Motion, Configure, Property, All };

class Flooder {
public:
    Flooder(const std::string& display, Window window, Flood flood)
        : m_display(XOpenDisplay(display.c_str())), m_window(window), m_flood(flood)
    {
        if (m_display)
            m_thread = std::thread([this] { Run(); });
    }
    ~Flooder() { Stop(); }

    bool Connected() const { return m_display != nullptr; }
    uint64_t Sent() const { return m_sent; }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
            XCloseDisplay(m_display);
        m_display = nullptr;
    }

private:
    void Run()
    {
        const Atom property = XInternAtom(m_display, "VO_FLOOD", False);
        for (uint64_t i = 0; !m_stop; ++i) {
            const int step = int(i % 2);
            switch (m_flood == Flood::All ? Flood(i % 3) : m_flood) {
            case Flood::Motion:
                XTestFakeMotionEvent(m_display, -1, 100 + step, 100, CurrentTime);
                break;
            case Flood::Configure: {
                XEvent event{};
                event.xconfigure.type = ConfigureNotify;
                event.xconfigure.event = event.xconfigure.window = m_window;
                event.xconfigure.x = step;
                event.xconfigure.width = 320;
                event.xconfigure.height = 240;
                XSendEvent(m_display, m_window, False, StructureNotifyMask, &event);
                break;
            }
            default: {
                const long value = long(i);
                XChangeProperty(m_display, m_window, property, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&value), 1);
                break;
            }
            }
            if (i % 1024 == 1023) {
                XFlush(m_display);
                m_sent = i + 1;
                Pace(m_sent);
            }
        }
    }

    // Unpaced, the sender makes events as fast as the display takes them
    // (several hundred thousand a second), and on a machine loaded beyond
    // its cores it gets more of the processor than the program it floods,
    // which then falls behind however little each event costs it. The
    // flood is held to a rate the program takes under load, still
    // thousands of events a frame, and that a program which handles every
    // event it reads, unmerged, cannot keep up with: such a program stalls
    // at 150,000 events a second of every kind here (at 50,000 only its
    // configure floods stall). An instrumented program reads events
    // several times slower: its flood is held to a third of that.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr uint64_t MostPerSecond = 50000;
#else
    static constexpr uint64_t MostPerSecond = 150000;
#endif
    void Pace(uint64_t sent)
    {
        const auto due = m_start + std::chrono::microseconds(sent * 1000000 / MostPerSecond);
        std::this_thread::sleep_until(due);
    }

    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    ::Display* m_display;
    Window m_window;
    Flood m_flood;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

// A line of /proc/PID/status in kB ("VmRSS", "VmHWM"); 0 once it is gone.
long ProcessMemoryKb(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return 0;
}

struct FloodCase {
    const char* name;
    Flood flood;
    // The end asked for under the flood: the window's close, or SIGTERM.
    bool close;
};

class ProgramUnderAFlood : public Program, public ::testing::WithParamInterface<FloodCase> {
protected:
    size_t Frames() { return Count(ReadLog(dir, infoLog), "Level.Notify ...End"); }

    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    // Waits, the flood going on, until `done` holds; false when the program
    // ended first or the guard ran out. The program's memory must not grow
    // by 100 MB over what it had before the flood.
    bool WhileFlooding(ProgramProcess& game, const std::function<bool()>& done)
    {
        for (auto until = std::chrono::steady_clock::now() + StepLimit; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(100ms)) {
            if (done())
                return true;
            const long rss = ProcessMemoryKb(game.Pid(), "VmRSS");
            peakKb = std::max({peakKb, rss, ProcessMemoryKb(game.Pid(), "VmHWM")});
            if (peakKb - startKb >= 100 * 1024 || !game.Running())
                return false;
        }
        return false;
    }

    long startKb = 0;
    long peakKb = 0;
};

// Frames go on under the flood, the memory stays within bounds, and the end
// asked for is taken as without a flood, the flood still going on.
TEST_P(ProgramUnderAFlood, PlaysOnAndEndsOnRequest)
{
    const FloodCase& c = GetParam();
    PrivateXServer server(false);
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    // Under the address sanitizer freed memory waits in a quarantine before
    // it is used again: a small one, so that it does not count as growth.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    ProgramProcess game(dir.Path(), {{"DISPLAY", server.Display()},
                                     {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=4"}});
    DisplayWindows display(server.Display().c_str());
    ASSERT_TRUE(WaitForWindow(display, game.Pid(), "Proc Game"));
    ASSERT_TRUE(WaitForLogLine(dir, infoLog, "Level.Notify ...End", StepLimit)) << ReadLog(dir, infoLog);
    const Window frame = display.WindowsOf(game.Pid()).front().first;

    startKb = peakKb = ProcessMemoryKb(game.Pid(), "VmHWM");
    Flooder flooder(server.Display(), frame, c.flood);
    ASSERT_TRUE(flooder.Connected());
    // Well into the flood (a backlog the program cannot take in one go),
    // frames still come.
    ASSERT_TRUE(WhileFlooding(game, [&] { return flooder.Sent() >= 100000; }))
        << "memory " << startKb << " kB to " << peakKb << " kB";
    const size_t frames = Frames();
    EXPECT_TRUE(WhileFlooding(game, [&] { return Frames() >= frames + 20; }))
        << "frames " << frames << " to " << Frames() << ", memory " << startKb << " kB to " << peakKb << " kB";

    if (c.close)
        display.RequestClose(frame);
    else
        ASSERT_EQ(kill(game.Pid(), SIGTERM), 0);
    EXPECT_TRUE(WhileFlooding(game, [&] { return !game.Running(); }))
        << "not ended; memory " << startKb << " kB to " << peakKb << " kB";
    const uint64_t sent = flooder.Sent();
    flooder.Stop();
    ASSERT_TRUE(game.WaitForEnd(StepLimit));
    EXPECT_LT(peakKb - startKb, 100 * 1024);
    EXPECT_TRUE(WIFEXITED(game.WaitStatus())) << game.WaitStatus();
    EXPECT_EQ(WEXITSTATUS(game.WaitStatus()), 0);
    EXPECT_TRUE(dir.Exists("Game.cnf"));
    std::printf("flood of %llu: memory %ld kB to %ld kB\n", static_cast<unsigned long long>(sent), startKb, peakKb);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, ProgramUnderAFlood,
    ::testing::Values(FloodCase{"MotionClose", Flood::Motion, true}, FloodCase{"MotionSigterm", Flood::Motion, false},
                      FloodCase{"ConfigureClose", Flood::Configure, true},
                      FloodCase{"PropertySigterm", Flood::Property, false}, FloodCase{"AllClose", Flood::All, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Program, SecondInstanceIsRefusedAndLeavesTheFirstAlone)
{
    ProgramProcess first(dir.Path());
    ASSERT_TRUE(WaitForLogLine(dir, infoLog, "App Init End", StepLimit)) << ReadLog(dir, infoLog);
    const std::string firstLog = ReadLog(dir, infoLog);
    const std::vector<uint8_t> lock = dir.Read(lockFile);

    ProgramProcess second(dir.Path(), {}, "second.err");
    // The refusal is reported in a box; closing it ends the second program.
    // Before the box it is on stderr and in the running game's fault log.
    DisplayWindows display;
    std::vector<std::pair<Window, std::string>> boxes;
    for (auto until = std::chrono::steady_clock::now() + StepLimit;
         boxes.empty() && second.Running() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
        boxes = display.WindowsOf(second.Pid());
    }
    ASSERT_FALSE(boxes.empty());
    for (const auto& [window, name] : boxes) {
        EXPECT_NE(name, "Proc Game");
        display.RequestClose(window);
    }
    ASSERT_TRUE(second.WaitForEnd(StepLimit));
    EXPECT_TRUE(WIFEXITED(second.WaitStatus()));
    EXPECT_NE(WEXITSTATUS(second.WaitStatus()), 0);
    const std::string refusal = "Another program instance is already running, aborting.";
    const std::vector<std::string> errors = Lines(ReadText(dir, "second.err"));
    EXPECT_NE(std::find(errors.begin(), errors.end(), refusal), errors.end()) << ReadText(dir, "second.err");
    // Added to the running game's fault log, not written over it.
    const std::string faults = ReadLog(dir, faultLog);
    EXPECT_EQ(faults.rfind("Proc Game - VoEngine version"), 0u) << faults;
    EXPECT_NE(faults.find(" Error \"" + refusal + "\"\r\n"), std::string::npos) << faults;

    // The first instance runs on untouched.
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(dir.Read(lockFile), lock);
    // It goes on writing its own lines (the game runs), and only those.
    const std::string laterLog = ReadLog(dir, infoLog);
    EXPECT_EQ(laterLog.substr(0, firstLog.size()), firstLog);
    EXPECT_EQ(laterLog.find("Another program instance"), std::string::npos);
    ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
    ASSERT_TRUE(first.WaitForEnd(StepLimit));
    EXPECT_EQ(WEXITSTATUS(first.WaitStatus()), 0);
}

}  // namespace
