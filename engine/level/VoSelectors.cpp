// Selectors: named sets of entity identifiers kept by scripts.
#include "level/VoLevel.h"

// A name with no selector counts as empty and answers 0, and no entry is created for it.
int32_t VoLevel::GetSelectorCount(const wxString& name) const
{
    auto it = Selectors.find(VoNameView(name));
    return it == Selectors.end() ? 0 : static_cast<int32_t>(it->second.size());
}

void VoLevel::AddToSelector(const wxString& name, int32_t id)
{
    // SelectorNamed makes the selector on first use, so adding to an unknown name creates it.
    SelectorNamed(VoNameView(name)).insert(id);
}

bool VoLevel::RemoveFromSelector(const wxString& name, int32_t id)
{
    VoSelector* selector = FindSelector(VoNameView(name));
    // False both when the name has no selector and when the id is not in it; no selector is
    // created here.
    return selector && selector->erase(id) > 0;
}

VoSelector& VoLevel::IterateSelector(const wxString& name)
{
    return SelectorNamed(VoNameView(name));
}

VoSelector* VoLevel::FindSelector(std::wstring_view name)
{
    auto it = Selectors.find(name);
    return it == Selectors.end() ? nullptr : &it->second;
}

VoSelector& VoLevel::SelectorNamed(std::wstring_view name)
{
    if (VoSelector* selector = FindSelector(name))
        return *selector;
    // The lookup runs first so that a wxString key is built only when the name is new.
    return Selectors[wxString(name.data(), name.size())];
}

void VoLevel::RemoveFromSelectors(int32_t id)
{
    // Each selector drops the id, and selectors left empty stay in the map.
    for (auto& [name, selector] : Selectors)
        selector.erase(id);
}
