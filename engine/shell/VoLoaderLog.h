#pragma once
// Lines for game makers about game files that a loader cannot open or
// refuses. Each names the file and the reason, at the level of loader
// messages, and is written once per level: the same line again is dropped
// until the file cache is next emptied (every level load and exit), so a
// missing file that many entities or every frame ask for fills no log.

#include <wx/string.h>

#include <string>

inline constexpr int VoLoaderLogLevel = 2;

// Writes `text` at `level` unless the same text was written since the last
// VoForgetLoggedLines.
void VoLogOnce(int level, const wxString& text, const char* sourceFile, int line);

// Whether a loader line about `file` would be written at all: callers that
// make costly texts ask first.
bool VoLoaderLogsFile(const wxString& file);

// "<what> <file>: <reason>", e.g. "Animation file anim/hero.ani: not found",
// at the loader level, once. An empty name asks for no file: no line.
void VoLogRefusedFile(const wxString& what, const wxString& file, const wxString& reason,
                      const char* sourceFile, int line);

// Why the file API gave nothing for `file`: it is nowhere, or it is there
// and could not be read (with the reason where the disk gives one).
wxString VoMissingFileReason(const wxString& file);

// Why a loose game file gave nothing: "cannot be read: <reason>" when
// something of that name below the game folder is no file that can be read
// (a folder, links that loop or lead nowhere, no right to read), else
// `otherwise`.
wxString VoDiskFileReason(const wxString& file, const wxString& otherwise);

// "cannot be read: <why>" for a reason VoUnreadableReason gave, `otherwise`
// when it gave none.
wxString VoCannotReadOr(const std::string& why, const wxString& otherwise);

// VoLogRefusedFile with VoMissingFileReason, which looks for the file again:
// looked for only when the log takes the line.
void VoLogMissingFile(const wxString& what, const wxString& file, const char* sourceFile, int line);

// The next level reports its files again.
void VoForgetLoggedLines();

// While one lives, files that this thread's loaders miss or refuse are not
// reported: for companions that a file may or may not have.
class VoOptionalFiles {
public:
    VoOptionalFiles();
    ~VoOptionalFiles();
    VoOptionalFiles(const VoOptionalFiles&) = delete;
    VoOptionalFiles& operator=(const VoOptionalFiles&) = delete;
};

#define VO_LOG_REFUSED(what, file, reason) VoLogRefusedFile((what), (file), (reason), __FILE__, __LINE__)
#define VO_LOG_MISSING(what, file) VoLogMissingFile((what), (file), __FILE__, __LINE__)
