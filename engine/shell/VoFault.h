#pragma once
// Faults (SIGSEGV, SIGFPE, SIGILL, SIGTERM, SIGABRT) are turned into thrown
// ints by the signal handlers; the frame loop, the script guard and each
// thread the engine starts (at its top) catch them.

#include <atomic>
#include <optional>

#include <wx/string.h>

enum VoFaultCode : int {
    VoFaultAccessViolation = 0,
    VoFaultDivideByZero = 1,
    VoFaultIllegalInstruction = 2,
    VoFaultTermination = 3,
    VoFaultAbnormalTermination = 4,
};

// "Access violation", "Divide by zero", ... for codes 0 to 4; "Unknown" else.
const char* VoFaultName(int code);
// The line a caught fault code ends the game with, at level 0: "Fatal
// Error: Access violation at <operation>" and its kin.
wxString VoFatalErrorText(int code, const wxString& operation);

// Installs the handlers in the order SIGSEGV, SIGFPE, SIGILL, SIGTERM,
// SIGABRT, then SIGINT and SIGHUP, and notes where the engine's own code
// lies (the program, lib3ds and Cal3D).
// - SIGSEGV, SIGFPE and SIGILL of an instruction in the engine's own code,
//   or raised by the program itself, throw from the handler (the engine is
//   built with -fnon-call-exceptions). Of an instruction in any other
//   library (X, GL, the toolkit, the C library, whose locks a throw would
//   leave held) they are logged and end the program by their default
//   action.
// - SIGTERM, and SIGSEGV, SIGFPE, SIGILL or SIGABRT sent by another
//   process, set a request that the frame loop takes as the signal's code
//   (3 for SIGTERM) at its next frame, and the frame window when no frame
//   loop runs.
// - abort() inside the program is logged and ends it.
// - SIGINT and SIGHUP set a flag that the frame window turns into a close
//   request of its own.
void VoInstallSignalHandlers();

// A fault (SIGSEGV, SIGBUS) or abort raised while the watched display
// connection is gone (VoWatchedDisplayLost in shell/VoDisplayMode.h) ends
// the program as the display's loss does; any other takes its default
// action, also when it was sent. The program installs these before the
// toolkit opens its display; VoInstallSignalHandlers then takes SIGSEGV and
// SIGABRT over, and its handlers look at the display first as well.
void VoInstallDisplayLossFaultHandlers();

// True while a request of SIGTERM or of a fault signal sent by another
// process waits, or the end a thread's fault asks for (VoEndAfterThreadFault).
// VoTakeFaultRequest() clears it and, when there was one, writes the
// signal's line to the fault log (the handler itself only sets the flag) and
// gives the signal's fault code. `logged`, when given, tells whether the
// request's "Fatal Error" line is written already (a thread's fault, whose
// signal line the fault log holds as well, so that none is written here):
// the taker then writes none.
bool VoFaultRequested();
std::optional<int> VoTakeFaultRequest(bool* logged = nullptr);

// A fault code caught at the top of a thread the engine started, as the
// frame loop catches one on the GUI thread: writes "Fatal Error: <fault> at
// <work>" at level 0 and asks the GUI thread to end the game as a fault
// signal sent from outside asks it (see VoTakeFaultRequest). Runs on the
// thread that faulted, which then ends.
void VoEndAfterThreadFault(int code, const wxString& work);

// The same for SIGINT and SIGHUP: taking the request writes "SIGINT" or
// "SIGHUP" to the fault log.
bool VoCloseRequested();
bool VoTakeCloseRequest();

// True from the first request (SIGTERM, a sent fault signal, SIGINT or
// SIGHUP) on, taken or not, and never cleared again: the program is ending,
// and nothing may hold it up (a box does not open, and one on screen ends
// as if cancelled).
bool VoEndRequested();
// The program is ending without a request to take (the game's window is
// gone from the display): from now on VoEndRequested answers true.
void VoRequestEndWithoutSignal();

// Raised from the moment a request (SIGTERM, a sent fault signal, SIGINT or
// SIGHUP) comes until no request waits any more: taken, it is lowered. The
// script machines stop their runs while it is raised (amx_SetStopFlag), so
// that a script that never returns cannot hold the request up; a handler
// only stores to it.
const std::atomic<bool>& VoPendingRequestFlag();
// The signal of the request that waits ("SIGTERM", "SIGSEGV", ...,
// "SIGINT", "SIGHUP"; the fault request first); while none waits but the
// flag is held, that of the request taken last; null else.
const char* VoPendingRequestName();

// Holds the flag raised whatever requests are taken (true), or lets it
// stand as the waiting requests say again (false): the end's bound on its
// scripts (shell/VoEndBound.h) ran out, or ended.
void VoHoldStopFlag(bool held);

// Forgets every request, taken or not, as a fresh process starts: a test
// that sent one leaves the process as it found it.
void VoForgetRequests();

// The toolkit's own log messages (errors, warnings, messages; wxLogError,
// wxLogSysError and kin) go to the fault log and to stderr, never into a
// box. A new log target for wxLog::SetActiveTarget; the program installs it
// before the toolkit starts.
class wxLog;
wxLog* VoCreateToolkitLog();

// Failed toolkit assertions go to the fault log and the program carries
// on: a player never sees the toolkit's assertion dialog. One that fails
// while the watched display connection is gone ends the program as the
// display's loss does. The program installs this at start; test processes
// keep their own handler.
void VoInstallAssertionLog();

// Prints the failed expression to stderr, logs "SIGABRT" to the fault log
// and throws code 4: the failed-assertion path of the DDS classes. (A real
// abort() elsewhere is logged as "SIGABRT" and ends the process.)
[[noreturn]] void VoAbortFault(const char* expression, const char* sourceFile, int line);

#define VO_ASSERT(expr) \
    do { if (!(expr)) VoAbortFault(#expr, __FILE__, __LINE__); } while (0)
