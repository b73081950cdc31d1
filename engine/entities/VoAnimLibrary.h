#pragma once
// Animation libraries: one animation file's named sequences of frames, shared
// by every animated entity that names the file through the process-wide
// `AnimLibraryCache`.

#include "shell/VoStrings.h"

#include <wx/string.h>

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class VoRenderImage;

// Sequence play modes.
enum VoAnimSequenceType : int {
    AnimSingle = 0,
    AnimLooped = 1,
    AnimPingPong = 2,
};

// One frame; the animated entity keeps a copy of the frame it shows.
struct VoAnimFrame {
    VoRenderImage* Image = nullptr; // belongs to the level's image map
    VoRenderImage* Mask = nullptr;
    float Duration = 0.0f;
    // Durations of this frame and all before it / all after it.
    float EndTime = 0.0f;
    float TimeToEnd = 0.0f;
    // World units added while the frame plays (speed times duration).
    float ShiftX = 0.0f;
    float ShiftY = 0.0f;
    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
    float Rotation = 0.0f;
    bool FlipX = false;
    bool FlipY = false;
};

class VoAnimSequence {
public:
    // Appends a frame and brings the total, the end times and the times to
    // end up to date.
    void AddFrame(std::unique_ptr<VoAnimFrame> frame);

    float TotalDuration = 0.0f;
    int Type = AnimSingle;
    float HotPosX = 0.0f;
    float HotPosY = 0.0f;
    std::vector<std::unique_ptr<VoAnimFrame>> Frames;
};

class VoAnimLibrary {
public:
    // The sequence of a lower-case name, or null; found by the name's
    // characters, without a string of its own.
    VoAnimSequence* Find(std::wstring_view name) const;
    VoAnimSequence* Find(const wxString& name) const { return Find(VoNameView(name)); }
    VoAnimSequence* Find(const wchar_t* name) const { return Find(std::wstring_view(name)); }
    // Files a sequence under its name, replacing one of the same name.
    void Insert(const wxString& name, std::unique_ptr<VoAnimSequence> sequence);

    std::unordered_map<wxString, std::unique_ptr<VoAnimSequence>, VoNameHash, VoNameEqual> Sequences;
};

// Animation file name, exactly as asked for, to its library. Owns the
// libraries; the level empties it (deleting them) whenever it is cleared.
extern std::unordered_map<wxString, std::unique_ptr<VoAnimLibrary>> AnimLibraryCache;

// The level image name of an image or mask named in an animation file:
// "anim/" in front, lower case, "\" to "/", then "//" to "/".
wxString VoAnimImageName(const wxString& name);

// The play mode of a type word ("SINGLE", "LOOPED", "PINGPONG", exact);
// anything else plays once.
int VoAnimSequenceTypeOf(const wxString& word);
