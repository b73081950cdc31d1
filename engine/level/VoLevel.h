#pragma once
// The running level: its content by object identifier, the file reader and
// writer, the frame loop and the level's input.

#include <wx/string.h>
#include <wx/timer.h>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

class VoEntity;
class VoRenderImage;

class VoLevel : public wxTimer {
public:
    VoLevel();
    ~VoLevel() override;

    // The format version of the file being read; 25 is the newest.
    static constexpr int32_t NewestFileVersion = 25;
    uint8_t Running = 0;
    int32_t FileVersion = NewestFileVersion;
    int32_t ZMode = 0;
    std::unordered_map<int32_t, VoEntity*> Entities;
    std::unordered_map<int32_t, int32_t> Counters;
    std::unordered_map<wxString, std::unordered_set<int32_t>> Selectors;
};
