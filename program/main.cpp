// The engine program. The application object is defined by the engine's
// shell; this is only the toolkit's entry point.
#include "shell/VoApp.h"
#include "shell/VoDestroyWatch.h"
#include "shell/VoDisplayMode.h"
#include "shell/VoFault.h"

#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Keeps the toolkit's messages while it starts: they are passed on when it
// started, and dropped when it did not (`main` then says why in its own
// words). The early instance check's thread logs here as well.
class HeldLog : public wxLog {
public:
    std::vector<wxLogRecord> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_records);
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.emplace_back(level, text, info);
    }

private:
    std::mutex m_mutex;
    std::vector<wxLogRecord> m_records;
};

// The engine's application object, which lets go of the program's own
// display connection once the toolkit has connected, and leaves the words
// on a failed toolkit start to `main`.
class ProgramApp : public VoApp {
public:
    ProgramApp(VoDisplayConnection& display, bool& toolkitFailed)
        : m_display(display), m_toolkitFailed(toolkitFailed)
    {
    }

    ~ProgramApp() override
    {
        if (m_holding)
            wxLog::SetActiveTarget(m_passTo);
    }

    // Holds the toolkit's messages from now until its start has ended. The
    // target stays the same all that time: the instance check's thread may
    // be logging through it.
    void HoldToolkitLog()
    {
        m_passTo = wxLog::SetActiveTarget(&m_held);
        m_holding = true;
    }

    bool Initialize(int& argc, wxChar** argv) override
    {
        const bool started = VoApp::Initialize(argc, argv);
        wxLog::SetActiveTarget(m_passTo);
        m_holding = false;
        // A fault is the display's loss when the toolkit's connection is
        // gone from now on.
        if (started)
            VoWatchDisplay(wxGetX11Display());
        m_display.Close();
        m_toolkitFailed = !started;
        const std::vector<wxLogRecord> held = m_held.Take();
        if (started && m_passTo)
            for (const wxLogRecord& record : held)
                m_passTo->LogRecord(record.level, record.msg, record.info);
        return started;
    }

private:
    VoDisplayConnection& m_display;
    bool& m_toolkitFailed;
    HeldLog m_held;
    wxLog* m_passTo = nullptr;
    bool m_holding = false;
};

}  // namespace

int main(int argc, char** argv)
{
    // Pointer warping and GLX need X11; Wayland desktops run the program
    // through XWayland.
    setenv("GDK_BACKEND", "x11", 1);
    // A display that goes away at any moment of the start, the toolkit's
    // opening of it included, ends the program with one line naming it;
    // OnInit adds the save of "Game.cnf" once the game can make it.
    VoEndOnDisplayLoss(nullptr);
    VoInstallDisplayLossFaultHandlers();
    // Without a display the toolkit cannot start, and with one that does
    // not answer it would wait for ever: say which one, once. The connection
    // stays open until the toolkit has its own (see VoDisplayConnection),
    // and is the one a fault is checked against until then.
    VoDisplayConnection display;
    if (!display.IsOpen()) {
        std::fprintf(stderr, "%s\n", VoDisplayProblem(display.Answered()).c_str());
        return 1;
    }
    VoWatchDisplay(display.Get());
    VoInstallAssertionLog();
    // The toolkit's messages are held while it starts, then go to stderr
    // and (once the application object runs) to the fault log as well.
    delete wxLog::SetActiveTarget(VoCreateToolkitLog());
    bool toolkitFailed = false;
    auto* app = new ProgramApp(display, toolkitFailed);
    app->LogToolkitToFaultLog = true;
    app->HoldToolkitLog();
    // The instance lock carries the program's name, as the toolkit names
    // the application after its executable file.
    if (argc > 0 && argv[0]) {
        wxString name;
        wxFileName::SplitPath(wxString::FromUTF8(argv[0]), nullptr, &name, nullptr);
        if (!name.empty())
            app->BeginInstanceCheck(name);
    }
    wxApp::SetInstance(app);
    const int status = wxEntry(argc, argv);
    // The toolkit could not connect after all (the server went away, or
    // refused a second client): the same one line as above.
    if (toolkitFailed) {
        std::fprintf(stderr, "%s\n", VoDisplayProblem().c_str());
        return 1;
    }
    // The game's window destroyed by another program: the game ended as on
    // a close, with its line (said here if the end came too soon for the
    // game to say it), and the status of a lost display.
    if (VoSayWindowDestroyed())
        return 1;
    return status;
}
