/*
 * Keeps the owner reader registered at start-up and answers every owner read through it.
 */
#include "script/VoScriptWorld.h"

namespace {

VoScriptOwnerReader g_ownerReader = nullptr;

} // namespace

void VoSetScriptOwnerReader(VoScriptOwnerReader reader)
{
    g_ownerReader = reader;
}

VoScriptOwner VoReadScriptOwner(const wxObject* object, bool withPlace)
{
    // A null object or an unset reader yields the default owner, read as no entity.
    return object && g_ownerReader ? g_ownerReader(object, withPlace) : VoScriptOwner();
}
