// The game's end of the X error path (see VoDisplayErrors.h). Two places of
// the display layer take part: the display library's converters of every
// error code, which run for each error before any handler and may drop it,
// and the toolkit's log, through which its X error handler says that it
// ends the program (its handler's verdict on an error it does not trap)
// just before it does.
#include "shell/VoDisplayErrors.h"

#include "shell/VoDestroyWatch.h"
#include "shell/VoDisplayMode.h"

#include <gdk/gdkx.h>

#include <cstdio>
#include <cstring>
#include <string>

// The library's table of converters and its extensions' names; last, for
// its macros min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

using ErrorConverter = Bool (*)(Display*, XErrorEvent*, xError*);

// The converter each code had before the game took it (the display
// library's default, or an extension's), called for what is passed on.
ErrorConverter g_passOn[256] = {};

// The last error passed on to the handlers on this thread: the toolkit's
// handler runs right after its converter, on the same thread, and says its
// verdict on it before it returns.
thread_local XErrorEvent t_passed{};
thread_local bool t_hasPassed = false;

Bool TakeError(Display* display, XErrorEvent* error, xError* wire)
{
    if (VoErrorOfALostWindow(display, error->resourceid, error->error_code))
        return False;
    const ErrorConverter passOn = g_passOn[error->error_code];
    const Bool kept = passOn ? passOn(display, error, wire) : True;
    if (kept) {
        t_passed = *error;
        t_hasPassed = true;
    }
    return kept;
}

// "X_CopyArea (request 62)", "RENDER request 139, minor 26".
std::string RequestName(Display* display, const XErrorEvent& error)
{
    char text[128] = {};
    if (error.request_code < 128) {
        const std::string number = std::to_string(error.request_code);
        XGetErrorDatabaseText(display, "XRequest", number.c_str(), "", text, sizeof text);
        return (*text ? std::string(text) + " " : std::string()) + "(request " + number + ")";
    }
    std::string extension = "extension";
    for (const _XExtension* known = display->ext_procs; known; known = known->next)
        if (known->codes.major_opcode == error.request_code && known->name)
            extension = known->name;
    return extension + " request " + std::to_string(error.request_code) + ", minor " +
           std::to_string(error.minor_code);
}

// "BadGC (invalid GC parameter), X_CopyArea (request 62), resource 0x40001c".
std::string Describe(Display* display, const XErrorEvent& error)
{
    char name[128] = {};
    XGetErrorText(display, error.error_code, name, sizeof name);
    char resource[32];
    std::snprintf(resource, sizeof resource, "0x%lx", error.resourceid);
    return std::string(*name ? name : "error") + ", " + RequestName(display, error) + ", resource " + resource;
}

const char* FieldText(const GLogField* fields, gsize count, const char* key)
{
    for (gsize i = 0; i < count; ++i)
        if (fields[i].length < 0 && std::strcmp(fields[i].key, key) == 0)
            return static_cast<const char*>(fields[i].value);
    return nullptr;
}

// The toolkit's X error handler, about to end the program on an error that
// none of its traps took.
bool IsToolkitsFatalXError(const GLogField* fields, gsize count)
{
    const char* domain = FieldText(fields, count, "GLIB_DOMAIN");
    const char* function = FieldText(fields, count, "CODE_FUNC");
    return domain && function && std::strcmp(domain, "Gdk") == 0 &&
           std::strcmp(function, "_gdk_x11_display_error_event") == 0;
}

GLogWriterOutput WriteLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
{
    if (t_hasPassed && IsToolkitsFatalXError(fields, count))
        VoEndAfterDisplayError(Describe(t_passed.display, t_passed));
    return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void VoTakeDisplayErrors()
{
    Display* display = gdk_x11_get_default_xdisplay();
    if (!display)
        return;
    static const bool logTaken = [] {
        g_log_set_writer_func(WriteLog, nullptr, nullptr);
        return true;
    }();
    (void)logTaken;
    for (int code = 1; code < 256; ++code) {
        if (display->error_vec && display->error_vec[code] == TakeError)
            continue;
        const ErrorConverter before = XESetWireToError(display, code, TakeError);
        g_passOn[code] = before == TakeError ? nullptr : before;
    }
}
