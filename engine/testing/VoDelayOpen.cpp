// A library the tests preload into the program they run (LD_PRELOAD) to
// make a thread other than its main one slow to open one file, as a loaded
// disk or a slow home folder can. VO_TEST_DELAY_OPEN="NAME=MILLISECONDS"
// names the file (the last part of its path) and the delay; the program
// itself reads no such setting.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

void DelayIfNamed(const char* path)
{
    const char* setting = std::getenv("VO_TEST_DELAY_OPEN");
    const char* equals = setting ? std::strchr(setting, '=') : nullptr;
    if (!path || !equals || syscall(SYS_gettid) == getpid())
        return;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (std::strlen(name) != size_t(equals - setting) || std::strncmp(name, setting, equals - setting) != 0)
        return;
    const long milliseconds = std::strtol(equals + 1, nullptr, 10);
    timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (nanosleep(&delay, &delay) != 0) {
    }
}

}  // namespace

// The toolkit opens its files through the large-file entry point.
extern "C" int open64(const char* path, int flags, ...)
{
    // The mode is there only when the call may create the file.
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    DelayIfNamed(path);
    static const auto next = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open64"));
    return next(path, flags, mode);
}
