// Fault signals become thrown ints. The engine is built with
// -fnon-call-exceptions, so a fault in engine code unwinds from the handler
// through the signal frame to the nearest catch (int). SA_NODEFER keeps the
// signal unblocked after such a throw, so the next fault is caught as well.
//
// Only a fault of the engine's own code is thrown: a throw from anywhere
// else (the X, GL, toolkit or C libraries) would leave that library's locks
// held, and the next call into it would wait for ever. A fault signal sent
// by another process lands anywhere; like SIGTERM it only sets the request
// that the engine takes at its next check.
#include "shell/VoFault.h"

#include "shell/VoApp.h"
#include "shell/VoDisplayMode.h"
#include "shell/VoLog.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <link.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// The signal of the request not taken yet, 0 for none: SIGTERM, or a fault
// signal sent by another process; with LoggedRequest added, the fault of a
// thread whose lines are written already.
std::atomic<int> g_faultRequest{0};
constexpr int LoggedRequest = 0x1000;
// The most the line of a signal that ends the program may take.
constexpr unsigned EndingLineSeconds = 3;
// SIGINT or SIGHUP: the signal's number until the request is taken.
std::atomic<int> g_closeRequest{0};
// Any of them, taken or not.
std::atomic<bool> g_endRequested{false};
// Raised while a request waits (g_faultRequest or g_closeRequest not 0),
// and while it is held (VoHoldStopFlag): the script machines watch it (see
// VoPendingRequestFlag).
std::atomic<bool> g_requestPending{false};
std::atomic<bool> g_stopHeld{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The signal of the request taken last, 0 before the first.
std::atomic<int> g_takenRequest{0};

// After a request was taken, or the hold let go: lowered, unless another
// request still waits or the flag is held. A handler sets its request
// before it raises the flag, so one that comes meanwhile leaves the flag
// raised.
void NotePendingRequests()
{
    g_requestPending.store(false);
    if (g_faultRequest.load() != 0 || g_closeRequest.load() != 0 || g_stopHeld.load())
        g_requestPending.store(true);
}

void LogFaultSignal(const char* name)
{
    if (wxApp::GetInstance())
        wxGetApp().LogSignal(wxString::FromAscii(name));
}

using InfoHandler = void (*)(int, siginfo_t*, void*);

void Install(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    sigaction(signal, &action, nullptr);
}

void Install(int signal, InfoHandler handler)
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER | SA_SIGINFO;
    sigaction(signal, &action, nullptr);
}

// kill, sigqueue or tgkill by another process. raise() and abort() name the
// program itself, and the fault of an instruction has a positive code.
bool SentByAnotherProcess(const siginfo_t* info)
{
    return info && info->si_code <= 0 && info->si_pid != getpid();
}

bool FaultOfAnInstruction(const siginfo_t* info)
{
    return info && info->si_code > 0;
}

// The address ranges of the engine's own code: the program (in the tests,
// the test executable), lib3ds and Cal3D. Recorded when the handlers are
// installed, so that a handler only compares numbers.
struct CodeRange {
    uintptr_t Begin = 0;
    uintptr_t End = 0;
};
constexpr size_t MaxOwnCodeRanges = 32;
CodeRange g_ownCode[MaxOwnCodeRanges];
std::atomic<size_t> g_ownCodeCount{0};

bool IsOwnLibrary(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return std::strncmp(name, "lib3ds", 6) == 0 || std::strncmp(name, "libcal3d", 8) == 0;
}

struct OwnCodeWalk {
    size_t Count = 0;
    bool Program = true;  // the first object listed is the program
};

int NoteOwnCode(dl_phdr_info* info, size_t, void* data)
{
    auto& walk = *static_cast<OwnCodeWalk*>(data);
    const bool own = walk.Program || (info->dlpi_name && IsOwnLibrary(info->dlpi_name));
    walk.Program = false;
    for (int i = 0; own && i < info->dlpi_phnum && walk.Count < MaxOwnCodeRanges; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X))
            continue;
        const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        g_ownCode[walk.Count++] = {begin, begin + segment.p_memsz};
    }
    return 0;
}

void RecordOwnCode()
{
    OwnCodeWalk walk;
    dl_iterate_phdr(NoteOwnCode, &walk);
    g_ownCodeCount.store(walk.Count);
}

// The instruction that faulted, 0 where the platform does not say.
uintptr_t FaultingInstruction(const void* context)
{
    if (!context)
        return 0;
    const auto* user = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return uintptr_t(user->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return uintptr_t(user->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return uintptr_t(user->uc_mcontext.pc);
#else
    (void)user;
    return 0;
#endif
}

bool InOwnCode(uintptr_t address)
{
    // Where the address is not known, the fault is taken as the engine's.
    if (address == 0)
        return true;
    const size_t count = g_ownCodeCount.load();
    for (size_t i = 0; i < count; ++i)
        if (address >= g_ownCode[i].Begin && address < g_ownCode[i].End)
            return true;
    return false;
}

// A fault or a failed toolkit assertion while the display is gone comes of
// the loss (a library read the reply the broken connection never gave): the
// program ends as the loss ends it, without unwinding through that library.
void EndIfTheDisplayIsGone()
{
    if (VoWatchedDisplayLost())
        VoEndAfterDisplayLoss();
}

// Asynchronous: nothing but the flags is touched here. The fault-log line
// is written when the request is taken. A second request before the first
// is taken leaves the first.
void RequestEnd(int signal)
{
    g_endRequested.store(true);
    int none = 0;
    g_faultRequest.compare_exchange_strong(none, signal);
    g_requestPending.store(true);
}

const char* SignalName(int signal)
{
    switch (signal & ~LoggedRequest) {
    case SIGSEGV: return "SIGSEGV";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGTERM: return "SIGTERM";
    case SIGABRT: return "SIGABRT";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "?";
    }
}

int FaultCode(int signal)
{
    switch (signal & ~LoggedRequest) {
    case SIGFPE: return VoFaultDivideByZero;
    case SIGILL: return VoFaultIllegalInstruction;
    case SIGTERM: return VoFaultTermination;
    case SIGABRT: return VoFaultAbnormalTermination;
    default: return VoFaultAccessViolation;
    }
}

int SignalOfCode(int code)
{
    switch (code) {
    case VoFaultDivideByZero: return SIGFPE;
    case VoFaultIllegalInstruction: return SIGILL;
    case VoFaultTermination: return SIGTERM;
    case VoFaultAbnormalTermination: return SIGABRT;
    default: return SIGSEGV;
    }
}

// Writes the line of a signal that ends the program. Writing allocates and
// takes locks that the interrupted code may hold (a fault or abort inside
// the allocator): should it wait for ever, the alarm's default action ends
// the program instead.
void LogEndingSignal(const char* name)
{
    Install(SIGALRM, SIG_DFL);
    const unsigned pending = alarm(EndingLineSeconds);
    LogFaultSignal(name);
    alarm(pending);
}

void OnSynchronousFault(int signal, siginfo_t* info, void* context)
{
    EndIfTheDisplayIsGone();
    if (SentByAnotherProcess(info)) {
        RequestEnd(signal);
        return;
    }
    // Outside the engine's code the crash shows as a crash: as the handler
    // returns, the instruction faults again and the default action ends the
    // program.
    if (FaultOfAnInstruction(info) && !InOwnCode(FaultingInstruction(context))) {
        LogEndingSignal(SignalName(signal));
        Install(signal, SIG_DFL);
        return;
    }
    LogFaultSignal(SignalName(signal));
    Install(signal, OnSynchronousFault);
    throw FaultCode(signal);
}

void OnTermination(int)
{
    RequestEnd(SIGTERM);
}

// SIGINT and SIGHUP ask the program to end as closing its window does; as
// for SIGTERM only the flag is touched here.
void OnCloseSignal(int signal)
{
    g_endRequested.store(true);
    g_closeRequest.store(signal);
    g_requestPending.store(true);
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
// possible). Sent by another process, SIGABRT is a request.
void OnAbort(int signal, siginfo_t* info, void*)
{
    EndIfTheDisplayIsGone();
    if (SentByAnotherProcess(info)) {
        RequestEnd(signal);
        return;
    }
    LogEndingSignal("SIGABRT");
}

// Before the engine's own handlers, and for SIGBUS always: the loss's end,
// or the signal's default action. A fault happens again as the handler
// returns; a signal sent or raised is raised again.
void OnFaultBeforeHandlers(int signal, siginfo_t* info, void*)
{
    EndIfTheDisplayIsGone();
    Install(signal, SIG_DFL);
    if (!FaultOfAnInstruction(info))
        raise(signal);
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

wxString VoFatalErrorText(int code, const wxString& operation)
{
    return wxString::Format(wxS("Fatal Error: %s at %s"), VoFaultName(code), operation);
}

void VoInstallSignalHandlers()
{
    RecordOwnCode();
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

bool VoFaultRequested()
{
    return g_faultRequest.load() != 0;
}

bool VoCloseRequested()
{
    return g_closeRequest.load() != 0;
}

bool VoEndRequested()
{
    return g_endRequested.load();
}

void VoRequestEndWithoutSignal()
{
    g_endRequested.store(true);
}

const std::atomic<bool>& VoPendingRequestFlag()
{
    return g_requestPending;
}

const char* VoPendingRequestName()
{
    if (const int signal = g_faultRequest.load())
        return SignalName(signal);
    switch (g_closeRequest.load()) {
    case 0: break;
    case SIGHUP: return "SIGHUP";
    default: return "SIGINT";
    }
    const int taken = g_takenRequest.load();
    return g_stopHeld.load() && taken != 0 ? SignalName(taken) : nullptr;
}

void VoHoldStopFlag(bool held)
{
    g_stopHeld.store(held);
    if (held)
        g_requestPending.store(true);
    else
        NotePendingRequests();
}

void VoForgetRequests()
{
    g_faultRequest.store(0);
    g_closeRequest.store(0);
    g_endRequested.store(false);
    g_stopHeld.store(false);
    g_takenRequest.store(0);
    g_requestPending.store(false);
}

bool VoTakeCloseRequest()
{
    const int signal = g_closeRequest.exchange(0);
    if (signal == 0)
        return false;
    g_takenRequest.store(signal);
    NotePendingRequests();
    LogFaultSignal(signal == SIGHUP ? "SIGHUP" : "SIGINT");
    return true;
}

std::optional<int> VoTakeFaultRequest(bool* logged)
{
    const int signal = g_faultRequest.exchange(0);
    if (signal == 0)
        return std::nullopt;
    g_takenRequest.store(signal);
    NotePendingRequests();
    const bool written = (signal & LoggedRequest) != 0;
    if (!written)
        LogFaultSignal(SignalName(signal));
    if (logged)
        *logged = written;
    return FaultCode(signal);
}

void VoEndAfterThreadFault(int code, const wxString& work)
{
    const bool known = code >= VoFaultAccessViolation && code <= VoFaultAbnormalTermination;
    if (!known)
        code = VoFaultAbnormalTermination;
    VO_LOG(0, VoFatalErrorText(code, work));
    RequestEnd(SignalOfCode(code) | LoggedRequest);
}

void VoAbortFault(const char* expression, const char* sourceFile, int line)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, sourceFile, line);
    LogFaultSignal("SIGABRT");
    throw int(VoFaultAbnormalTermination);
}
