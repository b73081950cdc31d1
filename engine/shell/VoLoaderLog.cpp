/*
 * Builds loader lines about files that were missing or refused and writes each distinct text once.
 * VoLogRefusedFile and VoLogMissingFile first ask VoLoaderLogsFile, so the text and the
 * missing-file reason are built only when a line would be written. VoLogOnce then drops any text
 * already in a shared set. VoForgetLoggedLines empties that set, and each VoOptionalFiles silences
 * its own thread while it lives.
 */
#include "shell/VoLoaderLog.h"

#include "shell/VoApp.h"
#include "shell/VoDiskPath.h"
#include "shell/VoStrings.h"

#include <mutex>
#include <set>
#include <string>

namespace {

// Taken before the log's own lock, never while it is held.
std::mutex g_onceMutex;
// Holds the texts written since the last VoForgetLoggedLines, compared in full as wide strings.
std::set<std::wstring> g_written;
// Counts the VoOptionalFiles alive on this thread, so nested guards silence the thread until the
// outermost one ends.
thread_local int t_optional = 0;

}  // namespace

void VoLogOnce(int level, const wxString& text, const char* sourceFile, int line)
{
    auto* app = static_cast<VoApp*>(wxApp::GetInstance());
    // A line held back by the threshold is not remembered: it is written
    // once the threshold lets it through.
    if (!app || level > app->LogInRelease)
        return;
    {
        std::lock_guard<std::mutex> lock(g_onceMutex);
        // A false second from insert means the text was already written, so the line is dropped.
        if (!g_written.insert(text.ToStdWstring()).second)
            return;
    }
    // Written after g_onceMutex is released, which keeps the two locks in one order.
    app->Log(level, text, sourceFile, line);
}

bool VoLoaderLogsFile(const wxString& file)
{
    // An empty name asks for no file: nothing is refused.
    if (file.empty() || t_optional > 0)
        return false;
    auto* app = static_cast<VoApp*>(wxApp::GetInstance());
    // Example: VoLoaderLogLevel 2 against a LogInRelease of 1 gives false, so nothing is built or
    // looked up.
    return app && VoLoaderLogLevel <= app->LogInRelease;
}

void VoLogRefusedFile(const wxString& what, const wxString& file, const wxString& reason,
                      const char* sourceFile, int line)
{
    if (VoLoaderLogsFile(file))
        VoLogOnce(VoLoaderLogLevel, what + wxS(" ") + file + wxS(": ") + reason, sourceFile, line);
}

void VoLogMissingFile(const wxString& what, const wxString& file, const char* sourceFile, int line)
{
    if (VoLoaderLogsFile(file))
        VoLogOnce(VoLoaderLogLevel, what + wxS(" ") + file + wxS(": ") + VoMissingFileReason(file), sourceFile,
                  line);
}

wxString VoCannotReadOr(const std::string& why, const wxString& otherwise)
{
    return why.empty() ? otherwise : wxS("cannot be read: ") + VoFromUtf8(why);
}

wxString VoDiskFileReason(const wxString& file, const wxString& otherwise)
{
    return VoCannotReadOr(VoUnreadableGameFileReason(file), otherwise);
}

wxString VoMissingFileReason(const wxString& file)
{
    auto* app = static_cast<VoApp*>(wxApp::GetInstance());
    wxString name = file;
    // Without an application every file counts as not found. A nonzero result other than 3 skips
    // the disk check.
    const int where = app ? app->LocateFile(name) : 0;
    if (where == 0)
        return VoDiskFileReason(name, wxS("not found in the resource pack or below the game folder"));
    return where == 3 ? VoDiskFileReason(name, wxS("cannot be read")) : wxString(wxS("cannot be read"));
}

VoOptionalFiles::VoOptionalFiles()
{
    ++t_optional;
}

VoOptionalFiles::~VoOptionalFiles()
{
    --t_optional;
}

void VoForgetLoggedLines()
{
    std::lock_guard<std::mutex> lock(g_onceMutex);
    g_written.clear();
}
