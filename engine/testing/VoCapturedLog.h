#pragma once
// The information log of the test process, captured: while the object
// lives the log lets lines up to `threshold` through and starts afresh in
// the working directory, and the lines written so far can be read back.

#include <string>
#include <vector>

#include <wx/string.h>

class VoCapturedLog {
public:
    explicit VoCapturedLog(int threshold, const char* title = "captured");
    ~VoCapturedLog();
    VoCapturedLog(const VoCapturedLog&) = delete;
    VoCapturedLog& operator=(const VoCapturedLog&) = delete;

    // The entry lines written so far, each with its time and source.
    std::vector<wxString> Lines() const;
    // The entry lines that contain `part`.
    std::vector<wxString> LinesWith(const wxString& part) const;

private:
    std::string m_path;
    wxString m_title;
    int m_threshold;
};
