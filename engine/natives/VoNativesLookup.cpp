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

#include <optional>
#include <string_view>

// Shared by every GetEntity call: lower-case names map to object handles, with 0 marking a name
// that has no live entity.
VoEntityNameCache EntityNameCache;

void VoClearNativeCaches()
{
    // Installed as the level cache clearer in VoNativesPart.cpp.
    EntityNameCache.Clear();
}

// Answers null in three cases: the name was never filed (it is then filed with handle 0), its
// handle is 0, or the handle no longer resolves to an active entity.
VoEntity* VoEntityNameCache::Find(std::wstring_view lowerName)
{
    auto it = m_entries.find(lowerName);
    if (it == m_entries.end()) {
        File(lowerName, false, 0);
        return nullptr;
    }
    if (it->second == 0)
        return nullptr;
    // wxDynamicCast answers null when the object found is not a VoEntity.
    auto* entity = wxDynamicCast(VoObjectHandles::Find(it->second), VoEntity);
    if (!entity || !entity->Active) {
        it->second = 0; // deleted since it was cached
        return nullptr;
    }
    return entity;
}

// Drops every entry and refiles the lowered name of each active entity; the old nodes go to
// m_spare, so File reuses them instead of allocating new ones.
void VoEntityNameCache::Rebuild(const VoLevel& level)
{
    while (!m_entries.empty())
        m_spare.push_back(m_entries.extract(m_entries.begin()));
    // Names that lower alike, such as "Door" and "DOOR", share one entry, and the entity met later
    // in Entities wins.
    for (const auto& [id, entity] : level.Entities) {
        if (entity->Active)
            File(VoNameView(entity->Name), true, VoObjectHandles::Acquire(entity));
    }
}

void VoEntityNameCache::File(std::wstring_view name, bool lower, int32_t handle)
{
    if (m_spare.empty()) {
        wxString key(name.data(), name.size());
        if (lower)
            VoLowerCaseInPlace(key);
        m_entries.insert_or_assign(std::move(key), handle);
        return;
    }
    // A spare node is refilled here; its key must be final before the insert, since the map places
    // the node by its key.
    Entries::node_type entry = std::move(m_spare.back());
    m_spare.pop_back();
    entry.key().assign(name.data(), name.size()); // the key's room is used again
    if (lower)
        VoLowerCaseInPlace(entry.key());
    entry.mapped() = handle;
    auto filed = m_entries.insert(std::move(entry));
    // An equal key was already filed: its handle is overwritten and the unused node goes back to
    // m_spare.
    if (!filed.inserted) {
        filed.position->second = handle;
        m_spare.push_back(std::move(filed.node));
    }
}

// Zeroes each entry that resolves to this entity rather than erasing it, so Find then answers null
// for that name.
void VoEntityNameCache::Forget(const VoEntity* entity)
{
    for (auto& [name, cached] : m_entries) {
        if (cached != 0 && VoObjectHandles::Find(cached) == entity)
            cached = 0;
    }
}

namespace {

// The guard of the two name look-ups: an access violation names the
// caller's owner and the requested name (in lower case) as well. The body
// gets the name, read and lowered without a string of its own when short,
// and answers the entity.
template <class Body>
cell NameLookupGuard(const char* functionName, AMX* amx, const cell* params, Body&& body)
{
    cell result = 0;
    std::optional<VoScriptName> name;
    bool lowered = false;
    try {
        VoNative n(amx, params);
        name.emplace(amx, n.Arg(1));
        name->LowerCase();
        // Set only once lowering finishes, so the fault message shows the name only from then on.
        lowered = true;
        const std::wstring_view text = name->View();
        if (text.empty())
            return result;
        // Checked after lowering, so "SELF" also answers the caller, and an entity named self is
        // never found through these natives.
        if (text == L"self")
            return VoNative::Handle(n.Self());
        result = VoNative::Handle(body(n, text));
    } catch (int code) {
        if (code != 0) {
            VoReportNativeFault(code, functionName);
            return result;
        }
        VoNative n(amx, params);
        const VoEntity* owner = n.SelfEntity();
        const wxString ownerName = owner ? owner->Name : wxString(wxS("level"));
        const std::wstring_view text = lowered ? name->View() : std::wstring_view();
        VoMessageBox(wxString::Format(wxS("Fatal Script Error: Access violation at %s (%s) %s"),
                                      wxString::FromUTF8(functionName), ownerName,
                                      wxString(text.data(), text.size())),
                     wxS("Message"));
    }
    return result;
}

// Whether the name, lowered as VoLowerCase lowers it, is the lower-case
// text: compared character by character, without a lowered copy.
bool LowersTo(const wxString& name, std::wstring_view lower)
{
    const std::wstring_view text = VoNameView(name);
    // The lengths must match first, since lowering is compared one character against one.
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // For example, "Door" against "door": 'D' lowers to 'd' and the rest match, so the answer
        // is true.
        if (VoLowerChar(static_cast<char32_t>(text[i])) != static_cast<char32_t>(lower[i]))
            return false;
    }
    return true;
}

cell VoScript_GetEntity(AMX* amx, const cell* params)
{
    // A miss rebuilds the cache from the current level and looks once more; with no level, 0 is
    // answered.
    return NameLookupGuard("VoScript_GetEntity", amx, params, [](const VoNative& n, std::wstring_view name) {
        VoEntity* entity = EntityNameCache.Find(name);
        if (!entity) {
            if (VoLevel* level = n.Level())
                EntityNameCache.Rebuild(*level);
            entity = EntityNameCache.Find(name);
        }
        return entity;
    });
}

cell VoScript_TestEntity(AMX* amx, const cell* params)
{
    // Uses no cache: it answers the first active entity, in Entities' order, whose name lowers to
    // the given one.
    return NameLookupGuard("VoScript_TestEntity", amx, params,
                           [](const VoNative& n, std::wstring_view name) -> VoEntity* {
                               VoLevel* level = n.Level();
                               if (!level)
                                   return nullptr;
                               for (const auto& [id, entity] : level->Entities) {
                                   if (entity->Active && LowersTo(entity->Name, name))
                                       return entity;
                               }
                               return nullptr;
                           });
}

cell VoScript_GetEntityByID(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetEntityByID", 0, [&](cell& result) {
        VoNative n(amx, params);
        const cell id = n.Arg(1);
        VoLevel* level = n.Level();
        // Entities are searched before tiles, so an id present in both gives the entity.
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
    return VoNative(amx, params).SelfHandle();
}

} // namespace

void VoRegisterLookupNatives()
{
    VoBindNative("TestEntity", VoScript_TestEntity);
    VoBindNative("GetEntity", VoScript_GetEntity);
    VoBindNative("GetEntityID", VoScript_GetEntityID);
    VoBindNative("GetEntityByID", VoScript_GetEntityByID);
    VoBindNative("GetSelf", VoScript_GetSelf);
    // Of the natives bound here, only GetSelf is passed to VoMarkNativeLeavesSteps.
    VoMarkNativeLeavesSteps(VoScript_GetSelf);
}
