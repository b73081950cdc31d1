#pragma once
// Conversions between the toolkit's strings and the encodings of game files.
// Never rely on implicit char* to wxString conversion: under the C locale it
// yields an empty string for non-ASCII text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
// The same characters as VoFromUtf8, written to `out`, which has room for
// `length` characters (a text never has more characters than bytes);
// answers how many it wrote.
size_t VoFromUtf8Into(const char* bytes, size_t length, wchar_t* out);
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

// Hash and equality of names for the maps keyed by a name: a key can be
// looked up by its characters (a string view), without a string of its
// own. The hash is the standard library's hash of the characters, the same
// as std::hash gives a wxString.
inline std::wstring_view VoNameView(const wxString& name)
{
    return {name.wc_str(), name.length()};
}
inline std::wstring_view VoNameView(std::wstring_view name) { return name; }
inline std::wstring_view VoNameView(const wchar_t* name) { return name; }

struct VoNameHash {
    using is_transparent = void;
    template <class Name>
    size_t operator()(const Name& name) const
    {
        return std::hash<std::wstring_view>()(VoNameView(name));
    }
};

struct VoNameEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const
    {
        return VoNameView(a) == VoNameView(b);
    }
};
