#include "shell/VoStrings.h"

#include <iterator>
#include <locale.h>
#include <stdexcept>
#include <wctype.h>


namespace {

// Windows-1252 code points for 0x80..0x9F; the rest map to themselves.
const char32_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0xFFFD,
};

void Append(wxString& out, char32_t cp)
{
    out.append(1, wxUniChar(static_cast<wxUint32>(cp)));
}

// Decodes one UTF-8 sequence at bytes[i]; returns its length, 0 if invalid.
size_t DecodeUtf8(const unsigned char* s, size_t n, size_t i, char32_t& cp)
{
    unsigned char c = s[i];
    size_t len;
    char32_t min;
    if (c < 0x80) { cp = c; return 1; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
    else return 0;
    if (i + len > n)
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Decodes the whole text, one character at a time; an invalid sequence
// gives U+FFFD for its first byte and decoding goes on after it.
template <class Put>
void DecodeAllUtf8(const char* bytes, size_t length, Put&& put)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length;) {
        char32_t cp;
        size_t len = DecodeUtf8(s, length, i, cp);
        if (len == 0) {
            put(0xFFFD);
            ++i;
        } else {
            put(cp);
            i += len;
        }
    }
}

}  // namespace

wxString VoFromUtf16Le(const uint8_t* bytes, size_t units)
{
    // Decoded into a buffer and appended a buffer at a time: a level holds
    // thousands of short strings, and appending a character at a time
    // costs a call each.
    wchar_t piece[256];
    size_t used = 0;
    wxString out;
    if (units > std::size(piece))
        out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        char32_t u = bytes[2 * i] | (bytes[2 * i + 1] << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char32_t lo = bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            u = 0xFFFD;
        piece[used++] = static_cast<wchar_t>(u);
        if (used == std::size(piece)) {
            out.append(piece, used);
            used = 0;
        }
    }
    out.append(piece, used);
    return out;
}

std::u16string VoToUtf16(const wxString& s)
{
    std::u16string out;
    out.reserve(s.length());
    for (wxUniChar ch : s) {
        char32_t cp = ch.GetValue();
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

wxString VoFromUtf8(const char* bytes, size_t length)
{
    wxString out;
    out.reserve(length);
    DecodeAllUtf8(bytes, length, [&](char32_t cp) { Append(out, cp); });
    return out;
}

size_t VoFromUtf8Into(const char* bytes, size_t length, wchar_t* out)
{
    size_t count = 0;
    DecodeAllUtf8(bytes, length, [&](char32_t cp) { out[count++] = static_cast<wchar_t>(cp); });
    return count;
}


wxString VoFromLegacy8(const char* bytes, size_t length)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length;) {
        char32_t cp;
        size_t len = DecodeUtf8(s, length, i, cp);
        if (len == 0) {
            wxString out;
            out.reserve(length);
            for (size_t k = 0; k < length; ++k) {
                unsigned char c = s[k];
                Append(out, (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : c);
            }
            return out;
        }
        i += len;
    }
    return VoFromUtf8(bytes, length);
}

std::string VoToUtf8(const wxString& s)
{
    wxScopedCharBuffer buf = s.utf8_str();
    return std::string(buf.data(), buf.length());
}

namespace {

// A character-type locale of the engine's own, made once: the lowering does
// not depend on the locale the process runs in. glibc builds "C.UTF-8" in,
// so it is always there.
locale_t LowerLocale()
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (!utf8)
        throw std::runtime_error("the C.UTF-8 locale is not available: names cannot be lowered");
    return utf8;
}

} // namespace

// The Unicode simple lower-case mapping: a capital (also beyond Latin
// Extended-A) becomes its small letter, everything else stays as it is.
char32_t VoLowerChar(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    if (c > 0x10FFFF)
        return c;
    return char32_t(towlower_l(wint_t(c), LowerLocale()));
}

void VoLowerCaseInPlace(wxString& s)
{
    // Names are mostly lower case already: characters are written only
    // from the first one that changes, in place.
    for (wxString::iterator it = s.begin(); it != s.end(); ++it) {
        const char32_t c = wxUniChar(*it).GetValue();
        const char32_t lower = VoLowerChar(c);
        if (lower != c)
            *it = wxUniChar(static_cast<wxUint32>(lower));
    }
}

wxString VoLowerCase(const wxString& s)
{
    wxString out(s);
    VoLowerCaseInPlace(out);
    return out;
}
