// The information log and the fault log.
#include "shell/VoApp.h"

#include "shell/VoDiskPath.h"
#include "shell/VoLogFile.h"
#include "shell/VoStrings.h"

#include <mutex>

namespace {

std::mutex g_logCreateMutex;

std::string LogPath(const wxString& title, const char* suffix)
{
    return VoToUtf8(VoSafeFileComponent(title)) + suffix;
}

}  // namespace

void VoApp::Log(int level, const wxChar* text, const char* sourceFile, int line)
{
    if (level > LogInRelease)
        return;
    {
        std::lock_guard<std::mutex> lock(g_logCreateMutex);
        if (m_logsClosed)
            return;
        if (!m_infoLog) {
            m_infoLog = std::make_unique<VoLogFile>();
            m_infoLog->Create(LogPath(AppTitle, ".info_log.txt"), AppTitle);
        }
    }
    wxString source = sourceFile ? VoFromUtf8(sourceFile, strlen(sourceFile)) : wxString();
    m_infoLog->WriteLine(VoLogFile::TimeStamp() +
                         wxString::Format(wxS(" %s (%i): \""), source, line) +
                         wxString(text ? text : wxS("")) + wxS("\""));
}

void VoApp::CreateFaultLog()
{
    std::lock_guard<std::mutex> lock(g_logCreateMutex);
    if (m_faultLog || m_logsClosed)
        return;
    m_faultLog = std::make_unique<VoLogFile>();
    m_faultLog->Create(LogPath(AppTitle, ".assert_log.txt"), AppTitle);
}

void VoApp::LogSignal(const wxString& name)
{
    // Runs in a signal handler: no allocation of the log object here.
    if (m_faultLog)
        m_faultLog->WriteLine(VoLogFile::TimeStamp() + wxS(" Signal \"") + name + wxS("\""));
}

void VoApp::CloseLogs()
{
    std::lock_guard<std::mutex> lock(g_logCreateMutex);
    if (m_faultLog)
        m_faultLog->Close();
    if (m_infoLog)
        m_infoLog->Close();
    m_logsClosed = true;
}
