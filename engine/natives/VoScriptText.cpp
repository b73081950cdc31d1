#include "natives/VoScriptText.h"

#include "shell/VoStrings.h"

#include <algorithm>
#include <charconv>
#include <cwctype>
#include <limits>
#include <vector>

namespace {

char16_t LowerUnit(char16_t unit)
{
    // Surrogates stay as they are; the rest is lowered as every name is.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return unit;
    const char32_t lower = VoLowerChar(unit);
    return lower <= 0xFFFF ? static_cast<char16_t>(lower) : unit;
}

void Lower(std::u16string& text)
{
    for (char16_t& unit : text)
        unit = LowerUnit(unit);
}

bool IsBlank(char16_t unit)
{
    return unit == ' ' || (unit >= '\t' && unit <= '\r');
}

} // namespace

std::u16string VoTextUnits(const wxString& text)
{
    return VoToUtf16(text);
}

int32_t VoTextLength(const wxString& text)
{
    int64_t units = 0;
    for (wxUniChar c : text)
        units += c.GetValue() > 0xFFFF ? 2 : 1;
    return static_cast<int32_t>(std::min<int64_t>(units, INT32_MAX));
}

wxString VoTextFromUnits(const std::u16string& units)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return VoFromUtf16Le(bytes.data(), units.size());
}

int VoCompareText(const std::u16string& a, const std::u16string& b, bool ignoreCase)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const char16_t x = ignoreCase ? LowerUnit(a[i]) : a[i];
        const char16_t y = ignoreCase ? LowerUnit(b[i]) : b[i];
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int VoFindText(std::u16string text, std::u16string needle, bool ignoreCase)
{
    if (ignoreCase) {
        Lower(text);
        Lower(needle);
    }
    const size_t at = text.find(needle);
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int32_t VoParseInteger(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Held just above the 32-bit range, so that the sign can still be applied.
    constexpr int64_t Limit = int64_t{1} << 32;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), Limit);
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string VoFormatFixed(double value)
{
    char buffer[400]; // the largest double has 309 digits before the point
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                            std::chars_format::fixed, 6);
    if (error != std::errc())
        return std::string();
    return std::string(buffer, end);
}
