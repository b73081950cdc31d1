// The entity's named properties and its small accessors.

#include "entities/VoEntity.h"
#include "entities/VoEntityServices.h"


#include <wx/colour.h>

namespace {

// The entry of the name, or the end. An entity has a few properties: their
// names are compared for equality, lengths first, one by one; a long list
// is searched in the tree.
template <class Map>
auto FindName(Map& properties, VoPropertyKey name) -> decltype(properties.begin())
{
    // With at most four entries a straight scan of the map beats a lookup; with five or more, find
    // is used instead.
    constexpr size_t FewNames = 4;
    if (properties.size() > FewNames)
        return properties.find(name);
    const auto end = properties.end();
    for (auto it = properties.begin(); it != end; ++it) {
        if (it->first.length() == name.Name.size() && VoPropertyOrder::View(it->first) == name.Name)
            return it;
    }
    return end;
}

// The property of `name`; a new one of `Kind` when the name is absent. A
// property of another kind is answered as it is (its operations of a
// foreign kind change nothing).
template <typename Kind>
VoProperty& FindOrMake(VoPropertyMap& properties, VoPropertyKey name)
{
    // The name is looked up with the same scan-or-find rule as the getters, so a property made
    // here is found by them afterwards.
    auto it = FindName(properties, name);
    if (it != properties.end())
        return *it->second;
    auto property = std::make_unique<Kind>();
    // The key is copied from the property's own Name, so the map key and Name always match for
    // properties made here.
    property->Name = wxString(name.Name.data(), name.Name.size());
    // The reference is taken before the move: afterwards `property` is empty, but the object lives
    // on in the map.
    VoProperty& made = *property;
    properties.emplace(property->Name, std::move(property));
    return made;
}

} // namespace

// Gives null for an absent name; every getter below turns that null into its default.
VoProperty* VoEntity::FindProperty(VoPropertyKey name) const
{
    auto it = FindName(Properties, name);
    return it != Properties.end() ? it->second.get() : nullptr;
}

// Each setter and adder makes the property on first use, so a name set once is from then on found
// by FindProperty.
void VoEntity::SetPropertyString(VoPropertyKey name, const wxString& value, int index)
{
    FindOrMake<VoPropertyString>(Properties, name).SetString(value, index);
}

void VoEntity::AddPropertyString(VoPropertyKey name, const wxString& value)
{
    FindOrMake<VoPropertyString>(Properties, name).AddString(value);
}

void VoEntity::SetPropertyInt(VoPropertyKey name, int value, int index)
{
    FindOrMake<VoPropertyInt>(Properties, name).SetInt(value, index);
}

void VoEntity::AddPropertyInt(VoPropertyKey name, int value)
{
    FindOrMake<VoPropertyInt>(Properties, name).AddInt(value);
}

void VoEntity::SetPropertyFloat(VoPropertyKey name, double value, int index)
{
    FindOrMake<VoPropertyFloat>(Properties, name).SetFloat(value, index);
}

void VoEntity::AddPropertyFloat(VoPropertyKey name, double value)
{
    FindOrMake<VoPropertyFloat>(Properties, name).AddFloat(value);
}

void VoEntity::SetPropertyEntity(VoPropertyKey name, VoEntity* entity, int index)
{
    FindOrMake<VoPropertyEntity>(Properties, name).SetEntity(entity, index);
}

void VoEntity::AddPropertyEntity(VoPropertyKey name, VoEntity* entity)
{
    FindOrMake<VoPropertyEntity>(Properties, name).AddEntity(entity);
}

// With no current level, or an identifier the level's entities lack, the property is still set,
// holding a null entity.
void VoEntity::SetPropertyEntityByID(VoPropertyKey name, int id, int index)
{
    VoEntity* entity = nullptr;
    if (VoEntityLevel* level = CurrentLevel()) {
        auto it = level->Entities.find(id);
        if (it != level->Entities.end())
            entity = it->second;
    }
    SetPropertyEntity(name, entity, index);
}

// An absent name gives a default: an empty string, 0, 0.0, null or a count of 0.
wxString VoEntity::GetPropertyString(VoPropertyKey name, int index) const
{
    VoProperty* p = FindProperty(name);
    return p ? p->GetString(index) : wxString();
}

int VoEntity::GetPropertyInt(VoPropertyKey name, int index) const
{
    VoProperty* p = FindProperty(name);
    return p ? p->GetInt(index) : 0;
}

double VoEntity::GetPropertyFloat(VoPropertyKey name, int index) const
{
    VoProperty* p = FindProperty(name);
    return p ? p->GetFloat(index) : 0.0;
}

VoEntity* VoEntity::GetPropertyEntity(VoPropertyKey name, int index) const
{
    VoProperty* p = FindProperty(name);
    return p ? p->GetEntity(index) : nullptr;
}

unsigned VoEntity::GetPropertyCount(VoPropertyKey name) const
{
    VoProperty* p = FindProperty(name);
    return p ? p->GetCount() : 0;
}

// Removes the value at `index`. Once the last value is gone the whole entry is erased, so the name
// reads as absent again.
void VoEntity::DeleteProperty(VoPropertyKey name, int index)
{
    auto it = FindName(Properties, name);
    if (it == Properties.end())
        return;
    it->second->Remove(index);
    if (it->second->GetCount() == 0)
        Properties.erase(it);
}

wxColour VoEntity::GetColour() const
{
    // Alpha is always 255; only Red, Green and Blue come from the entity.
    return wxColour(Red, Green, Blue, 255);
}
