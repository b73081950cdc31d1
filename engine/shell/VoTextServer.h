#pragma once
// Localised texts: one language file per language ("<language>/language.dat"),
// every text kept in memory under its tag "#i<identifier>#". ReplaceTags
// expands such tags and the line breaks "#n"/"#N" in a string about to be
// shown.

#include "shell/VoApp.h"

#include <wx/object.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class VoTextServerItem : public wxObject {
public:
    wxString Tag;
    wxString Text;
    bool Loaded = false;
    uint32_t Length = 0;
    uint32_t Offset = 0;
};

class VoTextServer {
public:
    VoTextServer();
    virtual ~VoTextServer();

    // Loads the language of the game's settings.
    void Init();
    // Switches to `language` at once and reads its file. When the file is
    // missing the previous texts stay. False for a missing or damaged file
    // (a damaged index keeps the previous texts; a damaged text is left
    // empty), with a log line for damage.
    bool Load(const wxString& language);
    // The text filed under `tag`; for an unknown tag the identifier in editor
    // mode, else the empty string.
    wxString GetText(const wxString& tag) const;
    wxString ReplaceTags(const wxString& text) const;

    // Limits of the language file's format.
    static constexpr uint32_t MaxIdentifierBytes = 9999;
    static constexpr uint32_t MaxTextBytes = 20000;

    wxString Language = wxS("english");
    // The language file's first byte as it stands: non-zero for a language
    // written right to left.
    uint8_t RightToLeft = 0;
    bool Loading = false;
    // The language file while it is read.
    VoFileStream Stream;
    std::unordered_map<std::wstring, std::unique_ptr<VoTextServerItem>> Items;
};
