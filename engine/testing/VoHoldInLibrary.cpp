// A library the tests preload into the program they run (LD_PRELOAD) to
// stop its main thread inside a library call at a moment the test knows of,
// so that a signal lands there: inside a GL call that holds the GL entry
// points' lock (as a driver's swap holds its display lock), inside the
// opening of the X display, before the engine's signal handlers exist, or
// inside the opening of a file (a level as the game starts); or to fault
// inside a call on another thread.
//
// VO_TEST_HOLD_AT names the place:
//   "swap"       the first buffer swap after the file VO_TEST_HOLD_CUE
//                exists: holds the lock and waits for a signal;
//   "swap-fault" the same swap: holds the lock and writes through a null
//                pointer (a real fault inside the library);
//   "open-display" the first XOpenDisplay: waits for a signal;
//   "open-file"  the first opening of the file VO_TEST_HOLD_FILE (the last
//                part of its path): waits for a signal;
//   "open-file-fault" the same opening: raises SIGSEGV, which the engine
//                throws as the fault of its own code it takes it for (on
//                whichever thread opens the file);
//   "sound-open-fault" the first opening of the sound device on a thread
//                other than the main one: raises SIGSEGV as above;
//   "fault:NAME" the first call of NAME (glXChooseFBConfig, made as the
//                frame's canvas is chosen, or glDeleteTextures) raises
//                SIGSEGV the same way.
// The file VO_TEST_HOLD_MARK is made once the library holds. A wait ends at
// the first signal or after WaitSeconds. Every GL entry point below takes
// the lock as a plain C library would: a throw out of a held call leaves it
// held, and the next entry waits (for at most LockSeconds, then the process
// ends with status 70).
#include <AL/alc.h>
#include <X11/Xlib.h>
#include <GL/glx.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int WaitSeconds = 20;
constexpr int LockSeconds = 180;

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_held = false;

// A crash the test asks for leaves no core in its folder.
__attribute__((constructor)) void NoCore()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

bool HoldsAt(const char* place)
{
    const char* setting = std::getenv("VO_TEST_HOLD_AT");
    return setting && std::strcmp(setting, place) == 0;
}

void Mark()
{
    if (const char* mark = std::getenv("VO_TEST_HOLD_MARK")) {
        const int file = open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file >= 0)
            close(file);
    }
}

// Makes the mark, then sleeps until a signal comes or the bound is reached.
// Signals are blocked from before the mark until the sleep begins, so one
// sent as soon as the mark is seen still ends the sleep.
void MarkAndWaitForASignal()
{
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    Mark();
    const timespec bound{WaitSeconds, 0};
    pselect(0, nullptr, nullptr, nullptr, &bound, &before);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

__attribute__((noinline)) void WriteThroughNull()
{
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
}

void Lock()
{
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += LockSeconds;
    if (pthread_mutex_timedlock(&g_lock, &until) != 0)
        _exit(70);
}

void Unlock()
{
    pthread_mutex_unlock(&g_lock);
}

// The swap to hold in, once: the cue file has been made.
bool HoldThisSwap()
{
    if (g_held || !(HoldsAt("swap") || HoldsAt("swap-fault")))
        return false;
    const char* cue = std::getenv("VO_TEST_HOLD_CUE");
    if (!cue || access(cue, F_OK) != 0)
        return false;
    g_held = true;
    return true;
}

template <class Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void HoldIfTheFile(const char* path)
{
    static bool held = false;
    const char* name = std::getenv("VO_TEST_HOLD_FILE");
    const bool fault = HoldsAt("open-file-fault");
    if (held || !name || !path || !(HoldsAt("open-file") || fault))
        return;
    const char* slash = std::strrchr(path, '/');
    if (std::strcmp(slash ? slash + 1 : path, name) != 0)
        return;
    held = true;
    if (!fault) {
        MarkAndWaitForASignal();
        return;
    }
    Mark();
    raise(SIGSEGV);
}

// Raises SIGSEGV at the first call of `name` when the setting names it.
void FaultAtFirstCall(const char* name, bool& called)
{
    const char* setting = std::getenv("VO_TEST_HOLD_AT");
    const bool named = setting && std::strncmp(setting, "fault:", 6) == 0 && std::strcmp(setting + 6, name) == 0;
    if (called || !named)
        return;
    called = true;
    Mark();
    raise(SIGSEGV);
}

}  // namespace

extern "C" GLXFBConfig* glXChooseFBConfig(Display* display, int screen, const int* attributes, int* count)
{
    static const auto next = Next<GLXFBConfig* (*)(Display*, int, const int*, int*)>("glXChooseFBConfig");
    static bool called = false;
    FaultAtFirstCall("glXChooseFBConfig", called);
    return next(display, screen, attributes, count);
}

extern "C" void glDeleteTextures(GLsizei count, const GLuint* textures)
{
    static const auto next = Next<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
    static bool called = false;
    FaultAtFirstCall("glDeleteTextures", called);
    next(count, textures);
}

extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    static const auto next = Next<void (*)(Display*, GLXDrawable)>("glXSwapBuffers");
    Lock();
    if (HoldThisSwap()) {
        if (HoldsAt("swap-fault")) {
            Mark();
            WriteThroughNull();
        }
        MarkAndWaitForASignal();
    }
    next(display, drawable);
    Unlock();
}

extern "C" Bool glXMakeCurrent(Display* display, GLXDrawable drawable, GLXContext context)
{
    static const auto next = Next<Bool (*)(Display*, GLXDrawable, GLXContext)>("glXMakeCurrent");
    Lock();
    const Bool made = next(display, drawable, context);
    Unlock();
    return made;
}

extern "C" Bool glXMakeContextCurrent(Display* display, GLXDrawable draw, GLXDrawable read, GLXContext context)
{
    static const auto next =
        Next<Bool (*)(Display*, GLXDrawable, GLXDrawable, GLXContext)>("glXMakeContextCurrent");
    Lock();
    const Bool made = next(display, draw, read, context);
    Unlock();
    return made;
}

extern "C" void glXDestroyContext(Display* display, GLXContext context)
{
    static const auto next = Next<void (*)(Display*, GLXContext)>("glXDestroyContext");
    Lock();
    next(display, context);
    Unlock();
}

// The engine reads its files through the C library's streams.
extern "C" FILE* fopen(const char* path, const char* mode)
{
    static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen");
    HoldIfTheFile(path);
    return next(path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode)
{
    static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen64");
    HoldIfTheFile(path);
    return next(path, mode);
}

extern "C" Display* XOpenDisplay(const char* name)
{
    static const auto next = Next<Display* (*)(const char*)>("XOpenDisplay");
    static bool held = false;
    if (!held && HoldsAt("open-display")) {
        held = true;
        MarkAndWaitForASignal();
    }
    return next(name);
}

extern "C" ALCdevice* alcOpenDevice(const ALCchar* name)
{
    static const auto next = Next<ALCdevice* (*)(const ALCchar*)>("alcOpenDevice");
    static bool held = false;
    if (!held && HoldsAt("sound-open-fault") && syscall(SYS_gettid) != getpid()) {
        held = true;
        Mark();
        raise(SIGSEGV);
    }
    return next(name);
}
