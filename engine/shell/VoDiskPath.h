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

// Why `path` (spelt as it is: no matching of case) gives no file to read
// although something stands there: "not a regular file" (a folder, a pipe,
// a device), "a link that leads to no file", or the system's reason (links
// that loop, a folder on the way that may not be searched, a file that may
// not be read). Empty where nothing stands, and for a file that can be read.
std::string VoUnreadableReason(const std::string& path);

// The same for a game file's name, its components matched whatever their
// case as VoResolveDiskPath matches them (a link that leads nowhere or
// loops is found by its own name).
std::string VoUnreadableGameFileReason(const wxString& name);

// A title or other setting text that becomes the first part of a file name
// (a suffix such as ".dat" follows): path separators and control characters
// become "_", so that it names one file in the working directory.
wxString VoSafeFileComponent(const wxString& text);
