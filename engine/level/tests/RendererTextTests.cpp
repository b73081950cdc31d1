// Bitmap-font text: measuring, wrapping, layout and glyph drawing.

#include "VoGLTestCanvas.h"

#include "level/VoGame.h"
#include "render/CEOptimizedData.h"
#include "render/VoFont.h"
#include "shell/VoApp.h"
#include "shell/VoTextServer.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/colour.h>

#include <GL/gl.h>

namespace {

const VoRGB Black = {0, 0, 0};
const VoRGB Red = {255, 0, 0};
const wxColour RedText(255, 0, 0);

// A font whose glyphs for the given codes are `width` pixels wide; no
// texture unless one is given.
std::unique_ptr<VoFont> FontOf(int32_t width, const wxString& codes, int32_t texture = -1)
{
    auto font = std::make_unique<VoFont>();
    for (wxUniChar c : codes) {
        VoFontChar* glyph = font->Glyph(static_cast<int32_t>(c.GetValue()));
        glyph->Width = width;
        glyph->Texture = texture;
        glyph->U0 = 0.0f;
        glyph->V0 = 0.0f;
        glyph->U1 = 0.5f;
        glyph->V1 = 1.0f;
    }
    return font;
}

wxString Visible(const wxString& text)
{
    wxString out = text;
    out.Replace(wxS("\r"), wxS("|"));
    out.Replace(wxS("\n"), wxS("~"));
    return out;
}

} // namespace

TEST(RendererText, TextWidthSumsScaledGlyphsAndSpacingPerLine)
{
    VoOpenGLRender r;
    auto font = FontOf(10, wxS("ABCD "));
    struct Case {
        const wchar_t* text;
        float scale;
        int32_t spacing;
        int32_t expected;
    };
    const Case cases[] = {
        {L"AB", 1.0f, 1, 22},
        {L"AB", 1.5f, 0, 30},
        {L"AB\rABCD", 1.0f, 0, 40},     // widest line
        {L"ABCD\rA", 1.0f, 2, 48},
        {L"A\x4E00", 1.0f, 3, 16},      // no glyph: spacing only
        {L"", 1.0f, 5, 0},
        {L"A", 0.35f, 0, 3},            // truncated after the addition
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.GetTextWidth(font.get(), c.text, c.scale, c.spacing), c.expected) << c.text;
    EXPECT_TRUE(font->Glyphs.count(0x4E00)) << "the look-up files an empty entry";
    EXPECT_EQ(font->Glyphs[0x4E00], nullptr);
    EXPECT_EQ(r.GetTextWidth(nullptr, wxS("AB"), 1.0f, 1), 0);
}

TEST(RendererText, WrappingWorkedExamples)
{
    VoOpenGLRender r;
    auto font = FontOf(10, wxS("PQRSABCDEFGH \n"));
    struct Case {
        const wchar_t* text;
        int32_t width;
        const wchar_t* wrapped; // | for a carriage return, ~ for a line feed
        int32_t breaks;
    };
    const Case cases[] = {
        // Advance 11 each: PQ alone is already 22, so no break inside it;
        // at R the line has reached 20 and R fits a fresh line.
        {L"PQ RS", 20, L"PQ |RS", 1},
        {L"PQ", 100, L"PQ", 0},                      // fits: no break
        {L"AB CD", 100, L"AB CD", 0},
        {L"AB\nCD", 100, L"AB|~CD", 1},              // line feed starts the next line
        {L"AB\rCD", 100, L"ABCD", 0},                // old breaks dropped
        {L"ABCDEFGH", 30, L"ABCDEFGH", 0},           // a long word is not broken
        // After a wrap the line counts from the word before the character
        // that wrapped, so "CD " and "EF" go on lines of their own.
        {L"AB CD EF", 40, L"AB |CD |EF", 2},
    };
    for (const Case& c : cases) {
        wxString text = c.text;
        EXPECT_EQ(r.WrapText(font.get(), text, 0, c.width, 0, 1, 0), c.breaks) << c.text;
        EXPECT_EQ(Visible(text), wxString(c.wrapped)) << c.text;
        // Wrapping again gives the same text.
        wxString again = text;
        r.WrapText(font.get(), again, 0, c.width, 0, 1, 0);
        EXPECT_EQ(again, text) << c.text;
    }
}

struct TextCanvas : VoGLTestCanvas {
    TextCanvas()
    {
        // A 32 x 16 page: the left cell opaque white, the right transparent.
        CEOptimizedData page;
        page.Width = page.BufferWidth = 32;
        page.Height = page.BufferHeight = 16;
        page.DataSize = 32 * 16 * 4;
        uint8_t* p = page.AllocatePixels(page.DataSize);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                uint8_t* px = p + (y * 32 + x) * 4;
                const uint8_t v = x < 16 ? 255 : 0;
                px[0] = px[1] = px[2] = px[3] = v;
            }
        texture = Renderer.UploadFontTexture(&page);
        font = FontOf(16, wxS("ABCDEFGHIJ"), texture);
        font->Height = 16;
    }
    // Lit pixels along the row y between x0 and x1.
    int LitAlong(int y, int x0, int x1) const
    {
        int n = 0;
        for (int x = x0; x <= x1; ++x)
            n += WorldPixel(x, y) != Black;
        return n;
    }
    int32_t texture = -1;
    std::unique_ptr<VoFont> font;
};

TEST(RendererText, GlyphsAreDrawnAtThePenOnTheLineCentre)
{
    TextCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    r.BeginFrame(false);
    wxString text = wxS("AB");
    EXPECT_EQ(r.RenderText(gl.font.get(), 0, 0, 0, text, 0, 0, 0, 0, RedText, 1.0f, 0), 1);
    EXPECT_EQ(r.PrimitiveCount, 2);
    EXPECT_EQ(gl.WorldPixel(1, 1), Red);
    EXPECT_EQ(gl.WorldPixel(30, 14), Red);
    EXPECT_EQ(gl.WorldPixel(33, 8), Black);
    EXPECT_EQ(gl.WorldPixel(8, 17), Black);
    EXPECT_EQ(gl.font->Glyph('A')->DisplayList != -1, true);
    EXPECT_TRUE(glIsList(gl.font->Glyph('A')->DisplayList));

    // The quad is fixed at its first drawing: another height reuses it.
    const int32_t list = gl.font->Glyph('A')->DisplayList;
    EXPECT_EQ(r.CompileGlyph(gl.font->Glyph('A'), 100, 100, 0, 64, 1.0f, RedText, 1.0f), 16);
    EXPECT_EQ(gl.font->Glyph('A')->DisplayList, list);
}

TEST(RendererText, SpacesAndSpacingMoveThePen)
{
    TextCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    gl.font->Glyph(' ')->Width = 8;
    r.BeginFrame(false);
    wxString text = wxS("A A");
    r.RenderText(gl.font.get(), 0, 0, 0, text, 0, 0, 0, 4, RedText, 1.0f, 0);
    // A at 0..16, pen 20, space 8 + 4 = 32: second A at 32..48.
    EXPECT_EQ(gl.LitAlong(8, 0, 60), 32);
    EXPECT_EQ(gl.WorldPixel(31, 8), Black);
    EXPECT_EQ(gl.WorldPixel(32, 8), Red);
}

TEST(RendererText, FirstLineAndHeightLimitChooseTheDrawnLines)
{
    TextCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    // Three lines through line feeds; wrap width 1000.
    auto draw = [&](int32_t firstLine, int32_t height) {
        r.BeginFrame(false);
        wxString text = wxS("A\nB\nC");
        return r.RenderText(gl.font.get(), 0, 0, 0, text, firstLine, 1000, height, 0, RedText,
                            1.0f, 0);
    };
    auto rowLit = [&](int line) { return gl.WorldPixel(8, line * 16 + 8) == Red; };

    EXPECT_EQ(draw(0, 0), 2);
    EXPECT_TRUE(rowLit(0) && rowLit(1) && rowLit(2));
    // Lines before the start line take no space.
    draw(1, 0);
    EXPECT_TRUE(rowLit(0) && rowLit(1));
    EXPECT_FALSE(rowLit(2));
    // The clamp uses the break count (2): the last line can never start.
    draw(5, 0);
    EXPECT_TRUE(rowLit(0) && rowLit(1));
    EXPECT_FALSE(rowLit(2));
    // Height 40 with 16-pixel lines: offsets 0 and 16 drawn, 32 not.
    draw(0, 40);
    EXPECT_TRUE(rowLit(0) && rowLit(1));
    EXPECT_FALSE(rowLit(2));
    EXPECT_EQ(r.PrimitiveCount, 7); // every character, line breaks too
}

TEST(RendererText, AlignmentShiftsByTheWidestLine)
{
    TextCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    struct Case {
        int32_t alignment;
        int32_t width;
        int firstLit; // left edge of the first glyph
    };
    // Text "AB" is 32 wide.
    for (const Case& c : {Case{0, 100, 0}, Case{1, 100, 68}, Case{2, 100, 34}, Case{2, 99, 33},
                          Case{1, 0, 0}, Case{2, 0, 0}}) {
        r.BeginFrame(false);
        wxString text = wxS("AB");
        r.RenderText(gl.font.get(), 0, 0, 0, text, 0, c.width, 0, 0, RedText, 1.0f, c.alignment);
        SCOPED_TRACE(testing::Message() << "alignment " << c.alignment << " width " << c.width);
        EXPECT_EQ(gl.WorldPixel(c.firstLit, 8), Red);
        EXPECT_EQ(gl.WorldPixel(c.firstLit - 1, 8), Black);
    }
    // Right-to-left text swaps the left and right alignments.
    VoTextServer& texts = *VoTestApp().Game->TextServer;
    texts.RightToLeft = true;
    for (const Case& c : {Case{0, 100, 68}, Case{1, 100, 0}, Case{2, 100, 34}}) {
        r.BeginFrame(false);
        wxString text = wxS("AB");
        r.RenderText(gl.font.get(), 0, 0, 0, text, 0, c.width, 0, 0, RedText, 1.0f, c.alignment);
        SCOPED_TRACE(testing::Message() << "right-to-left, alignment " << c.alignment);
        EXPECT_EQ(gl.WorldPixel(c.firstLit, 8), Red);
        EXPECT_EQ(gl.WorldPixel(c.firstLit - 1, 8), Black);
    }
    texts.RightToLeft = false;

    // Other alignments draw nothing but still count lines.
    r.BeginFrame(false);
    wxString text = wxS("A\nB");
    EXPECT_EQ(r.RenderText(gl.font.get(), 0, 0, 0, text, 0, 100, 0, 0, RedText, 1.0f, 3), 1);
    EXPECT_EQ(gl.LitAlong(8, 0, 120), 0);
}

TEST(RendererText, ZeroScaleDrawsUnscaledButAdvancesBySpacingOnly)
{
    TextCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    gl.font->Scale = 0.0f;
    r.BeginFrame(false);
    wxString text = wxS("AB");
    r.RenderText(gl.font.get(), 0, 0, 0, text, 0, 0, 0, 20, RedText, 1.0f, 0);
    // Both glyphs 16 wide, the second 20 further right.
    EXPECT_EQ(gl.LitAlong(8, 0, 60), 32);
    EXPECT_EQ(gl.WorldPixel(17, 8), Black);
    EXPECT_EQ(gl.WorldPixel(20, 8), Red);
}

TEST(RendererText, UndefinedAndZeroWidthGlyphsDoNotBreakLayout)
{
    TextCanvas gl;
    VoOpenGLRender& r = gl.Renderer;
    gl.font->Glyph('Z')->Width = 0;
    r.BeginFrame(false);
    wxString text = wxS("AZ\x01" "B");
    // 'Z' width 0 and code 1 width -1 (never defined).
    EXPECT_EQ(r.RenderText(gl.font.get(), 0, 0, 0, text, 0, 0, 0, 0, RedText, 1.0f, 0), 1);
    EXPECT_EQ(r.PrimitiveCount, 4);
    EXPECT_EQ(gl.WorldPixel(8, 8), Red);
    EXPECT_EQ(r.RenderText(nullptr, 0, 0, 0, text, 0, 0, 0, 0, RedText, 1.0f, 0), 0);
}
