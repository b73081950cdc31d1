#pragma once
// Loose game files on disk. Game data comes from a case-insensitive file
// system: a name is opened as given first, then each path component is
// matched case-insensitively against its directory's listing. Names never
// leave the game folder: absolute names and ".." components are refused.

#include <string>

#include <wx/string.h>

// True for a relative name without "..", usable below the working directory.
bool VoIsSafeRelativeName(const wxString& name);

// The existing file's path relative to the working directory (UTF-8, for
// opening), or an empty string when there is none or the name is unsafe.
std::string VoResolveDiskPath(const wxString& name);

// The same for a file to be created: every directory component resolved
// case-insensitively, the last component kept as given. Empty when unsafe.
std::string VoResolveNewDiskPath(const wxString& name);

// A title or other setting text that becomes the first part of a file name
// (a suffix such as ".dat" follows): path separators and control characters
// become "_", so that it names one file in the working directory.
wxString VoSafeFileComponent(const wxString& text);
