#include "shell/VoEndBound.h"

#include "shell/VoFault.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace {

// Never destroyed: a watchdog may still be waiting while the process ends.
struct Watch {
    std::mutex Lock;
    std::condition_variable Ended;
    // The bound that runs (its number), 0 while none does.
    uint64_t Running = 0;
    uint64_t Last = 0;
};

Watch& TheWatch()
{
    static Watch* watch = new Watch;
    return *watch;
}

// Bounds made on the GUI thread and not yet gone; the outermost counts.
int Depth = 0;

void WatchBound(uint64_t bound, std::chrono::steady_clock::time_point deadline)
{
    Watch& watch = TheWatch();
    std::unique_lock lock(watch.Lock);
    if (!watch.Ended.wait_until(lock, deadline, [&] { return watch.Running != bound; }))
        VoHoldStopFlag(true);
}

// The watchdog takes no signal: they go to the threads that act on them.
void StartWatchdog(uint64_t bound, std::chrono::steady_clock::time_point deadline)
{
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
        std::thread(WatchBound, bound, deadline).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the end runs without the bound.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace

VoEndScriptBound::VoEndScriptBound()
{
    if (Depth++ > 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(EndScriptSeconds);
    Watch& watch = TheWatch();
    uint64_t bound = 0;
    {
        const std::lock_guard lock(watch.Lock);
        bound = watch.Running = ++watch.Last;
    }
    StartWatchdog(bound, deadline);
}

VoEndScriptBound::~VoEndScriptBound()
{
    if (--Depth > 0)
        return;
    Watch& watch = TheWatch();
    {
        const std::lock_guard lock(watch.Lock);
        watch.Running = 0;
        VoHoldStopFlag(false);
    }
    watch.Ended.notify_all();
}
