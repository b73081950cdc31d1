#pragma once
// The information log of the test process, captured: while the object
// lives the log lets lines up to `threshold` through and starts afresh in
// the working directory (a new run, with a fault log of its own), and the
// lines written so far can be read back.

#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>

// What a run said where a game maker looks first: its lines on standard
// error, and those it added to the fault log, without their time.
struct VoSaid {
    std::vector<std::string> Stderr;
    std::vector<std::string> Faults;
};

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
    // The lines of the fault log written so far, each with its time.
    std::vector<wxString> FaultLines() const;
    // Runs `run` and answers what it said.
    VoSaid Saying(const std::function<void()>& run) const;

private:
    std::string m_path;
    std::string m_faultPath;
    wxString m_title;
    int m_threshold;
};
