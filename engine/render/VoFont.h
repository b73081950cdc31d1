#pragma once
// Bitmap fonts: a description file (INI text) names page images laid out as
// grids of equal cells, one glyph a cell. The game numbers its fonts from 1
// in the order of the font list "images/fonts/fonts.vof".

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class VoOpenGLRender;
class wxInputStream;

class VoFontChar {
public:
    VoFontChar() = default;
    ~VoFontChar();
    VoFontChar(const VoFontChar&) = delete;
    VoFontChar& operator=(const VoFontChar&) = delete;

    // Texture of the glyph's page; -1 none.
    int32_t Texture = -1;
    // The glyph's rectangle on its page (left, top, right, bottom): pixels
    // while the page loads, texture coordinates afterwards.
    float U0 = 0.0f;
    float V0 = 0.0f;
    float U1 = 0.0f;
    float V1 = 0.0f;
    // Drawn width in pixels; -1 while not measured (or not defined).
    int32_t Width = -1;
    // The quad's display list, made on first drawing; -1 none.
    int32_t DisplayList = -1;
};

class VoFont {
public:
    VoFont();
    ~VoFont();
    VoFont(const VoFont&) = delete;
    VoFont& operator=(const VoFont&) = delete;

    // Reads a font description file and builds its pages and glyphs; page
    // images are opened through the file API below "images/fonts/" and
    // uploaded with `renderer`.
    void Load(wxInputStream& stream, VoOpenGLRender& renderer);

    // The glyph of a character code; null when the font has none. Like the
    // map look-up it stands for, it files an empty entry for a new code.
    VoFontChar* Glyph(int32_t code) { return Glyphs[code].get(); }

    int32_t Height = 16;
    std::unordered_map<int32_t, std::unique_ptr<VoFontChar>> Glyphs;
    wxString Name;
    float Scale = 1.0f;
};

using VoFontMap = std::unordered_map<int32_t, std::unique_ptr<VoFont>>;

// Loads every font of "images/fonts/fonts.vof" into `fonts` under the
// numbers 1, 2, ... in the list's sorted key order. fontScale holds the
// values of the game property "FontScale": value n (n >= 1) scales font n.
// A missing list loads nothing.
void VoLoadFontList(VoFontMap& fonts, const std::vector<float>& fontScale,
                    VoOpenGLRender& renderer);
