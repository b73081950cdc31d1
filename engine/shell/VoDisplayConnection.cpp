// The program's own connection to the X display before the toolkit's, and
// its end when the display goes away later.
#include "shell/VoDisplayMode.h"
#include "shell/VoFault.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

namespace {

// "\":5\"": the display as the user named it.
std::string QuotedDisplayName()
{
    const char* name = std::getenv("DISPLAY");
    return std::string("\"") + (name ? name : "") + "\"";
}

// One connection attempt, shared by the thread that makes it and the one
// that waits for it.
struct PendingConnection {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Display* display = nullptr;
};

// The Xlib handler for a broken connection has no argument of its own: what
// it saves with is set once the toolkit has connected.
std::atomic<void (*)(const std::string&)> g_saveOnLoss{nullptr};
// The socket of the watched connection (VoWatchDisplay); -1 none. Its number
// rather than the display: a fault handler may look at it at any moment.
std::atomic<int> g_watchedSocket{-1};

// The one line of a lost display; made outside any handler, at the first
// VoEndOnDisplayLoss.
const std::string& LostLine()
{
    static const std::string line = "Lost the connection to the X display " + QuotedDisplayName() + ".";
    return line;
}

// Says `line`, hands it to the save, and ends the process with status 1.
[[noreturn]] void EndWithLine(const std::string& line)
{
    // Whatever the save does must not bring the end back: the second time
    // round the process just ends.
    static std::atomic<bool> ending{false};
    if (ending.exchange(true))
        _exit(1);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Nothing may unwind through the X library's frames.
    if (auto save = g_saveOnLoss.load()) {
        try {
            save(line);
        } catch (...) {
        }
    }
    // Neither the toolkit's nor the renderer's clean-up may run: they would
    // call the display that is gone, or that refuses them.
    _exit(1);
}

[[noreturn]] void EndAfterLoss()
{
    EndWithLine(LostLine());
}

int OnDisplayLost(Display*)
{
    EndAfterLoss();
}

// The toolkit's X backend puts its own handler for a broken connection in
// place of any other when it sets up the class of its display objects,
// which it does right after it has connected, before it asks the display
// anything (and never again). Setting that class up first puts that install
// before ours rather than over it, so that ours stays in force through the
// toolkit's whole opening of the display. The backend is looked up by name:
// the program links the toolkit, not its backend's headers.
void SetUpToolkitDisplayClass()
{
    using TypeOf = unsigned long (*)();
    using ClassRef = void* (*)(unsigned long);
    const auto type = reinterpret_cast<TypeOf>(dlsym(RTLD_DEFAULT, "gdk_x11_display_get_type"));
    const auto ref = reinterpret_cast<ClassRef>(dlsym(RTLD_DEFAULT, "g_type_class_ref"));
    // The reference is kept: the toolkit keeps the class for good anyway.
    if (type && ref)
        ref(type());
}

}  // namespace

VoDisplayConnection::VoDisplayConnection(int seconds)
{
    auto pending = std::make_shared<PendingConnection>();
    // A fault code is an answer too: no display.
    std::thread([pending] {
        Display* display = nullptr;
        try {
            display = XOpenDisplay(nullptr);
        } catch (int code) {
            VoEndAfterThreadFault(code, wxS("VoDisplayConnection"));
        }
        std::lock_guard<std::mutex> lock(pending->mutex);
        pending->display = display;
        pending->finished = true;
        pending->done.notify_one();
    }).detach();
    std::unique_lock<std::mutex> lock(pending->mutex);
    m_answered = pending->done.wait_for(lock, std::chrono::seconds(seconds), [&] { return pending->finished; });
    if (m_answered)
        m_display = pending->display;
}

VoDisplayConnection::~VoDisplayConnection()
{
    Close();
}

void VoDisplayConnection::Close()
{
    if (m_display) {
        int watched = ConnectionNumber(m_display);
        g_watchedSocket.compare_exchange_strong(watched, -1);
        XCloseDisplay(m_display);
    }
    m_display = nullptr;
}

std::string VoDisplayProblem(bool answered)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return "Cannot open the X display: DISPLAY is not set.";
    if (!answered)
        return "Cannot open the X display " + QuotedDisplayName() + ": it does not answer.";
    return "Cannot open the X display " + QuotedDisplayName() + ".";
}

std::string VoWindowDestroyedLine()
{
    return "The game's window on the X display " + QuotedDisplayName() + " was destroyed by another program.";
}

void VoEndOnDisplayLoss(void (*save)(const std::string& line))
{
    LostLine();
    g_saveOnLoss.store(save);
    SetUpToolkitDisplayClass();
    XSetIOErrorHandler(OnDisplayLost);
}

void VoWatchDisplay(struct _XDisplay* display)
{
    g_watchedSocket.store(display ? ConnectionNumber(display) : -1);
}

bool VoWatchedDisplayLost()
{
    pollfd watched{g_watchedSocket.load(), POLLRDHUP, 0};
    return watched.fd >= 0 && poll(&watched, 1, 0) == 1 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void VoEndAfterDisplayLoss()
{
    EndAfterLoss();
}

void VoEndAfterDisplayError(const std::string& error)
{
    EndWithLine("The X display " + QuotedDisplayName() + " refused a request of the game: " + error + ".");
}
