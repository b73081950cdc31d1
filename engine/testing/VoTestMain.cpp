// GoogleTest main for engine tests: creates the application object and
// starts the toolkit without running its main loop.
#include "shell/VoApp.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A test still running after this many seconds hangs (the time-out of one
// test under CTest; the environment's VO_TEST_HANG_SECONDS replaces it, 0
// turns the watch off, e.g. in a debugger).
#ifndef VO_TEST_HANG_SECONDS
#define VO_TEST_HANG_SECONDS 120
#endif

int HangSeconds()
{
    const char* text = std::getenv("VO_TEST_HANG_SECONDS");
    return text ? std::atoi(text) : VO_TEST_HANG_SECONDS;
}

// Ends the program with the name of a test that hangs. A hang must fail: the
// engine takes a termination request for a request to end the game, and a
// hung loop that a signal ends lets its test pass; a whole test program run
// as one CTest entry would also wait for that entry's much longer time-out.
class HangWatch : public ::testing::EmptyTestEventListener {
public:
    explicit HangWatch(int seconds) : m_limit(seconds), m_thread([this] { Watch(); }) {}
    ~HangWatch() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void OnTestStart(const ::testing::TestInfo& test) override
    {
        std::lock_guard lock(m_mutex);
        m_test = std::string(test.test_suite_name()) + "." + test.name();
        m_since = std::chrono::steady_clock::now();
        m_running = true;
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }

private:
    void Watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_done) {
            m_wake.wait_for(lock, std::chrono::seconds(1));
            if (!m_running || std::chrono::steady_clock::now() - m_since < m_limit)
                continue;
            std::fprintf(stderr, "\n%s still runs after %d s: it hangs, the test program ends\n",
                         m_test.c_str(), int(m_limit.count()));
            std::fflush(stderr);
            // Not the engine's handler, which logs and lets the program on.
            std::signal(SIGABRT, SIG_DFL);
            std::abort();
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_test;
    std::chrono::steady_clock::time_point m_since;
    bool m_running = false;
    bool m_done = false;
    std::thread m_thread;
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing tests must work without a display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!VoStartTestToolkit(argc, argv, [] () -> wxApp* { return new VoApp(); })) {
        fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    HangWatch* watch = nullptr;
    if (const int seconds = HangSeconds(); seconds > 0) {
        watch = new HangWatch(seconds);
        listeners.Append(watch);
    }
    int rc = RUN_ALL_TESTS();
    delete listeners.Release(watch);
    wxEntryCleanup();
    return rc;
}
