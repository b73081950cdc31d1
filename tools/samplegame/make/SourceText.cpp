/*
 * Shared helpers for the source readers: reading and writing whole files, "path:line: " prefixes,
 * numbered lines with comments and outer blanks removed, quote-aware word splitting, number
 * parsing and key=value fields. Failures throw SourceError, mostly prefixed with the location.
 * Fields remembers which keys were read, so a caller that reads every key it knows and then calls
 * CheckAllUsed rejects any other key.
 */
#include "SourceText.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace samplegame {

std::string ReadTextFile(const std::string& path)
{
    // Binary mode keeps '\r'; readers trim or drop it themselves.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SourceError("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // Failures of write and close both show in the stream state checked here.
    if (!out)
        throw SourceError("cannot write " + path);
}

std::string Where(const std::string& path, int line)
{
    // Where("a.txt", 3) gives "a.txt:3: ".
    return path + ":" + std::to_string(line) + ": ";
}

namespace {

std::string Trim(const std::string& s)
{
    const char* blanks = " \t\r\n";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// A '#' between double quotes is kept, so text="#iWELCOME#" survives.
std::string StripComment(const std::string& s)
{
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"')
            quoted = !quoted;
        else if (s[i] == '#' && !quoted)
            return s.substr(0, i);
    }
    return s;
}

} // namespace

std::vector<SourceLine> ReadSourceLines(const std::string& path)
{
    std::istringstream in(ReadTextFile(path));
    std::vector<SourceLine> lines;
    std::string line;
    // The count includes dropped lines, so numbers match the file.
    for (int number = 1; std::getline(in, line); ++number) {
        std::string text = Trim(StripComment(line));
        if (!text.empty())
            lines.push_back({number, text});
    }
    return lines;
}

// Quotes are removed and join blanks into one word: name="a b" x=1 gives "name=a b" and "x=1"; a
// bare "" gives one empty word.
std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any)
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    // This error carries no location prefix.
    if (quoted)
        throw SourceError("a quote is not closed");
    if (any)
        words.push_back(word);
    return words;
}

int32_t ParseInt(const std::string& text, const std::string& where)
{
    try {
        size_t used = 0;
        long value = std::stol(text, &used, 10);
        // All characters must be used, so "12x" fails; the range check keeps the value within
        // int32_t where long is wider.
        if (used == text.size() && value >= INT32_MIN && value <= INT32_MAX)
            return int32_t(value);
    } catch (const std::exception&) {
    }
    throw SourceError(where + "not a whole number: " + text);
}

float ParseFloat(const std::string& text, const std::string& where)
{
    try {
        size_t used = 0;
        float value = std::stof(text, &used);
        // Out-of-range and malformed text both end in the error below.
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    throw SourceError(where + "not a number: " + text);
}

Fields::Fields(const std::vector<std::string>& words, size_t first, const std::string& where)
    : m_where(where)
{
    for (size_t i = first; i < words.size(); ++i) {
        size_t eq = words[i].find('=');
        // "=x" is rejected but "x=" gives an empty value; a repeated key keeps its last value.
        if (eq == std::string::npos || eq == 0)
            throw SourceError(where + "expected key=value, found " + words[i]);
        m_values[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    }
}

std::string Fields::Text(const std::string& key, const std::string& fallback) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return fallback;
    // Marked even though the method is const, so CheckAllUsed can see which keys were read.
    m_used[key] = true;
    return it->second;
}

int32_t Fields::Int(const std::string& key, int32_t fallback) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return fallback;
    m_used[key] = true;
    // The key is added to the location so a bad value names its field.
    return ParseInt(it->second, m_where + key + ": ");
}

float Fields::Float(const std::string& key, float fallback) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return fallback;
    m_used[key] = true;
    return ParseFloat(it->second, m_where + key + ": ");
}

void Fields::CheckAllUsed() const
{
    // A key given but never read through Text, Int or Float is reported as unknown.
    for (const auto& [key, value] : m_values) {
        if (!m_used.count(key))
            throw SourceError(m_where + "unknown field " + key);
    }
}

} // namespace samplegame
