/*
 * Turns a glyph source into a font page image and the engine's font description for it.
 * ReadFontSource parses the source into a FontSource, checks the settings and that every glyph
 * fits its cell; MakeFont then lays the glyphs out in a grid of cells counted from the first code,
 * draws each X as a Scale by Scale square of opaque white, and writes the page as TGA. Only after
 * the page does it build and write the description text, and it returns that file's name without
 * its folder.
 */
#include "FontSheet.h"

#include "PixelArt.h"
#include "SourceText.h"

#include <cstdio>
#include <fstream>
#include <map>

namespace samplegame {

namespace {

// Settings keep these defaults unless the source gives them; Glyphs maps a character code to its
// rows of X and '.', and the map's ascending order lets MakeFont read the highest code from its
// last entry.
struct FontSource {
    std::string Name;
    int CellWidth = 0;
    int CellHeight = 0;
    int Scale = 1;
    int First = 32;
    int Columns = 16;
    bool SharedLowercase = false;
    std::map<int, std::vector<std::string>> Glyphs;
};

FontSource ReadFontSource(const std::string& path)
{
    FontSource font;
    // Points at the glyph whose rows are being read; std::map elements do not move when others are
    // inserted, so the pointer stays valid, and a row before any glyph line falls through to the
    // error.
    std::vector<std::string>* glyph = nullptr;
    for (const SourceLine& line : ReadSourceLines(path)) {
        const std::string where = Where(path, line.Number);
        const std::vector<std::string> words = SplitWords(line.Text);
        // Source lines are trimmed and never empty, so there is at least one word.
        const std::string& key = words[0];
        if (key == "glyph" && words.size() == 2 && words[1].size() == 1) {
            // The byte is read as unsigned, so codes above 127 become 128 to 255; naming the same
            // glyph again reopens its entry and appends more rows.
            glyph = &font.Glyphs[uint8_t(words[1][0])];
        } else if (glyph && words.size() == 1 && key.find_first_not_of("X.") == std::string::npos) {
            glyph->push_back(key);
        } else if (key == "name" && words.size() == 2) {
            font.Name = words[1];
        } else if (key == "cell" && words.size() == 3) {
            font.CellWidth = ParseInt(words[1], where);
            font.CellHeight = ParseInt(words[2], where);
        } else if (key == "scale" && words.size() == 2) {
            font.Scale = ParseInt(words[1], where);
        } else if (key == "first" && words.size() == 2) {
            font.First = ParseInt(words[1], where);
        } else if (key == "columns" && words.size() == 2) {
            font.Columns = ParseInt(words[1], where);
        } else if (key == "lowercase" && words.size() == 2 && words[1] == "upper") {
            font.SharedLowercase = true;
        } else {
            throw SourceError(where + "unexpected line: " + line.Text);
        }
    }
    // First may be zero, the other settings must be at least 1.
    if (font.Name.empty() || font.CellWidth < 1 || font.CellHeight < 1 || font.Scale < 1 ||
        font.Columns < 1 || font.First < 0)
        throw SourceError(path + ": name, cell, scale and columns must be given and positive");
    for (const auto& [code, rows] : font.Glyphs) {
        if (code < font.First)
            throw SourceError(path + ": glyph below the first code: " + std::string(1, char(code)));
        // A glyph stands one source pixel in from its cell's top-left corner.
        const int width = rows.empty() ? 0 : int(rows.front().size());
        // The +1 is the one-pixel inset: with cell 12 16 and scale 2, a glyph may be 5 wide
        // ((5+1)*2 = 12) and 7 tall ((7+1)*2 = 16).
        if ((width + 1) * font.Scale > font.CellWidth ||
            (int(rows.size()) + 1) * font.Scale > font.CellHeight)
            throw SourceError(path + ": glyph larger than its cell: " + std::string(1, char(code)));
    }
    return font;
}

} // namespace

std::string MakeFont(const std::string& source)
{
    const FontSource font = ReadFontSource(source);
    // With no glyphs the page still gets one cell.
    const int last = font.Glyphs.empty() ? font.First : font.Glyphs.rbegin()->first;
    const int cells = last - font.First + 1;
    // Rows round up: first 32 and last 'Z' (90) give 59 cells, which at 16 columns need 4 rows.
    const int rows = (cells + font.Columns - 1) / font.Columns;
    Bitmap page(font.Columns * font.CellWidth, rows * font.CellHeight);

    // White ink on clear paper; the glyph sits one source pixel in from
    // the cell's top-left corner.
    for (const auto& [code, glyph] : font.Glyphs) {
        const int cell = code - font.First;
        // Example: 'A' (65) with first 32 is cell 33, column 1 and row 2; with cell 12 16 and
        // scale 2 its ink starts at left 14, top 34.
        const int left = (cell % font.Columns) * font.CellWidth + font.Scale;
        const int top = (cell / font.Columns) * font.CellHeight + font.Scale;
        for (size_t y = 0; y < glyph.size(); ++y) {
            for (size_t x = 0; x < glyph[y].size(); ++x) {
                // Any character other than X leaves the page's zeroed, fully transparent pixel.
                if (glyph[y][x] != 'X')
                    continue;
                for (int dy = 0; dy < font.Scale; ++dy) {
                    for (int dx = 0; dx < font.Scale; ++dx) {
                        const int px = left + int(x) * font.Scale + dx;
                        const int py = top + int(y) * font.Scale + dy;
                        // Pixels beyond the page's right or bottom edge are skipped; rows longer
                        // than a glyph's first row are not covered by the size check.
                        if (px < page.Width && py < page.Height) {
                            uint8_t* p = page.At(px, py);
                            p[0] = p[1] = p[2] = p[3] = 255;
                        }
                    }
                }
            }
        }
    }
    WriteTga("images/fonts/" + font.Name + ".tga", page);

    std::string ini;
    ini += "Version=1\n";
    ini += "Name=" + font.Name + "\n";
    ini += "Width=" + std::to_string(font.CellWidth) + "\n";
    ini += "Height=" + std::to_string(font.CellHeight) + "\n";
    ini += "Proportional=1\n";
    ini += "[" + font.Name + ".tga]\n";
    ini += "StartChar=" + std::to_string(font.First) + "\n";
    // For each upper-case letter with a glyph, writes its cell index and the lower-case code in
    // hexadecimal: with first 32, 'A' is cell 0x21 and 'a' is 0x61, giving "char21=61".
    if (font.SharedLowercase) {
        char line[32];
        for (int code = 'a'; code <= 'z'; ++code) {
            const int upper = code - 'a' + 'A';
            if (!font.Glyphs.count(upper))
                continue;
            std::snprintf(line, sizeof line, "char%x=%x\n", upper - font.First, code);
            ini += line;
        }
    }
    // Only the file name is returned; both files go below "images/fonts/".
    const std::string fnt = font.Name + ".fnt";
    WriteBytes("images/fonts/" + fnt, std::vector<uint8_t>(ini.begin(), ini.end()));
    return fnt;
}

} // namespace samplegame
