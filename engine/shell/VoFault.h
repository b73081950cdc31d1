#pragma once
// Faults (SIGSEGV, SIGFPE, SIGILL, SIGTERM, SIGABRT) are turned into thrown
// ints by the signal handlers; the frame loop and the script guard catch them.

enum VoFaultCode : int {
    VoFaultAccessViolation = 0,
    VoFaultDivideByZero = 1,
    VoFaultIllegalInstruction = 2,
    VoFaultTermination = 3,
    VoFaultAbnormalTermination = 4,
};

// "Access violation", "Divide by zero", ... for codes 0 to 4; "Unknown" else.
const char* VoFaultName(int code);

// Installs the handlers in the order SIGSEGV, SIGFPE, SIGILL, SIGTERM,
// SIGABRT, then SIGINT and SIGHUP. SIGSEGV, SIGFPE and SIGILL throw from the
// handler (the engine is built with -fnon-call-exceptions); SIGTERM sets a
// flag that the frame loop turns into code 3; SIGINT and SIGHUP set a flag
// that the frame window turns into a close request of its own.
void VoInstallSignalHandlers();

// A fault (SIGSEGV, SIGBUS) or abort raised while the watched display
// connection is gone (VoWatchedDisplayLost in shell/VoDisplayMode.h) ends
// the program as the display's loss does; any other keeps its default
// action. The program installs these before the toolkit opens its display;
// VoInstallSignalHandlers then takes SIGSEGV and SIGABRT over, and its
// handlers look at the display first as well.
void VoInstallDisplayLossFaultHandlers();

// True once SIGTERM arrived. VoTakeTerminationRequest() clears the request
// and, when there was one, writes its "SIGTERM" line to the fault log (the
// handler itself only sets the flag); the frame loop then acts on code 3.
bool VoTerminationRequested();
bool VoTakeTerminationRequest();

// The same for SIGINT and SIGHUP: taking the request writes "SIGINT" or
// "SIGHUP" to the fault log.
bool VoCloseRequested();
bool VoTakeCloseRequest();

// True from the first SIGTERM, SIGINT or SIGHUP on, taken or not, and never
// cleared again: the program is ending, and nothing may hold it up (a box
// does not open, and one on screen ends as if cancelled).
bool VoEndRequested();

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
