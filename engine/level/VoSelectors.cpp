// Selectors: named sets of entity identifiers kept by scripts.
#include "level/VoLevel.h"

int32_t VoLevel::GetSelectorCount(const wxString& name) const
{
    auto it = Selectors.find(name);
    return it == Selectors.end() ? 0 : static_cast<int32_t>(it->second.size());
}

void VoLevel::AddToSelector(const wxString& name, int32_t id)
{
    Selectors[name].insert(id);
}

bool VoLevel::RemoveFromSelector(const wxString& name, int32_t id)
{
    auto it = Selectors.find(name);
    return it != Selectors.end() && it->second.erase(id) > 0;
}

VoSelector& VoLevel::IterateSelector(const wxString& name)
{
    return Selectors[name];
}

void VoLevel::RemoveFromSelectors(int32_t id)
{
    for (auto& [name, selector] : Selectors)
        selector.erase(id);
}
