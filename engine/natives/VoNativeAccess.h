#pragma once
// Shapes shared by the entity natives: a guarded getter of one entity
// value (0 for a handle that names no live entity) and a guarded setter
// that answers 0.

#include "script/VoScriptNatives.h"

template <class Read>
cell VoGetEntityValue(const char* functionName, AMX* amx, const cell* params, Read&& read)
{
    return VoNativeGuard(functionName, 0, [&](cell& result) {
        if (VoEntity* e = VoNative(amx, params).Entity(1))
            result = read(*e);
    });
}

template <class Write>
cell VoSetEntityValue(const char* functionName, AMX* amx, const cell* params, Write&& write)
{
    return VoNativeGuard(functionName, 0, [&](cell&) {
        VoNative n(amx, params);
        if (VoEntity* e = n.Entity(1))
            write(*e, n);
    });
}
