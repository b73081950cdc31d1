// Game properties: named, typed value lists that belong to the whole game.
#include "level/VoGame.h"

#include "entities/VoProperty.h"

VoProperty* VoGame::FindGameProperty(const wxString& name) const
{
    auto it = GameProperties.find(name);
    return it == GameProperties.end() ? nullptr : it->second.get();
}

template <class Kind>
VoProperty& VoGame::FindOrCreate(const wxString& name)
{
    std::unique_ptr<VoProperty>& slot = GameProperties[name];
    if (!slot) {
        slot = std::make_unique<Kind>();
        slot->Name = name;
    }
    return *slot;
}

int32_t VoGame::GetGamePropertyCount(const wxString& name) const
{
    VoProperty* property = FindGameProperty(name);
    return property ? static_cast<int32_t>(property->GetCount()) : 0;
}

int32_t VoGame::GetGamePropertyInt(const wxString& name, int32_t index) const
{
    VoProperty* property = FindGameProperty(name);
    return property ? property->GetInt(index) : 0;
}

double VoGame::GetGamePropertyFloat(const wxString& name, int32_t index) const
{
    VoProperty* property = FindGameProperty(name);
    return property ? property->GetFloat(index) : 0.0;
}

wxString VoGame::GetGamePropertyString(const wxString& name, int32_t index) const
{
    VoProperty* property = FindGameProperty(name);
    return property ? property->GetString(index) : wxString();
}

VoEntity* VoGame::GetGamePropertyEntity(const wxString& name, int32_t index) const
{
    VoProperty* property = FindGameProperty(name);
    return property ? property->GetEntity(index) : nullptr;
}

void VoGame::SetGamePropertyInt(const wxString& name, int32_t value, int32_t index)
{
    FindOrCreate<VoPropertyInt>(name).SetInt(value, index);
}

void VoGame::AddGamePropertyInt(const wxString& name, int32_t value)
{
    FindOrCreate<VoPropertyInt>(name).AddInt(value);
}

// The float setters exist on the float kind only: another kind under the
// name ignores the call.
void VoGame::SetGamePropertyFloat(const wxString& name, double value, int32_t index)
{
    if (auto* property = dynamic_cast<VoPropertyFloat*>(&FindOrCreate<VoPropertyFloat>(name)))
        property->SetFloat(value, index);
}

void VoGame::AddGamePropertyFloat(const wxString& name, double value)
{
    if (auto* property = dynamic_cast<VoPropertyFloat*>(&FindOrCreate<VoPropertyFloat>(name)))
        property->AddFloat(value);
}

void VoGame::SetGamePropertyString(const wxString& name, const wxString& value, int32_t index)
{
    FindOrCreate<VoPropertyString>(name).SetString(value, index);
}

void VoGame::AddGamePropertyString(const wxString& name, const wxString& value)
{
    FindOrCreate<VoPropertyString>(name).AddString(value);
}

void VoGame::SetGamePropertyEntity(const wxString& name, VoEntity* entity, int32_t index)
{
    FindOrCreate<VoPropertyEntity>(name).SetEntity(entity, index);
}

void VoGame::AddGamePropertyEntity(const wxString& name, VoEntity* entity)
{
    FindOrCreate<VoPropertyEntity>(name).AddEntity(entity);
}

void VoGame::DeleteGameProperty(const wxString& name, int32_t index)
{
    auto it = GameProperties.find(name);
    if (it == GameProperties.end())
        return;
    it->second->Remove(index);
    if (it->second->GetCount() == 0)
        GameProperties.erase(it);
}
