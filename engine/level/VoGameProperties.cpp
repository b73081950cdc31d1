// Game properties: named, typed value lists that belong to the whole game.
#include "level/VoGame.h"

#include "entities/VoProperty.h"

// Lookup is by the exact name; an absent name gives null. The getters below turn that null into 0,
// 0.0, an empty string or null, so reading an unknown property never creates one.
VoProperty* VoGame::FindGameProperty(VoPropertyKey name) const
{
    auto it = GameProperties.find(name.Name);
    return it == GameProperties.end() ? nullptr : it->second.get();
}

template <class Kind>
VoProperty& VoGame::FindOrCreate(VoPropertyKey name)
{
    // An existing entry is returned whatever its kind, so a setter of one kind can land on a
    // property of another. A new property of Kind is made only when the name is missing or its
    // slot holds null.
    if (auto it = GameProperties.find(name.Name); it != GameProperties.end() && it->second)
        return *it->second;
    // The key's characters are copied into one string that serves both as the map key and as the
    // property's Name, so the two stay equal, as ReadConfig keeps them.
    const wxString text(name.Name.data(), name.Name.size());
    std::unique_ptr<VoProperty>& slot = GameProperties[text];
    slot = std::make_unique<Kind>();
    slot->Name = text;
    return *slot;
}

int32_t VoGame::GetGamePropertyCount(VoPropertyKey name) const
{
    VoProperty* property = FindGameProperty(name);
    return property ? static_cast<int32_t>(property->GetCount()) : 0;
}

int32_t VoGame::GetGamePropertyInt(VoPropertyKey name, int32_t index) const
{
    VoProperty* property = FindGameProperty(name);
    return property ? property->GetInt(index) : 0;
}

double VoGame::GetGamePropertyFloat(VoPropertyKey name, int32_t index) const
{
    VoProperty* property = FindGameProperty(name);
    return property ? property->GetFloat(index) : 0.0;
}

wxString VoGame::GetGamePropertyString(VoPropertyKey name, int32_t index) const
{
    VoProperty* property = FindGameProperty(name);
    return property ? property->GetString(index) : wxString();
}

VoEntity* VoGame::GetGamePropertyEntity(VoPropertyKey name, int32_t index) const
{
    VoProperty* property = FindGameProperty(name);
    return property ? property->GetEntity(index) : nullptr;
}

void VoGame::SetGamePropertyInt(VoPropertyKey name, int32_t value, int32_t index)
{
    // Unlike the float setters, nothing checks the kind here: the call goes to whatever property
    // already holds the name.
    FindOrCreate<VoPropertyInt>(name).SetInt(value, index);
}

void VoGame::AddGamePropertyInt(VoPropertyKey name, int32_t value)
{
    FindOrCreate<VoPropertyInt>(name).AddInt(value);
}

// The float setters exist on the float kind only: another kind under the
// name ignores the call.
void VoGame::SetGamePropertyFloat(VoPropertyKey name, double value, int32_t index)
{
    if (auto* property = dynamic_cast<VoPropertyFloat*>(&FindOrCreate<VoPropertyFloat>(name)))
        property->SetFloat(value, index);
}

void VoGame::AddGamePropertyFloat(VoPropertyKey name, double value)
{
    if (auto* property = dynamic_cast<VoPropertyFloat*>(&FindOrCreate<VoPropertyFloat>(name)))
        property->AddFloat(value);
}

void VoGame::SetGamePropertyString(VoPropertyKey name, const wxString& value, int32_t index)
{
    FindOrCreate<VoPropertyString>(name).SetString(value, index);
}

void VoGame::AddGamePropertyString(VoPropertyKey name, const wxString& value)
{
    FindOrCreate<VoPropertyString>(name).AddString(value);
}

void VoGame::SetGamePropertyEntity(VoPropertyKey name, VoEntity* entity, int32_t index)
{
    FindOrCreate<VoPropertyEntity>(name).SetEntity(entity, index);
}

void VoGame::AddGamePropertyEntity(VoPropertyKey name, VoEntity* entity)
{
    FindOrCreate<VoPropertyEntity>(name).AddEntity(entity);
}

void VoGame::DeleteGameProperty(VoPropertyKey name, int32_t index)
{
    // An unknown name changes nothing.
    auto it = GameProperties.find(name.Name);
    if (it == GameProperties.end())
        return;
    it->second->Remove(index);
    // A property left without values is erased, so the map holds no empty entries. ReadConfig
    // skips such records in the same way. Example: a property with one value, deleted at index 0,
    // reaches count 0 and is erased; a later setter then makes a fresh one.
    if (it->second->GetCount() == 0)
        GameProperties.erase(it);
}
