// "IntToMD5String": the upper-case MD5 digest of an integer's decimal text.
#include "natives/VoNatives.h"

#include "natives/VoMD5.h"
#include "script/VoScriptNatives.h"

#include <string>

namespace {

// Arguments: destination, value, maximum length (-1: no limit). The digest
// covers the first N bytes of the N-character text in UTF-16LE, as stored
// digests were made.
cell VoScript_IntToMD5String(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_IntToMD5String", 0, [&](cell& result) {
        VoNative n(amx, params);
        const std::string text = std::to_string(n.Arg(2));
        std::string utf16;
        for (char c : text) {
            utf16 += c;
            utf16 += '\0';
        }
        MD5 md5;
        md5.Update(utf16.data(), text.size());
        wxString digest = md5.GetHexDigest(true);
        const cell maximum = n.Arg(3);
        if (maximum >= 0 && static_cast<size_t>(maximum) < digest.length())
            digest.Truncate(static_cast<size_t>(maximum));
        result = static_cast<cell>(digest.length());
        n.SetString(1, digest);
    });
}

} // namespace

void VoRegisterDigestNatives()
{
    VoBindNative("IntToMD5String", VoScript_IntToMD5String);
}
