#include "testing/VoCapturedLog.h"

#include "shell/VoApp.h"
#include "shell/VoStrings.h"

#include <wx/tokenzr.h>

#include <filesystem>
#include <fstream>
#include <iterator>

VoCapturedLog::VoCapturedLog(int threshold, const char* title)
{
    VoApp& app = wxGetApp();
    app.CloseLogs();
    m_title = app.AppTitle;
    m_threshold = app.LogInRelease;
    app.AppTitle = wxString::FromUTF8(title);
    app.LogInRelease = threshold;
    // Reopens both logs: the information log starts with the next line.
    app.CreateFaultLog();
    // Lines written once per level are written again.
    app.ClearFileCache();
    m_path = (std::filesystem::current_path() / (std::string(title) + ".info_log.txt")).string();
}

VoCapturedLog::~VoCapturedLog()
{
    VoApp& app = wxGetApp();
    app.CloseLogs();
    app.LogInRelease = m_threshold;
    app.AppTitle = m_title;
}

std::vector<wxString> VoCapturedLog::Lines() const
{
    std::ifstream in(m_path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<wxString> lines;
    if (bytes.size() < 2)
        return lines;
    // The byte-order mark, then the header line and one line per entry.
    wxStringTokenizer split(VoFromUtf16Le(bytes.data() + 2, (bytes.size() - 2) / 2), wxS("\r\n"),
                            wxTOKEN_STRTOK);
    if (split.HasMoreTokens())
        split.GetNextToken();
    while (split.HasMoreTokens())
        lines.push_back(split.GetNextToken());
    return lines;
}

std::vector<wxString> VoCapturedLog::LinesWith(const wxString& part) const
{
    std::vector<wxString> found;
    for (const wxString& line : Lines())
        if (line.Contains(part))
            found.push_back(line);
    return found;
}
