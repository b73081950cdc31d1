/*
 * Reads pixel-art text into a Bitmap, parses hexadecimal colours, pastes tiles and writes TGA
 * files through the engine's writer. ReadPixelArt takes scale and colour lines until "pixels",
 * then treats every later line as a row and expands each symbol into a scale by scale square.
 * Bitmap keeps bytes in blue, green, red, alpha order, the order ParseColour fills.
 */
#include "PixelArt.h"

#include "SourceText.h"

#include "render/VoTGA.h"

#include <wx/string.h>

#include <cstring>
#include <array>
#include <map>

namespace samplegame {

void Bitmap::Paste(const Bitmap& tile, int x, int y)
{
    for (int ty = 0; ty < tile.Height; ++ty) {
        for (int tx = 0; tx < tile.Width; ++tx) {
            const int px = x + tx, py = y + ty;
            // Parts of the tile outside this bitmap are skipped, so x and y may be negative.
            if (px < 0 || py < 0 || px >= Width || py >= Height)
                continue;
            // The whole pixel, alpha included, is copied; nothing is blended.
            std::memcpy(At(px, py), &tile.Bgra[(size_t(ty) * tile.Width + tx) * 4], 4);
        }
    }
}

void ParseColour(const std::string& hex, uint8_t bgra[4], const std::string& where)
{
    if ((hex.size() != 6 && hex.size() != 8) ||
        hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw SourceError(where + "a colour is RRGGBB or RRGGBBAA: " + hex);
    auto byte = [&](size_t i) { return uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)); };
    // Digits are read as RRGGBBAA and stored reversed: "c83c3cff" gives 3c, 3c, c8, ff.
    bgra[0] = byte(4);
    bgra[1] = byte(2);
    bgra[2] = byte(0);
    bgra[3] = hex.size() == 8 ? byte(6) : 255;
}

Bitmap ReadPixelArt(const std::string& path)
{
    std::map<char, std::array<uint8_t, 4>> palette;
    std::vector<std::string> rows;
    int scale = 1;
    bool inPixels = false;
    int rowsLine = 0;
    for (const SourceLine& line : ReadSourceLines(path)) {
        const std::string where = Where(path, line.Number);
        // After "pixels" no further settings are read; rows come trimmed and with '#' comments
        // removed, so blanks at a row's ends and '#' cannot be symbols.
        if (inPixels) {
            if (!rows.empty() && line.Text.size() != rows.front().size())
                throw SourceError(where + "every row must be as long as the first");
            for (char c : line.Text) {
                if (!palette.count(c))
                    throw SourceError(where + "symbol not in the palette: " + std::string(1, c));
            }
            rows.push_back(line.Text);
            continue;
        }
        const std::vector<std::string> words = SplitWords(line.Text);
        if (words[0] == "scale" && words.size() == 2) {
            scale = ParseInt(words[1], where);
            if (scale < 1 || scale > 64)
                throw SourceError(where + "scale must be 1 to 64");
        } else if (words[0] == "colour" && words.size() == 3 && words[1].size() == 1) {
            std::array<uint8_t, 4> bgra{};
            ParseColour(words[2], bgra.data(), where);
            palette[words[1][0]] = bgra;
        } else if (words[0] == "pixels" && words.size() == 1) {
            inPixels = true;
            // Remembered so the "no pixel rows" error can point at the pixels line; with no such
            // line it stays 0.
            rowsLine = line.Number;
        } else {
            throw SourceError(where + "expected scale, colour or pixels");
        }
    }
    if (rows.empty())
        throw SourceError(Where(path, rowsLine) + "no pixel rows");

    // Rows of 6 symbols, 2 rows and scale 4 make a 24 by 8 bitmap.
    Bitmap bitmap(int(rows.front().size()) * scale, int(rows.size()) * scale);
    for (int y = 0; y < bitmap.Height; ++y) {
        for (int x = 0; x < bitmap.Width; ++x)
            std::memcpy(bitmap.At(x, y), palette[rows[y / scale][x / scale]].data(), 4);
    }
    return bitmap;
}

void WriteTga(const std::string& path, const Bitmap& bitmap)
{
    if (!VoTGA::SaveData(wxString::FromUTF8(path), bitmap.Width, bitmap.Height, bitmap.Bgra.data(),
                         true))
        throw SourceError("cannot write " + path);
}

} // namespace samplegame
