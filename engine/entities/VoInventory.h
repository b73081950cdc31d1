#pragma once
// One named inventory of an animated entity: a set of item entities keyed
// by object identifier. The level owns the items; the inventory holds each
// item's script handle, which finds nothing once the item is freed, so an
// item deleted by its level drops out of every inventory instead of being
// reached.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class VoEntity;

class VoInventory {
public:
    VoInventory();

    // Enters the item under its identifier; an entry with that identifier
    // refers to this item afterwards.
    void Add(VoEntity& item);
    // Takes out the entry with the item's identifier, if there is one.
    void Remove(const VoEntity& item);
    // The number of items held (freed items are not).
    size_t Count();
    // The first item in the inventory's order, null when it holds none.
    VoEntity* First();

private:
    void DropFreed();

    std::unordered_map<int32_t, int32_t> m_items; // identifier -> handle
    uint64_t m_checked = 0;                       // handles retired at the last look
};
