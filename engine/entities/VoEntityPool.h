#pragma once
// Memory for entities. Every frame walks the level's entities, thousands of
// them a few lines each, spread over tens of megabytes: carved from large
// blocks that the system may back with huge pages, they need one address
// translation per block instead of one per small page. A released place
// goes to the next entity of its size.
//
// Entities are made and deleted on the main thread only.

#include <cstddef>

namespace VoEntityPool {

// Under the address sanitizer every entity gets its own allocation, so
// that a use after delete is still caught.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool Pooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool Pooled = false;
#else
inline constexpr bool Pooled = true;
#endif
#else
inline constexpr bool Pooled = true;
#endif

// Places are aligned to a cache line; a size above `LargestPooled` gets
// its own allocation.
inline constexpr size_t PlaceAlignment = 64;
inline constexpr size_t LargestPooled = 4096;

// Memory for an object of `size` bytes, aligned to `PlaceAlignment`;
// throws std::bad_alloc when none is left.
void* Allocate(size_t size);
// Gives back what Allocate answered for the same size.
void Release(void* place, size_t size);

} // namespace VoEntityPool
