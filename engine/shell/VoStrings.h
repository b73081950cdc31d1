#pragma once
// Conversions between the toolkit's strings and the encodings of game files.
// Never rely on implicit char* to wxString conversion: under the C locale it
// yields an empty string for non-ASCII text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

// UTF-16LE bytes (surrogate pairs joined; an unpaired surrogate becomes
// U+FFFD). `units` is the number of 16-bit code units.
wxString VoFromUtf16Le(const uint8_t* bytes, size_t units);
// The string as UTF-16 code units (characters above U+FFFF as pairs).
std::u16string VoToUtf16(const wxString& s);

// Valid UTF-8 as UTF-8, anything else as Windows-1252.
wxString VoFromLegacy8(const char* bytes, size_t length);
// UTF-8 (invalid sequences become U+FFFD).
wxString VoFromUtf8(const char* bytes, size_t length);
inline wxString VoFromUtf8(const std::string& s) { return VoFromUtf8(s.data(), s.size()); }
std::string VoToUtf8(const wxString& s);

// VoLowerChar character by character, the same whatever the process's
// locale: file names, name keys and case-blind comparisons use this form.
wxString VoLowerCase(const wxString& s);
// The same in place; a string already in that form (most names) is left
// as it is, without a copy.
void VoLowerCaseInPlace(wxString& s);
// The one case rule of the engine (names, look-ups, comparisons without
// case): the Unicode simple lower-case mapping, independent of any locale.
// A small letter stays as it is ("ς", "µ" and "ſ" too).
char32_t VoLowerChar(char32_t c);
