// Fault signals become thrown ints. The engine is built with
// -fnon-call-exceptions, so a fault in engine code unwinds from the handler
// through the signal frame to the nearest catch (int). SA_NODEFER keeps the
// signal unblocked after such a throw, so the next fault is caught as well.
#include "shell/VoFault.h"

#include "shell/VoApp.h"
#include "shell/VoDisplayMode.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<bool> g_terminationRequested{false};
// SIGINT or SIGHUP: the signal's number until the request is taken.
std::atomic<int> g_closeRequest{0};
// Any of the three, taken or not.
std::atomic<bool> g_endRequested{false};

void LogFaultSignal(const char* name)
{
    if (wxApp::GetInstance())
        wxGetApp().LogSignal(wxString::FromAscii(name));
}

void Install(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    sigaction(signal, &action, nullptr);
}

// A fault or a failed toolkit assertion while the display is gone comes of
// the loss (a library read the reply the broken connection never gave): the
// program ends as the loss ends it, without unwinding through that library.
void EndIfTheDisplayIsGone()
{
    if (VoWatchedDisplayLost())
        VoEndAfterDisplayLoss();
}

void OnSynchronousFault(int signal)
{
    EndIfTheDisplayIsGone();
    int code = VoFaultAccessViolation;
    const char* name = "SIGSEGV";
    if (signal == SIGFPE) {
        code = VoFaultDivideByZero;
        name = "SIGFPE";
    } else if (signal == SIGILL) {
        code = VoFaultIllegalInstruction;
        name = "SIGILL";
    }
    LogFaultSignal(name);
    Install(signal, OnSynchronousFault);
    throw code;
}

// Asynchronous: nothing but the flag is touched here. The fault-log line is
// written when the frame loop takes the request.
void OnTermination(int)
{
    g_endRequested.store(true);
    g_terminationRequested.store(true);
}

// SIGINT and SIGHUP ask the program to end as closing its window does; as
// for SIGTERM only the flag is touched here.
void OnCloseSignal(int signal)
{
    g_endRequested.store(true);
    g_closeRequest.store(signal);
}

void LogToolkitAssertion(const wxString& file, int line, const wxString& function,
                         const wxString& condition, const wxString& message)
{
    // The toolkit finds its calls failing once the display is gone (no GL
    // context comes): the loss's end says what happened.
    EndIfTheDisplayIsGone();
    wxString text = condition + wxS(" in ") + function + wxString::Format(wxS(" at %s(%i)"), file, line);
    if (!message.empty())
        text += wxS(": ") + message;
    std::fprintf(stderr, "Toolkit assertion failed: %s\n", text.utf8_str().data());
    if (wxApp::GetInstance())
        wxGetApp().LogAssertion(text);
}

// abort() outside the engine's own assertions: the line is logged and the
// process then ends as abort() demands (unwinding through it is not
// possible).
void OnAbort(int)
{
    EndIfTheDisplayIsGone();
    LogFaultSignal("SIGABRT");
}

// Before the engine's own handlers: the loss's end, or the signal's default
// action (the fault happens again as the handler returns, abort() raises
// its signal again).
void OnFaultBeforeHandlers(int signal)
{
    EndIfTheDisplayIsGone();
    std::signal(signal, SIG_DFL);
}

}  // namespace

const char* VoFaultName(int code)
{
    switch (code) {
    case VoFaultAccessViolation: return "Access violation";
    case VoFaultDivideByZero: return "Divide by zero";
    case VoFaultIllegalInstruction: return "Illegal instruction";
    case VoFaultTermination: return "Termination request";
    case VoFaultAbnormalTermination: return "Abnormal termination";
    default: return "Unknown";
    }
}

void VoInstallSignalHandlers()
{
    Install(SIGSEGV, OnSynchronousFault);
    Install(SIGFPE, OnSynchronousFault);
    Install(SIGILL, OnSynchronousFault);
    Install(SIGTERM, OnTermination);
    Install(SIGABRT, OnAbort);
    Install(SIGINT, OnCloseSignal);
    Install(SIGHUP, OnCloseSignal);
}

void VoInstallDisplayLossFaultHandlers()
{
    for (int signal : {SIGSEGV, SIGBUS, SIGABRT})
        Install(signal, OnFaultBeforeHandlers);
}

void VoInstallAssertionLog()
{
    wxSetAssertHandler(LogToolkitAssertion);
}

bool VoTerminationRequested()
{
    return g_terminationRequested.load();
}

bool VoCloseRequested()
{
    return g_closeRequest.load() != 0;
}

bool VoEndRequested()
{
    return g_endRequested.load();
}

void VoForgetRequests()
{
    g_terminationRequested.store(false);
    g_closeRequest.store(0);
    g_endRequested.store(false);
}

bool VoTakeCloseRequest()
{
    const int signal = g_closeRequest.exchange(0);
    if (signal == 0)
        return false;
    LogFaultSignal(signal == SIGHUP ? "SIGHUP" : "SIGINT");
    return true;
}

bool VoTakeTerminationRequest()
{
    if (!g_terminationRequested.exchange(false))
        return false;
    LogFaultSignal("SIGTERM");
    return true;
}

void VoAbortFault(const char* expression, const char* sourceFile, int line)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, sourceFile, line);
    LogFaultSignal("SIGABRT");
    throw int(VoFaultAbnormalTermination);
}
