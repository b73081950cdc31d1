#include "shell/VoLogFile.h"

#include "shell/VoStrings.h"

#include <wx/datetime.h>


VoLogFile::~VoLogFile()
{
    Close();
}

bool VoLogFile::Create(const std::string& path, const wxString& title)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_file)
        std::fclose(m_file);
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    static const unsigned char bom[2] = {0xFF, 0xFE};
    std::fwrite(bom, 1, 2, m_file);
    std::fflush(m_file);
    WriteUnits(title + wxS(" - VoEngine version: 0.1.5 Build: 8\r\n"));
    std::fflush(m_file);
    return true;
}

bool VoLogFile::IsOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_file != nullptr;
}

void VoLogFile::WriteLine(const wxString& line)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_file)
        return;
    WriteUnits(line + wxS("\r\n"));
    std::fflush(m_file);
}

void VoLogFile::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void VoLogFile::WriteUnits(const wxString& text)
{
    std::u16string units = VoToUtf16(text);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    std::fwrite(bytes.data(), 1, bytes.size(), m_file);
}

wxString VoLogFile::TimeStamp()
{
    wxDateTime now = wxDateTime::UNow();
    return TimeStamp(now.GetHour(), now.GetMinute(), now.GetSecond(), now.GetMillisecond());
}

wxString VoLogFile::TimeStamp(int hour, int minute, int second, int millisecond)
{
    return wxString::Format(wxS("%02i:%02i:%02i:%02i"), hour, minute, second, millisecond);
}
