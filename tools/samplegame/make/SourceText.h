#pragma once
// Reading the sample game's readable sources: lines without comments, and
// "key=value" fields where a value may be quoted to hold blanks.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace samplegame {

// A fault in a source file, with the file and line it was found at.
class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SourceLine {
    int Number = 0;
    std::string Text;
};

// The file's lines with "#" comments (outside quotes) and surrounding
// blanks removed; empty lines are left out.
std::vector<SourceLine> ReadSourceLines(const std::string& path);

// Whole-file text and bytes.
std::string ReadTextFile(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Splits a line into words; a quoted run ("a b") is one word without its
// quotes, also as the value part of key="a b".
std::vector<std::string> SplitWords(const std::string& line);

// The words of one line after its first: key=value fields. A word without
// "=" is an error.
class Fields {
public:
    Fields(const std::vector<std::string>& words, size_t first, const std::string& where);
    std::string Text(const std::string& key, const std::string& fallback = "") const;
    int32_t Int(const std::string& key, int32_t fallback) const;
    float Float(const std::string& key, float fallback) const;
    // Every key must have been read: an unknown key is an error.
    void CheckAllUsed() const;

private:
    std::map<std::string, std::string> m_values;
    mutable std::map<std::string, bool> m_used;
    std::string m_where;
};

// "file:line: " for messages.
std::string Where(const std::string& path, int line);

// Whole decimal number, or a SourceError naming `where`.
int32_t ParseInt(const std::string& text, const std::string& where);
float ParseFloat(const std::string& text, const std::string& where);

} // namespace samplegame
