/*
 * Builds the engine's binary language file from "IDENTIFIER = text" lines. ReadLanguageSource
 * returns the entries in source order and rejects duplicate identifiers; EncodeLanguageFile
 * converts every text to UTF-16LE first so that the whole index size is known and each text's
 * offset can be written before the texts themselves.
 */
#include "LanguageFile.h"

#include "SourceText.h"

#include "shell/VoBinary.h"

#include <wx/string.h>

#include <fstream>
#include <set>
#include <sstream>

namespace samplegame {

std::vector<uint8_t> EncodeLanguageFile(const std::vector<LanguageEntry>& entries, bool rightToLeft)
{
    std::vector<std::vector<uint8_t>> texts;
    // The header is the right-to-left byte and the entry count; each entry adds its length field,
    // identifier bytes and the 8 bytes of offset and length, so "HI" and "BYE" make 5 + 14 + 15 =
    // 34 and the first text starts at 34.
    size_t indexBytes = 1 + 4;
    for (const auto& [identifier, text] : entries) {
        indexBytes += 4 + identifier.size() + 8;
        std::vector<uint8_t> units;
        const wxString wide = wxString::FromUTF8(text.data(), text.size());
        // wxString::FromUTF8 answers empty for invalid UTF-8, so a non-empty text that comes back
        // empty is rejected.
        if (wide.empty() && !text.empty())
            throw SourceError("text of " + identifier + " is not UTF-8");
        const wxScopedCharBuffer utf16 = wide.mb_str(wxMBConvUTF16LE());
        units.assign(utf16.data(), utf16.data() + utf16.length());
        // The two zero bytes end the UTF-16 text and are counted in its length.
        units.push_back(0);
        units.push_back(0);
        texts.push_back(std::move(units));
    }

    VoWriter out;
    out.U8(rightToLeft ? 1 : 0);
    out.U32(uint32_t(entries.size()));
    // Offsets are from the start of the file and grow in entry order, the order in which the texts
    // follow the index.
    uint32_t offset = uint32_t(indexBytes);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& identifier = entries[i].first;
        out.U32(uint32_t(identifier.size()));
        out.Raw(identifier.data(), identifier.size());
        out.U32(offset);
        out.U32(uint32_t(texts[i].size()));
        offset += uint32_t(texts[i].size());
    }
    for (const auto& units : texts)
        out.Raw(units.data(), units.size());
    return out.Bytes();
}

std::vector<LanguageEntry> ReadLanguageSource(const std::string& path)
{
    std::istringstream in(ReadTextFile(path));
    std::vector<LanguageEntry> entries;
    std::set<std::string> seen;
    std::string line;
    // Blank and comment lines still count, so error numbers match the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        // Only a '#' as the first non-blank character makes a comment; a later '#' belongs to the
        // text.
        if (start == std::string::npos || line[start] == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw SourceError(Where(path, number) + "expected IDENTIFIER = text");
        // The identifier runs to the first '=' with trailing blanks cut, and the text keeps
        // everything after it, less leading blanks: "A = x = y" gives "A" and "x = y".
        std::string identifier = line.substr(start, eq - start);
        identifier.erase(identifier.find_last_not_of(" \t") + 1);
        std::string text = line.substr(eq + 1);
        text.erase(0, text.find_first_not_of(" \t") == std::string::npos ? text.size()
                                                                          : text.find_first_not_of(" \t"));
        if (identifier.empty() || identifier.find('#') != std::string::npos)
            throw SourceError(Where(path, number) + "an identifier is not empty and holds no #");
        if (!seen.insert(identifier).second)
            throw SourceError(Where(path, number) + "identifier given twice: " + identifier);
        entries.emplace_back(identifier, text);
    }
    return entries;
}

} // namespace samplegame
