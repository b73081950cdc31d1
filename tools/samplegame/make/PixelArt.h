#pragma once
// Pixel art as text: a palette of one-character symbols and rows of those
// symbols, each source pixel drawn as a square of `scale` pixels.
//
//   scale 4
//   colour . 00000000        symbol, then RRGGBBAA in hexadecimal
//   colour R c83c3cff
//   pixels
//   ..RR..
//   .RRRR.
//
// "#" starts a comment, so it is no symbol.

#include <cstdint>
#include <string>
#include <vector>

namespace samplegame {

// Pixels in the engine's order: blue, green, red, alpha; rows top first.
struct Bitmap {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Bgra;

    Bitmap() = default;
    Bitmap(int width, int height) : Width(width), Height(height), Bgra(size_t(width) * height * 4) {}
    uint8_t* At(int x, int y) { return &Bgra[(size_t(y) * Width + x) * 4]; }
    // Copies `tile` with its top-left corner at x, y (clipped).
    void Paste(const Bitmap& tile, int x, int y);
};

// Parses a colour RRGGBBAA (or RRGGBB, opaque) into BGRA bytes.
void ParseColour(const std::string& hex, uint8_t bgra[4], const std::string& where);

// Reads a pixel-art source file.
Bitmap ReadPixelArt(const std::string& path);

// Writes the bitmap as a 32-bit TGA with the engine's own writer.
void WriteTga(const std::string& path, const Bitmap& bitmap);

} // namespace samplegame
