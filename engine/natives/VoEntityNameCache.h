#pragma once
// The entity name cache of "GetEntity": lower-case name -> entity handle (0
// for a name looked up and not found). Handles, not pointers: an entry of a
// deleted entity finds nothing. Emptied at every level clear; "DeleteEntity"
// forgets the deleted entity. GUI thread only.

#include <wx/string.h>

#include <cstdint>
#include <unordered_map>

class VoEntity;
class VoLevel;

class VoEntityNameCache {
public:
    // The live, active entity cached under the lower-case name; null for a
    // miss (an absent name gets an empty entry, as a look-up leaves it).
    VoEntity* Find(const wxString& lowerName);
    // Empties the cache and files every active entity of the level under
    // its lower-case name; of two with one name the later in the walk wins.
    void Rebuild(const VoLevel& level);
    // Drops every entry that names the entity, whatever name it was cached
    // under.
    void Forget(const VoEntity* entity);
    void Remove(const wxString& lowerName) { m_entries.erase(lowerName); }
    void Clear() { m_entries.clear(); }
    size_t Size() const { return m_entries.size(); }

private:
    std::unordered_map<wxString, int32_t> m_entries;
};

extern VoEntityNameCache EntityNameCache;

// Empties the natives' caches of the level's content; the level's clear
// calls it (registered with VoSetLevelCacheClearer).
void VoClearNativeCaches();
