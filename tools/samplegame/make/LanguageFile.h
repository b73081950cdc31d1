#pragma once
// The language file "LANGUAGE/language.dat" from a text source of
// "IDENTIFIER = text" lines ("#n" in a text is the engine's line break, so
// a comment starts with "#" only at the beginning of a line).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace samplegame {

using LanguageEntry = std::pair<std::string, std::string>; // identifier, UTF-8 text

// The file's bytes: right-to-left byte, entry count, index entries
// (identifier length, UTF-8 identifier, text offset, text length), then
// the texts as UTF-16LE, each with its terminating zero.
std::vector<uint8_t> EncodeLanguageFile(const std::vector<LanguageEntry>& entries, bool rightToLeft);

std::vector<LanguageEntry> ReadLanguageSource(const std::string& path);

} // namespace samplegame
