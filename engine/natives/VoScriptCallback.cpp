// Calls from a native back into its calling script.
#include "natives/VoScriptCallback.h"

#include "script/VoScript.h"

#include <iterator>

int32_t VoFindCallback(const VoScript* script, std::wstring_view name)
{
    return script ? script->FindPublic(name) : -1;
}

bool VoRunCallback(VoScript& script, int32_t index, std::initializer_list<cell> args)
{
    AMX* amx = script.GetAmx();
    if (!amx || index < 0 || script.IsDisposed())
        return false;
    // Every push must leave the machine's margin between heap and stack, or
    // a half-pushed list would be left for the next run to take.
    const int64_t room = int64_t(amx->stk) - int64_t(amx->hea) - 64;
    if (room < int64_t(args.size()) * int64_t(sizeof(cell)))
        return false;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it)
        amx_Push(amx, *it);
    script.RunNested(index);
    return true;
}
