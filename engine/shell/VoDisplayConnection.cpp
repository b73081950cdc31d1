// The program's own connection to the X display before the toolkit's, and
// its end when the display goes away later.
#include "shell/VoDisplayMode.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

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

int OnDisplayLost(Display*)
{
    // Whatever the save does must not bring the handler back: the second
    // time round the process just ends.
    static std::atomic<bool> ending{false};
    if (ending.exchange(true))
        _exit(1);
    const std::string line = "Lost the connection to the X display " + QuotedDisplayName() + ".";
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
    // call the display that is gone.
    _exit(1);
}

}  // namespace

VoDisplayConnection::VoDisplayConnection(int seconds)
{
    auto pending = std::make_shared<PendingConnection>();
    std::thread([pending] {
        Display* display = XOpenDisplay(nullptr);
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
    if (m_display)
        XCloseDisplay(m_display);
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

void VoEndOnDisplayLoss(void (*save)(const std::string& line))
{
    g_saveOnLoss.store(save);
    XSetIOErrorHandler(OnDisplayLost);
}
