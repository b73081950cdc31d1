#pragma once
// Text files as editors save them, for the tests of the INI readers.

#include <string>

// UTF-8 text as it is, with a byte-order mark, or re-encoded as UTF-16 or
// UTF-32 with their marks.
enum class VoTextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Utf32Le, Utf32Be };
inline constexpr VoTextEncoding VoTextEncodings[] = {
    VoTextEncoding::Utf8,    VoTextEncoding::Utf8Bom, VoTextEncoding::Utf16Le,
    VoTextEncoding::Utf16Be, VoTextEncoding::Utf32Le, VoTextEncoding::Utf32Be};
const char* VoTextEncodingName(VoTextEncoding encoding);
std::string VoEncodeText(const std::string& utf8, VoTextEncoding encoding);
