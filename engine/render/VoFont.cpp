#include "render/VoFont.h"

#include "render/CEOptimizedData.h"
#include "render/VoOpenGLRender.h"
#include "render/VoTGA.h"
#include "shell/VoApp.h"
#include "shell/VoIniText.h"
#include "shell/VoLoaderLog.h"
#include "shell/VoLog.h"
#include "shell/VoStrings.h"
#include "shell/VoWrapInt.h"

#include <wx/fileconf.h>

#include <GL/gl.h>

#include <algorithm>
#include <utility>

namespace {

const wxString FontFolder = wxS("images/fonts/");

using Entries = std::vector<std::pair<wxString, wxString>>;

// The keys of the INI class's current group with their values, sorted by
// name without regard to case (the order in which fonts and pages count).
Entries SortedEntries(wxFileConfig& ini)
{
    Entries entries;
    wxString name;
    long index = 0;
    for (bool more = ini.GetFirstEntry(name, index); more; more = ini.GetNextEntry(name, index))
        entries.emplace_back(name, ini.Read(name, wxString()));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first.CmpNoCase(b.first) < 0; });
    return entries;
}

std::vector<wxString> SortedGroups(wxFileConfig& ini)
{
    std::vector<wxString> groups;
    wxString name;
    long index = 0;
    for (bool more = ini.GetFirstGroup(name, index); more; more = ini.GetNextGroup(name, index))
        groups.push_back(name);
    std::stable_sort(groups.begin(), groups.end(),
                     [](const wxString& a, const wxString& b) { return a.CmpNoCase(b) < 0; });
    return groups;
}

// Reads a decimal integer key; a missing or malformed value keeps `value`.
void ReadInt(const Entries& entries, const char* key, int32_t& value)
{
    for (const auto& [name, text] : entries) {
        long number = 0;
        if (name.CmpNoCase(key) == 0 && text.Strip(wxString::both).ToLong(&number))
            value = static_cast<int32_t>(number);
    }
}

void ReadBool(const Entries& entries, const char* key, bool& value)
{
    int32_t number = value ? 1 : 0;
    ReadInt(entries, key, number);
    value = number != 0;
}

bool ParseHex(const wxString& text, int32_t& value)
{
    unsigned long number = 0;
    if (!text.Strip(wxString::both).ToULong(&number, 16))
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

// One page of cells: the cell grid of the page image.
struct PageGrid {
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    int32_t rowHeight = 0; // cell height plus the spacing between rows
    int32_t cols = 0;
    int32_t rows = 0;
};

// Cell positions in 64 bits: a cell number from the description may lie far
// beyond the page.
void PlaceGlyph(VoFontChar& glyph, int32_t texture, const PageGrid& grid, int32_t cell)
{
    const int64_t x = int64_t(cell % grid.cols) * grid.cellWidth;
    const int64_t y = int64_t(cell / grid.cols) * grid.rowHeight;
    glyph.Texture = texture;
    glyph.U0 = static_cast<float>(x);
    glyph.V0 = static_cast<float>(y);
    glyph.U1 = static_cast<float>(x + grid.cellWidth);
    glyph.V1 = static_cast<float>(y + grid.cellHeight);
    glyph.Width = -1;
}

// A width in pixels, clamped to the integer range.
int32_t ClampedWidth(float width)
{
    if (!(width > -2147483648.0f))
        return INT32_MIN;
    if (!(width < 2147483648.0f))
        return INT32_MAX;
    return static_cast<int32_t>(width);
}

VoFontChar& GlyphOrNew(VoFont& font, int32_t code)
{
    auto& slot = font.Glyphs[code];
    if (!slot)
        slot = std::make_unique<VoFontChar>();
    return *slot;
}

// Alpha of a page pixel; pixels outside the buffer count as transparent.
int PixelAlpha(const CEOptimizedData& page, int32_t x, int32_t y)
{
    if (!page.Pixels || x < 0 || y < 0 || x >= page.BufferWidth || y >= page.BufferHeight)
        return 0;
    return page.Pixels[(size_t(y) * page.BufferWidth + x) * 4 + 3];
}

// Only the rows of the cell that lie on the page are looked at, so a cell
// of any size costs at most the page's height.
bool ColumnIsOpaque(const CEOptimizedData& page, int64_t x, int64_t top, int32_t height)
{
    if (x < 0 || x >= page.BufferWidth)
        return false;
    const int64_t first = std::max<int64_t>(top, 0);
    const int64_t end = std::min<int64_t>(top + height, page.BufferHeight);
    for (int64_t y = first; y < end; ++y)
        if (PixelAlpha(page, int32_t(x), int32_t(y)) > 128)
            return true;
    return false;
}

// Measures a glyph from its page's pixels (proportional fonts) or from its
// cell (fixed-width fonts), then turns its rectangle into texture
// coordinates.
void MeasureGlyph(VoFontChar& glyph, const CEOptimizedData& page, const PageGrid& grid,
                  bool proportional)
{
    if (proportional) {
        // Cell positions are whole numbers of at most 63 bits (see
        // PlaceGlyph); only the columns on the page are looked at.
        const int64_t xi = static_cast<int64_t>(glyph.U0);
        const int64_t yi = static_cast<int64_t>(glyph.V0);
        const int64_t first = std::max<int64_t>(xi, 0);
        const int64_t end = std::min<int64_t>(xi + grid.cellWidth, page.BufferWidth);
        for (int64_t x = first; x < end; ++x) {
            if (ColumnIsOpaque(page, x, yi, grid.cellHeight)) {
                glyph.U0 = static_cast<float>(x);
                break;
            }
        }
        for (int64_t x = end - 1; x >= first; --x) {
            if (ColumnIsOpaque(page, x, yi, grid.cellHeight)) {
                glyph.U1 = static_cast<float>(x + 1);
                break;
            }
        }
        glyph.Width = ClampedWidth(glyph.U1 - glyph.U0 + 1.0f);
    } else {
        glyph.Width = ClampedWidth(glyph.U1 - glyph.U0 + 2.0f);
    }
    if (page.BufferWidth > 0) {
        glyph.U0 /= static_cast<float>(page.BufferWidth);
        glyph.U1 /= static_cast<float>(page.BufferWidth);
    }
    if (page.BufferHeight > 0) {
        glyph.V0 /= static_cast<float>(page.BufferHeight);
        glyph.V1 /= static_cast<float>(page.BufferHeight);
    }
}

// Decodes a page image into `page`; false when it cannot be opened or
// holds no pixels.
bool LoadPageImage(const wxString& name, CEOptimizedData& page)
{
    VoApp& app = wxGetApp();
    const wxString path = FontFolder + name;
    VoFileStream stream = app.OpenFileStream(path);
    if (!stream) {
        VO_LOG_MISSING(wxS("Font page"), path);
        return false;
    }
    page.ReleasePixels();
    VoTGA::Load(*stream, page, app.IsPackFile(path), path);
    stream.Close();
    if (page.Pixels && page.GLFormat != VoFormatBGRA)
        VO_LOG_REFUSED(wxS("Font page"), path, wxS("its packed image data are not 32-bit BGRA pixels"));
    return page.Pixels != nullptr && page.GLFormat == VoFormatBGRA;
}

} // namespace

VoFontChar::~VoFontChar()
{
    if (DisplayList != -1)
        glDeleteLists(static_cast<GLuint>(DisplayList), 1);
}

VoFont::VoFont()
{
    for (int32_t code = 0; code < 256; ++code)
        Glyphs[code] = std::make_unique<VoFontChar>();
}

VoFont::~VoFont() = default;

void VoFont::Load(wxInputStream& stream, VoOpenGLRender& renderer)
{
    std::unique_ptr<wxFileConfig> file = VoReadIni(stream);
    wxFileConfig& ini = *file;
    const Entries root = SortedEntries(ini);
    int32_t version = 1;
    int32_t cellWidth = 0;
    int32_t ySpacing = 0;
    bool proportional = true;
    wxString name;
    ReadInt(root, "Version", version);
    for (const auto& [key, value] : root)
        if (key.CmpNoCase(wxS("Name")) == 0)
            name = value;
    Name = VoLowerCase(name);
    ReadInt(root, "Height", Height);
    ReadInt(root, "Width", cellWidth);
    ReadBool(root, "Proportional", proportional);
    if (version > 1)
        ReadInt(root, "YSpacing", ySpacing);

    CEOptimizedData page;
    for (const wxString& group : SortedGroups(ini)) {
        // A page that cannot be read says so itself.
        if (!LoadPageImage(group, page))
            continue;
        const int32_t texture = renderer.UploadFontTexture(&page);

        // A cell width or row height of zero or less gives a page without
        // cells: nothing on it can be placed or measured.
        PageGrid grid;
        grid.cellWidth = cellWidth;
        grid.cellHeight = Height;
        grid.rowHeight = static_cast<int32_t>(
            std::clamp<int64_t>(int64_t(Height) + ySpacing, INT32_MIN, INT32_MAX));
        if (grid.cellWidth > 0 && grid.rowHeight > 0) {
            grid.cols = page.Width / grid.cellWidth;
            grid.rows = page.Height / grid.rowHeight;
        }

        ini.SetPath(wxS("/") + group);
        const Entries keys = SortedEntries(ini);
        ini.SetPath(wxS("/"));
        int32_t startChar = 0;
        bool onlyFromList = false;
        ReadInt(keys, "StartChar", startChar);
        ReadBool(keys, "ReadOnlyFromList", onlyFromList);

        if (!onlyFromList && grid.cols > 0) {
            for (int32_t cell = 0; cell < grid.rows * grid.cols; ++cell)
                PlaceGlyph(GlyphOrNew(*this, VoWrapAdd(startChar, cell)), texture, grid, cell);
        }
        for (const auto& [key, value] : keys) {
            wxString lower = VoLowerCase(key);
            if (!lower.StartsWith(wxS("char")))
                continue;
            lower.Replace(wxS("char"), wxString());
            int32_t cell = 0, code = 0;
            if (grid.cols > 0 && ParseHex(lower, cell) && cell >= 0 && ParseHex(value, code))
                PlaceGlyph(GlyphOrNew(*this, code), texture, grid, cell);
        }

        int64_t sum = 0, count = 0;
        for (auto& [code, glyph] : Glyphs) {
            if (!glyph || glyph->Texture != texture || glyph->Width != -1)
                continue;
            MeasureGlyph(*glyph, page, grid, proportional);
            if (glyph->Width != cellWidth) {
                sum += glyph->Width;
                ++count;
            }
        }
        if (count != 0)
            GlyphOrNew(*this, 32).Width = static_cast<int32_t>(sum / count);
    }
}

void VoLoadFontList(VoFontMap& fonts, const std::vector<float>& fontScale,
                    VoOpenGLRender& renderer)
{
    VO_LOG(3, wxS("FontServer.Init()"));
    VoApp& app = wxGetApp();
    const wxString listName = FontFolder + wxS("fonts.vof");
    const VoFileStream list = app.OpenFileStream(listName);
    if (!list) {
        VO_LOG_MISSING(wxS("Font list"), listName);
        return;
    }
    std::unique_ptr<wxFileConfig> ini = VoReadIni(*list);
    int32_t number = 1;
    for (const auto& [key, value] : SortedEntries(*ini)) {
        if (VoLowerCase(key) == wxS("version"))
            continue;
        const wxString fileName = FontFolder + value;
        auto font = std::make_unique<VoFont>();
        if (const VoFileStream stream = app.OpenFileStream(fileName)) {
            font->Load(*stream, renderer);
        } else {
            VO_LOG_MISSING(wxS("Font file"), fileName);
        }
        if (fontScale.size() > static_cast<size_t>(number))
            font->Scale = fontScale[number];
        fonts[number] = std::move(font);
        ++number;
    }
}
