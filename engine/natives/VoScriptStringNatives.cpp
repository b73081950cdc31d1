// Script strings kept by the engine and named by handles (indices into one
// list for the whole run), and two searches in Pawn strings: "findfirst"
// for a cell, "StrFind" for a text regardless of case.
#include "natives/VoNatives.h"

#include "natives/VoScriptMemory.h"
#include "natives/VoScriptText.h"
#include "script/VoScriptNatives.h"
#include "shell/VoStrings.h"

#include <wx/arrstr.h>

#include <string>

// Shared by every script; level changes leave it alone.
wxArrayString ScriptStrings;

namespace {

// The decimal form of the cell, as the FromInt natives store it; for example -42 becomes "-42".
wxString IntText(cell value)
{
    return wxString::FromAscii(std::to_string(value).c_str());
}

// Formats through VoFormatFixed with six decimals, so 1.5f becomes "1.500000". It gives an empty
// string when formatting fails.
wxString FloatText(float value)
{
    return wxString::FromAscii(VoFormatFixed(value).c_str());
}

// The handle's string, or null for a handle outside the list.
wxString* StringAt(cell handle)
{
    // A negative handle is refused before the cast to size_t, where it would wrap to a huge index.
    if (handle < 0 || static_cast<size_t>(handle) >= ScriptStrings.size())
        return nullptr;
    return &ScriptStrings[static_cast<size_t>(handle)];
}

cell Create(const wxString& text)
{
    // The handle is the index Add returns, which is the list's size before the add; with three
    // strings stored, the next handle is 3.
    return static_cast<cell>(ScriptStrings.Add(text));
}

void Set(cell handle, const wxString& text)
{
    // An unknown handle is ignored, so setting a removed handle does nothing.
    if (wxString* stored = StringAt(handle))
        *stored = text;
}

cell Compare(cell a, cell b, bool ignoreCase)
{
    const wxString* first = StringAt(a);
    const wxString* second = StringAt(b);
    // If either handle is unknown the answer is 0, the same value that equal texts give.
    if (!first || !second)
        return 0;
    // Both texts go through VoStoredUnits, so short 7-bit strings are compared without a heap
    // allocation.
    return VoCompareText(VoStoredUnits(*first).View(), VoStoredUnits(*second).View(), ignoreCase);
}

cell VoScript_CreateScriptString(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_CreateScriptString", 0, [&](cell& result) {
        // The text is converted into a wxString held by the shared list, so later writes to the
        // script's array do not change the stored string.
        result = Create(VoNative(amx, params).String(1));
    });
}

cell VoScript_CreateScriptStringFromInt(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_CreateScriptStringFromInt", 0, [&](cell& result) {
        result = Create(IntText(VoNative(amx, params).Arg(1)));
    });
}

cell VoScript_CreateScriptStringFromFloat(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_CreateScriptStringFromFloat", 0, [&](cell& result) {
        result = Create(FloatText(VoNative(amx, params).Float(1)));
    });
}

cell VoScript_SetScriptString(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetScriptString", 0, [&](cell&) {
        VoNative n(amx, params);
        Set(n.Arg(1), n.String(2));
    });
}

cell VoScript_SetScriptStringFromInt(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetScriptStringFromInt", 0, [&](cell&) {
        VoNative n(amx, params);
        Set(n.Arg(1), IntText(n.Arg(2)));
    });
}

cell VoScript_SetScriptStringFromFloat(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetScriptStringFromFloat", 0, [&](cell&) {
        VoNative n(amx, params);
        Set(n.Arg(1), FloatText(n.Float(2)));
    });
}

cell VoScript_CmpScriptString(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_CmpScriptString", 0, [&](cell& result) {
        VoNative n(amx, params);
        result = Compare(n.Arg(1), n.Arg(2), false);
    });
}

cell VoScript_CmpNoCaseScriptString(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_CmpNoCaseScriptString", 0, [&](cell& result) {
        VoNative n(amx, params);
        result = Compare(n.Arg(1), n.Arg(2), true);
    });
}

cell VoScript_ConCatScriptString(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_ConCatScriptString", 0, [&](cell&) {
        VoNative n(amx, params);
        // Appends in place; the handle does not change.
        if (wxString* stored = StringAt(n.Arg(1)))
            *stored += n.String(2);
    });
}

cell VoScript_RemoveScriptString(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_RemoveScriptString", 0, [&](cell&) {
        const cell handle = VoNative(amx, params).Arg(1);
        // RemoveAt moves every later string down one place, so each higher handle now names the
        // next string; removing 1 from handles 0 to 3 makes handle 2 name what was 3.
        if (StringAt(handle))
            ScriptStrings.RemoveAt(static_cast<size_t>(handle), 1);
    });
}

// The index of the first cell equal to the character, whole cells compared,
// up to the string's 0 cell (or the end of its block of script memory).
cell VoScript_StrFindFirst(AMX* amx, const cell* params)
{
    // The lambda returns at the first match; without one the result stays at -1, the value given
    // to the guard here.
    return VoNativeGuard("VoScript_StrFindFirst", -1, [&](cell& result) {
        // params is read directly: params[1] is the wanted cell and params[2] the string's script
        // address.
        const cell wanted = params[1];
        const std::span<cell> cells = VoScriptCells(amx, params[2]);
        // The loop stops at a 0 cell or at the block's end, so an unterminated string at the end
        // of the heap is not read past.
        for (size_t i = 0; i < cells.size() && amx_GetCell(cells.data(), i) != 0; ++i) {
            if (amx_GetCell(cells.data(), i) == wanted) {
                result = static_cast<cell>(i);
                return;
            }
        }
    });
}

cell VoScript_StrFind(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_StrFind", 0, [&](cell& result) {
        // The third argument is always true, so this search ignores case. Finding "LO" in "hello"
        // answers 2, and no match answers -1.
        result = VoFindText(VoTextArg(amx, params[1]).View(), VoTextArg(amx, params[2]).View(), true);
    });
}

} // namespace

// The two search natives are bound under the names scripts call, "findfirst" and "StrFind", which
// differ from their function names.
void VoRegisterScriptStringNatives()
{
    VoBindNative("CreateScriptString", VoScript_CreateScriptString);
    VoBindNative("CreateScriptStringFromInt", VoScript_CreateScriptStringFromInt);
    VoBindNative("CreateScriptStringFromFloat", VoScript_CreateScriptStringFromFloat);
    VoBindNative("SetScriptString", VoScript_SetScriptString);
    VoBindNative("SetScriptStringFromInt", VoScript_SetScriptStringFromInt);
    VoBindNative("SetScriptStringFromFloat", VoScript_SetScriptStringFromFloat);
    VoBindNative("CmpScriptString", VoScript_CmpScriptString);
    VoBindNative("CmpNoCaseScriptString", VoScript_CmpNoCaseScriptString);
    VoBindNative("ConCatScriptString", VoScript_ConCatScriptString);
    VoBindNative("RemoveScriptString", VoScript_RemoveScriptString);
    VoBindNative("findfirst", VoScript_StrFindFirst);
    VoBindNative("StrFind", VoScript_StrFind);
}
