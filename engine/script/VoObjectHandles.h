#pragma once
// Script cells are 32 bits wide: every object handed to a script (entities,
// the level, scripts) travels as a handle from this table, so that a stale
// or forged handle finds nothing instead of freed memory. Handles are
// positive and at least 2^30 (never a small number a script might mean as an
// identifier), and one is not made again until about 2^30 newer ones have
// been handed out (the layout is in VoObjectHandles.cpp). Handle 0 means
// none. GUI thread only.

#include <cstdint>

class wxObject;

namespace VoObjectHandles {

// The object's handle, made on first use; 0 for null.
int32_t Acquire(wxObject* object);
// The object of a live handle, null for 0, a stale or an unknown handle.
wxObject* Find(int32_t handle);
// Retires the object's handle (a later Acquire makes a new one); does
// nothing for an object without a handle.
void Release(wxObject* object);
// How many handles have been retired so far: a holder of handles need look
// for stale ones only when this has grown.
uint64_t Retired();

// One object's handle kept by its holder: looked up again only when the
// object differs or some handle was retired since (a live object's handle
// never changes). A copy of the holder looks its own object up.
class Cached {
public:
    int32_t Acquire(wxObject* object);

private:
    const wxObject* m_object = nullptr;
    int32_t m_handle = 0;
    uint64_t m_retired = 0;
};

// Tests: the serial number the next new handle gets (to reach the wrap).
void SetNextSerialForTest(uint32_t serial);

} // namespace VoObjectHandles
