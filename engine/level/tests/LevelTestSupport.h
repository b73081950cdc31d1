#pragma once
// Helpers of the level tests: the game's level, zlib packing and a guard
// that leaves the level empty after each test.

#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

class VoGame;
class VoLevel;
class VoRenderImage;
class VoWriter;

VoGame& TestGame();
VoLevel& TestLevel();

// The bytes as one zlib stream (compression level 1).
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& bytes);
// The bytes as a zlib stream of one stored block (at most 65,535 bytes):
// they stand in it as they are, after its first 7 bytes, so that a file cut
// short holds a known part of them.
std::vector<uint8_t> Store(const std::vector<uint8_t>& bytes);
// A zlib stream of `mebibytes` MiB of zeros: one compressed mebibyte, cut
// off by a full flush so that it starts afresh, repeated. Writing it costs
// no more than compressing one mebibyte.
std::vector<uint8_t> PackedZeros(uint32_t mebibytes);

// An image registered in the level under a fresh identifier, with a
// BGRA pixel buffer of the given size filled by `fill(x, y)`.
VoRenderImage* AddPixelImage(VoLevel& level, const wxString& name, int width, int height,
                             uint32_t (*fill)(int x, int y));

// The settings of a level file of the given version, up to its image
// section; strings are 8-bit below version 16.
void WriteSettings(VoWriter& out, int version, const std::string& next = "next",
                   const std::string& music = "music.ogg", const std::string& loadingScreen = "");
// Five empty sections, then the running flag (1), the script and lengths.
void WriteEmptyTail(VoWriter& out, int version, const std::string& script = "",
                    int16_t timeOut = 30, int16_t fadeIn = 2, int16_t fadeOut = 3);

// A level (the test level when not given) written as a level file (zlib,
// fastest), and such a file read back into it under the given name.
std::vector<uint8_t> SavePackedLevel(VoLevel& level);
std::vector<uint8_t> SavePackedLevel();
void LoadPackedLevel(VoLevel& level, const std::vector<uint8_t>& packed, const wxString& name);
void LoadPackedLevel(const std::vector<uint8_t>& packed, const wxString& name);

// Clears the level before and after a test.
struct LevelGuard {
    LevelGuard();
    ~LevelGuard();
};

// A fault log of its own in the working directory (which the caller made),
// for the object's lifetime.
class FaultLogHere {
public:
    FaultLogHere();
    ~FaultLogHere();
    // Its lines after the header, without the time.
    std::vector<wxString> Lines() const;

private:
    wxString m_savedTitle;
};
