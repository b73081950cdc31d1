// Inventories: items by identifier, reached through their handles.
#include "entities/VoInventory.h"

#include "entities/VoEntity.h"
#include "script/VoObjectHandles.h"

#include <iterator>

VoInventory::VoInventory() : m_checked(VoObjectHandles::Retired()) {}

void VoInventory::Add(VoEntity& item)
{
    DropFreed();
    const int32_t handle = VoObjectHandles::Acquire(&item);
    if (handle != 0)
        m_items[item.Id] = handle;
}

void VoInventory::Remove(const VoEntity& item)
{
    m_items.erase(item.Id);
}

size_t VoInventory::Count()
{
    DropFreed();
    return m_items.size();
}

VoEntity* VoInventory::First()
{
    DropFreed();
    if (m_items.empty())
        return nullptr;
    return wxDynamicCast(VoObjectHandles::Find(m_items.begin()->second), VoEntity);
}

// Walks the items only when some object's handle was retired since the
// last walk.
void VoInventory::DropFreed()
{
    const uint64_t retired = VoObjectHandles::Retired();
    if (retired == m_checked)
        return;
    m_checked = retired;
    for (auto it = m_items.begin(); it != m_items.end();)
        it = VoObjectHandles::Find(it->second) ? std::next(it) : m_items.erase(it);
}
