// Fonts: the font list's numbering, description files, pages, glyph
// measuring, read through the file API from a scratch game folder.

#include "VoGLTestCanvas.h"

#include "render/VoFont.h"
#include "testing/VoTestSupport.h"
#include "testing/VoTestText.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <wx/colour.h>

#include <functional>

namespace {

using Alpha = std::function<uint8_t(int x, int y)>;

// An uncompressed top-down 32-bit TGA, white with the given alpha.
std::vector<uint8_t> Tga(int w, int h, const Alpha& alpha)
{
    std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 32, 0x28};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            file.insert(file.end(), {255, 255, 255, alpha(x, y)});
    return file;
}

uint8_t Transparent(int, int)
{
    return 0;
}

struct FontFolder {
    VoScopedWorkDir dir;
    void List(const std::string& text) const { dir.Write("images/fonts/fonts.vof", text); }
    void File(const std::string& name, const std::string& text) const
    {
        dir.Write("images/fonts/" + name, text);
    }
    void Page(const std::string& name, int w, int h, const Alpha& alpha) const
    {
        dir.Write("images/fonts/" + name, Tga(w, h, alpha));
    }
};

VoFontMap LoadList(VoOpenGLRender& renderer, const std::vector<float>& scales = {})
{
    VoFontMap fonts;
    VoLoadFontList(fonts, scales, renderer);
    return fonts;
}

} // namespace

TEST(Fonts, NewFontHasTheDefaultGlyphs)
{
    VoFont font;
    EXPECT_EQ(font.Height, 16);
    EXPECT_EQ(font.Scale, 1.0f);
    EXPECT_EQ(font.Glyphs.size(), 256u);
    ASSERT_NE(font.Glyph(65), nullptr);
    EXPECT_EQ(font.Glyph(65)->Width, -1);
    EXPECT_EQ(font.Glyph(65)->Texture, -1);
    EXPECT_EQ(font.Glyph(300), nullptr);
    EXPECT_EQ(font.Glyphs.size(), 257u);
}

TEST(Fonts, ListNumbersFontsFromOneInCaseInsensitiveKeyOrder)
{
    VoGLTestCanvas gl;
    FontFolder folder;
    folder.List("Version=3\nTitle=title.fnt\nbig=big.fnt\nSmall=small.fnt\n");
    for (const char* name : {"title", "big", "small"})
        folder.File(std::string(name) + ".fnt", std::string("Name=") + name + "\nWidth=8\n");
    VoFontMap fonts = LoadList(gl.Renderer, {1.0f, 2.0f});
    ASSERT_EQ(fonts.size(), 3u);
    EXPECT_EQ(fonts.count(0), 0u);
    EXPECT_EQ(fonts[1]->Name, wxS("big"));
    EXPECT_EQ(fonts[2]->Name, wxS("small"));
    EXPECT_EQ(fonts[3]->Name, wxS("title"));
    // "FontScale" value n scales font n; value 0 is never used.
    EXPECT_EQ(fonts[1]->Scale, 2.0f);
    EXPECT_EQ(fonts[2]->Scale, 1.0f);
}

// Font lists and descriptions saved in any encoding, with Windows paths:
// "sub\\big.fnt" and the page "pages\\p.tga" keep their backslashes.
TEST(Fonts, ListsAndDescriptionsInEveryEncodingKeepBackslashes)
{
    for (VoTextEncoding encoding : VoTextEncodings) {
        SCOPED_TRACE(VoTextEncodingName(encoding));
        VoGLTestCanvas gl;
        FontFolder folder;
        folder.List(VoEncodeText("Version=1\nA=sub\\big.fnt\n", encoding));
        folder.File("sub/big.fnt", VoEncodeText("Name=Gro\xC3\x9F\nWidth=8\nHeight=8\nProportional=0\n"
                                                "[pages\\p.tga]\nStartChar=32\n",
                                                encoding));
        folder.Page("pages/p.tga", 16, 16, Transparent);
        VoFontMap fonts = LoadList(gl.Renderer);
        ASSERT_EQ(fonts.size(), 1u);
        EXPECT_EQ(fonts[1]->Name, wxString::FromUTF8("gro\xC3\x9F"));
        ASSERT_EQ(gl.Renderer.FontTextures.size(), 1u);
        EXPECT_EQ(fonts[1]->Glyph(32)->Texture, gl.Renderer.FontTextures[0]);
        EXPECT_EQ(fonts[1]->Glyph(35)->Width, 10);
    }
}

TEST(Fonts, MissingListLoadsNothing)
{
    VoGLTestCanvas gl;
    FontFolder folder;
    EXPECT_TRUE(LoadList(gl.Renderer).empty());
}

TEST(Fonts, FixedWidthGlyphsGetTheCellWidthPlusTwo)
{
    VoGLTestCanvas gl;
    FontFolder folder;
    folder.List("A=fixed.fnt\n");
    folder.File("fixed.fnt", "name=Fixed\nheight=8\nWidth=8\nProportional=0\n[page.tga]\nStartChar=32\n");
    folder.Page("page.tga", 32, 16, Transparent); // 4 x 2 cells
    VoFontMap fonts = LoadList(gl.Renderer);
    VoFont& font = *fonts[1];
    EXPECT_EQ(font.Name, wxS("fixed"));
    EXPECT_EQ(font.Height, 8);
    for (int code = 32; code < 40; ++code) {
        ASSERT_NE(font.Glyph(code), nullptr) << code;
        EXPECT_EQ(font.Glyph(code)->Width, 10) << code;
        EXPECT_EQ(font.Glyph(code)->Texture, gl.Renderer.FontTextures.at(0));
    }
    EXPECT_EQ(font.Glyph(40)->Width, -1);
    // Cell 5 (code 37) at (8, 8): texture coordinates over the 32 x 16 page.
    EXPECT_FLOAT_EQ(font.Glyph(37)->U0, 8.0f / 32.0f);
    EXPECT_FLOAT_EQ(font.Glyph(37)->V0, 8.0f / 16.0f);
    EXPECT_FLOAT_EQ(font.Glyph(37)->U1, 16.0f / 32.0f);
    EXPECT_FLOAT_EQ(font.Glyph(37)->V1, 16.0f / 16.0f);
}

TEST(Fonts, ProportionalGlyphsAreMeasuredFromOpaquePixels)
{
    VoGLTestCanvas gl;
    FontFolder folder;
    folder.List("A=prop.fnt\n");
    folder.File("prop.fnt", "Width=16\nHeight=16\n[page.tga]\nStartChar=65\n");
    // Cell 0 opaque in columns 2 to 5 (one pixel each, alpha 200); cell 1
    // holds alpha 128 only (not above 128): fully transparent.
    folder.Page("page.tga", 32, 16, [](int x, int y) -> uint8_t {
        if (x >= 2 && x <= 5 && y == 7)
            return 200;
        return x >= 16 ? 128 : 0;
    });
    VoFontMap fonts = LoadList(gl.Renderer);
    VoFont& font = *fonts[1];
    const VoFontChar& a = *font.Glyph(65);
    EXPECT_EQ(a.Width, 5);
    EXPECT_FLOAT_EQ(a.U0, 2.0f / 32.0f);
    EXPECT_FLOAT_EQ(a.U1, 6.0f / 32.0f);
    const VoFontChar& b = *font.Glyph(66);
    EXPECT_EQ(b.Width, 17) << "a transparent cell keeps its width plus one";
    EXPECT_FLOAT_EQ(b.U0, 16.0f / 32.0f);
    // The space gets the average of the widths that differ from the cell.
    EXPECT_EQ(font.Glyph(32)->Width, (5 + 17) / 2);
}

TEST(Fonts, CharKeysPlaceSingleGlyphsFromTheList)
{
    VoGLTestCanvas gl;
    FontFolder folder;
    folder.List("A=list.fnt\n");
    folder.File("list.fnt",
                "Width=8\nHeight=8\nProportional=0\n[page.tga]\nReadOnlyFromList=1\nchar0=41\nCHAR3=5a\n");
    folder.Page("page.tga", 16, 16, Transparent);
    VoFontMap fonts = LoadList(gl.Renderer);
    VoFont& font = *fonts[1];
    EXPECT_EQ(font.Glyph(65)->Width, 10);
    EXPECT_FLOAT_EQ(font.Glyph(65)->U0, 0.0f);
    EXPECT_EQ(font.Glyph(0x5A)->Width, 10);
    EXPECT_FLOAT_EQ(font.Glyph(0x5A)->U0, 8.0f / 16.0f); // cell 3 at (8, 8)
    EXPECT_FLOAT_EQ(font.Glyph(0x5A)->V0, 8.0f / 16.0f);
    EXPECT_EQ(font.Glyph(0)->Width, -1) << "the grid is not read";
    EXPECT_EQ(font.Glyph(66)->Width, -1);
}

TEST(Fonts, LaterPagesOverrideEarlierOnesAndRowsHonourYSpacing)
{
    VoGLTestCanvas gl;
    FontFolder folder;
    folder.List("A=two.fnt\n");
    // Pages load in sorted order: "a.tga" then "B.tga". YSpacing counts
    // only from version 2.
    folder.File("two.fnt", "Version=2\nWidth=8\nHeight=8\nYSpacing=8\nProportional=0\n"
                           "[B.tga]\nStartChar=32\n[a.tga]\nStartChar=32\n");
    folder.Page("a.tga", 16, 32, Transparent);  // 2 cols, rows of 16: 2 rows
    folder.Page("B.tga", 32, 64, Transparent);  // 4 cols, 4 rows
    VoFontMap fonts = LoadList(gl.Renderer);
    VoFont& font = *fonts[1];
    ASSERT_EQ(gl.Renderer.FontTextures.size(), 2u);
    const int32_t second = gl.Renderer.FontTextures[1];
    EXPECT_EQ(font.Glyph(33)->Texture, second);
    // Cell 5 of the second page: column 1, row 1 at y 16; over 32 x 64.
    EXPECT_FLOAT_EQ(font.Glyph(37)->U0, 8.0f / 32.0f);
    EXPECT_FLOAT_EQ(font.Glyph(37)->V0, 16.0f / 64.0f);
    EXPECT_EQ(font.Glyph(47)->Texture, second);
    EXPECT_EQ(font.Glyph(48)->Texture, -1);
}

// A cell width of 0 (or a missing "Width") must not divide by zero: the
// page has no cells, and the font still loads.
TEST(Fonts, ZeroCellSizesGiveAPageWithoutCells)
{
    VoGLTestCanvas gl;
    FontFolder folder;
    folder.List("A=zero.fnt\nB=nowidth.fnt\nC=flat.fnt\n");
    folder.File("zero.fnt", "Name=zero\nWidth=0\n[page.tga]\nchar0=41\n");
    folder.File("nowidth.fnt", "Name=nowidth\n[page.tga]\n");
    folder.File("flat.fnt", "Name=flat\nWidth=8\nHeight=0\n[page.tga]\nchar1=42\n");
    folder.Page("page.tga", 16, 16, Transparent);
    VoFontMap fonts = LoadList(gl.Renderer);
    ASSERT_EQ(fonts.size(), 3u);
    for (auto& [number, font] : fonts) {
        EXPECT_EQ(font->Glyph(65)->Width, -1) << number;
        EXPECT_EQ(font->Glyph(66)->Width, -1) << number;
    }
}

// Cell sizes and cell numbers may lie far outside the page: measuring looks
// at the page's own pixels only, and positions do not overflow.
TEST(Fonts, CellsBeyondThePageAreMeasuredOnThePageAlone)
{
    VoGLTestCanvas gl;
    FontFolder folder;
    folder.List("A=tall.fnt\nB=long.fnt\n");
    // Cells a thousand million pixels tall in rows 16 pixels apart, and a
    // row height past the integer range.
    folder.File("tall.fnt", "Version=2\nWidth=16\nHeight=1000000000\nYSpacing=-999999984\n"
                            "[page.tga]\nStartChar=65\nchar7fffffff=43\n");
    folder.File("long.fnt", "Version=2\nWidth=16\nHeight=2147483647\nYSpacing=1\n[page.tga]\nStartChar=65\n");
    folder.Page("page.tga", 32, 16, [](int x, int y) -> uint8_t { return x >= 2 && x <= 5 && y == 7 ? 200 : 0; });
    VoFontMap fonts = LoadList(gl.Renderer);
    VoFont& tall = *fonts[1];
    EXPECT_EQ(tall.Glyph(65)->Width, 5);
    EXPECT_FLOAT_EQ(tall.Glyph(65)->U0, 2.0f / 32.0f);
    EXPECT_EQ(tall.Glyph(66)->Width, 17) << "a transparent cell keeps its width plus one";
    // Cell 0x7fffffff lies in row 1073741823, far below the page.
    EXPECT_EQ(tall.Glyph(0x43)->Width, 17);
    EXPECT_GT(tall.Glyph(0x43)->V0, 1.0e6f);
    EXPECT_EQ(fonts[2]->Glyph(65)->Width, -1) << "rows taller than the page: no cells";
}

TEST(Fonts, MissingFontFileOrPageKeepsTheNumbering)
{
    VoGLTestCanvas gl;
    FontFolder folder;
    folder.List("A=gone.fnt\nB=nopage.fnt\nC=good.fnt\n");
    folder.File("nopage.fnt", "Width=8\nHeight=8\n[missing.tga]\n");
    folder.File("good.fnt", "Name=Good\nWidth=8\nHeight=8\n");
    VoFontMap fonts = LoadList(gl.Renderer);
    ASSERT_EQ(fonts.size(), 3u);
    EXPECT_EQ(fonts[3]->Name, wxS("good"));
    EXPECT_TRUE(gl.Renderer.FontTextures.empty());
}

TEST(Fonts, LoadedFontDrawsText)
{
    VoGLTestCanvas gl;
    FontFolder folder;
    folder.List("A=draw.fnt\n");
    folder.File("draw.fnt", "Width=16\nHeight=16\n[page.tga]\nStartChar=65\n");
    // Glyph A opaque in columns 0 to 7 of its cell.
    folder.Page("page.tga", 32, 16, [](int x, int) -> uint8_t { return x < 8 ? 255 : 0; });
    VoFontMap fonts = LoadList(gl.Renderer);
    VoOpenGLRender& r = gl.Renderer;
    r.BeginFrame(false);
    wxString text = wxS("A");
    r.RenderText(fonts[1].get(), 0, 0, 0, text, 0, 0, 0, 0, wxColour(0, 255, 0), 1.0f, 0);
    // Width 9 (0..7 plus one): the quad spans 9 pixels from the pen.
    EXPECT_EQ(gl.WorldPixel(2, 8), (VoRGB{0, 255, 0}));
    EXPECT_EQ(gl.WorldPixel(2, 17), (VoRGB{0, 0, 0}));
    EXPECT_EQ(gl.WorldPixel(12, 8), (VoRGB{0, 0, 0}));
}

// Preparing text drawing draws a glyph clear: nothing shows, no texture is
// made, and text drawn after it looks as it would have; a font without a
// page, or none, prepares nothing.
TEST(Fonts, PreparedTextDrawingLeavesNothingToSee)
{
    VoGLTestCanvas gl;
    FontFolder folder;
    folder.List("A=draw.fnt\nB=nopage.fnt\n");
    folder.File("draw.fnt", "Width=16\nHeight=16\n[page.tga]\nStartChar=65\n");
    folder.File("nopage.fnt", "Width=8\nHeight=8\n[missing.tga]\n");
    // Glyphs A and B opaque in columns 0 to 7 of their cells.
    folder.Page("page.tga", 32, 16, [](int x, int) -> uint8_t { return x % 16 < 8 ? 255 : 0; });
    VoFontMap fonts = LoadList(gl.Renderer);
    VoOpenGLRender& r = gl.Renderer;
    const std::vector<int32_t> textures = r.FontTextures;
    r.BeginFrame(false);
    r.PrepareTextDrawing(nullptr);
    r.PrepareTextDrawing(fonts[2].get());
    r.PrepareTextDrawing(fonts[1].get());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(r.FontTextures, textures);
    // The glyph went to the view's top left corner.
    for (int x = 0; x < 40; x += 2) {
        for (int y = 0; y < 40; y += 2)
            ASSERT_EQ(gl.Pixel(x, y), (VoRGB{0, 0, 0})) << x << ", " << y;
    }
    wxString text = wxS("A");
    r.RenderText(fonts[1].get(), 0, 0, 0, text, 0, 0, 0, 0, wxColour(0, 255, 0), 1.0f, 0);
    EXPECT_EQ(gl.WorldPixel(2, 8), (VoRGB{0, 255, 0}));
    EXPECT_EQ(gl.WorldPixel(2, 17), (VoRGB{0, 0, 0}));
    EXPECT_EQ(gl.WorldPixel(12, 8), (VoRGB{0, 0, 0}));
}
