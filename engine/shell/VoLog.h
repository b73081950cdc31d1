#pragma once
// Lean logging entry for code that needs nothing else of the application:
// VO_LOG(level, text) writes through VoApp::Log with the caller's position.

#include <wx/string.h>

void VoLog(int level, const wxString& text, const char* sourceFile, int line);

#define VO_LOG(level, text) VoLog((level), (text), __FILE__, __LINE__)

// A failure that must be seen at any threshold: a line in the fault log.
void VoLogError(const wxString& text);

// A failure the player must be told of at any threshold: the text on
// standard error, where a player who started the game from a terminal sees
// it, and the line "hh:mm:ss:ms <kind> "<text>"" in the fault log.
void VoTellPlayer(const wxString& text, const wxString& kind = wxS("Error"));

// VoTellPlayer, once a run: the same text again is not said.
void VoTellPlayerOnce(const wxString& text);
