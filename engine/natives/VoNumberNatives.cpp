// Numbers to text and back: "atoi", "atof", "FloatToString", and the
// random numbers of "VoRandom".
#include "natives/VoNatives.h"

#include "natives/VoScriptText.h"
#include "script/VoScriptNatives.h"
#include "shell/VoStrings.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {

// strtod in the "C" locale, whatever the process's numeric locale is.
double ParseDouble(const std::string& text)
{
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return cLocale ? strtod_l(text.c_str(), nullptr, cLocale) : std::strtod(text.c_str(), nullptr);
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
        result = VoNative::FloatCell(static_cast<float>(ParseDouble(VoToUtf8(n.String(1)))));
    });
}

cell VoScript_FloatToString(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_FloatToString", 0, [&](cell& result) {
        VoNative n(amx, params);
        const std::string text = VoFormatFixed(n.Float(2));
        n.SetString(1, VoFromUtf8(text));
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
