#pragma once
// Script cells are 32 bits wide: every object handed to a script (entities,
// the level, scripts) travels as a handle from this table, a slot number
// with a reuse count, so that a stale or forged handle finds nothing instead
// of freed memory. Handle 0 means none. GUI thread only.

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

} // namespace VoObjectHandles
