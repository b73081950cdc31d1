// Numbers to text and back: "atoi", "atof", "FloatToString", and the
// random numbers of "VoRandom".
#include "natives/VoNatives.h"

#include "natives/VoScriptText.h"
#include "script/VoScriptNatives.h"
#include "shell/VoStrings.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string_view>

namespace {

// strtod in the "C" locale, whatever the process's numeric locale is.
double ParseDouble(const char* text)
{
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return cLocale ? strtod_l(text, nullptr, cLocale) : std::strtod(text, nullptr);
}

// The number at the start of the text. A number is made of 7-bit
// characters only, and any other one ends it as its first UTF-8 byte
// would: a short text is handed over with each such character as one such
// byte, without a string of its own.
double ParseDouble(std::wstring_view text)
{
    char bytes[128];
    if (text.size() >= sizeof bytes)
        return ParseDouble(VoToUtf8(wxString(text.data(), text.size())).c_str());
    for (size_t i = 0; i < text.size(); ++i)
        bytes[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '\x80';
    bytes[text.size()] = '\0';
    return ParseDouble(bytes);
}

cell VoScript_atoi(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_atoi", 0, [&](cell& result) {
        VoNative n(amx, params);
        result = VoParseInteger(VoTextArg(amx, n.Arg(1)).View());
    });
}

cell VoScript_atof(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_atof", 0, [&](cell& result) {
        VoNative n(amx, params);
        result = VoNative::FloatCell(static_cast<float>(ParseDouble(n.Name(1).View())));
    });
}

cell VoScript_FloatToString(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_FloatToString", 0, [&](cell& result) {
        VoNative n(amx, params);
        const std::string text = VoFormatFixed(n.Float(2)); // 7-bit characters only
        n.SetUtf8(1, text.c_str());
        result = static_cast<cell>(text.size());
    });
}

// The runtime generator's range is 0 to 32767 (seeded at start-up); the
// remainder keeps the sign of the dividend, so a negative n gives 0 to |n| - 1.
cell VoScript_Random(AMX*, const cell* params)
{
    const cell n = params[1];
    if (n == 0)
        return 0;
    const cell value = (std::rand() >> 16) & 0x7FFF;
    return value % n;
}

} // namespace

void VoRegisterNumberNatives()
{
    VoBindNative("atoi", VoScript_atoi);
    VoBindNative("atof", VoScript_atof);
    VoBindNative("FloatToString", VoScript_FloatToString);
    VoBindNative("VoRandom", VoScript_Random);
}
