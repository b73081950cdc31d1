#pragma once
// Shapes shared by the entity natives: a guarded getter of one entity
// value (0 for a handle that names no live entity), a guarded setter that
// answers 0, and the refiling of an entity in the sector index around a
// change of what the index files it by.

#include "entities/VoSectorServer.h"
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

// Runs a change of something the sector index files the entity by
// (position, shift, layer, position type, image, mask, collision flags):
// the entity leaves the index before the change and is filed again by what
// it has become after it.
template <class Change>
void VoRefile(VoEntity& entity, Change&& change)
{
    TheSectorServer.RemoveEntity(&entity);
    change();
    TheSectorServer.AddEntity(&entity);
}

// As VoRefile for an entity the index holds; one it does not hold (an
// image holder, a deleted entity) just changes and stays out.
template <class Change>
void VoRefileIfFiled(VoEntity& entity, Change&& change)
{
    if (TheSectorServer.IsFiled(&entity))
        VoRefile(entity, change);
    else
        change();
}
