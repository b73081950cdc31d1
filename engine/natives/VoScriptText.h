#pragma once
// Text operations the string natives share. Lengths and positions count
// UTF-16 code units, the characters scripts have always been given.

#include <amx.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <wx/string.h>

std::u16string VoTextUnits(const wxString& text);
wxString VoTextFromUnits(const std::u16string& units);
// The text's length in UTF-16 code units: what natives answer as a length.
int32_t VoTextLength(const wxString& text);

// -1, 0 or 1: unit by unit as unsigned numbers, a prefix before the longer
// text; with ignoreCase each unit is lowered first.
int VoCompareText(std::u16string_view a, std::u16string_view b, bool ignoreCase);
// Position of the first occurrence of the needle from the start, or -1; an
// empty needle is found at 0.
int VoFindText(std::u16string_view text, std::u16string_view needle, bool ignoreCase);

// A decimal integer as the runtime's wcstol reads it in base 10: blanks
// skipped, an optional sign, digits up to the first other character; 0
// without digits, held to the 32-bit range.
int32_t VoParseInteger(std::u16string_view text);

// "%f" of the value: fixed notation, six decimals, whatever the locale.
std::string VoFormatFixed(double value);

// Texts up to this many 7-bit characters pass through the string natives
// without a heap allocation.
constexpr size_t VoShortText = 128;

// A string argument of a native as UTF-16 code units: the units of the text
// VoScript_GetStringParam reads. A short text of 7-bit characters is read
// straight from the script's cells into the object; any other goes through
// VoScript_GetStringParam.
class VoTextArg {
public:
    VoTextArg(AMX* amx, cell address);
    VoTextArg(const VoTextArg&) = delete;
    VoTextArg& operator=(const VoTextArg&) = delete;

    std::u16string_view View() const { return m_view; }

private:
    char16_t m_short[VoShortText];
    std::u16string m_long;
    std::u16string_view m_view;
};

// The units of a stored text (VoTextUnits), kept in the object when the
// text is short and 7-bit.
class VoStoredUnits {
public:
    explicit VoStoredUnits(const wxString& text);
    VoStoredUnits(const VoStoredUnits&) = delete;
    VoStoredUnits& operator=(const VoStoredUnits&) = delete;

    std::u16string_view View() const { return m_view; }

private:
    char16_t m_short[VoShortText];
    std::u16string m_long;
    std::u16string_view m_view;
};
