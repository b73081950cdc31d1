#pragma once
// Helpers for the tests of the application shell: a recording display-mode
// layer, a recording toolkit log, a driver for modal dialogs, a guard that
// puts the application object back as each test found it, and a client of
// the X display that finds, closes and destroys a process's windows.

#include "shell/VoApp.h"
#include "shell/VoDisplayMode.h"
#include "shell/VoStrings.h"

#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <sys/types.h>

// Accepts the requests whose (bits, rate) pair is listed; rate 0 stands for
// "any rate". Records every call; installs itself for its lifetime.
class RecordingDisplayModes : public VoDisplayModes {
public:
    RecordingDisplayModes() { VoSetDisplayModes(this); }
    ~RecordingDisplayModes() override { VoSetDisplayModes(nullptr); }

    bool Test(const VoDisplayModeRequest& r) override
    {
        Calls.push_back(Describe("test", r));
        if (OnTest)
            OnTest();
        return Accepted.count({r.BitsPerPixel, r.RefreshRate}) != 0;
    }
    bool Apply(const VoDisplayModeRequest& r) override
    {
        Calls.push_back(Describe("apply", r));
        return true;
    }
    void Restore() override
    {
        Calls.push_back("restore");
        if (OnRestore)
            OnRestore();
    }

    static std::string Describe(const char* what, const VoDisplayModeRequest& r)
    {
        return std::string(what) + " " + std::to_string(r.Width) + "x" + std::to_string(r.Height) +
               "x" + std::to_string(r.BitsPerPixel) + "@" + std::to_string(r.RefreshRate);
    }

    std::set<std::pair<int, int>> Accepted;
    std::vector<std::string> Calls;
    std::function<void()> OnRestore;
    std::function<void()> OnTest;
};

// Collects the toolkit's error messages instead of showing them.
class RecordingLog : public wxLog {
public:
    RecordingLog() { m_previous = wxLog::SetActiveTarget(this); }
    ~RecordingLog() override { wxLog::SetActiveTarget(m_previous); }
    std::vector<wxString> Errors;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        if (level == wxLOG_Error)
            Errors.push_back(text);
    }

private:
    wxLog* m_previous = nullptr;
};

// Once the modal dialog with the given id is up, runs `action` on it from
// inside its modal loop (the action ends the dialog).
class ModalAction : public wxTimer {
public:
    ModalAction(int dialogId, std::function<void(wxDialog&)> action)
        : m_id(dialogId), m_action(std::move(action))
    {
        Start(20);
    }
    void Notify() override
    {
        auto* dialog = dynamic_cast<wxDialog*>(wxWindow::FindWindowById(m_id));
        if (!dialog || !dialog->IsModal())
            return;
        Stop();
        Ran = true;
        m_action(*dialog);
    }
    bool Ran = false;

private:
    int m_id;
    std::function<void(wxDialog&)> m_action;
};

// The text of one of the engine's logs (UTF-16LE after a byte-order mark)
// as UTF-8; empty when there is none.
inline std::string ReadEngineLog(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 2)
        return {};
    return VoToUtf8(VoFromUtf16Le(bytes.data() + 2, (bytes.size() - 2) / 2));
}

// Whether `lines` (each quoted as the log writes them) appear in this order.
inline bool LogHasInOrder(const std::string& log, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines) {
        at = log.find("\"" + line + "\"", at);
        if (at == std::string::npos)
            return false;
    }
    return true;
}

// Clicks a button of a dialog the way the toolkit does.
void ClickButton(wxWindow& dialog, int buttonId);

// Destroys the frame (if any) and lets the toolkit delete it.
void DestroyFrameNow(VoApp& app);

// Lets the toolkit handle what is pending (idle, deletions, timers).
void PumpEvents(int milliseconds = 0);
// The same until `done` answers true or `limitMilliseconds` have passed (a
// loaded machine may take long); answers `done`'s last answer.
bool PumpEventsUntil(const std::function<bool()>& done, int limitMilliseconds = 10000);

// Saves the settings of the application object and restores them, with the
// frame destroyed, at the end of a test.
class AppStateGuard {
public:
    AppStateGuard();
    ~AppStateGuard();

private:
    VoApp& m_app;
    int32_t m_startX, m_startY, m_sizeX, m_sizeY, m_fullScreen, m_editor, m_logLevel;
    float m_version;
    wxString m_title;
    wxString m_appName;
};

// The shown top-level windows of a process on the X display, by title,
// seen by a client of its own; windows are X ids.
class VoDisplayWindows {
public:
    // On the test's display, or on the one named.
    explicit VoDisplayWindows(const char* name = nullptr);
    ~VoDisplayWindows();
    VoDisplayWindows(const VoDisplayWindows&) = delete;
    VoDisplayWindows& operator=(const VoDisplayWindows&) = delete;

    std::vector<std::pair<unsigned long, std::string>> WindowsOf(pid_t pid);
    std::optional<unsigned long> WindowTitled(pid_t pid, const std::string& title);
    std::pair<int, int> ScreenSize() const;
    // Asks a window to close, as a window manager's close button does.
    void RequestClose(unsigned long window);
    // Destroys a window, as some desktop tools "close" one: no request,
    // the window is gone.
    void Destroy(unsigned long window);
    // Asks a window to close and destroys it, in one flush.
    void CloseAndDestroy(unsigned long window);
    // Asks `closed` to close and destroys `destroyed`, in one flush.
    void CloseAndDestroy(unsigned long closed, unsigned long destroyed);
    // The window that a top-level window names as its client's leader
    // (WM_CLIENT_LEADER): the toolkit's hidden window of the program.
    std::optional<unsigned long> ClientLeader(unsigned long window);
    // Sends a key's press and release to a window, as another client may
    // (`state`: the modifiers held, such as Mod1Mask for Alt).
    void SendKey(unsigned long window, unsigned long keysym, unsigned state);
    // The largest window directly inside `window` (a frame's canvas).
    std::optional<unsigned long> LargestInner(unsigned long window);

private:
    void SendClose(unsigned long window);
    void Collect(unsigned long window, pid_t pid, std::vector<std::pair<unsigned long, std::string>>& found);
    pid_t WindowPid(unsigned long window);

    struct _XDisplay* m_display;
};
