#pragma once
// Helpers shared by the engine's tests.

#include "shell/VoMessageBox.h"

#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

class VoApp;

// The application object of the test process (created by the test main).
VoApp& VoTestApp();

// Records message boxes instead of showing them; installs itself for its
// lifetime.
class VoRecordingMessageBoxes : public VoMessageBoxes {
public:
    VoRecordingMessageBoxes() : m_previous(&VoGetMessageBoxes()) { VoSetMessageBoxes(this); }
    ~VoRecordingMessageBoxes() override { VoSetMessageBoxes(m_previous); }
    void Show(const wxString& text, const wxString& caption) override
    {
        Shown.push_back(text);
        Captions.push_back(caption);
    }
    bool AskYesNo(const wxString& text, const wxString& caption) override
    {
        Shown.push_back(text);
        Captions.push_back(caption);
        return Answer;
    }
    std::vector<wxString> Shown;
    std::vector<wxString> Captions;
    bool Answer = false;

private:
    VoMessageBoxes* m_previous;
};

// A fresh temporary directory that becomes the working directory for the
// object's lifetime; removed afterwards.
class VoScopedWorkDir {
public:
    VoScopedWorkDir();
    ~VoScopedWorkDir();
    const std::string& Path() const { return m_path; }
    // Writes a file below the directory (creating folders).
    void Write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
    void Write(const std::string& relative, const std::string& text) const;
    std::vector<uint8_t> Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    // The names in a folder below the directory, sorted.
    std::vector<std::string> Files(const std::string& relative = ".") const;

private:
    std::string m_path;
    std::string m_previous;
};

class wxApp;

// Starts the toolkit for a test process with a fresh application object
// from `makeApp`. With many tests starting at once the virtual display now
// and then refuses a connection, so a failed start is tried again. The
// toolkit's messages go to stderr from the first attempt on: never into a
// dialog, which nobody would close.
bool VoStartTestToolkit(int argc, char** argv, wxApp* (*makeApp)());

// The shared fixtures folder beside the checkout.
std::string VoSharedDir();

// The bytes of a file below the shared fixtures folder ("hostile/x.tga");
// empty when it cannot be read.
std::vector<uint8_t> VoReadSharedFixture(const std::string& relative);

struct _XDisplay;

// The window of the display that holds `window` and is a child of the root
// (the display of the tests has no window manager, so a program's top-level
// window is one); 0 when the display has no `window`.
unsigned long VoTopLevelWindow(struct _XDisplay* display, unsigned long window);

// The most memory the test process has held at once so far (peak resident
// set): a reader that allocates and fills a buffer a file merely announces
// shows up here, without timing anything.
uint64_t VoPeakResidentBytes();

