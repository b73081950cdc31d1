/*
 * Converts between wxString and UTF-16 code units, and does the unit-wise comparing, searching,
 * integer parsing and fixed formatting that the string natives share. VoTextArg reads a script
 * string argument and VoStoredUnits reads a stored wxString. Both keep short 7-bit text in an
 * array of their own and otherwise fall back to a full UTF-16 conversion, exposing either one
 * through a single view. Case folding goes through LowerUnit, so comparing and finding treat case
 * the same way.
 */
#include "natives/VoScriptText.h"

#include "script/VoScriptNatives.h"
#include "shell/VoStrings.h"

#include <algorithm>
#include <charconv>
#include <cwctype>
#include <limits>
#include <vector>

namespace {

char16_t LowerUnit(char16_t unit)
{
    // Surrogates stay as they are; the rest is lowered as every name is.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return unit;
    // A lowered character that would need two units keeps the original unit, so each unit maps to
    // exactly one unit and lengths never change.
    const char32_t lower = VoLowerChar(unit);
    return lower <= 0xFFFF ? static_cast<char16_t>(lower) : unit;
}

bool IsBlank(char16_t unit)
{
    // Space plus tab, line feed, vertical tab, form feed and carriage return (9 to 13): the
    // characters isspace accepts in the C locale.
    return unit == ' ' || (unit >= '\t' && unit <= '\r');
}

} // namespace

std::u16string VoTextUnits(const wxString& text)
{
    return VoToUtf16(text);
}

int32_t VoTextLength(const wxString& text)
{
    int64_t units = 0;
    // A character above 0xFFFF counts as two, a surrogate pair, so "a" followed by one such
    // character counts 3; the total is capped at INT32_MAX.
    for (wxUniChar c : text)
        units += c.GetValue() > 0xFFFF ? 2 : 1;
    return static_cast<int32_t>(std::min<int64_t>(units, INT32_MAX));
}

wxString VoTextFromUnits(const std::u16string& units)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    // Each unit is laid out as two little-endian bytes for VoFromUtf16Le, whatever the host's byte
    // order.
    for (char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return VoFromUtf16Le(bytes.data(), units.size());
}

int VoCompareText(std::u16string_view a, std::u16string_view b, bool ignoreCase)
{
    // Only the common prefix is compared unit by unit; if it matches, the shorter text is the
    // lesser, so "ab" against "abc" answers -1.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const char16_t x = ignoreCase ? LowerUnit(a[i]) : a[i];
        const char16_t y = ignoreCase ? LowerUnit(b[i]) : b[i];
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int VoFindText(std::u16string_view text, std::u16string_view needle, bool ignoreCase)
{
    if (!ignoreCase) {
        // A case-sensitive search uses the view's own find, which also finds an empty needle at 0.
        const size_t at = text.find(needle);
        return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
    }
    // Both lowered unit by unit: the first place where they agree.
    for (size_t at = 0; needle.size() <= text.size() && at <= text.size() - needle.size(); ++at) {
        size_t k = 0;
        while (k < needle.size() && LowerUnit(text[at + k]) == LowerUnit(needle[k]))
            ++k;
        if (k == needle.size())
            return static_cast<int>(at);
    }
    return -1;
}

int32_t VoParseInteger(std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    // Only one sign is taken, so "+-5" stops at the second sign and answers 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Held just above the 32-bit range, so that the sign can still be applied.
    constexpr int64_t Limit = int64_t{1} << 32;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), Limit);
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string VoFormatFixed(double value)
{
    char buffer[400]; // the largest double has 309 digits before the point
    // to_chars ignores the locale, so the decimal point is always '.'; a result too long for the
    // buffer gives an empty string.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                            std::chars_format::fixed, 6);
    if (error != std::errc())
        return std::string();
    return std::string(buffer, end);
}

namespace {

// A byte that decodes to the same single unit in every reading: 1 to 0x7F.
bool IsPlainByte(char byte)
{
    const auto b = static_cast<unsigned char>(byte);
    return b != 0 && b < 0x80;
}

} // namespace

VoTextArg::VoTextArg(AMX* amx, cell address)
{
    cell* physical = nullptr;
    if (amx_GetAddr(amx, address, &physical) != AMX_ERR_NONE || !physical)
        return;
    // The same cells, the same end and the same packed test as
    // VoScript_GetStringParam.
    // The address need not be a multiple of 4: cells are read by copy.
    const size_t cells = static_cast<size_t>((address < amx->hea ? amx->hea : amx->stp) - address) / 4;
    // An empty block gives a first cell of 0, which is read as an empty unpacked string.
    const cell first = cells ? amx_GetCell(physical, 0) : 0;
    // Packed when the first cell, taken as unsigned, is above UNPACKEDMAX, except for -128 to -1,
    // which is an unpacked byte of 0x80 or above stored sign-extended.
    const bool packed = static_cast<ucell>(first) > UNPACKEDMAX && !(first < 0 && first >= -128);
    size_t n = 0;
    bool plain = true;
    // Stores a byte as one unit while it is 7-bit and the array has room. The first byte that
    // fails clears plain, which ends both loops.
    auto put = [&](char byte) {
        plain = n < VoShortText && IsPlainByte(byte);
        if (plain)
            m_short[n++] = static_cast<char16_t>(byte);
        return plain;
    };
    if (packed) {
        for (size_t i = 0; i < cells && plain; ++i) {
            const ucell value = static_cast<ucell>(amx_GetCell(physical, i));
            int k = 0;
            for (; k < 4; ++k) {
                // Packed bytes are taken from the high end first: k = 0 is bits 24 to 31.
                const char byte = static_cast<char>(value >> (24 - 8 * k));
                if (byte == 0 || !put(byte))
                    break;
            }
            // A 0 or rejected byte inside a cell ends the string; a cell that yields all four
            // bytes moves on to the next.
            if (k < 4)
                break;
        }
    } else {
        for (size_t i = 0; i < cells && plain; ++i) {
            const cell value = amx_GetCell(physical, i);
            if (value == 0)
                break;
            put(static_cast<char>(value));
        }
    }
    // The array is used only when every byte read was plain; otherwise the units read so far are
    // dropped and the whole text is read again through VoScript_GetStringParam.
    if (plain) {
        m_view = std::u16string_view(m_short, n);
        return;
    }
    m_long = VoTextUnits(VoScript_GetStringParam(amx, address));
    // m_view points into the object's own storage, which is why copying is deleted.
    m_view = m_long;
}

VoStoredUnits::VoStoredUnits(const wxString& text)
{
    size_t n = 0;
    // Only a text of at most VoShortText characters is tried. A 0 or a character of 0x80 and above
    // stops the copy, leaving n short of the length, so the text takes the full conversion
    // instead.
    if (text.length() <= VoShortText) {
        for (wxUniChar c : text) {
            if (c.GetValue() == 0 || c.GetValue() >= 0x80)
                break;
            m_short[n++] = static_cast<char16_t>(c.GetValue());
        }
        if (n == text.length()) {
            m_view = std::u16string_view(m_short, n);
            return;
        }
    }
    m_long = VoTextUnits(text);
    m_view = m_long;
}
