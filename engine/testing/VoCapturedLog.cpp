/*
 * Points the application's logs at fresh files for a test and reads them back. The constructor
 * closes the logs and saves the title and threshold. It then sets the new ones and reopens the
 * logs, so their files are named after `title` in the working directory. The destructor closes the
 * logs and restores what it saved. The readers decode each UTF-16LE file after its byte-order mark
 * and drop the header line. `Saying` captures standard error through gtest and compares the fault
 * log's length before and after the run.
 */
#include "testing/VoCapturedLog.h"

#include "shell/VoApp.h"
#include "shell/VoStrings.h"

#include <gtest/gtest.h>
#include <wx/tokenzr.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

VoCapturedLog::VoCapturedLog(int threshold, const char* title)
{
    VoApp& app = wxGetApp();
    // The logs are closed before the title changes, so the files reopened below carry the new
    // title.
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
    m_faultPath = (std::filesystem::current_path() / (std::string(title) + ".assert_log.txt")).string();
}

VoCapturedLog::~VoCapturedLog()
{
    VoApp& app = wxGetApp();
    // The logs stay closed after the title and threshold are restored; nothing here reopens them.
    app.CloseLogs();
    app.LogInRelease = m_threshold;
    app.AppTitle = m_title;
}

namespace {

// The lines of a log file after its header.
std::vector<wxString> LogLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives no bytes, so the answer is empty.
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<wxString> lines;
    // With fewer than two bytes there is not even a byte-order mark; an odd trailing byte is
    // dropped by the halving below.
    if (bytes.size() < 2)
        return lines;
    // The byte-order mark, then the header line and one line per entry.
    wxStringTokenizer split(VoFromUtf16Le(bytes.data() + 2, (bytes.size() - 2) / 2), wxS("\r\n"),
                            wxTOKEN_STRTOK);
    // wxTOKEN_STRTOK merges the CR and LF of each line ending, so no empty tokens appear; the
    // first token is the header.
    if (split.HasMoreTokens())
        split.GetNextToken();
    while (split.HasMoreTokens())
        lines.push_back(split.GetNextToken());
    return lines;
}

} // namespace

std::vector<wxString> VoCapturedLog::Lines() const
{
    return LogLines(m_path);
}

std::vector<wxString> VoCapturedLog::FaultLines() const
{
    return LogLines(m_faultPath);
}

VoSaid VoCapturedLog::Saying(const std::function<void()>& run) const
{
    // Counted before the run so that only fault lines the run adds are reported.
    const size_t before = FaultLines().size();
    testing::internal::CaptureStderr();
    run();
    VoSaid said;
    std::istringstream err(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(err, line);)
        said.Stderr.push_back(line);
    const std::vector<wxString> faults = FaultLines();
    for (size_t i = before; i < faults.size(); ++i)
        said.Faults.push_back(VoToUtf8(faults[i].AfterFirst(' ')));
    return said;
}

std::vector<wxString> VoCapturedLog::LinesWith(const wxString& part) const
{
    std::vector<wxString> found;
    // Lines() reads the file afresh on each call, so entries written since the last call are
    // included.
    for (const wxString& line : Lines())
        if (line.Contains(part))
            found.push_back(line);
    return found;
}
