// The string natives scripts call under the string library's names:
// "ispacked", "memcpy", "strcat", "strcmp", "strdel", "strfind", "valstr",
// "strval", "strmid". Text results are written unpacked as UTF-8; no write
// leaves the block of script memory the destination lies in.
#include "natives/VoNatives.h"

#include "natives/VoScriptMemory.h"
#include "natives/VoScriptText.h"
#include "script/VoScriptNatives.h"
#include "shell/VoFault.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace {

constexpr cell PackedFirstCell = 0x00FFFFFF;

// A first cell of an unpacked string: a character, or a byte of 0x80 and
// above stored sign-extended.
bool IsUnpackedStart(cell first)
{
    return first >= -128 && first < PackedFirstCell;
}

// An address that does not resolve ends the unguarded natives the way a
// fault would: the running script call reports it.
std::span<cell> CellsOrFault(AMX* amx, cell address)
{
    std::span<cell> cells = VoScriptCells(amx, address);
    if (cells.empty())
        throw static_cast<int>(VoFaultAccessViolation);
    return cells;
}

// Writes the text back unpacked; an unresolved destination is reported as
// an access violation after the result has been set. A short 7-bit text is
// its own UTF-8 and is stored from the stack.
void WriteBack(const VoNative& n, int i, std::u16string_view text)
{
    char bytes[VoShortText + 1];
    bool plain = text.size() <= VoShortText;
    for (size_t k = 0; plain && k < text.size(); ++k) {
        plain = text[k] != 0 && text[k] < 0x80;
        bytes[k] = static_cast<char>(text[k]);
    }
    bool stored;
    if (plain) {
        bytes[text.size()] = '\0';
        stored = n.SetUtf8(i, bytes);
    } else {
        stored = n.SetString(i, VoTextFromUnits(std::u16string(text)));
    }
    if (!stored)
        throw static_cast<int>(VoFaultAccessViolation);
}

// A maximum taken as an unsigned count: a negative one cuts nothing.
std::u16string_view CutTo(std::u16string_view text, cell maximum)
{
    const uint32_t keep = static_cast<uint32_t>(maximum);
    return text.size() > keep ? text.substr(0, keep) : text;
}

cell VoScript_ispacked(AMX* amx, const cell* params)
{
    return amx_GetCell(CellsOrFault(amx, params[1]).data(), 0) >= PackedFirstCell ? 1 : 0;
}

cell VoScript_memcpy(AMX* amx, const cell* params)
{
    const int64_t offset = params[3], count = params[4], size = params[5];
    if (offset < 0 || count < 0 || offset + count > size * 4)
        return 0;
    const std::span<cell> dest = CellsOrFault(amx, params[1]);
    const std::span<cell> source = CellsOrFault(amx, params[2]);
    // The stated size is the script's word; the memory's end is not.
    if (static_cast<size_t>(offset + count) > dest.size_bytes() ||
        static_cast<size_t>(count) > source.size_bytes())
        throw static_cast<int>(VoFaultAccessViolation);
    std::memmove(reinterpret_cast<char*>(dest.data()) + offset, source.data(),
                 static_cast<size_t>(count));
    return 1;
}

cell n_strcat(AMX* amx, const cell* params)
{
    return VoNativeGuard("n_strcat", 0, [&](cell& result) {
        VoNative n(amx, params);
        const VoTextArg first(amx, n.Arg(1)), second(amx, n.Arg(2));
        const std::u16string_view a = first.View(), b = second.View();
        // Joined on the stack when both are short.
        char16_t joined[2 * VoShortText];
        std::u16string joinedLong;
        std::u16string_view text;
        if (a.size() + b.size() <= std::size(joined)) {
            std::copy(a.begin(), a.end(), joined);
            std::copy(b.begin(), b.end(), joined + a.size());
            text = std::u16string_view(joined, a.size() + b.size());
        } else {
            joinedLong.append(a).append(b);
            text = joinedLong;
        }
        text = CutTo(text, n.Arg(3));
        result = static_cast<cell>(text.size());
        WriteBack(n, 1, text);
    });
}

cell n_strcmp(AMX* amx, const cell* params)
{
    return VoNativeGuard("n_strcmp", 0, [&](cell& result) {
        VoNative n(amx, params);
        result = VoCompareText(VoTextArg(amx, n.Arg(1)).View(), VoTextArg(amx, n.Arg(2)).View(),
                               n.Arg(3) != 0);
    });
}

// Removes cells start to end - 1 of an unpacked string. A packed string or
// a negative start is left alone: its cells are not characters.
cell VoScript_strdel(AMX* amx, const cell* params)
{
    const std::span<cell> cells = CellsOrFault(amx, params[1]);
    cell* const base = cells.data();
    if (!IsUnpackedStart(amx_GetCell(base, 0)))
        return 0;
    size_t length = 0;
    while (length < cells.size() && amx_GetCell(base, length) != 0)
        ++length;
    const int64_t start = params[2];
    int64_t count = int64_t{params[3]} - start;
    if (start < 0 || start >= static_cast<int64_t>(length) || count <= 0)
        return 0;
    if (start + count > static_cast<int64_t>(length))
        count = static_cast<int64_t>(length) - start;
    // The terminating cell moves along; a string that runs to the end of
    // its block has none, and gets one there.
    const size_t last = length < cells.size() ? length : length - 1;
    for (size_t i = static_cast<size_t>(start + count); i <= last; ++i)
        amx_PutCell(base, i - static_cast<size_t>(count), amx_GetCell(base, i));
    if (last != length)
        amx_PutCell(base, last - static_cast<size_t>(count) + 1, 0);
    return 1;
}

cell n_strfind(AMX* amx, const cell* params)
{
    return VoNativeGuard("n_strfind", 0, [&](cell& result) {
        VoNative n(amx, params);
        result = VoFindText(VoTextArg(amx, n.Arg(1)).View(), VoTextArg(amx, n.Arg(2)).View(),
                            n.Arg(3) != 0);
    });
}

cell VoScript_valstr(AMX* amx, const cell* params)
{
    const std::string text = std::to_string(params[2]);
    if (!VoStoreScriptText(amx, params[1], text.c_str(), params[3] != 0))
        throw static_cast<int>(VoFaultAccessViolation);
    return 0;
}

cell n_strval(AMX* amx, const cell* params)
{
    return VoNativeGuard("n_strval", 0, [&](cell& result) {
        VoNative n(amx, params);
        const VoTextArg arg(amx, n.Arg(1));
        std::u16string_view text = arg.View();
        const cell start = n.Arg(2);
        if (start > 0)
            text = static_cast<size_t>(start) < text.size() ? text.substr(start) : std::u16string_view();
        result = VoParseInteger(text);
    });
}

cell n_strmid(AMX* amx, const cell* params)
{
    return VoNativeGuard("n_strmid", 0, [&](cell& result) {
        VoNative n(amx, params);
        const VoTextArg arg(amx, n.Arg(2));
        const std::u16string_view source = arg.View();
        const uint32_t start = static_cast<uint32_t>(n.Arg(3));
        const uint32_t count = static_cast<uint32_t>(n.Arg(4));
        std::u16string_view part;
        if (start <= source.size())
            part = source.substr(start, count);
        part = CutTo(part, n.Arg(5));
        result = static_cast<cell>(part.size());
        WriteBack(n, 1, part);
    });
}

} // namespace

void VoRegisterStringNatives()
{
    VoBindNative("ispacked", VoScript_ispacked);
    VoBindNative("memcpy", VoScript_memcpy);
    VoBindNative("strcat", n_strcat);
    VoBindNative("strcmp", n_strcmp);
    VoBindNative("strdel", VoScript_strdel);
    VoBindNative("strfind", n_strfind);
    VoBindNative("valstr", VoScript_valstr);
    VoBindNative("strval", n_strval);
    VoBindNative("strmid", n_strmid);
}
