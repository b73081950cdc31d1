#pragma once
// The application object of the script tests: it records information-log
// entries and message boxes in one stream, in the order they happen, instead
// of writing a log file or showing dialogs.

#include "shell/VoApp.h"
#include "shell/VoMessageBox.h"

#include <string>
#include <vector>

struct VoRecordedEntry {
    bool IsBox = false;
    int Level = 0;
    wxString Text;
    std::string Source;
    int Line = 0;
};

class VoScriptTestApp : public VoApp {
public:
    void Log(int level, const wxChar* text, const char* sourceFile, int line) override;
    std::vector<VoRecordedEntry> Entries;
};

// The test application, its entries emptied; boxes are recorded into the
// same stream while an object of this class lives.
class VoRecordingSession : public VoMessageBoxes {
public:
    VoRecordingSession();
    ~VoRecordingSession() override;
    void Show(const wxString& text, const wxString& caption) override;
    bool AskYesNo(const wxString& text, const wxString& caption) override;
    std::vector<VoRecordedEntry>& Entries();
    // The entries' texts at or below the level, boxes as "box: TEXT".
    std::vector<std::string> Texts(int maxLevel = 100);
};

VoScriptTestApp& VoTheScriptTestApp();
