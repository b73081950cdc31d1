#include "script/VoObjectHandles.h"

#include <unordered_map>
#include <vector>

namespace {

// Low bits: slot + 1; high bits: reuse count. Handles stay positive.
constexpr int SlotBits = 20;
constexpr uint32_t SlotMask = (1u << SlotBits) - 1;
constexpr uint32_t ReuseMask = (1u << (31 - SlotBits)) - 1;

struct Slot {
    wxObject* Object = nullptr;
    uint32_t Reuse = 0;
};

struct Table {
    std::vector<Slot> Slots;
    std::vector<uint32_t> Free;
    std::unordered_map<const wxObject*, int32_t> ByObject;
    uint64_t Retired = 0;
};

Table& TheTable()
{
    static Table table;
    return table;
}

int32_t MakeHandle(uint32_t slot, uint32_t reuse)
{
    return static_cast<int32_t>(((reuse & ReuseMask) << SlotBits) | (slot + 1));
}

} // namespace

int32_t VoObjectHandles::Acquire(wxObject* object)
{
    if (!object)
        return 0;
    Table& t = TheTable();
    if (auto it = t.ByObject.find(object); it != t.ByObject.end())
        return it->second;
    uint32_t slot;
    if (!t.Free.empty()) {
        slot = t.Free.back();
        t.Free.pop_back();
    } else {
        if (t.Slots.size() >= SlotMask)
            return 0; // table full: the object cannot reach scripts
        slot = static_cast<uint32_t>(t.Slots.size());
        t.Slots.emplace_back();
    }
    t.Slots[slot].Object = object;
    int32_t handle = MakeHandle(slot, t.Slots[slot].Reuse);
    t.ByObject[object] = handle;
    return handle;
}

wxObject* VoObjectHandles::Find(int32_t handle)
{
    if (handle <= 0)
        return nullptr;
    const Table& t = TheTable();
    uint32_t slot = (static_cast<uint32_t>(handle) & SlotMask) - 1;
    if (slot >= t.Slots.size())
        return nullptr;
    const Slot& s = t.Slots[slot];
    if (!s.Object || MakeHandle(slot, s.Reuse) != handle)
        return nullptr;
    return s.Object;
}

void VoObjectHandles::Release(wxObject* object)
{
    Table& t = TheTable();
    auto it = t.ByObject.find(object);
    if (it == t.ByObject.end())
        return;
    uint32_t slot = (static_cast<uint32_t>(it->second) & SlotMask) - 1;
    t.ByObject.erase(it);
    t.Slots[slot].Object = nullptr;
    t.Slots[slot].Reuse = (t.Slots[slot].Reuse + 1) & ReuseMask;
    t.Free.push_back(slot);
    ++t.Retired;
}

uint64_t VoObjectHandles::Retired()
{
    return TheTable().Retired;
}
