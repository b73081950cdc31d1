/*
 * Records the script tests' log lines and message boxes into the single Entries vector of the
 * application object, in the order they arrive. A VoRecordingSession empties that vector when made
 * and reads it back through Entries and Texts.
 */
#include "script/tests/VoScriptTestApp.h"

#include "shell/VoStrings.h"

void VoScriptTestApp::Log(int level, const wxChar* text, const char* sourceFile, int line)
{
    // Only levels at or below LogInRelease are kept; with the default of 0, that is level 0 and
    // below.
    if (level > LogInRelease)
        return;
    VoRecordedEntry entry;
    entry.Level = level;
    entry.Text = text ? wxString(text) : wxString();
    entry.Source = sourceFile ? sourceFile : "";
    entry.Line = line;
    Entries.push_back(std::move(entry));
}

VoScriptTestApp& VoTheScriptTestApp()
{
    return static_cast<VoScriptTestApp&>(wxGetApp());
}

VoRecordingSession::VoRecordingSession()
{
    VoTheScriptTestApp().Entries.clear();
    // While the session lives it is the message box handler, so Show and AskYesNo add to the same
    // vector the log lines go to.
    VoSetMessageBoxes(this);
}

VoRecordingSession::~VoRecordingSession()
{
    VoSetMessageBoxes(nullptr);
}

void VoRecordingSession::Show(const wxString& text, const wxString& caption)
{
    VoRecordedEntry entry;
    entry.IsBox = true;
    entry.Text = text;
    entry.Source = VoToUtf8(caption);
    Entries().push_back(std::move(entry));
}

bool VoRecordingSession::AskYesNo(const wxString& text, const wxString& caption)
{
    Show(text, caption);
    // The box is recorded and the answer is always no.
    return false;
}

std::vector<VoRecordedEntry>& VoRecordingSession::Entries()
{
    return VoTheScriptTestApp().Entries;
}

std::vector<std::string> VoRecordingSession::Texts(int maxLevel)
{
    std::vector<std::string> texts;
    for (const VoRecordedEntry& e : Entries()) {
        // Boxes are kept whatever maxLevel is; log entries only at or below it.
        if (e.IsBox)
            texts.push_back("box: " + VoToUtf8(e.Text));
        else if (e.Level <= maxLevel)
            texts.push_back(VoToUtf8(e.Text));
    }
    return texts;
}
