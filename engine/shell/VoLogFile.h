#pragma once
// One UTF-16LE log file: byte-order mark, a header line, then whole lines,
// each committed to disk as it is written. Safe to use from several threads;
// the lock is recursive so that a fault-log line written by a signal handler
// on a thread that was itself writing cannot deadlock.

#include <cstdio>
#include <mutex>
#include <string>

#include <wx/string.h>

class VoLogFile {
public:
    ~VoLogFile();

    // Creates (replaces) the file and writes the byte-order mark and the
    // header line "<title> - VoEngine version: 0.1.5 Build: 8".
    bool Create(const std::string& path, const wxString& title);
    // Opens the file to add lines at its end; a missing or empty file gets
    // the byte-order mark and the header line first.
    bool Append(const std::string& path, const wxString& title);
    bool IsOpen() const;
    // Writes `line` followed by CR LF and flushes; false when the line did
    // not reach the file (none is open, or the write failed: a full disk).
    bool WriteLine(const wxString& line);
    void Close();

    // "hh:mm:ss:ms" of the local time now, each field at least two digits.
    static wxString TimeStamp();
    static wxString TimeStamp(int hour, int minute, int second, int millisecond);

private:
    void WriteHeader(const wxString& title);
    bool WriteUnits(const wxString& text);

    mutable std::recursive_mutex m_mutex;
    FILE* m_file = nullptr;
};
