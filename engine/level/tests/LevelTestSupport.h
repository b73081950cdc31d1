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

VoGame& TestGame();
VoLevel& TestLevel();

// The bytes as one zlib stream (compression level 1).
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& bytes);

// An image registered in the level under a fresh identifier, with a
// BGRA pixel buffer of the given size filled by `fill(x, y)`.
VoRenderImage* AddPixelImage(VoLevel& level, const wxString& name, int width, int height,
                             uint32_t (*fill)(int x, int y));

// Clears the level before and after a test.
struct LevelGuard {
    LevelGuard();
    ~LevelGuard();
};
