#pragma once
// Text operations the string natives share. Lengths and positions count
// UTF-16 code units, the characters scripts have always been given.

#include <cstdint>
#include <string>

#include <wx/string.h>

std::u16string VoTextUnits(const wxString& text);
wxString VoTextFromUnits(const std::u16string& units);
// The text's length in UTF-16 code units: what natives answer as a length.
int32_t VoTextLength(const wxString& text);

// -1, 0 or 1: unit by unit as unsigned numbers, a prefix before the longer
// text; with ignoreCase each unit is lowered first.
int VoCompareText(const std::u16string& a, const std::u16string& b, bool ignoreCase);
// Position of the first occurrence of the needle from the start, or -1; an
// empty needle is found at 0.
int VoFindText(std::u16string text, std::u16string needle, bool ignoreCase);

// A decimal integer as the runtime's wcstol reads it in base 10: blanks
// skipped, an optional sign, digits up to the first other character; 0
// without digits, held to the 32-bit range.
int32_t VoParseInteger(const std::u16string& text);

// "%f" of the value: fixed notation, six decimals, whatever the locale.
std::string VoFormatFixed(double value);
