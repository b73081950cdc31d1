// The engine's test main ends a test program whose test hangs, with a
// failure that names the test; a program whose tests end is left alone.
// The program runs itself again on a subject test that hangs when asked.
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr const char* SubjectTest = "HangWatchSubject.SleepsForeverWhenAsked";

TEST(HangWatchSubject, SleepsForeverWhenAsked)
{
    if (!std::getenv("VO_HANG_WATCH_SUBJECT"))
        GTEST_SKIP() << "the subject of HangWatch.EndsAHangingTestAndNamesIt";
    for (;;)
        std::this_thread::sleep_for(1s);
}

struct SubjectRun {
    int exitCode = -1;  // -1: ended by a signal, or killed here
    int signal = 0;
    std::string output;
};

// Runs this program on the subject test alone, with the watch's limit at
// one second and its output kept; kills it when it is still running after
// a minute.
SubjectRun RunSubject(const VoScopedWorkDir& dir, bool hang)
{
    const std::string outputPath = dir.Path() + "/output.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (output < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0)
            _exit(126);
        setenv("VO_TEST_HANG_SECONDS", "1", 1);
        if (hang)
            setenv("VO_HANG_WATCH_SUBJECT", "1", 1);
        else
            unsetenv("VO_HANG_WATCH_SUBJECT");
        const std::string filter = std::string("--gtest_filter=") + SubjectTest;
        execl("/proc/self/exe", "hang_watch_tests", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    SubjectRun run;
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + 60s;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(50ms);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    } else if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    const std::vector<uint8_t> output = dir.Read("output.txt");
    run.output.assign(output.begin(), output.end());
    return run;
}

TEST(HangWatch, EndsAHangingTestAndNamesIt)
{
    VoScopedWorkDir dir;
    const SubjectRun run = RunSubject(dir, true);
    EXPECT_EQ(run.signal, SIGABRT) << run.output;
    EXPECT_NE(run.output.find(std::string(SubjectTest) + " still runs after 1 s"), std::string::npos)
        << run.output;
}

TEST(HangWatch, LeavesAProgramWhoseTestsEndAlone)
{
    VoScopedWorkDir dir;
    const SubjectRun run = RunSubject(dir, false);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("still runs"), std::string::npos) << run.output;
}

}  // namespace
