#include "script/VoObjectHandles.h"

#include <bit>
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace {

// Handle layout: bit 31 (the sign) clear, bit 30 set, bits 0-29 a serial
// number that counts up with every new handle:
//
//   0 1 ssssssssssssssssssssssssssssss
//
// Every handle is therefore a positive cell of at least 2^30, far above the
// object identifiers, counts and indices that level files and scripts pass
// as numbers, so neither is ever taken for the other. There are no slots to
// hand out again: a retired handle stays unknown until the serial has gone
// round once (2^30 - 1 new handles later), and on that wrap a value still
// live is skipped, so no two live objects ever share a handle.
constexpr uint32_t HandleTag = 1u << 30;
constexpr uint32_t SerialMask = HandleTag - 1;

// Scripts look the same few objects up again and again (a timer's event
// every frame, an entity in each native it is passed to): the latest
// pairs sit in two direct-mapped caches in front of the maps. A slot holds
// a live pair or nothing; a retired handle leaves both caches with its
// object.
constexpr size_t CacheSlots = 16384;
static_assert((CacheSlots & (CacheSlots - 1)) == 0);

struct HandleSlot {
    int32_t Handle = 0;
    wxObject* Object = nullptr;
};

struct ObjectSlot {
    const wxObject* Object = nullptr;
    int32_t Handle = 0;
};

struct Table {
    std::unordered_map<int32_t, wxObject*> ByHandle;
    std::unordered_map<const wxObject*, int32_t> ByObject;
    uint32_t LastSerial = 0;
    uint64_t Retired = 0;
    std::vector<HandleSlot> HandleCache = std::vector<HandleSlot>(CacheSlots);
    std::vector<ObjectSlot> ObjectCache = std::vector<ObjectSlot>(CacheSlots);
};

// Serials count up: their low bits spread the handles over the slots.
HandleSlot& SlotOf(Table& t, int32_t handle)
{
    return t.HandleCache[static_cast<uint32_t>(handle) & (CacheSlots - 1)];
}

ObjectSlot& SlotOf(Table& t, const wxObject* object)
{
    // Heap addresses: their low bits are alignment, the product mixes the
    // rest into the top bits taken.
    const uint64_t mixed = uint64_t(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull;
    return t.ObjectCache[size_t(mixed >> (64 - std::countr_zero(CacheSlots)))];
}

void Remember(Table& t, wxObject* object, int32_t handle)
{
    SlotOf(t, handle) = {handle, object};
    SlotOf(t, object) = {object, handle};
}

// Every look-up passes here: no call of its own, only the test that the
// table is built.
[[gnu::always_inline]] inline Table& TheTable()
{
    static Table table;
    return table;
}

int32_t NextHandle(Table& t)
{
    for (;;) {
        t.LastSerial = (t.LastSerial + 1) & SerialMask;
        if (t.LastSerial == 0)
            continue;
        const auto handle = static_cast<int32_t>(HandleTag | t.LastSerial);
        if (!t.ByHandle.contains(handle))
            return handle;
    }
}

} // namespace

int32_t VoObjectHandles::Acquire(wxObject* object)
{
    if (!object)
        return 0;
    Table& t = TheTable();
    if (const ObjectSlot& slot = SlotOf(t, object); slot.Object == object)
        return slot.Handle;
    if (auto it = t.ByObject.find(object); it != t.ByObject.end()) {
        Remember(t, object, it->second);
        return it->second;
    }
    if (t.ByHandle.size() >= SerialMask)
        return 0; // every serial is live: the object cannot reach scripts
    const int32_t handle = NextHandle(t);
    t.ByHandle.emplace(handle, object);
    t.ByObject.emplace(object, handle);
    Remember(t, object, handle);
    return handle;
}

int32_t VoObjectHandles::Cached::Acquire(wxObject* object)
{
    const uint64_t retired = TheTable().Retired;
    if (object == m_object && m_handle != 0 && retired == m_retired)
        return m_handle;
    m_object = object;
    m_handle = VoObjectHandles::Acquire(object);
    m_retired = retired;
    return m_handle;
}

wxObject* VoObjectHandles::Find(int32_t handle)
{
    if (!(static_cast<uint32_t>(handle) & HandleTag) || handle < 0)
        return nullptr;
    Table& t = TheTable();
    if (const HandleSlot& slot = SlotOf(t, handle); slot.Handle == handle)
        return slot.Object;
    const auto it = t.ByHandle.find(handle);
    if (it == t.ByHandle.end())
        return nullptr;
    Remember(t, it->second, handle);
    return it->second;
}

void VoObjectHandles::Release(wxObject* object)
{
    Table& t = TheTable();
    auto it = t.ByObject.find(object);
    if (it == t.ByObject.end())
        return;
    if (HandleSlot& slot = SlotOf(t, it->second); slot.Handle == it->second)
        slot = HandleSlot();
    if (ObjectSlot& slot = SlotOf(t, object); slot.Object == object)
        slot = ObjectSlot();
    t.ByHandle.erase(it->second);
    t.ByObject.erase(it);
    ++t.Retired;
}

uint64_t VoObjectHandles::Retired()
{
    return TheTable().Retired;
}

void VoObjectHandles::SetNextSerialForTest(uint32_t serial)
{
    TheTable().LastSerial = (serial - 1) & SerialMask;
}
