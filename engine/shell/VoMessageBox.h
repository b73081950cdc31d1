#pragma once
// Every message box and yes/no prompt of the engine goes through one
// interface: toolkit dialogs in the program, a recording implementation in
// tests (a modal box must never block a test).

#include <wx/string.h>

class VoMessageBoxes {
public:
    virtual ~VoMessageBoxes() = default;
    // An OK box with the given caption ("Message" throughout the engine).
    virtual void Show(const wxString& text, const wxString& caption) = 0;
    // A yes/no prompt; true for yes.
    virtual bool AskYesNo(const wxString& text, const wxString& caption) = 0;
};

// The implementation in force; the toolkit dialogs unless replaced.
VoMessageBoxes& VoGetMessageBoxes();
// Replaces the implementation (tests); nullptr restores the toolkit dialogs.
void VoSetMessageBoxes(VoMessageBoxes* boxes);

inline void VoMessageBox(const wxString& text, const wxString& caption = wxS("Message"))
{
    VoGetMessageBoxes().Show(text, caption);
}
