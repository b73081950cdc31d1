/*
 * Writes UTF-16LE log files through a file descriptor opened in append mode, so every write lands
 * at the end of the file. Create truncates the file and Append keeps its contents, and both write
 * the byte-order mark and header only into a file that starts empty. Each line is encoded unit by
 * unit, low byte first, and flushed at once. Every public call takes the recursive mutex.
 */
#include "shell/VoLogFile.h"

#include "shell/VoStrings.h"

#include <wx/datetime.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lines go to the end of the file whatever else appended to it meanwhile
// (a refused second instance adds its line to the running one's fault log).
FILE* OpenForAppending(const std::string& path, int extraFlags)
{
    // O_CLOEXEC keeps the descriptor out of child processes, and the 0666 mode is still reduced by
    // the process umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extraFlags, 0666);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, "ab");
    if (!file)
        ::close(fd);
    return file;
}

}  // namespace


VoLogFile::~VoLogFile()
{
    Close();
}

bool VoLogFile::Create(const std::string& path, const wxString& title)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Any earlier file is closed first, so one object holds at most one open file.
    if (m_file)
        std::fclose(m_file);
    m_file = OpenForAppending(path, O_TRUNC);
    if (!m_file)
        return false;
    WriteHeader(title);
    return true;
}

bool VoLogFile::Append(const std::string& path, const wxString& title)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_file)
        std::fclose(m_file);
    m_file = OpenForAppending(path, 0);
    if (!m_file)
        return false;
    struct stat status {};
    // If fstat fails, no header is written.
    if (::fstat(::fileno(m_file), &status) == 0 && status.st_size == 0)
        WriteHeader(title);
    return true;
}

void VoLogFile::WriteHeader(const wxString& title)
{
    // FF FE is the UTF-16LE byte-order mark.
    static const unsigned char bom[2] = {0xFF, 0xFE};
    std::fwrite(bom, 1, 2, m_file);
    std::fflush(m_file);
    WriteUnits(title + wxS(" - VoEngine version: 0.1.5 Build: 8\r\n"));
    std::fflush(m_file);
}

bool VoLogFile::IsOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_file != nullptr;
}

bool VoLogFile::WriteLine(const wxString& line)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_file)
        return false;
    // The flush still runs when the write failed, and both must succeed for true.
    const bool written = WriteUnits(line + wxS("\r\n"));
    return std::fflush(m_file) == 0 && written;
}

void VoLogFile::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool VoLogFile::WriteUnits(const wxString& text)
{
    std::u16string units = VoToUtf16(text);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        // Example: U+00E9 becomes the bytes E9 00. A character outside the BMP arrives as two
        // surrogate units, and each one is split the same way.
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
}

wxString VoLogFile::TimeStamp()
{
    wxDateTime now = wxDateTime::UNow();
    return TimeStamp(now.GetHour(), now.GetMinute(), now.GetSecond(), now.GetMillisecond());
}

wxString VoLogFile::TimeStamp(int hour, int minute, int second, int millisecond)
{
    // Example: 9, 5, 3, 7 gives "09:05:03:07", and 123 milliseconds prints all three digits.
    return wxString::Format(wxS("%02i:%02i:%02i:%02i"), hour, minute, second, millisecond);
}
