// The information log and the fault log.
#include "shell/VoApp.h"

#include "shell/VoDiskPath.h"
#include "shell/VoLogFile.h"
#include "shell/VoStrings.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Serialises VoApp::Log: the information log is created once and each line
// is written whole. Innermost: nothing else is locked while it is held.
std::mutex g_logMutex;
// Guards the toolkit's lines kept until the fault log exists; taken apart
// from g_logMutex, so that a toolkit message raised while a log line is
// written cannot deadlock.
std::mutex g_earlyFaultMutex;

// The title names one file in the working directory.
std::string LogPath(const wxString& title, const char* suffix)
{
    return VoToUtf8(VoSafeFileComponent(title)) + suffix;
}

}  // namespace

void VoApp::Log(int level, const wxChar* text, const char* sourceFile, int line)
{
    if (level > LogInRelease)
        return;
    wxString source = sourceFile ? VoFromUtf8(sourceFile, std::strlen(sourceFile)) : wxString();
    std::lock_guard<std::mutex> lock(g_logMutex);
    // After the logs were closed at exit a line is dropped: reopening would
    // empty the information log.
    if (m_logsClosed)
        return;
    if (!m_infoLog) {
        m_infoLog = std::make_unique<VoLogFile>();
        m_infoLog->Create(LogPath(AppTitle, ".info_log.txt"), AppTitle);
    }
    m_infoLog->WriteLine(VoLogFile::TimeStamp() + wxString::Format(wxS(" %s (%i): \""), source, line) +
                         wxString(text ? text : wxS("")) + wxS("\""));
}

void VoApp::CreateFaultLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (m_logsClosed) {
        // A new run after an earlier exit: both logs start afresh.
        std::lock_guard<std::mutex> early(g_earlyFaultMutex);
        m_infoLog.reset();
        m_faultLog.reset();
        m_saidOnce.clear();
        m_logsClosed = false;
    }
    if (m_faultLog)
        return;
    m_faultLog = std::make_unique<VoLogFile>();
    m_faultLog->Create(LogPath(AppTitle, ".assert_log.txt"), AppTitle);
    WriteEarlyFaultLines();
}

void VoApp::AppendToFaultLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (m_logsClosed) {
        std::lock_guard<std::mutex> early(g_earlyFaultMutex);
        m_infoLog.reset();
        m_saidOnce.clear();
        m_logsClosed = false;
    }
    m_faultLog = std::make_unique<VoLogFile>();
    m_faultLog->Append(LogPath(AppTitle, ".assert_log.txt"), AppTitle);
    WriteEarlyFaultLines();
}

void VoApp::WriteEarlyFaultLines()
{
    std::lock_guard<std::mutex> lock(g_earlyFaultMutex);
    for (const wxString& line : m_earlyFaultLines)
        m_faultLog->WriteLine(line);
    m_earlyFaultLines.clear();
}

bool VoApp::LogToolkitMessage(const wxString& kind, const wxString& text)
{
    const wxString line = VoLogFile::TimeStamp() + wxS(" ") + kind + wxS(" \"") + text + wxS("\"");
    std::lock_guard<std::mutex> lock(g_earlyFaultMutex);
    if (m_faultLog)
        return m_faultLog->WriteLine(line);
    if (!m_logsClosed)
        m_earlyFaultLines.push_back(line);
    return false;
}

void VoApp::LogSignal(const wxString& name)
{
    // Runs in a signal handler on the faulting thread: g_logMutex may be
    // held by that very thread, so only the file's own (recursive) lock is
    // taken.
    if (m_faultLog)
        m_faultLog->WriteLine(VoLogFile::TimeStamp() + wxS(" Signal \"") + name + wxS("\""));
}

void VoApp::LogAssertion(const wxString& text)
{
    // As for signals: a toolkit assertion may fail while this thread writes
    // a log line, so only the file's own (recursive) lock is taken.
    if (m_faultLog)
        m_faultLog->WriteLine(VoLogFile::TimeStamp() + wxS(" Assertion \"") + text + wxS("\""));
}

void VoApp::LogError(const wxString& text)
{
    if (!LogToolkitMessage(wxS("Error"), text)) {
        std::fprintf(stderr, "%s\n", text.utf8_str().data());
        std::fflush(stderr);
    }
}

bool VoApp::FirstTimeSaid(const wxString& text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return m_saidOnce.insert(text.ToStdWstring()).second;
}

void VoApp::CloseLogs()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (m_faultLog)
        m_faultLog->Close();
    if (m_infoLog)
        m_infoLog->Close();
    std::lock_guard<std::mutex> early(g_earlyFaultMutex);
    m_logsClosed = true;
    m_earlyFaultLines.clear();
}
