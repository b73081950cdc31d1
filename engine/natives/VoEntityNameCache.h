#pragma once
// The entity name cache of "GetEntity": lower-case name -> entity handle (0
// for a name looked up and not found). Handles, not pointers: an entry of a
// deleted entity finds nothing. Emptied at every level clear; "DeleteEntity"
// forgets the deleted entity. GUI thread only.

#include "shell/VoStrings.h"

#include <wx/string.h>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

class VoEntity;
class VoLevel;

class VoEntityNameCache {
public:
    // The live, active entity cached under the lower-case name; null for a
    // miss (an absent name gets an empty entry, as a look-up leaves it).
    // A name the cache holds is found without a string of its own.
    VoEntity* Find(std::wstring_view lowerName);
    // Empties the cache and files every active entity of the level under
    // its lower-case name; of two with one name the later in the walk wins.
    // The entries are refilled in place: a rebuild that files no more
    // names than the cache held takes nothing from the heap once the
    // names have been filed before.
    void Rebuild(const VoLevel& level);
    // Drops every entry that names the entity, whatever name it was cached
    // under.
    void Forget(const VoEntity* entity);
    void Remove(const wxString& lowerName) { m_entries.erase(lowerName); }
    void Clear()
    {
        m_entries.clear();
        m_spare.clear();
    }
    size_t Size() const { return m_entries.size(); }

private:
    using Entries = std::unordered_map<wxString, int32_t, VoNameHash, VoNameEqual>;

    // Files the handle under the name (lowered in place when asked), in a
    // spare entry when there is one; a name filed already takes the new
    // handle.
    void File(std::wstring_view name, bool lower, int32_t handle);

    Entries m_entries;
    // Entries taken out by the last rebuild and not filled again.
    std::vector<Entries::node_type> m_spare;
};

extern VoEntityNameCache EntityNameCache;

// Empties the natives' caches of the level's content; the level's clear
// calls it (registered with VoSetLevelCacheClearer).
void VoClearNativeCaches();
