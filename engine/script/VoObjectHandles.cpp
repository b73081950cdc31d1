#include "script/VoObjectHandles.h"

#include <unordered_map>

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

struct Table {
    std::unordered_map<int32_t, wxObject*> ByHandle;
    std::unordered_map<const wxObject*, int32_t> ByObject;
    uint32_t LastSerial = 0;
    uint64_t Retired = 0;
};

Table& TheTable()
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
    if (auto it = t.ByObject.find(object); it != t.ByObject.end())
        return it->second;
    if (t.ByHandle.size() >= SerialMask)
        return 0; // every serial is live: the object cannot reach scripts
    const int32_t handle = NextHandle(t);
    t.ByHandle.emplace(handle, object);
    t.ByObject.emplace(object, handle);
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
    const Table& t = TheTable();
    const auto it = t.ByHandle.find(handle);
    return it == t.ByHandle.end() ? nullptr : it->second;
}

void VoObjectHandles::Release(wxObject* object)
{
    Table& t = TheTable();
    auto it = t.ByObject.find(object);
    if (it == t.ByObject.end())
        return;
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
