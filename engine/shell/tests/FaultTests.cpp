#include "ShellTestSupport.h"

#include "shell/VoEndBound.h"
#include "shell/VoFault.h"
#include "shell/VoMemory.h"
#include "testing/VoSanitizer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Faults : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        app.AppTitle = wxS("Faulty");
        StartLogs();
        VoInstallSignalHandlers();
    }

    void TearDown() override
    {
        VoForgetRequests();
        ShellTest::TearDown();
    }

    // Lines of the fault log after its header.
    std::vector<wxString> FaultLines() const
    {
        wxString text = ReadLog("Faulty.assert_log.txt");
        std::vector<wxString> lines;
        for (const wxString& line : wxSplit(text, '\n', '\0'))
            if (!line.empty())
                lines.push_back(line);
        if (!lines.empty())
            lines.erase(lines.begin());
        return lines;
    }
};

// Out of line and called through a pointer, so that the compiler can see
// neither the null pointer nor the zero.
__attribute__((noinline)) int WriteThroughNull()
{
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
    return 0;
}

__attribute__((noinline)) int ExecuteIllegalInstruction()
{
    __builtin_trap();
}

__attribute__((noinline)) int DivideByZero()
{
    volatile int zero = 0;
    volatile int n = 7;
    return n / zero;
}

int Caught(int (*faulty)())
{
    int (*volatile body)() = faulty;
    try {
        return body() == 0 ? -1 : -2;
    } catch (int code) {
        return code;
    }
}

void ExpectSignalLine(const wxString& line, const char* name)
{
    EXPECT_TRUE(line.Matches(wxS("??:??:??:?? Signal \"") + wxString::FromAscii(name) + wxS("\"\r")) ||
                line.Matches(wxS("??:??:??:??? Signal \"") + wxString::FromAscii(name) + wxS("\"\r")))
        << line;
}

TEST_F(Faults, NullWriteAndDivisionByZeroBecomeCodesAgainAndAgain)
{
    VO_SKIP_UNDER_SANITIZER("writes through a null pointer and divides by zero on purpose");
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Caught(WriteThroughNull), VoFaultAccessViolation);
        EXPECT_EQ(Caught(DivideByZero), VoFaultDivideByZero);
    }
    std::vector<wxString> lines = FaultLines();
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < lines.size(); ++i)
        ExpectSignalLine(lines[i], i % 2 ? "SIGFPE" : "SIGSEGV");
}

TEST_F(Faults, IllegalInstructionBecomesCodeTwo)
{
    VO_SKIP_UNDER_SANITIZER("executes an illegal instruction on purpose");
    EXPECT_EQ(Caught(ExecuteIllegalInstruction), VoFaultIllegalInstruction);
    EXPECT_EQ(Caught(WriteThroughNull), VoFaultAccessViolation);
    std::vector<wxString> lines = FaultLines();
    ASSERT_EQ(lines.size(), 2u);
    ExpectSignalLine(lines[0], "SIGILL");
}

TEST_F(Faults, TerminationRequestIsAFlagTakenOnce)
{
    std::raise(SIGTERM);
    EXPECT_TRUE(VoFaultRequested());
    EXPECT_EQ(VoTakeFaultRequest(), std::optional<int>(VoFaultTermination));
    EXPECT_FALSE(VoFaultRequested());
    EXPECT_FALSE(VoTakeFaultRequest());
    // Taken, the request still says that the program is ending.
    EXPECT_TRUE(VoEndRequested());
    std::vector<wxString> lines = FaultLines();
    ASSERT_EQ(lines.size(), 1u);
    ExpectSignalLine(lines[0], "SIGTERM");
}

// Another process sends `signal` to this one; answers once the request is
// there (the signal may be served by any of the process's threads).
bool SendFromAnotherProcess(int signal)
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        kill(parent, signal);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    for (int tries = 0; tries < 10000 && !VoFaultRequested(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return VoFaultRequested();
}

TEST_F(Faults, FaultSignalSentByAnotherProcessIsARequestTakenOnceWithItsCode)
{
    struct Case {
        int signal;
        int code;
        const char* name;
    };
    for (const Case& c : {Case{SIGSEGV, VoFaultAccessViolation, "SIGSEGV"},
                          Case{SIGFPE, VoFaultDivideByZero, "SIGFPE"},
                          Case{SIGILL, VoFaultIllegalInstruction, "SIGILL"},
                          Case{SIGABRT, VoFaultAbnormalTermination, "SIGABRT"}}) {
        VoForgetRequests();
        app.CloseLogs();
        app.CreateFaultLog();
        ASSERT_TRUE(SendFromAnotherProcess(c.signal)) << c.name;
        EXPECT_TRUE(VoEndRequested()) << c.name;
        // The handler wrote nothing; taking the request writes the line.
        EXPECT_TRUE(FaultLines().empty()) << c.name;
        EXPECT_EQ(VoTakeFaultRequest(), std::optional<int>(c.code)) << c.name;
        EXPECT_FALSE(VoTakeFaultRequest()) << c.name;
        std::vector<wxString> lines = FaultLines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        ExpectSignalLine(lines[0], c.name);
    }
}

TEST_F(Faults, TheFirstOfTwoRequestsIsTakenWithItsCode)
{
    ASSERT_TRUE(SendFromAnotherProcess(SIGSEGV));
    std::raise(SIGTERM);
    EXPECT_EQ(VoTakeFaultRequest(), std::optional<int>(VoFaultAccessViolation));
    EXPECT_FALSE(VoFaultRequested());
}

__attribute__((noinline)) int RaiseSegmentationFault()
{
    std::raise(SIGSEGV);
    return 0;
}

__attribute__((noinline)) int LengthOfNull()
{
    const char* volatile text = nullptr;
    return int(std::strlen(text));
}

TEST_F(Faults, SignalRaisedByTheProgramItselfIsStillThrown)
{
    EXPECT_EQ(Caught(RaiseSegmentationFault), VoFaultAccessViolation);
    EXPECT_FALSE(VoFaultRequested());
}

// A fault thrown on a thread of the engine's own and caught at its top:
// its one "Fatal Error" line names the thread's work, and the GUI thread is
// asked to end the game with the fault's code, the taker writing no second
// line of either log.
TEST_F(Faults, FaultCaughtOnAThreadIsLoggedThereAndRequestsTheEnd)
{
    app.LogInRelease = 0;
    std::thread worker([] {
        int (*volatile body)() = RaiseSegmentationFault;
        try {
            body();
        } catch (int code) {
            VoEndAfterThreadFault(code, wxS("Walk"));
        }
    });
    worker.join();
    EXPECT_TRUE(VoEndRequested());
    EXPECT_TRUE(VoPendingRequestFlag().load());
    EXPECT_STREQ(VoPendingRequestName(), "SIGSEGV");
    bool logged = false;
    EXPECT_EQ(VoTakeFaultRequest(&logged), std::optional<int>(VoFaultAccessViolation));
    EXPECT_TRUE(logged);
    EXPECT_FALSE(VoPendingRequestFlag().load());
    EXPECT_FALSE(VoTakeFaultRequest());
    const wxString info = ReadLog("Faulty.info_log.txt");
    EXPECT_TRUE(info.Contains(wxS("\"Fatal Error: Access violation at Walk\""))) << info;
    EXPECT_EQ(info.find(wxS("Fatal Error")), info.rfind(wxS("Fatal Error"))) << info;
    std::vector<wxString> lines = FaultLines();
    ASSERT_EQ(lines.size(), 1u);
    ExpectSignalLine(lines[0], "SIGSEGV");

    // A sent signal's request is not logged yet when it is taken.
    ASSERT_TRUE(SendFromAnotherProcess(SIGFPE));
    EXPECT_EQ(VoTakeFaultRequest(&logged), std::optional<int>(VoFaultDivideByZero));
    EXPECT_FALSE(logged);
}

// A fault inside the C library is not unwound through it: a copy of this
// process that faults there ends by the signal, with its line, where a
// throw would have been caught.
TEST_F(Faults, RealFaultOutsideTheEnginesCodeEndsTheProcessByItsSignal)
{
    VO_SKIP_UNDER_SANITIZER("reads through a null pointer on purpose");
    const pid_t child = fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        _exit(Caught(LengthOfNull) == VoFaultAccessViolation ? 3 : 4);
    }
    int status = 0;
    bool ended = false;
    for (int tries = 0; tries < 30000 && !ended; ++tries) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::vector<wxString> lines = FaultLines();
    ASSERT_EQ(lines.size(), 1u);
    ExpectSignalLine(lines[0], "SIGSEGV");
}

TEST_F(Faults, InterruptAndHangupAreCloseRequestsTakenOnceAndLeaveSigtermAlone)
{
    for (int signal : {SIGINT, SIGHUP}) {
        const char* name = signal == SIGINT ? "SIGINT" : "SIGHUP";
        app.CloseLogs();
        app.CreateFaultLog();
        ASSERT_EQ(std::raise(signal), 0) << name;
        EXPECT_TRUE(VoCloseRequested()) << name;
        EXPECT_FALSE(VoFaultRequested()) << name;
        EXPECT_TRUE(VoTakeCloseRequest()) << name;
        EXPECT_FALSE(VoCloseRequested()) << name;
        EXPECT_FALSE(VoTakeCloseRequest()) << name;
        EXPECT_TRUE(VoEndRequested()) << name;
        std::vector<wxString> lines = FaultLines();
        ASSERT_EQ(lines.size(), 1u) << name;
        ExpectSignalLine(lines[0], name);
    }
}

// Waits, up to a limit far beyond the end's bound, for the stop flag to be
// raised; true once it is.
bool StopFlagRaisedWithin(std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!VoPendingRequestFlag().load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return VoPendingRequestFlag().load();
}

// The end's bound raises the stop flag once its time is up, names the
// request taken last, keeps the flag raised whatever is taken meanwhile,
// and as it goes leaves the flag as the waiting requests say. A bound that
// went before its time raises nothing later, and one inside another
// changes nothing.
TEST_F(Faults, TheEndsBoundRaisesTheStopFlagOnceItsTimeIsUpUntilItGoes)
{
    const std::atomic<bool>& flag = VoPendingRequestFlag();
    {
        const VoEndScriptBound early;
    }
    EXPECT_FALSE(StopFlagRaisedWithin(std::chrono::seconds(EndScriptSeconds + 2)));

    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(VoTakeFaultRequest());
    EXPECT_FALSE(flag.load());
    {
        const VoEndScriptBound bound;
        {
            const VoEndScriptBound inner;
        }
        EXPECT_FALSE(flag.load());
        ASSERT_TRUE(StopFlagRaisedWithin(std::chrono::seconds(60)));
        EXPECT_STREQ(VoPendingRequestName(), "SIGTERM");
        ASSERT_EQ(std::raise(SIGHUP), 0);
        EXPECT_TRUE(VoTakeCloseRequest());
        EXPECT_TRUE(flag.load());
        EXPECT_STREQ(VoPendingRequestName(), "SIGHUP");
    }
    EXPECT_FALSE(flag.load());
    EXPECT_EQ(VoPendingRequestName(), nullptr);

    // A request that waits as the bound goes keeps the flag raised.
    {
        const VoEndScriptBound bound;
        ASSERT_EQ(std::raise(SIGINT), 0);
    }
    EXPECT_TRUE(flag.load());
    EXPECT_STREQ(VoPendingRequestName(), "SIGINT");
    EXPECT_TRUE(VoTakeCloseRequest());
    EXPECT_FALSE(flag.load());
}

TEST_F(Faults, FailedAssertionLogsAbortAndThrowsCodeFour)
{
    int code = -1;
    try {
        VO_ASSERT(1 + 1 == 3);
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, VoFaultAbnormalTermination);
    std::vector<wxString> lines = FaultLines();
    ASSERT_EQ(lines.size(), 1u);
    ExpectSignalLine(lines[0], "SIGABRT");
    EXPECT_STREQ(VoFaultName(code), "Abnormal termination");
}

TEST_F(Faults, ToolkitAssertionGoesToTheFaultLogAndTheProgramGoesOn)
{
    wxAssertHandler_t testHandler = wxSetAssertHandler(nullptr);
    VoInstallAssertionLog();
    bool goesOn = false;
    wxFAIL_MSG(wxS("checked by the test"));
    goesOn = true;
    // Back to the test process's own handler, which fails a test.
    wxSetAssertHandler(testHandler);
    EXPECT_TRUE(goesOn);
    std::vector<wxString> lines = FaultLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].Matches(wxS("??:??:??:* Assertion \"* at *FaultTests.cpp(*): checked by the test\"\r")))
        << lines[0];
}

TEST_F(Faults, NoFaultLogMeansNoLineAndStillACode)
{
    VO_SKIP_UNDER_SANITIZER("divides by zero on purpose");
    app.CloseLogs();
    EXPECT_EQ(Caught(DivideByZero), VoFaultDivideByZero);
}

TEST(Memory, AllocationFailureIsNullAndFreeingNullDoesNothing)
{
    VO_SKIP_UNDER_SANITIZER("asks for more memory than the sanitizer's allocator grants");
    EXPECT_EQ(VoMalloc(SIZE_MAX / 2, __FILE__, __LINE__), nullptr);
    VoFree(nullptr);
    void* buffer = VO_MALLOC(16);
    ASSERT_NE(buffer, nullptr);
    VoFree(buffer);
}

}  // namespace
