// The counting global operator new and delete of counting_new.h. Every
// form allocates with malloc or posix_memalign and frees with free.
#include "counting_new.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// The replacements below pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Counts calls of operator new in any form and on any thread, read through HeapAllocations; the
// delete operators never lower it, so it only grows.
std::atomic<long> g_allocations{0};

// Each call counts, a failed one too; size 0 becomes 1 so that a zero-size new still gets a
// distinct block. Alignment 0 (the unaligned forms) or up to alignof(std::max_align_t) is already
// met by malloc; only larger alignments go to posix_memalign, whose failure gives nullptr here
// like malloc's.
void *Allocate(std::size_t size, std::size_t alignment) {
  ++g_allocations;
  if (size == 0)
    size = 1;
  if (alignment <= alignof(std::max_align_t))
    return std::malloc(size);
  void *p = nullptr;
  return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

// The throwing forms turn a null block into std::bad_alloc; the nothrow forms call Allocate
// directly and hand back null.
void *AllocateOrThrow(std::size_t size, std::size_t alignment) {
  if (void *p = Allocate(size, alignment))
    return p;
  throw std::bad_alloc();
}

} // namespace

long vopawn::test::HeapAllocations() { return g_allocations.load(); }

void *operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void *operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return Allocate(size, 0);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return Allocate(size, 0);
}
void *operator new(std::size_t size, std::align_val_t a) {
  return AllocateOrThrow(size, std::size_t(a));
}
void *operator new[](std::size_t size, std::align_val_t a) {
  return AllocateOrThrow(size, std::size_t(a));
}
void *operator new(std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  return Allocate(size, std::size_t(a));
}
void *operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  return Allocate(size, std::size_t(a));
}

// Every form frees with free, because every block came from malloc or posix_memalign, both of
// which free accepts; the size and alignment arguments are not needed.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept {
  std::free(p);
}
