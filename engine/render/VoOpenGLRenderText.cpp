// Bitmap-font text: wrapping to a width, measuring, laying out lines with
// alignment, a first visible line and a height limit, and the glyph quads.

#include "render/VoOpenGLRender.h"

#include "render/VoFont.h"
#include "shell/VoApp.h"
#include "shell/VoGameFlow.h"
#include "shell/VoTextServer.h"

#include <wx/colour.h>

#include <GL/gl.h>

#include <algorithm>

namespace {

// These code units are the layout's line breaks. WrapText writes the carriage return, and
// RenderText moves down a line on it but draws nothing for a line feed.
constexpr wxChar CarriageReturn = 0x0D;
constexpr wxChar LineFeed = 0x0A;

// How far the pen moves for a character: its glyph's scaled width plus the
// spacing, or the spacing alone when the font has no glyph for it.
int32_t Advance(VoFont& font, wxChar c, int32_t spacing)
{
    const VoFontChar* glyph = font.Glyph(static_cast<int32_t>(c));
    if (!glyph)
        return spacing;
    return static_cast<int32_t>(static_cast<float>(spacing) +
                                static_cast<float>(glyph->Width) * font.Scale);
}

} // namespace

int32_t VoOpenGLRender::GetTextWidth(VoFont* font, const wxString& text, float scale,
                                     int32_t spacing)
{
    if (!font)
        return 0;
    // Returns the widest line, with carriage returns splitting lines. Every character adds
    // spacing, with or without a glyph, and the sum is truncated per glyph. Two glyphs of width 10
    // at scale 1.5 with spacing 2 give 15 + 2 = 17, then 32 + 2 = 34.
    int32_t width = 0, widest = 0;
    for (wxUniChar uc : text) {
        const wxChar c = uc;
        if (c == CarriageReturn) {
            widest = std::max(widest, width);
            width = 0;
            continue;
        }
        if (const VoFontChar* glyph = font->Glyph(static_cast<int32_t>(c)))
            width = static_cast<int32_t>(static_cast<float>(glyph->Width) * scale +
                                         static_cast<float>(width));
        width += spacing;
    }
    return std::max(width, widest);
}

int32_t VoOpenGLRender::WrapText(VoFont* font, wxString& text, int32_t /*firstLine*/,
                                 int32_t width, int32_t /*height*/, int32_t spacing,
                                 int32_t /*alignment*/)
{
    if (!font)
        return 0;
    // Rebuilds the text with fresh carriage-return breaks and returns how many it inserted.
    // Characters collect in word and move to result at each space, so a space stays at the end of
    // its line.
    wxString result, word;
    int32_t lineWidth = 0, wordWidth = 0, breaks = 0;
    for (wxUniChar uc : text) {
        const wxChar c = uc;
        if (c == CarriageReturn)
            continue; // earlier breaks go before wrapping again
        // A line feed always forces a break and resets both widths.
        if (c == LineFeed) {
            result += word;
            word.clear();
            result += CarriageReturn;
            ++breaks;
            lineWidth = 0;
            wordWidth = 0;
            word += c; // the line feed starts the next line's text
        } else {
            const int32_t advance = Advance(*font, c, spacing);
            lineWidth += advance;
            // Wraps once the line reaches the width, but only if the word so far plus this
            // character fits on a new line; a longer word is never split. With width 100 and 10
            // per character, "aaaa bbbbbb" wraps when the fifth b brings the line to 100, giving
            // "aaaa " and "bbbbbb".
            if (lineWidth >= width && wordWidth + advance < width) {
                // Wrap before the current word.
                lineWidth = wordWidth;
                result += CarriageReturn;
                ++breaks;
                result += word;
                word.clear();
                wordWidth = 0;
            }
            wordWidth += advance;
            word += c;
        }
        if (c == wxS(' ')) {
            result += word;
            word.clear();
            wordWidth = 0;
        }
    }
    result += word;
    text = result;
    return breaks;
}

int32_t VoOpenGLRender::RenderText(VoFont* font, int32_t x, int32_t y, int32_t z, wxString& text,
                                   int32_t firstLine, int32_t width, int32_t height,
                                   int32_t spacing, const wxColour& colour, float alpha,
                                   int32_t alignment)
{
    PrimitiveCount = 0;
    if (!font)
        return 0;
    // Glyph quads are centred on y, so half a line height puts the first line's top at the given
    // y.
    y += font->Height / 2;
    int32_t lines = 1;
    // Without a width the text is not wrapped and counts as one line.
    if (width > 0)
        lines = WrapText(font, text, firstLine, width, height, spacing, alignment);
    const int32_t textWidth = GetTextWidth(font, text, font->Scale, spacing);
    // Clamps the first visible line to the last one, so a firstLine that is too large still shows
    // the final line.
    const int32_t startLine = firstLine < lines ? firstLine : lines - 1;

    if (width > 0) {
        const bool rightToLeft = TextRightToLeft();
        // Shifts by the widest line, so every line moves by the same amount. Width 200 and
        // textWidth 120 give 80 for right alignment (1, or 0 when text runs right to left) and 40
        // for centring.
        if ((alignment == 1 && !rightToLeft) || (alignment == 0 && rightToLeft))
            x += width - textWidth;
        else if (alignment == 2)
            x += (width - textWidth) / 2;
    }
    // Any other alignment draws nothing, although text has already been rewrapped.
    if (alignment < 0 || alignment > 2)
        return lines;

    int32_t penX = x, line = 0, drawnHeight = 0;
    // PrimitiveCount ends as the number of characters walked, whether drawn or not.
    for (wxUniChar uc : text) {
        const wxChar c = uc;
        VoFontChar* glyph = font->Glyph(static_cast<int32_t>(c));
        if (c == wxS(' ')) {
            if (glyph)
                penX = static_cast<int32_t>(static_cast<float>(glyph->Width) * font->Scale +
                                            static_cast<float>(penX));
            penX += spacing;
        } else if (c == CarriageReturn) {
            penX = x;
            // Lines before startLine are skipped without moving y, so the first visible line lands
            // at the top.
            if (startLine <= line) {
                y += font->Height;
                drawnHeight += font->Height;
            }
            ++line;
        } else if (c != LineFeed && startLine <= line &&
                   (height == 0 || drawnHeight < height - font->Height)) {
            if (glyph)
                penX += CompileGlyph(glyph, penX, y, z, font->Height, font->Scale, colour, alpha);
            penX += spacing;
        }
        ++PrimitiveCount;
    }
    return lines;
}

int32_t VoOpenGLRender::CompileGlyph(VoFontChar* glyph, int32_t x, int32_t y, int32_t z,
                                     int32_t height, float scale, const wxColour& colour,
                                     float alpha)
{
    FlushSprites();
    // Rounds the halves so the quad spans exactly the width: for width 7, hw is 3 and (-7) >> 1
    // gives -4.
    const int32_t hw = glyph->Width >> 1, nhw = (-glyph->Width) >> 1;
    const int32_t hh = height >> 1, nhh = (-height) >> 1;
    glLoadIdentity();
    // Translation, scale and colour are set outside the list, so one compiled quad per glyph
    // serves every position and colour.
    glTranslatef(static_cast<float>(x + hw), static_cast<float>(y), static_cast<float>(z));
    SetRenderMode(1);
    BindTexture(glyph->Texture);
    if (scale != 0.0f)
        glScalef(scale, scale, 0.0f);
    glColor4f(colour.Red() / 255.0f, colour.Green() / 255.0f, colour.Blue() / 255.0f, alpha);
    // -1 marks a glyph whose quad list is not built yet. The new name is stored so that later
    // calls only replay the list.
    if (glyph->DisplayList == -1) {
        const GLuint list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        glBegin(GL_QUADS);
        glTexCoord2f(glyph->U0, glyph->V0);
        glVertex2i(nhw, nhh);
        glTexCoord2f(glyph->U1, glyph->V0);
        glVertex2i(hw, nhh);
        glTexCoord2f(glyph->U1, glyph->V1);
        glVertex2i(hw, hh);
        glTexCoord2f(glyph->U0, glyph->V1);
        glVertex2i(nhw, hh);
        glEnd();
        glEndList();
        glyph->DisplayList = static_cast<int32_t>(list);
    }
    glCallList(static_cast<GLuint>(glyph->DisplayList));
    // Returns the scaled width without spacing; callers add the spacing themselves.
    return static_cast<int32_t>(static_cast<float>(glyph->Width) * scale);
}

void VoOpenGLRender::PrepareTextDrawing(VoFont* font)
{
    if (!font)
        return;
    // Builds the display list and texture binding for the first textured glyph in the container's
    // order, drawn with alpha 0 near the view's top-left corner. It returns after that one glyph.
    for (auto& [code, glyph] : font->Glyphs) {
        if (!glyph || glyph->Texture == -1)
            continue;
        CompileGlyph(glyph.get(), static_cast<int32_t>(ViewLeft) + 8,
                     static_cast<int32_t>(ViewTop) + 8, 0, font->Height, font->Scale,
                     wxColour(255, 255, 255), 0.0f);
        // The driver draws while the caller goes on.
        glFlush();
        return;
    }
}

bool VoOpenGLRender::TextRightToLeft()
{
    const VoGameFlow* game = TheGameFlow;
    return game && game->TextServer && game->TextServer->RightToLeft;
}
