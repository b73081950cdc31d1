// Entity look-up: "GetEntity" (through the name cache), "TestEntity"
// (direct search), "GetEntityByID", "GetEntityID", "GetSelf".
#include "natives/VoEntityNameCache.h"
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "level/VoLevel.h"
#include "script/VoObjectHandles.h"
#include "script/VoScriptNatives.h"
#include "shell/VoMessageBox.h"
#include "shell/VoStrings.h"

VoEntityNameCache EntityNameCache;

void VoClearNativeCaches()
{
    EntityNameCache.Clear();
}

VoEntity* VoEntityNameCache::Find(const wxString& lowerName)
{
    auto [it, inserted] = m_entries.try_emplace(lowerName, 0);
    if (inserted || it->second == 0)
        return nullptr;
    auto* entity = wxDynamicCast(VoObjectHandles::Find(it->second), VoEntity);
    if (!entity || !entity->Active) {
        it->second = 0; // deleted since it was cached
        return nullptr;
    }
    return entity;
}

void VoEntityNameCache::Rebuild(const VoLevel& level)
{
    m_entries.clear();
    for (const auto& [id, entity] : level.Entities) {
        if (entity->Active)
            m_entries[VoLowerCase(entity->Name)] = VoObjectHandles::Acquire(entity);
    }
}

void VoEntityNameCache::Forget(const VoEntity* entity)
{
    for (auto& [name, cached] : m_entries) {
        if (cached != 0 && VoObjectHandles::Find(cached) == entity)
            cached = 0;
    }
}

namespace {

// The guard of the two name look-ups: an access violation names the
// caller's owner and the requested name as well.
template <class Body>
cell NameLookupGuard(const char* functionName, AMX* amx, const cell* params, Body&& body)
{
    cell result = 0;
    wxString name;
    try {
        body(name, result);
    } catch (int code) {
        if (code != 0) {
            VoReportNativeFault(code, functionName);
            return result;
        }
        VoNative n(amx, params);
        const VoEntity* owner = n.SelfEntity();
        const wxString ownerName = owner ? owner->Name : wxString(wxS("level"));
        VoMessageBox(wxString::Format(wxS("Fatal Script Error: Access violation at %s (%s) %s"),
                                      wxString::FromUTF8(functionName), ownerName, name),
                     wxS("Message"));
    }
    return result;
}

// Steps shared by both look-ups: the lower-case name; answers true when
// the result is decided already (empty name, or "self").
bool LookupPrologue(const VoNative& n, wxString& name, cell& result)
{
    name = VoLowerCase(n.String(1));
    if (name.empty())
        return true;
    if (name == wxS("self")) {
        result = VoNative::Handle(n.Self());
        return true;
    }
    return false;
}

cell VoScript_GetEntity(AMX* amx, const cell* params)
{
    return NameLookupGuard("VoScript_GetEntity", amx, params, [&](wxString& name, cell& result) {
        VoNative n(amx, params);
        if (LookupPrologue(n, name, result))
            return;
        VoEntity* entity = EntityNameCache.Find(name);
        if (!entity) {
            if (VoLevel* level = n.Level())
                EntityNameCache.Rebuild(*level);
            entity = EntityNameCache.Find(name);
        }
        result = VoNative::Handle(entity);
    });
}

cell VoScript_TestEntity(AMX* amx, const cell* params)
{
    return NameLookupGuard("VoScript_TestEntity", amx, params, [&](wxString& name, cell& result) {
        VoNative n(amx, params);
        if (LookupPrologue(n, name, result))
            return;
        VoLevel* level = n.Level();
        if (!level)
            return;
        for (const auto& [id, entity] : level->Entities) {
            if (entity->Active && VoLowerCase(entity->Name) == name) {
                result = VoNative::Handle(entity);
                return;
            }
        }
    });
}

cell VoScript_GetEntityByID(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetEntityByID", 0, [&](cell& result) {
        VoNative n(amx, params);
        const cell id = n.Arg(1);
        VoLevel* level = n.Level();
        if (id == 0 || !level)
            return;
        if (auto it = level->Entities.find(id); it != level->Entities.end())
            result = VoNative::Handle(it->second);
        else if (auto tile = level->Tiles.find(id); tile != level->Tiles.end())
            result = VoNative::Handle(tile->second);
    });
}

cell VoScript_GetEntityID(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetEntityID", 0, [&](cell& result) {
        if (VoEntity* entity = VoNative(amx, params).Entity(1))
            result = entity->Id;
    });
}

cell VoScript_GetSelf(AMX* amx, const cell* params)
{
    return VoNative::Handle(VoNative(amx, params).Self());
}

} // namespace

void VoRegisterLookupNatives()
{
    VoBindNative("TestEntity", VoScript_TestEntity);
    VoBindNative("GetEntity", VoScript_GetEntity);
    VoBindNative("GetEntityID", VoScript_GetEntityID);
    VoBindNative("GetEntityByID", VoScript_GetEntityByID);
    VoBindNative("GetSelf", VoScript_GetSelf);
    VoMarkNativeLeavesSteps(VoScript_GetSelf);
}
