// The toolkit's own log messages: its errors and warnings (a lock file it
// cannot inspect, a file it cannot close) belong in the fault log, not in a
// box at some unrelated moment.
#include "shell/VoFault.h"
#include "shell/VoLog.h"

#include <wx/log.h>

namespace {

// The word that marks the line in the fault log; nullptr for what is no
// fault (status, information, verbose, debug and trace lines).
const wxChar* KindOf(wxLogLevel level)
{
    switch (level) {
    case wxLOG_FatalError: return wxS("Fatal");
    case wxLOG_Error: return wxS("Error");
    case wxLOG_Warning: return wxS("Warning");
    case wxLOG_Message: return wxS("Message");
    default: return nullptr;
    }
}

class ToolkitLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        const wxChar* kind = KindOf(level);
        if (!kind)
            return;
        VoTellPlayer(text, kind);
    }
};

}  // namespace

wxLog* VoCreateToolkitLog()
{
    return new ToolkitLog;
}
