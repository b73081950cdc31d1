#pragma once
// The running level: its content by object identifier, the file reader and
// writer, the frame loop and the level's input.

#include <wx/timer.h>

#include <cstdint>
#include <unordered_map>

class VoEntity;
class VoRenderImage;

class VoLevel : public wxTimer {
public:
    VoLevel();
    ~VoLevel() override;

    // The format version of the file being read; 25 is the newest.
    static constexpr int32_t NewestFileVersion = 25;
    int32_t CurrentFileVersion = NewestFileVersion;
};
